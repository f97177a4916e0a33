// Quads and bands of the particle nodes. Each vertex carries a straight (not premultiplied) colour and
// two texture coordinates; the node's picture (Texture0) arrives with premultiplied alpha, so every
// technique writes premultiplied colour and blends it over the target ("BlendNormal...", one and
// one minus source alpha) or adds it ("BlendSum...", one and one).
//
//   ..._PMTexture         the picture at the first coordinates, tinted by the vertex colour
//   BlendNormal, BlendSum the scene behind (Texture1, the renderer's layer) at the second coordinates,
//                         which hold the canvas position of each corner over the canvas size, cut out
//                         by the picture's alpha and tinted
//   BlendNormal_AlphaPM   the coverage (picture alpha x vertex alpha) in every channel: the mask that
//                         the outer glow and the shadow capture and blur (the player writes red, green
//                         and blue only, so the mask travels in the colour)
//
// Positions go through the device's world, view and projection. The picture repeats (bands run their
// texture along their length); the layer does not. Quads and bands may face either way, so nothing is
// culled.
texture Texture0;
texture Texture1;

sampler2D Picture = sampler_state
{
    Texture = <Texture0>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Wrap;
    AddressV = Wrap;
};

sampler2D Layer = sampler_state
{
    Texture = <Texture1>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

float4 TintedPicture(float4 colour : COLOR0, float2 uv0 : TEXCOORD0) : COLOR0
{
    return tex2D(Picture, uv0) * float4(colour.rgb * colour.a, colour.a);
}

float4 ProjectedLayer(float4 colour : COLOR0, float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1) : COLOR0
{
    float coverage = tex2D(Picture, uv0).a * colour.a;
    return float4(tex2D(Layer, uv1).rgb * colour.rgb * coverage, coverage);
}

float4 CoverageMask(float4 colour : COLOR0, float2 uv0 : TEXCOORD0) : COLOR0
{
    float coverage = tex2D(Picture, uv0).a * colour.a;
    return float4(coverage, coverage, coverage, coverage);
}

technique BlendNormal_PMTexture
{
    pass P0
    {
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 TintedPicture();
    }
}

technique BlendSum_PMTexture
{
    pass P0
    {
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
        PixelShader = compile ps_2_0 TintedPicture();
    }
}

technique BlendNormal
{
    pass P0
    {
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 ProjectedLayer();
    }
}

technique BlendSum
{
    pass P0
    {
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
        PixelShader = compile ps_2_0 ProjectedLayer();
    }
}

technique BlendNormal_AlphaPM
{
    pass P0
    {
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 CoverageMask();
    }
}
