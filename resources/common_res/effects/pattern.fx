// A repeated pattern over the picture (the pattern brush). "coord_transf" is the 2 x 2 of
// Scaling(+-repeats across, +-repeats down) x RotationZ(rotation): the length of each row gives the
// repeats, so the turn is made in the pattern's own proportions ("scale" = width / height, 1) and the
// tiles keep their shape whatever the angle; "offset" moves the pattern (in tiles). "mix_color"
// tints it, its alpha the fade.
//   "Main"    the pattern over the picture, as opaque as it is, the fade and the mask allow
//   "MainFX"  replaces the picture: the pattern laid over the picture beneath it
float4 Scale = float4(1.0, 1.0, 1.0, 1.0);  // (aspect / zoom, 1 / zoom[, zoom / aspect, zoom])
float2 mask_position = float2(0.0, 0.0);
float4 mix_color = float4(1.0, 1.0, 1.0, 1.0);
float2 scale = float2(1.0, 1.0);
float2 offset = float2(0.0, 0.0);
float4 coord_transf = float4(1.0, 0.0, 0.0, 1.0);
texture Pattern;

sampler2D PatternSampler = sampler_state
{
    Texture = <Pattern>;
    AddressU = Wrap;
    AddressV = Wrap;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
};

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

// How much of the effect applies at uv: the mask's alpha (1 where no mask is bound).
float MaskWeight(float2 uv)
{
    return tex2D(MaskSampler, uv + mask_position).a;
}

float4 PatternAt(float2 uv)
{
    float2 row1 = coord_transf.xy, row2 = coord_transf.zw;
    float across = max(length(row1), 1e-6), down = max(length(row2), 1e-6);
    float aspect = max(scale.x, 1e-6);
    // Tiles, with x counted in tile heights; turned; back to tiles.
    float2 p = float2(uv.x * across * aspect, uv.y * down);
    float2 q = p.x * (row1 / across) + p.y * (row2 / down);
    return tex2D(PatternSampler, float2(q.x / aspect, q.y) + offset) * saturate(mix_color);
}

float4 PatternOver(float2 uv : TEXCOORD0) : COLOR0
{
    float4 c = PatternAt(uv);
    return float4(c.rgb, c.a * MaskWeight(uv));
}

float4 PatternReplace(float2 uv : TEXCOORD0) : COLOR0
{
    float4 b = tex2D(BackgroundSampler, uv);
    float4 c = PatternAt(uv);
    float k = c.a * MaskWeight(uv);
    return float4(lerp(b.rgb, c.rgb, k), b.a + k * (1.0 - b.a));
}

technique Main
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 PatternOver();
    }
}

technique MainFX
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 PatternReplace();
    }
}
