// Text sprites: one quad of coloured, textured vertices (XYZ | DIFFUSE | TEX1) placed by the device's
// world, view and projection transforms. The picture is sampled with a transparent border.
//   CommonVretexColor  the picture (Texture1) tinted by the vertex colour.
//   ScrollText         the same, the picture moved through the sprite by the scroll window
//                      (ScrollWindow: x the u window, y the v window, in picture widths and heights):
//                      the text shows at uv - window, so a window running from -1 to 2 carries it in
//                      from one edge and out at the other.
texture Texture1;
float4 ScrollWindow = float4(0.0, 0.0, 0.0, 0.0);

sampler2D PictureSampler = sampler_state
{
    Texture = <Texture1>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Border;
    AddressV = Border;
    BorderColor = 0x00000000;
};

float4 TintedPixel(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0
{
    return tex2D(PictureSampler, uv) * colour;
}

float4 ScrolledPixel(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0
{
    return tex2D(PictureSampler, uv - ScrollWindow.xy) * colour;
}

technique CommonVretexColor
{
    pass P0
    {
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        CullMode = None;
        PixelShader = compile ps_2_0 TintedPixel();
    }
}

technique ScrollText
{
    pass P0
    {
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        CullMode = None;
        PixelShader = compile ps_2_0 ScrolledPixel();
    }
}
