// A light over the picture (the light effect): the picture brightened by "multiplier", which the
// effect flickers. The mask's alpha weighs the light.
//   "Main"    drawn over the picture: the brightened picture, as opaque as the mask applies
//   "MainFX"  replaces the picture (or the objects beneath): the brightened picture with its alpha
float4 Scale = float4(1.0, 1.0, 1.0, 1.0);  // (aspect / zoom, 1 / zoom[, zoom / aspect, zoom])
float2 mask_position = float2(0.0, 0.0);
float multiplier = 0.4;  // brightness added, in parts of the picture's own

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

float3 Lit(float2 uv, out float alpha)
{
    float4 c = tex2D(BackgroundSampler, uv);
    alpha = c.a;
    return saturate(c.rgb * (1.0 + clamp(multiplier, -1.0, 64.0) * MaskWeight(uv)));
}

float4 LightOver(float2 uv : TEXCOORD0) : COLOR0
{
    float a;
    float3 c = Lit(uv, a);
    return float4(c, a * MaskWeight(uv));
}

float4 LightReplace(float2 uv : TEXCOORD0) : COLOR0
{
    float a;
    float3 c = Lit(uv, a);
    return float4(c, a);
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
        PixelShader = compile ps_2_0 LightOver();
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
        PixelShader = compile ps_2_0 LightReplace();
    }
}
