// A water surface over the picture (the water effect). Long waves run along the flow, their profile
// sharp in the troughs and round on the crests; a bump map of ripples drifts with the flow, its
// lookup circling slowly and its slopes turned with it. The surface normal refracts the picture, tilts
// away from the light into shadow, catches a highlight and tints the water.
//   "Main"    the water over the picture, opaque where the mask applies
//   "MainFX"  replaces the picture: the water with the picture's alpha
//   "MainNoMask", "MainFXNoMask"  the same where no mask is bound (every pixel weighs 1): no mask fetch
// The water effect sets the parameters of the first block. What the pixels need of them that is the same
// for every pixel, it works out once per draw and sets as the second block, so the pixel stage reads the
// second block only; the initial values of both blocks agree.
float4 Scale = float4(1.666667, 1.666667, 0.6, 0.6);
float2 mask_position = float2(0.0, 0.0);
float4 BampTrans = float4(0.02, 0.0, 0.0, 0.02);  // the ripples' circling offset, (c, -s, s, c) x radius
float3 P1 = float3(-0.998, -1.0, -0.998);         // (profile - 1, -1, profile - 1)
float3 P2 = float3(1.0, 1.032686, 1.0);           // (1, (sqrt k + k) / (k - 1), 1), k = 2 / profile - 1
float Time = 0.0;                                 // wave phase in radians
float2 Direction1 = float2(-34.82, -29.22);       // long waves: radians per texture unit along the flow
float2 Direction2 = float2(-0.0038, -0.0032);     // ripples: drift per unit of Time
float Shadows = 0.0;                              // darkening of slopes turned from the light, 0..1
float3 Vhalf = float3(0.447214, 0.894427, 0.0);   // half vector of the light and the eye
float3 Color = float3(1.0, 1.0, 1.0);             // tint

// Worked out from the block above (k = max(P2.y, 1.0001), along = Direction1 within +-65504):
float3 Wave = float3(-5.541775, -4.650507, 0.0);     // (along / 2 pi, frac(Time / 2 pi)): phase in turns
float2 Slope = float2(0.532686, 0.0000337544);       // (k - 0.5, (P1.x + 1) k (k - 1) / 2)
float2 Flow = float2(-0.766017, -0.642821);          // along, normalised
float2 RippleOrigin = float2(0.02, 0.0);             // Direction2 x Time (within +-65504) + BampTrans.xy
float4 RippleTurn = float4(0.18, 0.0, 0.0, 0.18);    // 9 BampTrans: a bump texel's rows of slope
float3 RippleBase = float3(-0.09, -0.09, 1.0);       // (-4.5 (BampTrans.xy + BampTrans.zw), -P1.y)
float3 Light = float3(0.447214, 0.894427, 0.0);      // Vhalf, normalised
float ShadowWeight = 0.0;                            // Shadows within 0..1

texture Background;
texture Mask;
texture BumpMap;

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

sampler2D BumpSampler = sampler_state
{
    Texture = <BumpMap>;
    AddressU = Wrap;
    AddressV = Wrap;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
};

float MaskWeight(float2 uv)
{
    return tex2D(MaskSampler, uv + mask_position).a;
}

// The water at uv: the refracted, shaded and tinted picture.
float4 Water(float2 uv, float w)
{
    float2 p = uv * Scale.xy;
    float phase = 6.2831855 * frac(dot(p, Wave.xy) + Wave.z);
    // Height h(s) = k s / (k - 1 + s) of s = (1 + sin phase) / 2, scaled by the profile: its slope.
    float d = Slope.x + 0.5 * sin(phase);
    float slope = Slope.y / (d * d) * cos(phase);
    // Ripples: the bump map drifting with the flow, its lookup circling and its slopes turned.
    float2 bump = tex2D(BumpSampler, p + RippleOrigin).rg;
    float3 n = normalize(float3(Flow * slope + bump.x * RippleTurn.xy + bump.y * RippleTurn.zw, 0.0) + RippleBase);
    float4 c = tex2D(BackgroundSampler, uv + n.xy * (0.02 * w));
    float shade = 1.0 - ShadowWeight * saturate(dot(n.xy, Light.xy) * -4.0);
    float h1 = saturate(dot(n, Light));
    float h4 = h1 * h1 * h1 * h1;
    float highlight = h4 * h4 * h4 * h4 * h4 * h4;  // the 24th power: a small, sharp highlight
    float3 water = c.rgb * Color * shade + highlight;
    return float4(lerp(c.rgb, water, w), c.a);
}

float4 WaterOver(float2 uv : TEXCOORD0, uniform bool masked) : COLOR0
{
    float w = 1.0;
    if (masked)
        w = MaskWeight(uv);
    float4 c = Water(uv, w);
    return float4(c.rgb, c.a * w);
}

float4 WaterReplace(float2 uv : TEXCOORD0, uniform bool masked) : COLOR0
{
    float w = 1.0;
    if (masked)
        w = MaskWeight(uv);
    return Water(uv, w);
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
        PixelShader = compile ps_2_0 WaterOver(true);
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
        PixelShader = compile ps_2_0 WaterReplace(true);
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
        PixelShader = compile ps_2_0 WaterOver(false);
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
        PixelShader = compile ps_2_0 WaterReplace(false);
    }
}
