// Quads of picture nodes: vertices carry a position, an ARGB colour (tint and opacity) and two texture
// coordinates, and go through the device's world, view and projection transforms. Frame textures come
// premultiplied, so every technique writes premultiplied colour: the "Normal" techniques blend it over the
// target, the "Sum" ones add it.
//   ..._PMTexture  the node's frame texture (Texture0 at the first coordinates) tinted by the vertex colour;
//   BlendNormal,
//   BlendSum       background projection: the picture beneath (Texture1, the layer texture, at the second
//                  coordinates, which hold each corner's place on the canvas), cut out by the frame's alpha;
//   BlendNormal_AlphaPM
//                  the coverage (frame alpha x vertex alpha) in every channel, for the glow and shadow
//                  captures: the player leaves alpha unwritten, so the mask travels in the colour.
// The frame is read clamped, so that a magnified quad's edge shows the frame's own edge: a line's band, which
// runs its texture along its length, has the draw set the frame to wrap along v, and a scrolled picture has both
// samplers wrap along the axis it scrolls. Quads and bands may face either way, so nothing is culled.
texture Texture0;
texture Texture1;

sampler2D Sampler0 = sampler_state
{
    Texture = <Texture0>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler2D Sampler1 = sampler_state
{
    Texture = <Texture1>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

// A premultiplied texel tinted by a straight vertex colour, premultiplied again by the vertex alpha.
float4 Tinted(float4 texel, float4 colour)
{
    return float4(texel.rgb * colour.rgb * colour.a, texel.a * colour.a);
}

float4 FrameTinted(float4 colour : COLOR0, float2 uv0 : TEXCOORD0) : COLOR0
{
    return Tinted(tex2D(Sampler0, uv0), colour);
}

float4 Coverage(float4 colour : COLOR0, float2 uv0 : TEXCOORD0) : COLOR0
{
    float mask = tex2D(Sampler0, uv0).a * colour.a;
    return float4(mask, mask, mask, mask);
}

float4 ProjectedBackground(float4 colour : COLOR0, float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1) : COLOR0
{
    float mask = tex2D(Sampler0, uv0).a * colour.a;
    return float4(tex2D(Sampler1, uv1).rgb * colour.rgb * mask, mask);
}

technique BlendNormal_PMTexture
{
    pass P0
    {
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 FrameTinted();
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
        PixelShader = compile ps_2_0 FrameTinted();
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
        PixelShader = compile ps_2_0 ProjectedBackground();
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
        PixelShader = compile ps_2_0 ProjectedBackground();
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
        PixelShader = compile ps_2_0 Coverage();
    }
}
