// Rings moved out from a centre (the radial distortion): with r the distance from "Center" (picture
// heights, eight rings to the height), each pixel reads the picture moved by sin(2 pi (r x 8 -
// "Shift")) times "Amplitude".x along the radius and .y across it.
//   "Main"    drawn over the picture: the moved picture, as opaque as the mask applies
//   "MainFX"  replaces the picture (or the objects beneath): the moved picture with its alpha
float4 Scale = float4(1.0, 1.0, 1.0, 1.0);  // (aspect / zoom, 1 / zoom[, zoom / aspect, zoom])
float2 mask_position = float2(0.0, 0.0);
float2 Center = float2(0.5, 0.5);
float2 Amplitude = float2(0.0, 0.0);  // (radial, tangential), picture heights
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
    float2 d = (uv - Center) * Isotropic();
    float r = length(d);
    float2 radial = r > 1e-6 ? d / r : float2(0.0, 0.0);
    float2 across = float2(-radial.y, radial.x);
    float2 a = clamp(Amplitude, -4.0, 4.0);
    float wave = sin(6.2831855 * frac(r * 8.0 - Shift));
    return uv + (radial * a.x + across * a.y) * wave * w / Isotropic();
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
