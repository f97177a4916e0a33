// Effects: Direct3D 9 effect files (HLSL shaders with parameters, samplers, techniques and passes) drawn on the
// device. An effect is made from its source text; callers choose a technique by name, set parameters by name and
// run the passes:
//
//   ComPtr<Effect> fx;
//   if (SUCCEEDED(CreateEffect(device, source.data(), source.size(), &fx, nullptr))) {
//     fx->SetTechnique("Main");
//     fx->SetTexture("Background", texture);
//     UINT passes = 0;
//     fx->Begin(&passes, 0);
//     for (UINT i = 0; i < passes; ++i) { fx->BeginPass(i); device->DrawPrimitive(...); fx->EndPass(); }
//     fx->End();
//   }
//
// Rules kept from the runtime the effect files were written for:
// - a fresh effect uses its first technique; SetTechnique with a name the effect lacks fails and keeps the
//   technique chosen before;
// - BeginPass sets the pass's render, texture-stage and sampler states, its shaders, textures and parameter
//   values; device states the caller sets after BeginPass win; a parameter set while a pass is running reaches the
//   shaders at CommitChanges (or the next BeginPass);
// - End puts back every state the technique's passes change, as they were at Begin (unless Begin's flags say not);
// - parameters are found by name; an unknown name is ignored (the call fails and changes nothing); a value of
//   another size writes what fits; matrices are row-major for row vectors, so HLSL's mul(v, M) gives D3DX's v * M;
// - a sampler with no texture reads (0, 0, 0, 1); a pass with no vertex shader draws through the device's
//   fixed-function vertex path (world, view and projection transforms, pre-transformed vertices);
// - a source compiles once per process: effects made again from the same text share the compiled shaders.
// Not accepted: shader assembly (`asm { }`), Direct3D 10 techniques, arrays of samplers or shaders; the
// fixed-function light and material states are read and not applied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/device/com.h"
#include "platform/device/d3d9_types.h"
#include "platform/device/device.h"
#include "platform/math/d3dx_math.h"

namespace platform {

// Begin's flags.
constexpr DWORD D3DXFX_DONOTSAVESTATE = 1u << 0;         // End restores nothing
constexpr DWORD D3DXFX_DONOTSAVESHADERSTATE = 1u << 1;   // End leaves the shaders the last pass set
constexpr DWORD D3DXFX_DONOTSAVESAMPLERSTATE = 1u << 2;  // End leaves sampler states and textures

// Finds the text of an `#include`d file; `system` is true for <name>. Returns false when there is none.
using EffectIncludeHandler = std::function<bool(const std::string& name, bool system, std::string* content)>;

namespace fx {
struct CompiledEffect;
struct CompiledStage;
}

// Which techniques CreateEffect readies: all of them, or only those its users then name with
// Effect::ReadyTechnique (users that know at creation which techniques they will draw with).
enum class EffectReadying { AllTechniques, OnRequest };

class Effect final : public RefCounted {
 public:
  // --- Techniques ---
  UINT GetTechniqueCount() const;
  // Name of a technique; "" for an unnamed one, nullptr past the end.
  const char* GetTechniqueName(UINT index) const;
  // Selects a technique by name. D3DERR_INVALIDCALL, with the current technique kept, when there is none of
  // that name (or while Begin is active).
  HRESULT SetTechnique(const char* name);
  // Name of the current technique; nullptr when the effect has none.
  const char* GetCurrentTechnique() const;
  UINT GetPassCount() const;

  // --- Drawing ---
  HRESULT Begin(UINT* passes, DWORD flags);
  HRESULT BeginPass(UINT pass);
  HRESULT CommitChanges();
  HRESULT EndPass();
  HRESULT End();

  // --- Parameters by name ---
  HRESULT SetFloat(const char* name, float value);
  HRESULT SetFloatArray(const char* name, const float* values, UINT count);
  HRESULT SetVector(const char* name, const D3DXVECTOR4* vector);
  HRESULT SetMatrix(const char* name, const D3DMATRIX* matrix);
  HRESULT SetInt(const char* name, INT value);
  HRESULT SetBool(const char* name, BOOL value);
  // Raw 32-bit values in the parameter's layout (or, for a texture, a BaseTexture* held at `data`).
  HRESULT SetValue(const char* name, const void* data, UINT bytes);
  HRESULT SetTexture(const char* name, BaseTexture* texture);
  // Reads a numeric parameter as floats (min(count, size) of them).
  HRESULT GetFloatArray(const char* name, float* values, UINT count) const;
  // A string parameter's text; nullptr when there is no such parameter.
  const char* GetString(const char* name) const;
  // True when the effect declares a parameter of that name.
  bool HasParameter(const char* name) const;

  // Marks the effect as one of the program's own (from its resource module), named `label` in messages: a
  // technique or parameter that a caller sets and the effect does not declare is then a fault of ours, and goes
  // to the undeclared-name handler when one is installed (test programs). Effects that projects store are never
  // marked, and the calls behave the same either way.
  void RequireDeclaredNames(const std::string& label);

