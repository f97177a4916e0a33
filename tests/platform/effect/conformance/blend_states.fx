// Blend states come from the pass and are put back at End.
float4 Color = float4(1, 0, 0, 0.5);

float4 FlatColor() : COLOR0
{
    return Color;
}

technique Blend
{
    pass P0
    {
        AlphaBlendEnable = TRUE;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        BlendOp = Add;
        ZEnable = false;
        PixelShader = compile ps_2_0 FlatColor();
    }
}

technique Lighten
{
    pass P0
    {
        AlphaBlendEnable = true;
        SrcBlend = ONE;
        DestBlend = ONE;
        BlendOp = MAX;
        ColorWriteEnable = RED | GREEN | BLUE | ALPHA;
        PixelShader = compile ps_2_0 FlatColor();
    }
}
