// The two-target draw of the falling stars, the fireworks and the lightning. Cores and glows are drawn
// into two targets of their own, each starting transparent black, where overlapping sprites keep the
// brighter value rather than piling up; then one pass over the whole target puts the glows and the cores
// over the scene.
//   "BlendMask_Max"  sprite quads (Texture1, straight alpha, x vertex colour) into the current target,
//                    premultiplied, combined by maximum
//   "Main"           the scene (Texture1) screened by the glows (Texture2), the cores (Texture3) over
//                    that; opaque, as it replaces the picture under the object
//   "CopyScene"      the scene (Texture1) sampled as "Main" samples it, unchanged: what "Main" gives where
//                    both targets are transparent black, so "Main" need only be drawn where sprites reach
texture Texture1;
texture Texture2;
texture Texture3;

// The sprite picture is read clamped, so that a magnified star's edge shows the picture's own edge; a bolt,
// whose strips run their stroke on along their length, has its draw set it to wrap along u. The scene does
// not reach past 0..1.
sampler2D First = sampler_state
{
    Texture = <Texture1>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler2D Glows = sampler_state
{
    Texture = <Texture2>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler2D Cores = sampler_state
{
    Texture = <Texture3>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

float4 Sprite(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0
{
    float4 texel = tex2D(First, uv) * colour;
    return float4(texel.rgb * texel.a, texel.a);
}

float4 Compose(float2 uv : TEXCOORD0) : COLOR0
{
    float3 scene = tex2D(First, uv).rgb;
    float4 glow = tex2D(Glows, uv);
    float4 core = tex2D(Cores, uv);
    float3 lit = 1.0 - (1.0 - scene) * (1.0 - glow.rgb);
    return float4(core.rgb + lit * (1.0 - core.a), 1.0);
}

technique BlendMask_Max
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        ColorWriteEnable = Red | Green | Blue | Alpha;
        AlphaBlendEnable = true;
        BlendOp = Max;
        SrcBlend = One;
        DestBlend = One;
        PixelShader = compile ps_2_0 Sprite();
    }
}

float4 Scene(float2 uv : TEXCOORD0) : COLOR0
{
    return float4(tex2D(First, uv).rgb, 1.0);
}

technique Main
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
        PixelShader = compile ps_2_0 Compose();
    }
}

technique CopyScene
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
        PixelShader = compile ps_2_0 Scene();
    }
}
