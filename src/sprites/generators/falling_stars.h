#pragma once
// Stars that appear at random points of a rectangle, drift one way while spinning, fade in, shine, fade
// out and leave fading trails. Every star and trail particle is drawn as a core sprite and, larger and
// in the secondary colour, as a glow sprite; cores and glows go into the two targets of the mask set
// (combined by maximum) and the effect composes both over the scene.
//
// Images by index: 0 star core, 1 trail core, 2 star glow, 3 trail glow. Layers: 0 star cores
// (rotated), 1 trail cores, 2 star glows, 3 trail glows.
//
// Record "DS_FallingStars" (written 1, version not examined): uint star speed, star rate, direction,
// star size, glow factor, show time, fade-in time, fade-out time (each notifying); the rectangle
// (corners A to D, x, y, z each) with no record header of its own; then the "DS_TexParticleGenerator"
// record.
#include "core/angle_param.h"
#include "sprites/generators/positioned_smoke_plants.h"

class DS_FallingStars : public DS_ParticleRctRgnGenerator {
 public:
  // The two-target draw's own effect: the glow mask and its composition.
  EffectRequest OwnEffect() const override { return {u"DS_FallingStars", {"BlendMask_Max", "Main"}}; }
  static constexpr char16_t kClassName[] = u"DS_FallingStars";
  // The most stars a generator keeps alive: a step fires up to 32,767 stars at a stored rate of millions
  // a second, and a long stored show time keeps them all; a sky of some hundreds is a busy one, so no
  // star is fired while this many shine.
  static constexpr size_t kMaxStars = 10000;

  DS_FallingStars();
  DS_FallingStars(const DS_FallingStars& other) = default;

  // The two-target draw and its composition; nothing without the effect or the target set.
  void Draw(DS_2D_Light& renderer, DS_ParticlesObj* object) override;
  // The base step, new stars (and trails), then the four layers.
  void Advance(float t, DS_ParticlesObj* object) override;
  // Region attach, the mask's target set, no stored stars, four layers.
  void AttachRenderObj(DS_ParticlesObj* object) override;
  // The composition always reads the scene behind.
  bool NeedsBackground() override { return true; }
  std::unique_ptr<DS_ParticleGenerator> Clone() const override { return std::make_unique<DS_FallingStars>(*this); }

  // Trails behind the stars, then the stars due at local time T (while there are fewer than kMaxStars).
  void EmitStars(float time);
  void BuildStarSprites();

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  UINTSclaleTo<float> starSpeed;  // raw x 8
  PerSecondCounterRnd starRate;   // raw x 0.02 per second
  MediaDirection direction;
  MediaParamT<unsigned int> starSize{0};
  UINTSclaleTo<float> glowFactor;  // raw x 0.04 + 1
  TimeParam showTime;
  TimeParam fadeInTime;
  TimeParam fadeOutTime;
};
