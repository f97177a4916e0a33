/*
 * Generates the GLSL that reproduces Direct3D 9's fixed-function vertex and pixel stages.
 * PackStage reduces a texture stage's states to one integer, a PixelStageKey holds such words, and
 * FixedFunctionPixelSource turns a key into pixel shader text, one block per stage. For the vertex
 * side, ReadPixelInputs parses a pixel shader's text for its inputs, VertexVariant reduces states
 * to flags, and FixedFunctionVertexSource writes a vertex stage with just the outputs those inputs
 * need. Nothing here calls GL: the functions work on integers and strings, and state values that
 * change without new code stay uniforms in the generated text.
 */
#include "platform/device/fixed_function.h"

#include <cctype>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace platform::gl {
namespace {

// Field layout of a packed stage word.
constexpr int kColorOpShift = 0, kColorArg1Shift = 5, kColorArg2Shift = 11, kColorArg0Shift = 17;
// Operations take 5 bits and arguments 6, laid end to end, so each shift is the one before plus
// that field's width: the colour half fills bits 0 to 22 and the alpha half starts at 23. Widening
// a field means moving every shift after it.
constexpr int kAlphaOpShift = 23, kAlphaArg1Shift = 28, kAlphaArg2Shift = 34, kAlphaArg0Shift = 40;
constexpr int kResultTempShift = 46, kHasTextureShift = 47;
// Five bits hold every D3DTOP value, the largest being D3DTOP_LERP at 26. Six bits hold an
// argument's selector (low four) with its complement and alpha-replicate flags.
constexpr uint64_t kOpMask = 0x1F, kArgMask = 0x3F;

uint32_t Field(uint64_t word, int shift, uint64_t mask) {
  return static_cast<uint32_t>((word >> shift) & mask);
}

// A texture argument as a vec4 expression, with its modifiers.
std::string ArgExpr(uint32_t arg, uint32_t stage) {
  // The names refer to locals that the generated main declares (diffuse, specular, current, temp,
  // tex) and to uniforms, so the expression is valid only inside that function. An unknown
  // selector reads as white, which leaves a modulate unchanged.
  std::string value;
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: value = "diffuse"; break;
    case D3DTA_CURRENT: value = "current"; break;
    case D3DTA_TEXTURE: value = "tex"; break;
    case D3DTA_TFACTOR: value = "ts_TextureFactor"; break;
    case D3DTA_SPECULAR: value = "specular"; break;
    case D3DTA_TEMP: value = "temp"; break;
    case D3DTA_CONSTANT: value = "ts_StageConstant[" + std::to_string(stage) + "]"; break;
    default: value = "vec4(1.0)"; break;
  }
  // Replication comes before the complement, so with both flags the result is one minus alpha in
  // every component: texture with both (0x32) becomes "(vec4(1.0) - (tex).aaaa)".
  if (arg & D3DTA_ALPHAREPLICATE) value = "(" + value + ").aaaa";
  if (arg & D3DTA_COMPLEMENT) value = "(vec4(1.0) - " + value + ")";
  return value;
}

// The result of operation `op` on the arguments a0, a1, a2 (vec4 locals), for the components `sel` ("rgb" or
// "a"). `colour` tells which of the two operations is being written.
std::string OpExpr(uint32_t op, std::string_view sel, bool colour) {
  const std::string s(sel);
  // The text is returned without outer parentheses, so callers use it as a whole initialiser and
  // not inside a larger expression. Results may leave 0..1 here; AppendStage clamps them when it
  // stores the stage's result.
  const std::string a0 = "a0." + s, a1 = "a1." + s, a2 = "a2." + s;
  // Weights a1 by alpha and a2 by the rest. BLENDTEXTUREALPHA on "rgb" gives "a1.rgb * tex.a +
  // a2.rgb * (1.0 - tex.a)": with a1 = 1, a2 = 0 and a texture alpha of 0.25 the result is 0.25.
  const auto blend = [&](const std::string& alpha) {
    return a1 + " * " + alpha + " + " + a2 + " * (1.0 - " + alpha + ")";
  };
  switch (op) {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return a1 + " * " + a2;
    case D3DTOP_MODULATE2X: return a1 + " * " + a2 + " * 2.0";
    case D3DTOP_MODULATE4X: return a1 + " * " + a2 + " * 4.0";
    case D3DTOP_ADD: return a1 + " + " + a2;
    case D3DTOP_ADDSIGNED: return a1 + " + " + a2 + " - 0.5";
    case D3DTOP_ADDSIGNED2X: return "(" + a1 + " + " + a2 + " - 0.5) * 2.0";
    case D3DTOP_SUBTRACT: return a1 + " - " + a2;
    case D3DTOP_ADDSMOOTH: return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    case D3DTOP_BLENDDIFFUSEALPHA: return blend("diffuse.a");
    case D3DTOP_BLENDTEXTUREALPHA: return blend("tex.a");
    case D3DTOP_BLENDFACTORALPHA: return blend("ts_TextureFactor.a");
    case D3DTOP_BLENDCURRENTALPHA: return blend("current.a");
    case D3DTOP_BLENDTEXTUREALPHAPM: return a1 + " + " + a2 + " * (1.0 - tex.a)";
    // These four operations mix colour with alpha, which has a meaning only for the colour half;
    // as an alpha operation each passes a1 through. ArgsRead relies on this when it reports a1
    // alone for their alpha.
    case D3DTOP_MODULATEALPHA_ADDCOLOR: return colour ? "a1.rgb + a1.a * a2.rgb" : a1;
    case D3DTOP_MODULATECOLOR_ADDALPHA: return colour ? "a1.rgb * a2.rgb + a1.a" : a1;
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return colour ? "(1.0 - a1.a) * a2.rgb + a1.rgb" : a1;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return colour ? "(vec3(1.0) - a1.rgb) * a2.rgb + a1.a" : a1;
    case D3DTOP_DOTPRODUCT3:
      // Components are moved from 0..1 to -0.5..0.5, half the signed range, and the factor 4 makes
      // up for halving both vectors: two inputs of (0.5, 0.5, 1.0) give 4 x 0.25 = 1.
      return colour ? "vec3(4.0 * dot(a1.rgb - 0.5, a2.rgb - 0.5))" : "4.0 * dot(a1.rgb - 0.5, a2.rgb - 0.5)";
    case D3DTOP_MULTIPLYADD: return a0 + " + " + a1 + " * " + a2;
    case D3DTOP_LERP: return a0 + " * " + a1 + " + (1.0 - " + a0 + ") * " + a2;
    default:
      // PREMODULATE and the bump-mapping operations leave the current colour as it is.
      return "current." + s;
  }
}

