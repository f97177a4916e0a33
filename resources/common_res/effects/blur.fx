// Blur and glow of full-target quads.
// - Separable Gaussian blur: a vertical and a horizontal one-dimensional pass, nine taps each. The quad is
//   drawn over the whole destination, whose size is the source's, so each pixel centre receives the
//   coordinate of its texel's top-left corner; the taps move half a texel in to the texel centres, so that no
//   pass shifts the picture.
// - Glow composition: the blurred capture (GlowTexture, smaller than the target, scaled up bilinearly) gives a
//   mask in its coverage (see Coverage); the glow is GlowColor at GlowBrightness times that mask, put over the
//   target plainly (premultiplied over) or combined with the picture beneath (Background, the target's own
//   size) by screen, colour dodge or linear dodge, written opaque.
// - Inner glow: the first step turns a captured mask (Texture) into its inverted coverage, which the blur
//   then spreads inwards; the last step puts Color where that blurred inverse (Texture again) meets the mask
//   (Mask, the target's size), so that the glow shows only inside the shape, near its edges. TexW and TexH
//   are set to the canvas size there and not needed.
// Textures of another size than the target are read at the centre of each target pixel, which the
// coordinates' change from one pixel to the next gives.
texture Texture;
texture GlowTexture;
texture Background;
texture Mask;
float TexW = 1.0;
float TexH = 1.0;
float3 GlowColor = float3(1.0, 1.0, 1.0);
float GlowBrightness = 1.0;
float4 Color = float4(1.0, 1.0, 1.0, 1.0);

sampler2D Source = sampler_state
{
    Texture = <Texture>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

// The same texture read with bilinear filtering, where a picture of another size is scaled.
sampler2D SourceLinear = sampler_state
{
    Texture = <Texture>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler2D GlowSource = sampler_state
{
    Texture = <GlowTexture>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler2D BackgroundSource = sampler_state
{
    Texture = <Background>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler2D MaskSource = sampler_state
{
    Texture = <Mask>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

// How much of a captured picture covers a texel: its alpha, or its brightest channel where the drawing
// was captured with colour writes only (the player never writes alpha, so its captures hold none).
float Coverage(float4 texel)
{
    return max(texel.a, max(texel.r, max(texel.g, texel.b)));
}

// The centre of the target pixel whose top-left corner is at `uv`.
float2 PixelCentre(float2 uv)
{
    return uv + 0.5 * float2(abs(ddx(uv.x)), abs(ddy(uv.y)));
}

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

// --- Glow composition ---

// The glow's colour at full strength and its coverage, both 0..1.
float4 Glow(float2 uv)
{
    float coverage = saturate(Coverage(tex2D(GlowSource, PixelCentre(uv))) * GlowBrightness);
    return float4(saturate(GlowColor), coverage);
}

float4 GlowNormal(float2 uv : TEXCOORD0) : COLOR0
{
    float4 glow = Glow(uv);
    return float4(glow.rgb * glow.a, glow.a);
}

float3 GlowOverBackground(float2 uv, out float3 background)
{
    float4 glow = Glow(uv);
    background = tex2D(BackgroundSource, PixelCentre(uv)).rgb;
    return glow.rgb * glow.a;
}

float4 GlowScreen(float2 uv : TEXCOORD0) : COLOR0
{
    float3 background;
    float3 glow = GlowOverBackground(uv, background);
    return float4(1.0 - (1.0 - background) * (1.0 - glow), 1.0);
}

float4 GlowColorDodge(float2 uv : TEXCOORD0) : COLOR0
{
    float3 background;
    float3 glow = GlowOverBackground(uv, background);
    return float4(saturate(background / max(1.0 - glow, 1.0 / 255.0)), 1.0);
}

float4 GlowLinearDodge(float2 uv : TEXCOORD0) : COLOR0
{
    float3 background;
    float3 glow = GlowOverBackground(uv, background);
    return float4(saturate(background + glow), 1.0);
}

technique DrawGlowNormal
{
    pass P0
    {
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_3_0 GlowNormal();
    }
}

technique DrawGlowScreen
{
    pass P0
    {
        AlphaBlendEnable = false;
        PixelShader = compile ps_3_0 GlowScreen();
    }
}

technique DrawGlowColorDodge
{
    pass P0
    {
        AlphaBlendEnable = false;
        PixelShader = compile ps_3_0 GlowColorDodge();
    }
}

technique DrawGlowLinearDodge
{
    pass P0
    {
        AlphaBlendEnable = false;
        PixelShader = compile ps_3_0 GlowLinearDodge();
    }
}

// --- Inner glow ---

float4 InvertedCoverage(float2 uv : TEXCOORD0) : COLOR0
{
    float inverse = 1.0 - Coverage(tex2D(SourceLinear, PixelCentre(uv)));
    return float4(inverse, inverse, inverse, inverse);
}

float4 MaskedGlow(float2 uv : TEXCOORD0) : COLOR0
{
    float inside = Coverage(tex2D(MaskSource, PixelCentre(uv)));
    float glow = Coverage(tex2D(SourceLinear, PixelCentre(uv)));
    return float4(Color.rgb, saturate(Color.a * glow * inside));
}

technique InnerGlowFirstStep
{
    pass P0
    {
        AlphaBlendEnable = false;
        PixelShader = compile ps_3_0 InvertedCoverage();
    }
}

technique MaskedNormalEffect
{
    pass P0
    {
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_3_0 MaskedGlow();
    }
}
