// A band of desaturation swept across the picture (the saturation effects). Along "WaveDir" a pixel
// the band has passed (d <= -width) takes the amount "SatMax", one it has not reached (d >= 0) takes
// "SatMin", with a half cosine between; d = pixel . WaveDir - WavePos . WaveDir in pixels and the
// width pi / "WaveFreq". An infinite frequency makes the edge hard. The amount mixes the picture
// towards its grey, weighed by the mask's alpha.
//   "Main"    drawn over the picture (over the region): the greyed picture, opaque
//   "MainFX"  replaces the picture: the greyed picture with its alpha
float4 Scale = float4(1.0, 1.0, 1.0, 1.0);  // not used: the band is measured in pixels
float2 mask_position = float2(0.0, 0.0);
float2 BgSize = float2(1.0, 1.0);
float2 WaveDir = float2(1.0, 0.0);
float2 WavePos = float2(0.0, 0.0);
float WaveFreq = 0.0314159;
float SatMax = 1.0;
float SatMin = 0.0;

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

float4 Greyed(float2 uv)
{
    float4 c = tex2D(BackgroundSampler, uv);
    float d = dot(uv * BgSize, WaveDir) - dot(WavePos, WaveDir);
    float phase = clamp(-d * min(WaveFreq, 1.0e6), 0.0, 3.1415927);
    float passed = 0.5 - 0.5 * cos(phase);
    float amount = saturate(lerp(SatMin, SatMax, passed) * MaskWeight(uv));
    float grey = dot(c.rgb, float3(0.299, 0.587, 0.114));
    return float4(lerp(c.rgb, float3(grey, grey, grey), amount), c.a);
}

float4 GreyOver(float2 uv : TEXCOORD0) : COLOR0
{
    return Greyed(uv);
}

float4 GreyReplace(float2 uv : TEXCOORD0) : COLOR0
{
    return Greyed(uv);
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
        PixelShader = compile ps_2_0 GreyOver();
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
        PixelShader = compile ps_2_0 GreyReplace();
    }
}
