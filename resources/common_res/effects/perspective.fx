// The picture swung about a line like a page (the perspective swing): the distance across the line
// shrinks by (1 + "amplitude") (amplitude <= 0) and the picture along the line grows with the distance
// by "p_amplitude", as a page turned away in perspective. Where the swung page leaves the picture
// nothing shows.
//   "Main"    drawn over the picture: the moved picture, as opaque as the mask applies
//   "MainFX"  replaces the picture (or the objects beneath): the moved picture with its alpha
float4 Scale = float4(1.0, 1.0, 1.0, 1.0);  // (aspect / zoom, 1 / zoom[, zoom / aspect, zoom])
float2 mask_position = float2(0.0, 0.0);
float2 Center = float2(0.5, 0.5);
float3 Ln = float3(0.0, 1.0, -0.5);  // a u + b v + c: the distance across the line
float3 Lt = float3(1.0, 0.0, -0.5);  // the distance along it
float2 t = float2(0.0, 1.0);
float2 n = float2(1.0, 0.0);
float amplitude = 0.0;
float p_amplitude = 0.0;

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
    float3 h = float3(uv, 1.0);
    float across = dot(Ln, h), along = dot(Lt, h);
    float k = max(1.0 + clamp(amplitude, -1.0, 0.0) * w, 0.02);
    float g = 1.0 + clamp(p_amplitude, -64.0, 64.0) * across * w;
    float sourceAcross = across / k;
    float sourceAlong = along * (abs(g) > 0.02 ? 1.0 / g : 50.0);
    return uv + Ln.xy * (sourceAcross - across) + Lt.xy * (sourceAlong - along);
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
