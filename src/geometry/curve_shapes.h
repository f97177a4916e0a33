#pragma once
// Curve shapes: open polyline, straight segment, cubic spline, closed loop and B-spline with handles,
// each wrapping one smart curve and answering by arc length (PointAt (u, v) is the point at distance
// u × length, v ignored), and the band QVK_VGeom2D_Stripe, which spreads points across a curve shape
// by a width that a graph varies along the line.
//
// The polyline, segment, loop and B-spline answer length and point-at-distance through their offset
// maker; the onion maker of the polyline, segment and B-spline answers only once Compute (width) has
// run (the band passes half its width, the track physics 0). Their point-at-distance direction is a
// normal of the line, the cubic spline's its tangent. Only the cubic spline keeps samples, so only it
// answers the closest-point and tangent queries.
#include "core/handle_params.h"
#include "core/scaled_param.h"
#include "geometry/graph_param.h"
#include "geometry/shape.h"
#include "geometry/smart_curve.h"

class QVK_VGeom2D_Curve : public QVK_VGeom2D {
 public:
  // The smart curve inside the shape.
  virtual QVK_Curve& SmartCurve() = 0;
  virtual const QVK_Curve& SmartCurve() const = 0;

  bool PointAt(float uv[2], D3DXVECTOR3* position, D3DXVECTOR3* direction) const override;
  // The middle by length.
  D3DXVECTOR3* GetCentre(D3DXVECTOR3* out) const override;
  // The right-hand normal of the closest segment; (1, 0, 0) when the curve has no samples to ask.
  D3DXVECTOR3* NormalAt(D3DXVECTOR3* out, const D3DXVECTOR3& p) const override;
  // The tangent at distance length × u (p is not used).
  bool TangentAt(const D3DXVECTOR3& p, const float* u, D3DXVECTOR3* out) const override;

  // A default shape of the class registered under `name`, if it is a curve shape; node-defined
  // shapes pass their nodes on (with their handles). Null for any other name.
  virtual DS_SafePtr<QVK_VGeom2D_Curve> CreateCurveByClassName(const char* name) const;
  float GetLength() const { return SmartCurve().GetLength(); }
  bool PointAtDistance(float d, float offset, D3DXVECTOR3* position, D3DXVECTOR3* direction) const {
    return SmartCurve().PointAtDistance(d, offset, position, direction);
  }

 protected:
  // The curve base record: header (version 2; below 2 one more u32 follows), then the root record.
  static void ReadCurveBase(DS_IOF_Archive& archive);
  static void WriteCurveBase(DS_IOF_Archive& archive);
};

class QVK_VGeom2D_NodeDefined : public QVK_VGeom2D_Curve {
 public:
  // The node at `index`; null at or beyond the count.
  virtual DX_BSplinePnt* GetNode(int index) const = 0;
  // Appends a copy of `node` (position and handles); the samples are not rebuilt.
  virtual void AppendNode(const DX_BSplinePnt* node) = 0;

  DS_SafePtr<QVK_VGeom2D_Curve> CreateCurveByClassName(const char* name) const override;
};

// The node-defined shapes over corner nodes: polyline, line segment, cubic spline and loop.
template <class Curve>
class QVK_VGeom2D_CornerCurve : public QVK_VGeom2D_NodeDefined {
 public:
  QVK_Curve& SmartCurve() override { return curve; }
  const QVK_Curve& SmartCurve() const override { return curve; }
  DX_BSplinePnt* GetNode(int index) const override {
    return index >= 0 && index < curve.GetPointCount() ? curve.GetPoint(index) : nullptr;
  }
  void AppendNode(const DX_BSplinePnt* node) override {
    if (node != nullptr)
      curve.AppendNode(DS_SafePtr<QVK_CornerBSplinePnt>(new QVK_CornerBSplinePnt(*node)), nullptr);
  }

  Curve curve;

 protected:
  // Node count and B-spline point records into corner nodes, Rebuild, then the curve base record.
  void ReadNodes(DS_IOF_Archive& archive);
  void WriteNodes(DS_IOF_Archive& archive, const char16_t* className) const;
  // Appends a corner node at (x, y, 0) with zero handles.
  void AddCorner(float x, float y) {
    curve.AppendNode(DS_SafePtr<QVK_CornerBSplinePnt>(new QVK_CornerBSplinePnt(D3DXVECTOR3(x, y, 0.0f))), nullptr);
  }
};

class QVK_VGeom2D_Polyline : public QVK_VGeom2D_CornerCurve<QVK_SmartOffsetPolyline> {
 public:
  const char* GetClassName() const override { return "QVK_VGeom2D_Polyline"; }
  std::unique_ptr<QVK_VGeom2D> Clone() const override { return std::make_unique<QVK_VGeom2D_Polyline>(*this); }
  // Two nodes at (from.x, from.y, 0) and (to.x, to.y, 0) after any the shape has, then Rebuild.
  bool BuildFromTwoPoints(D3DXVECTOR3 from, D3DXVECTOR3 to) override;
  // The extremes of the nodes in x and y, z of the first node; false without nodes.
  bool GetBounds(D3DXVECTOR3* min, D3DXVECTOR3* max) const override;
  bool Accept(QVK_GeomVisitor& visitor, void* a, void* b) override { return visitor.VisitPolyline(*this, a, b); }

  bool Write(DS_IOF_Archive& archive) const override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
};

