// Static text, scrolling text and text links: one quad of coloured, textured vertices (XYZ | DIFFUSE |
// TEX1) that the device's world, view and projection transforms place. The picture is sampled with a
// transparent border, so a shifted or scrolled window reads nothing outside it.
//   Main    the picture (Texture at uv + Shift) tinted by the vertex colour (the item's colour and its
//           time line's alpha).
//   Shadow  the picture's alpha at uv + Shift in Color, faded by the vertex alpha.
texture Texture;
float2 Shift = float2(0.0, 0.0);
float4 Color = float4(0.0, 0.0, 0.0, 1.0);

sampler2D PictureSampler = sampler_state
{
    Texture = <Texture>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Border;
    AddressV = Border;
    BorderColor = 0x00000000;
};

float4 MainPixel(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0
{
    return tex2D(PictureSampler, uv + Shift) * colour;
}

float4 ShadowPixel(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0
{
    return float4(Color.rgb, Color.a * colour.a * tex2D(PictureSampler, uv + Shift).a);
}

technique Main
{
    pass P0
    {
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        CullMode = None;
        PixelShader = compile ps_2_0 MainPixel();
    }
}

technique Shadow
{
    pass P0
    {
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        CullMode = None;
        PixelShader = compile ps_2_0 ShadowPixel();
    }
}
