// The heat shimmer through which the flame light shows its whole slide: each pixel reads the slide at a
// point moved by a bump map that drifts diagonally. The bump map's red and green channels hold the move
// around 0.5; "bump_scale" keeps its cells square on any picture.
float stenght = 0.0025;                  // the largest move, texture units
float2 Offset = float2(0.0, 0.0);        // the bump map's drift
float2 bump_scale = float2(0.208, 0.156);

texture Background;
texture Bumpmap;

sampler2D BackgroundSampler = sampler_state
{
    Texture = <Background>;
    AddressU = Clamp;
    AddressV = Clamp;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
};

sampler2D BumpSampler = sampler_state
{
    Texture = <Bumpmap>;
    AddressU = Wrap;
    AddressV = Wrap;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
};

float4 Shimmer(float2 uv : TEXCOORD0) : COLOR0
{
    float2 bump = tex2D(BumpSampler, uv * bump_scale + frac(Offset)).rg * 2.0 - 1.0;
    float3 c = tex2D(BackgroundSampler, uv + bump * clamp(stenght, -1.0, 1.0)).rgb;
    return float4(c, 1.0);
}

// The light draws its quad with the device's transforms: no vertex shader here.
technique BumpmapDistortLow2
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
        PixelShader = compile ps_2_0 Shimmer();
    }
}