bool IsBumpOp(uint32_t op) {
  return op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE;
}

// `previousOp`: the colour operation of the stage before (a bump stage moves this stage's coordinates).
void AppendStage(std::string& out, uint64_t word, uint32_t stage, uint32_t previousOp) {
  // Appends one stage to the body of main. The stage passes its result on through the generated
  // locals current and temp, and bump offsets through bump and bumpLuminance, so stages must be
  // appended in ascending order.
  const std::string n = std::to_string(stage);
  const uint32_t colorOp = Field(word, kColorOpShift, kOpMask);
  uint32_t alphaOp = Field(word, kAlphaOpShift, kOpMask);
  out += "  // stage " + n + "\n";
  const bool bumped = IsBumpOp(previousOp);
  // The sample is taken before anything else in the stage because the arguments, the alpha blends
  // and the bump step below all read tex. The offset applies only straight after a bump stage,
  // although the bump local keeps its value for later ones.
  if (Field(word, kHasTextureShift, 1)) {
    out += "  tex = texture(ts_Sampler" + n + ", ts_Tex" + n + ".xy" + (bumped ? " + bump" : "") + ");\n";
    if (previousOp == D3DTOP_BUMPENVMAPLUMINANCE) out += "  tex.rgb *= bumpLuminance;\n";
  } else {
    out += "  tex = vec4(1.0);\n";
  }
  if (IsBumpOp(colorOp) && !Field(word, kHasTextureShift, 1)) {
    // No texture: no offsets (an unbound texture reads as zero).
    out += "  bump = vec2(0.0);\n";
  } else if (IsBumpOp(colorOp)) {
    // The signed (du, dv) of this stage's texture through the stage's 2 x 2 matrix, for the next stage.
    out += "  bump = vec2(dot(tex.xy, ts_BumpEnv[" + n + "].xz), dot(tex.xy, ts_BumpEnv[" + n + "].yw));\n";
    // The third texture component times the stage's scale, plus its offset, dims the next stage's
    // texture: 0.5 with scale 1 and offset 0.25 gives 0.75.
    if (colorOp == D3DTOP_BUMPENVMAPLUMINANCE) {
      out += "  bumpLuminance = clamp(tex.z * ts_BumpLuminance[" + n + "].x + ts_BumpLuminance[" + n +
             "].y, 0.0, 1.0);\n";
    }
  }
  // The braces give each stage its own a0, a1, a2, rgb and alpha; without them a second stage
  // would declare the same names again and the shader would not compile.
  out += "  {\n";
  out += "    vec4 a0 = " + ArgExpr(Field(word, kColorArg0Shift, kArgMask), stage) + ";\n";
  out += "    vec4 a1 = " + ArgExpr(Field(word, kColorArg1Shift, kArgMask), stage) + ";\n";
  out += "    vec4 a2 = " + ArgExpr(Field(word, kColorArg2Shift, kArgMask), stage) + ";\n";
  out += "    vec3 rgb = " + OpExpr(colorOp, "rgb", true) + ";\n";
  // The dot product goes to alpha as well, computed from the colour arguments still held in a1 and
  // a2. That is why this case comes first and does not load the alpha arguments, whatever the
  // alpha operation says.
  if (colorOp == D3DTOP_DOTPRODUCT3) {
    out += "    float alpha = " + OpExpr(colorOp, "a", false) + ";\n";
  } else if (alphaOp == D3DTOP_DISABLE) {
    out += "    float alpha = current.a;\n";
  } else {
    // The same locals are loaded again for alpha, so the rgb line has to be written first. The
    // register current has not been changed yet, so both halves see the value the previous stage
    // left.
    out += "    a0 = " + ArgExpr(Field(word, kAlphaArg0Shift, kArgMask), stage) + ";\n";
    out += "    a1 = " + ArgExpr(Field(word, kAlphaArg1Shift, kArgMask), stage) + ";\n";
    out += "    a2 = " + ArgExpr(Field(word, kAlphaArg2Shift, kArgMask), stage) + ";\n";
    out += "    float alpha = " + OpExpr(alphaOp, "a", false) + ";\n";
  }
  // Colour and alpha are stored together at the end of the stage. With temp as the destination,
  // current passes to the next stage unchanged.
  out += std::string("    ") + (Field(word, kResultTempShift, 1) ? "temp" : "current") +
         " = clamp(vec4(rgb, alpha), 0.0, 1.0);\n";
  out += "  }\n";
}

}  // namespace

