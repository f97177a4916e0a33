// The blur effect: a separable blur of the picture beneath, in two passes into the effect's own targets
// (one along "PixelSize", then one across), then a final pass that lays the result over the renderer's
// target. The radius is in picture pixels; the mask's alpha weighs it per pixel, and a radius of 0 gives
// the picture back unchanged.
//   "BlurPassBG"  a pass of a mode-0 effect (the picture is the slide's background)
//   "BlurPass"    a pass of a mode-1 or mode-2 effect (the picture drawn so far, or the objects beneath)
//   "FinalPass"   the blurred picture over the target
//   "BlurPassOver" the second pass drawn straight over the target, blending as "FinalPass" does (the
//                 result of the first pass is its "Background"): the pass across and the final pass in one
//   "BlurPassBGNoMask", "BlurPassNoMask", "BlurPassOverNoMask"  the same where no mask is bound (every
//                 pixel takes the whole radius): no mask fetch
// The kernel: a Gaussian (2.5 sigma at the radius) tapered to zero three quarters of the way out, so
// that the weights end smoothly. Each fetch takes two neighbouring pixels at once, filtered between
// them at the point their weights balance, so every pixel within reach counts and a dot spreads evenly,
// with no gaps between the taps: three pairs each side, one pixel apart up to a radius of 8, spread
// wider beyond. The blur effect works the taps out from "Radius" once per draw: "BlurTaps" holds the
// three fetches' distances in picture pixels, "BlurWeights" their weights and "BlurCentre" the
// centre's, the weights of both sides summing to 1 with the centre's. The initial values are those of
// a radius of 0.
float Radius = 0.0;
float2 PixelSize = float2(0.0, 0.0016667);
float4x4 WorldViewProj;
float3 BlurTaps = float3(1.0, 3.0, 5.0);
float3 BlurWeights = float3(0.0, 0.0, 0.0);
float BlurCentre = 1.0;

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

// The pair of taps at +-offset from uv along the pass, with its weight.
float4 BlurPair(float2 uv, float2 offset, float weight)
{
    return (tex2D(BackgroundSampler, uv + offset) + tex2D(BackgroundSampler, uv - offset)) * weight;
}

// The three pairs of taps of BlurTaps/BlurWeights on both sides of the pixel along the pass's
// direction; the mask shrinks their distances with the radius.
float4 Blur1D(QuadVertex i, uniform bool masked) : COLOR0
{
    // Each pixel receives the coordinate of its top-left corner: the taps start from its centre, so
    // that the pairs fall between pixels and the centre on its own pixel.
    float2 uv = i.uv + 0.5 * float2(abs(ddx(i.uv.x)), abs(ddy(i.uv.y)));
    float2 step = clamp(PixelSize, -1.0, 1.0);
    if (masked)
        step *= tex2D(MaskSampler, uv).a;
    float4 sum = tex2D(BackgroundSampler, uv) * BlurCentre;
    sum += BlurPair(uv, step * BlurTaps.x, BlurWeights.x);
    sum += BlurPair(uv, step * BlurTaps.y, BlurWeights.y);
    sum += BlurPair(uv, step * BlurTaps.z, BlurWeights.z);
    return sum;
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
