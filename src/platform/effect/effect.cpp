// An effect's own state and calls: techniques, parameters, the passes' states and drawing, device loss.
#include "platform/effect/effect.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <future>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/device/warm_up.h"
#include "platform/effect/effect_internal.h"
#include "platform/effect/fx_compiler.h"
#include "platform/effect/fx_parser.h"
#include "platform/sys/diagnostics.h"

namespace platform {
namespace fx {

// Because the namespace is inline, its helpers are reached simply as fx::FloatBits,
// fx::ClampToDword and fx::ColorByte, which is how StateDword calls them further down.
inline namespace effect_internal {

// Copies the bit pattern instead of converting the value, for device states that carry a float
// inside a DWORD: 1.0f gives 0x3F800000, not 1. The memcpy avoids the undefined behaviour of
// reading a float through a DWORD pointer.
DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, sizeof d);
  return d;
}

// Brings the value into range before the cast, since casting an out-of-range double to an integer
// is undefined. Fractions are dropped: 2.9 gives 2, -1 gives 0xFFFFFFFF, 5e9 gives 0xFFFFFFFF and
// -3e9 gives 0.
DWORD ClampToDword(double v) {
  // Written as !(v > 0) and not v <= 0 so that a NaN enters this branch too; both comparisons
  // below are then false and the result is 0.
  if (!(v > 0)) {
    // Negative values keep their 32-bit two's complement pattern (e.g. a depth bias written as -1).
    return v < 0 && v >= -2147483648.0 ? static_cast<DWORD>(static_cast<int32_t>(v)) : 0u;
  }
  return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<DWORD>(v);
}

// Maps 0..1 to 0..255, clamping first and rounding to nearest: 0.5 becomes 127.5 and then 128, and
// 1.7 becomes 255.
uint32_t ColorByte(double v) {
  return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

}  // namespace effect_internal
}  // namespace fx

using fx::BaseType;
using fx::StateAssignment;
using fx::StateKind;

