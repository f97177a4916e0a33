#pragma once
// The flame light: a band of flames and a heat shimmer over the slide. The flame band's position comes
// first, without a device, for tests to drive directly.
#include <cstdint>
#include <memory>

#include "core/media_param.h"
#include "core/scaled_param.h"
#include "document/file_link.h"
#include "document/slide_renderer.h"
#include "fx/fire.h"
#include "fx/fx_constructor.h"
#include "render/draw_record.h"

// ---- Without a device: the flame band -------------------------------------------------------------------

// The flame band's top and bottom for a picture height and flame offset.
struct FlameBand {
  float top;
  float bottom;
};
FlameBand FlameBandFor(float pictureHeight, unsigned flameOffset);

// ---- The light ------------------------------------------------------------------------------------------

// The heat shimmer through which the flame light shows its slide.
struct BumpDistortPass {
  BumpDistortPass();
  // The quad over the picture.
  void MakeQuad();
  // The bump texture and the effect ("BumpmapDistortLow2") through the current document, asked for once the
  // distortion shows (never while it is off); true when the effect exists.
  bool Load();
  // The quad over a w x h picture; the bump cells' aspect.
  void SetSize(float w, float h);

  DrawRecord quad;
  // The pass's own bump picture and effect in "common_res.dll": what it shows with when its links name
  // media we do not have.
  static constexpr int32_t kBumpImageId = 62;
  static constexpr int32_t kEffectId = 63;
  DS_ImageFileLink bumpImage{kCommonResModule, kBumpImageId};
  DS_HLSLEffectFile effectLink{kCommonResModule, kEffectId};
  MediaSpeedParam speed;
  UINTSclaleTo<float> strength{0.002f, 0.0f, 25};
  UINTSclaleTo<float> bumpScale{-0.009f, 1.0f, 88};
  EffectRef effect;
  TextureRef bumpTexture;
  float aspect = 1.0f;
  bool loaded = false;  // Load has run
};

// A band of flames across the lower part of the slide, and the slide shown through a heat shimmer.
//   own fields: i32 flames on, i32 distortion on, u32 flame offset, v1: u32 fire speed, bump image link,
//   effect link, u32 distortion speed, u32 strength, u32 bump scale, v1: two image links (skipped),
//   v >= 2: a whole "DS_FireFX" record.
class DS_FlameLight : public DS_2D_Light {
 public:
  static constexpr uint32_t kVersion = 2;
  DS_FlameLight();
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  bool PreparePart(int part) override;
  // The fire's pattern and noise pictures, and the shimmer's bump picture while it is on.
  void NotePictures() const override;
  void OnResetDevice() override;
  void DrawBorders(int) override;
  void Render(int frame) override;
  void Advance(float t) override;
  bool AppendScreenRect(ScreenRectList& list) override;
  bool NeedsSceneCapture() override { return distortionOn.value == 1; }
  void UpdateCamera() override;

  MediaParamT<int> flamesOn{1};
  MediaParamT<int> distortionOn{1};
  MediaParamT<unsigned> flameOffset{0u};
  std::unique_ptr<DS_FireFX> fire = std::make_unique<DS_FireFX>();
  BumpDistortPass distortion;
  DrawRecord flameQuad;
};
