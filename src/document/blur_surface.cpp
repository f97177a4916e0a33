#include "document/blur_surface.h"

#include <algorithm>

#include "document/slide_renderer.h"
#include "render/context_slots.h"
#include "render/render_context.h"
#include "render/scissor_scope.h"

namespace {

constexpr unsigned int kStrongestBlur = 80;

// The top level of a texture as a render target; false without a device or texture.
bool BindTopLevel(IDirect3DDevice9* device, IDirect3DTexture9* texture) {
  if (device == nullptr || texture == nullptr) return false;
  SurfaceRef level;
  if (FAILED(texture->GetSurfaceLevel(0, &level))) return false;
  return SUCCEEDED(device->SetRenderTarget(0, level.Get()));
}

void ClearTransparent(IDirect3DDevice9* device) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
}

// A side reduced to `percent` percent, truncated, at least 1.
uint32_t Reduced(uint32_t side, uint32_t percent) {
  const uint64_t reduced = uint64_t{side} * percent / 100;
  return std::max<uint32_t>(static_cast<uint32_t>(reduced), 1);
}

// A side at `scale` of it, rounded, at least 1.
uint32_t Scaled(uint32_t side, float scale) {
  return std::max<uint32_t>(static_cast<uint32_t>(std::floor(static_cast<float>(side) * scale + 0.5f)), 1);
}

// Two render targets of one size, or neither.
bool MakeBoth(uint32_t width, uint32_t height, TextureRef& a, TextureRef& b) {
  a = CreateRenderTargetTexture(width, height);
  if (a) b = CreateRenderTargetTexture(width, height);
  if (a && b) return true;
  a.Reset();
  b.Reset();
  return false;
}

// Both sides of the current render context's viewport (or of its view), converted to unsigned.
void ContextSize(bool view, uint32_t* width, uint32_t* height) {
  *width = *height = 0;
  const DS_RenderContext* context = CurrentRenderContext();
  if (context == nullptr) return;
  const DS_RenderContext::Size viewport = context->Viewport();
  const float w = view ? context->viewWidth : viewport.width;
  const float h = view ? context->viewHeight : viewport.height;
  *width = w > 0.0f ? static_cast<uint32_t>(w) : 0;
  *height = h > 0.0f ? static_cast<uint32_t>(h) : 0;
}

}  // namespace

// ---- QVK_BlurEffect -------------------------------------------------------------------------------------

void QVK_BlurEffect::ReleaseTargets() {
  targetA.Reset();
  targetB.Reset();
}

void QVK_BlurEffect::RecreateForBaseSize() {
  if (baseWidth == 0 || baseHeight == 0) return;
  UpdateTargetSize();
  CreateTargets();
}

void QVK_BlurEffect::FollowViewport() {
  ContextSize(false, &baseWidth, &baseHeight);
  RecreateForBaseSize();
}

void QVK_BlurEffect::OnLostDevice() {
  ReleaseTargets();
}

void QVK_BlurEffect::OnResetDevice() {
  CreateTargets();
}

void QVK_BlurEffect::UpdateTargetSize() {
  const uint32_t keep = 100 - std::min(strength.value, kStrongestBlur);
  targetWidth = Reduced(baseWidth, keep);
  targetHeight = Reduced(baseHeight, keep);
  // A new size asked for: whatever the targets were shrunk to before no longer stands for it.
  targetScale = 1.0f;
}