namespace {

using EffectState = Effect::State;

// Lists the device states that ApplySampler sets for this sampler on this unit. The two must stay
// in step: a state set there but not listed here would not be put back by End.
void CollectSamplerKeys(const fx::ParameterDesc& sampler, uint32_t unit, std::vector<fx::SavedKey>& keys) {
  for (const StateAssignment& s : sampler.samplerStates) {
    keys.push_back({fx::SavedKind::Sampler, unit, s.state});
  }
  // A texture key needs only its unit; the constant 0 as its state makes two keys for the same
  // unit equal, so TouchedStates can drop one.
  if (sampler.samplerTexture >= 0) {
    keys.push_back({fx::SavedKind::Texture, unit, 0});
  }
}

// Gathers the device states that the passes of one technique can change, so that Begin can save
// them once, before the first pass runs. The cases here must match those in BeginPass: a kind
// applied there and missing here would leak out of End.
std::vector<fx::SavedKey> TouchedStates(const fx::EffectDesc& desc, const fx::TechniqueDesc& technique,
                                        const std::vector<EffectState::Pass>& passes) {
  std::vector<fx::SavedKey> keys;
  for (size_t p = 0; p < technique.passes.size(); ++p) {
    for (const StateAssignment& s : technique.passes[p].states) {
      switch (s.kind) {
        case StateKind::Render: keys.push_back({fx::SavedKind::Render, 0, s.state}); break;
        case StateKind::TextureStage: keys.push_back({fx::SavedKind::TextureStage, s.index, s.state}); break;
        case StateKind::Sampler: keys.push_back({fx::SavedKind::Sampler, s.index, s.state}); break;
        case StateKind::Texture: keys.push_back({fx::SavedKind::Texture, s.index, 0}); break;
        case StateKind::Transform: keys.push_back({fx::SavedKind::Transform, 0, s.state}); break;
        case StateKind::SamplerObject:
          if (s.value.parameter >= 0) {
            CollectSamplerKeys(desc.parameters[s.value.parameter], s.index, keys);
          }
          break;
        default: break;
      }
    }
    // passes runs parallel to technique.passes, one entry each, and its program is null for a pass
    // without shaders. The program's sampler bindings count as well, because BeginPass applies
    // them after the pass's own states.
    if (passes[p].program) {
      for (const fx::SamplerBinding& b : passes[p].program->samplers) {
        CollectSamplerKeys(desc.parameters[b.parameter], b.unit, keys);
      }
    }
  }
  // std::unique removes only neighbouring duplicates, so the sort has to come first. A render
  // state set by three passes ends up as one key and is saved once.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

}  // namespace

Effect::Effect(Device* device, std::shared_ptr<const fx::CompiledEffect> compiled, std::unique_ptr<State> state)
    : device_(device), compiled_(std::move(compiled)), state_(std::move(state)) {
  // The effect owns the state through a unique_ptr, so this back pointer is valid for as long as
  // the effect lives.
  state_->self = this;
}

// An open Begin is ended first, while the device pointer and the saved states are still there to
// restore from. The state then leaves the warm-up queue before it is freed.
Effect::~Effect() {
  if (state_->begun) {
    End();
  }
  if (state_->IsWarmUpQueued()) {
    WarmUpOf(*device_).Forget(*state_);
  }
  // Programs are shared between effects of one source and remember whose values they hold by address: a
  // later effect at this address must not take them for its own.
  for (const auto& technique : state_->passes) {
    for (const State::Pass& pass : technique) {
      // Only this effect's own claim is cleared; if another effect has uploaded its values since,
      // its claim stays. A null owner matches no effect, so the next UploadChanged uploads
      // everything.
      if (pass.program && pass.program->owner == this) {
        pass.program->owner = nullptr;
      }
    }
  }
}

// Checks the arguments, compiles the source, builds the parameter values, links a program for each
// pass with shaders, and only then creates the effect. A failure before that point leaves *effect
// null, and the half-built state is freed by its unique_ptr.
HRESULT CreateEffect(Device* device, const void* data, size_t size, Effect** effect, std::string* errors,
                     const EffectIncludeHandler& include, const std::string& sourceName, EffectReadying readying) {
  if (effect != nullptr) {
    *effect = nullptr;  // a new reference for the caller on success
  }
  // The messages go to the caller that asks for them, else to stderr.
  auto fail = [&](const std::string& message) {
    if (errors != nullptr) {
      *errors = message;
    } else {
      std::cerr << "Effect '" << sourceName << "' cannot be made:\n" << message;
    }
    return E_FAIL;
  };
  // Null data is accepted when size is 0, which stands for an empty source.
  if (device == nullptr || (data == nullptr && size != 0) || effect == nullptr) {
    if (errors != nullptr) {
      *errors = "no device, source or result\n";
    }
    return D3DERR_INVALIDCALL;
  }
  const std::string_view source(static_cast<const char*>(data), size);
  std::shared_ptr<const fx::CompiledEffect> compiled = fx::Compile(source, sourceName, include);
  // Compile's result is read even after a failure; a non-empty errors text is what marks one.
  if (!compiled->errors.empty()) {
    return fail(compiled->errors);
  }
  const fx::EffectDesc& desc = compiled->desc;
  auto state = std::make_unique<Effect::State>();
  for (size_t i = 0; i < desc.parameters.size(); ++i) {
    Effect::State::Param p;
    // Each parameter starts from the value in the file. params is filled in the order of
    // desc.parameters, so one index, the one kept in names, serves both.
    p.values = desc.parameters[i].initial;
    state->params.push_back(std::move(p));
    state->names.emplace(desc.parameters[i].name, static_cast<int>(i));
  }
  for (const fx::TechniqueDesc& technique : desc.techniques) {
    std::vector<Effect::State::Pass> passes;
    for (const fx::PassDesc& pass : technique.passes) {
      Effect::State::Pass p;
      // A pass with neither shader keeps a null program, and BeginPass then sets a null program on
      // the device. With only one of the two, the missing stage is passed to Link as null.
      if (pass.vertexShader >= 0 || pass.pixelShader >= 0) {
        std::string linkErrors;
        p.program =
            fx::Link(*device, desc, pass.vertexShader >= 0 ? &compiled->stages[pass.vertexShader] : nullptr,
                     pass.pixelShader >= 0 ? &compiled->stages[pass.pixelShader] : nullptr, &linkErrors,
                     WarmUpOf(*device).Defers());
        if (!p.program) {
          return fail("technique '" + technique.name + "', pass '" + pass.name + "' does not link:\n" +
                      linkErrors + "\n");
        }
      }
      passes.push_back(std::move(p));
    }
    // TouchedStates reads the sampler bindings of the programs, so it runs after linking, and
    // before passes is moved away on the next line.
    state->touched.push_back(TouchedStates(desc, technique, passes));
    state->passes.push_back(std::move(passes));
  }
  // A technique of -1 means that the effect has none; Begin then refuses and GetPassCount gives 0.
  state->technique = desc.techniques.empty() ? -1 : 0;
  state->wanted.assign(desc.techniques.size(), readying == EffectReadying::AllTechniques);
  // The reference is taken before the unique_ptr is moved. Moving the pointer does not move the
  // State, so made remains valid for the call below.
  Effect::State& made = *state;
  *effect = new Effect(device, std::move(compiled), std::move(state));
  WarmPrograms(*device, **effect, made);
  return S_OK;
}

// --- Techniques ---

UINT Effect::GetTechniqueCount() const {
  return static_cast<UINT>(compiled_->desc.techniques.size());
}

// The returned text belongs to the compiled description, which this effect shares in owning, so it
// must not be freed or used after the effect is gone.
const char* Effect::GetTechniqueName(UINT index) const {
  const auto& techniques = compiled_->desc.techniques;
  return index < techniques.size() ? techniques[index].name.c_str() : nullptr;
}

namespace {

// The index of the technique of that name, or -1.
int TechniqueIndex(const fx::EffectDesc& desc, const char* name) {
  // The null test sits in the loop condition, so a null name falls through to -1. Comparison is
  // case-sensitive, and the first of two techniques with one name wins.
  for (size_t i = 0; name != nullptr && i < desc.techniques.size(); ++i) {
    if (desc.techniques[i].name == name) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Reports a name that a caller gave one of the program's own effects and that the effect lacks.
void ReportUndeclared(const EffectState& state, const char* kind, const char* name) {
  const DiagnosticHandler& handler = UndeclaredNameHandler();
  // An empty ownLabel marks an effect that never went through RequireDeclaredNames; its unknown
  // names fail without a message.
  if (state.ownLabel.empty() || !handler) {
    return;
  }
  handler("effect '" + state.ownLabel + "' declares no " + kind + " '" + (name ? name : "(null)") + "'");
}

}  // namespace

void Effect::RequireDeclaredNames(const std::string& label) {
  // An empty label is replaced, because ReportUndeclared would take it to mean that the effect is
  // not marked.
  state_->ownLabel = label.empty() ? "effect" : label;
}

HRESULT Effect::SetTechnique(const char* name) {
  // The technique is fixed between Begin and End, since the saved states and the running pass
  // index belong to the one chosen at Begin.
  if (name == nullptr || state_->begun) {
    return D3DERR_INVALIDCALL;
  }
  const int index = TechniqueIndex(compiled_->desc, name);
  if (index >= 0) {
    state_->technique = index;
    return S_OK;
  }
  ReportUndeclared(*state_, "technique", name);
  return D3DERR_INVALIDCALL;
}

const char* Effect::GetCurrentTechnique() const {
  return state_->technique < 0 ? nullptr : compiled_->desc.techniques[state_->technique].name.c_str();
}

UINT Effect::GetPassCount() const {
  return state_->technique < 0 ? 0
                               : static_cast<UINT>(compiled_->desc.techniques[state_->technique].passes.size());
}

// --- Parameters ---

namespace {

// Gives -1 both for a null name and for one the effect lacks, so callers need a single test before
// they index params.
int Find(const EffectState& state, const char* name) {
  if (name == nullptr) {
    return -1;
  }
  auto it = state.names.find(name);
  return it == state.names.end() ? -1 : it->second;
}

// Find for the setters: a name the effect lacks is reported (for the program's own effects).
int FindToSet(const EffectState& state, const char* name) {
  const int index = Find(state, name);
  if (index < 0) {
    ReportUndeclared(state, "parameter", name);
  }
  return index;
}

}  // namespace

bool Effect::HasParameter(const char* name) const {
  return Find(*state_, name) >= 0;
}

// The numeric setters all end here, so type conversion, size limits and versioning are done in one
// place. Four floats given to a float3 write three; two given to it leave the third as it was.
HRESULT Effect::SetFloatArray(const char* name, const float* values, UINT count) {
  const int index = FindToSet(*state_, name);
  if (index < 0 || values == nullptr || !compiled_->desc.parameters[index].Numeric()) {
    return D3DERR_INVALIDCALL;
  }
  const fx::ParameterDesc& desc = compiled_->desc.parameters[index];
  State::Param& p = state_->params[index];
  const size_t n = std::min<size_t>(count, p.values.size());
  for (size_t i = 0; i < n; ++i) {
    float v = values[i];
    // Values are normalised to the declared type when stored, so later readers need no conversion:
    // a bool set to 5 holds 1, and an int set to -2.7 holds -2.
    if (desc.type == BaseType::Bool) {
      v = v != 0.f ? 1.f : 0.f;
    } else if (desc.type == BaseType::Int || desc.type == BaseType::Uint) {
      v = std::trunc(v);
    }
    p.values[i] = v;
  }
  // One clock serves all parameters and only counts up, so each set gets a fresh version, even
  // when the value is unchanged. UploadChanged compares it with the version it last uploaded.
  p.version = ++state_->clock;
  return S_OK;
}

HRESULT Effect::SetFloat(const char* name, float value) {
  return SetFloatArray(name, &value, 1);
}

HRESULT Effect::SetVector(const char* name, const D3DXVECTOR4* vector) {
  if (vector == nullptr) {
    return D3DERR_INVALIDCALL;
  }
  return SetFloatArray(name, &vector->x, 4);
}

// Packs the wanted part of the 4x4 matrix tightly: a 3x3 parameter gets nine values, with the
// fourth column skipped. Passing the sixteen floats straight on would put m[0][3] where the second
// row should start.
HRESULT Effect::SetMatrix(const char* name, const D3DMATRIX* matrix) {
  const int index = FindToSet(*state_, name);
  if (index < 0 || matrix == nullptr) {
    return D3DERR_INVALIDCALL;
  }
  const fx::ParameterDesc& desc = compiled_->desc.parameters[index];
  // A one-row parameter takes the sixteen floats in sequence and SetFloatArray cuts them to size:
  // a float4 gets the first row, an array of four float4 the whole matrix.
  if (desc.rows == 1) {
    return SetFloatArray(name, &matrix->m[0][0], 16);
  }
  // A smaller matrix takes the top-left rows x columns.
  float values[16];
  size_t n = 0;
  for (uint32_t r = 0; r < desc.rows; ++r) {
    for (uint32_t c = 0; c < desc.columns; ++c) {
      values[n++] = matrix->m[r][c];
    }
  }
  return SetFloatArray(name, values, static_cast<UINT>(n));
}

// Parameters are held as floats, which represent integers exactly up to 16777216 in magnitude;
// larger ones may be rounded.
HRESULT Effect::SetInt(const char* name, INT value) {
  const float f = static_cast<float>(value);
  return SetFloatArray(name, &f, 1);
}

HRESULT Effect::SetBool(const char* name, BOOL value) {
  const float f = value != 0 ? 1.f : 0.f;
  return SetFloatArray(name, &f, 1);
}

HRESULT Effect::SetValue(const char* name, const void* data, UINT bytes) {
  const int index = FindToSet(*state_, name);
  if (index < 0 || data == nullptr) {
    return D3DERR_INVALIDCALL;
  }
  const fx::ParameterDesc& desc = compiled_->desc.parameters[index];
  // For a texture, data points at a BaseTexture pointer, not at pixels, so the pointer itself is
  // copied out and handed to SetTexture.
  if (desc.type == BaseType::Texture) {
    if (bytes < sizeof(BaseTexture*)) {
      return D3DERR_INVALIDCALL;
    }
    BaseTexture* texture = nullptr;
    std::memcpy(&texture, data, sizeof texture);
    return SetTexture(name, texture);
  }
  if (!desc.Numeric()) {
    return D3DERR_INVALIDCALL;
  }
  // Only whole 32-bit values count: 14 bytes give three values and the last two bytes are ignored.
  std::vector<float> values(bytes / 4);
  for (size_t i = 0; i < values.size(); ++i) {
    // Float data is copied bit for bit, while the other numeric types are read as 32-bit integers
    // and converted, so an integer 5 becomes 5.0f. SetFloatArray then reduces a bool to 0 or 1.
    if (desc.type == BaseType::Float) {
      std::memcpy(&values[i], static_cast<const char*>(data) + 4 * i, 4);
    } else {
      int32_t v = 0;
      std::memcpy(&v, static_cast<const char*>(data) + 4 * i, 4);
      values[i] = static_cast<float>(v);
    }
  }
  return SetFloatArray(name, values.data(), static_cast<UINT>(values.size()));
}

// The parameter holds the texture until it is replaced or a device loss clears it, and null
// unbinds it. Nothing reaches the device before the next BeginPass or CommitChanges.
HRESULT Effect::SetTexture(const char* name, BaseTexture* texture) {
  const int index = FindToSet(*state_, name);
  if (index < 0 || compiled_->desc.parameters[index].type != BaseType::Texture) {
    return D3DERR_INVALIDCALL;
  }
  State::Param& p = state_->params[index];
  p.texture = ComPtr<BaseTexture>(texture);
  p.version = ++state_->clock;
  return S_OK;
}

HRESULT Effect::GetFloatArray(const char* name, float* values, UINT count) const {
  const int index = Find(*state_, name);
  if (index < 0 || values == nullptr || !compiled_->desc.parameters[index].Numeric()) {
    return D3DERR_INVALIDCALL;
  }
  const std::vector<float>& v = state_->params[index].values;
  // Entries past the parameter's size are left untouched in the caller's buffer: asking for four
  // values of a float3 writes three.
  std::copy_n(v.begin(), std::min<size_t>(count, v.size()), values);
  return S_OK;
}

const char* Effect::GetString(const char* name) const {
  const int index = Find(*state_, name);
  if (index < 0 || compiled_->desc.parameters[index].type != BaseType::String) {
    return nullptr;
  }
  return compiled_->desc.parameters[index].text.c_str();
}

// --- Drawing ---

namespace {

// The numbers a state assignment gives, from the file or from the parameter it names, read where they
// are: every pass sets its states this way at every draw, so nothing is copied.
class StateNumbers {
 public:
  // Picks the numbers in the file or a slice of the parameter's values. For element 1 of a
  // float4[3], each is 4 and the slice is values 4 to 7. Element 5 would begin at 20, past the 12
  // values, so it gives an empty slice. The object only points at the numbers and must not outlive
  // them.
  StateNumbers(const fx::EffectDesc& desc, const EffectState& state, const StateAssignment& s) {
    if (s.value.parameter < 0) {
      literal_ = s.value.numbers.data();
      count_ = s.value.numbers.size();
      return;
    }
    const fx::ParameterDesc& p = desc.parameters[s.value.parameter];
    const std::vector<float>& v = state.params[s.value.parameter].values;
    const size_t each = static_cast<size_t>(p.rows) * p.columns;
    const size_t begin = s.value.parameterElement < 0 ? 0 : each * static_cast<size_t>(s.value.parameterElement);
    const size_t end = std::min(v.size(), begin + each);
    values_ = v.data() + std::min(begin, end);
    count_ = end - std::min(begin, end);
  }

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Numbers from the file are doubles and parameter values are floats, so both are read as double.
  // The index is not checked; callers test size or empty first.
  double operator[](size_t i) const { return literal_ != nullptr ? literal_[i] : static_cast<double>(values_[i]); }

 private:
  const double* literal_ = nullptr;
  const float* values_ = nullptr;
  size_t count_ = 0;
};

// Encodes the numbers in the form the state expects: float bits, 0 or 1, a packed colour or a
// clamped integer. No numbers at all give 0.
DWORD StateDword(const StateNumbers& n, fx::ValueType type) {
  if (n.empty()) {
    return 0;
  }
  switch (type) {
    case fx::ValueType::Float: return fx::FloatBits(static_cast<float>(n[0]));
    case fx::ValueType::Bool: return n[0] != 0 ? 1u : 0u;
    case fx::ValueType::Color:
      // Three or more numbers are colour components, with alpha taken as 1 when absent: (1, 0.5,
      // 0) gives 0xFFFF8000. With fewer, the first number is taken as a colour already packed.
      if (n.size() >= 3) {
        const double a = n.size() >= 4 ? n[3] : 1.0;
        return D3DCOLOR_ARGB(fx::ColorByte(a), fx::ColorByte(n[0]), fx::ColorByte(n[1]), fx::ColorByte(n[2]));
      }
      return fx::ClampToDword(n[0]);
    default: return fx::ClampToDword(n[0]);
  }
}

}  // namespace

// Saves what the current technique can change but applies nothing yet; that is left to BeginPass.
// Nested calls are refused, because a second Begin would overwrite the values saved by the first.
HRESULT Effect::Begin(UINT* passes, DWORD flags) {
  State& s = *state_;
  if (s.technique < 0 || s.begun) {
    return D3DERR_INVALIDCALL;
  }
  s.begun = true;
  s.pass = -1;
  s.beginFlags = flags;
  s.saved.clear();
  if ((flags & D3DXFX_DONOTSAVESTATE) == 0) {
    for (const fx::SavedKey& key : s.touched[s.technique]) {
      // Textures count as sampler state here, so D3DXFX_DONOTSAVESAMPLERSTATE skips both.
      const bool sampler = key.kind == fx::SavedKind::Sampler || key.kind == fx::SavedKind::Texture;
      if (sampler && (flags & D3DXFX_DONOTSAVESAMPLERSTATE) != 0) {
        continue;
      }
      State::Saved saved;
      saved.key = key;
      switch (key.kind) {
        case fx::SavedKind::Render:
          device_->GetRenderState(static_cast<D3DRENDERSTATETYPE>(key.state), &saved.value);
          break;
        case fx::SavedKind::TextureStage:
          device_->GetTextureStageState(key.index, static_cast<D3DTEXTURESTAGESTATETYPE>(key.state), &saved.value);
          break;
        case fx::SavedKind::Sampler:
          device_->GetSamplerState(key.index, static_cast<D3DSAMPLERSTATETYPE>(key.state), &saved.value);
          break;
        case fx::SavedKind::Texture: device_->GetTexture(key.index, &saved.texture); break;
        case fx::SavedKind::Transform:
          device_->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(key.state), &saved.matrix);
          break;
      }
      s.saved.push_back(std::move(saved));
    }
    // The program is saved whatever the shader flag says; End decides by that flag whether to put
    // it back.
    s.savedProgram = device_->GetShaderProgram();
  }
  if (passes != nullptr) {
    *passes = GetPassCount();
  }
  return S_OK;
}

namespace {

void ApplySampler(Device& device, const fx::EffectDesc& desc, const EffectState& state, int sampler,
                  uint32_t unit) {
  const fx::ParameterDesc& p = desc.parameters[sampler];
  for (const StateAssignment& s : p.samplerStates) {
    device.SetSamplerState(unit, static_cast<D3DSAMPLERSTATETYPE>(s.state),
                           StateDword(StateNumbers(desc, state, s), s.valueType));
  }
  // A sampler that names no texture leaves the unit's texture alone, while one whose texture
  // parameter is unset binds null.
  if (p.samplerTexture >= 0) {
    device.SetTexture(unit, state.params[p.samplerTexture].texture.Get());
  }
}

// Sends the program only the uniforms whose parameter changed: one uploaded at version 5 and now
// at 7 is sent and noted as 7, and one still at 5 is skipped.
void UploadChanged(EffectState& state, const void* owner, fx::LinkedProgram& linked, bool all) {
  if (!fx::EnsureLinked(linked)) {
    return;
  }
  // Version numbers come from each effect's own clock, so those left by another effect sharing the
  // program say nothing about this one's values. A change of owner therefore uploads everything.
  if (linked.owner != owner) {
    linked.owner = owner;
    all = true;
  }
  const GLuint handle = linked.program->Handle();
  for (size_t i = 0; i < linked.uniforms.size(); ++i) {
    const fx::UniformBinding& b = linked.uniforms[i];
    const EffectState::Param& p = state.params[b.parameter];
    if (all || linked.uploaded[i] != p.version) {
      fx::Upload(handle, b, p.values.data());
      linked.uploaded[i] = p.version;
    }
  }
}

}  // namespace

// Applies the pass's own states, then the program's samplers, then the changed uniforms, and sets
// the program last. Where a pass state and a program sampler touch the same unit, the program's
// sampler wins by coming later.
HRESULT Effect::BeginPass(UINT pass) {
  State& s = *state_;
  if (!s.begun || s.pass >= 0 || pass >= GetPassCount()) {
    return D3DERR_INVALIDCALL;
  }
  const fx::EffectDesc& desc = compiled_->desc;
  const fx::PassDesc& pd = desc.techniques[s.technique].passes[pass];
  for (const StateAssignment& a : pd.states) {
    switch (a.kind) {
      case StateKind::Render:
        device_->SetRenderState(static_cast<D3DRENDERSTATETYPE>(a.state),
                                StateDword(StateNumbers(desc, s, a), a.valueType));
        break;
      case StateKind::TextureStage:
        device_->SetTextureStageState(a.index, static_cast<D3DTEXTURESTAGESTATETYPE>(a.state),
                                      StateDword(StateNumbers(desc, s, a), a.valueType));
        break;
      case StateKind::Sampler:
        device_->SetSamplerState(a.index, static_cast<D3DSAMPLERSTATETYPE>(a.state),
                                 StateDword(StateNumbers(desc, s, a), a.valueType));
        break;
      case StateKind::SamplerObject:
        if (a.value.parameter >= 0) {
          ApplySampler(*device_, desc, s, a.value.parameter, a.index);
        }
        break;
      case StateKind::Texture:
        device_->SetTexture(a.index, a.value.parameter >= 0 ? s.params[a.value.parameter].texture.Get() : nullptr);
        break;
      case StateKind::Transform: {
        const StateNumbers n(desc, s, a);
        // With fewer than sixteen numbers the device's transform is left as it is. The numbers are
        // read row by row: number 6 goes to row 1, column 2.
        if (n.size() >= 16) {
          D3DMATRIX m{};
          for (int i = 0; i < 16; ++i) {
            m.m[i / 4][i % 4] = static_cast<float>(n[i]);
          }
          device_->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(a.state), &m);
        }
        break;
      }
      default: break;
    }
  }
  const State::Pass& runtime = s.passes[s.technique][pass];
  if (runtime.program) {
    for (const fx::SamplerBinding& b : runtime.program->samplers) {
      ApplySampler(*device_, desc, s, b.parameter, b.unit);
    }
    UploadChanged(s, this, *runtime.program, false);
    device_->SetShaderProgram(runtime.program->program.get());
  } else {
    // Setting null matters: otherwise the program of an earlier pass would stay in use for a pass
    // that has no shaders.
    device_->SetShaderProgram(nullptr);
  }
  s.pass = static_cast<int>(pass);
  return S_OK;
}

// Refreshes only the program's textures and uniforms. Render, sampler and transform states that
// read a parameter keep the values from BeginPass until the next BeginPass.
HRESULT Effect::CommitChanges() {
  State& s = *state_;
  if (!s.begun || s.pass < 0) {
    return D3DERR_INVALIDCALL;
  }
  const State::Pass& runtime = s.passes[s.technique][s.pass];
  if (runtime.program) {
    const fx::EffectDesc& desc = compiled_->desc;
    for (const fx::SamplerBinding& b : runtime.program->samplers) {
      const int texture = desc.parameters[b.parameter].samplerTexture;
      if (texture >= 0) {
        device_->SetTexture(b.unit, s.params[texture].texture.Get());
      }
    }
    UploadChanged(s, this, *runtime.program, false);
  }
  return S_OK;
}

HRESULT Effect::EndPass() {
  if (!state_->begun || state_->pass < 0) {
    return D3DERR_INVALIDCALL;
  }
  // Only the marker is cleared, not the device: states set by this pass stay in force for the next
  // one unless that pass sets them itself, until End restores them.
  state_->pass = -1;
  return S_OK;
}

// Puts back what Begin saved and also closes a pass left open. Its cases mirror those in Begin, so
// a new kind of key has to be added to both.
HRESULT Effect::End() {
  State& s = *state_;
  if (!s.begun) {
    return D3DERR_INVALIDCALL;
  }
  s.begun = false;
  s.pass = -1;
  // With this flag Begin saved neither states nor program, so there is nothing to restore.
  if ((s.beginFlags & D3DXFX_DONOTSAVESTATE) != 0) {
    return S_OK;
  }
  for (State::Saved& saved : s.saved) {
    const fx::SavedKey& key = saved.key;
    switch (key.kind) {
      case fx::SavedKind::Render:
        device_->SetRenderState(static_cast<D3DRENDERSTATETYPE>(key.state), saved.value);
        break;
      case fx::SavedKind::TextureStage:
        device_->SetTextureStageState(key.index, static_cast<D3DTEXTURESTAGESTATETYPE>(key.state), saved.value);
        break;
      case fx::SavedKind::Sampler:
        device_->SetSamplerState(key.index, static_cast<D3DSAMPLERSTATETYPE>(key.state), saved.value);
        break;
      case fx::SavedKind::Texture: device_->SetTexture(key.index, saved.texture.Get()); break;
      case fx::SavedKind::Transform:
        device_->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(key.state), &saved.matrix);
        break;
    }
  }
  // Clearing the list also lets go of the textures it held since Begin.
  s.saved.clear();
  if ((s.beginFlags & D3DXFX_DONOTSAVESHADERSTATE) == 0) {
    device_->SetShaderProgram(s.savedProgram);
  }
  s.savedProgram = nullptr;
  return S_OK;
}