size_t PixelStageKeyHash::operator()(const PixelStageKey& key) const {
  // Only the first stageCount words are mixed in, so leftovers in unused stages do not change the
  // hash. Two keys that compare equal must agree in everything read here, or lookups in a hash
  // table would miss.
  uint64_t h =
      1469598103934665603ull ^ key.stageCount ^ (key.specular ? 0x100 : 0) ^ (uint64_t{key.vertexVariant} << 32);
  for (uint32_t i = 0; i < key.stageCount; ++i) {
    h = (h ^ key.stages[i]) * 1099511628211ull;
    // Multiplication carries differences only towards higher bits; folding the high bits down lets
    // differences in a word's upper fields reach the low bits that hash tables often use.
    h ^= h >> 29;
  }
  return static_cast<size_t>(h);
}

namespace {

constexpr uint32_t kReadsArg0 = 1, kReadsArg1 = 2, kReadsArg2 = 4;

// The arguments operation `op` reads for the colour (`colour`) or the alpha, as OpExpr writes it.
uint32_t ArgsRead(uint32_t op, bool colour) {
  // Must be kept in step with OpExpr: PackStage stores 0 for an argument not reported here, so an
  // operation added there but not here would silently read the diffuse colour in its place.
  switch (op) {
    case D3DTOP_SELECTARG1: return kReadsArg1;
    case D3DTOP_SELECTARG2: return kReadsArg2;
    case D3DTOP_MODULATE:
    case D3DTOP_MODULATE2X:
    case D3DTOP_MODULATE4X:
    case D3DTOP_ADD:
    case D3DTOP_ADDSIGNED:
    case D3DTOP_ADDSIGNED2X:
    case D3DTOP_SUBTRACT:
    case D3DTOP_ADDSMOOTH:
    case D3DTOP_BLENDDIFFUSEALPHA:
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDFACTORALPHA:
    case D3DTOP_BLENDCURRENTALPHA:
    case D3DTOP_BLENDTEXTUREALPHAPM:
    case D3DTOP_DOTPRODUCT3: return kReadsArg1 | kReadsArg2;
    case D3DTOP_MODULATEALPHA_ADDCOLOR:
    case D3DTOP_MODULATECOLOR_ADDALPHA:
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return colour ? kReadsArg1 | kReadsArg2 : kReadsArg1;
    case D3DTOP_MULTIPLYADD:
    case D3DTOP_LERP: return kReadsArg0 | kReadsArg1 | kReadsArg2;
    default: return 0;  // PREMODULATE and the bump operations keep the current value
  }
}

// These operations use tex.a as the blend weight without any argument naming the texture, so
// PackStage could not find this use by looking at the arguments alone.
bool ReadsTextureAlpha(uint32_t op) {
  return op == D3DTOP_BLENDTEXTUREALPHA || op == D3DTOP_BLENDTEXTUREALPHAPM;
}

}  // namespace

