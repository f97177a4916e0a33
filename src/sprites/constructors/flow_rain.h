#pragma once
// Sprites that flow across the view area: DS_FlowConstructor moves them in one direction at a set speed
// with a sideways wobble, and hands each edge of the area to a DS_BoundControl (wrap round after a fade
// and a pause, bounce back, or pause and turn back). DS_RainConstructor adds drops that twinkle and
// restart elsewhere once they have faded out.
//
// Records (the caller has read the class name and version):
//   DS_BoundControl (version 1, nested with its header): i32 edge mode, u32 fade-out, u32 fade-in,
//     u32 pause minimum, u32 pause maximum (milliseconds of motion time).
//   DS_FlowConstructor (version 4): u32 direction (degrees), u32 wobble amplitude raw, u32 wobble rate
//     raw, f32 speed; v >= 2: i32 rotate mode (a version-2 record stores any non-zero mode as 1);
//     v >= 4: four "DS_BoundControl" records (top, bottom, left, right); then a "DS_BaseSpriteProp"
//     record.
//   DS_RainConstructor (version 1): no fields, then a "DS_FlowConstructor" record, read with the
//     version of its own header.
//
// Sprite fields used: vector A = direction signs (x, y); vector B.z = wobble value in [-1, 1]; timer A =
// last wobble draw; state = the side whose control handles the sprite (-1 none); counter = re-entered;
// timer C = pause end; timer D = pause clock; flag = paused; opacity factor = the edge fade (a rain drop's
// twinkle, its edge fade then kept in class data 0).
#include <array>
#include <cstdint>
#include <memory>

#include "core/media_callback.h"
#include "core/scaled_param.h"
#include "sprites/constructors/sprite_constructor.h"
#include "sprites/constructors/sprite_rules.h"

class DS_FlowConstructor;

class DS_BoundControl {
 public:
  enum Side : int { kTop = 0, kBottom = 1, kLeft = 2, kRight = 3 };
  enum Mode : int { kWrap = 0, kBounce = 1, kPause = 2 };

  // Reads a whole "DS_BoundControl" record.
  void Read(DS_IOF_Archive& archive);

  // Whether the sprite has wholly left the area across this side, or has begun to.
  bool OutFully(const SpriteInstance& sprite, const AreaPixels& area) const;
  bool OutPartly(const SpriteInstance& sprite, const AreaPixels& area) const;
  // This side's step on the sprite; true when it acted (the later sides are then skipped).
  bool Step(SpriteInstance& sprite, const AreaPixels& area, const DS_ViewObjCtrl& owner) const;

  int side = -1;
  int edgeMode = kWrap;
  uint32_t fadeOutTime = 0, fadeInTime = 0;
  uint32_t pauseMin = 0, pauseMax = 0;

 private:
  // Pause end and clock from now, paused.
  void StartPause(SpriteInstance& sprite, float motionTime) const;
  // The direction sign of the side's axis reversed.
  void Reverse(SpriteInstance& sprite) const;
};

class DS_FlowConstructor : public DS_ParticleSystemCtrl {
 public:
  static constexpr char16_t kClassName[] = u"DS_FlowConstructor";

  DS_FlowConstructor();
  DS_FlowConstructor(const DS_FlowConstructor& other);
  ~DS_FlowConstructor() override = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::unique_ptr<DS_ParticleSystemCtrl> Clone() const override {
    return std::make_unique<DS_FlowConstructor>(*this);
  }

  void InitParticle(SpriteInstance& sprite) override;
  void UpdateParticle(SpriteInstance& sprite) override;
  // Timing mode 0 with two sprites or more: the count scaled by the time line's alpha (a fading flow
  // shows fewer sprites); otherwise the count.
  uint32_t GetVisibleCount() const override;
  // The time line's alpha applies only in timing mode 1.
  uint32_t ApplyOpacity(uint32_t argb) const override;

  // Direction matrix, flow vector F and cross vector P from a direction in degrees.
  void OnDirection(unsigned int degrees);
  // Half extents, colour and axes of a sprite from its size factor, aspect and opacity.
  void SetUpSprite(SpriteInstance& sprite) const;

  MediaParamT<unsigned int> direction{0};
  MediaFloat<unsigned int> wobbleAmplitude{3.0f, 0.0f, 0};
  MediaFloat<unsigned int> wobbleRate{0.25f, 0.0f, 0};
  float speed = 0.0f;
  MediaParamT<int> rotateMode{0};
  std::array<DS_BoundControl, 4> bounds;
  D3DXVECTOR4 flow{0.0f, 0.0f, 0.0f, 0.0f};
  D3DXVECTOR4 cross{0.0f, 0.0f, 0.0f, 0.0f};
  D3DXMATRIX directionMatrix;

 protected:
  // Reads the fields of a flow record of `version` and its base record.
  void ReadFlow(DS_IOF_Archive& archive, uint32_t version);

 private:
  void ConnectDirection();
  DS_FunLightCtrl<unsigned int, DS_FlowConstructor> directionListener;
};

class DS_RainConstructor : public DS_FlowConstructor {
 public:
  static constexpr char16_t kClassName[] = u"DS_RainConstructor";

  DS_RainConstructor();
  DS_RainConstructor(const DS_RainConstructor& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::unique_ptr<DS_ParticleSystemCtrl> Clone() const override {
    return std::make_unique<DS_RainConstructor>(*this);
  }

  void InitParticle(SpriteInstance& sprite) override;
  // The flow's step with the edges' fade kept apart from the drop's opacity, then the drop's twinkle:
  // below the range minimum the drop restarts elsewhere, at either bound the rate turns.
  void UpdateParticle(SpriteInstance& sprite) override;

  // The fade the edges give a drop (1 until an edge fades it), kept in its class data as what it has
  // lost, so that a new sprite (class data 0) starts unfaded.
  static float EdgeFade(const SpriteInstance& sprite);
  static void SetEdgeFade(SpriteInstance& sprite, float fade);

  D3DXMATRIX tilt;

 private:
  static constexpr int kEdgeFadeLoss = 0;
};
