/*
 * Turns one shader of a parsed effect from HLSL into GLSL 4.50, going through SPIR-V: glslang
 * compiles the HLSL, and SPIRV-Cross reflects on the result and prints it. Between those two steps
 * uniforms, samplers and stage inputs and outputs get names, units and locations fixed by the
 * tables here, so that stages translated separately can be linked together. What SPIRV-Cross
 * cannot express is patched into its printed text line by line. Failures leave as CompileError,
 * and one mutex serialises the translations and guards the compile count. A vertex stage can
 * afterwards be extended with the outputs a given pixel stage reads and it lacks.
 */
#include "platform/effect/fx_compiler.h"

#include "platform/effect/fx_parser.h"
#include "platform/effect/glslang_process.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

namespace platform::fx {
namespace {

// Read and written only with CompilerMutex held.
uint64_t compileCount = 0;

// A function-local static, so the mutex exists from the first call, whatever the order in which
// static objects are initialised.
std::mutex& CompilerMutex() {
  static std::mutex mutex;
  return mutex;
}

// Runs the process-wide set-up a single time, through the initialisation of a static local, and
// must come before the first TShader is made.
void InitializeGlslangOnce() {
  // InitThread is named here so that the linker takes glslang_process.cpp's definitions from this library
  // before it reaches glslang's archives, which call them.
  static const bool initialized = glslang::InitThread() && glslang::InitializeProcess();
  (void)initialized;
}

// glslang's log ("ERROR: 0:12: 'x' : undeclared identifier") with each line number put back on the effect
// file's line ("effect.fx(30): error: 'x' : undeclared identifier").
std::string MapLog(const EffectDesc& desc, const std::string& log) {
  std::istringstream in(log);
  std::string line;
  std::string out;
  while (std::getline(in, line)) {
    if (line.empty() || line.find("compilation errors") != std::string::npos) {
      continue;
    }
    // A line without either prefix counts as an error, so that its text still reaches the caller.
    std::string severity = "error";
    std::string rest = line;
    for (const char* prefix : {"ERROR: ", "WARNING: "}) {
      if (line.starts_with(prefix)) {
        severity = std::string(prefix) == "ERROR: " ? "error" : "warning";
        rest = line.substr(std::strlen(prefix));
      }
    }
    // "0:12: message"
    const size_t colon1 = rest.find(':');
    const size_t colon2 = colon1 == std::string::npos ? std::string::npos : rest.find(':', colon1 + 1);
    if (colon2 != std::string::npos &&
        std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(colon1), ::isdigit) &&
        colon2 > colon1 + 1 &&
        std::all_of(rest.begin() + static_cast<std::ptrdiff_t>(colon1 + 1),
                    rest.begin() + static_cast<std::ptrdiff_t>(colon2), ::isdigit)) {
      const size_t generated = std::stoul(rest.substr(colon1 + 1, colon2 - colon1 - 1));
      std::string file = desc.fileNames.empty() ? "effect" : desc.fileNames[0];
      int sourceLine = 0;
      if (generated >= 1 && generated <= desc.hlslLines.size()) {
        const LineOrigin& o = desc.hlslLines[generated - 1];
        sourceLine = o.line;
        if (o.file < desc.fileNames.size()) {
          file = desc.fileNames[o.file];
        }
      }
      std::string message = rest.substr(colon2 + 1);
      while (!message.empty() && message.front() == ' ') {
        message.erase(message.begin());
      }
      out += file + "(" + std::to_string(sourceLine) + "): " + severity + ": " + message + "\n";
    } else if (rest.starts_with("(")) {
      continue;  // "(12): error at column 5, HLSL parsing failed." repeats the line above it
    } else if (severity == "error") {
      // A message without a position is kept only when it is an error; warnings of that kind are
      // dropped.
      out += rest + "\n";
    }
  }
  return out;
}

std::vector<uint32_t> HlslToSpirv(const EffectDesc& desc, const ShaderDesc& shader) {
  const EShLanguage language = shader.stage == ShaderStage::Vertex ? EShLangVertex : EShLangFragment;
  // Declared before the TProgram below, so it is destroyed after it: the program keeps a pointer
  // to the shader added to it.
  glslang::TShader unit(language);
  // glslang keeps these pointers rather than copying the text, so `text`, `length` and desc.hlsl
  // must all stay alive until parse has run.
  const char* text = desc.hlsl.c_str();
  const int length = static_cast<int>(desc.hlsl.size());
  unit.setStringsWithLengths(&text, &length, 1);
  unit.setEntryPoint(shader.entry.c_str());
  unit.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientOpenGL, 100);
  unit.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
  unit.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  // Makes glslang write each variable's HLSL semantic into the SPIR-V as a decoration.
  // RewriteInterface reads that decoration back; without it, it would have no semantics to choose
  // locations by.
  unit.setEnvTargetHlslFunctionality1();
  // The locations and bindings glslang picks here only complete the SPIR-V; the translator sets
  // its own on the variables the GLSL has to agree on.
  unit.setAutoMapLocations(true);
  unit.setAutoMapBindings(true);
  // The DX9 flag makes glslang accept Direct3D 9 style samplers and calls such as tex2D.
  const auto messages = static_cast<EShMessages>(EShMsgReadHlsl | EShMsgHlslDX9Compatible | EShMsgSpvRules |
                                                 EShMsgHlslOffsets | EShMsgSuppressWarnings);
  if (!unit.parse(GetDefaultResources(), 100, false, messages)) {
    throw CompileError(MapLog(desc, unit.getInfoLog()));
  }
  glslang::TProgram program;
  program.addShader(&unit);
  if (!program.link(messages)) {
    throw CompileError(MapLog(desc, program.getInfoLog()));
  }
  std::vector<uint32_t> spirv;
  glslang::SpvOptions options;
  options.disableOptimizer = true;
  options.validate = false;
  spv::SpvBuildLogger logger;
  glslang::GlslangToSpv(*program.getIntermediate(language), spirv, &logger, &options);
  if (spirv.empty()) {
    throw CompileError("SPIR-V generation failed: " + logger.getAllMessages());
  }
  return spirv;
}

