#pragma once
// The airbrush family: a painted stroke of dabs stored in the project, each drawn as one rotated
// textured sprite through the generator's mask.
//   DS_AirBrush        the abstract base: the dabs, their size and aspect, the sprite building;
//   DS_TwinklingStars  every dab twinkles about its stored size;
//   DS_CustomAirBrush  paints with an animated brush image of its own.
//
// Record "DS_AirBrush" (written 3), after its class name and version:
//   uint size (silent); u32 n dabs; per dab x, y, z, then from v2 a channel count m and m channels
//   (v3: each channel i followed by channel i + 5, so the ten as the pairs (0,5) ... (4,9)); v2 sets
//   channel 9 to 0; v1 dabs have default channels. Channels beyond the ten are read and dropped.
//   Then the "DS_TexParticleGenerator" record.
// Record "DS_TwinklingStars" (1): uint speed (notify), then the "DS_AirBrush" record.
// Record "DS_CustomAirBrush" (1): brush image link, uint speed (notify), then the "DS_AirBrush" record.
#include <cstdint>

#include "core/media_param.h"
#include "core/scaled_param.h"
#include "document/file_link.h"
#include "document/loaded_image.h"
#include "sprites/generators/texture_generator.h"

class DS_AirBrush : public DS_TexParticleGenerator {
 public:
  DS_AirBrush() = default;
  DS_AirBrush(const DS_AirBrush& other) = default;

  bool QueryFlag19() override { return false; }
  // The masked draw of layer 0 with the current frame of image 0.
  void Draw(DS_2D_Light& renderer, DS_ParticlesObj* object) override;
  // Stored strokes do not move.
  void Advance(float, DS_ParticlesObj*) override {}
  // Textures and effect, one layer; the mask's target set when there is an effect to draw through.
  void AttachRenderObj(DS_ParticlesObj* object) override;

  // Every dab as a rotated sprite of size x (aspect x size) in layer 0, at the time line's alpha.
  void BuildSprites();

  void ReadAirBrush(DS_IOF_Archive& archive, uint32_t version);
  // The nested record: class name (not compared) and version, then ReadAirBrush.
  void ReadAirBrushRecord(DS_IOF_Archive& archive);

  MediaParamT<unsigned int> size{0};
  float aspect = 1.0f;
  // The stored dabs, at most DS_ParticlesObj::kMaxLayerSprites: the layer draws no more, and a stored count is
  // bounded otherwise only by the file's bytes (a dab is 12 of them, and a sprite particle far more in memory).
  SpriteParticleList dabs;
};

class DS_TwinklingStars : public DS_AirBrush {
 public:
  static constexpr char16_t kClassName[] = u"DS_TwinklingStars";

  DS_TwinklingStars();
  DS_TwinklingStars(const DS_TwinklingStars& other) = default;

  // Every dab twinkles about its stored size from the first step on.
  void AttachRenderObj(DS_ParticlesObj* object) override;
  // Its own clock; every process of every dab (none dies); the sprites rebuilt.
  void Advance(float t, DS_ParticlesObj* object) override;
  std::unique_ptr<DS_ParticleGenerator> Clone() const override {
    return std::make_unique<DS_TwinklingStars>(*this);
  }

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaSpeedParam twinkleSpeed;  // 1 + raw / 100
};

class DS_CustomAirBrush : public DS_AirBrush {
 public:
  static constexpr char16_t kClassName[] = u"DS_CustomAirBrush";

  DS_CustomAirBrush();
  DS_CustomAirBrush(const DS_CustomAirBrush& other) = default;

  // The masked draw with the brush image's current frame.
  void Draw(DS_2D_Light& renderer, DS_ParticlesObj* object) override;
  // The brush image's frames; dabs take its proportions; the sprites built once.
  void AttachRenderObj(DS_ParticlesObj* object) override;
  // The generator's images and the brush image.
  void NotePictures() const override;
  // Its own clock, then at most one frame forward when the current frame's time is over.
  void Advance(float t, DS_ParticlesObj* object) override;
  std::unique_ptr<DS_ParticleGenerator> Clone() const override {
    return std::make_unique<DS_CustomAirBrush>(*this);
  }

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  DS_ImageFileLink brush;
  MediaSpeedParam frameSpeed;  // raw / 100
  LinkTextures frames;
};

