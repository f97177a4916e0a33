// Matrices set from the application: mul(v, M) must give D3DX's v * M.
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4x3 Shift;  // an affine transform, its 4x3 part only

float4 Project(float4 p : POSITION, uniform float depth) : POSITION
{
    float3 moved = mul(float4(p.xyz, 1), Shift);
    return mul(float4(moved.xy, depth, 1), WorldViewProj);
}

float4 White() : COLOR { return 1; }

technique Main
{
    pass
    {
        VertexShader = compile vs_2_0 Project(0.5);
        PixelShader = compile ps_2_0 White();
    }
}
