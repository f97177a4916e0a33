#pragma once
// Images shown through the sprite generator machinery. DS_StaticAnimation shows the first image on a
// fixed four-corner region, its frames played forwards or backwards on the item's own animation clock,
// drawn with the effect "common_res.dll" 116 ("Blend_Normal", "Texture", "Color").
//
// DS_BrownAnimation shows copies of the image wandering about a region by a steered random walk.
// DS_PathAnimtion shows the image travelling back and forth along a polyline of control points,
// upright, turned along its way, or mirrored to face it.
//
// Records (the caller has read the class name and version):
//   DS_StaticAnimation (version 1): u32 animation clock raw (percent), i32 reverse, then the
//     "DS_SingleRectGN" record.
//   DS_PathAnimtion (version 2): u32 travel speed raw (x 3 pixels per second), u32 size raw (percent of
//     the image), i32 orientation mode, i32 path flip vertical, i32 path flip horizontal; v >= 2: u32
//     animation clock raw (100 before); "DS_PathGenerator" header, u32 n and n points (x, y, z); then
//     the "DS_TexParticleGenerator" record.
//   DS_BrownAnimation (version 2): u32 particle count; u32 size, speed factor, change interval, steering
//     time raws; v >= 2: u32 animation clock raw (100 before); then a "DS_ParticleRctRgnGenerator"
//     record.
#include <cstddef>
#include <memory>
#include <vector>

#include "document/loaded_image.h"
#include "sprites/generators/particles_obj.h"
#include "sprites/generators/positioned_generators.h"

// One frame step of an image's textures at clock time t: a clock that went back restarts the frame; a
// frame held longer than its duration gives way to the next (or, backwards, the previous) one, one
// frame per call at most.
void StepImageFrame(LinkTextures& textures, float t, bool backwards);

class DS_StaticAnimation : public DS_SingleRectGN {
 public:
  // The frames' own effect.
  EffectRequest OwnEffect() const override { return {kClassName, {"Blend_Normal"}}; }
  static constexpr char16_t kClassName[] = u"DS_StaticAnimation";
  static constexpr int32_t kEffectId = 116;

  DS_StaticAnimation();
  DS_StaticAnimation(const DS_StaticAnimation& other) = default;

  // The image's current frame in the primary colour, its alpha the primary opacity times the time
  // line's; nothing without the effect.
  void Draw(DS_2D_Light& renderer, DS_ParticlesObj* object) override;
  // The animation clock, then the frame step; no particle is processed.
  void Advance(float t, DS_ParticlesObj* object) override;
  std::unique_ptr<DS_ParticleGenerator> Clone() const override {
    return std::make_unique<DS_StaticAnimation>(*this);
  }

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaSpeedParam animationClock;
  MediaParamT<int> reverse{0};
};

class DS_PathGenerator : public DS_TexParticleGenerator {
 public:
  // The control points, in order.
  std::vector<D3DXVECTOR3> points;
};

class DS_PathAnimtion : public DS_PathGenerator {
 public:
  static constexpr char16_t kClassName[] = u"DS_PathAnimtion";
  // Drawn straight onto the scene through whatever technique the effect offers: any effect serves.
  EffectRequest OwnEffect() const override { return {u"DS_TexParticleGenerator", {}}; }
  enum Orientation : int { kUpright = 0, kAlongPath = 1, kMirrorLeft = 2, kMirrorDown = 3 };

  DS_PathAnimtion();
  DS_PathAnimtion(const DS_PathAnimtion& other) = default;

  // Image 0 on texture stage 0, then the layer through the effect or plain blending.
  void Draw(DS_2D_Light& renderer, DS_ParticlesObj* object) override;
  // Both clocks, the frame step, then the sprite.
  void Advance(float t, DS_ParticlesObj* object) override;
  // An item never placed runs across the middle third of the scene; one layer, no particles, the walk
  // at the first point.
  void AttachRenderObj(DS_ParticlesObj* object) override;
  std::unique_ptr<DS_ParticleGenerator> Clone() const override { return std::make_unique<DS_PathAnimtion>(*this); }

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  // Moves `advance` pixels along the path, turning back at either end. With fewer than two points, or
  // points that all coincide, the image stays at the first point.
  void Walk(float advance);
  // The sprite at the current point, oriented and mirrored as the mode says, in the primary colour.
  SpriteQuad BuildQuad(float width, float height) const;

  MediaSpeedParam travelSpeed;
  MediaSpeedParam animationClock;
  UINTSclaleTo<float> size{0.01f, 0.0f, 0};
  MediaParamT<int> orientation{kUpright};
  MediaParamT<int> pathFlipVertical{0}, pathFlipHorizontal{0};
  D3DXVECTOR3 previous{0.0f, 0.0f, 0.0f}, current{0.0f, 0.0f, 0.0f};
  float distance = 0.0f;
  size_t cursor = 0;
  uint8_t backwards = 0;
};

class DS_BrownAnimation : public DS_ParticleRctRgnGenerator {
 public:
  static constexpr char16_t kClassName[] = u"DS_BrownAnimation";
  // Drawn straight onto the scene through whatever technique the effect offers: any effect serves.
  EffectRequest OwnEffect() const override { return {u"DS_TexParticleGenerator", {}}; }
  // The most wanderers a generator keeps, as a classic Brownian system keeps its own: every one is
  // steered and drawn every frame, so a stored count of millions (gigabytes of sprites) keeps this many.
  static constexpr size_t kMaxParticles = 10000;

  DS_BrownAnimation();
  // Parameters, region and particles; the copy's wanderers steer by the copy's own parameters.
  DS_BrownAnimation(const DS_BrownAnimation& other);

  // Image 0 on texture stage 0, then the layer through the effect or plain blending.
  void Draw(DS_2D_Light& renderer, DS_ParticlesObj* object) override;
  // The frame step, the generator clock and the wanderers' steps, the count, then the sprites.
  void Advance(float t, DS_ParticlesObj* object) override;
  // An item never placed wanders over the whole scene; one layer, no particles yet.
  void AttachRenderObj(DS_ParticlesObj* object) override;
  std::unique_ptr<DS_ParticleGenerator> Clone() const override {
    return std::make_unique<DS_BrownAnimation>(*this);
  }

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  // New wanderers at random region points until there are as many as the count (at most
  // kMaxParticles); the latest ones go first when there are more.
  void EnsureParticleCount();

  MediaParamT<unsigned int> particleCount{0};
  UINTSclaleTo<float> size{0.01f, 0.0f, 0};
  UINTSclaleTo<float> speedFactor{0.04f, 0.0f, 0};
  MediaSpeedParam animationClock;
  UINTSclaleTo<float> changeInterval{0.08f, 0.25f, 0};
  UINTSclaleTo<float> steeringTime{0.02f, 0.02f, 0};
  BrownianParams brownian;

 private:
  void PointParams();
};
