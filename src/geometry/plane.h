#pragma once
// Small 2D helpers of the offsetters, which work in the XY plane on D3DXVECTOR2.
#include <cmath>

#include "platform/math/d3dx_math.h"

namespace geometry {

inline float Cross(const D3DXVECTOR2& a, const D3DXVECTOR2& b) {
  return a.x * b.y - a.y * b.x;
}
inline float Dot(const D3DXVECTOR2& a, const D3DXVECTOR2& b) {
  return a.x * b.x + a.y * b.y;
}
inline float Length(const D3DXVECTOR2& v) {
  return std::sqrt(v.x * v.x + v.y * v.y);
}

// D3DX normalisation: a zero vector stays zero.
inline D3DXVECTOR2 Normalized(const D3DXVECTOR2& v) {
  D3DXVECTOR2 out;
  D3DXVec2Normalize(&out, &v);
  return out;
}

// Right-hand normal (d.y, -d.x) and left-hand normal (-d.y, d.x) of a direction.
inline D3DXVECTOR2 RightNormal(const D3DXVECTOR2& d) {
  return {d.y, -d.x};
}
inline D3DXVECTOR2 LeftNormal(const D3DXVECTOR2& d) {
  return {-d.y, d.x};
}

inline bool IsZero(const D3DXVECTOR2& v) {
  return v.x == 0.0f && v.y == 0.0f;
}

// Whether two points coincide within 1e-6 in x and in y.
inline bool Coincide(const D3DXVECTOR2& a, const D3DXVECTOR2& b) {
  return std::fabs(a.x - b.x) < 1e-6f && std::fabs(a.y - b.y) < 1e-6f;
}

// Forward intersection of the rays a + t·da and b + u·db: true with both parameters >= 0.
inline bool IntersectRays(const D3DXVECTOR2& a, const D3DXVECTOR2& da, const D3DXVECTOR2& b, const D3DXVECTOR2& db,
                          float* ta, float* tb) {
  const float k = Cross(da, db);
  if (k == 0.0f) return false;
  const D3DXVECTOR2 ab = b - a;
  *ta = Cross(ab, db) / k;
  *tb = Cross(ab, da) / k;
  return *ta >= 0.0f && *tb >= 0.0f;
}

// Speed of a ray whose direction makes the given cross product with the edge it keeps its distance
// from: 1 / |cross|, bounded so that a degenerate (parallel) mitre cannot reach infinity.
inline float MitreSpeed(float cross) {
  constexpr float kMinCross = 1e-6f;
  const float c = std::fabs(cross);
  return 1.0f / (c > kMinCross ? c : kMinCross);
}

// Input coordinates as the offsetters use them: NaN becomes 0 and the magnitude is bounded, so that
// no product of the wavefront arithmetic overflows.
inline float SaneCoordinate(float v) {
  constexpr float kLimit = 1e9f;
  if (!(v == v)) return 0.0f;
  return v > kLimit ? kLimit : (v < -kLimit ? -kLimit : v);
}

}  // namespace geometry