HRESULT Effect::OnLostDevice() {
  // End comes first because the saved list may itself hold textures, which must be put back and
  // released before the parameters are gone through.
  if (state_->begun) {
    End();
  }
  // A texture parameter set to a default-pool texture (a render target) would keep it alive through the loss, and
  // the device refuses to reset while one is: the parameter lets it go, as its owner does (who makes it again
  // after the reset and sets it again before it draws with it).
  for (State::Param& p : state_->params) {
    if (p.texture && p.texture->GetPool() == D3DPOOL_DEFAULT) {
      p.texture.Reset();
      p.version = ++state_->clock;
    }
  }
  return S_OK;
}

HRESULT Effect::OnResetDevice() {
  // Only what a loss kept back, once the device is back; what is queued waits for its turn.
  if (state_->readyAtReset) {
    // The flag is cleared before the call, not after it, so that a new request made during the
    // call would not be wiped.
    state_->readyAtReset = false;
    WarmPrograms(*device_, *this, *state_);
  }
  return S_OK;
}

HRESULT Effect::ReadyTechnique(const char* name) {
  const int index = TechniqueIndex(compiled_->desc, name);
  if (index < 0) {
    return D3DERR_INVALIDCALL;
  }
  // Naming a technique again succeeds without further work. The mark is set before WarmPrograms
  // runs, because the state passed to it is what carries the request.
  if (!state_->wanted[static_cast<size_t>(index)]) {
    state_->wanted[static_cast<size_t>(index)] = true;
    WarmPrograms(*device_, *this, *state_);
  }
  return S_OK;
}

// Answers from what was asked for, not from progress: it is true as soon as the technique is
// marked, even if its programs are still waiting in the queue.
bool Effect::IsTechniqueReadied(const char* name) const {
  const int index = TechniqueIndex(compiled_->desc, name);
  return index >= 0 && state_->wanted[static_cast<size_t>(index)];
}

void Effect::ReadyAllTechniques() {
  // Returns early when nothing new is wanted, which also covers an effect without techniques,
  // since the search of an empty list gives its end.
  if (std::find(state_->wanted.begin(), state_->wanted.end(), false) == state_->wanted.end()) {
    return;
  }
  state_->wanted.assign(state_->wanted.size(), true);
  WarmPrograms(*device_, *this, *state_);
}

}  // namespace platform
