// Matrices set from the application: mul(v, M) must give D3DX's v * M, whatever the matrix packing.
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
row_major float4x4 RowMajorWvp;
float4x3 Shift;  // an affine transform, its 4x3 part only

float4 Project(float4 p : POSITION, uniform float depth) : POSITION
{
    float3 moved = mul(float4(p.xyz, 1), Shift);
    return mul(float4(moved.xy, depth, 1), WorldViewProj);
}

float4 ProjectRowMajor(float4 p : POSITION) : POSITION
{
    return mul(float4(p.xy + float2(10, 5), 0.5, 1), RowMajorWvp);
}

struct Coloured
{
    float4 Position : POSITION;
    float4 Color : COLOR0;
};

Coloured ProjectGreen(float4 p : POSITION)
{
    Coloured o;
    o.Position = mul(float4(mul(float4(p.xyz, 1), Shift), 1), WorldViewProj);
    o.Color = float4(0, 1, 0, 1);
    return o;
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

technique RowMajor
{
    pass
    {
        VertexShader = compile vs_2_0 ProjectRowMajor();
        PixelShader = compile ps_2_0 White();
    }
}

// Only a vertex shader: the pixel stage passes the diffuse colour on.
technique VertexOnly
{
    pass
    {
        VertexShader = compile vs_2_0 ProjectGreen();
        PixelShader = NULL;
    }
}
