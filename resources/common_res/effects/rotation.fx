// The picture turned about a centre along an ellipse (the rotation effect): the point relative to the
// centre ("offset" = -centre), in picture-height units, goes through the 2 x 2 "coord_transf";
// "mix_color" tints the result (its alpha the fade). Where the turned point leaves the picture
// nothing shows.
//   "Main"    drawn over the picture: the turned picture, as opaque as the mask and the fade apply
//   "MainFX"  replaces the picture: the turned picture with its alpha
float4 Scale = float4(1.0, 1.0, 1.0, 1.0);  // (aspect / zoom, 1 / zoom[, zoom / aspect, zoom])
float2 mask_position = float2(0.0, 0.0);
float4 coord_transf = float4(1.0, 0.0, 0.0, 1.0);  // (m11, m12, m21, m22)
float2 offset = float2(-0.5, -0.5);
float4 mix_color = float4(1.0, 1.0, 1.0, 1.0);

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
    float2 p = (uv + offset) * Isotropic();
    float2 q = float2(p.x * coord_transf.x + p.y * coord_transf.z, p.x * coord_transf.y + p.y * coord_transf.w);
    return lerp(uv, q / Isotropic() - offset, w);
}

float4 Over(float2 uv : TEXCOORD0) : COLOR0
{
    float w = MaskWeight(uv);
    float2 p = Source(uv, w);
    float4 c = tex2D(BackgroundSampler, p) * saturate(mix_color);
    return float4(c.rgb, c.a * w * Inside(p));
}

float4 Replace(float2 uv : TEXCOORD0) : COLOR0
{
    float2 p = Source(uv, MaskWeight(uv));
    float4 c = tex2D(BackgroundSampler, p) * saturate(mix_color);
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
