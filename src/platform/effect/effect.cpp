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
#include "platform/effect/fx_compiler.h"
#include "platform/effect/fx_parser.h"
#include "platform/sys/diagnostics.h"

namespace platform {
namespace fx {

// What one source compiles to, shared by every effect made from that source in the process.
struct CompiledEffect {
  EffectDesc desc;
  std::vector<CompiledStage> stages;  // [shader index of desc.shaders]
  std::string errors;                 // non-empty when the source does not compile
};

// Named rather than anonymous: Effect::State, whose linkage is external, holds some of these types.
inline namespace effect_internal {

// --- The process-wide cache of compiled sources ---

// A source's translation, made once by whichever thread asks first; the others wait for it.
struct CacheEntry {
  std::shared_future<std::shared_ptr<const CompiledEffect>> result;
  std::string sourceName;  // the name its messages give the source
};

struct SourceCache {
  std::mutex mutex;
  // By source text alone: a translation does not depend on the name, which only its error messages carry.
  std::unordered_map<std::string, CacheEntry> bySource;
  // Sources that failed under another name, by name and text, so that each name gets its own messages.
  std::unordered_map<std::string, CacheEntry> byNameAndSource;
};

SourceCache& Cache() {
  static SourceCache cache;
  return cache;
}

std::shared_ptr<const CompiledEffect> Translate(std::string_view source, const std::string& sourceName,
                                                const EffectIncludeHandler& include) {
  auto compiled = std::make_shared<CompiledEffect>();
  try {
    compiled->desc = ParseEffect(source, sourceName, include);
    for (const ShaderDesc& shader : compiled->desc.shaders) {
      compiled->stages.push_back(CompileStage(compiled->desc, shader));
    }
  } catch (const std::exception& e) {
    compiled->errors = e.what();
    if (compiled->errors.empty() || compiled->errors.back() != '\n') {
      compiled->errors.push_back('\n');
    }
  }
  return compiled;
}

// The entry of `key` in `table`, under the cache's lock, and the promise this caller must keep when the entry is
// new (null when it was found).
std::pair<CacheEntry, std::shared_ptr<std::promise<std::shared_ptr<const CompiledEffect>>>> FindOrClaim(
    std::unordered_map<std::string, CacheEntry>& table, const std::string& key, const std::string& sourceName) {
  auto it = table.find(key);
  if (it != table.end()) {
    return {it->second, nullptr};
  }
  auto promise = std::make_shared<std::promise<std::shared_ptr<const CompiledEffect>>>();
  CacheEntry entry{promise->get_future().share(), sourceName};
  table.emplace(key, entry);
  return {entry, promise};
}

// Sources translated by CreateEffect's own caller, and ahead on the worker.
std::atomic<uint64_t> translatedByCallers{0};
std::atomic<uint64_t> translatedAhead{0};

std::shared_ptr<const CompiledEffect> Compile(std::string_view source, const std::string& sourceName,
                                              const EffectIncludeHandler& include, bool ahead = false) {
  SourceCache& cache = Cache();
  std::string key(source);
  std::unique_lock<std::mutex> lock(cache.mutex);
  auto [entry, claim] = FindOrClaim(cache.bySource, key, sourceName);
  lock.unlock();
  if (claim) {
    ++(ahead ? translatedAhead : translatedByCallers);
    claim->set_value(Translate(source, sourceName, include));
  }
  std::shared_ptr<const CompiledEffect> compiled = entry.result.get();
  if (compiled->errors.empty() || entry.sourceName == sourceName) {
    return compiled;
  }
  key.insert(0, 1, '\0');
  key.insert(0, sourceName);
  lock.lock();
  auto [named, namedClaim] = FindOrClaim(cache.byNameAndSource, key, sourceName);
  lock.unlock();
  if (namedClaim) {
    namedClaim->set_value(Translate(source, sourceName, include));
  }
  return named.result.get();
}

// --- Programs linked on a device, shared by the effects that use the same pair of stages ---

struct UniformBinding {
  int location = -1;
  int parameter = -1;
  BaseType type = BaseType::Float;
  uint32_t columns = 1;  // GLSL columns (matrices) ...
  uint32_t rows = 1;     // ... and rows; vectors have one column of `rows` components
  uint32_t elements = 1;
};

struct SamplerBinding {
  uint32_t unit = 0;
  int parameter = -1;
};

struct LinkedProgram {
  std::unique_ptr<ShaderProgram> program;  // null until linked, and for good when the link failed
  // What the link needs (a program made while first draws are deferred links later: see Link).
  Device* device = nullptr;
  const EffectDesc* desc = nullptr;
  const CompiledStage* vertex = nullptr;
  const CompiledStage* pixel = nullptr;
  bool linkTried = false;
  std::vector<UniformBinding> uniforms;
  std::vector<SamplerBinding> samplers;
  // The effect whose values the program's uniforms hold, and the version of each it holds.
  const void* owner = nullptr;
  std::vector<uint64_t> uploaded;
  // True once the program has drawn (see WarmPrograms).
  bool warmed = false;
  // Its first draw made later was handed to the device's worker first, with this ticket (0: no worker).
  bool handed = false;
  uint64_t aheadTicket = 0;
};

struct ProgramKey {
  const Device* device;
  const CompiledStage* vertex;
  const CompiledStage* pixel;
  auto operator<=>(const ProgramKey&) const = default;
};

// Links the program of `linked` on its device, once; false, with the driver's messages in *errors, when it does
// not link.
bool FinishLink(LinkedProgram& linked, std::string* errors) {
  if (linked.linkTried) {
    return linked.program != nullptr;
  }
  linked.linkTried = true;
  const CompiledStage* vertex = linked.vertex;
  const CompiledStage* pixel = linked.pixel;
  const EffectDesc& desc = *linked.desc;
  linked.program = linked.device->CreateShaderProgram(
      vertex != nullptr ? LinkableVertexStage(*vertex, *pixel) : std::string(), pixel->glsl, errors);
  if (!linked.program) {
    return false;
  }
  for (const CompiledStage* stage : {vertex, pixel}) {
    if (stage == nullptr) {
      continue;
    }
    for (const UniformSlot& slot : stage->uniforms) {
      UniformBinding b;
      b.location = linked.program->UniformLocation(slot.glslName.c_str());
      b.parameter = desc.FindParameter(slot.parameter);
      if (b.location < 0 || b.parameter < 0 || !desc.parameters[b.parameter].Numeric()) {
        continue;
      }
      b.type = slot.type;
      b.columns = slot.glslColumns;
      b.rows = slot.glslRows;
      b.elements = std::min(slot.elements, std::max(1u, desc.parameters[b.parameter].elements));
      // The parameter's values must cover what the uniform reads.
      if (static_cast<size_t>(b.columns) * b.rows * b.elements > desc.parameters[b.parameter].Count()) {
        continue;
      }
      linked.uniforms.push_back(b);
    }
  }
  linked.uploaded.assign(linked.uniforms.size(), 0);
  return true;
}

// A program that was made to link later links at its first use; one that does not link then draws nothing of
// its own (the message goes to stderr).
bool EnsureLinked(LinkedProgram& linked) {
  if (linked.linkTried) {
    return linked.program != nullptr;
  }
  std::string errors;
  if (FinishLink(linked, &errors)) {
    return true;
  }
  std::cerr << "An effect's program does not link:\n" << errors << "\n";
  return false;
}

// The program of a pass, shared by every effect of the same source on the device. With `later`, a new program is
// linked at its first draw (see WarmPrograms) or first use rather than now.
std::shared_ptr<LinkedProgram> Link(Device& device, const EffectDesc& desc, const CompiledStage* vertex,
                                    const CompiledStage* pixel, std::string* errors, bool later) {
  static std::mutex mutex;
  static std::map<ProgramKey, std::weak_ptr<LinkedProgram>> programs;
  static const CompiledStage diffuse = DiffusePixelStage();
  if (pixel == nullptr) {
    pixel = &diffuse;
  }
  const ProgramKey key{&device, vertex, pixel};
  std::lock_guard<std::mutex> lock(mutex);
  if (auto existing = programs[key].lock()) {
    return existing;
  }
  auto linked = std::make_shared<LinkedProgram>();
  linked->device = &device;
  linked->desc = &desc;
  linked->vertex = vertex;
  linked->pixel = pixel;
  for (const CompiledStage* stage : {vertex, pixel}) {
    if (stage != nullptr) {
      for (const SamplerSlot& slot : stage->samplers) {
        linked->samplers.push_back({slot.unit, desc.FindParameter(slot.parameter)});
      }
    }
  }
  if (!later && !FinishLink(*linked, errors)) {
    return nullptr;
  }
  programs[key] = linked;
  return linked;
}

void Upload(GLuint program, const UniformBinding& b, const float* values) {
  const GLsizei n = static_cast<GLsizei>(b.elements);
  const int size = static_cast<int>(b.columns * b.rows);
  if (b.type == BaseType::Float) {
    if (b.columns == 1) {
      switch (b.rows) {
        case 1: glProgramUniform1fv(program, b.location, n, values); return;
        case 2: glProgramUniform2fv(program, b.location, n, values); return;
        case 3: glProgramUniform3fv(program, b.location, n, values); return;
        default: glProgramUniform4fv(program, b.location, n, values); return;
      }
    }
    // HLSL rows are the GLSL matrix's columns (the compiler keeps mul(v, M) as M * v), so the row-major values
    // go in as they are.
    using MatrixUpload = void (*)(GLuint, GLint, GLsizei, GLboolean, const GLfloat*);
    static const MatrixUpload kUploads[3][3] = {
        {glProgramUniformMatrix2fv, glProgramUniformMatrix2x3fv, glProgramUniformMatrix2x4fv},
        {glProgramUniformMatrix3x2fv, glProgramUniformMatrix3fv, glProgramUniformMatrix3x4fv},
        {glProgramUniformMatrix4x2fv, glProgramUniformMatrix4x3fv, glProgramUniformMatrix4fv}};
    if (b.columns >= 2 && b.columns <= 4 && b.rows >= 2 && b.rows <= 4) {
      kUploads[b.columns - 2][b.rows - 2](program, b.location, n, GL_FALSE, values);
    }
    return;
  }
  if (b.columns != 1) {
    return;
  }
  std::vector<GLint> ints(static_cast<size_t>(size) * b.elements);
  for (size_t i = 0; i < ints.size(); ++i) {
    const float v = values[i];
    if (b.type == BaseType::Int) {
      ints[i] = static_cast<GLint>(std::clamp(v, -2147483648.f, 2147483520.f));
    } else {
      // Unsigned and boolean components (the compiler gives a bool parameter as a uint).
      ints[i] = static_cast<GLint>(v <= 0.f ? 0u : static_cast<GLuint>(std::min(v, 4294967040.f)));
    }
  }
  if (b.type == BaseType::Int) {
    switch (b.rows) {
      case 1: glProgramUniform1iv(program, b.location, n, ints.data()); return;
      case 2: glProgramUniform2iv(program, b.location, n, ints.data()); return;
      case 3: glProgramUniform3iv(program, b.location, n, ints.data()); return;
      default: glProgramUniform4iv(program, b.location, n, ints.data()); return;
    }
  }
  const auto* uints = reinterpret_cast<const GLuint*>(ints.data());
  switch (b.rows) {
    case 1: glProgramUniform1uiv(program, b.location, n, uints); return;
    case 2: glProgramUniform2uiv(program, b.location, n, uints); return;
    case 3: glProgramUniform3uiv(program, b.location, n, uints); return;
    default: glProgramUniform4uiv(program, b.location, n, uints); return;
  }
}

DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, sizeof d);
  return d;
}

DWORD ClampToDword(double v) {
  if (!(v > 0)) {
    // Negative values keep their 32-bit two's complement pattern (e.g. a depth bias written as -1).
    return v < 0 && v >= -2147483648.0 ? static_cast<DWORD>(static_cast<int32_t>(v)) : 0u;
  }
  return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<DWORD>(v);
}

uint32_t ColorByte(double v) {
  return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

// The states a technique's passes change, as keys into the device's state, saved at Begin.
enum class SavedKind : uint8_t { Render, TextureStage, Sampler, Texture, Transform };
struct SavedKey {
  SavedKind kind;
  uint32_t index;
  uint32_t state;
  auto operator<=>(const SavedKey&) const = default;
};

}  // namespace effect_internal
}  // namespace fx

