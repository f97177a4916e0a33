// Drifting clouds tilted like a sky (the clouds). "Background" is the cloud image, read with wrap over
// the region (texture coordinates 0 to 1 across it). The rows are compressed and widened towards the
// top by the perspective terms ("PX_Transform" = (s - 1) / s, "PY_TransformH" = h / s + 1,
// "PY_TransformZ" = h), "tex_shift" mirrors the rows (.y, .w) and moves them by .z cloud images;
// then the image is read at p x "Scale" + "Velocity". A cloud is the image's brightness above
// "Density", times "Threshold", coloured from "ColorK1" (thin) to "ColorK2" (thick). The mask, in
// scene coordinates ("mask_tex_shift" maps the region onto the scene), weighs it.
//   "Main"    the clouds over the region
//   "MainFX"  the clouds over the whole target
float4 Scale = float4(1.0, 1.0, 1.0, 1.0);
float2 mask_position = float2(0.0, 0.0);
float Threshold = 1.0;
float Density = 0.0;
float3 ColorK1 = float3(1.0, 1.0, 1.0);
float3 ColorK2 = float3(1.0, 1.0, 1.0);
float2 Velocity = float2(0.0, 0.0);
float4 mask_tex_shift = float4(1.0, 0.0, 1.0, 0.0);
float PX_Transform = 0.0;
float PY_TransformH = 1.0;
float PY_TransformZ = 0.0;
float4 tex_shift = float4(1.0, 1.0, 0.0, 0.0);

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

float4 Clouds(float2 uv : TEXCOORD0) : COLOR0
{
    float across = max(1.0 - saturate(PX_Transform) * (1.0 - uv.y), 0.01);
    float x = (uv.x - 0.5) / across + 0.5;
    float y = uv.y * PY_TransformH / max(1.0 + max(PY_TransformZ, 0.0) * uv.y, 0.01);
    float2 p = float2(x * tex_shift.x, y * tex_shift.y + tex_shift.w);
    float2 q = p * Scale.xy + float2(0.0, tex_shift.z) + Velocity;
    float4 c = tex2D(BackgroundSampler, frac(q));
    float bright = dot(c.rgb, float3(0.299, 0.587, 0.114));
    float cloud = saturate((bright - Density) * Threshold);
    float2 maskUV = float2(uv.x * mask_tex_shift.x + mask_tex_shift.y, uv.y * mask_tex_shift.z + mask_tex_shift.w);
    float w = tex2D(MaskSampler, maskUV + mask_position).a;
    return float4(lerp(ColorK1, ColorK2, cloud), cloud * c.a * w);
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
        PixelShader = compile ps_2_0 Clouds();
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
        PixelShader = compile ps_2_0 Clouds();
    }
}
