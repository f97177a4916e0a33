/*
 * Steps a sprite generator's clock and particles, lays trail particles along the path each primary
 * particle has covered, and reads the stored generator record. The base step moves both particle
 * lists and then reports the live count to the slide. Emission is a separate call, EmitTrail,
 * which works from the previous position each primary particle kept since trails were last
 * emitted.
 */
#include "sprites/generators/particle_generator.h"

#include <algorithm>

#include "core/archive.h"
#include "core/math_helpers.h"
#include "core/param_read.h"
#include "document/timing.h"
#include "platform/sys/crt_rand.h"
#include "sprites/generators/particles_obj.h"

DS_ParticleGenerator::DS_ParticleGenerator() {
  speed.Configure(0.02f, 0.0f, 50);
}

DS_ParticleGenerator::DS_ParticleGenerator(const DS_ParticleGenerator&) = default;

std::unique_ptr<DS_ABObj> DS_ParticleGenerator::CreateRenderObj() {
  return std::make_unique<DS_ParticlesObj>(Clone());
}

void DS_ParticleGenerator::Advance(float t, DS_ParticlesObj*) {
  const float step = StepClock(t);
  ProcessSpriteParticles(primary, step);
  ProcessSpriteParticles(trails, step);
  SlideRoom();  // the slide learns what the generator holds after the step
}

void DS_ParticleGenerator::EmitTrail(float time) {
  // The counter is given the time before the enabled test, so it is asked even while trails are
  // off.
  const int due = trailRate.Count(time);
  if (trailEnabled.value == 0 || due <= 0) return;
  const int n = std::min(due, kMaxTrailPerEmission);
  // With n = 3 the path has 4 parts and the particles sit at 1/4, 1/2 and 3/4 of it, so none lands
  // on either end.
  const float parts = static_cast<float>(n + 1);
  const size_t room = SlideRoom();
  size_t made = 0;
  for (SpriteParticle& source : primary) {
    const D3DXVECTOR3 path = source.position - source.previous;
    // Both limits cover all sources together: once one is reached, the remaining primary particles
    // get no trail for this stretch, yet their previous positions still move up below.
    for (int i = 1; i <= n && trails.size() < kMaxTrailParticles && made < room; ++i, ++made) {
      SpriteParticle particle(source.previous + path * (static_cast<float>(i) / parts));
      AddDefaultProcesses(particle, source);
      trails.push_back(std::move(particle));
    }
  }
  for (SpriteParticle& source : primary) source.previous = source.position;
}

void DS_ParticleGenerator::AddDefaultProcesses(SpriteParticle& particle, const SpriteParticle& source) {
  particle.channels[2] = source.channels[2];
  const float lifetime = trailLifetime.result;
  particle.Emplace<PAgeConst>(lifetime);
  particle.Emplace<PFade>(2, 0.0f, lifetime, -1.0f);
  const float r = platform::RandUnit();
  // One random factor scales the speed of the drift: a trail speed of 8 with r = 0.25 drifts at 2.
  particle.Emplace<PKinetic>(RandomVectorInCone(trailSpeed.result * r, 0.0f, 360.0f), D3DXVECTOR3(0, 0, 0));
}

void DS_ParticleGenerator::ReadGenerator(DS_IOF_Archive& archive, uint32_t version) {
  DS_IOF_Virtual& in = *archive.stream;
  if (version >= 2) {
    const uint32_t count = ReadCount(archive, 12);
    for (uint32_t i = 0; i < count && !in.Failed(); ++i) {
      D3DXVECTOR3 p(0, 0, 0);
      in.ReadFloat(p.x);
      in.ReadFloat(p.y);
      in.ReadFloat(p.z);
      // A position cut short by the end of the data must not become a particle.
      if (in.Failed()) break;
      // Stored particles past what a layer draws are read and let go.
      if (primary.size() < DS_ParticlesObj::kMaxLayerSprites) primary.emplace_back(p);
    }
  }
  if (version >= 3) {
    ReadAndNotify(archive, trailLifetime);
    in.ReadUInt(trailRate.value);
    ReadAndNotify(archive, trailSize);
    ReadAndNotify(archive, trailSpeed);
    in.ReadInt(trailEnabled.value);
  } else {
    trailLifetime.SetValue(20);
    trailRate.SetValue(30);
    trailSize.SetValue(0);
    trailSpeed.SetValue(0);
    trailEnabled.SetValue(0);
  }
  qvk_string name;
  uint32_t baseVersion = 0;
  if (archive.ReadClassHeader(name, baseVersion)) DS_ABObj_Constructor::ReadBase(archive, baseVersion);
}

void DS_ParticleGenerator::ReadGeneratorRecord(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  if (archive.ReadClassHeader(name, version)) ReadGenerator(archive, version);
}

float DS_ParticleGenerator::TimeLineAlpha() const {
  return timing.CurrentAlpha();
}
