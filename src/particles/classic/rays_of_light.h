#pragma once
// DS_RayOfLight: a bundle of light rays falling through a four-corner beam quad. Each ray is a soft
// band from the start edge (corner 2 to corner 0) to the end edge (corner 3 to corner 1), widening
// towards the end, fading in along its first part and out along its last, fading near the sides of the
// beam, drifting sideways while it brightens and dims over its life. The system keeps its ray count
// and writes the rays' geometry (three quads each) into layer 0 itself; the appearance supplies the
// texture, the first colour and its opacity, the effect, the blend technique and the glow.
//
// A ray is a classic particle: position x is its place across the beam (0 at corners 2 and 3, 1 at
// corners 0 and 1), velocity (drift, 0, 0), size weight its width, opacity weight its brightness.
//
// Record: "DS_RayOfLight", a version (written 1, not examined), beam quad (12 floats), ray count
// (uint), lifetime, width and drift amount and spread raws, end width, start fade, end fade and side
// fade raws (all notify), a kept int, then the "QVK_ParticleSystemCtrl" record.
#include <cstdint>
#include <memory>

#include "core/jitter_param.h"
#include "core/media_quad.h"
#include "particles/classic/particle_system_ctrl.h"

class DS_RayOfLight : public QVK_ParticleSystemCtrl {
 public:
  // The most rays a bundle keeps; a larger stored count keeps this many. Every ray is a quad across the
  // whole beam, so each one costs a beam's area of blending: a bundle of dozens is a dense one.
  static constexpr unsigned int kMaxRays = 1000;

  DS_RayOfLight();
  DS_RayOfLight(const DS_RayOfLight&) = default;

  // The base attach, one layer; an item without a GUID to keep gets a beam of 0.8 x the viewport whose
  // start edge (at the top) is 0.6 of the end edge's width.
  void Attach(QVK_ParticleSystemMech* object) override;
  // Its own frame: the clock, the rays updated twice, the three quads of every ray written directly.
  void Advance(float time) override;
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  // Tops the bundle up to its ray count; returns none.
  RoutineParticleList EmitParticles(float dt) override;

  // The 12 vertices of one ray (middle, start and end band).
  void WriteRay(const QVK_RoutineParticle& ray, float u, float v, ParticleVertex24* vertices) const;
  // The colour of a ray's lit vertices (the others have the same colour at alpha 0).
  D3DCOLOR LitColour(const QVK_RoutineParticle& ray) const;
  // Whether Advance notes the runs of rays that are not transparent at every vertex, so that a pass whose
  // blend keeps the target under alpha 0 draws only those; off, every ray is drawn (for comparison in tests).
  static inline bool leaveOutClearRays = true;
  // The ray count, at most kMaxRays.
  unsigned int RayCount() const;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaQuad beam;
  MediaParamT<unsigned int> rayCount;
  QVK_JitterParam lifetime;  // amount raw x 0.1 seconds
  QVK_JitterParam width;     // amount in scene units at the start edge
  QVK_JitterParam drift;     // amount raw x 0.0002 of the edge per second
  UINTSclaleTo<float> endWidth;
  UINTSclaleTo<float> startFade;
  UINTSclaleTo<float> endFade;
  UINTSclaleTo<float> sideFade;
  MediaParamT<int> kept;
};
