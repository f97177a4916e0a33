// Straight waves travelling across the picture (the waves effect). The picture is sampled at a point
// moved along the crest axis by a sine of the travel phase; the mask's alpha weighs the move, and a
// pixel the mask leaves out keeps the picture as it is.
//   "Main"    drawn over the picture: the moved picture, opaque where the mask applies
//   "MainFX"  replaces the picture (or the objects beneath): the moved picture with its own alpha
//   "MainNoMask", "MainFXNoMask"  the same where no mask is bound (every pixel weighs 1): no mask fetch
//   "CopyScene"  the picture read as "MainFX" reads it where the mask weighs 0: for the rows the mask leaves out
float4 Scale = float4(1.0, 1.0, 1.0, 1.0);  // (aspect / zoom, 1 / zoom[, zoom / aspect, zoom])
float2 mask_position = float2(0.0, 0.0);
float2 direction = float2(-1.0, 0.0);   // minus the travel direction, texture axes
float2 direction_n = float2(0.0, 1.0);  // the axis the picture moves along
float frequency = 38.461538;            // waves per picture height at zoom 1
float amplitude = 0.0125;               // texture units
float time = 0.0;                       // travel phase in waves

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

// The point the picture is read at for pixel uv, moved by the weight `w`.
float2 Moved(float2 uv, float w)
{
    float2 p = uv * Scale.xy;
    // Bounded inputs keep the phase a number whatever a user left in the parameters.
    float cycles = dot(p, direction) * clamp(frequency, -65504.0, 65504.0) + clamp(time, -65504.0, 65504.0);
    float wave = sin(6.2831855 * frac(cycles));
    // The axis in picture-height units, so that the waves keep their shape on wide pictures.
    float2 isotropic = float2(Scale.y / max(Scale.x, 1e-6), 1.0);
    return uv + direction_n * isotropic * (clamp(amplitude, -1.0, 1.0) * wave * w);
}

float4 WavesOver(float2 uv : TEXCOORD0, uniform bool masked) : COLOR0
{
    float w = 1.0;
    if (masked)
        w = MaskWeight(uv);
    float4 c = tex2D(BackgroundSampler, Moved(uv, w));
    return float4(c.rgb, c.a * w);
}

float4 WavesReplace(float2 uv : TEXCOORD0, uniform bool masked) : COLOR0
{
    float w = 1.0;
    if (masked)
        w = MaskWeight(uv);
    return tex2D(BackgroundSampler, Moved(uv, w));
}

technique Main
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 WavesOver(true);
    }
}

technique MainFX
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 WavesReplace(true);
    }
}

// The picture at uv, through the same sampler: what WavesReplace gives where the weight is 0.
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

technique MainNoMask
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 WavesOver(false);
    }
}

technique MainFXNoMask
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 WavesReplace(false);
    }
}
