#pragma once
// DS_ExplosionConstructor: a fireball of square sprites at the item's position, shaded wholly by its
// effect ("Main"): two colours, a gradient texture (texture link 1) and a noise texture (texture link 2)
// whose offsets drift in a set direction and cross-fade to a new offset every unit of motion time. The
// fireball grows in while the time line fades in and changes its look while it fades out.
//
// Record "DS_ExplosionConstructor" (version 3; the caller has read the class name and version):
//   u32 noise parameter raws 1, 2, 3; u32 drift direction (degrees); u32 drift speed raw; v < 2: u32
//   fade-in, shown, fade-out, hidden part 1, hidden part 2 (milliseconds); u32 seed; i32 random
//   offsets; u32 second colour; then a "DS_StatBaseFXCtrl" record. The old timing becomes a random time
//   line.
//
// Effect parameters set every frame: "GradientTex", "NoiseTex", "color1", "color2" (float3),
// "noise_shift" (float4: old offset, new offset, each moved against the drift), "noise_params" (float3),
// "time" (float2: fraction of the motion time and its complement), "phase_3rd" (float2, fading out),
// "phase_1st" (float, 2 at the start of a fade-in down to 0).
#include <memory>

#include "core/angle_param.h"
#include "core/colour_param.h"
#include "core/scaled_param.h"
#include "sprites/constructors/sprite_constructor.h"

class DS_ExplosionConstructor : public DS_StatBaseFXCtrl {
 public:
  static constexpr char16_t kClassName[] = u"DS_ExplosionConstructor";

  DS_ExplosionConstructor();
  DS_ExplosionConstructor(const DS_ExplosionConstructor& other);

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::unique_ptr<DS_ParticleSystemCtrl> Clone() const override {
    return std::make_unique<DS_ExplosionConstructor>(*this);
  }
  void Reset() override;
  void UpdateParticle(SpriteInstance& sprite) override;
  // The base loading and placing, then the gradient and noise textures and a first noise offset.
  void LoadEffect() override;
  // The gradient and noise textures (links 1 and 2).
  void NotePictures() const override;
  EffectRequest OwnEffect() const override { return {kClassName, {"Main"}}; }
  // Nothing without the effect; otherwise the parameters, and true (the render object draws).
  bool SetEffectParams(DS_2D_Light& renderer, DynamicMeshChunk& sprites) override;

  // The next noise offset: drawn freely when random offsets is not 0, else the offset-counter-th pair
  // drawn after seeding with the seed (the same sequence after every reset).
  void NextNoiseOffset();
  // Parameter values for a motion time (the whole-second cross-fade included), as the effect gets them.
  struct Params {
    float colour1[3], colour2[3], noiseShift[4], noiseParams[3], time[2], phase3rd[2], phase1st;
  };
  Params ComputeParams();

  UINTSclaleTo<float> noise1{-0.01f, 1.0f, 21};
  UINTSclaleTo<float> noise2{0.01f, 0.0f, 15};
  UINTSclaleTo<float> noise3{0.01f, 0.0f, 42};
  MediaDirection driftDirection;
  MediaSpeedParam driftSpeed;
  float driftStep = 0.0f, driftAccumulator = 0.0f, lastDriftClock = 0.0f;
  MediaParamT<unsigned int> seed{0};
  MediaParamT<int> randomOffsets{0};
  SmartCOLORREF secondColour{0};
  TextureRef gradientTexture, noiseTexture;
  float oldOffset[2] = {0.0f, 0.0f}, newOffset[2] = {0.0f, 0.0f};
  float lastWholeSecond = 0.0f;
  int offsetCounter = 1;
};
