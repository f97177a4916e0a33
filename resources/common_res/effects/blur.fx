// Separable Gaussian blur of a full-target quad: a vertical and a horizontal one-dimensional pass,
// nine taps each. The quad is drawn over the whole destination, whose size is the source's, so each
// pixel centre receives the coordinate of its texel's top-left corner; the taps move half a texel in
// to the texel centres, so that no pass shifts the picture.
texture Texture;
texture Mask;
float TexW = 1.0;
float TexH = 1.0;
float4 Color = float4(0.0, 0.0, 0.0, 1.0);

sampler2D Source = sampler_state
{
    Texture = <Texture>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler2D Smooth = sampler_state
{
    Texture = <Texture>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler2D MaskSource = sampler_state
{
    Texture = <Mask>;
    MinFilter = Linear;
    MagFilter = Linear;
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

// The inner glow of a drawing. Its capture (the mask) holds colours only, so a texel's brightest channel
// is its coverage. The first step turns the coverage inside out, so that blurring spreads it inwards
// from the drawing's edges; "MaskedNormalEffect" lays Color over the scene inside the mask, by the
// blurred inverted coverage.
float Coverage(float4 texel)
{
    return max(max(texel.r, texel.g), texel.b);
}

// The mask ("Texture" here) is read smoothly: the blur target it is drawn into may be smaller.
float4 InvertedCoverage(float2 uv : TEXCOORD0) : COLOR0
{
    float outside = 1.0 - Coverage(tex2D(Smooth, uv));
    return float4(outside, outside, outside, outside);
}

// "Texture" is the blurred inverted coverage, "Mask" the capture; TexW and TexH are the canvas size.
float4 MaskedColour(float2 uv : TEXCOORD0) : COLOR0
{
    float2 centre = uv + float2(0.5 / TexW, 0.5 / TexH);
    float inside = Coverage(tex2D(MaskSource, centre));
    float edge = tex2D(Smooth, centre).r;
    return float4(Color.rgb, Color.a * edge * inside);
}

technique InnerGlowFirstStep
{
    pass P0
    {
        AlphaBlendEnable = false;
        PixelShader = compile ps_2_0 InvertedCoverage();
    }
}

technique MaskedNormalEffect
{
    pass P0
    {
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 MaskedColour();
    }
}