uint64_t PackStage(const DWORD* s, bool hasTexture) {
  // Only what the generated stage reads goes into the word: states a stage leaves unread (the second argument
  // of SELECTARG1, the alpha arguments of a disabled alpha operation, a bound texture that no argument reads)
  // would otherwise link a program of their own for the same pixels each time an earlier draw left them
  // different.
  const uint32_t colorOp = s[D3DTSS_COLOROP] & kOpMask;
  const uint32_t alphaOp = s[D3DTSS_ALPHAOP] & kOpMask;
  const uint32_t colorReads = ArgsRead(colorOp, true);
  // DOTPRODUCT3 puts its result in the alpha too, and a disabled alpha operation keeps the current alpha.
  const uint32_t alphaReads =
      colorOp == D3DTOP_DOTPRODUCT3 || alphaOp == D3DTOP_DISABLE ? 0 : ArgsRead(alphaOp, false);
  // Yields the argument's six bits when the operation reads it, and 0 otherwise, so that states
  // differing only in unread arguments pack to the same word.
  const auto arg = [&](uint32_t reads, uint32_t bit, D3DTEXTURESTAGESTATETYPE state) -> uint64_t {
    return (reads & bit) ? s[state] & kArgMask : 0;
  };
  // For example MODULATE (4) of TEXTURE (2) with CURRENT (1) puts 4 + (2 << 5) + (1 << 11) = 2116
  // in the colour half; argument 0 is unread and adds nothing.
  uint64_t word = uint64_t{colorOp} << kColorOpShift;
  word |= arg(colorReads, kReadsArg1, D3DTSS_COLORARG1) << kColorArg1Shift;
  word |= arg(colorReads, kReadsArg2, D3DTSS_COLORARG2) << kColorArg2Shift;
  word |= arg(colorReads, kReadsArg0, D3DTSS_COLORARG0) << kColorArg0Shift;
  word |= uint64_t{alphaOp} << kAlphaOpShift;
  word |= arg(alphaReads, kReadsArg1, D3DTSS_ALPHAARG1) << kAlphaArg1Shift;
  word |= arg(alphaReads, kReadsArg2, D3DTSS_ALPHAARG2) << kAlphaArg2Shift;
  word |= arg(alphaReads, kReadsArg0, D3DTSS_ALPHAARG0) << kAlphaArg0Shift;
  word |= uint64_t{s[D3DTSS_RESULTARG] == D3DTA_TEMP ? 1u : 0u} << kResultTempShift;
  // The alpha operation counts only when alphaReads is not zero: after DOTPRODUCT3 it is never
  // written out, so its use of the texture's alpha must not cause a sample.
  bool readsTexture =
      IsBumpOp(colorOp) || ReadsTextureAlpha(colorOp) || (alphaReads != 0 && ReadsTextureAlpha(alphaOp));
  // An argument left unread is packed as 0, D3DTA_DIFFUSE.
  for (const int shift :
       {kColorArg0Shift, kColorArg1Shift, kColorArg2Shift, kAlphaArg0Shift, kAlphaArg1Shift, kAlphaArg2Shift})
    readsTexture = readsTexture || (Field(word, shift, kArgMask) & D3DTA_SELECTMASK) == D3DTA_TEXTURE;
  // Set only when a texture is bound and something reads it. With the bit clear the generated
  // stage samples nothing and tex is white.
  word |= uint64_t{hasTexture && readsTexture ? 1u : 0u} << kHasTextureShift;
  return word;
}

uint32_t ActiveStageCount(const DWORD (*stageStates)[kD3DTextureStageStateCount]) {
  // The first disabled stage ends the chain, whatever later stages hold. The index is checked
  // before the states are read, so with every stage enabled the loop stops without reading past
  // the array.
  uint32_t count = 0;
  while (count < kD3DTextureStageCount && stageStates[count][D3DTSS_COLOROP] != D3DTOP_DISABLE) ++count;
  return count;
}

const std::string& AlphaTestSource() {
  // Alpha is rounded to a whole 0..255 step before comparing, so the reference in y is on that
  // scale and equality is exact: 0.5 becomes floor(128.0) = 128, which passes function 7 against
  // 128. A function number outside 1..8 lets the pixel through. Built once, on first use.
  static const std::string source = R"(
uniform vec2 ts_AlphaTestParams;
void ts_AlphaTest(float alpha) {
  int func = int(ts_AlphaTestParams.x);
  if (func == 8) return;
  float a = floor(clamp(alpha, 0.0, 1.0) * 255.0 + 0.5);
  float r = ts_AlphaTestParams.y;
  bool pass = true;
  switch (func) {
    case 1: pass = false; break;
    case 2: pass = a < r; break;
    case 3: pass = a == r; break;
    case 4: pass = a <= r; break;
    case 5: pass = a > r; break;
    case 6: pass = a != r; break;
    case 7: pass = a >= r; break;
  }
  if (!pass) discard;
}
)";
  return source;
}

namespace {

// Splits GLSL into identifiers/numbers and single punctuation characters, skipping comments and blanks.
std::vector<std::string> Tokens(const std::string& text) {
  // Enough for finding declarations, not a full lexer: "1.0" comes out as "1", "." and "0".
  // Dropping comments keeps a commented-out declaration from being taken as an input. A block
  // comment without an end drops the rest of the text.
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (text.compare(i, 2, "//") == 0) {
      i = text.find('\n', i);
      if (i == std::string::npos) break;
    } else if (text.compare(i, 2, "/*") == 0) {
      i = text.find("*/", i + 2);
      if (i == std::string::npos) break;
      i += 2;
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      const size_t start = i;
      while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) ++i;
      tokens.push_back(text.substr(start, i - start));
    } else {
      tokens.emplace_back(1, c);
      ++i;
    }
  }
  return tokens;
}

