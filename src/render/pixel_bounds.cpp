#include "render/pixel_bounds.h"

#include <algorithm>
#include <cmath>

bool PixelBounds::Add(const D3DXMATRIX& worldViewProjection, const D3DXVECTOR3& low, const D3DXVECTOR3& high) {
  const float vx = static_cast<float>(viewport.X), vy = static_cast<float>(viewport.Y);
  const float vw = static_cast<float>(viewport.Width), vh = static_cast<float>(viewport.Height);
  for (int corner = 0; corner < 8; ++corner) {
    const D3DXVECTOR3 p((corner & 1) ? high.x : low.x, (corner & 2) ? high.y : low.y,
                        (corner & 4) ? high.z : low.z);
    D3DXVECTOR4 clip;
    D3DXVec3Transform(&clip, &p, &worldViewProjection);
    // Behind the eye (or under a projection that does not divide) the box has no bounds on the target.
    if (!(clip.w > 1e-6f)) return false;
    const float x = vx + (clip.x / clip.w + 1.0f) * 0.5f * vw;
    const float y = vy + (1.0f - clip.y / clip.w) * 0.5f * vh;
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  return true;
}

RECT PixelBounds::Rect(int margin) const {
  RECT out{static_cast<LONG>(viewport.X), static_cast<LONG>(viewport.Y), static_cast<LONG>(viewport.X),
           static_cast<LONG>(viewport.Y)};
  if (!(left <= right) || !(top <= bottom)) return out;  // nothing added
  const float vx = static_cast<float>(viewport.X), vy = static_cast<float>(viewport.Y);
  const float vw = static_cast<float>(viewport.Width), vh = static_cast<float>(viewport.Height);
  const auto clampTo = [](float v, float low, float high) { return std::min(std::max(v, low), high); };
  const float m = static_cast<float>(margin);
  out.left = static_cast<LONG>(clampTo(std::floor(left) - m, vx, vx + vw));
  out.right = static_cast<LONG>(clampTo(std::ceil(right) + m, vx, vx + vw));
  out.top = static_cast<LONG>(clampTo(std::floor(top) - m, vy, vy + vh));
  out.bottom = static_cast<LONG>(clampTo(std::ceil(bottom) + m, vy, vy + vh));
  if (out.left >= out.right || out.top >= out.bottom) {
    out.right = out.left;
    out.bottom = out.top;
  }
  return out;
}
