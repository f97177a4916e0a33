// Falling water over a region (the waterfall), drawn over the region grid (scene texture coordinates):
//   "Noise"       the picture read through a flowing noise: "NoiseMap" at uv x "bump_scale" +
//                 "noise_shift" moves the reading point by (rg - 0.5) x "noise_amplitude"
//   "ColorWaves"  one layer of bright streaks: the picture read at uv + "shift", the part of it
//                 brighter than "treshold" (softly), lit by "base_color", as opaque as "transluency"
// The mask's alpha weighs both.
float2 mask_position = float2(0.0, 0.0);
float2 noise_shift = float2(0.0, 0.0);
float2 bump_scale = float2(1.0, 1.0);
float noise_amplitude = 0.0;
float3 base_color = float3(0.0, 0.0, 0.0);
float treshold = 1.0;
float2 shift = float2(0.0, 0.0);
float transluency = 0.0;
texture NoiseMap;

sampler2D NoiseSampler = sampler_state
{
    Texture = <NoiseMap>;
    AddressU = Wrap;
    AddressV = Wrap;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
};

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

float4 Flowing(float2 uv : TEXCOORD0) : COLOR0
{
    float2 n = tex2D(NoiseSampler, uv * bump_scale + frac(noise_shift)).rg - 0.5;
    float4 c = tex2D(BackgroundSampler, uv + n * clamp(noise_amplitude, -1.0, 1.0));
    return float4(c.rgb, c.a * MaskWeight(uv));
}

float4 Streaks(float2 uv : TEXCOORD0) : COLOR0
{
    float4 c = tex2D(BackgroundSampler, uv + clamp(shift, -4.0, 4.0));
    float bright = dot(c.rgb, float3(0.299, 0.587, 0.114));
    float k = smoothstep(treshold - 0.25, treshold, bright);
    return float4(saturate(c.rgb + base_color), k * saturate(transluency) * MaskWeight(uv));
}

technique Noise
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 Flowing();
    }
}

technique ColorWaves
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 Streaks();
    }
}