using fx::BaseType;
using fx::StateAssignment;
using fx::StateKind;

// An effect's state is the warm-up service's item: its links and first draws made later, a step at a time.
struct Effect::State final : WarmUpItem {
  Step WarmStep() override;

  struct Param {
    std::vector<float> values;
    ComPtr<BaseTexture> texture;
    uint64_t version = 1;
  };
  struct Pass {
    std::shared_ptr<fx::LinkedProgram> program;  // null: the fixed-function pipeline
  };
  struct Saved {
    fx::SavedKey key;
    DWORD value = 0;
    ComPtr<BaseTexture> texture;
    D3DMATRIX matrix{};
  };

  std::vector<Param> params;
  std::unordered_map<std::string, int> names;
  std::vector<std::vector<Pass>> passes;           // [technique][pass]
  std::vector<std::vector<fx::SavedKey>> touched;  // [technique]: the states its passes change
  std::vector<bool> wanted;                        // [technique]: its programs are to be readied
  int technique = -1;
  bool begun = false;
  int pass = -1;
  DWORD beginFlags = 0;
  std::vector<Saved> saved;
  ShaderProgram* savedProgram = nullptr;
  uint64_t clock = 1;
  std::string ownLabel;  // set for the program's own effects, whose callers must name what they declare
  // Programs a lost device kept from being readied at once: the reset that brings the device back readies them.
  bool readyAtReset = false;
  Effect* self = nullptr;  // the effect of this state
};

