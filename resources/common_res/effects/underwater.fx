// The slow wobble of a picture seen through water (the underwater effect, also drawn by the underwater
// light over its whole slide). Each pixel reads the picture at a point moved by two crossing sines.
//   "Main"    the moved picture, opaque where the mask applies (the light draws it onto a cleared
//             target, so it must give the whole picture)
//   "MainFX"  replaces the picture: the moved picture with its own alpha
//   "MainNoMask", "MainFXNoMask"  the same where no mask is bound (every pixel weighs 1): no mask fetch
float4 Scale = float4(1.0, 1.0, 1.0, 1.0);
float2 mask_position = float2(0.0, 0.0);
float2 frequency = float2(13.20132, 9.90099);  // waves across (aspect / wave length, 1 / wave length)
float amplitude = 0.00625;                     // texture units
float time = 0.0;                              // phase in waves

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

float MaskWeight(float2 uv)
{
    return tex2D(MaskSampler, uv + mask_position).a;
}

float2 Moved(float2 uv, float w)
{
    float2 f = clamp(frequency, -65504.0, 65504.0);
    float t = clamp(time, -65504.0, 65504.0);
    float2 wobble = float2(sin(6.2831855 * frac(uv.y * f.y + t)), cos(6.2831855 * frac(uv.x * f.x + t)));
    return uv + wobble * (clamp(amplitude, -1.0, 1.0) * w);
}

float4 UnderwaterOver(float2 uv : TEXCOORD0, uniform bool masked) : COLOR0
{
    float w = 1.0;
    if (masked)
        w = MaskWeight(uv);
    return float4(tex2D(BackgroundSampler, Moved(uv, w)).rgb, w);
}

float4 UnderwaterReplace(float2 uv : TEXCOORD0, uniform bool masked) : COLOR0
{
    float w = 1.0;
    if (masked)
        w = MaskWeight(uv);
    return tex2D(BackgroundSampler, Moved(uv, w));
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
        PixelShader = compile ps_2_0 UnderwaterOver(true);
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
        PixelShader = compile ps_2_0 UnderwaterReplace(true);
    }
}

technique MainNoMask
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 UnderwaterOver(false);
    }
}

technique MainFXNoMask
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 UnderwaterReplace(false);
    }
}
