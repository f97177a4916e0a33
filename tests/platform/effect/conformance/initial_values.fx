// Parameters start with the values their declarations give them.
float4 Base = float4(0.25, 0.5, 0.75, 1.0);
float Gain = 2;
float3 Tint[2] = { 1, 0, 0,
                   0, 1, 0 };
bool UseTint = false;
int Index = 1;
float2 Pair = { 0.5, 1 };
static const float Half = 0.5;

float4 Shade() : COLOR0
{
    float4 c = Base * Gain * Half;
    if (UseTint)
        c.rgb *= Tint[Index];
    c.a *= Pair.y;
    return c;
}

technique Main
{
    pass { PixelShader = compile ps_2_0 Shade(); }
}
