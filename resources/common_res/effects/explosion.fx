// The fireball of the explosion constructor, drawn in each sprite quad (uv 0..1 across it). A radial
// falloff is broken up by noise sampled at two drifting offsets, cross-faded once per unit of motion
// time; the heat found is looked up in the gradient picture and tinted between the two colours.
//   "phase_1st"  2 at the start of the fade-in down to 0: the fireball ignites from its centre
//   "phase_3rd"  (p, 1 - p) while fading out: the fire cools and dissolves
//   "noise_params"  (threshold, noise strength, noise scale)
texture GradientTex;
texture NoiseTex;
float3 color1 = float3(1.0, 0.8, 0.3);
float3 color2 = float3(0.6, 0.1, 0.0);
float4 noise_shift = float4(0.0, 0.0, 0.0, 0.0);
float3 noise_params = float3(0.79, 0.15, 0.42);
float2 time = float2(0.0, 1.0);
float2 phase_3rd = float2(0.0, 1.0);
float phase_1st = 0.0;

sampler2D Gradient = sampler_state
{
    Texture = <GradientTex>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler2D Noise = sampler_state
{
    Texture = <NoiseTex>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Wrap;
    AddressV = Wrap;
};

float4 Fireball(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0
{
    float2 p = uv * 2.0 - 1.0;
    float r = length(p);
    float2 scaled = uv * (0.5 + noise_params.z);
    float n = tex2D(Noise, scaled + noise_shift.xy).r * time.y + tex2D(Noise, scaled + noise_shift.zw).r * time.x;
    float heat = saturate(1.0 - r / max(noise_params.x, 0.05) + (n - 0.5) * 2.0 * noise_params.y);
    heat = saturate(heat - phase_1st * 0.5 * r);
    heat *= phase_3rd.y + phase_3rd.x * saturate(n - phase_3rd.x);
    float4 ramp = tex2D(Gradient, float2(heat, 0.5));
    float3 tint = lerp(color2, color1, heat);
    float alpha = saturate(heat * 1.5) * colour.a;
    return float4(ramp.rgb * tint, alpha);
}

technique Main
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        BlendOp = Add;
        SrcBlend = SrcAlpha;
        DestBlend = One;
        PixelShader = compile ps_2_0 Fireball();
    }
}
