// What an effect file declares, once its framework syntax has been taken apart: parameters (with semantics,
// annotations and initial values), samplers and their states, techniques and passes with their state
// assignments and shaders, and the plain HLSL that remains for the shader compiler.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::fx {

enum class BaseType : uint8_t {
  Void,
  Bool,
  Int,
  Uint,
  Float,
  String,
  Texture,
  Sampler,
  VertexShader,
  PixelShader,
  Struct
};

enum class ShaderStage : uint8_t { Vertex, Pixel };

struct Annotation {
  std::string name;
  BaseType type = BaseType::Float;
  std::vector<float> numbers;  // numeric values, row by row
  std::string text;            // string value
};

// A value on the right of a state assignment: numbers known when the file is read, or a parameter read when
// the pass begins.
struct StateValue {
  std::vector<double> numbers;  // double keeps every 32-bit state value (colours, masks) exact
  int parameter = -1;           // index into EffectDesc::parameters
  int parameterElement = -1;    // element of an array parameter, or -1
};

enum class StateKind : uint8_t {
  Render,         // D3DRS_*
  TextureStage,   // D3DTSS_* of stage `index`
  Sampler,        // D3DSAMP_* of sampler `index`
  SamplerObject,  // Sampler[index] = s: the sampler's texture and states on unit `index`
  Texture,        // Texture[index] = t
  Transform,      // D3DTS_* + index
  VertexShader,   // handled through PassDesc
  PixelShader,
  Ignored,  // a known state this runtime does not apply (lights, materials, clip planes, constants)
};

// How a state's value becomes the device's DWORD.
enum class ValueType : uint8_t { Dword, Bool, Float, Color, Matrix, Object };

struct StateAssignment {
  StateKind kind = StateKind::Ignored;
  ValueType valueType = ValueType::Dword;
  uint32_t state = 0;  // the D3D state number
  uint32_t index = 0;  // stage, sampler or transform index
  StateValue value;
  int line = 0;
};

struct ParameterDesc {
  std::string name;
  std::string semantic;
  BaseType type = BaseType::Float;
  uint32_t rows = 1;           // 1 for scalars and vectors
  uint32_t columns = 1;        // vector size, or matrix columns
  uint32_t elements = 0;       // array length; 0 = not an array
  std::vector<float> initial;  // rows * columns * max(1, elements) values, row by row
  std::string text;            // a string parameter's value
  std::vector<Annotation> annotations;
  // Samplers: the texture parameter their sampler_state names (-1 when none), their states, and an explicit
  // register(sN) (-1 when none).
  int samplerTexture = -1;
  std::vector<StateAssignment> samplerStates;
  int samplerRegister = -1;
  int shader = -1;  // a shader variable's compiled shader (index into EffectDesc::shaders)

  uint32_t Count() const { return rows * columns * (elements == 0 ? 1 : elements); }
  bool Numeric() const {
    return type == BaseType::Bool || type == BaseType::Int || type == BaseType::Uint || type == BaseType::Float;
  }
};

// One `compile profile entry(args)` expression, made into an entry point of the plain HLSL.
struct ShaderDesc {
  ShaderStage stage = ShaderStage::Vertex;
  std::string profile;
  std::string entry;  // the function to compile in EffectDesc::hlsl
  int line = 0;
};

struct PassDesc {
  std::string name;
  std::vector<Annotation> annotations;
  std::vector<StateAssignment> states;
  int vertexShader = -1;  // index into EffectDesc::shaders; -1 = none (fixed-function vertex path)
  int pixelShader = -1;   // -1 = none
};

struct TechniqueDesc {
  std::string name;
  std::vector<Annotation> annotations;
  std::vector<PassDesc> passes;
};

// Which original line a line of the generated HLSL came from, for error messages.
struct LineOrigin {
  uint16_t file = 0;
  int line = 0;
};

struct EffectDesc {
  std::vector<ParameterDesc> parameters;
  std::vector<TechniqueDesc> techniques;
  std::vector<ShaderDesc> shaders;
  std::string hlsl;                   // the shader code with the effect framework taken out
  std::vector<LineOrigin> hlslLines;  // [generated line - 1]
  std::vector<std::string> fileNames;

  int FindParameter(const std::string& name) const {
    for (size_t i = 0; i < parameters.size(); ++i) {
      if (parameters[i].name == name) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }
};

}  // namespace platform::fx
