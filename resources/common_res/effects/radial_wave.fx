// Rings of ripples travelling out from a centre (the radial wave): the distance from "center" is
// measured through "bg_scale_factor", and each pixel reads the picture moved along the radius by
// "amplitude" x sin(2 pi (r x "frequency" + "time")).
//   "Main"    drawn over the picture: the moved picture, as opaque as the mask applies
//   "MainFX"  replaces the picture (or the objects beneath): the moved picture with its alpha
//   "CopyScene"  the picture read as "MainFX" reads it where the mask weighs 0: for the rows the mask leaves out
float4 Scale = float4(1.0, 1.0, 1.0, 1.0);  // (aspect / zoom, 1 / zoom[, zoom / aspect, zoom])
float2 mask_position = float2(0.0, 0.0);
float2 center = float2(0.5, 0.5);
float2 bg_scale_factor = float2(1.0, 0.75);
float frequency = 166.66667;
float amplitude = 0.0125;
float time = 0.0;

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

// Texture units to picture-height units and back: the picture's aspect from "Scale".
float2 Isotropic()
{
    return float2(Scale.x / max(Scale.y, 1e-6), 1.0);
}

float2 Source(float2 uv, float w)
{
    float2 d = (uv - center) * bg_scale_factor;
    float r = length(d);
    float cycles = r * clamp(frequency, -65504.0, 65504.0) + clamp(time, -65504.0, 65504.0);
    float wave = sin(6.2831855 * frac(cycles));
    float2 radial = r > 1e-6 ? d / r : float2(0.0, 0.0);
    return uv + radial / max(bg_scale_factor, 1e-6) * (clamp(amplitude, -1.0, 1.0) * wave * w);
}

float4 Over(float2 uv : TEXCOORD0) : COLOR0
{
    float w = MaskWeight(uv);
    float2 p = Source(uv, w);
    float4 c = tex2D(BackgroundSampler, p);
    return float4(c.rgb, c.a * w);
}

float4 Replace(float2 uv : TEXCOORD0) : COLOR0
{
    float2 p = Source(uv, MaskWeight(uv));
    float4 c = tex2D(BackgroundSampler, p);
    return float4(c.rgb, c.a);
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
        PixelShader = compile ps_2_0 Over();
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
        PixelShader = compile ps_2_0 Replace();
    }
}

// The picture at uv, through the same sampler: what Replace gives where the mask weighs 0.
float4 SceneAt(float2 uv : TEXCOORD0) : COLOR0
{
    return tex2D(BackgroundSampler, uv);
}

technique CopyScene
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 SceneAt();
    }
}