  // --- Device loss ---
  // The effect owns no resources that a lost device takes: OnLostDevice ends a Begin left open and lets go of the
  // default-pool textures its parameters were set to (render targets, which the device must see gone before it
  // resets; those parameters then read as unbound until set again); OnResetDevice readies the programs that could
  // not be readied at once because the device was lost (see CreateEffect), once the device is back, and nothing
  // else: a slide's start resets every effect of its document, and an effect queued for its first draws (see
  // WarmUpService::Deferral) waits for the warm-up service's step.
  HRESULT OnLostDevice();
  HRESULT OnResetDevice();

  // --- Readying (see CreateEffect) ---
  // Readies the programs of the named technique now, if they are not yet, and from then on after every device
  // reset. D3DERR_INVALIDCALL when the effect has no technique of that name.
  HRESULT ReadyTechnique(const char* name);
  // The same for every technique.
  void ReadyAllTechniques();
  // Whether the named technique's programs are readied for this effect (made with every technique readied, or
  // named to ReadyTechnique since).
  bool IsTechniqueReadied(const char* name) const;

  Device* GetDevice() const { return device_; }

  struct State;  // the runtime's own bookkeeping

 private:
  friend HRESULT CreateEffect(Device*, const void*, size_t, Effect**, std::string*, const EffectIncludeHandler&,
                              const std::string&, EffectReadying);
  Effect(Device* device, std::shared_ptr<const fx::CompiledEffect> compiled, std::unique_ptr<State> state);
  ~Effect() override;

  Device* device_;
  std::shared_ptr<const fx::CompiledEffect> compiled_;
  std::unique_ptr<State> state_;
};

// Makes an effect from effect source text; *effect receives one reference (a ComPtr's `&` fits). On failure it
// stays null, the messages (file and line of each fault) go to *errors when `errors` is not null, else to stderr;
// the result is E_FAIL (D3DERR_INVALIDCALL for a
// null device or data). Sources compile once per process; later calls with the same text only link programs.
// Each new program draws a triangle of no area once before CreateEffect returns, so that the driver's own
// compiling happens here and not at the effect's first draw; no pixel changes and the device's states are left as
// they were. With EffectReadying::OnRequest the programs are linked but none is readied until its technique is
// named to Effect::ReadyTechnique (or Effect::ReadyAllTechniques is called).
HRESULT CreateEffect(Device* device, const void* data, size_t size, Effect** effect, std::string* errors,
                     const EffectIncludeHandler& include = {}, const std::string& sourceName = "effect",
                     EffectReadying readying = EffectReadying::AllTechniques);

// The vertex format a new program's first draw feeds it (see WarmPrograms in first_draws.cpp): the one the slides'
// draws of a program reading those inputs use, since the driver compiles a program's vertex fetch for the layout
// drawn. Position, then the normal and colours the vertex stage reads, and as many coordinate sets as the highest
// it reads (at least one, as the slides' quads carry). Without a vertex stage, the device's own vertex stage
// passes the vertex's colours and coordinate sets on to the pixel stage, so the vertices carry those the pixel
// stage reads (when given; when not, a position and one coordinate set): a pass that colours its pixels by the
// vertex colour is drawn with coloured vertices.
DWORD FirstDrawVertexFormat(const fx::CompiledStage* vertex, const fx::CompiledStage* pixel = nullptr);

// The texture a program's first draw made ahead gives its samplers, by the vertex format it feeds. A software
// rasteriser compiles a program's code anew for a texture whose sides are powers of two and one whose sides are
// not, so the stand-in takes the shape of what the program will read: coloured vertices draw particles and
// sprites, which read pictures (loaded at sides that are powers of two, one level), so they get a 4x4 picture;
// other programs draw passes over targets the canvas's size and read them, so they get a 3x3 render target.
struct FirstDrawTexture {
  UINT width = 0;
  UINT height = 0;
  bool renderTarget = false;
};
FirstDrawTexture FirstDrawTextureFor(DWORD vertexFormat);

// Translating an effect's HLSL to the device's shading language is pure CPU work that takes a tenth of a second
// or more per source on a loaded machine; a player that knows which sources its later slides will draw with
// queues them on the translation worker of the device's warm-up service (WarmUpOf(device).PendingTranslations and
// FinishTranslations say how far it is), which translates them in the order queued into the same process-wide
// cache that CreateEffect reads, so that CreateEffect on the GL thread only links. A source queued or translated
// before is not queued again; CreateEffect of a source the worker is translating at that moment waits for it
// rather than translating it twice. Sources queued here are read without an include handler.
void PrepareEffectSource(Device& device, std::string_view source, const std::string& sourceName = "effect");
// How many queued sources the worker has translated in this process (not those found translated already).
uint64_t EffectsTranslatedAhead();
// How many sources CreateEffect translated itself, found neither translated nor under way on the worker.
uint64_t EffectsTranslatedByCallers();

}  // namespace platform

using ID3DXEffect = platform::Effect;
using LPD3DXEFFECT = platform::Effect*;
