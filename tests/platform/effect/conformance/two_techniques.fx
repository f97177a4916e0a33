// Two techniques in one file, chosen by name.
float4 Red() : COLOR { return float4(1, 0, 0, 1); }
float4 Green() : COLOR { return float4(0, 1, 0, 1); }

technique Red
{
    pass { PixelShader = compile ps_2_0 Red(); }
}

technique Green
{
    pass { PixelShader = compile ps_2_0 Green(); }
}
