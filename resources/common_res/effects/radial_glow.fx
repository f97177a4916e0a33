// The radial-glow halos of particle nodes: one textured quad per particle, its halo picture (Texture0,
// premultiplied alpha) tinted by the vertex colour (straight alpha), blended over the target
// ("BlendNormal_AlphaPM") or added to it ("BlendSum"). Positions go through the device's world, view
// and projection; nothing is culled.
texture Texture0;

sampler2D Halo = sampler_state
{
    Texture = <Texture0>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

float4 TintedHalo(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0
{
    return tex2D(Halo, uv) * float4(colour.rgb * colour.a, colour.a);
}

technique BlendNormal_AlphaPM
{
    pass P0
    {
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 TintedHalo();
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
        PixelShader = compile ps_2_0 TintedHalo();
    }
}
