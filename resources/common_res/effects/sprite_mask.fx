// Masks of the sprite generators. The sprites are first drawn into a mask target of the back buffer's
// size, then the mask is put over the scene by one of four compositions. Sprite images have straight
// alpha; the vertex colour tints them and carries their opacity.
//   "BlendMask"            sprite quads (Texture1 x vertex colour) blended over the mask, which starts
//                          transparent black; coverage goes to the alpha channel
//   "JoinMask"             the same for several layers accumulated in one mask, which starts transparent
//                          white (so the edges of the sprites fade towards white, not black)
//   "CommonTex"            the mask (Texture1) over the scene by its alpha
//   "Blend_ScreenTex"      the scene (Texture1) screened by the mask (Texture2), weighted by the mask's
//                          alpha; opaque, as it replaces the picture under the object
//   "Blend_ColorDodgeTex"  the scene (Texture1) colour-dodged by the mask (Texture2), likewise
//   "Blend_SumTex"         the mask (Texture1) weighted by its alpha, added to the scene
//   "Sprites"              sprite quads (Texture1 x vertex colour) straight onto the scene by their alpha,
//                          for the generators drawn without a mask (smoke, path and Brownian animations)
// The compositions draw a quad over the whole target, so both textures are read at the same place.
texture Texture1;
texture Texture2;

sampler2D First = sampler_state
{
    Texture = <Texture1>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler2D Second = sampler_state
{
    Texture = <Texture2>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

float4 Sprite(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0
{
    return tex2D(First, uv) * colour;
}

float4 Mask(float2 uv : TEXCOORD0) : COLOR0
{
    return tex2D(First, uv);
}

float4 Screen(float2 uv : TEXCOORD0) : COLOR0
{
    float3 scene = tex2D(First, uv).rgb;
    float4 mask = tex2D(Second, uv);
    float3 screened = 1.0 - (1.0 - scene) * (1.0 - mask.rgb);
    return float4(lerp(scene, screened, mask.a), 1.0);
}

float4 ColorDodge(float2 uv : TEXCOORD0) : COLOR0
{
    float3 scene = tex2D(First, uv).rgb;
    float4 mask = tex2D(Second, uv);
    float3 dodged = min(scene / max(1.0 - mask.rgb, 0.001), 1.0);
    return float4(lerp(scene, dodged, mask.a), 1.0);
}

// Added light: where the mask is transparent black it adds nothing, and its alpha, written only on a layer
// that gathers coverage, is the mask's own (an alpha of 1 would cover all the layer's pixels, hiding the scene
// behind it).
float4 Sum(float2 uv : TEXCOORD0) : COLOR0
{
    float4 mask = tex2D(First, uv);
    return float4(mask.rgb * mask.a, mask.a);
}

technique BlendMask
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        ColorWriteEnable = Red | Green | Blue | Alpha;
        AlphaBlendEnable = true;
        SeparateAlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        SrcBlendAlpha = One;
        DestBlendAlpha = InvSrcAlpha;
        PixelShader = compile ps_2_0 Sprite();
    }
}

technique JoinMask
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        ColorWriteEnable = Red | Green | Blue | Alpha;
        AlphaBlendEnable = true;
        SeparateAlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        SrcBlendAlpha = One;
        DestBlendAlpha = InvSrcAlpha;
        PixelShader = compile ps_2_0 Sprite();
    }
}

technique CommonTex
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 Mask();
    }
}

technique Blend_ScreenTex
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
        PixelShader = compile ps_2_0 Screen();
    }
}

technique Blend_ColorDodgeTex
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
        PixelShader = compile ps_2_0 ColorDodge();
    }
}

technique Blend_SumTex
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
        PixelShader = compile ps_2_0 Sum();
    }
}

technique Sprites
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        PixelShader = compile ps_2_0 Sprite();
    }
}
