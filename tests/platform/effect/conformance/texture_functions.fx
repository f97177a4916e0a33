// tex2D, tex2Dlod and tex2Dproj.
texture Levels;
sampler2D LevelSampler = sampler_state
{
    Texture = <Levels>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = Point;
    AddressU = Clamp;
    AddressV = Clamp;
};

float Lod = 1;

float4 Plain(float2 uv : TEXCOORD0) : COLOR { return tex2D(LevelSampler, uv); }
float4 Lodded(float2 uv : TEXCOORD0) : COLOR { return tex2Dlod(LevelSampler, float4(uv, 0, Lod)); }
// Projective lookup: the coordinates are divided by w (here 4) before sampling.
float4 Projected(float2 uv : TEXCOORD0) : COLOR { return tex2Dproj(LevelSampler, float4(uv * 4, 0, 4)); }

technique Plain { pass { PixelShader = compile ps_3_0 Plain(); } }
technique Lod { pass { PixelShader = compile ps_3_0 Lodded(); } }
technique Proj { pass { PixelShader = compile ps_3_0 Projected(); } }