// --- Semantics ---

struct Semantic {
  std::string name;  // upper case, without the index
  uint32_t index = 0;
};

// Splits a semantic into an upper-case name and its trailing number, and folds the spellings that
// mean the same into one: "texcoord3" gives TEXCOORD and 3, "SV_Target1" gives COLOR and 1, and
// "SPECULAR" gives COLOR and 1. A null text gives an empty name, which the location tables below
// do not match.
Semantic ParseSemantic(const char* text) {
  Semantic s;
  std::string upper = text == nullptr ? "" : text;
  for (char& c : upper) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  size_t digits = upper.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(upper[digits - 1]))) {
    --digits;
  }
  if (digits < upper.size() && upper.size() - digits <= 3) {
    s.index = static_cast<uint32_t>(std::stoul(upper.substr(digits)));
  }
  s.name = upper.substr(0, digits);
  if (s.name == "SV_POSITION") {
    s.name = "POSITION";
  } else if (s.name == "SV_TARGET") {
    s.name = "COLOR";
  } else if (s.name == "SV_DEPTH") {
    s.name = "DEPTH";
  } else if (s.name == "DIFFUSE") {
    s.name = "COLOR";
  } else if (s.name == "SPECULAR") {
    s.name = "COLOR";
    s.index = 1;
  }
  return s;
}

// Attribute locations of the vertex inputs. FirstDrawVertexFormat reads the same numbers back to
// build a vertex format, so the two must change together: TEXCOORD2 is location 5 here, and there
// 5 asks for 5 - 2 = 3 coordinate sets.
std::optional<uint32_t> VertexInputLocation(const Semantic& s) {
  if (s.name == "POSITION" && s.index == 0) return 0u;
  if (s.name == "NORMAL" && s.index == 0) return 1u;
  if (s.name == "COLOR" && s.index == 0) return 2u;
  if (s.name == "TEXCOORD" && s.index < 8) return 3u + s.index;
  if (s.name == "COLOR" && s.index == 1) return 11u;
  if (s.name == "BLENDWEIGHT" && s.index == 0) return 12u;
  if (s.name == "BLENDINDICES" && s.index == 0) return 13u;
  if (s.name == "TANGENT" && s.index == 0) return 14u;
  if (s.name == "BINORMAL" && s.index == 0) return 15u;
  return std::nullopt;
}

