#pragma once
// The positioned bases of the sprite generators:
//   DS_StaticGenerator          one position in the scene, centred on the view when first placed;
//   DS_SingleRectGN             one sprite showing the whole first image on a four-corner region;
//   DS_ParticleRctRgnGenerator  emits inside a region laid over the whole scene when first placed;
//   DS_ParticleOriginGenerator  a point emitter of OriginParticles (steps are plain functions with a
//                               parameter vector), at a rate scaled by the time line's alpha, in random
//                               directions of a sector.
// An item read from a project keeps its stored position and region: the attach steps only place items
// whose keep-GUID flag is clear.
//
// Record "DS_StaticGenerator" (written 1), after its class name and version: position x, y, z (floats,
// silent); then the "DS_TexParticleGenerator" record.
// DS_ParticleRctRgnGenerator's body: the region (corners A, B, C, D, each x, y, z), then the
// "DS_TexParticleGenerator" record.
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "core/angle_param.h"
#include "core/media_param.h"
#include "core/media_quad.h"
#include "core/scaled_param.h"
#include "sprites/generators/texture_generator.h"

class DS_StaticGenerator : public DS_TexParticleGenerator {
 public:
  DS_StaticGenerator() = default;
  DS_StaticGenerator(const DS_StaticGenerator& other) = default;

  // Textures and effect, then (for an item never placed) the position at the centre of the view.
  void AttachRenderObj(DS_ParticlesObj* object) override;

  // The whole record with its own class name and version (any version), then the textured record.
  void ReadRecord(DS_IOF_Archive& archive);

  MediaParamT<D3DXVECTOR3> position{D3DXVECTOR3(0, 0, 0)};
};

class DS_SingleRectGN : public DS_StaticGenerator {
 public:
  DS_SingleRectGN() = default;
  DS_SingleRectGN(const DS_SingleRectGN& other) = default;

  // Centring attach, one layer of one sprite, and the sprite.
  void AttachRenderObj(DS_ParticlesObj* object) override;
  // Corners B, A, D, C as vertices 0-3 with texture corners (0,1), (0,0), (1,1), (1,0), flipped as the
  // flags say, in the primary colour at its own opacity.
  void BuildSprite();

  // The record "DS_SingleRectGN" (written 2) with its class name and version: the region (corners A to
  // D, x, y, z each), v1: two ignored floats; then the "DS_StaticGenerator" record.
  void ReadSingleRect(DS_IOF_Archive& archive);

  MediaQuad region;
};

// One image on a quadrilateral, bent in a sway by the generator's effect on the plant's own clock.
//
// Record "DS_Plant" (written 1): uint speed, frequency, W magnitude, B magnitude (each notifying), then
// the "DS_SingleRectGN" record.
class DS_Plant : public DS_SingleRectGN {
 public:
  // The swaying plant's own effect.
  EffectRequest OwnEffect() const override { return {kClassName, {"Main"}}; }
  static constexpr char16_t kClassName[] = u"DS_Plant";

  DS_Plant();
  DS_Plant(const DS_Plant& other) = default;

  // The sway effect's "Main" with image 0, the plant time, the three sway values and the colour (its
  // alpha the time line's in timing mode 1); nothing without the effect.
  void Draw(DS_2D_Light& renderer, DS_ParticlesObj* object) override;
  // The plant clock only.
  void Advance(float t, DS_ParticlesObj*) override { plantSpeed.Tick(t); }
  std::unique_ptr<DS_ParticleGenerator> Clone() const override { return std::make_unique<DS_Plant>(*this); }

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaSpeedParam plantSpeed;  // raw / 50; its local time is the plant time
  UINTSclaleTo<float> frequency;
  UINTSclaleTo<float> wMagnitude;
  UINTSclaleTo<float> bMagnitude;
};

class DS_ParticleRctRgnGenerator : public DS_TexParticleGenerator {
 public:
  DS_ParticleRctRgnGenerator() = default;
  DS_ParticleRctRgnGenerator(const DS_ParticleRctRgnGenerator& other) = default;

  // Textures and effect, then (for an item never placed) the region over the whole scene image.
  void AttachRenderObj(DS_ParticlesObj* object) override;
  // The region, then the nested "DS_TexParticleGenerator" record.
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaQuad region;
};

struct OriginParticle;
using OriginStepFunction = void (*)(OriginParticle& particle, float dt, const std::vector<float>& parameters);

struct OriginStep {
  std::vector<float> parameters;
  OriginStepFunction function = nullptr;
};

