// A colour shift (the colour shift effect): the hue turned by "color_shift" (in turns), saturation and
// value scaled down ((f, 0)) or lifted towards 1 ((2 - f, f - 1)) by "sat_shift" and "val_shift".
// The mask's alpha weighs the change.
//   "Main"    drawn over the picture: the shifted picture, as opaque as the mask applies
//   "MainFX"  replaces the picture: the picture mixed with its shifted colours by the mask
float4 Scale = float4(1.0, 1.0, 1.0, 1.0);  // (aspect / zoom, 1 / zoom[, zoom / aspect, zoom])
float2 mask_position = float2(0.0, 0.0);
float color_shift = 0.0;
float2 val_shift = float2(1.0, 0.0);
float2 sat_shift = float2(1.0, 0.0);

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

float3 ToHsv(float3 c)
{
    float v = max(c.r, max(c.g, c.b));
    float m = min(c.r, min(c.g, c.b));
    float d = v - m;
    float s = v > 0.0 ? d / v : 0.0;
    float h = 0.0;
    if (d > 0.0)
    {
        if (v == c.r) h = (c.g - c.b) / d;
        else if (v == c.g) h = 2.0 + (c.b - c.r) / d;
        else h = 4.0 + (c.r - c.g) / d;
        h = frac(h / 6.0);
    }
    return float3(h, s, v);
}

float3 FromHsv(float3 hsv)
{
    float3 k = saturate(abs(frac(hsv.x + float3(0.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0) - 1.0);
    return hsv.z * lerp(float3(1.0, 1.0, 1.0), k, hsv.y);
}

float4 Shifted(float2 uv)
{
    float4 c = tex2D(BackgroundSampler, uv);
    float3 hsv = ToHsv(c.rgb);
    hsv.x = frac(hsv.x + frac(clamp(color_shift, -65504.0, 65504.0)));
    hsv.y = saturate(hsv.y * sat_shift.x + sat_shift.y);
    hsv.z = saturate(hsv.z * val_shift.x + val_shift.y);
    return float4(FromHsv(hsv), c.a);
}

float4 ShiftOver(float2 uv : TEXCOORD0) : COLOR0
{
    float4 c = Shifted(uv);
    return float4(c.rgb, c.a * MaskWeight(uv));
}

float4 ShiftReplace(float2 uv : TEXCOORD0) : COLOR0
{
    float4 b = tex2D(BackgroundSampler, uv);
    return float4(lerp(b.rgb, Shifted(uv).rgb, MaskWeight(uv)), b.a);
}

technique Main
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 ShiftOver();
    }
}

technique MainFX
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 ShiftReplace();
    }
}