// Locations of the values passed from the vertex to the pixel stage. The first eleven are the device's
// (its fixed-function vertex stage writes them); the rest serve shader model 3's other semantics.
std::optional<uint32_t> VaryingLocation(const Semantic& s) {
  // Both stages get their locations from this one table, which is what makes them meet at link
  // time. FirstDrawVertexFormat relies on 0 and 1 being the colours and on 2 to 9 being the
  // coordinate sets, and LinkableVertexStage on 10 being the fog factor.
  if (s.name == "COLOR" && s.index < 2) return s.index;
  if (s.name == "TEXCOORD" && s.index < 8) return 2u + s.index;
  if (s.name == "FOG" && s.index == 0) return 10u;
  if (s.name == "NORMAL" && s.index < 4) return 11u + s.index;
  if (s.name == "TANGENT" && s.index < 4) return 15u + s.index;
  if (s.name == "BINORMAL" && s.index < 4) return 19u + s.index;
  if (s.name == "BLENDWEIGHT" && s.index < 2) return 23u + s.index;
  if (s.name == "BLENDINDICES" && s.index < 2) return 25u + s.index;
  // Index 0 is left out because RewriteInterface maps it to a GL built-in before it asks this
  // table. Indices 1 to 3 take 27 to 29, just after the two BLENDINDICES locations, 25 and 26.
  if (s.name == "POSITION" && s.index >= 1 && s.index < 4) return 26u + s.index;
  if (s.name == "PSIZE" && s.index >= 1 && s.index < 2) return 30u + s.index;
  return std::nullopt;
}

// Narrows a vec4 to the width a stage declares; four components need no suffix.
const char* Swizzle(uint32_t components) {
  switch (components) {
    case 1: return ".x";
    case 2: return ".xy";
    case 3: return ".xyz";
    default: return "";
  }
}

std::string VecType(uint32_t components) {
  return components == 1 ? "float" : "vec" + std::to_string(components);
}

// How one interface variable of the SPIRV-Cross output is rewritten.
struct IoRewrite {
  std::string name;         // the variable's (renamed) GLSL name
  std::string declaration;  // lines that replace its declaration
  std::string initialise;   // statement run first in main (outputs), or empty
};

struct StageContext {
  // Owns whatever SPIRV-Cross allocates for a translation: the compiler, the resource lists with
  // their names, and the generated text all go with the context, also when an exception ends the
  // translation.
  spvc_context context = nullptr;
  ~StageContext() {
    if (context != nullptr) {
      spvc_context_destroy(context);
    }
  }
};

void Check(spvc_result result, spvc_context context, const char* what) {
  if (result != SPVC_SUCCESS) {
    throw CompileError(std::string(what) + ": " + spvc_context_get_last_error_string(context));
  }
}

// Copies the entries, but their name pointers still belong to the context and are good only while
// it lives.
std::vector<spvc_reflected_resource> Resources(spvc_resources resources, spvc_resource_type type) {
  const spvc_reflected_resource* list = nullptr;
  size_t count = 0;
  spvc_resources_get_resource_list_for_type(resources, type, &list, &count);
  return std::vector<spvc_reflected_resource>(list, list + count);
}

std::string StageName(ShaderStage stage) {
  return stage == ShaderStage::Vertex ? "vertex" : "pixel";
}

// Translates one stage and is then spent: the rewrites pile up in rewrites_, and ctx_ and
// compiler_ dangle once Translate has returned, as the context is destroyed there. It holds
// references to the effect and shader descriptions, which must outlive it.
class StageTranslator {
 public:
  StageTranslator(const EffectDesc& desc, const ShaderDesc& shader) : desc_(desc), shader_(shader) {}

