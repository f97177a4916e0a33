// 100,000 node-tree particles stepped through a typical chain (a life span, a colour over life and the
// kinematic step) by QVK_Particle::Update, against a hand-written loop that does the same arithmetic
// on the same records without transforms. A second pair does the same for a node's typical effects
// (gravitation, drag, colour by gradient, spin, run by the effect runner) behind a velocity-field
// motion law. Heap allocations are counted inside the timed loops, where a steady-state frame must
// make none.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "common/allocation_count.h"
#include "core/colour_param.h"
#include "core/noise.h"
#include "particles/effects/angle_effects.h"
#include "particles/effects/effect.h"
#include "particles/effects/look_effects.h"
#include "particles/effects/motion_effects.h"
#include "particles/effects/moving_laws.h"
#include "particles/kernel/particle.h"
#include "particles/kernel/transforms.h"
#include "platform/sys/clock.h"
#include "platform/sys/crt_rand.h"

namespace {

constexpr int kParticles = 100000;
constexpr float kStep = 1.0f / 60.0f;
constexpr float kLifetime = 1.0e6f;  // nobody dies while we measure
constexpr float kDegreesToRadians = 6.2831855f / 360.0f;

// The owner's colour list: blend from the first colour to the second over the life.
ColorListPrm& Colours() {
  static ColorListPrm colours = [] {
    ColorListPrm c;
    c.mode.value = 1;
    c.colours.value = {0x2040FF, 0xFF8020};
    return c;
  }();
  return colours;
}

// The particles of one physics object, each with its chain: life, colour, then the kinematic step.
ParticleVector MakeParticles(bool withTransforms) {
  platform::SRand(1);
  ParticleVector particles;
  particles.reserve(kParticles);
  for (int i = 0; i < kParticles; ++i) {
    ParticleHandle p(new QVK_Particle(D3DXVECTOR3(static_cast<float>(i % 640), static_cast<float>(i / 640), 0)));
    p->velocity = D3DXVECTOR3(platform::RandUnit() * 20.0f - 10.0f, platform::RandUnit() * 20.0f - 10.0f, 0);
    if (withTransforms) {
      AppendTransform(*p, new PtclTr_MaxAge(kLifetime));
      AppendTransform(*p, new PtclTr_Color(&Colours(), 0.0f));
      AppendTransform(*p, new PtclTr_Kinematic);
    }
    particles.push_back(std::move(p));
  }
  return particles;
}

// Steps every particle once a frame through its own transform chain; reports the allocations per frame.
void TimeUpdates(benchmark::State& state, ParticleVector particles) {
  int64_t allocations = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    const int64_t before = bench::AllocationCount();
    for (const ParticleHandle& p : particles) {
      if (!p->Update(kStep)) state.SkipWithError("a particle died");
    }
    allocations += bench::AllocationCount() - before;
    ++frames;
  }
  benchmark::DoNotOptimize(particles.front()->position);
  state.SetItemsProcessed(state.iterations() * kParticles);
  state.counters["allocs_per_frame"] = static_cast<double>(allocations) / static_cast<double>(frames);
}

void BM_ParticleUpdateChain(benchmark::State& state) {
  TimeUpdates(state, MakeParticles(true));
}
BENCHMARK(BM_ParticleUpdateChain)->Unit(benchmark::kMillisecond);

// The kinematic step and the direction it leaves, written in place.
inline void HandKinematics(QVK_Particle& p, float dt) {
  const float half = 0.5f * dt * dt;
  p.position.x += p.velocity.x * dt + p.acceleration.x * half;
  p.position.y += p.velocity.y * dt + p.acceleration.y * half;
  p.position.z += p.velocity.z * dt + p.acceleration.z * half;
  p.velocity.x += p.acceleration.x * dt;
  p.velocity.y += p.acceleration.y * dt;
  p.velocity.z += p.acceleration.z * dt;
  if (D3DXVec3Length(&p.velocity) > 0.0f) {
    D3DXVec3Normalize(&p.direction, &p.velocity);
  } else {
    p.direction = D3DXVECTOR3(0, 1, 0);
  }
}

// Scaling about a particle's placed position (its position and turned offset).
struct ScaleAboutPlace {
  explicit ScaleAboutPlace(const QVK_Particle& p) {
    const D3DXVECTOR3 placed = p.position + p.TurnedOffset();
    D3DXMatrixTranslation(&toOrigin, -placed.x, -placed.y, -placed.z);
    D3DXMatrixTranslation(&back, placed.x, placed.y, placed.z);
  }
  D3DXMATRIX By(float factor) const {
    D3DXMATRIX size;
    D3DXMatrixScaling(&size, factor, factor, factor);
    return toOrigin * size * back;
  }
  D3DXMATRIX toOrigin, back;
};

