#pragma once
// DS_DischargeFXConstructor: an electric arc between two points, drawn with a glow. The arc is a chain
// of sprites along a jagged path; a new path is drawn every 0.1 units of motion time and the chain
// morphs from the previous path towards it; each segment shows one half of the arc texture, flipped
// now and then, and only the chain's two ends show the texture's end caps.
//
// Record "DS_DischargeFXConstructor" (version 1; the caller has read the class name and version):
//   f32 start x, y, z; f32 end x, y, z; u32 jitter raw (x 0.01); i32 style; u32 flicker raw
//   (0.1 - raw / 1000 seconds); u32 morph raw (x 0.1); then a "DS_GlowEffectCtrl" record.
// The arc texture is the module's image 95 (style not 0) or 98 (style 0), set when the effect loads.
#include <memory>
#include <vector>

#include "core/scaled_param.h"
#include "sprites/constructors/sprite_constructor.h"

// One segment of an arc's path.
struct DischargeSegment {
  D3DXVECTOR3 midpoint{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 direction{0.0f, 0.0f, 0.0f};  // unit
  D3DXVECTOR3 normal{0.0f, 0.0f, 0.0f};     // unit
  float length = 0.0f;
};

class DS_DischargeFXConstructor : public DS_GlowEffectCtrl {
 public:
  static constexpr char16_t kClassName[] = u"DS_DischargeFXConstructor";
  static constexpr int32_t kEffectId = 97;
  static constexpr int32_t kArcImageId = 95;
  static constexpr int32_t kPlainArcImageId = 98;  // style 0

  DS_DischargeFXConstructor();
  DS_DischargeFXConstructor(const DS_DischargeFXConstructor& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::unique_ptr<DS_ParticleSystemCtrl> Clone() const override {
    return std::make_unique<DS_DischargeFXConstructor>(*this);
  }
  void Reset() override;
  // Both paths sized to the sprite count and drawn.
  void InitParticle(SpriteInstance& sprite) override;
  // The next segment of the chain, morphed between the two paths.
  void UpdateParticle(SpriteInstance& sprite) override;
  // The arc texture by style, the effect and textures; an item not placed yet runs from (100, 100) to
  // 100 pixels inside the area's lower right corner.
  void LoadEffect() override;
  // The glow's texture (link 2) and the arc texture of the style.
  void NotePictures() const override;
  // The chain restarts at the first segment; a new path every 0.1 units of motion time.
  void PrepareFrame() override;
  // Fills `path` from the current start to the end point: each segment aims at the end with a random
  // sideways jitter, the last one straight at it.
  void GeneratePath(std::vector<DischargeSegment>& path) const;

  MediaParamT<D3DXVECTOR3> start{D3DXVECTOR3(0.0f, 0.0f, 0.0f)};
  MediaParamT<D3DXVECTOR3> end{D3DXVECTOR3(0.0f, 0.0f, 0.0f)};
  UINTSclaleTo<float> jitter{0.01f, 0.0f, 50};
  MediaParamT<int> style{1};
  UINTSclaleTo<float> flicker{-0.001f, 0.1f, 100};
  UINTSclaleTo<float> morph{0.1f, 0.0f, 50};
  std::vector<DischargeSegment> previousPath, newPath;
  D3DXVECTOR3 currentStart{0.0f, 0.0f, 0.0f};
  int segmentIndex = 0;
  float lastRegeneration = 0.0f;
  uint8_t regenerated = 0;

 private:
  void SizePaths();
};