  CompiledStage Translate(const std::vector<uint32_t>& spirv) {
    StageContext holder;
    Check(spvc_context_create(&holder.context), nullptr, "SPIRV-Cross");
    ctx_ = holder.context;
    spvc_parsed_ir ir = nullptr;
    Check(spvc_context_parse_spirv(ctx_, spirv.data(), spirv.size(), &ir), ctx_, "SPIR-V parse");
    // The compiler takes over the parsed module, so `ir` must not be used after this call.
    Check(spvc_context_create_compiler(ctx_, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler_),
          ctx_, "SPIRV-Cross");
    spvc_compiler_options options = nullptr;
    Check(spvc_compiler_create_compiler_options(compiler_, &options), ctx_, "SPIRV-Cross options");
    spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 450);
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_VULKAN_SEMANTICS, SPVC_FALSE);
    // Turns the uniform block that holds the effect's globals into an ordinary struct uniform,
    // whose members are set one by one under names such as "ts_vs_globals.m0". ReflectUniforms
    // builds its GLSL names on this.
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_EMIT_UNIFORM_BUFFER_AS_PLAIN_UNIFORMS,
                                   SPVC_TRUE);
    spvc_compiler_install_compiler_options(compiler_, options);

    // Everything the stage declares is renamed, so that the two stages of a program never share a name;
    // only what the stage uses gets a sampler unit.
    spvc_resources all = nullptr;
    // Both resource lists are taken before anything is renamed. They carry the names of the HLSL
    // source, and AssignSamplers needs those to find each sampler's parameter.
    Check(spvc_compiler_create_shader_resources(compiler_, &all), ctx_, "SPIRV-Cross");
    spvc_set active = nullptr;
    Check(spvc_compiler_get_active_interface_variables(compiler_, &active), ctx_, "SPIRV-Cross");
    spvc_resources used = nullptr;
    Check(spvc_compiler_create_shader_resources_for_active_variables(compiler_, &used, active), ctx_,
          "SPIRV-Cross");

    CompiledStage out;
    out.stage = shader_.stage;
    prefix_ = shader_.stage == ShaderStage::Vertex ? "ts_vs_" : "ts_ps_";
    ReflectUniforms(all, out);
    // Every sampler gets a placeholder name first, and AssignSamplers then renames the ones the
    // stage uses. The other order would overwrite the unit names.
    int unused = 0;
    for (const spvc_reflected_resource& r : Resources(all, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE)) {
      spvc_compiler_set_name(compiler_, r.id, (prefix_ + "unused" + std::to_string(unused++)).c_str());
    }
    AssignSamplers(used, out);
    RewriteInterface(all, out);

    const char* glsl = nullptr;
    Check(spvc_compiler_compile(compiler_, &glsl), ctx_, "GLSL generation");
    // The text belongs to the context, so it has to be turned into a string of its own before
    // `holder` goes out of scope.
    out.glsl = Finish(glsl);
    return out;
  }

 private:
  // Reports against the shader's own line in the first file, as these failures concern the stage
  // as a whole and have no generated line to map.
  [[noreturn]] void Fail(const std::string& message) const {
    const std::string file = desc_.fileNames.empty() ? "effect" : desc_.fileNames[0];
    throw CompileError(file + "(" + std::to_string(shader_.line) + "): error: " + StageName(shader_.stage) +
                       " shader '" + shader_.entry + "': " + message);
  }

  // Records, for each global that can be set by name, the effect parameter it comes from and its
  // GLSL name and shape. A float4x4 gives 4 columns, 4 rows and 1 element; a float4 array of 8
  // gives 1 column, 4 rows and 8 elements.
  void ReflectUniforms(spvc_resources resources, CompiledStage& out) {
    int blockNumber = 0;
    for (const spvc_reflected_resource& block : Resources(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER)) {
      const std::string blockName = prefix_ + "globals" + (blockNumber == 0 ? "" : std::to_string(blockNumber));
      ++blockNumber;
      spvc_compiler_set_name(compiler_, block.id, blockName.c_str());
      spvc_compiler_set_name(compiler_, block.base_type_id, (blockName + "_t").c_str());
      spvc_type blockType = spvc_compiler_get_type_handle(compiler_, block.base_type_id);
      const unsigned members = spvc_type_get_num_member_types(blockType);
      for (unsigned m = 0; m < members; ++m) {
        // Must be read before the member is renamed below, since this name is the only link back
        // to the effect's parameter.
        const std::string parameter = spvc_compiler_get_member_name(compiler_, block.base_type_id, m);
        // Members get plain names, so that none collides with a GLSL keyword.
        std::string member = "m";
        // The number is the member's position in the block, so members that get no slot still use
        // one up and the names stay in step with the block.
        member += std::to_string(m);
        spvc_compiler_set_member_name(compiler_, block.base_type_id, m, member.c_str());
        spvc_type type = spvc_compiler_get_type_handle(compiler_, spvc_type_get_member_type(blockType, m));
        UniformSlot slot;
        switch (spvc_type_get_basetype(type)) {
          case SPVC_BASETYPE_FP32: slot.type = BaseType::Float; break;
          case SPVC_BASETYPE_INT32: slot.type = BaseType::Int; break;
          case SPVC_BASETYPE_UINT32: slot.type = BaseType::Uint; break;
          case SPVC_BASETYPE_BOOLEAN: slot.type = BaseType::Bool; break;
          default: continue;  // structures and other kinds are not set by name
        }
        slot.parameter = parameter;
        slot.glslName = blockName + "." + member;
        slot.glslColumns = spvc_type_get_columns(type);
        slot.glslRows = spvc_type_get_vector_size(type);
        const unsigned dimensions = spvc_type_get_num_array_dimensions(type);
        // Arrays of arrays get no slot, as a slot has room for one element count only.
        if (dimensions > 1) {
          continue;
        }
        slot.elements = dimensions == 1 ? spvc_type_get_array_dimension(type, 0) : 1;
        out.uniforms.push_back(std::move(slot));
      }
    }
  }

  // Units as a Direct3D 9 compiler gives registers: an explicit register(sN) keeps N, the other samplers the
  // stage uses take the lowest free units in the order they are declared.
  void AssignSamplers(spvc_resources resources, CompiledStage& out) {
    struct Used {
      spvc_reflected_resource resource;
      int parameter;
    };
    std::vector<Used> used;
    for (const spvc_reflected_resource& r : Resources(resources, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE)) {
      const int parameter = desc_.FindParameter(r.name);
      if (parameter < 0 || desc_.parameters[parameter].type != BaseType::Sampler) {
        Fail("sampler '" + std::string(r.name) + "' is not a sampler parameter of the effect");
      }
      if (desc_.parameters[parameter].elements != 0) {
        Fail("arrays of samplers are not supported");
      }
      used.push_back({r, parameter});
    }
    // Sorts by parameter index, so that the units do not depend on the order in which SPIRV-Cross
    // lists the samplers.
    std::sort(used.begin(), used.end(), [](const Used& a, const Used& b) { return a.parameter < b.parameter; });
    const uint32_t base = shader_.stage == ShaderStage::Vertex ? kVertexSamplerBase : 0;
    const uint32_t limit = shader_.stage == ShaderStage::Vertex ? 16 : kVertexSamplerBase;
    std::vector<bool> taken(16, false);
    std::vector<int> unitOf(used.size(), -1);
    // Explicit registers are served before the rest, so that no automatic choice takes their unit.
    // In a pixel stage with A, B : register(s0) and C, B takes 0, then A takes 1 and C takes 2. A
    // register that is out of range or already taken leaves its sampler to the second loop. Vertex
    // samplers count from kVertexSamplerBase, which keeps the two stages' units apart.
    for (size_t i = 0; i < used.size(); ++i) {
      const int reg = desc_.parameters[used[i].parameter].samplerRegister;
      if (reg >= 0 && base + static_cast<uint32_t>(reg) < limit && !taken[base + reg]) {
        unitOf[i] = static_cast<int>(base) + reg;
        taken[unitOf[i]] = true;
      }
    }
    for (size_t i = 0; i < used.size(); ++i) {
      if (unitOf[i] >= 0) {
        continue;
      }
      for (uint32_t u = base; u < limit; ++u) {
        if (!taken[u]) {
          unitOf[i] = static_cast<int>(u);
          taken[u] = true;
          break;
        }
      }
      if (unitOf[i] < 0) {
        Fail("too many samplers");
      }
    }
    for (size_t i = 0; i < used.size(); ++i) {
      const std::string name = prefix_ + "s" + std::to_string(unitOf[i]);
      spvc_compiler_set_name(compiler_, used[i].resource.id, name.c_str());
      // The unit is written into the GLSL as the sampler's binding, and the entry in out.samplers
      // must carry the same number, because that is where textures are to be set.
      spvc_compiler_set_decoration(compiler_, used[i].resource.id, SpvDecorationBinding,
                                   static_cast<unsigned>(unitOf[i]));
      out.samplers.push_back({desc_.parameters[used[i].parameter].name, static_cast<uint32_t>(unitOf[i])});
    }
  }

  struct IoType {
    uint32_t components = 4;
    bool isFloat = true;
    bool plain = true;  // not an array or a matrix
  };

  IoType TypeOf(const spvc_reflected_resource& r) const {
    spvc_type type = spvc_compiler_get_type_handle(compiler_, r.type_id);
    IoType t;
    t.components = spvc_type_get_vector_size(type);
    t.isFloat = spvc_type_get_basetype(type) == SPVC_BASETYPE_FP32;
    t.plain = spvc_type_get_columns(type) == 1 && spvc_type_get_num_array_dimensions(type) == 0;
    return t;
  }

  // Settles each input and output by its semantic in one of two ways. Vertex attributes and colour
  // outputs only get a location, and SPIRV-Cross prints their declarations itself. The others get
  // an IoRewrite, whose text Finish puts in place of the printed declaration; the shader's body
  // keeps using the variable's name, which is then a macro or a declared variable.
  void RewriteInterface(spvc_resources resources, CompiledStage& out) {
    const bool vertex = shader_.stage == ShaderStage::Vertex;
    // Runs on across inputs and outputs, so an input and an output of one stage never get the same
    // name.
    int counter = 0;
    for (const bool input : {true, false}) {
      const auto list =
          Resources(resources, input ? SPVC_RESOURCE_TYPE_STAGE_INPUT : SPVC_RESOURCE_TYPE_STAGE_OUTPUT);
      for (const spvc_reflected_resource& r : list) {
        if (spvc_compiler_has_decoration(compiler_, r.id, SpvDecorationBuiltIn)) {
          continue;  // already a GL built-in (SV_ semantics glslang knows)
        }
        const char* text = spvc_compiler_get_decoration_string(compiler_, r.id, SpvDecorationUserSemantic);
        const Semantic s = ParseSemantic(text);
        const IoType type = TypeOf(r);
        // For messages only: the semantic as written, or the variable's name when it has none.
        const std::string label = text == nullptr || *text == '\0' ? std::string(r.name) : std::string(text);
        if (!type.plain) {
          Fail("'" + label + "' is an array or matrix in the stage interface; use vectors");
        }
        IoRewrite rw;
        rw.name = prefix_ + "io" + std::to_string(counter++);
        spvc_compiler_set_name(compiler_, r.id, rw.name.c_str());
        const uint32_t n = type.components;
        if (vertex && input) {
          auto location = VertexInputLocation(s);
          if (!location) {
            Fail("vertex input semantic '" + label + "' is not supported");
          }
          spvc_compiler_set_decoration(compiler_, r.id, SpvDecorationLocation, *location);
          out.inputs.push_back(*location);
          continue;  // attributes may have any width
        }
        const bool pixelOutput = !vertex && !input;
        if (pixelOutput) {
          // The semantic's index is the render target the output goes to.
          if (s.name == "COLOR" && s.index < 4) {
            spvc_compiler_set_decoration(compiler_, r.id, SpvDecorationLocation, s.index);
            continue;
          }
          if (s.name == "DEPTH" && n == 1) {
            rw.declaration = "#define " + rw.name + " gl_FragDepth\n";
          } else {
            Fail("pixel output semantic '" + label + "' is not supported");
          }
        } else if (vertex && s.name == "POSITION" && s.index == 0) {
          // Assignments in the body reach the built-in through the macro: for a float4 position
          // named ts_vs_io1 the line is "#define ts_vs_io1 gl_Position".
          rw.declaration = "#define " + rw.name + " gl_Position" + Swizzle(n) + "\n";
        } else if (vertex && s.name == "PSIZE" && s.index == 0 && n == 1) {
          rw.declaration = "#define " + rw.name + " gl_PointSize\n";
        } else if (!vertex && (s.name == "VPOS" || (s.name == "POSITION" && s.index == 0))) {
          // VPOS is the pixel's integer coordinate; gl_FragCoord holds its centre (top-left origin here).
          const std::string coord =
              s.name == "VPOS" ? "(gl_FragCoord - vec4(0.5, 0.5, 0.0, 0.0))" : "gl_FragCoord";
          // The leftmost pixel has its centre at x = 0.5 in gl_FragCoord, so VPOS reads 0 there.
          rw.declaration = "#define " + rw.name + " " + coord + Swizzle(n) + "\n";
        } else if (!vertex && s.name == "VFACE") {
          rw.declaration = "#define " + rw.name + " " + VecType(n) + "(gl_FrontFacing ? 1.0 : -1.0)\n";
        } else {
          auto location = VaryingLocation(s);
          if (!location) {
            Fail("semantic '" + label + "' is not supported between the vertex and pixel stages");
          }
          if (!type.isFloat) {
            Fail("'" + label + "' must be a float vector between the stages");
          }
          // FirstDrawVertexFormat and LinkableVertexStage work from this list, so every location
          // declared between the stages has to be in it.
          out.varyings.push_back(*location);
          if (s.name == "FOG") {
            // The fog factor is a single float, as the device's own vertex stage writes it.
            if (n != 1) {
              Fail("'" + label + "' must be a float");
            }
            rw.declaration = "layout(location = " + std::to_string(*location) + ") " + (input ? "in" : "out") +
                             " float " + rw.name + ";\n";
            rewrites_.push_back(std::move(rw));
            continue;
          }
          // Every varying is a vec4 at its location, whatever width each stage declares.
          const std::string wide = rw.name + "_v";
          // A float2 TEXCOORD0 read by the pixel stage as ts_ps_io0 becomes "layout(location = 2)
          // in vec4 ts_ps_io0_v;" followed by "#define ts_ps_io0 ts_ps_io0_v.xy". One width on
          // both sides lets a stage that writes float2 link with one that reads float4.
          rw.declaration = "layout(location = " + std::to_string(*location) + ") " + (input ? "in" : "out") +
                           " vec4 " + wide + ";\n";
          rw.declaration += "#define " + rw.name + " " + wide + Swizzle(n) + "\n";
          if (!input) {
            // The components a stage does not write would otherwise be undefined; this gives them
            // 0, 0, 0 and 1 before the shader's own code runs.
            rw.initialise = "    " + wide + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
          }
        }
        rewrites_.push_back(std::move(rw));
      }
    }
  }

  // Works on whole lines and depends on how SPIRV-Cross lays out its text: #version on the first
  // line, one declaration a line, and "void main()" and its brace on lines of their own. A change
  // in that layout has to be followed here and in LinkableVertexStage.
  std::string Finish(const std::string& glsl) const {
    std::istringstream in(glsl);
    std::string line;
    std::string out;
    std::string initialise;
    for (const IoRewrite& rw : rewrites_) {
      initialise += rw.initialise;
    }
    bool first = true;
    bool inMain = false;
    while (std::getline(in, line)) {
      if (first) {
        // GLSL wants #version ahead of any declaration, so the uniform goes right after it.
        out += line + "\n";  // #version
        if (shader_.stage == ShaderStage::Vertex) {
          out += "uniform vec2 ts_HalfPixel;\n";
        }
        first = false;
        continue;
      }
      const IoRewrite* replaced = nullptr;
      for (const IoRewrite& rw : rewrites_) {
        // The space before the name and the semicolon after it make the match exact, so that
        // ts_vs_io1 does not take the line of ts_vs_io10. Requiring "in" or "out" as a word leaves
        // other lines that end in the name alone.
        if (line.ends_with(" " + rw.name + ";") &&
            (line.find(" in ") != std::string::npos || line.find(" out ") != std::string::npos ||
             line.starts_with("in ") || line.starts_with("out "))) {
          replaced = &rw;
          break;
        }
      }
      if (replaced != nullptr) {
        out += replaced->declaration;
        continue;
      }
      out += line + "\n";
      if (line == "void main()") {
        inMain = true;
      } else if (inMain && line == "{") {
        out += initialise;
        inMain = false;
      }
    }
    if (shader_.stage == ShaderStage::Vertex) {
      // Direct3D 9 puts pixel centres on integer coordinates: every vertex stage ends with this line.
      const size_t close = out.rfind('}');
      if (close == std::string::npos) {
        Fail("unexpected GLSL output");
      }
      // Scaled by w because the division by w follows: at w = 2 the offset is doubled here and
      // halved there, so the shift on the target is the same at every depth.
      out.insert(close, "    gl_Position.xy += ts_HalfPixel * gl_Position.w;\n");
    }
    return out;
  }

  const EffectDesc& desc_;
  const ShaderDesc& shader_;
  spvc_context ctx_ = nullptr;
  spvc_compiler compiler_ = nullptr;
  std::string prefix_;
  std::vector<IoRewrite> rewrites_;
};

}  // namespace

