#pragma once
// Blur and glow surfaces: what particle nodes, particle-tree leaves and node options soften their
// drawing with. The owner captures its content into a reduced-size target (A), blurs it there with a
// separable Gaussian effect, ping-ponging with a second target (B), and composes A into the scene.
// All are device-losable objects: their targets live in the default pool.
//
//   QVK_PrerenderEffect   the sizes, the saved device targets and the effect (set by the owner, not
//                         released here)
//   QVK_BlurEffect        the strength and the two targets; the pass sequence
//   QVK_BlurSurface       targets that follow the viewport and the strength
//   QVK_InnerGlowEffect   the same plus a third target (C) of the view size, a colour and the glow's
//                         first step
//
// Per frame the owner calls BeginCapture, draws its content, then Blur with its pass count; the
// blurred picture is target A. The effect offers the techniques "GaussianBlurVFirst",
// "GaussianBlurH" and "GaussianBlurV" on the parameters "Texture", "TexW" and "TexH".
#include <cstdint>
#include <vector>

#include "core/colour_param.h"
#include "core/media_callback.h"
#include "core/media_param.h"
#include "platform/device/vertex_formats.h"
#include "platform/effect/effect.h"
#include "render/device_values.h"
#include "render/losable.h"
#include "render/pixel_bounds.h"

class DS_2D_Light;

class QVK_PrerenderEffect : public QVK_LosableObj {
 public:
  uint32_t baseWidth = 0, baseHeight = 0;  // the size the targets derive from
  uint32_t targetWidth = 0, targetHeight = 0;
  SurfaceRef savedTarget, savedDepthStencil;
  ID3DXEffect* effect = nullptr;  // the owner's; not released here
};

class QVK_BlurEffect : public QVK_PrerenderEffect {
 public:
  // The most repeated pass pairs of one blur: each is two draws over the whole target, and after a few
  // dozen the picture is as soft as the kernel makes it, so a stored count of thousands or 2^31 (which
  // would hold the frame for minutes) blurs as much as this many.
  static constexpr int kMaxBlurPasses = 32;

  // Releases A and B.
  void OnLostDevice() override;
  // CreateTargets.
  void OnResetDevice() override;

  // Target size = base size x (100 - min(strength, 80)) / 100, truncated, each side at least 1.
  void UpdateTargetSize();
  // False when a target size is 0; otherwise A and B made again and true. Where the device refuses targets
  // of the target size (a canvas larger than a small window, on a device that makes no target larger than
  // its back buffer), both are made at the largest size of the same proportions that it gives, which
  // becomes the target size (`targetScale` below 1); where it gives none, both slots stay empty.
  bool CreateTargets();
  // Both targets exist: there is something to capture into, blur and compose from.
  bool HasTargets() const { return targetA && targetB; }
  // The passes Blur draws for n asked: n where the targets have the size asked for; on targets shrunk by
  // `targetScale` fewer, so that the blur spreads as far over the canvas as it would on full-size targets
  // (each pass pair widens the spread's variance by the same number of texels squared).
  int PassesAtScale(int n) const;

  // Sets the renderer's blur flag and saves render target 0 and the depth-stencil surface.
  void SaveTargets(DS_2D_Light& renderer);
  // Saves the targets, then renders into A (no depth-stencil surface) under a view of the target
  // size, cleared to transparent black.
  void BeginCapture(DS_2D_Light& renderer);
  // The passes: "GaussianBlurVFirst" A to B and "GaussianBlurH" B to A, then n times "GaussianBlurV"
  // A to B and "GaussianBlurH" B to A; then the saved targets come back, the view is popped and the
  // blur flag cleared. Without an effect or a target the passes are skipped and the rest still done.
  // n is limited to kMaxBlurPasses. With `drawn`, the pixels of A that the capture can have written
  // (left, top, right, bottom), each pass is drawn only within that box widened by the spread of all the
  // passes (PassSpread), outside which every pass gives transparent black.
  void Blur(DS_2D_Light& renderer, int n, const RECT* drawn = nullptr);
  // Blur held to `drawn`, the cells of A that the capture can have written (marked in A's pixels): each pass is
  // drawn only over those cells widened by PassSpread(n), outside which every pass gives transparent black, as
  // triangles over the cells' rectangles. Their pixels read the texels the canvas quad's pixels read there: the
  // passes sample texel centres with point filtering, so that the coordinates' rounding in another triangle
  // changes no texel read (which holds for the program's own blur effect, the only one a blur surface draws).
  // `drawn` is widened in place.
  void Blur(DS_2D_Light& renderer, int n, PixelCells& drawn);
  // One pass: `destination` cleared and drawn with `source` as "Texture" through `technique`, over the
  // renderer's canvas quad, within `region` when one is given (and within the pass limit when one is set).
  void RunPass(IDirect3DTexture9* destination, IDirect3DTexture9* source, DS_2D_Light& renderer,
               const char* technique, const RECT* region = nullptr);

