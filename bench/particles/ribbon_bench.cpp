// Ribbons of the lines on the CPU: a path line's ribbon over a path of 50 control points (4,901 samples,
// one quad per sample crossed) and a waving line's 100 quads, written into plain vertex memory each
// iteration, as every frame writes them into the locked buffer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "particles/systems/path_lines.h"
#include "particles/systems/waving_line.h"
#include "render/vertex_formats.h"

namespace {

void BM_PathLineRibbon(benchmark::State& state) {
  QVK_StaticLineCtrl line;
  for (int i = 0; i < 50; ++i) {
    const float x = 20.0f * static_cast<float>(i);
    line.path.AppendPoint(DX_SmartPnt(D3DXVECTOR3(x, 100.0f * std::sin(0.3f * static_cast<float>(i)), 0.0f)),
                          nullptr);
  }
  line.RebuildSamples();
  line.width.width.SetValue(10);
  const float length = line.Length();
  const int quads = line.RibbonQuadCount(0.0f, length);
  std::vector<ParticleVertex24> vertices(4 * static_cast<size_t>(quads));
  for (auto _ : state) {
    const int n = line.RibbonQuadCount(0.0f, length);
    benchmark::DoNotOptimize(line.WriteRibbon(0.0f, length, n, vertices.data()));
  }
  state.counters["quads"] = static_cast<double>(quads);
}
BENCHMARK(BM_PathLineRibbon)->Unit(benchmark::kMicrosecond);

void BM_WavingLineRibbon(benchmark::State& state) {
  QVK_WavingLine line;
  line.start.value = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  line.end.value = D3DXVECTOR3(500.0f, 0.0f, 0.0f);
  line.amplitude.value = 40;
  line.secondMode.SetValue(1);
  line.width.width.SetValue(6);
  line.ComputeGeometry();
  std::vector<ParticleVertex24> vertices(4 * QVK_WavingLine::kSegments);
  float t = 0.0f;
  for (auto _ : state) {
    D3DXVECTOR3 end, tangent;
    benchmark::DoNotOptimize(line.WriteWave(t, vertices.data(), &end, &tangent));
    t += 0.016f;
  }
}
BENCHMARK(BM_WavingLineRibbon)->Unit(benchmark::kMicrosecond);

}  // namespace
