// 20,000 live trail particles (an age limit, a fade of the opacity and a drift, as the trail emitter
// equips them) stepped by ProcessSpriteParticles and written as coloured square quads, in a second pass
// and in the step's own pass, against a hand-written loop doing the same arithmetic on plain arrays.
// Heap allocations are counted inside the timed loops, where a steady-state frame must make none.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/allocation_count.h"
#include "platform/sys/crt_rand.h"
#include "sprites/generators/particles_obj.h"
#include "sprites/generators/sprite_particle.h"

namespace {

constexpr int kParticles = 20000;
constexpr float kStep = 1.0f / 60.0f;
constexpr float kLifetime = 1.0e6f;  // nobody dies while we measure

// 20,000 trail particles as the trail emitter equips them.
SpriteParticleList TrailParticles() {
  platform::SRand(1);
  SpriteParticleList list;
  for (int i = 0; i < kParticles; ++i) {
    SpriteParticle p(D3DXVECTOR3(static_cast<float>(i % 640), static_cast<float>(i / 640), 0));
    p.Emplace<PAgeConst>(kLifetime);
    p.Emplace<PFade>(2, 0.0f, kLifetime, -1.0f);
    // Drawn one after the other, as the hand-written loop draws them (the order of a call's arguments is
    // not fixed).
    const float vx = platform::RandUnit() * 20.0f - 10.0f, vy = platform::RandUnit() * 20.0f - 10.0f;
    p.Emplace<PKinetic>(D3DXVECTOR3(vx, vy, 0), D3DXVECTOR3(0, 0, 0));
    list.push_back(std::move(p));
  }
  return list;
}

// The particles' quads: side channel 1 x 8, alpha from the opacity channel.
void WriteQuads(const SpriteParticleList& list, const SpriteColourOf& colour, ParticleVertex24* out) {
  for (const SpriteParticle& p : list) {
    const float side = p.channels[1] * 8.0f;
    WriteSpriteQuad(out, side, side, p.position.x, p.position.y, p.position.z, colour(p.channels[2]));
    out += 4;
  }
}

// One frame: a step over the particles, then a second pass writing their quads.
void TwoPassFrame(SpriteParticleList& list, const SmartCOLORREF& colour, ParticleVertex24* out) {
  ProcessSpriteParticles(list, kStep);
  WriteQuads(list, SpriteColourOf(colour, 1.0f), out);
}

// One frame with each survivor's quad written in the step's own pass.
void OnePassFrame(SpriteParticleList& list, const SmartCOLORREF& colour, ParticleVertex24* out) {
  const SpriteColourOf tint(colour, 1.0f);
  ProcessSpriteParticles(list, kStep, [&](const SpriteParticle& p, size_t i) {
    const float side = p.channels[1] * 8.0f;
    WriteSpriteQuad(out + 4 * i, side, side, p.position.x, p.position.y, p.position.z, tint(p.channels[2]));
  });
}

// The hand-written loop's particle: the same start as TrailParticles, on plain arrays.
struct Plain {
  float x, y, z, vx, vy, age, opacity, start, remaining;
};
std::vector<Plain> PlainParticles() {
  platform::SRand(1);
  std::vector<Plain> plain(kParticles);
  for (int i = 0; i < kParticles; ++i) {
    const float vx = platform::RandUnit() * 20.0f - 10.0f, vy = platform::RandUnit() * 20.0f - 10.0f;
    plain[static_cast<size_t>(i)] = {
        static_cast<float>(i % 640), static_cast<float>(i / 640), 0, vx, vy, 0, 1, 0, -1};
  }
  return plain;
}

// The same arithmetic by hand: age, linear fade, drift, square quad, colour byte packing.
void HandFrame(std::vector<Plain>& plain, ParticleVertex24* out) {
  size_t v = 0;
  for (Plain& p : plain) {
    p.age += kStep;
    const float d = p.remaining * (p.age - p.start) / (kLifetime - p.start);
    p.opacity += d;
    p.remaining -= d;
    p.start = p.age;
    p.x += p.vx * kStep;
    p.y += p.vy * kStep;
    const float h = 4.0f;
    const float a = 255.0f * p.opacity / 255.0f;
    const uint32_t alpha = a >= 1.0f ? 255u : a > 0.0f ? static_cast<uint32_t>(a * 255.0f + 0.5f) : 0u;
    const D3DCOLOR c = alpha << 24 | 0x40u << 16 | 0x80u << 8 | 0xFFu;
    out[v++] = {p.x - h, p.y + h, p.z, c, 0, 1};
    out[v++] = {p.x - h, p.y - h, p.z, c, 0, 0};
    out[v++] = {p.x + h, p.y + h, p.z, c, 1, 1};
    out[v++] = {p.x + h, p.y - h, p.z, c, 1, 0};
  }
}

// Before timing: a few frames of the particles' path and of the hand loop from the same start must
// write the same bytes, or the comparison is not of the same work.
bool SameQuadsAsByHand(void (*frame)(SpriteParticleList&, const SmartCOLORREF&, ParticleVertex24*)) {
  SpriteParticleList list = TrailParticles();
  std::vector<Plain> plain = PlainParticles();
  std::vector<ParticleVertex24> ours(4 * kParticles), hand(4 * kParticles);
  const SmartCOLORREF colour(0x00FF8040);
  for (int i = 0; i < 3; ++i) {
    frame(list, colour, ours.data());
    HandFrame(plain, hand.data());
    if (std::memcmp(ours.data(), hand.data(), ours.size() * sizeof(ParticleVertex24)) != 0) return false;
  }
  return true;
}

void RunFrames(benchmark::State& state,
               void (*frame)(SpriteParticleList&, const SmartCOLORREF&, ParticleVertex24*)) {
  if (!SameQuadsAsByHand(frame)) {
    state.SkipWithError("the quads differ from the hand-written loop's");
    return;
  }
  SpriteParticleList list = TrailParticles();
  std::vector<ParticleVertex24> vertices(4 * kParticles);
  const SmartCOLORREF colour(0x00FF8040);
  const int64_t before = bench::AllocationCount();
  for (auto _ : state) {
    frame(list, colour, vertices.data());
    benchmark::DoNotOptimize(vertices.data());
  }
  state.counters["allocs/frame"] =
      static_cast<double>(bench::AllocationCount() - before) / static_cast<double>(state.iterations());
}

void BM_SpriteParticles(benchmark::State& state) {
  RunFrames(state, TwoPassFrame);
}
BENCHMARK(BM_SpriteParticles);

void BM_SpriteParticlesOnePass(benchmark::State& state) {
  RunFrames(state, OnePassFrame);
}
BENCHMARK(BM_SpriteParticlesOnePass);

void BM_HandWritten(benchmark::State& state) {
  std::vector<Plain> plain = PlainParticles();
  std::vector<ParticleVertex24> vertices(4 * kParticles);
  const int64_t before = bench::AllocationCount();
  for (auto _ : state) {
    HandFrame(plain, vertices.data());
    benchmark::DoNotOptimize(vertices.data());
  }
  state.counters["allocs/frame"] =
      static_cast<double>(bench::AllocationCount() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HandWritten);

}  // namespace
