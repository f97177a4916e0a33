// 20,000 live trail particles (an age limit, a fade of the opacity and a drift, as the trail emitter
// equips them) stepped by ProcessSpriteParticles and written as coloured square quads, in a second pass
// and in the step's own pass, against a hand-written loop doing the same arithmetic on plain arrays.
// Heap allocations are counted inside the timed loops, where a steady-state frame must make none.
#include <benchmark/benchmark.h>

#include <cstdint>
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
    p.Emplace<PKinetic>(D3DXVECTOR3(platform::RandUnit() * 20.0f - 10.0f, platform::RandUnit() * 20.0f - 10.0f, 0),
                        D3DXVECTOR3(0, 0, 0));
    list.push_back(std::move(p));
  }
  return list;
}

// A step over the particles, then a second pass writing their quads.
void BM_SpriteParticles(benchmark::State& state) {
  SpriteParticleList list = TrailParticles();
  std::vector<ParticleVertex24> vertices(4 * kParticles);
  const SmartCOLORREF colour(0x00FF8040);
  const int64_t before = bench::AllocationCount();
  for (auto _ : state) {
    ProcessSpriteParticles(list, kStep);
    size_t v = 0;
    for (const SpriteParticle& p : list) {
      const float side = p.channels[1] * 8.0f;
      WriteSpriteQuad(&vertices[v], side, side, p.position.x, p.position.y, p.position.z,
                      SpriteColour(colour, p.channels[2], 1.0f));
      v += 4;
    }
    benchmark::DoNotOptimize(vertices.data());
  }
  state.counters["allocs/frame"] =
      static_cast<double>(bench::AllocationCount() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SpriteParticles);

// Each survivor's quad written in the step's own pass.
void BM_SpriteParticlesOnePass(benchmark::State& state) {
  SpriteParticleList list = TrailParticles();
  std::vector<ParticleVertex24> vertices(4 * kParticles);
  const SmartCOLORREF colour(0x00FF8040);
  const int64_t before = bench::AllocationCount();
  for (auto _ : state) {
    ParticleVertex24* out = vertices.data();
    ProcessSpriteParticles(list, kStep, [&](const SpriteParticle& p, size_t i) {
      const float side = p.channels[1] * 8.0f;
      WriteSpriteQuad(out + 4 * i, side, side, p.position.x, p.position.y, p.position.z,
                      SpriteColour(colour, p.channels[2], 1.0f));
    });
    benchmark::DoNotOptimize(vertices.data());
  }
  state.counters["allocs/frame"] =
      static_cast<double>(bench::AllocationCount() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SpriteParticlesOnePass);

// The same arithmetic by hand: age, linear fade, drift, square quad, colour byte packing.
void BM_HandWritten(benchmark::State& state) {
  platform::SRand(1);
  struct Plain {
    float x, y, z, vx, vy, age, opacity, start, remaining;
  };
  std::vector<Plain> plain(kParticles);
  for (int i = 0; i < kParticles; ++i) {
    const float vx = platform::RandUnit() * 20.0f - 10.0f, vy = platform::RandUnit() * 20.0f - 10.0f;
    plain[static_cast<size_t>(i)] = {
        static_cast<float>(i % 640), static_cast<float>(i / 640), 0, vx, vy, 0, 1, 0, -1};
  }
  std::vector<ParticleVertex24> vertices(4 * kParticles);
  const int64_t before = bench::AllocationCount();
  for (auto _ : state) {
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
      vertices[v++] = {p.x - h, p.y + h, p.z, c, 0, 1};
      vertices[v++] = {p.x - h, p.y - h, p.z, c, 0, 0};
      vertices[v++] = {p.x + h, p.y + h, p.z, c, 1, 1};
      vertices[v++] = {p.x + h, p.y - h, p.z, c, 1, 0};
    }
    benchmark::DoNotOptimize(vertices.data());
  }
  state.counters["allocs/frame"] =
      static_cast<double>(bench::AllocationCount() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HandWritten);

}  // namespace