namespace {

using EffectState = Effect::State;

void CollectSamplerKeys(const fx::ParameterDesc& sampler, uint32_t unit, std::vector<fx::SavedKey>& keys) {
  for (const StateAssignment& s : sampler.samplerStates) {
    keys.push_back({fx::SavedKind::Sampler, unit, s.state});
  }
  if (sampler.samplerTexture >= 0) {
    keys.push_back({fx::SavedKind::Texture, unit, 0});
  }
}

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
    if (passes[p].program) {
      for (const fx::SamplerBinding& b : passes[p].program->samplers) {
        CollectSamplerKeys(desc.parameters[b.parameter], b.unit, keys);
      }
    }
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

}  // namespace

Effect::Effect(Device* device, std::shared_ptr<const fx::CompiledEffect> compiled, std::unique_ptr<State> state)
    : device_(device), compiled_(std::move(compiled)), state_(std::move(state)) {
  state_->self = this;
}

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
      if (pass.program && pass.program->owner == this) {
        pass.program->owner = nullptr;
      }
    }
  }
}

DWORD FirstDrawVertexFormat(const fx::CompiledStage* vertex, const fx::CompiledStage* pixel) {
  if (vertex == nullptr) {
    // The device's own vertex stage: the colours and coordinate sets the pixel stage reads (locations 0 and 1
    // the colours, 2 + n coordinate set n).
    DWORD format = D3DFVF_XYZ;
    DWORD coordinateSets = 1;
    static const std::vector<uint32_t> none;
    for (const uint32_t location : pixel != nullptr ? pixel->varyings : none) {
      if (location == 0) {
        format |= D3DFVF_DIFFUSE;
      } else if (location == 1) {
        format |= D3DFVF_SPECULAR;
      } else if (location >= 2 && location < 10) {
        coordinateSets = std::max<DWORD>(coordinateSets, location - 1);
      }
    }
    return format | (coordinateSets << D3DFVF_TEXCOUNT_SHIFT);
  }
  DWORD format = D3DFVF_XYZ;
  DWORD coordinateSets = 1;
  for (const uint32_t location : vertex->inputs) {
    if (location == 1) {
      format |= D3DFVF_NORMAL;
    } else if (location == 2) {
      format |= D3DFVF_DIFFUSE;
    } else if (location == 11) {
      format |= D3DFVF_SPECULAR;
    } else if (location >= 3 && location < 11) {
      coordinateSets = std::max<DWORD>(coordinateSets, location - 2);
    }
  }
  return format | (coordinateSets << D3DFVF_TEXCOUNT_SHIFT);
}

