// Waves moved through the picture along a direction (the linear distortion): the phase runs across
// the pivot line (its frame "r_matrix2", four waves to the picture), compressed with distance on a
// plane tilted by "PerspectivePrm".x, and moves with "Shift"; each pixel reads the picture moved by
// "Direction" x sin(2 pi (phase - Shift)).
//   "Main"    drawn over the picture: the moved picture, as opaque as the mask applies
//   "MainFX"  replaces the picture (or the objects beneath): the moved picture with its alpha
float4 Scale = float4(1.0, 1.0, 1.0, 1.0);  // (aspect / zoom, 1 / zoom[, zoom / aspect, zoom])
float2 mask_position = float2(0.0, 0.0);
float4x4 r_matrix2 = float4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
float4x4 r_matrix5 = float4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
float2 PerspectivePrm = float2(0.0, 1.0);  // (tilt, 1 / factor)
float2 Direction = float2(0.0, 0.0);       // texture units
float Shift = 0.0;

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

// Texture units to picture-height units and back: the picture's aspect from "Scale".
float2 Isotropic()
{
    return float2(Scale.x / max(Scale.y, 1e-6), 1.0);
}

float2 Source(float2 uv, float w)
{
    float2 q = mul(float4(uv, 1.0, 0.0), r_matrix2).xy;
    float depth = max(1.0 + q.y * sin(clamp(PerspectivePrm.x, -1.5, 1.5)) * clamp(PerspectivePrm.y, 0.0, 64.0), 0.05);
    float phase = q.y * 4.0 / depth - Shift;
    return uv + clamp(Direction, -4.0, 4.0) * sin(6.2831855 * frac(phase)) * w;
}

float4 Over(float2 uv : TEXCOORD0) : COLOR0
{
    float w = MaskWeight(uv);
    float2 p = Source(uv, w);
    float4 c = tex2D(BackgroundSampler, p);
    return float4(c.rgb, c.a * w);
}

float4 Replace(float2 uv : TEXCOORD0) : COLOR0
{
    float2 p = Source(uv, MaskWeight(uv));
    float4 c = tex2D(BackgroundSampler, p);
    return float4(c.rgb, c.a);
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
        PixelShader = compile ps_2_0 Over();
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
        PixelShader = compile ps_2_0 Replace();
    }
}
