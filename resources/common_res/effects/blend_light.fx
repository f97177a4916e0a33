// A coloured light blended into the picture beneath (the blend lights): "BlendColor".rgb mixed in
// with opacity "BlendColor".a by one of five blend modes, the technique of each. A band of light
// ("WaveDir", "WavePos", "BgSize", "WaveFreq": a cosine across the band's direction, nothing beyond a
// quarter period) narrows where the light falls; the initial frequency 0 lights everything. The
// mask's alpha weighs the light. The output keeps the picture's alpha, so that it can replace the
// picture or lie over the picture beneath the objects it was made of. "CopyScene" gives the picture as every
// technique gives it where no light falls.
float2 mask_position = float2(0.0, 0.0);
float4 BlendColor = float4(1.0, 1.0, 1.0, 0.0);  // light colour, opacity
float2 WaveDir = float2(1.0, 0.0);               // across the band, unit length
float2 WavePos = float2(0.0, 0.0);               // the band's middle, pixels
float2 BgSize = float2(1.0, 1.0);                // pixels across the picture
float WaveFreq = 0.0;                            // radians per pixel; 0 lights everything

texture Background;
texture Mask;

sampler2D BackgroundSampler = sampler_state
{
    Texture = <Background>;
    AddressU = Clamp;
    AddressV = Clamp;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
};

sampler2D MaskSampler = sampler_state
{
    Texture = <Mask>;
    AddressU = Clamp;
    AddressV = Clamp;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
};

// How much of the effect applies at uv: the mask's alpha (1 where no mask is bound).
float MaskWeight(float2 uv)
{
    return tex2D(MaskSampler, uv + mask_position).a;
}

// How much light falls at uv: the band times the mask.
float Opacity(float2 uv)
{
    float d = dot(uv * BgSize - WavePos, WaveDir);
    // An infinite frequency (a band of no width) lights nothing, even on the band's own line, rather
    // than giving no number.
    float phase = abs(d) * min(WaveFreq, 1.0e6);
    float band = (phase < 1.5707964 && WaveFreq < 1.0e30) ? cos(phase) : 0.0;
    return saturate(BlendColor.a) * band * MaskWeight(uv);
}

float4 Mixed(float2 uv, float3 blended)
{
    float4 b = tex2D(BackgroundSampler, uv);
    return float4(lerp(b.rgb, saturate(blended), Opacity(uv)), b.a);
}

float4 Normal(float2 uv : TEXCOORD0) : COLOR0
{
    return Mixed(uv, BlendColor.rgb);
}

float4 Screen(float2 uv : TEXCOORD0) : COLOR0
{
    float3 b = tex2D(BackgroundSampler, uv).rgb;
    return Mixed(uv, 1.0 - (1.0 - b) * (1.0 - BlendColor.rgb));
}

float4 ColorDodge(float2 uv : TEXCOORD0) : COLOR0
{
    float3 b = tex2D(BackgroundSampler, uv).rgb;
    return Mixed(uv, b / max(1.0 - BlendColor.rgb, 1.0 / 255.0));
}

float4 LinearDodge(float2 uv : TEXCOORD0) : COLOR0
{
    float3 b = tex2D(BackgroundSampler, uv).rgb;
    return Mixed(uv, b + BlendColor.rgb);
}

// The sum: the light added in full, scaled by its opacity rather than mixed.
float4 Sum(float2 uv : TEXCOORD0) : COLOR0
{
    float4 b = tex2D(BackgroundSampler, uv);
    return float4(saturate(b.rgb + BlendColor.rgb * Opacity(uv)), b.a);
}

technique Blend_Normal
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 Normal();
    }
}

technique Blend_Screen
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 Screen();
    }
}

technique Blend_ColorDodge
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 ColorDodge();
    }
}

technique Linear_Dodge
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 LinearDodge();
    }
}

technique Blend_Sum
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 Sum();
    }
}

// The picture at uv through the same sampler: what each blend gives where the opacity is 0.
float4 SceneAt(float2 uv : TEXCOORD0) : COLOR0
{
    return tex2D(BackgroundSampler, uv);
}

technique CopyScene
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 SceneAt();
    }
}
