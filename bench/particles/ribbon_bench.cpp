// Ribbons of the lines on the CPU: a path line's ribbon over a path of 50 control points (4,901 samples,
// one quad per sample crossed), a waving line's 100 quads, and a shooting line's frame with 16 lines in
// flight (the lines stepped, then every ribbon written), each into plain vertex memory as every frame
// writes them into the locked buffer. Heap allocations are counted per frame: the ribbons make none.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/allocation_count.h"
#include "particles/classic/path_lines.h"
#include "particles/classic/shooting_line.h"
#include "particles/classic/waving_line.h"
#include "render/vertex_formats.h"

namespace {

constexpr float kStep = 1.0f / 60.0f;

// A wavy path of 50 control points, 20 units apart across.
template <class Line>
void WavyPath(Line& line) {
  for (int i = 0; i < 50; ++i) {
    const float x = 20.0f * static_cast<float>(i);
    line.path.AppendPoint(DX_SmartPnt(D3DXVECTOR3(x, 100.0f * std::sin(0.3f * static_cast<float>(i)), 0.0f)),
                          nullptr);
  }
}

void BM_PathLineRibbon(benchmark::State& state) {
  QVK_StaticLineCtrl line;
  WavyPath(line);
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
    t += kStep;
  }
}
BENCHMARK(BM_WavingLineRibbon)->Unit(benchmark::kMicrosecond);

// Shots of 300 units a second along the wavy path, each trailing a line of 200 units and wiggling 8
// units sideways; a new shot is fired (outside the timing) whenever fewer than 16 lines are in flight.
void BM_ShootingLineFrame(benchmark::State& state) {
  constexpr size_t kLines = 16;
  QVK_ShootingLine line;
  WavyPath(line);
  line.RebuildSamples();
  line.shotSpeed.SetValue(300);
  line.sidewaysOffset.value = 8;
  line.lineLength.value = 200;
  line.wiggleFrequency.SetValue(3);
  line.width.width.SetValue(6);
  const auto fire = [&line] {
    QVK_RoutineParticle shot(line.path.points.front()->value);
    line.InitShot(shot, 0.0f);
  };
  // In flight at even spacings before the first frame.
  for (int frame = 0; line.lines.size() < kLines; ++frame) {
    if (frame % 12 == 0) fire();
    line.StepLines(kStep);
  }
  std::vector<ParticleVertex24> vertices;
  int64_t allocations = 0, frames = 0, quads = 0;
  for (auto _ : state) {
    if (line.lines.size() < kLines) {
      state.PauseTiming();
      fire();
      const int n = line.StepLines(0.0f);
      if (vertices.size() < 4 * static_cast<size_t>(n)) vertices.resize(8 * static_cast<size_t>(n));
      state.ResumeTiming();
    }
    const int64_t before = bench::AllocationCount();
    const int n = line.StepLines(kStep);
    const int room = std::min(n, static_cast<int>(vertices.size() / 4));
    int written = 0;
    for (const ShotLinePair& pair : line.lines)
      written += line.WriteLineRibbon(pair, vertices.data() + 4 * written, room - written);
    benchmark::DoNotOptimize(vertices.data());
    allocations += bench::AllocationCount() - before;
    quads += written;
    ++frames;
  }
  state.counters["allocs/frame"] =
      frames > 0 ? static_cast<double>(allocations) / static_cast<double>(frames) : 0.0;
  state.counters["quads/frame"] = frames > 0 ? static_cast<double>(quads) / static_cast<double>(frames) : 0.0;
}
BENCHMARK(BM_ShootingLineFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
