#pragma once
// Fireworks: rockets fired from the generator's position in random directions, each flying for a fixed
// time and leaving sparks that drift apart, grow and fade. With a time line other than the continuous
// one a volley is fired at each appearance; otherwise rockets follow one another. Cores (layer 0) and
// glows (layer 1), both with image 0, go into the two targets of the mask set (combined by maximum)
// and the effect composes both over the scene; the lightning draws the same way.
//
// Record "DS_FireworkSimple" (written 1): uint rocket count, uint sprite size (silent), uint launch
// speed, uint glow factor (notify); then the "DS_ParticleOriginGenerator" record.
#include "render/texture_repeat.h"
#include "sprites/generators/positioned_smoke_plants.h"

// True when the generator's draw of `object` through DrawTwoTargets draws its composition over the whole
// canvas (image 0, the effect with our composition and its scene copy, the target set and both layers): each
// of its paths ends in the canvas drawn with blending off.
bool TwoTargetsFill(const DS_TexParticleGenerator& generator, const DS_ParticlesObj& object);

class DS_Firework : public DS_ParticleOriginGenerator {
 public:
  // The most rockets one volley fires: each leaves a trail of sparks behind it, so a volley of dozens is a
  // grand one and a stored count of millions fires this many.
  static constexpr unsigned int kMaxVolley = 1000;

  // The two-target draw's own effect: the glow mask and its composition.
  EffectRequest OwnEffect() const override { return {u"DS_Firework", {"BlendMask_Max", "Main"}}; }

  DS_Firework();
  DS_Firework(const DS_Firework& other) = default;

  // The two-target draw and its composition; nothing without the effect or the target set.
  void Draw(DS_2D_Light& renderer, DS_ParticlesObj* object) override;
  // The origin clock, the launches, then both layers.
  void Advance(float t, DS_ParticlesObj* object) override;
  // The mask's target set, textures and effect, no stored rockets, two layers.
  void AttachRenderObj(DS_ParticlesObj* object) override;
  // The composition always reads the scene behind.
  bool NeedsBackground() override { return true; }
  bool DrawsOverScene() const override { return true; }
  bool FillsHandedTarget(const DS_ParticlesObj& object) const override { return TwoTargetsFill(*this, object); }
  // Gives a new rocket its flight of `flightTime` seconds.
  virtual void LaunchRocket(SpriteParticle& rocket, float flightTime) = 0;

  // Rockets and sparks stepped, sparks emitted, and the rockets due fired.
  void LaunchStep(float step);
  void BuildFireworkSprites();

  MediaParamT<unsigned int> rocketCount{0};
  MediaParamT<unsigned int> spriteSize{0};
  UINTSclaleTo<float> launchSpeed;  // raw x 4
  UINTSclaleTo<float> glowFactor;   // raw x 0.04 + 1
  UINTSclaleTo<float> gravity;      // raw x 4; never stored, so 0
  bool armed = true;
  float nextLaunch = 0.0f;
};

// The two-target draw of the fireworks and the lightning: layer 0 (cores) into one target of the mask
// set and layer 1 (glows) into the other, both with image 0 (wrapping along the axes of `repeat`, where
// the sprites repeat it) and combined by maximum, then "Main" composes the scene, the glows and the cores.
// Nothing without the effect or the target set.
void DrawTwoTargets(DS_TexParticleGenerator& generator, DS_2D_Light& renderer, DS_ParticlesObj& object,
                    TextureRepeat repeat = TextureRepeat::kNone);

class DS_FireworkSimple : public DS_Firework {
 public:
  static constexpr char16_t kClassName[] = u"DS_FireworkSimple";

  DS_FireworkSimple() = default;
  DS_FireworkSimple(const DS_FireworkSimple& other) = default;

  // Life over the flight time and a launch in a random direction at the launch speed.
  void LaunchRocket(SpriteParticle& rocket, float flightTime) override;
  // A spark starts at the time line's alpha, fades by 1 and grows by the trail size over the trail
  // lifetime, drifting at up to the trail speed.
  void AddDefaultProcesses(SpriteParticle& spark, const SpriteParticle& rocket) override;
  std::unique_ptr<DS_ParticleGenerator> Clone() const override {
    return std::make_unique<DS_FireworkSimple>(*this);
  }

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
};
