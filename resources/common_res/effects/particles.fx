// Particles and halos: sprite quads (a position through the device's transforms, an ARGB colour, texture
// coordinates) drawn with their texture (Texture0) tinted by the vertex colour, and the glow of a captured
// picture composed over a full-target quad. The drawing techniques cull nothing and test no depth: ribbons
// turn their sides over where a line bends the other way, so their triangles come in both windings. Texture0 is
// read clamped, so that a magnified sprite's edge shows the picture's own edge: trails and curves, which repeat
// it along their length (v past 1), have their draws set it to wrap along v.
//   BlendNormal          a straight-alpha texture, blended over the target;
//   BlendNormal_AlphaPM  a premultiplied texture, its colour premultiplied by the vertex alpha too, blended
//                        over the target;
//   BlendSum             the tinted texture added to the target, weighted by its alpha;
//   PartyBalloon         the balloon (Texture0) lit by two light maps (Texture1, Texture2) added with the
//                        weights LightMapsOpacity.y and .z; the balloon's alpha and the vertex alpha cut it out;
//   DrawGlowNormal,
//   DrawGlowScreen       Texture0 is the blurred capture: GlowColor at GlowBrightness times its coverage, blended
//                        over the target, or combined by screen with the picture beneath (Background) and
//                        written opaque;
//   BlendMultiplay       Texture0 is a line drawn off screen: the picture beneath (Background) multiplied by
//                        the line's colour where the line covers it, written opaque.
texture Texture0;
texture Texture1;
texture Texture2;
texture Background;
float3 GlowColor = float3(1.0, 1.0, 1.0);
float GlowBrightness = 1.0;
float3 LightMapsOpacity = float3(1.0, 0.0, 0.0);

sampler2D Sampler0 = sampler_state
{
    Texture = <Texture0>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler2D Sampler1 = sampler_state
{
    Texture = <Texture1>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler2D Sampler2 = sampler_state
{
    Texture = <Texture2>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler2D BackgroundSampler = sampler_state
{
    Texture = <Background>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

// The centre of the target pixel whose top-left corner is at `uv` (full-target quads).
float2 PixelCentre(float2 uv)
{
    return uv + 0.5 * float2(abs(ddx(uv.x)), abs(ddy(uv.y)));
}

float4 Tinted(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0
{
    return tex2D(Sampler0, uv) * colour;
}

float4 TintedPremultiplied(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0
{
    float4 texel = tex2D(Sampler0, uv);
    return float4(texel.rgb * colour.rgb * colour.a, texel.a * colour.a);
}

float4 Balloon(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0
{
    float4 balloon = tex2D(Sampler0, uv);
    float3 lit = balloon.rgb * colour.rgb * LightMapsOpacity.x + tex2D(Sampler1, uv).rgb * LightMapsOpacity.y +
                 tex2D(Sampler2, uv).rgb * LightMapsOpacity.z;
    return float4(saturate(lit), balloon.a * colour.a);
}

// How much of a captured picture covers a texel: its alpha, or its brightest channel where the drawing
// was captured with colour writes only (the player never writes alpha, so its captures hold none).
float Coverage(float4 texel)
{
    return max(texel.a, max(texel.r, max(texel.g, texel.b)));
}

float4 Glow(float2 uv)
{
    float coverage = saturate(Coverage(tex2D(Sampler0, PixelCentre(uv))) * GlowBrightness);
    return float4(saturate(GlowColor) * coverage, coverage);
}

float4 GlowNormal(float2 uv : TEXCOORD0) : COLOR0
{
    return Glow(uv);
}

float4 GlowScreen(float2 uv : TEXCOORD0) : COLOR0
{
    float3 background = tex2D(BackgroundSampler, PixelCentre(uv)).rgb;
    return float4(1.0 - (1.0 - background) * (1.0 - Glow(uv).rgb), 1.0);
}

float4 Multiply(float2 uv : TEXCOORD0) : COLOR0
{
    float4 stroke = tex2D(Sampler0, PixelCentre(uv));
    float3 background = tex2D(BackgroundSampler, PixelCentre(uv)).rgb;
    return float4(background * lerp(float3(1.0, 1.0, 1.0), stroke.rgb, stroke.a), 1.0);
}

technique BlendNormal
{
    pass P0
    {
        CullMode = None;
        ZEnable = false;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 Tinted();
    }
}

technique BlendNormal_AlphaPM
{
    pass P0
    {
        CullMode = None;
        ZEnable = false;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 TintedPremultiplied();
    }
}

technique BlendSum
{
    pass P0
    {
        CullMode = None;
        ZEnable = false;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = One;
        PixelShader = compile ps_2_0 Tinted();
    }
}

technique PartyBalloon
{
    pass P0
    {
        CullMode = None;
        ZEnable = false;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 Balloon();
    }
}

technique DrawGlowNormal
{
    pass P0
    {
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_3_0 GlowNormal();
    }
}

technique DrawGlowScreen
{
    pass P0
    {
        AlphaBlendEnable = false;
        PixelShader = compile ps_3_0 GlowScreen();
    }
}

technique BlendMultiplay
{
    pass P0
    {
        AlphaBlendEnable = false;
        PixelShader = compile ps_3_0 Multiply();
    }
}
