#pragma once
// The demo project's pictures, painted from formulas (nothing is taken from elsewhere) and encoded as
// PNG. Each has fine detail on purpose, so that a wrong fit, filter or camera offset shows.
#include <cstdint>
#include <vector>

namespace demo_project {

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> png;
};

// 16:9 dawn: a sky gradient, a rising sun with rays, layered hills and a fine star field.
Picture PaintDawn(int width, int height);
// A square mask for the effects slide: white, transparent over the upper part of the picture and opaque
// over the lower part, with a soft edge between (the effect applies where it is opaque).
Picture PaintLowerHalfMask(int size);
// 4:3 map: parchment tones, a fine grid and a ring marker at each of `markers` (pixel positions).
Picture PaintMap(int width, int height, const std::vector<std::pair<float, float>>& markers);

}  // namespace demo_project
