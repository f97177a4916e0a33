// Values passed between the stages by semantic, at other widths on each side, and VPOS.
float4 ScreenToClip; // (2 / width, -2 / height, -1, 1)

struct VertexOut
{
    float4 Position : POSITION;
    float2 Uv       : TEXCOORD0;
    float3 Extra    : TEXCOORD3;
    float4 Second   : COLOR1;
};

VertexOut Transform(float4 pixel : POSITION, float4 diffuse : COLOR0, float2 uv : TEXCOORD0)
{
    VertexOut o;
    o.Position = float4(pixel.xy * ScreenToClip.xy + ScreenToClip.zw, 0, 1);
    o.Uv = uv;
    o.Extra = float3(0.25, 0.5, diffuse.g);
    o.Second = diffuse;
    return o;
}

// Odd pixels (by x + y) take the second colour, even ones a colour made of the texture coordinates.
float4 Checker(float4 extra : TEXCOORD3, float4 second : COLOR1, float2 pixel : VPOS, float2 uv : TEXCOORD0) : COLOR0
{
    if (fmod(pixel.x + pixel.y, 2) >= 1)
        return second;
    return float4(extra.x, extra.y, uv.x, 1);
}

technique Main
{
    pass
    {
        VertexShader = compile vs_3_0 Transform();
        PixelShader = compile ps_3_0 Checker();
    }
}