FirstDrawTexture FirstDrawTextureFor(DWORD vertexFormat) {
  if ((vertexFormat & D3DFVF_DIFFUSE) != 0) {
    return {4, 4, false};
  }
  return {3, 3, true};
}

namespace {

// Bytes a vertex of `format` takes (the formats FirstDrawVertexFormat makes: two floats a coordinate set).
UINT VertexStride(DWORD format) {
  UINT stride = 12;
  stride += (format & D3DFVF_NORMAL) != 0 ? 12 : 0;
  stride += (format & D3DFVF_DIFFUSE) != 0 ? 4 : 0;
  stride += (format & D3DFVF_SPECULAR) != 0 ? 4 : 0;
  return stride + 8 * ((format & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
}

// A software GL driver finishes a program's machine code for the states it draws with at the first draw that
// uses it, which takes a tenth of a second or more: done in the show, that freezes it at the slide that brings the
// effect in. So each pass of a new program draws here once, with the pass's states, a triangle of no area that
// colours no pixel, into a small target of the format the slides draw their effects into (with no depth buffer,
// as they do: format and depth buffer are part of what the driver compiles for), its samplers reading a small
// texture of the shape the program will read (see FirstDrawTextureFor), with vertices of the format the
// program reads (see FirstDrawVertexFormat: the vertex layout is part of it too).
// The device's target, depth buffer, viewport, scissor rectangle, vertex format and stream are put back
// afterwards, the pass's own states by End. Programs already readied (shared with an effect made before) are left
// alone.
//
// While the device's warm-up service defers (WarmUpService::Deferral) the effect is queued instead, and the
// service's step draws its passes later, `maxPasses` steps at a time (a link of a program made to link later, or a
// first draw). Answers how many steps it took. Drawn later, each pass is first handed to the device's worker
// (WarmUpService::HandDrawAhead),
// which draws it on a context of its own, and drawn here only once the worker has done it (checked at each call,
// never waited on); `waiting` tells whether passes are left that wait for the worker.
size_t WarmPrograms(Device& device, Effect& effect, Effect::State& state,
                    size_t maxPasses = std::numeric_limits<size_t>::max(), bool* waiting = nullptr) {
  bool any = false;  // a program to link (made to link later) or a wanted one to draw first
  for (size_t t = 0; t < state.passes.size(); ++t) {
    for (const Effect::State::Pass& pass : state.passes[t]) {
      any = any || (pass.program && (!pass.program->linkTried || (state.wanted[t] && !pass.program->warmed)));
    }
  }
  if (!any) {
    return 0;
  }
  WarmUpService& service = WarmUpOf(device);
  const bool later = maxPasses != std::numeric_limits<size_t>::max();
  // An effect queued is drawn only by the service's step, a few passes a frame, whoever asks for its programs at
  // once: a slide that starts resets every effect of the document, also those of the slides built ahead.
  if (!later && (service.Defers() || state.IsWarmUpQueued())) {
    service.Queue(state);
    return 0;
  }
  if (state.begun) {
    if (waiting != nullptr) {
      *waiting = true;  // its turn comes once End is called
    }
    return 0;
  }
  // A lost device draws nothing: the reset that brings it back readies what was asked at once, and the queue
  // waits for it.
  if (device.TestCooperativeLevel() != D3D_OK) {
    state.readyAtReset = state.readyAtReset || !later;
    return 0;
  }
  // Programs made to link later link first, each a step of its own.
  size_t drawn = 0;
  for (const auto& technique : state.passes) {
    for (const Effect::State::Pass& pass : technique) {
      if (pass.program && !pass.program->linkTried) {
        if (drawn >= maxPasses) {
          return drawn;
        }
        fx::EnsureLinked(*pass.program);
        ++drawn;
      }
    }
  }
  if (drawn >= maxPasses) {
    return drawn;
  }
  if (later) {
    // Nothing to do here while every pass left waits for the worker.
    bool ready = false, pending = false;
    for (size_t t = 0; t < state.passes.size(); ++t) {
      for (const Effect::State::Pass& pass : state.passes[t]) {
        const fx::LinkedProgram* program = pass.program.get();
        if (!state.wanted[t] || !program || program->warmed || !program->program) {
          continue;
        }
        const bool done = !program->handed || service.IsDrawAheadDone(program->aheadTicket);
        ready = ready || done;
        pending = pending || !done;
      }
    }
    if (waiting != nullptr) {
      *waiting = pending;
    }
    if (!ready) {
      return drawn;
    }
  }
  const size_t linkedNow = drawn;
  ComPtr<VertexBuffer> stream;
  UINT streamOffset = 0, streamStride = 0;
  DWORD fvf = 0;
  ComPtr<Texture> target;
  // The two stand-ins the samplers read (see FirstDrawTextureFor), each made at its first use here.
  ComPtr<Texture> standIns[2];
  const auto standIn = [&](const FirstDrawTexture& shape) -> Texture* {
    ComPtr<Texture>& made = standIns[shape.renderTarget ? 1 : 0];
    if (!made) {
      device.CreateTexture(shape.width, shape.height, 1, shape.renderTarget ? D3DUSAGE_RENDERTARGET : 0,
                           D3DFMT_A8R8G8B8, shape.renderTarget ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, &made,
                           nullptr);
    }
    return made.Get();
  };
  ComPtr<Surface> targetLevel, savedTarget, savedDepth;
  D3DVIEWPORT9 savedViewport{};
  RECT savedScissor{};
  if (FAILED(device.GetFVF(&fvf)) || FAILED(device.GetStreamSource(0, &stream, &streamOffset, &streamStride)) ||
      FAILED(device.GetRenderTarget(0, &savedTarget)) || FAILED(device.GetViewport(&savedViewport)) ||
      FAILED(device.GetScissorRect(&savedScissor)) ||
      FAILED(device.CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                  nullptr)) ||
      FAILED(target->GetSurfaceLevel(0, &targetLevel))) {
    return 0;
  }
  device.GetDepthStencilSurface(&savedDepth);  // none bound is an answer too
  device.SetRenderTarget(0, targetLevel.Get());
  device.SetDepthStencilSurface(nullptr);
  // The device's own vertex stage comes in variants, lit or not, clipped or not: the first draw here takes the
  // one the image-space passes draw with, unlit and unclipped.
  DWORD savedLighting = FALSE, savedClipPlanes = 0;
  device.GetRenderState(D3DRS_LIGHTING, &savedLighting);
  device.GetRenderState(D3DRS_CLIPPLANEENABLE, &savedClipPlanes);
  device.SetRenderState(D3DRS_LIGHTING, FALSE);
  device.SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  // Three equal vertices: whatever a vertex stage makes of them, the triangle has no area. The largest format
  // (position, normal, two colours, eight coordinate sets) is 96 bytes a vertex.
  float vertices[3 * 24];
  const D3DCOLOR white = 0xFFFFFFFF;
  const int chosen = state.technique;
  for (size_t t = 0; t < state.passes.size(); ++t) {
    if (!state.wanted[t]) {
      continue;
    }
    state.technique = static_cast<int>(t);
    UINT passes = 0;
    effect.Begin(&passes, 0);
    for (UINT p = 0; p < passes && p < state.passes[t].size() && drawn < maxPasses; ++p) {
      fx::LinkedProgram* program = state.passes[t][p].program.get();
      if (!program || program->warmed || !program->program ||
          (later && program->handed && !service.IsDrawAheadDone(program->aheadTicket))) {
        continue;
      }
      effect.BeginPass(p);
      const DWORD format = FirstDrawVertexFormat(program->vertex, program->pixel);
      Texture* const texture = standIn(FirstDrawTextureFor(format));
      for (const fx::SamplerBinding& b : program->samplers) {
        device.SetTexture(b.unit, texture);
      }
      if (later && !program->handed) {
        program->handed = true;
        program->aheadTicket = service.HandDrawAhead(format);
        if (!service.IsDrawAheadDone(program->aheadTicket)) {
          if (waiting != nullptr) {
            *waiting = true;
          }
          effect.EndPass();
          continue;
        }
      }
      ++drawn;
      // Matrices of a new effect are zero, and a vertex stage that multiplies by them puts every vertex at w = 0,
      // where the driver drops the triangle before it compiles its set-up code: they draw as the identity here,
      // and go back to the effect's values at the pass's next use.
      std::vector<size_t> replaced;
      for (size_t i = 0; i < program->uniforms.size(); ++i) {
        const fx::UniformBinding& b = program->uniforms[i];
        if (b.type == BaseType::Float && b.columns == 4 && b.rows == 4) {
          std::vector<float> identity(16 * static_cast<size_t>(b.elements), 0.f);
          for (size_t k = 0; k < identity.size(); ++k) {
            identity[k] = k % 16 % 5 == 0 ? 1.f : 0.f;
          }
          fx::Upload(program->program->Handle(), b, identity.data());
          replaced.push_back(i);
        }
      }
      const UINT stride = VertexStride(format);
      std::fill(std::begin(vertices), std::end(vertices), 0.5f);
      // White colours, after the position and normal.
      const size_t colour = (format & D3DFVF_NORMAL) != 0 ? 24 : 12;
      const size_t colours = ((format & D3DFVF_DIFFUSE) != 0 ? 1 : 0) + ((format & D3DFVF_SPECULAR) != 0 ? 1 : 0);
      for (size_t v = 0; v < 3; ++v) {
        for (size_t c = 0; c < colours; ++c) {
          std::memcpy(reinterpret_cast<unsigned char*>(vertices) + v * stride + colour + 4 * c, &white, 4);
        }
      }
      device.SetFVF(format);
      device.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, stride);
      for (size_t i : replaced) {
        program->uploaded[i] = 0;
      }
      effect.EndPass();
      program->warmed = true;
    }
    effect.End();
    if (drawn >= maxPasses) {
      break;
    }
  }
  state.technique = chosen;
  device.SetRenderTarget(0, savedTarget.Get());
  device.SetDepthStencilSurface(savedDepth.Get());
  device.SetViewport(&savedViewport);
  device.SetScissorRect(&savedScissor);
  device.SetRenderState(D3DRS_LIGHTING, savedLighting);
  device.SetRenderState(D3DRS_CLIPPLANEENABLE, savedClipPlanes);
  device.SetFVF(fvf);
  device.SetStreamSource(0, stream.Get(), streamOffset, streamStride);
  service.CountFirstDraws(drawn - linkedNow);
  return drawn;
}

}  // namespace

