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
  int32_t child = -1;  // index of the ray that continues after endTime, -1 while it survives
};

class QVK_StraightSkeletonOffset : public QVK_PointCurveOffseter {
 public:
  static constexpr int kRight = 0;
  static constexpr int kLeft = 1;

  // Builds both sides' rays and propagates each side's wavefront up to maxOffset.
  void Compute(float maxOffset) override;
  // The offset points of the vertex's fan on one side at the given offset, in fan order.
  void GetOffsetPoints(int side, unsigned vertex, float distance, std::vector<D3DXVECTOR3>& out) const override;
  // A QVK_PointStripeMeshBuilder over this offset.
  std::unique_ptr<QVK_StripeMeshBuilder> CreateMeshBuilder(StripeVertexBufferHolder& vertices,
                                                           StripeIndexBufferHolder& indices) const override;

  // Every ray of a side: the rays made at the vertices first, then the merged rays.
  const std::vector<QVK_SkeletonEdge>& Rays(int side) const { return sides_[side].rays; }
  // The rays that start at a vertex (its fan), in creation order: indices first .. last - 1 of Rays.
  struct FanRange {
    uint32_t first = 0, last = 0;
    size_t size() const { return last - first; }
    uint32_t operator[](size_t i) const { return first + static_cast<uint32_t>(i); }
  };
  FanRange Fan(int side, unsigned vertex) const {
    const std::vector<uint32_t>& starts = sides_[side].fanStarts;
    return vertex + 1 < starts.size() ? FanRange{starts[vertex], starts[vertex + 1]} : FanRange{};
  }
  size_t VertexCount() const { return sides_[0].fanStarts.empty() ? 0 : sides_[0].fanStarts.size() - 1; }

 private:
  struct Side {
    std::vector<QVK_SkeletonEdge> rays;
    // Rays are made vertex by vertex, so vertex i's fan is rays fanStarts[i] .. fanStarts[i + 1] - 1.
    std::vector<uint32_t> fanStarts;
  };
  void AddFan(int side, const D3DXVECTOR2& from, const D3DXVECTOR2& to, const QVK_SkeletonEdge& base);
  void Propagate(Side& side, float maxOffset);

  Side sides_[2];
  std::vector<D3DXVECTOR2> fanScratch_;
};

namespace geometry {

// Appends the fan of unit directions from u to v: u, then the directions that halve every gap wider
// than about 45 degrees (dot product below 0.707), recursively and in order, then v.
void AppendFanDirections(const D3DXVECTOR2& u, const D3DXVECTOR2& v, std::vector<D3DXVECTOR2>& out);

}  // namespace geometry
