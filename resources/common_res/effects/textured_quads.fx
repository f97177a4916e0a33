// Placeholder for the picture-node quad effect: draws each quad's texture tinted by its vertex colour.
texture Texture0;

sampler2D Sampler0 = sampler_state
{
    Texture = <Texture0>;
    MinFilter = Linear;
    MagFilter = Linear;
    AddressU = Clamp;
    AddressV = Clamp;
};

float4 TintedTexture(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0
{
    return tex2D(Sampler0, uv) * colour;
}

technique BlendNormal
{
    pass P0
    {
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 TintedTexture();
    }
}