WarmUpItem::Step Effect::State::WarmStep() {
  bool waiting = false;
  if (WarmPrograms(*self->device_, *self, *this, 1, &waiting) > 0) {
    return Step::kDid;
  }
  return waiting ? Step::kWaiting : Step::kDone;
}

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
  if (device == nullptr || (data == nullptr && size != 0) || effect == nullptr) {
    if (errors != nullptr) {
      *errors = "no device, source or result\n";
    }
    return D3DERR_INVALIDCALL;
  }
  const std::string_view source(static_cast<const char*>(data), size);
  std::shared_ptr<const fx::CompiledEffect> compiled = fx::Compile(source, sourceName, include);
  if (!compiled->errors.empty()) {
    return fail(compiled->errors);
  }
  const fx::EffectDesc& desc = compiled->desc;
  auto state = std::make_unique<Effect::State>();
  for (size_t i = 0; i < desc.parameters.size(); ++i) {
    Effect::State::Param p;
    p.values = desc.parameters[i].initial;
    state->params.push_back(std::move(p));
    state->names.emplace(desc.parameters[i].name, static_cast<int>(i));
  }
  for (const fx::TechniqueDesc& technique : desc.techniques) {
    std::vector<Effect::State::Pass> passes;
    for (const fx::PassDesc& pass : technique.passes) {
      Effect::State::Pass p;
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
    state->touched.push_back(TouchedStates(desc, technique, passes));
    state->passes.push_back(std::move(passes));
  }
  state->technique = desc.techniques.empty() ? -1 : 0;
  state->wanted.assign(desc.techniques.size(), readying == EffectReadying::AllTechniques);
  Effect::State& made = *state;
  *effect = new Effect(device, std::move(compiled), std::move(state));
  WarmPrograms(*device, **effect, made);
  return S_OK;
}

