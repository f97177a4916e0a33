#include "fx/blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/archive.h"
#include "document/slide_renderer.h"
#include "render/context_slots.h"
#include "render/render_context.h"

namespace {

void ClearToTransparent() {
  if (IDirect3DDevice9* device = CurrentDevice()) device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
}

// The technique that blurs across and lays the result over the target in one pass.
constexpr char kAcrossOverTechnique[] = "BlurPassOver";

bool HasTechnique(ID3DXEffect& effect, const char* name) {
  for (UINT i = 0; i < effect.GetTechniqueCount(); ++i) {
    const char* technique = effect.GetTechniqueName(i);
    if (technique != nullptr && std::strcmp(technique, name) == 0) return true;
  }
  return false;
}

// The taps of our blur source for a radius of `radius` picture pixels (see the source): a Gaussian that
// reaches 2.5 sigma at the radius, less its value at the first distance left out, so that it tapers to
// zero there. Pairs of neighbouring pixels share a fetch placed where their weights balance; the three
// pairs reach three quarters of the radius, one pixel apart up to a radius of 8, spread wider beyond.
struct BlurKernelTaps {
  float distances[3] = {1.0f, 3.0f, 5.0f};
  float weights[3] = {0.0f, 0.0f, 0.0f};
  float centre = 1.0f;
};

BlurKernelTaps BlurTapsFor(float radius) {
  constexpr int kPairs = 3;
  BlurKernelTaps taps;
  if (!(radius > 0.0f)) return taps;
  const double r = std::min(static_cast<double>(radius), 4096.0);
  const double spacing = std::max(1.0, 0.75 * r / (2.0 * kPairs));
  const double sigma = r / 2.5;
  auto gaussian = [sigma](double x) { return std::exp(-0.5 * (x / sigma) * (x / sigma)); };
  const double cut = gaussian((2 * kPairs + 1) * spacing);
  auto weight = [&](double x) { return std::max(gaussian(x) - cut, 0.0); };
  double total = weight(0.0);
  double distances[kPairs] = {}, weights[kPairs] = {};
  for (int k = 0; k < kPairs; ++k) {
    const double near = (2 * k + 1) * spacing, far = (2 * k + 2) * spacing;
    const double a = weight(near), b = weight(far);
    weights[k] = a + b;
    distances[k] = weights[k] > 0.0 ? (near * a + far * b) / weights[k] : near;
    total += 2.0 * weights[k];
  }
  taps.centre = static_cast<float>(weight(0.0) / total);
  for (int k = 0; k < kPairs; ++k) {
    taps.distances[k] = static_cast<float>(distances[k]);
    taps.weights[k] = static_cast<float>(weights[k] / total);
  }
  return taps;
}

void SetBlurTaps(ID3DXEffect* effect, float radius) {
  const BlurKernelTaps taps = BlurTapsFor(radius);
  effect->SetFloatArray("BlurTaps", taps.distances, 3);
  effect->SetFloatArray("BlurWeights", taps.weights, 3);
  effect->SetFloat("BlurCentre", taps.centre);
}

bool HasAllTargets(const RenderTargetSet& set) {
  return set.Current() != nullptr && set.Target(0) != nullptr && set.Target(1) != nullptr &&
         set.Target(RenderTargetSet::kSpare) != nullptr;
}

}  // namespace

DS_BlureFX::DS_BlureFX() {
  speed.Configure(0.04f, 0.0f, speed.value);
}

DS_BlureFX::DS_BlureFX(const DS_BlureFX& other)
    : DS_FX_Constructor(other), radius(other.radius), waveKind(other.waveKind) {
  targets_ = ScaledTargets::CopyOf(other.targets_.get());
}

DS_BlureFX::~DS_BlureFX() = default;

void DS_BlureFX::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadUInt(radius.value);
  archive.stream->ReadInt(waveKind.value);
  ReadFxRecord(archive);
}

void DS_BlureFX::OnLostDevice() {
  if (targets_) targets_->OnLostDevice();
}

