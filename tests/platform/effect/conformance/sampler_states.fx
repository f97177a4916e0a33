// Addressing and filtering come from each sampler's sampler_state block.
texture Stripes;

sampler2D ClampPoint = sampler_state
{
    Texture = <Stripes>;
    AddressU = Clamp;
    AddressV = Clamp;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
};

sampler2D WrapPoint = sampler_state
{
    texture = (Stripes);
    addressu = WRAP;
    addressv = WRAP;
    minfilter = POINT;
    magfilter = POINT;
};

sampler MirrorLinear = sampler_state
{
    Texture = Stripes;
    AddressU = Mirror;
    AddressV = Mirror;
    MinFilter = LINEAR;
    MagFilter = LINEAR;
};

// A sampler whose texture nobody sets reads opaque black.
texture Nothing;
sampler2D Unbound = sampler_state { Texture = <Nothing>; };

float4 Clamped(float2 uv : TEXCOORD0) : COLOR { return tex2D(ClampPoint, uv); }
float4 Wrapped(float2 uv : TEXCOORD0) : COLOR { return tex2D(WrapPoint, uv); }
float4 Mirrored(float2 uv : TEXCOORD0) : COLOR { return tex2D(MirrorLinear, uv); }
float4 Empty(float2 uv : TEXCOORD0) : COLOR { return tex2D(Unbound, uv) + float4(0, 0, 0.25, 0); }

technique Clamp { pass { PixelShader = compile ps_2_0 Clamped(); } }
technique Wrap { pass { PixelShader = compile ps_2_0 Wrapped(); } }
technique Mirror { pass { PixelShader = compile ps_2_0 Mirrored(); } }
technique Empty { pass { PixelShader = compile ps_2_0 Empty(); } }
