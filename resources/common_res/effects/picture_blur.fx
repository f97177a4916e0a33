// The blur effect: a separable Gaussian of the picture beneath, in two passes into the effect's own
// targets (one along "PixelSize", then one across), then a final pass that lays the result over the
// renderer's target. The radius is in picture pixels; the mask's alpha weighs it per pixel, and a
// radius of 0 gives the picture back unchanged.
//   "BlurPassBG"  a pass of a mode-0 effect (the picture is the slide's background)
//   "BlurPass"    a pass of a mode-1 or mode-2 effect (the picture drawn so far, or the objects beneath)
//   "FinalPass"   the blurred picture over the target
//   "BlurPassOver" the second pass drawn straight over the target, blending as "FinalPass" does (the
//                 result of the first pass is its "Background"): the pass across and the final pass in one
//   "BlurPassBGNoMask", "BlurPassNoMask", "BlurPassOverNoMask"  the same where no mask is bound (every
//                 pixel takes the whole radius): no mask fetch
float Radius = 0.0;
float2 PixelSize = float2(0.0, 0.0016667);
float4x4 WorldViewProj;

texture Background;
texture Mask;

sampler2D BackgroundSampler = sampler_state
{
    Texture = <Background>;
    AddressU = Clamp;
    AddressV = Clamp;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
};

sampler2D MaskSampler = sampler_state
{
    Texture = <Mask>;
    AddressU = Clamp;
    AddressV = Clamp;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
};

struct QuadVertex
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};

QuadVertex QuadVS(float3 position : POSITION, float2 uv : TEXCOORD0)
{
    QuadVertex o;
    o.position = mul(float4(position, 1.0), WorldViewProj);
    o.uv = uv;
    return o;
}

// Nine taps spread over the radius, weighted by a Gaussian that reaches 2.5 sigma at the radius.
float4 Blur1D(QuadVertex i, uniform bool masked) : COLOR0
{
    float r = clamp(Radius, 0.0, 4096.0);
    if (masked)
        r *= tex2D(MaskSampler, i.uv).a;
    float2 tap = clamp(PixelSize, -1.0, 1.0) * (r / 4.0);
    float4 sum = tex2D(BackgroundSampler, i.uv);
    float total = 1.0;
    for (int k = 1; k <= 4; k++)
    {
        float x = k * (2.5 / 4.0);
        float weight = exp(-0.5 * x * x);
        sum += (tex2D(BackgroundSampler, i.uv + tap * k) + tex2D(BackgroundSampler, i.uv - tap * k)) * weight;
        total += 2.0 * weight;
    }
    return sum / total;
}

float4 Final(QuadVertex i) : COLOR0
{
    return tex2D(BackgroundSampler, i.uv);
}

technique BlurPassBG
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
        ColorWriteEnable = Red | Green | Blue | Alpha;
        VertexShader = compile vs_2_0 QuadVS();
        PixelShader = compile ps_2_0 Blur1D(true);
    }
}

technique BlurPass
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
        ColorWriteEnable = Red | Green | Blue | Alpha;
        VertexShader = compile vs_2_0 QuadVS();
        PixelShader = compile ps_2_0 Blur1D(true);
    }
}

technique FinalPass
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_2_0 QuadVS();
        PixelShader = compile ps_2_0 Final();
    }
}

technique BlurPassOver
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_2_0 QuadVS();
        PixelShader = compile ps_2_0 Blur1D(true);
    }
}

technique BlurPassBGNoMask
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
        ColorWriteEnable = Red | Green | Blue | Alpha;
        VertexShader = compile vs_2_0 QuadVS();
        PixelShader = compile ps_2_0 Blur1D(false);
    }
}

technique BlurPassNoMask
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
        ColorWriteEnable = Red | Green | Blue | Alpha;
        VertexShader = compile vs_2_0 QuadVS();
        PixelShader = compile ps_2_0 Blur1D(false);
    }
}

technique BlurPassOverNoMask
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_2_0 QuadVS();
        PixelShader = compile ps_2_0 Blur1D(false);
    }
}
