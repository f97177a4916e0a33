// Two passes: the second adds its colour onto the first.
float4 Layer(uniform float4 color) : COLOR { return color; }

technique TwoPass
{
    pass Base
    {
        AlphaBlendEnable = false;
        PixelShader = compile ps_2_0 Layer(float4(1, 0, 0, 1));
    }
    pass Add
    {
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
        PixelShader = compile ps_2_0 Layer(float4(0, 0.5, 0, 0));
    }
}
