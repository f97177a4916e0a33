#pragma once
// The demo project the player carries (program resource "DDS" 107) and plays when no project file is
// given. It is written with the archive writer; each subsystem adds what it can show.
#include <cstdint>
#include <utility>
#include <vector>

namespace demo_project {

// Where the path camera of the second slide stops (canvas pixels), with the time of each move and its
// zoom percent; the map picture carries a ring marker at each point.
struct PathStop {
  float x, y;
  float time;
  uint32_t zoom;
};
std::vector<PathStop> PathStops();

// Picture sizes: the first slide's (16:9), the second's (4:3) and the last one's.
inline constexpr int kDawnWidth = 960, kDawnHeight = 540;
inline constexpr int kMapWidth = 800, kMapHeight = 600;
// The classic systems' slide (16:9).
inline constexpr int kNightWidth = 960, kNightHeight = 540;

// The last slide, "Trees" (particle trees), shows this long between its one-second fades.
inline constexpr float kTreesShow = 8.0f;

// The whole project file.
std::vector<uint8_t> BuildDemoProject();

}  // namespace demo_project
