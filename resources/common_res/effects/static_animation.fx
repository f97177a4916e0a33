// The static image animation: the image's current frame ("Texture") on its region, multiplied by
// "Color" (the primary colour with its opacity and the time line's alpha), alpha blended.
texture Texture;
float4 Color = float4(1.0, 1.0, 1.0, 1.0);

sampler2D Image = sampler_state
{
    Texture = <Texture>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

float4 Tinted(float2 uv : TEXCOORD0) : COLOR0
{
    return tex2D(Image, uv) * Color;
}

technique Blend_Normal
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        BlendOp = Add;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 Tinted();
    }
}
