// Day turning to night (the day-to-night effect): the picture desaturated by "Disaturate", multiplied
// by "mul_color" and given a soft-light tint of "soft_light_color", mixed in by "Fade" and the mask's
// alpha.
//   "Main"    drawn over the picture (over the region): the night picture, as opaque as it applies
//   "MainFX"  replaces the picture: the picture mixed with its night colours
float4 Scale = float4(1.0, 1.0, 1.0, 1.0);  // (aspect / zoom, 1 / zoom[, zoom / aspect, zoom])
float2 mask_position = float2(0.0, 0.0);
float4 mul_color = float4(1.0, 1.0, 1.0, 1.0);
float4 soft_light_color = float4(0.5, 0.5, 0.5, 1.0);
float Fade = 0.0;
float Disaturate = 0.0;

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

float3 SoftLight(float3 b, float3 s)
{
    float3 dark = b - (1.0 - 2.0 * s) * b * (1.0 - b);
    float3 light = b + (2.0 * s - 1.0) * (sqrt(b) - b);
    return lerp(dark, light, step(0.5, s));
}

float3 Night(float3 c)
{
    float grey = dot(c, float3(0.299, 0.587, 0.114));
    float3 d = lerp(c, float3(grey, grey, grey), saturate(Disaturate));
    return SoftLight(saturate(d * mul_color.rgb), saturate(soft_light_color.rgb));
}

float4 NightOver(float2 uv : TEXCOORD0) : COLOR0
{
    float4 c = tex2D(BackgroundSampler, uv);
    return float4(Night(c.rgb), c.a * saturate(Fade) * MaskWeight(uv));
}

float4 NightReplace(float2 uv : TEXCOORD0) : COLOR0
{
    float4 c = tex2D(BackgroundSampler, uv);
    return float4(lerp(c.rgb, Night(c.rgb), saturate(Fade) * MaskWeight(uv)), c.a);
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
        PixelShader = compile ps_2_0 NightOver();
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
        PixelShader = compile ps_2_0 NightReplace();
    }
}
