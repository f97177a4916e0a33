// Flat text: three stored pictures over one-cell grids of position-and-texture vertices (XYZ | TEX1)
// in scene units, placed by wvpMatrix. The text picture sits at the top left of a larger texture, so
// every picture is sampled with a transparent border: shifted or aligned windows read nothing outside
// the picture.
//   Background     the background picture (TaxtImg) as it is.
//   Shadow         the text's alpha (TaxtImg at uv + Shift.xy) in Color, faded by Fade_Alpha.
//   MainColorFill  the text's alpha in Color, lit by the text-effect picture (TextEffect, its colour
//                  multiplied in where it has alpha), the grid slid by Shift.zw while the picture is
//                  sampled at uv + Shift.xy (together a window that wipes over the text), faded by
//                  Fade_Alpha and revealed by fade_pos.
//   MainTexFill    the same with the colour taken from the fill picture (Filling) at the scene position
//                  times fill_tex_scale.
// The reveal of fade_pos (x, y: how much of each axis is still hidden, 0 to 1; z, w: the region's
// centre) opens the text from its centre: a point shows while its distance from the centre along x is
// within (1 - x) of the region's half width (fade_extent.x), and likewise along y. An axis whose
// value is 0 hides nothing, so (0, 1) opens from the centre line upwards and downwards, (1, 0) to the
// left and right, and (1, 1) as a growing rectangle.
float4x4 wvpMatrix;
texture TaxtImg;
texture TextEffect;
texture Filling;
float Fade_Alpha = 1.0;
float4 fade_pos = float4(0.0, 0.0, 0.0, 0.0);
float2 fade_extent = float2(0.0, 0.0);
float4 Color = float4(1.0, 1.0, 1.0, 1.0);
float4 Shift = float4(0.0, 0.0, 0.0, 0.0);
float2 fill_tex_scale = float2(1.0, 1.0);

sampler2D TextSampler = sampler_state
{
    Texture = <TaxtImg>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Border;
    AddressV = Border;
    BorderColor = 0x00000000;
};

sampler2D EffectSampler = sampler_state
{
    Texture = <TextEffect>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Border;
    AddressV = Border;
    BorderColor = 0x00000000;
};

sampler2D FillSampler = sampler_state
{
    Texture = <Filling>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Wrap;
    AddressV = Wrap;
};

struct VertexOut
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
    float2 scene : TEXCOORD1;
};

VertexOut PlainVertex(float3 position : POSITION, float2 uv : TEXCOORD0)
{
    VertexOut o;
    o.position = mul(float4(position, 1.0), wvpMatrix);
    o.uv = uv;
    o.scene = position.xy;
    return o;
}

VertexOut SlidVertex(float3 position : POSITION, float2 uv : TEXCOORD0)
{
    VertexOut o;
    float3 slid = position + float3(Shift.zw, 0.0);
    o.position = mul(float4(slid, 1.0), wvpMatrix);
    o.uv = uv;
    o.scene = slid.xy;
    return o;
}

float Reveal(float2 scene)
{
    float2 distance = abs(scene - fade_pos.zw);
    float2 open = (1.0 - fade_pos.xy) * fade_extent;
    float2 shows = step(fade_pos.xy, 0.0) + step(distance, open);
    return min(saturate(shows.x), saturate(shows.y));
}

float4 BackgroundPixel(VertexOut i) : COLOR0
{
    return tex2D(TextSampler, i.uv);
}

float4 ShadowPixel(VertexOut i) : COLOR0
{
    float alpha = tex2D(TextSampler, i.uv + Shift.xy).a;
    return float4(Color.rgb, Color.a * alpha * Fade_Alpha * Reveal(i.scene));
}

float4 Lit(float4 colour, float2 uv)
{
    float4 effect = tex2D(EffectSampler, uv);
    return float4(lerp(colour.rgb, colour.rgb * effect.rgb, effect.a), colour.a);
}

float4 ColorFillPixel(VertexOut i) : COLOR0
{
    float2 uv = i.uv + Shift.xy;
    float alpha = tex2D(TextSampler, uv).a;
    float4 colour = Lit(Color, uv);
    return float4(colour.rgb, colour.a * alpha * Fade_Alpha * Reveal(i.scene));
}

float4 TexFillPixel(VertexOut i) : COLOR0
{
    float2 uv = i.uv + Shift.xy;
    float alpha = tex2D(TextSampler, uv).a;
    float4 fill = tex2D(FillSampler, i.scene * fill_tex_scale);
    float4 colour = Lit(float4(fill.rgb, fill.a * Color.a), uv);
    return float4(colour.rgb, colour.a * alpha * Fade_Alpha * Reveal(i.scene));
}

technique Background
{
    pass P0
    {
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        CullMode = None;
        VertexShader = compile vs_2_0 PlainVertex();
        PixelShader = compile ps_2_0 BackgroundPixel();
    }
}

technique Shadow
{
    pass P0
    {
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        CullMode = None;
        VertexShader = compile vs_2_0 PlainVertex();
        PixelShader = compile ps_2_0 ShadowPixel();
    }
}

technique MainColorFill
{
    pass P0
    {
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        CullMode = None;
        VertexShader = compile vs_2_0 SlidVertex();
        PixelShader = compile ps_2_0 ColorFillPixel();
    }
}

technique MainTexFill
{
    pass P0
    {
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        CullMode = None;
        VertexShader = compile vs_2_0 SlidVertex();
        PixelShader = compile ps_2_0 TexFillPixel();
    }
}
