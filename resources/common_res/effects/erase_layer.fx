// The layer beneath erased through the mask (the erase layer): its alpha is multiplied by
// "mask_mod".x + "mask_mod".y x the mask's alpha, so (1, -a) erases where the mask is set as the item
// fades in and (0, a) shows only what the mask covers.
//   "Main"    the layer over the picture with its alpha changed
//   "MainFX"  the layer with its alpha changed, in place of the objects beneath
float4 Scale = float4(1.0, 1.0, 1.0, 1.0);  // (aspect / zoom, 1 / zoom[, zoom / aspect, zoom])
float2 mask_position = float2(0.0, 0.0);
float2 mask_mod = float2(1.0, 0.0);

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

float4 Erased(float2 uv)
{
    float4 c = tex2D(BackgroundSampler, uv);
    return float4(c.rgb, c.a * saturate(mask_mod.x + mask_mod.y * MaskWeight(uv)));
}

float4 EraseOver(float2 uv : TEXCOORD0) : COLOR0
{
    return Erased(uv);
}

float4 EraseReplace(float2 uv : TEXCOORD0) : COLOR0
{
    return Erased(uv);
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
        PixelShader = compile ps_2_0 EraseOver();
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
        PixelShader = compile ps_2_0 EraseReplace();
    }
}