bool IsInterpolationQualifier(const std::string& word) {
  return word == "flat" || word == "smooth" || word == "noperspective" || word == "centroid" || word == "sample";
}

// The value of output `location` for the components of `type`.
std::string Swizzled(const std::string& value, const std::string& type) {
  // GLSL does not narrow a vec4 implicitly, so the value is cut to the declared type: "tex0" for a
  // vec2 output becomes "tex0.xy".
  if (type == "float") return value + ".x";
  if (type == "vec2") return value + ".xy";
  if (type == "vec3") return value + ".xyz";
  return value;
}

}  // namespace

// Looks for the token pattern layout ( location = N ), optional interpolation qualifiers, "in" and
// a type. "layout(location = 3) flat in vec2 uv;" sets entry 3 to "flat vec2". An entry left empty
// means that the pixel stage has no such input, which is how StagesRead and
// FixedFunctionVertexSource read it.
PixelInputs ReadPixelInputs(const std::string& pixelGlsl) {
  PixelInputs inputs;
  const std::vector<std::string> t = Tokens(pixelGlsl);
  for (size_t i = 0; i + 6 < t.size(); ++i) {
    if (t[i] != "layout" || t[i + 1] != "(" || t[i + 2] != "location" || t[i + 3] != "=" || t[i + 5] != ")") {
      continue;
    }
    // Base 0 accepts decimal, octal and hexadecimal literals, and parsing stops at a suffix such
    // as u.
    const unsigned long location = std::strtoul(t[i + 4].c_str(), nullptr, 0);
    size_t j = i + 6;
    std::string qualifiers;
    while (j < t.size() && IsInterpolationQualifier(t[j])) qualifiers += t[j++] + " ";
    // Outputs and uniforms with a location fail the test for "in". The range check must come
    // before the location is used as an index below.
    if (j + 1 >= t.size() || t[j] != "in" || location >= kVertexOutputCount) continue;
    const std::string& type = t[j + 1];
    if (type == "float" || type == "vec2" || type == "vec3" || type == "vec4")
      inputs[location] = qualifiers + type;
  }
  return inputs;
}

uint32_t StagesSampled(const PixelStageKey& key) {
  uint32_t stages = 0;
  // Bit i is set when stage i takes a sample, as decided by PackStage; a stage that is active but
  // untextured leaves its bit clear.
  for (uint32_t i = 0; i < key.stageCount; ++i) stages |= Field(key.stages[i], kHasTextureShift, 1) << i;
  return stages;
}

uint32_t StagesRead(const PixelInputs& inputs) {
  // Texture coordinates of stage n arrive at location 2 + n, so an input at location 3 sets bit 1.
  // Unlike StagesSampled this goes by what the shader declares.
  uint32_t stages = 0;
  for (uint32_t stage = 0; stage < kD3DTextureStageCount; ++stage)
    stages |= inputs[2 + stage].empty() ? 0u : 1u << stage;
  return stages;
}

