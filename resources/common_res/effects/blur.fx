// Separable Gaussian blur of a full-target quad: a vertical and a horizontal one-dimensional pass,
// nine taps each. The quad is drawn over the whole destination, whose size is the source's, so each
// pixel centre receives the coordinate of its texel's top-left corner; the taps move half a texel in
// to the texel centres, so that no pass shifts the picture.
texture Texture;
float TexW = 1.0;
float TexH = 1.0;

sampler2D Source = sampler_state
{
    Texture = <Texture>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

float4 Gaussian9(float2 uv, float2 step)
{
    float2 centre = uv + float2(0.5 / TexW, 0.5 / TexH);
    float4 sum = tex2D(Source, centre) * 0.2270270270;
    sum += (tex2D(Source, centre + step) + tex2D(Source, centre - step)) * 0.1945945946;
    sum += (tex2D(Source, centre + 2.0 * step) + tex2D(Source, centre - 2.0 * step)) * 0.1216216216;
    sum += (tex2D(Source, centre + 3.0 * step) + tex2D(Source, centre - 3.0 * step)) * 0.0540540541;
    sum += (tex2D(Source, centre + 4.0 * step) + tex2D(Source, centre - 4.0 * step)) * 0.0162162162;
    return sum;
}

float4 BlurVertical(float2 uv : TEXCOORD0) : COLOR0
{
    return Gaussian9(uv, float2(0.0, 1.0 / TexH));
}

float4 BlurHorizontal(float2 uv : TEXCOORD0) : COLOR0
{
    return Gaussian9(uv, float2(1.0 / TexW, 0.0));
}

// The first vertical pass reads the captured picture itself.
technique GaussianBlurVFirst
{
    pass P0
    {
        AlphaBlendEnable = false;
        PixelShader = compile ps_2_0 BlurVertical();
    }
}

technique GaussianBlurV
{
    pass P0
    {
        AlphaBlendEnable = false;
        PixelShader = compile ps_2_0 BlurVertical();
    }
}

technique GaussianBlurH
{
    pass P0
    {
        AlphaBlendEnable = false;
        PixelShader = compile ps_2_0 BlurHorizontal();
    }
}