struct OriginParticle {
  float life = 0.0f;  // seconds left; dies below 0
  D3DXVECTOR3 position{0, 0, 0};
  D3DXVECTOR3 velocity{0, 0, 0};
  D3DXVECTOR3 acceleration{0, 0, 0};
  D3DXVECTOR3 axisU{0, 0, 0};
  D3DXVECTOR3 axisV{0, 0, 0};
  float size = 100.0f;
  float opacity = 1.0f;
  std::vector<OriginStep> steps;
};

// position += v dt + a dt^2 / 2, then v += a dt.
void OriginKinetic(OriginParticle& particle, float dt, const std::vector<float>& parameters);
// size += rate dt.
void OriginGrow(OriginParticle& particle, float dt, const std::vector<float>& parameters);
// opacity += rate dt while life > threshold.
void OriginFadeIn(OriginParticle& particle, float dt, const std::vector<float>& parameters);
// opacity -= rate dt while life < threshold.
void OriginFadeOut(OriginParticle& particle, float dt, const std::vector<float>& parameters);
// U and V turned about the view axis by rate x dt degrees.
void OriginSpin(OriginParticle& particle, float dt, const std::vector<float>& parameters);

class DS_ParticleOriginGenerator : public DS_StaticGenerator {
 public:
  // The most particles the generator keeps alive: a stored rate or lifetime that would keep more emits
  // no more until some die (five seconds of smoke at a few dozen puffs a second are some hundreds).
  static constexpr size_t kMaxParticles = 10000;
  // The most particles one step emits, however long the time line held the emission back.
  static constexpr int kMaxEmitPerStep = static_cast<int>(kMaxParticles);

  DS_ParticleOriginGenerator();
  // The textured part, position, stored parameters, clock and accumulator; a copy starts without
  // particles.
  DS_ParticleOriginGenerator(const DS_ParticleOriginGenerator& other);

  // The clock, then StepParticles with the scaled step (the sprite-particle lists are not stepped).
  void Advance(float t, DS_ParticlesObj* object) override;
  // A new particle at the position, living the particle lifetime, moving at 100 units per second in a
  // random direction of the sector, size 100, opacity 1, no steps.
  virtual OriginParticle CreateParticle();
  size_t LiveParticles() const override { return DS_ParticleGenerator::LiveParticles() + origins.size(); }

  // Ages and steps every particle, removes those whose life fell below 0, then emits what the
  // accumulated time is due at the rate x the time line's alpha.
  void StepParticles(float dt);

  // The record "DS_ParticleOriginGenerator" (written 2) with its class name and version: uint lifetime
  // (notify), uint rate, uint second count, uint sector direction, v2+: uint sector spread, uint speed
  // (notify); the sector's vectors recomputed; then the "DS_StaticGenerator" record.
  void ReadOriginRecord(DS_IOF_Archive& archive);

  UINTSclaleTo<float> lifetime;  // raw 1/25 s
  MediaParamT<unsigned int> rate{0};
  MediaParamT<unsigned int> secondCount{0};
  MediaSector sector;
  MediaSpeedParam originSpeed;
  std::list<OriginParticle> origins;
  float accumulator = 0.0f;
};

// Puffs of smoke from the generator's position: each leaves in a random direction of the sector, is
// pushed sideways by the wind, grows from half to one and a half times its size, turns, fades in during
// the first fifth of its life and out until its end. Drawn straight onto the scene with image 0; five
// seconds of smoke are simulated at attach.
//
// Record "DS_Smoke" (written 1): uint wind (notify), then the "DS_ParticleOriginGenerator" record.
class DS_Smoke : public DS_ParticleOriginGenerator {
 public:
  static constexpr char16_t kClassName[] = u"DS_Smoke";
  // Drawn straight onto the scene through whatever technique the effect offers: any effect serves.
  EffectRequest OwnEffect() const override { return {u"DS_TexParticleGenerator", {}}; }

  DS_Smoke();
  DS_Smoke(const DS_Smoke& other) = default;

  // Image 0 on texture stage 0, then the layer through the generator's effect (its current technique)
  // or the renderer's plain alpha blending.
  void Draw(DS_2D_Light& renderer, DS_ParticlesObj* object) override;
  // The clock, the puffs, then (when there are any) one oriented sprite per puff.
  void Advance(float t, DS_ParticlesObj* object) override;
  // Centring attach, one layer, then 100 steps of 0.05 s.
  void AttachRenderObj(DS_ParticlesObj* object) override;
  std::unique_ptr<DS_ParticleGenerator> Clone() const override { return std::make_unique<DS_Smoke>(*this); }
  OriginParticle CreateParticle() override;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  UINTSclaleTo<float> wind;  // horizontal acceleration: raw x 2 - 100
};

