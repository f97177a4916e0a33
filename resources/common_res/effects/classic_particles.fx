// The classic particle effect: particle quads tinted by their vertex colours, blended normally or
// added to the scene, and the glow composites that lay a blurred copy of the particles over the scene.
//
// The quads read their picture clamped, so that a magnified particle's edge shows the picture's own edge. A
// line's ribbon runs v along the line, one picture every repeat length (past 1 after the first), and u across
// it: its draw sets the picture's sampler to wrap along v, so that the picture tiles along the whole line.
//
// The glow techniques draw the renderer's full-target quad with the blurred capture as Texture0. The
// capture holds the particles drawn over transparent black; render targets keep no alpha of their own
// draws, so the glow's coverage is taken from the brightest colour channel as well as from alpha.
// BlendMultiplay draws the same quad with a line drawn off screen as Texture0: the scene beneath multiplied
// by the line's colour where the line covers it, written opaque.
texture Texture0;
texture Background;
float3 GlowColor = float3(1.0, 1.0, 0.0);
float GlowBrightness = 2.0;

sampler2D ParticleSampler = sampler_state
{
    Texture = <Texture0>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler2D BackgroundSampler = sampler_state
{
    Texture = <Background>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

float4 TintedParticle(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0
{
    return tex2D(ParticleSampler, uv) * colour;
}

// How strongly the blurred capture glows at uv, 0 to 1.
float GlowCoverage(float2 uv)
{
    float4 blurred = tex2D(ParticleSampler, uv);
    float coverage = max(max(blurred.r, blurred.g), max(blurred.b, blurred.a));
    return saturate(coverage * GlowBrightness);
}

float4 GlowOverScene(float2 uv : TEXCOORD0) : COLOR0
{
    return float4(GlowColor, GlowCoverage(uv));
}

// The glow combined with the scene drawn so far by a screen blend: 1 - (1 - scene) (1 - glow).
float4 GlowScreen(float2 uv : TEXCOORD0) : COLOR0
{
    float3 scene = tex2D(BackgroundSampler, uv).rgb;
    float3 glow = GlowColor * GlowCoverage(uv);
    return float4(1.0 - (1.0 - scene) * (1.0 - glow), 1.0);
}

// The scene beneath times the line's colour, as much as the line covers it.
float4 Multiply(float2 uv : TEXCOORD0) : COLOR0
{
    float4 stroke = tex2D(ParticleSampler, uv);
    float3 scene = tex2D(BackgroundSampler, uv).rgb;
    return float4(scene * lerp(float3(1.0, 1.0, 1.0), stroke.rgb, stroke.a), 1.0);
}

technique BlendNormal
{
    pass P0
    {
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        ZEnable = false;
        CullMode = None;
        Lighting = false;
        PixelShader = compile ps_2_0 TintedParticle();
    }
}

technique BlendSum
{
    pass P0
    {
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = One;
        ZEnable = false;
        CullMode = None;
        Lighting = false;
        PixelShader = compile ps_2_0 TintedParticle();
    }
}

technique DrawGlowNormal
{
    pass P0
    {
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = One;
        ZEnable = false;
        CullMode = None;
        Lighting = false;
        PixelShader = compile ps_2_0 GlowOverScene();
    }
}

technique DrawGlowScreen
{
    pass P0
    {
        AlphaBlendEnable = false;
        ZEnable = false;
        CullMode = None;
        Lighting = false;
        PixelShader = compile ps_2_0 GlowScreen();
    }
}

technique BlendMultiplay
{
    pass P0
    {
        AlphaBlendEnable = false;
        ZEnable = false;
        CullMode = None;
        Lighting = false;
        PixelShader = compile ps_3_0 Multiply();
    }
}
