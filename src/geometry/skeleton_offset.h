#pragma once
// Straight-skeleton (wavefront) offset of an open polyline on both sides at once.
//
// At every vertex each side gets rays: one bisector on the concave side of a turn, a fan of rays at
// most about 45 degrees apart on the convex side, one normal where the line runs straight and at the
// ends (no caps). The wavefront of each side then propagates: whenever two neighbouring rays meet
// before the requested offset, the earliest such pair merges into one ray that continues from the
// meeting point. Offset points are read back per vertex and offset distance.
#include <cfloat>
#include <cstdint>
#include <vector>

#include "geometry/offset_maker.h"

// A ray of the wavefront (2D). Its position at offset w (start time t0 .. end time) is
// origin + direction × (w - t0) × speed; at the end time its child continues.
struct QVK_SkeletonEdge {
  D3DXVECTOR2 origin;
  // The wavefront edges behind and ahead of the ray: a point on each and its direction (the back
  // direction points back along the polyline, the ahead direction forward).
  D3DXVECTOR2 backPoint, backDirection;
  D3DXVECTOR2 aheadPoint, aheadDirection;
  bool bisector = false;  // set on the bisectors of concave vertices and on merged rays
  D3DXVECTOR2 direction;  // unit direction of travel
  float speed = 1.0f;     // distance along the ray per unit of offset
  float endTime = FLT_MAX;
  int32_t child = -1;     // index of the ray that continues after endTime, -1 while it survives
};

class QVK_StraightSkeletonOffset : public QVK_PointCurveOffseter {
 public:
  static constexpr int kRight = 0;
  static constexpr int kLeft = 1;

  // Builds both sides' rays and propagates each side's wavefront up to maxOffset.
  void Compute(float maxOffset) override;
  // The offset points of the vertex's fan on one side at the given offset, in fan order.
  void GetOffsetPoints(int side, unsigned vertex, float distance, std::vector<D3DXVECTOR3>& out) const override;

  // Every ray of a side: the rays made at the vertices first, then the merged rays.
  const std::vector<QVK_SkeletonEdge>& Rays(int side) const { return sides_[side].rays; }
  // Indices of the rays that start at a vertex, in creation order.
  const std::vector<uint32_t>& Fan(int side, unsigned vertex) const { return sides_[side].fans[vertex]; }
  size_t VertexCount() const { return sides_[0].fans.size(); }

 private:
  struct Side {
    std::vector<QVK_SkeletonEdge> rays;
    std::vector<std::vector<uint32_t>> fans;
  };
  void AddRay(int side, unsigned vertex, const QVK_SkeletonEdge& ray);
  void AddFan(int side, unsigned vertex, const D3DXVECTOR2& origin, const D3DXVECTOR2& from, const D3DXVECTOR2& to,
              const D3DXVECTOR2& back, const D3DXVECTOR2& ahead);
  void Propagate(Side& side, float maxOffset);

  Side sides_[2];
};

namespace geometry {

// Appends the fan of unit directions from u to v: u, then the directions that halve every gap wider
// than about 45 degrees (dot product below 0.707), recursively and in order, then v.
void AppendFanDirections(const D3DXVECTOR2& u, const D3DXVECTOR2& v, std::vector<D3DXVECTOR2>& out);

}  // namespace geometry
