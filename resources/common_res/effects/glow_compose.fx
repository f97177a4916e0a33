// The outer glow and the shadow of particle nodes, composed over the canvas after the blur passes: the
// blurred coverage mask (GlowTexture, carried in its colour channels) gives an amount of GlowColor,
// scaled by GlowBrightness. Drawn with the renderer's canvas quad, whose texture coordinates run over
// the canvas as the blur targets and the layer hold it.
//
//   DrawGlowNormal        the coloured glow blended over the target (a shadow is a black glow)
//   DrawGlowScreen        1 - (1 - scene) x (1 - glow)   over the scene behind (Background), opaque
//   DrawGlowColorDodge    scene / (1 - glow)              likewise
//   DrawGlowLinearDodge   scene + glow                    likewise
texture GlowTexture;
texture Background;
float3 GlowColor = float3(1.0, 1.0, 0.0);
float GlowBrightness = 1.0;

sampler2D Glow = sampler_state
{
    Texture = <GlowTexture>;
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

float GlowAmount(float2 uv)
{
    return saturate(tex2D(Glow, uv).r * GlowBrightness);
}

float4 GlowOver(float2 uv : TEXCOORD0) : COLOR0
{
    float amount = GlowAmount(uv);
    return float4(GlowColor * amount, amount);
}

float4 GlowScreen(float2 uv : TEXCOORD0) : COLOR0
{
    float3 glow = GlowColor * GlowAmount(uv);
    float3 scene = tex2D(Scene, uv).rgb;
    return float4(1.0 - (1.0 - scene) * (1.0 - glow), 1.0);
}

float4 GlowColorDodge(float2 uv : TEXCOORD0) : COLOR0
{
    float3 glow = GlowColor * GlowAmount(uv);
    float3 scene = tex2D(Scene, uv).rgb;
    return float4(saturate(scene / max(1.0 - glow, 0.001)), 1.0);
}

float4 GlowLinearDodge(float2 uv : TEXCOORD0) : COLOR0
{
    float3 glow = GlowColor * GlowAmount(uv);
    float3 scene = tex2D(Scene, uv).rgb;
    return float4(saturate(scene + glow), 1.0);
}

technique DrawGlowNormal
{
    pass P0
    {
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 GlowOver();
    }
}

technique DrawGlowScreen
{
    pass P0
    {
        CullMode = None;
        AlphaBlendEnable = false;
        PixelShader = compile ps_2_0 GlowScreen();
    }
}

technique DrawGlowColorDodge
{
    pass P0
    {
        CullMode = None;
        AlphaBlendEnable = false;
        PixelShader = compile ps_2_0 GlowColorDodge();
    }
}

technique DrawGlowLinearDodge
{
    pass P0
    {
        CullMode = None;
        AlphaBlendEnable = false;
        PixelShader = compile ps_2_0 GlowLinearDodge();
    }
}