uint32_t VertexVariant(DWORD fvf, const DWORD* renderStates,
                       const DWORD (*stageStates)[kD3DTextureStageStateCount], uint32_t stages) {
  // Flags are set only for what changes the generated text. Pre-transformed vertices skip lighting
  // and clip planes, so those states are ignored for them and do not split the variants.
  uint32_t variant = 0;
  if ((fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW) {
    variant = kVariantPreTransformed;
  } else {
    if (renderStates[D3DRS_LIGHTING] != 0) variant |= kVariantLit;
    if ((renderStates[D3DRS_CLIPPLANEENABLE] & 0x3F) != 0) variant |= kVariantClipPlanes;
  }
  // Visits the set bits from the lowest up, clearing one each round: stages 0b101 gives stage 0,
  // then stage 2. Stages outside the mask leave no flags, so their states cannot create extra
  // variants.
  for (uint32_t s = stages & 0xFF; s; s &= s - 1) {
    const uint32_t stage = static_cast<uint32_t>(__builtin_ctz(s));
    // The upper half of TEXCOORDINDEX selects generated coordinates and the lower bits the vertex
    // set. A value of 0x20001 gives 2 here, so the stage is marked as generated; on stage 1 it
    // gets the own-set flag too, and the generator tests the generated flag first.
    if (((stageStates[stage][D3DTSS_TEXCOORDINDEX] >> 16) & 0xF) != 0 ||
        (stageStates[stage][D3DTSS_TEXTURETRANSFORMFLAGS] & 0xFF) != 0)
      variant |= 1u << (kVariantTexGenShift + stage);
    if ((stageStates[stage][D3DTSS_TEXCOORDINDEX] & 7) == stage) variant |= 1u << (kVariantOwnSetShift + stage);
  }
  return variant;
}

std::string FixedFunctionVertexSource(const PixelInputs& inputs, uint32_t variant) {
  // Only what the variant needs is written out: a software driver compiles every branch of the stage whatever
  // the uniforms say, so a stage driven by uniforms costs several times as long to compile.
  const bool preTransformed = (variant & kVariantPreTransformed) != 0;
  // Pre-transformed wins if the flags are combined, matching VertexVariant, which never sets the
  // others beside it.
  const bool lit = !preTransformed && (variant & kVariantLit) != 0;
  const bool clipped = !preTransformed && (variant & kVariantClipPlanes) != 0;
  const uint32_t stagesRead = StagesRead(inputs);
  // Masking with the stages read keeps the helper function and the camera-space locals out of the
  // text when no output would use them.
  const bool texGen = ((variant >> kVariantTexGenShift) & stagesRead) != 0;
  std::string declarations, assignments, coordinates;
  for (uint32_t location = 0; location < kVertexOutputCount; ++location) {
    const std::string& declared = inputs[location];
    if (declared.empty()) continue;
    // The type is the last word of the entry: "flat vec2" gives "vec2". The output below repeats
    // the whole entry, qualifier included, and the stages are joined by location, so the names
    // need not match.
    const std::string type =
        declared.substr(declared.rfind(' ') == std::string::npos ? 0 : declared.rfind(' ') + 1);
    const std::string name = "ts_Out" + std::to_string(location);
    std::string value;
    if (location == 0) {
      value = "diffuse";
    } else if (location == 1) {
      value = "specular";
    } else if (location == 10) {
      value = "vec4(1.0)";
    } else {
      const uint32_t stage = location - 2;
      const std::string n = std::to_string(stage);
      value = "tex" + n;
      // Three sources of coordinates, the cheapest possible chosen: generated or transformed ones
      // through the helper, the vertex set of the stage's own number read directly, and any other
      // set through the ts_TexInput switch with an index from a uniform.
      if ((variant >> (kVariantTexGenShift + stage)) & 1) {
        coordinates += "  vec4 tex" + n + " = ts_StageCoordinates(" + n + ", cameraPosition, cameraNormal);\n";
      } else if ((variant >> (kVariantOwnSetShift + stage)) & 1) {
        coordinates += "  vec4 tex" + n + " = ts_InTex" + n + ";\n";
      } else {
        coordinates += "  vec4 tex" + n + " = ts_TexInput(ts_TexIndex[" + n + "]);\n";
      }
    }
    declarations += "layout(location = " + std::to_string(location) + ") out " + declared + " " + name + ";\n";
    assignments += "  " + name + " = " + Swizzled(value, type) + ";\n";
  }
  std::string out = R"(#version 450 core
layout(location = 0) in vec4 ts_InPosition;
layout(location = 1) in vec3 ts_InNormal;
layout(location = 2) in vec4 ts_InDiffuse;
layout(location = 3) in vec4 ts_InTex0;
layout(location = 4) in vec4 ts_InTex1;
layout(location = 5) in vec4 ts_InTex2;
layout(location = 6) in vec4 ts_InTex3;
layout(location = 7) in vec4 ts_InTex4;
layout(location = 8) in vec4 ts_InTex5;
layout(location = 9) in vec4 ts_InTex6;
layout(location = 10) in vec4 ts_InTex7;
layout(location = 11) in vec4 ts_InSpecular;
)" + declarations + R"(
uniform mat4 ts_WorldViewProj;   // row-vector matrix uploaded row-major: column-vector product below
uniform vec4 ts_ViewportRect;    // x, y, width, height of the viewport in pixels
uniform int ts_VertexFlags;
uniform int ts_TexIndex[8];
uniform vec4 ts_Material[4];     // diffuse, ambient, specular, emissive
uniform ivec4 ts_MaterialSource; // diffuse, specular, ambient, emissive: 0 material, 1 colour 1, 2 colour 2
uniform vec4 ts_Ambient;
uniform vec2 ts_HalfPixel;
uniform mat4 ts_WorldView;       // row-vector matrices uploaded row-major, as ts_WorldViewProj
uniform mat4 ts_View;
uniform ivec2 ts_TexMode[8];     // per stage: coordinate source (0 vertex, 1 camera-space normal, 2 camera-space
                                 // position, 3 camera-space reflection), transform flags (0 none)
uniform mat4 ts_TexMatrix[8];
uniform int ts_LightOn;          // one directional light
uniform vec4 ts_LightDir;        // world-space direction the light travels
uniform vec4 ts_LightDiffuse;
uniform vec4 ts_LightSpecular;
uniform vec4 ts_LightAmbient;
uniform float ts_Power;
uniform vec4 ts_ClipPlane[6];    // user clip planes in camera space (the device enables those in use)

vec4 ts_TexInput(int i) {
  switch (i & 7) {
    case 0: return ts_InTex0;
    case 1: return ts_InTex1;
    case 2: return ts_InTex2;
    case 3: return ts_InTex3;
    case 4: return ts_InTex4;
    case 5: return ts_InTex5;
    case 6: return ts_InTex6;
    default: return ts_InTex7;
  }
}
)";
  if (lit) {
    out += R"(
vec4 ts_MaterialColour(int source, vec4 material) {
  if (source == 1 && (ts_VertexFlags & 4) != 0) return ts_InDiffuse;
  if (source == 2 && (ts_VertexFlags & 8) != 0) return ts_InSpecular;
  return material;
}
)";
  }
  if (texGen) {
    out += R"(
// Stage i's coordinates: from the vertex or generated in camera space, then through its matrix when it has one.
vec4 ts_StageCoordinates(int i, vec4 cameraPosition, vec3 cameraNormal) {
  int source = ts_TexMode[i].x;
  vec4 t;
  if (source == 2) {
    t = vec4(cameraPosition.xyz, 1.0);
  } else if (source == 1) {
    t = vec4(cameraNormal, 1.0);
  } else if (source == 3) {
    vec3 e = normalize(cameraPosition.xyz);
    t = vec4(e - 2.0 * dot(e, cameraNormal) * cameraNormal, 1.0);
  } else {
    t = ts_TexInput(ts_TexIndex[i]);
  }
  if (ts_TexMode[i].y != 0) {
    // Vertex coordinates (two of them) take the matrix's third row as their translation, as Direct3D does.
    if (source == 0) t = vec4(t.xy, 1.0, 0.0);
    t = ts_TexMatrix[i] * t;
  }
  return t;
}
)";
  }
  out += "\nvoid main() {\n";
  if (preTransformed) {
    // With a viewport at 0 and 800 wide, x = 400 gives 400 / 800 x 2 - 1 = 0, and y at the
    // viewport's top gives 1. Multiplying by w cancels the later perspective division while
    // keeping interpolation perspective-correct; a reciprocal of 0 is taken as w = 1 to avoid
    // dividing by zero.
    out += R"(  // Pre-transformed: x, y in pixels of the render target, z depth, w the reciprocal of clip w.
  vec2 ndc = vec2((ts_InPosition.x - ts_ViewportRect.x) / ts_ViewportRect.z * 2.0 - 1.0,
                  1.0 - (ts_InPosition.y - ts_ViewportRect.y) / ts_ViewportRect.w * 2.0);
  float w = ts_InPosition.w != 0.0 ? 1.0 / ts_InPosition.w : 1.0;
  gl_Position = vec4(ndc, ts_InPosition.z, 1.0) * w;
)";
  } else {
    out += "  gl_Position = ts_WorldViewProj * vec4(ts_InPosition.xyz, 1.0);\n";
  }
  // Flag bits 4 and 8 tell whether the vertices carry the two colours; without them diffuse is
  // white and specular black. These are locals because the lit block overwrites both.
  out += R"(  vec4 diffuse = (ts_VertexFlags & 4) != 0 ? ts_InDiffuse : vec4(1.0);
  vec4 specular = (ts_VertexFlags & 8) != 0 ? ts_InSpecular : vec4(0.0);
)";
  if (clipped || lit || texGen) {
    out += "  vec4 cameraPosition = ts_WorldView * vec4(ts_InPosition.xyz, 1.0);\n";
  }
  if (lit || texGen) {
    // Normalising a zero vector is undefined, so a missing normal stays zero; its dot products are
    // then zero and the light adds neither diffuse nor highlight.
    out +=
        "  vec3 cameraNormal = dot(ts_InNormal, ts_InNormal) > 0.0 ? normalize(mat3(ts_WorldView) * ts_InNormal) "
        ": vec3(0.0);\n";
  }
  if (clipped) {
    // Planes that are off come as (0, 0, 0, 1): every distance stays positive whether or not the driver honours
    // the enables. Pre-transformed vertices are not clipped, and without a plane enabled the device enables no
    // clip distance.
    out += "  vec4 clipPoint = vec4(cameraPosition.xyz, 1.0);\n";
    // The loop is unrolled here so that gl_ClipDistance is indexed by constants, which GLSL
    // requires while the array is not given a size.
    for (int plane = 0; plane < 6; ++plane) {
      const std::string n = std::to_string(plane);
      out += "  gl_ClipDistance[" + n + "] = dot(ts_ClipPlane[" + n + "], clipPoint);\n";
    }
  }
  if (lit) {
    // With emissive 0.1, global ambient 0.2 on a material ambient of 0.5, and a light of diffuse
    // 0.8 and no ambient on a white material at lambert 0.5, the colour is 0.1 + 0.1 + 0.4 = 0.6.
    // The vertex's specular colour is replaced by the highlight, though it can still serve as a
    // material source because that is read from the attribute.
    out +=
        R"(  // Lit: emissive plus global ambient, then the light's ambient, diffuse and specular terms in camera space
  // (the viewer at the camera's origin); alpha from the diffuse source.
  {
    vec4 emissive = ts_MaterialColour(ts_MaterialSource.w, ts_Material[3]);
    vec4 ambient = ts_MaterialColour(ts_MaterialSource.z, ts_Material[1]);
    vec4 materialDiffuse = ts_MaterialColour(ts_MaterialSource.x, ts_Material[0]);
    vec3 colour = emissive.rgb + ts_Ambient.rgb * ambient.rgb;
    specular = vec4(0.0);
    if (ts_LightOn != 0) {
      vec3 toLight = -(ts_View * vec4(ts_LightDir.xyz, 0.0)).xyz;
      toLight = dot(toLight, toLight) > 0.0 ? normalize(toLight) : vec3(0.0);
      float lambert = max(dot(cameraNormal, toLight), 0.0);
      colour += ambient.rgb * ts_LightAmbient.rgb + materialDiffuse.rgb * ts_LightDiffuse.rgb * lambert;
      if (lambert > 0.0) {
        vec3 halfway = normalize(toLight - normalize(cameraPosition.xyz));
        vec4 materialSpecular = ts_MaterialColour(ts_MaterialSource.y, ts_Material[2]);
        float highlight = pow(max(dot(cameraNormal, halfway), 0.0), ts_Power);
        specular = vec4(clamp(materialSpecular.rgb * ts_LightSpecular.rgb * highlight, 0.0, 1.0), 0.0);
      }
    }
    diffuse = vec4(clamp(colour, 0.0, 1.0), clamp(materialDiffuse.a, 0.0, 1.0));
  }
)";
  }
  // The coordinates need the camera-space locals and the assignments need the lit colours, so both
  // come after those blocks. The half-pixel shift is scaled by w so that it is a constant offset
  // after the perspective division.
  out += coordinates + assignments + "  gl_Position.xy += ts_HalfPixel * gl_Position.w;\n}\n";
  return out;
}

