// The swaying plant: one picture on one quad, its top swinging while its foot (v = 1) stays put. The
// sway grows with the square of the height; a slow wind swing (WMagnitude) and a quicker flutter
// (BMagnitude) at Frequency, in texture widths. The picture (straight alpha) is tinted by `color`,
// whose alpha is the plant's opacity, and blended over the scene.
texture Texture;
float Time = 0.0;
float Frequency = 1.0;
float WMagnitude = 0.0;
float BMagnitude = 0.0;
float4 color = float4(1.0, 1.0, 1.0, 1.0);

sampler2D Picture = sampler_state
{
    Texture = <Texture>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

float4 Sway(float2 uv : TEXCOORD0) : COLOR0
{
    float height = 1.0 - uv.y;
    float t = clamp(Time * Frequency, -65504.0, 65504.0);
    float wind = sin(6.2831855 * frac(t * 0.25)) * WMagnitude;
    float flutter = sin(6.2831855 * frac(t + uv.y * 0.5)) * BMagnitude;
    float2 moved = float2(uv.x - (wind + flutter) * 0.01 * height * height, uv.y);
    return tex2D(Picture, moved) * color;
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
        PixelShader = compile ps_2_0 Sway();
    }
}
