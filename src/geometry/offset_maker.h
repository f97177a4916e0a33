#pragma once
// Offset makers turn a curve's point sequence into band geometry: lengths, points at a distance and
// a sideways offset, the offset curves themselves and band meshes. All offsetting is 2D in the XY
// plane: z of the input is dropped and outputs have z = 0.
//
//   QVK_LoopZerroLine           arc-length table of a closed polygon (no offsetting of its own)
//   QVK_StraightSkeletonOffset  wavefront offset of an open polyline on both sides (skeleton_offset.h)
//   QVK_OnionOffseter           nested offset rings of an open polyline on each side (onion_offset.h)
#include <functional>
#include <memory>
#include <vector>

#include "platform/math/d3dx_math.h"

// A walker over a maker's geometry. `state` starts at 0 and counts the points handed out.
class QVK_StripeTracer {
 public:
  virtual ~QVK_StripeTracer() = default;
  // The centre line, one point per call; false when there is none left.
  virtual bool NextCentre(unsigned& state, D3DXVECTOR3* out) = 0;
  // The outer boundaries of the band; false unless the maker has them.
  virtual bool NextRightEdge(unsigned& state, D3DXVECTOR3* out) { return false; }
  virtual bool NextLeftEdge(unsigned& state, D3DXVECTOR3* out) { return false; }
  // The point at arc length `distance`, moved sideways by `offset`, and the direction there (may be
  // null). False when the maker has no answer; the outputs are then as the maker documents.
  virtual bool PointAt(float distance, float offset, D3DXVECTOR3* position, D3DXVECTOR3* direction) = 0;
};

using PointAtIndex = std::function<D3DXVECTOR3(unsigned)>;

class QVK_StripeMeshBuilder;
struct StripeVertexBufferHolder;
struct StripeIndexBufferHolder;

class QVK_CurveOffsetMaker {
 public:
  virtual ~QVK_CurveOffsetMaker() = default;
  // Takes the curve's points: pointAt(i) for i = 0 .. count - 1.
  virtual void Build(unsigned count, const PointAtIndex& pointAt) = 0;
  // Builds the band geometry for the given (half) width.
  virtual void Compute(float width) = 0;
  virtual float GetLength() const { return 0.0f; }
  // A tracer bound to this maker; valid until the next Build/Compute or the maker's destruction.
  // Null for makers without one.
  virtual std::unique_ptr<QVK_StripeTracer> CreateTracer() const { return nullptr; }
  // A builder of the band's mesh into the caller's buffers, bound to this maker (valid as a tracer
  // is). Null for makers without a mesh of their own.
  virtual std::unique_ptr<QVK_StripeMeshBuilder> CreateMeshBuilder(StripeVertexBufferHolder& vertices,
                                                                   StripeIndexBufferHolder& indices) const;
};

// A maker over an open polyline: Build keeps the x and y of every point.
class QVK_PointCurveOffseter : public QVK_CurveOffsetMaker {
 public:
  void Build(unsigned count, const PointAtIndex& pointAt) override;
  // The points of the offset curve on one side (0 right, 1 left) that belong to `vertex`, at the
  // given offset distance; `out` is replaced. Makers that do not keep them leave `out` empty.
  virtual void GetOffsetPoints(int side, unsigned vertex, float distance, std::vector<D3DXVECTOR3>& out) const {
    out.clear();
  }
  const std::vector<D3DXVECTOR2>& Points() const { return points_; }

 protected:
  std::vector<D3DXVECTOR2> points_;
};

// Arc-length table of a closed polygon: edge i runs from point i to point (i + 1) mod n.
class QVK_LoopZerroLine : public QVK_CurveOffsetMaker {
 public:
  void Build(unsigned count, const PointAtIndex& pointAt) override;
  void Compute(float) override {}
  float GetLength() const override { return cumulative_.empty() ? 0.0f : cumulative_.back(); }
  std::unique_ptr<QVK_StripeTracer> CreateTracer() const override;

  // The point at `distance` modulo the perimeter (offset ignored) and the edge's right-hand normal.
  // False for a loop without points.
  bool PointAt(float distance, D3DXVECTOR3* position, D3DXVECTOR3* direction) const;

  size_t PointCount() const { return points_.size(); }
  const D3DXVECTOR2& Point(size_t i) const { return points_[i]; }

 private:
  std::vector<D3DXVECTOR2> points_;
  std::vector<D3DXVECTOR2> directions_;
  std::vector<float> lengths_;
  std::vector<float> cumulative_;  // n + 1 entries: 0, l0, l0 + l1, ..., total
};

// Walks a loop: its points 0 .. n - 1 and point 0 again (n + 1 points). Writes x and y only.
class QVK_LoopTracer : public QVK_StripeTracer {
 public:
  explicit QVK_LoopTracer(const QVK_LoopZerroLine& loop) : loop_(loop) {}
  bool NextCentre(unsigned& state, D3DXVECTOR3* out) override;
  bool PointAt(float distance, float offset, D3DXVECTOR3* position, D3DXVECTOR3* direction) override {
    return loop_.PointAt(distance, position, direction);
  }

 private:
  const QVK_LoopZerroLine& loop_;
};
