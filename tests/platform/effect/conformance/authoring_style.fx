/*
    An effect written the way effect authoring tools and their users write them: macros, annotations,
    UI semantics, strings, lower-case state names, structures and a pass with no vertex shader.
*/
#define USE_SATURATION 1
#define PS_PROFILE ps_2_0

string Description = "Desaturates the picture";
string Category < string UIWidget = "None"; > = "Colour";

float Amount : AMOUNT
<
    string UIName = "Amount";
    string UIWidget = "Slider";
    float UIMin = 0.0;
    float UIMax = 1.0;
    float UIStep = 0.01;
> = 1.0;

texture Picture : DIFFUSE < string ResourceName = "picture.png"; string ResourceType = "2D"; >;

sampler2D PictureSampler = sampler_state
{
    texture = <Picture>;
    minfilter = point;
    magfilter = point;
    mipfilter = none;
    addressu = clamp;
    addressv = clamp;
};

static const float3 LumaWeights = float3(0.299, 0.587, 0.114);

struct PixelInput
{
    float4 Color : COLOR0;
    float2 Uv    : TEXCOORD0;
};

float4 main(PixelInput input) : COLOR0
{
    float4 c = tex2D(PictureSampler, input.Uv);
#if USE_SATURATION
    float luma = dot(c.rgb, LumaWeights);
    c.rgb = lerp(c.rgb, luma.xxx, Amount);
#endif
    return c;
}

technique Desaturate < string Script = "Pass=p0;"; >
{
    pass p0 < string Script = "Draw=Buffer;"; >
    {
        VertexShader = null;
        PixelShader = compile PS_PROFILE main();
        ZEnable = FALSE;
        CullMode = NONE;
        AlphaBlendEnable = FALSE;
    }
}