// Sparkles on a painted stroke: every dab grows from its least size to full size and back, forever,
// each at its own phase, all turning slowly; drawn twice (image 0 in the secondary colour on layer 0,
// image 1 in the primary colour on layer 1) into the mask, then composed by the blend mode.
//
// Record "DS_Bling" (written 2): uint life speed (notify), uint shrink time, uint grow time (both
// assigned with notification), v2+: uint spin speed, uint least size percent (notify); then the
// "DS_AirBrush" record.
class DS_Bling : public DS_AirBrush {
 public:
  static constexpr char16_t kClassName[] = u"DS_Bling";
  // The layers joined into the mask ("JoinMask"), then its composition.
  EffectRequest OwnEffect() const override {
    return {u"DS_TexParticleGenerator", {"JoinMask", CompositionTechnique()}};
  }

  DS_Bling();
  DS_Bling(const DS_Bling& other) = default;

  void Draw(DS_2D_Light& renderer, DS_ParticlesObj* object) override;
  // Two layers, the mask's target set, and every dab started at a random point of its cycle.
  void AttachRenderObj(DS_ParticlesObj* object) override;
  // Both clocks; a dab whose cycle ended starts a new one; both layers rebuilt.
  void Advance(float t, DS_ParticlesObj* object) override;
  std::unique_ptr<DS_ParticleGenerator> Clone() const override { return std::make_unique<DS_Bling>(*this); }

  // Gives the dab a fresh grow-and-shrink cycle (growth channel 1 from 0) and returns its length. A
  // grow or shrink time of 0 has no phase of its own (without growing, the dab starts at full size),
  // and with both 0 the dab rests at its least size.
  float StartCycle(SpriteParticle& dab);

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaSpeedParam lifeSpeed;  // raw / 50
  TimeParam growTime;
  TimeParam shrinkTime;
  MediaSpeedParam spinSpeed;      // raw / 50; its local time is the spin angle in radians
  UINTSclaleTo<float> leastSize;  // fraction of the full size
};

// A waving curtain of light on a painted stroke: every dab a tall rotated sprite whose height, opacity
// and offset along a fixed direction follow three sine waves travelling along the stroke (channel 0 is
// the dab's distance along it). Drawn into the mask with image 0, then composed by the blend mode.
//
// Record "DS_Aurora" (written 1): eleven uint raw values — ribbon height (silent), height wave speed,
// amplitude, period, opacity wave speed, amplitude, period, shift wave speed, amplitude, period (these
// notify), shift direction in degrees (silent); then the "DS_AirBrush" record.
class DS_Aurora : public DS_AirBrush {
 public:
  static constexpr char16_t kClassName[] = u"DS_Aurora";
  // The layers joined into the mask ("JoinMask"), then its composition.
  EffectRequest OwnEffect() const override {
    return {u"DS_TexParticleGenerator", {"JoinMask", CompositionTechnique()}};
  }

  struct Wave {
    Wave();
    MediaSpeedParam speed;  // raw x 0.03
    UINTSclaleTo<float> amplitude;
    UINTSclaleTo<float> period;  // raw + 1, never 0
    // sin(d / period + the wave clock's local time)
    float At(float d) const;
  };

  DS_Aurora();
  DS_Aurora(const DS_Aurora& other) = default;

  void Draw(DS_2D_Light& renderer, DS_ParticlesObj* object) override;
  // One layer and the mask's target set; the sprites come with the first step.
  void AttachRenderObj(DS_ParticlesObj* object) override;
  // The three wave clocks, then the sprites.
  void Advance(float t, DS_ParticlesObj* object) override;
  std::unique_ptr<DS_ParticleGenerator> Clone() const override { return std::make_unique<DS_Aurora>(*this); }

  // Every dab as a rotated sprite of size x (ribbon height x height factor), its alpha scaled by the
  // opacity factor, moved by the shift along the shift direction.
  void BuildAuroraSprites();

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<unsigned int> ribbonHeight{0};
  Wave height;
  Wave opacity;
  Wave shift;  // amplitude in pixels
  MediaParamT<unsigned int> shiftDirection{0};
};
