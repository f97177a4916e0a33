// The picture turned about a line in perspective (the turn effect): into the line's frame
// ("r_matrix2", texture units about the pivot), the plane turned by "PerspectivePrm".x radians about
// the line and seen with the strength "PerspectivePrm".y, then back ("r_matrix5"). Where the turned
// plane leaves the picture nothing shows.
//   "Main"    drawn over the picture: the moved picture, as opaque as the mask applies
//   "MainFX"  replaces the picture (or the objects beneath): the moved picture with its alpha
float4 Scale = float4(1.0, 1.0, 1.0, 1.0);  // (aspect / zoom, 1 / zoom[, zoom / aspect, zoom])
float2 mask_position = float2(0.0, 0.0);
float4x4 r_matrix2 = float4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
float4x4 r_matrix5 = float4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
float2 PerspectivePrm = float2(0.0, 1.0);  // (angle, strength)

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

// 1 inside the picture, 0 where a remapped point falls outside it (nothing there to show).
float Inside(float2 p)
{
    return (p.x >= 0.0 && p.x <= 1.0 && p.y >= 0.0 && p.y <= 1.0) ? 1.0 : 0.0;
}

float2 Source(float2 uv, float w)
{
    float2 q = mul(float4(uv, 1.0, 0.0), r_matrix2).xy;
    float e = clamp(PerspectivePrm.x, -1.5, 1.5) * w;
    float p = clamp(PerspectivePrm.y, 0.0, 64.0);
    // The screen point (x, y) of the turned plane's point (x0, y0): y = y0 cos e / (1 + y0 sin e p).
    float den = cos(e) - q.y * sin(e) * p;
    den = abs(den) > 1e-3 ? den : 1e-3;
    float y0 = q.y / den;
    float x0 = q.x * (1.0 + y0 * sin(e) * p);
    return mul(float4(x0, y0, 1.0, 0.0), r_matrix5).xy;
}

float4 Over(float2 uv : TEXCOORD0) : COLOR0
{
    float w = MaskWeight(uv);
    float2 p = Source(uv, w);
    float4 c = tex2D(BackgroundSampler, p);
    return float4(c.rgb, c.a * w * Inside(p));
}

float4 Replace(float2 uv : TEXCOORD0) : COLOR0
{
    float2 p = Source(uv, MaskWeight(uv));
    float4 c = tex2D(BackgroundSampler, p);
    return float4(c.rgb, c.a * Inside(p));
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
