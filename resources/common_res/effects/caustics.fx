// Moving pool-floor light over the picture (the caustics). The pixel's offset from the line's centre
// (picture pixels, "r_matrix5") recedes on a plane tilted about the line ("Perspective".y, the tilt
// over the first factor); three sine gratings that drift with "fTime" meet in bright cells, sharpened
// by "fPower" and scaled by "fBrightness" (25 gives full light). The light, "BlendColor".rgb, is
// blended into the picture by the technique's mode, weighed by the mask's alpha; the picture keeps
// its alpha.
float2 mask_position = float2(0.0, 0.0);
float4 Perspective = float4(1.0, 0.0, 0.0, 0.0);
float4x4 r_matrix2 = float4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
float4x4 r_matrix5 = float4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
float4x4 WorldViewProj = float4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
float2 cauScale = float2(2.0, 2.0);
float fTime = 0.0;
float fBrightness = 25.0;
float fPower = 7.0;
float4 BlendColor = float4(1.0, 1.0, 1.0, 1.0);

texture Background;
texture Mask;

sampler2D BackgroundSampler = sampler_state
{
    Texture = <Background>;
    AddressU = Clamp;
    AddressV = Clamp;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
};

sampler2D MaskSampler = sampler_state
{
    Texture = <Mask>;
    AddressU = Clamp;
    AddressV = Clamp;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
};

// How much of the effect applies at uv: the mask's alpha (1 where no mask is bound).
float MaskWeight(float2 uv)
{
    return tex2D(MaskSampler, uv + mask_position).a;
}

// How much light the caustics give at uv, 0 to about 1, mask included.
float Light(float2 uv)
{
    float2 p = mul(float4(uv, 1.0, 0.0), r_matrix5).xy;
    float depth = max(1.0 + p.y * clamp(Perspective.y, -1.0, 1.0) * 0.004, 0.1);
    float2 q = p / depth * clamp(cauScale, 0.0, 1000.0) * 0.02;
    float t = frac(fTime / 628.31855) * 628.31855;
    float v = sin(q.x + t * 0.9) + sin(dot(q, float2(-0.5, 0.8660254)) - t * 1.1)
            + sin(dot(q, float2(-0.5, -0.8660254)) + t * 0.7);
    float cells = saturate(v / 6.0 + 0.5);
    return pow(cells, clamp(fPower, 0.1, 64.0)) * clamp(fBrightness, 0.0, 1000.0) * 0.04 * MaskWeight(uv);
}

float4 Normal(float2 uv : TEXCOORD0) : COLOR0
{
    float4 b = tex2D(BackgroundSampler, uv);
    return float4(lerp(b.rgb, BlendColor.rgb, saturate(Light(uv))), b.a);
}

float4 Screen(float2 uv : TEXCOORD0) : COLOR0
{
    float4 b = tex2D(BackgroundSampler, uv);
    float3 l = saturate(BlendColor.rgb * Light(uv));
    return float4(1.0 - (1.0 - b.rgb) * (1.0 - l), b.a);
}

float4 ColorDodge(float2 uv : TEXCOORD0) : COLOR0
{
    float4 b = tex2D(BackgroundSampler, uv);
    float3 l = saturate(BlendColor.rgb * Light(uv));
    return float4(saturate(b.rgb / max(1.0 - l, 1.0 / 255.0)), b.a);
}

float4 LinearDodge(float2 uv : TEXCOORD0) : COLOR0
{
    float4 b = tex2D(BackgroundSampler, uv);
    return float4(saturate(b.rgb + BlendColor.rgb * Light(uv)), b.a);
}

// The sum: the light added in proportion to the picture's own brightness.
float4 Sum(float2 uv : TEXCOORD0) : COLOR0
{
    float4 b = tex2D(BackgroundSampler, uv);
    return float4(saturate(b.rgb * (1.0 + BlendColor.rgb * Light(uv))), b.a);
}

technique Blend_Normal
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 Normal();
    }
}

technique Blend_Screen
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 Screen();
    }
}

technique Blend_ColorDodge
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 ColorDodge();
    }
}

technique Linear_Dodge
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 LinearDodge();
    }
}

technique Blend_Sum
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 Sum();
    }
}