// --- Techniques ---

UINT Effect::GetTechniqueCount() const {
  return static_cast<UINT>(compiled_->desc.techniques.size());
}

const char* Effect::GetTechniqueName(UINT index) const {
  const auto& techniques = compiled_->desc.techniques;
  return index < techniques.size() ? techniques[index].name.c_str() : nullptr;
}

namespace {

// The index of the technique of that name, or -1.
int TechniqueIndex(const fx::EffectDesc& desc, const char* name) {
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
  if (state.ownLabel.empty() || !handler) {
    return;
  }
  handler("effect '" + state.ownLabel + "' declares no " + kind + " '" + (name ? name : "(null)") + "'");
}

}  // namespace

void Effect::RequireDeclaredNames(const std::string& label) {
  state_->ownLabel = label.empty() ? "effect" : label;
}

HRESULT Effect::SetTechnique(const char* name) {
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
    if (desc.type == BaseType::Bool) {
      v = v != 0.f ? 1.f : 0.f;
    } else if (desc.type == BaseType::Int || desc.type == BaseType::Uint) {
      v = std::trunc(v);
    }
    p.values[i] = v;
  }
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

HRESULT Effect::SetMatrix(const char* name, const D3DMATRIX* matrix) {
  const int index = FindToSet(*state_, name);
  if (index < 0 || matrix == nullptr) {
    return D3DERR_INVALIDCALL;
  }
  const fx::ParameterDesc& desc = compiled_->desc.parameters[index];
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
  std::vector<float> values(bytes / 4);
  for (size_t i = 0; i < values.size(); ++i) {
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
  double operator[](size_t i) const { return literal_ != nullptr ? literal_[i] : static_cast<double>(values_[i]); }

 private:
  const double* literal_ = nullptr;
  const float* values_ = nullptr;
  size_t count_ = 0;
};

DWORD StateDword(const StateNumbers& n, fx::ValueType type) {
  if (n.empty()) {
    return 0;
  }
  switch (type) {
    case fx::ValueType::Float: return fx::FloatBits(static_cast<float>(n[0]));
    case fx::ValueType::Bool: return n[0] != 0 ? 1u : 0u;
    case fx::ValueType::Color:
      if (n.size() >= 3) {
        const double a = n.size() >= 4 ? n[3] : 1.0;
        return D3DCOLOR_ARGB(fx::ColorByte(a), fx::ColorByte(n[0]), fx::ColorByte(n[1]), fx::ColorByte(n[2]));
      }
      return fx::ClampToDword(n[0]);
    default: return fx::ClampToDword(n[0]);
  }
}

}  // namespace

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
  if (p.samplerTexture >= 0) {
    device.SetTexture(unit, state.params[p.samplerTexture].texture.Get());
  }
}