namespace {

// The caller must hold CompilerMutex.
CompiledStage CompileStageLocked(const EffectDesc& desc, const ShaderDesc& shader) {
  InitializeGlslangOnce();
  const std::vector<uint32_t> spirv = HlslToSpirv(desc, shader);
  StageTranslator translator(desc, shader);
  return translator.Translate(spirv);
}

}  // namespace

CompiledStage CompileStage(const EffectDesc& desc, const ShaderDesc& shader) {
  std::lock_guard<std::mutex> lock(CompilerMutex());
  // Counted before the work, so a stage that fails to compile counts too.
  ++compileCount;
  return CompileStageLocked(desc, shader);
}

// Runs a tiny effect through the whole translation and throws the result away, so that what the
// libraries set up on first use is there before a real effect needs it. It calls
// CompileStageLocked directly, which keeps these stages out of StageCompileCount.
void PrepareTranslation() {
  // Each step below is one the translation takes for every effect: an #if, a modified global, a sampler and a
  // stage of each kind through glslang and SPIRV-Cross.
  static constexpr std::string_view kSource =
      "#if 1 + 1 == 2\n"
      "static const float kHalf = 0.5;\n"
      "#endif\n"
      "sampler Picture;\n"
      "float4 VS(float4 position : POSITION) : POSITION { return position * kHalf; }\n"
      "float4 PS(float2 uv : TEXCOORD0) : COLOR { return tex2D(Picture, uv); }\n"
      "technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }\n";
  const EffectDesc desc = ParseEffect(kSource, "prepare.fx", nullptr);
  std::lock_guard<std::mutex> lock(CompilerMutex());
  for (const ShaderDesc& shader : desc.shaders) {
    CompileStageLocked(desc, shader);
  }
}

