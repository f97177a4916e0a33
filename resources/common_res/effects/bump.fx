// The picture lit as if embossed (the bump lighting): the bump image "Bumpmap1", over the region
// ("BumpTexScale": bump uv = (uv - .xy) x .zw), gives heights (brightness) whose slopes between
// neighbours "BumpStep" apart, steepened by "Animator".x, tilt the surface; the picture is lit by
// "AmbientLight" + the light falling from "LightDir", and "Animator".y mixes the unlit picture back.
// A flat bump (none bound) lights the picture as it is.
//   "Main"    the lit picture over the region
//   "MainFX"  the lit picture in place of the picture
float2 BumpStep = float2(0.00390625, 0.00390625);
float4 BumpTexScale = float4(0.0, 0.0, 1.0, 1.0);
float3 LightDir = float3(-0.70710677, 0.0, 0.70710677);
float AmbientLight = 0.29289323;
float2 Animator = float2(10.0, 0.0);
texture Bumpmap1;

sampler2D BumpSampler = sampler_state
{
    Texture = <Bumpmap1>;
    AddressU = Clamp;
    AddressV = Clamp;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
};

texture Background;

sampler2D BackgroundSampler = sampler_state
{
    Texture = <Background>;
    AddressU = Clamp;
    AddressV = Clamp;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
};

float Height(float2 p)
{
    return dot(tex2D(BumpSampler, p).rgb, float3(0.299, 0.587, 0.114));
}

float4 Lit(float2 uv : TEXCOORD0) : COLOR0
{
    float4 b = tex2D(BackgroundSampler, uv);
    float2 p = (uv - BumpTexScale.xy) * BumpTexScale.zw;
    float dx = Height(p + float2(BumpStep.x, 0.0)) - Height(p - float2(BumpStep.x, 0.0));
    float dy = Height(p + float2(0.0, BumpStep.y)) - Height(p - float2(0.0, BumpStep.y));
    float k = clamp(Animator.x, -1000.0, 1000.0);
    float3 normal = normalize(float3(-dx * k, dy * k, 1.0));
    float light = AmbientLight + max(0.0, dot(normal, LightDir));
    return float4(lerp(saturate(b.rgb * light), b.rgb, saturate(Animator.y)), b.a);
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
        PixelShader = compile ps_2_0 Lit();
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
        PixelShader = compile ps_2_0 Lit();
    }
}
