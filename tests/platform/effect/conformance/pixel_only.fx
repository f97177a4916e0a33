// A pass with only a pixel shader: the vertices go through the device's world, view and projection.
float4 Tinted(float4 diffuse : COLOR0, float2 uv : TEXCOORD0) : COLOR0
{
    return float4(diffuse.rgb * float3(uv.x, 1, uv.y), 1);
}

technique Main
{
    pass
    {
        VertexShader = NULL;
        PixelShader = compile ps_2_0 Tinted();
    }
}