// QVK_Particle::Update with the three steps written in place: the same per-step reset (with the start
// matrix), life fraction, colour blend, kinematics, direction and scale matrix, on the same records.
inline void HandStep(QVK_Particle& p, float dt, const uint32_t* colours) {
  p.flags &= ~QVK_Particle::kJumped;
  // Per-step reset, with the start matrix as ComputeWorldMatrix builds it for a parentless particle.
  D3DXMATRIX scaling, translation;
  D3DXMatrixScaling(&scaling, p.size, p.size, p.size);
  const D3DXVECTOR3 t = p.position + p.translationOffset;
  D3DXMatrixTranslation(&translation, t.x, t.y, t.z);
  p.start = scaling * p.effect * p.rotation * translation * p.detached;
  D3DXMatrixIdentity(&p.rotation);
  D3DXMatrixIdentity(&p.effect);
  p.acceleration = D3DXVECTOR3(0, 0, 0);
  p.translationOffset = D3DXVECTOR3(0, 0, 0);
  p.size = 1.0f;
  p.opacity = 1.0f;
  p.offsetX = p.offsetY = 0.0f;
  if (!(p.flags & QVK_Particle::kKeepScale)) p.scaleVector = D3DXVECTOR3(1, 1, 1);
  p.flags &= ~QVK_Particle::kBackgroundProjection;
  p.age += dt;
  // Life fraction.
  p.normalisedAge += dt / kLifetime;
  if (p.normalisedAge >= 1.0f) p.normalisedAge = 1.0f, p.flags |= QVK_Particle::kDead;
  // Colour over life.
  uint32_t colour = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const float from = static_cast<float>((colours[0] >> shift) & 0xFF);
    const float to = static_cast<float>((colours[1] >> shift) & 0xFF);
    const float a = p.normalisedAge < 0.0f ? 0.0f : p.normalisedAge > 1.0f ? 1.0f : p.normalisedAge;
    colour |= (static_cast<uint32_t>(static_cast<int>(from + (to - from) * a)) & 0xFF) << shift;
  }
  p.colour = D3DXVECTOR3(static_cast<float>(colour & 0xFF), static_cast<float>((colour >> 8) & 0xFF),
                         static_cast<float>((colour >> 16) & 0xFF));
  HandKinematics(p, dt);
  // The scale matrix composed with itself.
  const ScaleAboutPlace aboutPlace(p);
  p.scale = aboutPlace.By(p.size);
  p.scale = p.scale * p.scale;
}

// Whether the hand-written step reproduces Update exactly, over a few frames.
bool SameResults(const ParticleVector& a, const ParticleVector& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    const QVK_Particle& x = *a[i];
    const QVK_Particle& y = *b[i];
    if (x.position != y.position || x.velocity != y.velocity || x.colour != y.colour ||
        x.normalisedAge != y.normalisedAge || x.direction != y.direction || !(x.scale == y.scale) ||
        !(x.start == y.start)) {
      return false;
    }
  }
  return true;
}

void BM_HandWrittenLoop(benchmark::State& state) {
  ParticleVector particles = MakeParticles(false);
  const uint32_t* colours = Colours().colours.value.data();
  {
    ParticleVector chained = MakeParticles(true);
    ParticleVector hand = MakeParticles(false);
    for (int frame = 0; frame < 5; ++frame) {
      for (const ParticleHandle& p : chained) p->Update(kStep);
      for (const ParticleHandle& p : hand) HandStep(*p, kStep, colours);
    }
    if (!SameResults(chained, hand)) state.SkipWithError("the hand-written step does not match Update");
  }
  for (auto _ : state) {
    for (const ParticleHandle& p : particles) HandStep(*p, kStep, colours);
  }
  benchmark::DoNotOptimize(particles.front()->position);
  state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_HandWrittenLoop)->Unit(benchmark::kMillisecond);

// --- effects behind a velocity field ---

