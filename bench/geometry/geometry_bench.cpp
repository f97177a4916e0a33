// Path sampling against a plain loop over the same points, and both curve offsetters on a
// 10,000-point polyline.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "geometry/onion_offset.h"
#include "geometry/path_sample.h"
#include "geometry/skeleton_offset.h"

namespace {

// A long wavy Bezier path: 1,000 nodes at 20 samples per span (19,981 samples).
const PathSamples& LongPath() {
  static const PathSamples samples = [] {
    std::vector<geometry::BezierNode> nodes;
    for (int i = 0; i < 1000; ++i) {
      const float x = 40.0f * static_cast<float>(i);
      const float y = 60.0f * std::sin(0.3f * static_cast<float>(i));
      nodes.push_back({{x, y, 0}, {13, 0, 0}, {-13, 0, 0}});
    }
    return geometry::SampleBezier(nodes, 20, false, nullptr);
  }();
  return samples;
}

constexpr float kStep = 0.75f;

// A cursor walked over the whole path in small steps, as path trackers move particles.
void BM_PathCursorWalk(benchmark::State& state) {
  const PathSamples& s = LongPath();
  for (auto _ : state) {
    PathCursor cursor(&s);
    D3DXVECTOR3 p, d, sum(0, 0, 0);
    while (cursor.Advance(kStep, &p, &d)) sum += p;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(geometry::SamplesLength(s) / kStep));
}
BENCHMARK(BM_PathCursorWalk);

// The same walk written as a plain loop over the points, without the sample records.
void BM_PlainLoopWalk(benchmark::State& state) {
  const PathSamples& s = LongPath();
  std::vector<D3DXVECTOR3> points;
  for (const PathSample& p : s) points.push_back(p.position);
  for (auto _ : state) {
    D3DXVECTOR3 sum(0, 0, 0);
    size_t i = 0;
    float into = 0.0f;
    const D3DXVECTOR3 first = points[1] - points[0];
    float length = D3DXVec3Length(&first);
    for (;;) {
      into += kStep;
      while (into > length && i + 2 < points.size()) {
        into -= length;
        ++i;
        const D3DXVECTOR3 e = points[i + 1] - points[i];
        length = D3DXVec3Length(&e);
      }
      if (into > length) break;
      sum += points[i] + (points[i + 1] - points[i]) * (into / length);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(geometry::SamplesLength(s) / kStep));
}
BENCHMARK(BM_PlainLoopWalk);

// A 10,000-point polyline: a winding curve with small random-looking wiggles.
std::vector<D3DXVECTOR3> LongPolyline() {
  std::vector<D3DXVECTOR3> points;
  uint32_t seed = 12345;
  for (int i = 0; i < 10000; ++i) {
    seed = seed * 214013u + 2531011u;
    const float jitter = static_cast<float>((seed >> 16) & 0x7FFF) / 32767.0f - 0.5f;
    const float t = static_cast<float>(i);
    points.emplace_back(3.0f * t, 200.0f * std::sin(t * 0.01f) + 2.0f * jitter, 0.0f);
  }
  return points;
}

// A 10,000-point zig-zag with sharp turns: every concave corner collapses within a small offset,
// the hardest case for both wavefronts.
std::vector<D3DXVECTOR3> LongZigZag() {
  std::vector<D3DXVECTOR3> points;
  for (int i = 0; i < 10000; ++i) points.emplace_back(4.0f * static_cast<float>(i), (i % 2) ? 30.0f : 0.0f, 0.0f);
  return points;
}

template <class Maker>
void RunOffsetter(benchmark::State& state, float width, bool zigZag = false) {
  const std::vector<D3DXVECTOR3> points = zigZag ? LongZigZag() : LongPolyline();
  for (auto _ : state) {
    Maker maker;
    maker.Build(static_cast<unsigned>(points.size()), [&](unsigned i) { return points[i]; });
    maker.Compute(width);
    benchmark::DoNotOptimize(maker);
  }
}

void BM_StraightSkeletonOffset10k(benchmark::State& state) {
  RunOffsetter<QVK_StraightSkeletonOffset>(state, static_cast<float>(state.range(0)));
}
BENCHMARK(BM_StraightSkeletonOffset10k)->Arg(5)->Arg(40)->Unit(benchmark::kMillisecond);

void BM_OnionOffset10k(benchmark::State& state) {
  RunOffsetter<QVK_OnionOffseter>(state, static_cast<float>(state.range(0)));
}
BENCHMARK(BM_OnionOffset10k)->Arg(5)->Arg(40)->Unit(benchmark::kMillisecond);

void BM_StraightSkeletonZigZag10k(benchmark::State& state) {
  RunOffsetter<QVK_StraightSkeletonOffset>(state, static_cast<float>(state.range(0)), true);
}
BENCHMARK(BM_StraightSkeletonZigZag10k)->Arg(5)->Arg(40)->Unit(benchmark::kMillisecond);

void BM_OnionZigZag10k(benchmark::State& state) {
  RunOffsetter<QVK_OnionOffseter>(state, static_cast<float>(state.range(0)), true);
}
BENCHMARK(BM_OnionZigZag10k)->Arg(5)->Arg(40)->Unit(benchmark::kMillisecond);

}  // namespace
