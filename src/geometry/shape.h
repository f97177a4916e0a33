#pragma once
// 2D shapes: the regions and lines that particle systems emit from, place particles on, move them
// along or keep them inside. Every shape answers one fixed set of geometric questions, so a consumer
// holds any shape through QVK_VGeom2D and never asks which kind it has.
//
// Conventions: shapes lie in the XY plane; an angle a gives the direction (cos a, -sin a, 0); a
// uniform random number is rand() / 32767 (platform::RandUnit), drawn in the order each operation
// states; (u, v) map the unit square onto the shape, u along its main extent and v across it.
// Operations a shape does not support answer false (or 0, or the default vector) and leave their
// outputs untouched.
//
//   QVK_VGeom2D_Figure    Rect, Sector, Spiral, Sphere            (area_shapes.h)
//   QVK_VGeom2D_Freeform  Freeform, Text                          (area_shapes.h)
//   QVK_VGeom2D_Curve     Polyline, LineSegment, CubicSpline, Loop, BSpline; and the band Stripe
//                                                                 (curve_shapes.h)
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/iof_item.h"
#include "core/media_callback.h"
#include "core/media_param.h"
#include "platform/math/d3dx_math.h"

class DS_IOF_Archive;
class QVK_VGeom2D_Text;
class QVK_VGeom2D_Freeform;
class QVK_VGeom2D_Spiral;
class QVK_VGeom2D_Sphere;
class QVK_VGeom2D_Sector;
class QVK_VGeom2D_Rect;
class QVK_VGeom2D_Stripe;
class QVK_VGeom2D_CubicSpline;
class QVK_VGeom2D_Loop;
class QVK_VGeom2D_Polyline;
class QVK_VGeom2D_BSpline;

// Accept calls exactly one of these with the shape and the two arguments given to Accept. The
// polyline and the line segment share one operation.
class QVK_GeomVisitor {
 public:
  virtual ~QVK_GeomVisitor() = default;
  virtual bool VisitText(QVK_VGeom2D_Text&, void*, void*) { return false; }
  virtual bool VisitFreeform(QVK_VGeom2D_Freeform&, void*, void*) { return false; }
  virtual bool VisitSpiral(QVK_VGeom2D_Spiral&, void*, void*) { return false; }
  virtual bool VisitSphere(QVK_VGeom2D_Sphere&, void*, void*) { return false; }
  virtual bool VisitSector(QVK_VGeom2D_Sector&, void*, void*) { return false; }
  virtual bool VisitRect(QVK_VGeom2D_Rect&, void*, void*) { return false; }
  virtual bool VisitStripe(QVK_VGeom2D_Stripe&, void*, void*) { return false; }
  virtual bool VisitCubicSpline(QVK_VGeom2D_CubicSpline&, void*, void*) { return false; }
  virtual bool VisitLoop(QVK_VGeom2D_Loop&, void*, void*) { return false; }
  virtual bool VisitPolyline(QVK_VGeom2D_Polyline&, void*, void*) { return false; }
  virtual bool VisitBSpline(QVK_VGeom2D_BSpline&, void*, void*) { return false; }
};

class QVK_VGeom2D : public DS_IOF_Item {
 public:
  // The root record: "QVK_VGeom2D", version 1, no fields.
  bool Write(DS_IOF_Archive& archive) const override;
  // The narrow class name (the spiral answers "QVK_VGeom2D_Speral").
  virtual const char* GetClassName() const = 0;
  // A new shape of the same class, owned by the caller.
  virtual std::unique_ptr<QVK_VGeom2D> Clone() const = 0;
  virtual bool BuildFromTwoPoints(D3DXVECTOR3 from, D3DXVECTOR3 to) { return false; }
  virtual bool GetBounds(D3DXVECTOR3* min, D3DXVECTOR3* max) const { return false; }
  // Draws u, then v, keeps them in uv and answers PointAt(uv).
  virtual bool RandomPoint(D3DXVECTOR3* position, float uv[2]) const;
  // The point at (u, v); the direction may be null.
  virtual bool PointAt(float uv[2], D3DXVECTOR3* position, D3DXVECTOR3* direction) const = 0;
  virtual bool PointAtUV(float u, float v, D3DXVECTOR3* position, D3DXVECTOR3* direction) const;
  virtual bool Contains(const D3DXVECTOR3& p) const { return false; }
  // Where a ray from a point inside leaves the shape.
  virtual bool RayExit(const D3DXVECTOR3& inside, const D3DXVECTOR3& direction, D3DXVECTOR3* exit) const {
    return false;
  }
  // A unit vector at an angle of 2π × r (one draw).
  virtual D3DXVECTOR3* RandomDirection(D3DXVECTOR3* out) const;
  virtual D3DXVECTOR3* GetCentre(D3DXVECTOR3* out) const = 0;
  virtual D3DXVECTOR3* NormalAt(D3DXVECTOR3* out, const D3DXVECTOR3& p) const;
  virtual bool HasParametricPoints() const { return true; }
  // TangentAt, and the normal (-tangent.y, tangent.x, 0); false (outputs untouched) without a tangent.
  virtual bool FrameAt(const D3DXVECTOR3& p, const float* u, D3DXVECTOR3* tangent, D3DXVECTOR3* normal) const;
  virtual bool TangentAt(const D3DXVECTOR3& p, const float* u, D3DXVECTOR3* out) const { return false; }
  virtual bool IsClosed() const { return false; }
  // The v counterpart of IsClosed: false for every shape (the band asks its line).
  virtual bool QueryReserved() const { return false; }
  // Extent along v and along u at a given u, in scene units.
  virtual float GetSizeV(float u) const { return 0.0f; }
  virtual float GetSizeU(float u) const { return 0.0f; }
  virtual bool Accept(QVK_GeomVisitor& visitor, void* a, void* b) { return false; }
  // Connects `handler` to every parameter whose change must restart the watching node, through
  // controls that `set` owns (clearing the set detaches them).
  virtual void WatchChanges(MediaCallbackSet& set, const std::function<void()>& handler) {}
};

// A shape with a centre point.
class QVK_VGeom2D_Figure : public QVK_VGeom2D {
 public:
  D3DXVECTOR3* GetCentre(D3DXVECTOR3* out) const override {
    *out = centre.value;
    return out;
  }

  MediaParamT<D3DXVECTOR3> centre;

 protected:
  // The figure's base record: its header, the centre (three floats, stored silently), then the root
  // record.
  void ReadFigureBase(DS_IOF_Archive& archive);
  void WriteFigureBase(DS_IOF_Archive& archive) const;
};

namespace geometry {

// An unsigned value as a float: converted exactly to double, then rounded.
inline float UFloat(unsigned int v) {
  return static_cast<float>(static_cast<double>(v));
}

// The direction (cos a, -sin a, 0) of an angle.
inline D3DXVECTOR3 AngleDirection(float a) {
  return {std::cos(a), -std::sin(a), 0.0f};
}

// 2π as the float the shapes use.
inline constexpr float kTwoPi = 6.2831855f;
inline constexpr float kPi = 3.1415927f;

}  // namespace geometry