// The node's effect list and the law's field parameters, shared by every particle.
struct EffectChain {
  EffectChain() {
    auto* gravitation = new QVK_PtclSysEffect_ForceGravitation();
    gravitation->direction->SetValue(270);
    gravitation->strength->SetValue(100);
    auto* drag = new QVK_PtclSysEffect_ForceDrag();
    drag->strength->SetValue(5);
    auto* colour = new QVK_PtclSysEff_ColorGradient();
    colour->colours->colours.value.second = {0x2040FF, 0xFF8020, 0x20FF40};
    auto* spin = new QVK_PtclSysEffect_Spin();
    spin->speed->value.SetValue(90);
    spin->speed->jitter.SetValue(50);
    effects = {DS_SafePtr<QVK_ParticlSystem_Effect>(gravitation), DS_SafePtr<QVK_ParticlSystem_Effect>(drag),
               DS_SafePtr<QVK_ParticlSystem_Effect>(colour), DS_SafePtr<QVK_ParticlSystem_Effect>(spin)};
    law.field.drift.value.SetValue(20);
    law.field.driftAngle.SetValue(45);
  }

  PtclTr_EffectsVector::EffectList effects;
  QVK_PtclSysMLaw_VelocityField law;
  ParticleHandle parent{new QVK_Particle(D3DXVECTOR3(320, 240, 0))};
};

EffectChain& Chain() {
  static EffectChain chain;
  return chain;
}

// Children of the chain's parent: life span, velocity field, the effect runner, then the kinematic step,
// in the order an emitter node attaches them.
ParticleVector MakeEffectParticles() {
  platform::SRand(2);
  ParticleVector particles;
  particles.reserve(kParticles);
  for (int i = 0; i < kParticles; ++i) {
    ParticleHandle p(new QVK_Particle(D3DXVECTOR3(static_cast<float>(i % 640), static_cast<float>(i / 640), 0)));
    p->parent = Chain().parent;
    AppendTransform(*p, new PtclTr_MaxAge(kLifetime));
    AppendTransform(*p, new PtclTr_VelocityField(&Chain().law.field, platform::RandUnit()));
    AppendTransform(*p, new PtclTr_EffectsVector(&Chain().effects, nullptr));
    AppendTransform(*p, new PtclTr_Kinematic);
    for (const TransformHandle& t : p->transforms) t->Init(*p);
    particles.push_back(std::move(p));
  }
  return particles;
}

void BM_EffectChain(benchmark::State& state) {
  TimeUpdates(state, MakeEffectParticles());
}
BENCHMARK(BM_EffectChain)->Unit(benchmark::kMillisecond);

// What the hand-written loop keeps per particle: the field weight and the spin rate its steps drew,
// and the runner's clock.
struct HandEffects {
  float fieldWeight = 0.0f;
  float spinRate = 0.0f;  // degrees per unit of normalised age
  float clock = 0.0f;
};

// The draws of the chained particles, so that both loops start from the same numbers.
std::vector<HandEffects> DrawsOf(const ParticleVector& chained) {
  std::vector<HandEffects> draws(chained.size());
  for (size_t i = 0; i < chained.size(); ++i) {
    const QVK_Particle& p = *chained[i];
    draws[i].fieldWeight = static_cast<const PtclTr_VelocityField&>(*p.transforms[1]).weight;
    const auto& runner = static_cast<const PtclTr_EffectsVector&>(*p.transforms[2]);
    const auto& spin = static_cast<const QVK_PtclSysEffect_Spin&>(*runner.Instances()[3]);
    draws[i].spinRate = spin.speed->At(spin.r);
  }
  return draws;
}