// Gives the vertex stage an output for each location the pixel stage reads and it does not write,
// as a GL program whose pixel stage reads an undeclared input may not link. With vertex varyings
// {2} and pixel varyings {0, 2} it adds a vec4 ts_vs_unwritten0 at location 0, set to (0, 0, 0,
// 1). The stage passed in is left unchanged, since other pixel stages may need other additions.
std::string LinkableVertexStage(const CompiledStage& vertex, const CompiledStage& pixel) {
  std::string declarations;
  std::string initialise;
  for (const uint32_t location : pixel.varyings) {
    if (std::find(vertex.varyings.begin(), vertex.varyings.end(), location) != vertex.varyings.end()) {
      continue;
    }
    const std::string name = "ts_vs_unwritten" + std::to_string(location);
    const bool fog = location == 10;  // the fog factor is a float
    declarations +=
        "layout(location = " + std::to_string(location) + ") out " + (fog ? "float " : "vec4 ") + name + ";\n";
    initialise += "    " + name + (fog ? " = 0.0;\n" : " = vec4(0.0, 0.0, 0.0, 1.0);\n");
  }
  if (declarations.empty()) {
    return vertex.glsl;
  }
  std::string glsl = vertex.glsl;
  const size_t main = glsl.find("\nvoid main()\n{\n");
  const size_t version = glsl.find('\n');
  // Text without the expected main or a first line is handed back as it came, with nothing added.
  if (main == std::string::npos || version == std::string::npos) {
    return vertex.glsl;
  }
  // The later position is filled first: inserting the declarations near the top would move main
  // and make its offset stale.
  glsl.insert(main + std::strlen("\nvoid main()\n{\n"), initialise);
  glsl.insert(version + 1, declarations);
  return glsl;
}

uint64_t StageCompileCount() {
  std::lock_guard<std::mutex> lock(CompilerMutex());
  return compileCount;
}

// A ready-made pixel stage that passes the first colour through, with no uniforms or samplers. Its
// varyings list must name location 0 as the text does, so that LinkableVertexStage adds that
// output to a vertex stage without a colour, which then draws opaque black.
CompiledStage DiffusePixelStage() {
  CompiledStage stage;
  stage.stage = ShaderStage::Pixel;
  stage.glsl =
      "#version 450\n"
      "layout(location = 0) in vec4 ts_ps_diffuse;\n"
      "layout(location = 0) out vec4 ts_ps_color;\n"
      "void main()\n{\n    ts_ps_color = ts_ps_diffuse;\n}\n";
  stage.varyings = {0};
  return stage;
}

}  // namespace platform::fx