bool QVK_BlurEffect::CreateTargets() {
  if (targetWidth == 0 || targetHeight == 0) return false;
  ReleaseTargets();
  // A size shrunk to before stands for the size that was asked for then.
  if (targetScale < 1.0f && targetWidth == shrunkWidth_ && targetHeight == shrunkHeight_) {
    targetWidth = askedWidth_;
    targetHeight = askedHeight_;
  }
  targetScale = 1.0f;
  if (MakeBoth(targetWidth, targetHeight, targetA, targetB)) return true;
  // The device refuses that size: the longest side it gives, found by halving the range (a probe makes A
  // alone), both sides in proportion, at least 1.
  const uint32_t longest = std::max(targetWidth, targetHeight);
  uint32_t good = 0, bad = longest;
  while (bad - good > 1) {
    const uint32_t side = good + (bad - good) / 2;
    const float scale = static_cast<float>(side) / static_cast<float>(longest);
    const TextureRef probe = CreateRenderTargetTexture(Scaled(targetWidth, scale), Scaled(targetHeight, scale));
    (probe ? good : bad) = side;
  }
  if (good == 0) return true;
  const float scale = static_cast<float>(good) / static_cast<float>(longest);
  const uint32_t width = Scaled(targetWidth, scale), height = Scaled(targetHeight, scale);
  if (!MakeBoth(width, height, targetA, targetB)) return true;
  askedWidth_ = targetWidth;
  askedHeight_ = targetHeight;
  shrunkWidth_ = width;
  shrunkHeight_ = height;
  targetWidth = width;
  targetHeight = height;
  targetScale = scale;
  return true;
}

int QVK_BlurEffect::PassesAtScale(int n) const {
  const int asked = std::clamp(n, 0, kMaxBlurPasses);
  if (targetScale >= 1.0f) return asked;
  // The first pair and n more: (n + 1) pairs, whose spread in target texels grows with their square root.
  const float pairs = static_cast<float>(asked + 1) * targetScale * targetScale;
  return std::clamp(static_cast<int>(std::lround(pairs)) - 1, 0, asked);
}

void QVK_BlurEffect::SaveTargets(DS_2D_Light& renderer) {
  renderer.flags |= DS_2D_Light::kBlurCapturing;
  savedTarget.Reset();
  savedDepthStencil.Reset();
  if (IDirect3DDevice9* device = CurrentDevice()) {
    device->GetRenderTarget(0, &savedTarget);
    device->GetDepthStencilSurface(&savedDepthStencil);
  }
}

void QVK_BlurEffect::BeginCapture(DS_2D_Light& renderer) {
  SaveTargets(renderer);
  IDirect3DDevice9* device = CurrentDevice();
  // Without A the content cannot be captured; the view is still pushed so that Blur's pop balances.
  const bool capturing = BindTopLevel(device, targetA.Get());
  if (capturing) device->SetDepthStencilSurface(nullptr);
  renderer.PushView(targetWidth, targetHeight, DS_RenderContext::kDirect);
  if (capturing) ClearTransparent(device);
}

void QVK_BlurEffect::RunPass(IDirect3DTexture9* destination, IDirect3DTexture9* source, DS_2D_Light& renderer,
                             const char* technique, const RECT* region) {
  IDirect3DDevice9* device = CurrentDevice();
  if (effect == nullptr || source == nullptr || !BindTopLevel(device, destination)) return;
  effect->SetTexture("Texture", source);
  effect->SetTechnique(technique);
  ClearAndDraw(renderer, region);
}

void QVK_BlurEffect::ClearAndDraw(DS_2D_Light& renderer, const RECT* region) {
  IDirect3DDevice9* device = CurrentDevice();
  const ScissorScope limit(device, limited_ ? &limit_ : nullptr);
  ClearTransparent(device);
  // The clear covers the whole target (or the pass limit) and the draw only `region` within it: beyond the
  // region a pass gives transparent black, which the clear has written.
  const ScissorScope drawn(device, region);
  if (heldToCells_) {
    renderer.DrawMeshOver(renderer.GetMeshNode(), effect, heldTriangles_.data(),
                          static_cast<UINT>(heldTriangles_.size()));
    return;
  }
  renderer.DrawMesh(renderer.GetMeshNode(), effect);
}

void QVK_BlurEffect::LimitPasses(const RECT& rect) {
  limited_ = true;
  limit_ = rect;
}