// The effect chain written in place, on particles with the same parent and no transforms.
inline void HandEffectStep(QVK_Particle& p, HandEffects& h, float dt, const D3DXMATRIX& parentWorld,
                           const D3DXMATRIX& parentChain) {
  const EffectChain& chain = Chain();
  const QVK_Particle& parent = *chain.parent;
  p.flags &= ~QVK_Particle::kJumped;
  D3DXMATRIX scaling, translation;
  D3DXMatrixScaling(&scaling, p.size, p.size, p.size);
  const D3DXVECTOR3 t = p.position + p.translationOffset;
  D3DXMatrixTranslation(&translation, t.x, t.y, t.z);
  p.start = scaling * p.effect * p.rotation * translation * parentWorld;
  D3DXMatrixIdentity(&p.rotation);
  D3DXMatrixIdentity(&p.effect);
  p.acceleration = D3DXVECTOR3(0, 0, 0);
  p.translationOffset = D3DXVECTOR3(0, 0, 0);
  p.size = 1.0f;
  p.opacity = 1.0f;
  p.offsetX = p.offsetY = 0.0f;
  if (!(p.flags & QVK_Particle::kKeepScale)) p.scaleVector = D3DXVECTOR3(1, 1, 1);
  p.flags &= ~QVK_Particle::kBackgroundProjection;
  p.age += dt;
  // Life fraction.
  p.normalisedAge += dt / kLifetime;
  if (p.normalisedAge >= 1.0f) p.normalisedAge = 1.0f, p.flags |= QVK_Particle::kDead;
  // Velocity field.
  const VelocityFieldParams& field = chain.law.field;
  const float clock = static_cast<float>(platform::ClockMs()) / 1000.0f * 0.1f * field.timeScale.result;
  const float x = p.position.x * 0.01f * field.noiseScale.result;
  const float y = p.position.y * 0.01f * field.noiseScale.result;
  const float na = static_cast<float>(PerlinNoise3D(field.tables[0], x, y, clock));
  const float nb = static_cast<float>(PerlinNoise3D(field.tables[1], x, y, clock));
  const float drift = field.drift.At(h.fieldWeight);
  const D3DXVECTOR4& d = field.driftAngle.direction;
  p.velocity = D3DXVECTOR3(na * field.fieldSpeed.result + d.x * drift, nb * field.fieldSpeed.result + d.y * drift,
                           d.z * drift);
  // The runner's clock, then gravitation, drag, colour by gradient and spin.
  h.clock += std::min(dt, MediaSpeedParam::kMaxStep);
  const auto& gravitation = static_cast<const QVK_PtclSysEffect_ForceGravitation&>(*chain.effects[0]);
  const D3DXVECTOR4& u = gravitation.direction->direction;
  const float g = gravitation.strength->result;
  p.acceleration += D3DXVECTOR3(g * u.x, g * u.y, g * u.z);
  const D3DXVECTOR3 v = p.velocity + parent.velocity;
  const float speed = D3DXVec3Length(&v);
  p.acceleration +=
      v * (static_cast<const QVK_PtclSysEffect_ForceDrag&>(*chain.effects[1]).strength->result * speed);
  const auto& colour = static_cast<const QVK_PtclSysEff_ColorGradient&>(*chain.effects[2]);
  SetParticleColour(p, colour.colours->ColorAt(1.0f - colour.gradient.value->ValueAt(parent.position)));
  D3DXMATRIX turn;
  D3DXMatrixRotationZ(&turn, h.spinRate * p.normalisedAge * kDegreesToRadians);
  p.rotation = p.rotation * turn;
  HandKinematics(p, dt);
  // The scale matrix composed with the parent's chain.
  const ScaleAboutPlace aboutPlace(p);
  p.scale = aboutPlace.By(p.size);
  p.scale = p.scale * (aboutPlace.By(parent.size) * parentChain);
}

// Copies of the chained particles without their steps.
ParticleVector Bare(const ParticleVector& chained) {
  ParticleVector bare;
  bare.reserve(chained.size());
  for (const ParticleHandle& p : chained) {
    ParticleHandle copy(new QVK_Particle(p->position));
    copy->parent = p->parent;
    bare.push_back(std::move(copy));
  }
  return bare;
}

void BM_HandWrittenEffectLoop(benchmark::State& state) {
  const D3DXMATRIX parentWorld = Chain().parent->ComputeWorldMatrix();
  const D3DXMATRIX parentChain = Chain().parent->scale;
  {
    // On a clock that stands still both loops see the same field.
    platform::ManualClock still(12.5);
    platform::SetClockSource(&still);
    ParticleVector chained = MakeEffectParticles();
    ParticleVector hand = Bare(chained);
    std::vector<HandEffects> draws = DrawsOf(chained);
    for (int frame = 0; frame < 5; ++frame) {
      for (const ParticleHandle& p : chained) p->Update(kStep);
      for (size_t i = 0; i < hand.size(); ++i) HandEffectStep(*hand[i], draws[i], kStep, parentWorld, parentChain);
    }
    platform::SetClockSource(nullptr);
    bool same = SameResults(chained, hand);
    for (size_t i = 0; same && i < hand.size(); ++i) same = chained[i]->rotation == hand[i]->rotation;
    if (!same) state.SkipWithError("the hand-written step does not match Update");
  }
  ParticleVector chained = MakeEffectParticles();
  ParticleVector particles = Bare(chained);
  std::vector<HandEffects> draws = DrawsOf(chained);
  for (auto _ : state) {
    for (size_t i = 0; i < particles.size(); ++i) {
      HandEffectStep(*particles[i], draws[i], kStep, parentWorld, parentChain);
    }
  }
  benchmark::DoNotOptimize(particles.front()->position);
  state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_HandWrittenEffectLoop)->Unit(benchmark::kMillisecond);

}  // namespace
