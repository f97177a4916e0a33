// Flames (the fire effect, and the flame light's band of flames). Layers of noise and flicker rise at
// their own speeds and sway a flame pattern whose tongues stand on the bottom edge (v = 1) and fade towards
// the top (v = 0); u repeats the pattern across. The flame's strength, cut by the density, runs a
// two-colour ramp from ColorK1 (weak) to ColorK1 + ColorK2 (strong) and gives the alpha.
//   "Main"      the scene item over its region, faded by "Brightness" and "Density" and masked: a fire that
//               burns highest in the middle of the region and dies down towards its sides and its top
//               ("PatternScale" tells where a pixel lies across the region)
//   "AsEffect"  the flame light's quad, with the default ramp and strength (the light sets only the
//               transforms, the textures and the three scrolls); its band of flames runs across the
//               whole quad
//   "MainNoMask" "Main" where no mask is bound (every pixel weighs 1): no mask fetch
float4x4 WorldViewProj;
float4x4 ViewProj;
float2 c11 = float2(0.0, 0.0);
float2 c12 = float2(0.0, 0.0);
float2 c13 = float2(0.0, 0.0);
float3 ColorK1 = float3(1.0, 0.0, 0.0);
float3 ColorK2 = float3(0.0, 1.0, 0.0);
float2 bg_scale_factor = float2(0.00125, 0.0016667);  // 1 / scene size
float Brightness = 0.3;
float Density = 0.0;
// Worked out by the fire once per draw from the parameters above, so that the pixels need not:
float4 Scrolls = float4(0.0, 0.0, 0.0, 0.0);  // (frac(c11), frac(c12))
float Flicker = 0.0;                          // frac(c13.y)
float Strength = 1.0;                         // Brightness within 0..65504, times 10 / 3
float Cut = 0.0;                              // Density within -1..1
float PatternScale = 1.0;                     // u runs from 0 to 1 / PatternScale across the region

texture Noise;
texture Pattern;
texture Mask;
texture Background;

sampler2D NoiseSampler = sampler_state
{
    Texture = <Noise>;
    AddressU = Wrap;
    AddressV = Wrap;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
};

sampler2D PatternSampler = sampler_state
{
    Texture = <Pattern>;
    AddressU = Wrap;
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

sampler2D BackgroundSampler = sampler_state
{
    Texture = <Background>;
    AddressU = Clamp;
    AddressV = Clamp;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
};

struct FlameVertex
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
    float2 scene : TEXCOORD1;  // the scene's texture coordinate, for the mask
};

FlameVertex FlameVS(float3 position : POSITION, float2 uv : TEXCOORD0)
{
    FlameVertex o;
    o.position = mul(float4(position, 1.0), WorldViewProj);
    o.uv = uv;
    o.scene = position.xy * bg_scale_factor;
    return o;
}

// Two layers of noise rising at the first two speeds and a flicker running up the flames at the third,
// about 0..1.
float Turbulence(float2 uv)
{
    float n1 = tex2D(NoiseSampler, uv * float2(1.0, 0.5) + Scrolls.xy).r;
    float n2 = tex2D(NoiseSampler, uv * float2(2.5, 1.25) + Scrolls.zw).r;
    float flicker = sin(6.2831855 * frac(uv.y * 1.5 + uv.x * 0.5 + Flicker));
    return (n1 + 0.5 * n2) / 1.5 + 0.08 * flicker;
}

// The flame's strength at uv, 0..1, with the turbulence there.
float Flame(float2 uv, float turbulence)
{
    // The tips sway more than the base.
    float height = saturate(1.0 - uv.y);
    float2 sway = float2(0.12, 0.25) * (turbulence - 0.5) * height;
    float shape = tex2D(PatternSampler, uv + sway).r;
    return saturate(shape * (0.55 + 0.9 * turbulence));
}

// The colour of strength f; `strength` turns it into alpha.
float4 FlameColour(float f, float3 low, float3 ramp, float strength)
{
    return float4(saturate(low + ramp * f), saturate(f * strength));
}

float4 FireMain(FlameVertex i, uniform bool masked) : COLOR0
{
    float turbulence = Turbulence(i.uv);
    float across = saturate(i.uv.x * PatternScale);  // 0 at one side of the region, 1 at the other
    float middle = sin(3.1415927 * across);          // 0 at the sides, 1 in the middle
    float height = saturate(1.0 - i.uv.y);           // 0 at the bottom, 1 at the top
    // The fire's outline: tallest in the middle, lower towards the sides, moved up and down by the
    // turbulence. The pattern stands within it, one of its tongues in the middle of the region.
    float top = (0.2 + 0.8 * middle) * (0.8 + 0.35 * turbulence);
    float2 pattern = float2(i.uv.x - 0.5 / PatternScale, 1.0 - height / top);
    float flame = saturate(Flame(pattern, turbulence) + Cut);
    // The flames thin out towards the outline and die down towards the sides, weaker and cooler.
    float weight = saturate(2.5 * (1.0 - height / top)) * saturate(1.6 * middle);
    float4 c = FlameColour(flame * weight, ColorK1, ColorK2, Strength);
    c.a = saturate(flame * Strength) * weight;
    if (masked)
        c.a *= tex2D(MaskSampler, i.scene).a;
    return c;
}

float4 FireAsEffect(FlameVertex i) : COLOR0
{
    return FlameColour(Flame(i.uv, Turbulence(i.uv)), float3(1.0, 0.0, 0.0), float3(0.0, 1.0, 0.0),
                       0.3 * 3.3333333);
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
        VertexShader = compile vs_2_0 FlameVS();
        PixelShader = compile ps_2_0 FireMain(true);
    }
}

technique AsEffect
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_2_0 FlameVS();
        PixelShader = compile ps_2_0 FireAsEffect();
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
        VertexShader = compile vs_2_0 FlameVS();
        PixelShader = compile ps_2_0 FireMain(false);
    }
}
