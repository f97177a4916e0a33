// The particle-tree effect: sprites, trails and ribbons drawn from their vertex colours and the
// node's picture, the glow of a node laid over the scene, and the party balloon lit by two light maps.
//
// Drawing techniques (24-byte vertices: position, colour, one texture coordinate pair):
//   BlendNormal          Texture0 x colour, blended by its alpha
//   BlendNormal_AlphaPM  the same for a picture whose colours carry its alpha already
//   BlendSum             Texture0 x colour, added to the scene by its alpha
//   PartyBalloon         the balloon picture (Texture0) x colour, plus the light maps Texture1 and
//                        Texture2 weighted by LightMapsOpacity.y and .z (.x weighs the balloon)
// Glow techniques (the renderer's full-target quad; Texture0 is the blurred capture, whose brightest
// channel is its coverage, as drawing writes colours only):
//   DrawGlowNormal       GlowColor x GlowBrightness, by the blurred coverage, added to the scene
//   DrawGlowScreen       the same glow screened over Background, the scene drawn so far
texture Texture0;
texture Texture1;
texture Texture2;
texture Background;
float3 GlowColor = float3(1.0, 1.0, 1.0);
float GlowBrightness = 1.0;
float3 LightMapsOpacity = float3(1.0, 0.0, 0.0);

// Trails and ribbons repeat their picture along their length.
sampler2D Sprite = sampler_state
{
    Texture = <Texture0>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Wrap;
    AddressV = Wrap;
};

sampler2D LightMap1 = sampler_state
{
    Texture = <Texture1>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler2D LightMap2 = sampler_state
{
    Texture = <Texture2>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler2D Glow = sampler_state
{
    Texture = <Texture0>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler2D Scene = sampler_state
{
    Texture = <Background>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

float4 Tinted(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0
{
    return tex2D(Sprite, uv) * colour;
}

float4 TintedPremultiplied(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0
{
    float4 texel = tex2D(Sprite, uv);
    return float4(texel.rgb * colour.rgb * colour.a, texel.a * colour.a);
}

float4 Balloon(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0
{
    float4 balloon = tex2D(Sprite, uv);
    float3 light = tex2D(LightMap1, uv).rgb * LightMapsOpacity.y + tex2D(LightMap2, uv).rgb * LightMapsOpacity.z;
    return float4(saturate(balloon.rgb * colour.rgb * LightMapsOpacity.x + light), balloon.a * colour.a);
}

// The full-target quad gives each pixel the corner of its texel: half a texel on reaches its centre.
float2 TexelCentre(float2 uv)
{
    return uv + 0.5 * float2(abs(ddx(uv.x)), abs(ddy(uv.y)));
}

float3 GlowAt(float2 uv)
{
    float3 capture = tex2D(Glow, TexelCentre(uv)).rgb;
    return GlowColor * GlowBrightness * max(max(capture.r, capture.g), capture.b);
}

float4 GlowNormal(float2 uv : TEXCOORD0) : COLOR0
{
    return float4(GlowAt(uv), 1.0);
}

float4 GlowScreen(float2 uv : TEXCOORD0) : COLOR0
{
    float3 scene = tex2D(Scene, TexelCentre(uv)).rgb;
    float3 glow = saturate(GlowAt(uv));
    return float4(1.0 - (1.0 - scene) * (1.0 - glow), 1.0);
}

technique BlendNormal
{
    pass P0
    {
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        CullMode = None;
        ZEnable = false;
        PixelShader = compile ps_2_0 Tinted();
    }
}

technique BlendNormal_AlphaPM
{
    pass P0
    {
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = InvSrcAlpha;
        CullMode = None;
        ZEnable = false;
        PixelShader = compile ps_2_0 TintedPremultiplied();
    }
}

technique BlendSum
{
    pass P0
    {
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = One;
        CullMode = None;
        ZEnable = false;
        PixelShader = compile ps_2_0 Tinted();
    }
}

technique DrawGlowNormal
{
    pass P0
    {
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
        CullMode = None;
        ZEnable = false;
        PixelShader = compile ps_2_a GlowNormal();
    }
}

technique DrawGlowScreen
{
    pass P0
    {
        AlphaBlendEnable = false;
        CullMode = None;
        ZEnable = false;
        PixelShader = compile ps_2_a GlowScreen();
    }
}

technique PartyBalloon
{
    pass P0
    {
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        CullMode = None;
        ZEnable = false;
        PixelShader = compile ps_2_0 Balloon();
    }
}
