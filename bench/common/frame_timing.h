// The timing loop of the benchmarks that compare a frame with its floor.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace bench {

// Runs `frame` then `floor` in every iteration, so that both meet the same load on the machine; the frame
// is the iteration time (manual time). Reports frame_ms, floor_ms and frame_over_floor.
template <class Frame, class Floor>
void TimeFrameThenFloor(benchmark::State& state, Frame&& frame, Floor&& floor) {
  using Clock = std::chrono::steady_clock;
  auto timed = [](auto&& pass) {
    const auto t0 = Clock::now();
    pass();
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  double frameSeconds = 0.0, floorSeconds = 0.0;
  int64_t frames = 0;
  for (auto _ : state) {
    const double seconds = timed(frame);
    state.SetIterationTime(seconds);
    frameSeconds += seconds;
    floorSeconds += timed(floor);
    ++frames;
  }
  if (frames == 0) return;
  state.counters["frame_ms"] = frameSeconds / static_cast<double>(frames) * 1e3;
  state.counters["floor_ms"] = floorSeconds / static_cast<double>(frames) * 1e3;
  state.counters["frame_over_floor"] = frameSeconds / floorSeconds;
}

}  // namespace bench