void UploadChanged(EffectState& state, const void* owner, fx::LinkedProgram& linked, bool all) {
  if (!fx::EnsureLinked(linked)) {
    return;
  }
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
    device_->SetShaderProgram(nullptr);
  }
  s.pass = static_cast<int>(pass);
  return S_OK;
}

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
  state_->pass = -1;
  return S_OK;
}

HRESULT Effect::End() {
  State& s = *state_;
  if (!s.begun) {
    return D3DERR_INVALIDCALL;
  }
  s.begun = false;
  s.pass = -1;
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
  s.saved.clear();
  if ((s.beginFlags & D3DXFX_DONOTSAVESHADERSTATE) == 0) {
    device_->SetShaderProgram(s.savedProgram);
  }
  s.savedProgram = nullptr;
  return S_OK;
}

HRESULT Effect::OnLostDevice() {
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
  if (!state_->wanted[static_cast<size_t>(index)]) {
    state_->wanted[static_cast<size_t>(index)] = true;
    WarmPrograms(*device_, *this, *state_);
  }
  return S_OK;
}

bool Effect::IsTechniqueReadied(const char* name) const {
  const int index = TechniqueIndex(compiled_->desc, name);
  return index >= 0 && state_->wanted[static_cast<size_t>(index)];
}

void Effect::ReadyAllTechniques() {
  if (std::find(state_->wanted.begin(), state_->wanted.end(), false) == state_->wanted.end()) {
    return;
  }
  state_->wanted.assign(state_->wanted.size(), true);
  WarmPrograms(*device_, *this, *state_);
}

void PrepareEffectSource(Device& device, std::string_view source, const std::string& sourceName) {
  if (source.empty()) {
    return;
  }
  std::string text(source);
  WarmUpOf(device).QueueTranslation(text, [text, sourceName] { fx::Compile(text, sourceName, {}, true); });
}

uint64_t EffectsTranslatedAhead() {
  return fx::translatedAhead.load();
}

uint64_t EffectsTranslatedByCallers() {
  return fx::translatedByCallers.load();
}

}  // namespace platform
