#pragma once
// The pixels of a viewport that boxes drawn through it can touch, for passes held to what their content
// reaches.
#include <limits>

#include "platform/device/device.h"
#include "platform/math/d3dx_math.h"

// The pixels of a viewport that boxes drawn through it cover, gathered box by box.
struct PixelBounds {
  D3DVIEWPORT9 viewport{};
  float left = std::numeric_limits<float>::infinity(), top = left, right = -left, bottom = -left;
  // Adds the eight corners of the box low..high under `worldViewProjection`; false when one lies behind
  // the eye (the box then has no bounds on the target).
  bool Add(const D3DXMATRIX& worldViewProjection, const D3DXVECTOR3& low, const D3DXVECTOR3& high);
  // The whole pixels that hold what was added, widened by `margin` and kept within the viewport; an
  // empty rectangle at the viewport's corner when nothing was added.
  RECT Rect(int margin) const;
};