// A polyline of two nodes; appending nodes does nothing. Its record wraps a complete polyline record.
class QVK_VGeom2D_LineSegment : public QVK_VGeom2D_Polyline {
 public:
  const char* GetClassName() const override { return "QVK_VGeom2D_LineSegment"; }
  std::unique_ptr<QVK_VGeom2D> Clone() const override { return std::make_unique<QVK_VGeom2D_LineSegment>(*this); }
  void AppendNode(const DX_BSplinePnt* node) override {}

  bool Write(DS_IOF_Archive& archive) const override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
};

class QVK_VGeom2D_CubicSpline : public QVK_VGeom2D_CornerCurve<QVK_SmartCubicSpline> {
 public:
  const char* GetClassName() const override { return "QVK_VGeom2D_CubicSpline"; }
  std::unique_ptr<QVK_VGeom2D> Clone() const override { return std::make_unique<QVK_VGeom2D_CubicSpline>(*this); }
  bool Accept(QVK_GeomVisitor& visitor, void* a, void* b) override {
    return visitor.VisitCubicSpline(*this, a, b);
  }

  bool Write(DS_IOF_Archive& archive) const override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
};

class QVK_VGeom2D_Loop : public QVK_VGeom2D_CornerCurve<QVK_SmartPolyLoop> {
 public:
  const char* GetClassName() const override { return "QVK_VGeom2D_Loop"; }
  std::unique_ptr<QVK_VGeom2D> Clone() const override { return std::make_unique<QVK_VGeom2D_Loop>(*this); }
  // The rectangle with opposite corners from and to: (from.x, to.y), (to.x, to.y), (to.x, from.y),
  // (from.x, from.y), all z = 0, then Rebuild.
  bool BuildFromTwoPoints(D3DXVECTOR3 from, D3DXVECTOR3 to) override;
  bool IsClosed() const override { return true; }
  bool Accept(QVK_GeomVisitor& visitor, void* a, void* b) override { return visitor.VisitLoop(*this, a, b); }

  bool Write(DS_IOF_Archive& archive) const override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
};

class QVK_VGeom2D_BSpline : public QVK_VGeom2D_NodeDefined {
 public:
  const char* GetClassName() const override { return "QVK_VGeom2D_BSpline"; }
  std::unique_ptr<QVK_VGeom2D> Clone() const override { return std::make_unique<QVK_VGeom2D_BSpline>(*this); }
  QVK_Curve& SmartCurve() override { return curve; }
  const QVK_Curve& SmartCurve() const override { return curve; }
  DX_BSplinePnt* GetNode(int index) const override {
    return index >= 0 && index < curve.GetPointCount() ? curve.GetPoint(index) : nullptr;
  }
  void AppendNode(const DX_BSplinePnt* node) override;
  // Two nodes with handles 0.3 × (to − from) out of the first and −0.3 × (to − from) into the second.
  bool BuildFromTwoPoints(D3DXVECTOR3 from, D3DXVECTOR3 to) override;
  bool Accept(QVK_GeomVisitor& visitor, void* a, void* b) override { return visitor.VisitBSpline(*this, a, b); }

  bool Write(DS_IOF_Archive& archive) const override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  QVK_SmartOffsetBSpline curve;
};

// A band along a curve shape: its width W × J (jitter factor) is shaped along the line by the profile
// graph, and only the part of the line from `start` to `end` (fractions) is used.
class QVK_VGeom2D_Stripe : public QVK_VGeom2D {
 public:
  // A polyline without nodes as the line, width 0, the constant profile, start 0 and end 1.
  QVK_VGeom2D_Stripe();
  // Shares the line and the profile graph; copies width, jitter, start and end.
  QVK_VGeom2D_Stripe(const QVK_VGeom2D_Stripe& other);

  const char* GetClassName() const override { return "QVK_VGeom2D_Stripe"; }
  std::unique_ptr<QVK_VGeom2D> Clone() const override { return std::make_unique<QVK_VGeom2D_Stripe>(*this); }
  // u is mapped into start .. end (and written back into uv[0]); v = 0 and 1 are the two edges. The
  // direction points away from the line on the point's side. False when the line has no answer.
  bool PointAt(float uv[2], D3DXVECTOR3* position, D3DXVECTOR3* direction) const override;
  // As PointAt without the start and end mapping.
  bool PointAtUV(float u, float v, D3DXVECTOR3* position, D3DXVECTOR3* direction) const override;
  D3DXVECTOR3* GetCentre(D3DXVECTOR3* out) const override;
  // The unit normal on the side where p lies; (1, 0, 0) when the line has no samples to ask.
  D3DXVECTOR3* NormalAt(D3DXVECTOR3* out, const D3DXVECTOR3& p) const override;
  bool TangentAt(const D3DXVECTOR3& p, const float* u, D3DXVECTOR3* out) const override;
  bool IsClosed() const override;
  bool QueryReserved() const override;
  float GetSizeU(float u) const override;
  float GetSizeV(float u) const override;
  bool Accept(QVK_GeomVisitor& visitor, void* a, void* b) override { return visitor.VisitStripe(*this, a, b); }

  bool Write(DS_IOF_Archive& archive) const override;
  // Reads the band; a line record that is not a curve shape leaves the band without a line, and
  // such a band is refused by its reader.
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  bool HasLine() const { return line.value.Get() != nullptr; }
  // Hands half the raw width to the line's offset maker.
  void PassHalfWidth();

  QVK_SmartGeom<QVK_VGeom2D_Curve> line;
  JitterGraphPrm width;  // value W (scale 1), jitter J and the profile graph
  UINTSclaleTo<float> start;
  UINTSclaleTo<float> end;

 private:
  float Offset(float u, float v) const;
  bool PointOnLine(float u, float v, D3DXVECTOR3* position, D3DXVECTOR3* direction) const;
};