std::string FixedFunctionPixelSource(const PixelStageKey& key) {
  std::string out = "#version 450 core\n";
  out += "layout(location = 0) in vec4 ts_Diffuse;\nlayout(location = 1) in vec4 ts_Specular;\n";
  for (uint32_t i = 0; i < key.stageCount; ++i) {
    const std::string n = std::to_string(i);
    // Every active stage gets its coordinate input, but only a sampling stage gets a sampler, in
    // step with the texture call in AppendStage.
    out += "layout(location = " + std::to_string(2 + i) + ") in vec4 ts_Tex" + n + ";\n";
    if (Field(key.stages[i], kHasTextureShift, 1)) out += "uniform sampler2D ts_Sampler" + n + ";\n";
  }
  out += "layout(location = 0) out vec4 ts_Out;\n";
  out += "uniform vec4 ts_TextureFactor;\nuniform vec4 ts_StageConstant[8];\n";
  bool anyBump = false;
  for (uint32_t i = 0; i < key.stageCount; ++i)
    anyBump = anyBump || IsBumpOp(Field(key.stages[i], kColorOpShift, kOpMask));
  // Bump stages: matrix (00, 01, 10, 11) and luminance (scale, offset) per stage.
  if (anyBump) out += "uniform vec4 ts_BumpEnv[8];\nuniform vec2 ts_BumpLuminance[8];\n";
  out += AlphaTestSource();
  out += "void main() {\n";
  out += "  vec4 diffuse = ts_Diffuse;\n  vec4 specular = ts_Specular;\n";
  // The first stage sees the diffuse colour as current. With no active stage the body below is
  // empty and the pixel is the diffuse colour.
  out += "  vec4 current = diffuse;\n  vec4 temp = vec4(0.0);\n  vec4 tex;\n";
  if (anyBump) out += "  vec2 bump = vec2(0.0);\n  float bumpLuminance = 1.0;\n";
  // Stage 0 has no stage before it, so it starts from an operation that is not a bump one and its
  // coordinates are not moved.
  uint32_t previousOp = D3DTOP_DISABLE;
  for (uint32_t i = 0; i < key.stageCount; ++i) {
    AppendStage(out, key.stages[i], i, previousOp);
    previousOp = Field(key.stages[i], kColorOpShift, kOpMask);
  }
  // Added after the last stage and to rgb only, so the alpha tested below is still the stages'
  // own.
  if (key.specular) out += "  current.rgb = clamp(current.rgb + specular.rgb, 0.0, 1.0);\n";
  // The output is current; a result that the last stage put in temp is not shown.
  out += "  ts_AlphaTest(current.a);\n  ts_Out = current;\n}\n";
  return out;
}

}  // namespace platform::gl