// A fan of textured light rays from the generator's position, turning steadily, backwards or swinging,
// shrinking or fading with the time line; optionally with seeded random lengths and spacing. Rebuilt at
// every draw and drawn through the mask.
//
// Record "DS_RadialRays" (written 1): uint length, uint width, uint count, int image index, int random,
// uint seed, uint length variation (notify), uint speed (notify), int rotation mode, uint fade floor
// (notify), uint swing amplitude (notify); then the "DS_StaticGenerator" record.
class DS_RadialRays : public DS_StaticGenerator {
 public:
  static constexpr char16_t kClassName[] = u"DS_RadialRays";
  // The most rays a fan draws: each is a long quad from the centre, so a fan of dozens is a dense one and
  // a stored count of millions (rebuilt at every draw) draws this many.
  static constexpr unsigned int kMaxRays = 1000;

  DS_RadialRays();
  DS_RadialRays(const DS_RadialRays& other) = default;

  // The rays, then the masked draw with the image the index selects (nothing when there is none).
  void Draw(DS_2D_Light& renderer, DS_ParticlesObj* object) override;
  // The fan clock and the rotation of the current angle.
  void Advance(float t, DS_ParticlesObj* object) override;
  // Centring attach, the mask's target set, one layer, the rays.
  void AttachRenderObj(DS_ParticlesObj* object) override;
  std::unique_ptr<DS_ParticleGenerator> Clone() const override { return std::make_unique<DS_RadialRays>(*this); }

  // One segment quad per ray into layer 0. With random rays the pattern comes from the seed, and the
  // shared random sequence is reseeded afterwards from a value drawn before.
  void BuildRays();

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<unsigned int> rayLength{0};
  MediaParamT<unsigned int> rayWidth{0};
  MediaParamT<unsigned int> rayCount{0};
  MediaParamT<int> imageIndex{0};
  MediaParamT<int> randomRays{0};
  MediaParamT<unsigned int> seed{0};
  UINTSclaleTo<float> lengthVariation;  // shortest length factor k
  MediaSpeedParam fanSpeed;             // radians per second; its local time is the fan time
  MediaParamT<int> rotationMode{0};     // 0 +T, 1 -T, 2 sin(T) x swing
  UINTSclaleTo<float> fadeFloor;        // the factor left at alpha 0
  UINTSclaleTo<float> swingAmplitude;   // radians
  D3DXMATRIX rotation;
};

// A line of text whose letters are animated pictures: letter image k (a multi-frame package) at the
// top-left corner given by primary particle k, all letters stepping through their frames at the
// font's speed, the whole text scaled about the generator's position. The text, layout values and
// glyph map are the authoring product's layout input, kept but not drawn from.
//
// Record "DS_AnimatedFont" (written 1): wide text (silent), uint speed (notify), uint scale percent
// (notify), three uint layout values, int layout flag, u32 n glyphs (u16 code, wide path, 64-bit id;
// a repeated code keeps the first), u32 n letter image links; then the "DS_StaticGenerator" record.
class DS_AnimatedFont : public DS_StaticGenerator {
 public:
  static constexpr char16_t kClassName[] = u"DS_AnimatedFont";
  // Drawn straight onto the scene through whatever technique the effect offers: any effect serves.
  EffectRequest OwnEffect() const override { return {u"DS_TexParticleGenerator", {}}; }

  struct GlyphLink {
    qvk_string path;
    int64_t id = 0;
  };

  DS_AnimatedFont();
  DS_AnimatedFont(const DS_AnimatedFont& other) = default;

  // Letter by letter: its current frame on stage 0, its one quad (with the effect, if any).
  void Draw(DS_2D_Light& renderer, DS_ParticlesObj* object) override;
  // The font clock, then a frame step of every letter.
  void Advance(float t, DS_ParticlesObj* object) override;
  // Centring attach, the letter packages, one quad per letter paired with its position (letters or
  // positions beyond the other list's length are left out), and layer 0 scaled about the position.
  void AttachRenderObj(DS_ParticlesObj* object) override;
  // The generator's images and each letter's package.
  void NotePictures() const override;
  std::unique_ptr<DS_ParticleGenerator> Clone() const override { return std::make_unique<DS_AnimatedFont>(*this); }

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<qvk_string> text;
  MediaSpeedParam fontSpeed;  // raw / 100
  UINTSclaleTo<float> scale;  // percent
  MediaParamT<unsigned int> layout1{0}, layout2{0}, layout3{0};
  MediaParamT<int> layoutFlag{0};
  std::map<uint16_t, GlyphLink> glyphs;
  MediaQuad firstRegion;
  std::vector<DS_ImageFileLink> letterImages;
  std::vector<LinkTextures> letters;
  MediaQuad secondRegion;
};
