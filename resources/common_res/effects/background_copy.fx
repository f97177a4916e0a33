// A shifted copy of the picture or of another object (the background copy): each pixel reads
// "Background" at uv - "offset"; where that falls outside the picture the copy is transparent, so an
// offset grown by a whole picture moves the copy out of sight. The mask's alpha weighs it.
//   "Main"    the copy over the picture
//   "MainFX"  the copy in place of the picture
float4 Scale = float4(1.0, 1.0, 1.0, 1.0);  // (aspect / zoom, 1 / zoom[, zoom / aspect, zoom])
float2 mask_position = float2(0.0, 0.0);
float2 offset = float2(0.0, 0.0);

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

float4 Copy(float2 uv)
{
    float2 p = uv - offset;
    float inside = (p.x >= 0.0 && p.x <= 1.0 && p.y >= 0.0 && p.y <= 1.0) ? 1.0 : 0.0;
    float4 c = tex2D(BackgroundSampler, p);
    return float4(c.rgb, c.a * inside * MaskWeight(uv));
}

float4 CopyOver(float2 uv : TEXCOORD0) : COLOR0
{
    return Copy(uv);
}

float4 CopyReplace(float2 uv : TEXCOORD0) : COLOR0
{
    return Copy(uv);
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
        PixelShader = compile ps_2_0 CopyOver();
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
        PixelShader = compile ps_2_0 CopyReplace();
    }
}