  // Holds every later pass (a first step's too) to `rect` of A and B, in their pixels, until UnlimitPasses:
  // for an owner that reads the blurred picture only inside a known area. With the area widened by
  // PassSpread of the passes, what is read there is what passes over the whole targets would give (the
  // texels a pass leaves alone change only what lies within its reach of the rectangle's edge).
  void LimitPasses(const RECT& rect);
  // Holds the first step and the passes of Blur(n) that follow to what the owner reads of the blurred
  // picture, `read` of A in its pixels, until UnlimitPasses: each pass to the texels that the passes after
  // it read (its output needed, widened by the next pass's reach along that pass's axis), the first step to
  // what the first pass reads. What is read in `read` is what passes over the whole targets would give.
  void LimitPassesToRead(const RECT& read, int n);
  void UnlimitPasses() {
    limited_ = false;
    passLimited_ = false;
  }
  // How far, in target pixels, a first step and Blur(n) carry a texel's value: each vertical or horizontal
  // pass reads four texels either side.
  static int PassSpread(int n);

  MediaParamT<unsigned int> strength{0};  // percent
  TextureRef targetA, targetB;
  // The made targets' side over the side asked for: 1, or less where the device gave only smaller ones.
  float targetScale = 1.0f;

 protected:
  // Clears the bound target within the pass limit and draws the canvas quad with `effect` as it stands
  // there, only within `region` when one is given.
  void ClearAndDraw(DS_2D_Light& renderer, const RECT* region = nullptr);

  bool limited_ = false;
  RECT limit_{};
  // Per pass of Blur (vertical first, then horizontal, in turn) the limit LimitPassesToRead set.
  bool passLimited_ = false;
  int limitedPasses_ = 0;
  RECT passLimits_[2 * (kMaxBlurPasses + 1)]{};
  // While a blur is held to cells: the triangles over their rectangles, drawn in place of the canvas quad.
  std::vector<ScreenTexturedVertex> heldTriangles_;
  bool heldToCells_ = false;
  // The size asked for when the targets were last shrunk, and the size they were shrunk to: made again at
  // that target size, the size asked for is tried again first (a reset device may give it).
  uint32_t askedWidth_ = 0, askedHeight_ = 0, shrunkWidth_ = 0, shrunkHeight_ = 0;
  void ReleaseTargets();
  // With a known base size (both sides non-zero): UpdateTargetSize, CreateTargets.
  void RecreateForBaseSize();
  // Base size = the current render context's viewport, then RecreateForBaseSize.
  void FollowViewport();
};

class QVK_BlurSurface : public QVK_BlurEffect {
 public:
  QVK_BlurSurface();

  void OnLostDevice() override;
  // With a known base size (both sides non-zero): UpdateTargetSize, CreateTargets.
  void OnResetDevice() override;
  // Base size = the current render context's viewport, then as OnResetDevice.
  void OnViewportChanged() override;

  // The strength's listener: new target size, targets released and made again.
  void OnStrengthChanged();

 private:
  SmartCalbackCtrl<QVK_BlurSurface> strengthListener_;
};

// The inner glow of a drawing: its content is captured into C (the mask), the inverted coverage of the
// mask blurred in A and B, and the glow colour laid over the scene inside the mask. Its effect also
// offers "InnerGlowFirstStep" (the inverted coverage of "Texture") and "MaskedNormalEffect" (the colour
// "Color" by the blurred "Texture" inside "Mask").
class QVK_InnerGlowEffect : public QVK_BlurEffect {
 public:
  // Strength 0 (no glow), colour black and opaque; its callbacks watch the strength.
  QVK_InnerGlowEffect();
  // The callbacks go first.
  ~QVK_InnerGlowEffect() override;

  // Releases A, B and C (every default-pool target, so that the device can be reset).
  void OnLostDevice() override;
  // As a blur surface; C is made again at the size it had.
  void OnResetDevice() override;
  // As a blur surface, then C made again at the render context's view size.
  void OnViewportChanged() override;

  // The strength's listener: with a known base size, new target sizes and A and B made again.
  void OnStrengthChanged();
  // Saves the targets, then renders into C (no depth-stencil surface) under a view of the canvas size,
  // cleared to transparent black. The owner draws its content and pops the view.
  void BeginMask(DS_2D_Light& renderer);
  // The first step of the blur: A cleared and drawn from the mask C through "InnerGlowFirstStep", under
  // a view of the target size. Nothing without an effect or targets.
  void FirstStep(DS_2D_Light& renderer);

  TextureRef targetC;
  uint32_t targetCWidth = 0, targetCHeight = 0;
  SmartCOLORREF colour{0};  // the glow's colour and its transparency
  MediaCallbackSet callbacks{this, false};

 private:
  void CreateTargetC();
};
