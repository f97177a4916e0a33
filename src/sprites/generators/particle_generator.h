#pragma once
// DS_ParticleGenerator: the abstract base of every sprite generator. It holds the primary particles
// (the ones a generator emits and builds sprites from) and the trail particles emitted behind them,
// the trail settings, and the generator clock (a speed factor over the slide clock, steps at most
// 0.2 s). The base step only advances the clock and the particles; emission belongs to the concrete
// generators, which call EmitTrail with the local time when they have trails.
//
// Record "DS_ParticleGenerator" (written 3), after its class name and version:
//   v2+: u32 n, then n primary positions (3 floats each), each a default particle at that point;
//   v3+: uint trail lifetime (notify), uint trail rate (silent), uint trail size (notify),
//        uint trail speed (notify), int trail enabled (silent);
//        older records get 20, 30, 0, 0, 0 with notification;
//   then the "DS_ABObj_Constructor" record (name, version, body).
#include <cstddef>
#include <cstdint>

#include "core/media_param.h"
#include "core/scaled_param.h"
#include "document/scene_item.h"
#include "document/slide_budgets.h"
#include "sprites/generators/sprite_particle.h"

class DS_2D_Light;
class DS_IOF_Archive;
class DS_ParticlesObj;

class DS_ParticleGenerator : public DS_ABObj_Constructor {
 public:
  // The most trail particles one emission makes behind one primary particle: a stored rate far beyond
  // anything drawable would otherwise fill memory in one step.
  static constexpr int kMaxTrailPerEmission = 1000;
  // The most trail particles a generator keeps alive, behind all its primary particles together.
  static constexpr size_t kMaxTrailParticles = 10000;

  DS_ParticleGenerator();
  // Every parameter (scaled floats recomputed), the trail emission time, the clock and both particle
  // lists, each particle with clones of its processes.
  DS_ParticleGenerator(const DS_ParticleGenerator& other);
  DS_ParticleGenerator& operator=(const DS_ParticleGenerator&) = delete;
  ~DS_ParticleGenerator() override = default;

  virtual void Draw(DS_2D_Light& renderer, DS_ParticlesObj* renderObject) = 0;
  // The base step at slide clock t: clock, then one step of the primary and the trail particles.
  virtual void Advance(float t, DS_ParticlesObj* renderObject);
  virtual void AttachRenderObj(DS_ParticlesObj* renderObject) = 0;
  virtual int PlaceAt(const D3DXVECTOR3&) { return 0; }
  virtual bool NeedsBackground() { return false; }
  // Once a frame before the generator advances: what it draws with follows what changed since (nothing
  // here).
  virtual void RefreshEffect() {}
  // True for generators whose draw after their capture gives every pixel their sprites cannot reach the
  // scene's own colour: their render object asks for the scene on the target first (when it holds its
  // passes to the sprites' pixels) and they draw over it only where the sprites reach.
  virtual bool DrawsOverScene() const { return false; }
  // True when the draw of `object`, handed the scene, surely covers the whole canvas with colours that
  // replace the target's (blending off): the new target then needs no clear under the canvas.
  virtual bool FillsHandedTarget(const DS_ParticlesObj& object) const { return false; }
  // Equips a new trail particle behind `source`: its opacity, an age limit and a fade to nothing over
  // the trail lifetime, and a random drift of at most the trail speed.
  virtual void AddDefaultProcesses(SpriteParticle& particle, const SpriteParticle& source);
  virtual std::unique_ptr<DS_ParticleGenerator> Clone() const = 0;
  // A render object around a copy of this generator; the copy is attached to it.
  std::unique_ptr<DS_ABObj> CreateRenderObj() override;

  // Advances the generator clock to t and returns the scaled step.
  float StepClock(float t) { return speed.Tick(t); }
  // Emits the trail particles due at time T behind every primary particle, spread strictly between its
  // previous and current positions, then moves every previous position up to the current one (only
  // when some were emitted, so the next emission covers the whole path since the last).
  void EmitTrail(float time);

  // The generator record of `version`, then the "DS_ABObj_Constructor" record.
  void ReadGenerator(DS_IOF_Archive& archive, uint32_t version);
  // The nested record of a subclass record: class name (not compared) and version, then ReadGenerator.
  void ReadGeneratorRecord(DS_IOF_Archive& archive);

  float LocalTime() const { return speed.localTime; }
  // The particles the generator keeps alive: its primary and trail particles, and those of its own lists.
  virtual size_t LiveParticles() const { return primary.size() + trails.size(); }
  // How many more particles the generator's slide has room for (kMaxParticlesPerSlide), its live ones told.
  size_t SlideRoom() { return slideShare.Room(LiveParticles()); }
  // The alpha of the item's current time line; 1 without one.
  float TimeLineAlpha() const;

  UINTSclaleTo<float> trailLifetime;  // seconds
  PerSecondCounter trailRate;         // per second per primary particle
  UINTSclaleTo<float> trailSize;
  UINTSclaleTo<float> trailSpeed;
  MediaParamT<int> trailEnabled{0};
  MediaSpeedParam speed;  // raw 50 at scale 0.02: factor 1
  SpriteParticleList primary;
  SpriteParticleList trails;
  // The generator's part of its slide's particles.
  SlideParticleShare slideShare;
};
