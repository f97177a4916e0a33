// The glow constructors' passes (the electric discharge). The sprites' glow picture is drawn into a glow
// target of its own, where overlapping sprites keep the brighter value; the target is put over the scene
// tinted by the glow colour at its strength, normally or by screen; then the sprites themselves are
// drawn over that with their own picture.
//   "Blend_Max"     sprite quads (Texture1 = glow picture, x vertex colour) into the glow target, by
//                   maximum
//   "Blend_Normal"  the whole target: the scene (Texture1) with the glow (Texture2) x BlendColor.rgb at
//                   strength BlendColor.a laid over it by the glow's brightness; opaque
//   "Blend_Screen"  the same, the tinted glow screened onto the scene
//   "CopyScene"     the scene (Texture1) sampled as the two compositions sample it, unchanged
//   "Common"        sprite quads (Texture1 = arc picture, x vertex colour), alpha blended
texture Texture1;
texture Texture2;
float4 BlendColor = float4(1.0, 1.0, 1.0, 1.0);

sampler2D First = sampler_state
{
    Texture = <Texture1>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler2D Glow = sampler_state
{
    Texture = <Texture2>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

float4 GlowSprite(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0
{
    float4 texel = tex2D(First, uv) * colour;
    return float4(texel.rgb * texel.a, texel.a);
}

float3 TintedGlow(float2 uv)
{
    return saturate(tex2D(Glow, uv).rgb * BlendColor.rgb * BlendColor.a);
}

float4 Normal(float2 uv : TEXCOORD0) : COLOR0
{
    float3 scene = tex2D(First, uv).rgb;
    float3 glow = TintedGlow(uv);
    float cover = max(glow.r, max(glow.g, glow.b));
    return float4(lerp(scene, glow / max(cover, 0.0001), cover), 1.0);
}

float4 Screen(float2 uv : TEXCOORD0) : COLOR0
{
    float3 scene = tex2D(First, uv).rgb;
    float3 glow = TintedGlow(uv);
    return float4(1.0 - (1.0 - scene) * (1.0 - glow), 1.0);
}

// The scene as the compositions sample it, unchanged: what both give where the glow is transparent black.
float4 Scene(float2 uv : TEXCOORD0) : COLOR0
{
    return float4(tex2D(First, uv).rgb, 1.0);
}

float4 Arc(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0
{
    return tex2D(First, uv) * colour;
}

technique Blend_Max
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        BlendOp = Max;
        SrcBlend = One;
        DestBlend = One;
        PixelShader = compile ps_2_0 GlowSprite();
    }
}

technique Blend_Normal
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
        PixelShader = compile ps_2_0 Normal();
    }
}

technique Blend_Screen
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
        PixelShader = compile ps_2_0 Screen();
    }
}

technique CopyScene
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
        PixelShader = compile ps_2_0 Scene();
    }
}

technique Common
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        BlendOp = Add;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 Arc();
    }
}