void DS_BlureFX::OnResetDevice() {
  if (!targets_) return;
  targets_->OnResetDevice();
  ReadyTechniques();
}

void DS_BlureFX::LoadEffect(IDirect3DTexture9* mask) {
  DS_FX_Constructor::LoadEffect(mask);
  if (!targets_) targets_ = std::make_unique<ScaledTargets>();
  targets_->OnResetDevice();
  ReadyTechniques();
}

void DS_BlureFX::ReadyTechniques() {
  // Called again once the targets are made: until then the final pass is left undecided.
  if (!effect || !targets_) return;
  ReadyTechnique(mode.value == 0 ? "BlurPassBG" : "BlurPass");
  const bool over = HasTechnique(*effect, kAcrossOverTechnique);
  if (over) ReadyTechnique(kAcrossOverTechnique);
  if (!over || !HasAllTargets(targets_->set)) effect->ReadyTechnique("FinalPass");
}

EffectTechniques DS_BlureFX::DrawnTechniques() const {
  // The pass across over the target is drawn in place of the final pass where the source offers it.
  return {mode.value == 0 ? "BlurPassBG" : "BlurPass", "BlurPassOver|FinalPass"};
}

RenderTargetSet* DS_BlureFX::Targets() const {
  return targets_ ? &targets_->set : nullptr;
}

float DS_BlureFX::CurrentRadius() const {
  return static_cast<float>(radius.value) * TimeLineAlpha() * (WaveValue(waveKind.value + 1) * 0.5f + 0.5f);
}

void DS_BlureFX::Render(DS_2D_Light& renderer) {
  if (!effect) return;
  ID3DXEffect* fx = effect.Get();
  DS_MeshNode& node = renderer.GetMeshNode();
  const float w = TargetWidth(renderer), h = TargetHeight(renderer);
  TextureRef background = *renderer.GetLayerTexture();
  const float horizontal[2] = {1.0f / w, 0.0f};

  // The passes need all the targets; a device that could make none gets the picture unblurred.
  if (targets_ && HasAllTargets(targets_->set)) {
    RenderTargetSet& set = targets_->set;
    set.BeginRender();
    renderer.PushView(set.width, set.height, DS_RenderContext::kDirect);
    ClearToTransparent();
    const float blurRadius = CurrentRadius();
    fx->SetFloat("Radius", blurRadius);
    SetBlurTaps(fx, blurRadius);
    fx->SetTexture("Mask", maskTexture.Get());
    fx->SetTexture("Background", background.Get());
    SetWorldViewProj(renderer);
    const float vertical[2] = {0.0f, 1.0f / h};
    fx->SetFloatArray("PixelSize", vertical, 2);
    SelectTechnique(mode.value == 0 ? "BlurPassBG" : "BlurPass");
    renderer.DrawMesh(node, fx);

    // A source that blurs across while it lays the picture over the target saves a pass of the whole
    // target and a target of its own; others get the pass across into the second target, then the
    // final pass.
    if (HasTechnique(*fx, kAcrossOverTechnique)) {
      background = TextureRef(set.EndRender(false));
      renderer.PopView();
      SelectTechnique(kAcrossOverTechnique);
      fx->SetTexture("Background", background.Get());
      fx->SetFloatArray("PixelSize", horizontal, 2);
      SetWorldViewProj(renderer);
      renderer.DrawMesh(node, fx);
      return;
    }

    const int first = set.index;
    set.SelectTarget((first + 1) % 2);
    ClearToTransparent();
    fx->SetTexture("Background", set.Target(first));
    fx->SetFloatArray("PixelSize", horizontal, 2);
    renderer.DrawMesh(node, fx);

    background = TextureRef(set.EndRender(false));
    renderer.PopView();
  }

  fx->SetTechnique("FinalPass");
  fx->SetTexture("Background", background.Get());
  SetWorldViewProj(renderer);
  renderer.DrawMesh(node, fx);
}
