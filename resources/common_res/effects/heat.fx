// Rising hot air (the heat distortion): the bump map, scaled by "bump_scale" and scrolled by "Offset",
// moves each pixel's reading point by (bump.rg - 0.5) x "stenght". The shimmer lies on the plane
// tilted about the effect's line: it fades with the distance across the line ("Ln") by the plane's
// slope ("Perspective".y, the tilt over the first factor), full on the line and everywhere when the
// plane stands upright.
//   "Main"    drawn over the picture: the moved picture, as opaque as the mask applies
//   "MainFX"  replaces the picture (or the objects beneath): the moved picture with its alpha
float4 Scale = float4(1.0, 1.0, 1.0, 1.0);  // (aspect / zoom, 1 / zoom[, zoom / aspect, zoom])
float2 mask_position = float2(0.0, 0.0);
float2 Center = float2(0.5, 0.5);
float3 Ln = float3(0.0, 1.0, -0.5);
float3 Lt = float3(1.0, 0.0, -0.5);
float2 t = float2(0.0, 1.0);
float2 n = float2(1.0, 0.0);
float4 Perspective = float4(1.0, 0.0, 0.0, 0.0);
float4x4 r_matrix2 = float4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
float4x4 r_matrix5 = float4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
float4x4 WorldViewProj = float4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
float stenght = 0.0025;
float2 Offset = float2(0.0, 0.0);
float2 bump_scale = float2(1.0, 0.75);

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

texture Bumpmap;

sampler2D BumpSampler = sampler_state
{
    Texture = <Bumpmap>;
    AddressU = Wrap;
    AddressV = Wrap;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
};

float2 Source(float2 uv, float w)
{
    float2 b = tex2D(BumpSampler, uv * bump_scale + frac(Offset)).rg - 0.5;
    float across = abs(dot(Ln, float3(uv, 1.0)));
    float plane = 1.0 / (1.0 + across * abs(clamp(Perspective.y, -64.0, 64.0)) * 4.0);
    return uv + b * clamp(stenght, -1.0, 1.0) * plane * w;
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