void QVK_BlurEffect::LimitPassesToRead(const RECT& read, int n) {
  const LONG width = static_cast<LONG>(targetWidth), height = static_cast<LONG>(targetHeight);
  const auto held = [width, height](RECT r) {
    r.left = std::clamp<LONG>(r.left, 0, width);
    r.top = std::clamp<LONG>(r.top, 0, height);
    r.right = std::clamp<LONG>(r.right, r.left, width);
    r.bottom = std::clamp<LONG>(r.bottom, r.top, height);
    return r;
  };
  // From the last pass back: each pass's output is what the next one reads, its own output widened by four
  // texels along its axis (a tap the clamp moves back onto the target lies nearer still). Even passes are
  // vertical, odd ones horizontal.
  limitedPasses_ = 2 * (1 + std::clamp(n, 0, kMaxBlurPasses));
  RECT needed = held(read);
  for (int j = limitedPasses_ - 1; j >= 0; --j) {
    passLimits_[j] = needed;
    const bool vertical = j % 2 == 0;
    needed = held(RECT{needed.left - (vertical ? 0 : 4), needed.top - (vertical ? 4 : 0),
                       needed.right + (vertical ? 0 : 4), needed.bottom + (vertical ? 4 : 0)});
  }
  limited_ = true;
  limit_ = needed;
  passLimited_ = true;
}

int QVK_BlurEffect::PassSpread(int n) {
  // The first vertical pass, then n more: as many vertical passes as horizontal ones, nine taps each.
  return 4 * (1 + std::clamp(n, 0, kMaxBlurPasses));
}

void QVK_BlurEffect::Blur(DS_2D_Light& renderer, int n, const RECT* drawn) {
  RECT region{};
  const RECT* held = nullptr;
  if (drawn != nullptr) {
    // Each tap reads at most four texels away along the pass's axis, so after every pass the picture is
    // transparent black beyond the reach of all of them; held to the targets (setting a target resets the
    // scissor rectangle to its whole).
    const LONG reach = PassSpread(n);
    region.left = std::clamp<LONG>(drawn->left - reach, 0, static_cast<LONG>(targetWidth));
    region.top = std::clamp<LONG>(drawn->top - reach, 0, static_cast<LONG>(targetHeight));
    region.right = std::clamp<LONG>(drawn->right + reach, region.left, static_cast<LONG>(targetWidth));
    region.bottom = std::clamp<LONG>(drawn->bottom + reach, region.top, static_cast<LONG>(targetHeight));
    held = &region;
  }
  if (effect != nullptr && targetA && targetB) {
    n = PassesAtScale(n);
    effect->SetFloat("TexW", static_cast<float>(targetWidth));
    effect->SetFloat("TexH", static_cast<float>(targetHeight));
    // Under LimitPassesToRead each pass takes its own limit (the passes it was set for, in their order).
    int pass = 0;
    const auto limitPass = [this, &pass] {
      if (passLimited_ && pass < limitedPasses_) limit_ = passLimits_[pass];
      ++pass;
    };
    limitPass();
    RunPass(targetB.Get(), targetA.Get(), renderer, "GaussianBlurVFirst", held);
    limitPass();
    RunPass(targetA.Get(), targetB.Get(), renderer, "GaussianBlurH", held);
    for (int i = 0; i < std::min(n, kMaxBlurPasses); ++i) {
      limitPass();
      RunPass(targetB.Get(), targetA.Get(), renderer, "GaussianBlurV", held);
      limitPass();
      RunPass(targetA.Get(), targetB.Get(), renderer, "GaussianBlurH", held);
    }
  }
  if (IDirect3DDevice9* device = CurrentDevice()) {
    if (savedTarget) device->SetRenderTarget(0, savedTarget.Get());
    device->SetDepthStencilSurface(savedDepthStencil.Get());
  }
  savedTarget.Reset();
  savedDepthStencil.Reset();
  renderer.PopView();
  renderer.flags &= ~DS_2D_Light::kBlurCapturing;
}

