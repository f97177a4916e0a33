#pragma once
// Onion offsetting of an open polyline: on each side (the right side of the polyline, then the right
// side of the reversed polyline, which is its left side) a sequence of nested offset rings from the
// centre line out to the full width. A point at distance d and sideways offset a is interpolated
// between the two rings that bracket a.
//
// Each ring is the previous one advanced along its rays (bisectors on the concave side, fans on the
// convex side) by the offset at which the first pair of neighbouring rays meets, or by the remaining
// width when none meets before it; the meeting pair loses one ray.
#include <vector>

#include "geometry/offset_maker.h"

class QVK_OnionOffseter : public QVK_PointCurveOffseter {
 public:
  static constexpr int kRight = 0;
  static constexpr int kLeft = 1;

  struct Segment {
    D3DXVECTOR2 start;
    D3DXVECTOR2 direction;     // unit
    float length = 0.0f;       // at least 1.0
    float endDistance = 0.0f;  // cumulative length at the segment's end
    float turn = 0.0f;         // cross(previous direction, direction); 0 for the first segment
  };
  struct Ring {
    float remainingWidth = 0.0f;
    std::vector<Segment> segments;
    float Length() const { return segments.empty() ? 0.0f : segments.back().endDistance; }
  };

  // Rebuilds both sides' rings for the given width; fewer than 2 points leave both sides empty.
  void Compute(float width) override;
  // Length of the simplified centre line (the first right-side ring); 0 before Compute.
  float GetLength() const override;
  std::unique_ptr<QVK_StripeTracer> CreateTracer() const override;

  // The point at distance d along the centre line, moved by a (positive: right side, negative: left
  // side, measured from the line's end), and the interpolated ring normal. False without rings or
  // when |a| exceeds the width.
  bool PointAt(float d, float a, D3DXVECTOR3* position, D3DXVECTOR3* direction) const;

  const std::vector<Ring>& Rings(int side) const { return rings_[side]; }

  // Total ring segments one side may hold. A polyline whose layering would need more (thousands of
  // collapses on thousands of points) gets its last ring at the full width without further merges.
  static constexpr size_t kSegmentBudget = size_t{1} << 20;

 private:
  void ComputeSide(int side, float width);

  std::vector<Ring> rings_[2];
};

// Hands out the vertices of the centre ring and of the two outer rings: the start of every segment,
// then the end of the last one.
class QVK_OnionTracer : public QVK_StripeTracer {
 public:
  explicit QVK_OnionTracer(const QVK_OnionOffseter& maker) : maker_(maker) {}
  bool NextCentre(unsigned& state, D3DXVECTOR3* out) override;
  bool NextRightEdge(unsigned& state, D3DXVECTOR3* out) override;
  bool NextLeftEdge(unsigned& state, D3DXVECTOR3* out) override;
  bool PointAt(float distance, float offset, D3DXVECTOR3* position, D3DXVECTOR3* direction) override {
    return maker_.PointAt(distance, offset, position, direction);
  }

 private:
  const QVK_OnionOffseter& maker_;
};