void QVK_BlurEffect::Blur(DS_2D_Light& renderer, int n, PixelCells& drawn) {
  drawn.Widen(PassSpread(n));
  heldTriangles_.clear();
  // A vertex at x (pixel centres on whole numbers) reads what the canvas quad reads there: x over the width.
  const float w = static_cast<float>(std::max(targetWidth, 1u)),
              h = static_cast<float>(std::max(targetHeight, 1u));
  const auto corner = [&](LONG px, LONG py) {
    const float x = static_cast<float>(px) - 0.5f, y = static_cast<float>(py) - 0.5f;
    return ScreenTexturedVertex{x, y, 0.0f, 1.0f, 0xFFFFFFFF, x / w, y / h};
  };
  for (const RECT& r : drawn.Rectangles()) {
    const ScreenTexturedVertex a = corner(r.left, r.top), b = corner(r.right, r.top), c = corner(r.left, r.bottom),
                               d = corner(r.right, r.bottom);
    heldTriangles_.insert(heldTriangles_.end(), {a, b, c, c, b, d});
  }
  heldToCells_ = true;
  Blur(renderer, n, nullptr);
  heldToCells_ = false;
}

// ---- QVK_BlurSurface ------------------------------------------------------------------------------------

QVK_BlurSurface::QVK_BlurSurface() {
  strengthListener_.Attach(this, &QVK_BlurSurface::OnStrengthChanged, &strength);
}

void QVK_BlurSurface::OnLostDevice() {
  ReleaseTargets();
}

void QVK_BlurSurface::OnResetDevice() {
  RecreateForBaseSize();
}

void QVK_BlurSurface::OnViewportChanged() {
  FollowViewport();
}

void QVK_BlurSurface::OnStrengthChanged() {
  UpdateTargetSize();
  ReleaseTargets();
  CreateTargets();
}

// ---- QVK_InnerGlowEffect --------------------------------------------------------------------------------

QVK_InnerGlowEffect::QVK_InnerGlowEffect() {
  callbacks.Connect(this, &QVK_InnerGlowEffect::OnStrengthChanged, strength);
}

QVK_InnerGlowEffect::~QVK_InnerGlowEffect() {
  callbacks.Clear();
}

void QVK_InnerGlowEffect::OnStrengthChanged() {
  if (baseWidth == 0 || baseHeight == 0) return;
  UpdateTargetSize();
  ReleaseTargets();
  CreateTargets();
}

void QVK_InnerGlowEffect::BeginMask(DS_2D_Light& renderer) {
  SaveTargets(renderer);
  IDirect3DDevice9* device = CurrentDevice();
  const bool capturing = BindTopLevel(device, targetC.Get());
  if (capturing) device->SetDepthStencilSurface(nullptr);
  uint32_t width = 0, height = 0;
  ContextSize(false, &width, &height);
  renderer.PushView(width, height, DS_RenderContext::kDirect);
  if (capturing) ClearTransparent(device);
}

void QVK_InnerGlowEffect::FirstStep(DS_2D_Light& renderer) {
  IDirect3DDevice9* device = CurrentDevice();
  if (effect == nullptr || !targetC || !BindTopLevel(device, targetA.Get())) return;
  renderer.PushView(targetWidth, targetHeight, DS_RenderContext::kDirect);
  effect->SetTexture("Texture", targetC.Get());
  effect->SetTechnique("InnerGlowFirstStep");
  ClearAndDraw(renderer);
  renderer.PopView();
}

void QVK_InnerGlowEffect::CreateTargetC() {
  targetC.Reset();
  targetC = CreateRenderTargetTexture(targetCWidth, targetCHeight);
}

void QVK_InnerGlowEffect::OnLostDevice() {
  ReleaseTargets();
  targetC.Reset();
}

void QVK_InnerGlowEffect::OnResetDevice() {
  RecreateForBaseSize();
  if (targetCWidth != 0 && targetCHeight != 0) CreateTargetC();
}

void QVK_InnerGlowEffect::OnViewportChanged() {
  FollowViewport();
  ContextSize(true, &targetCWidth, &targetCHeight);
  CreateTargetC();
}
