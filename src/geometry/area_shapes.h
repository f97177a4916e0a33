#pragma once
// Area shapes: four figures with a centre (rectangle, circle or ring sector, spiral of arms, ball) and
// the free-form outline sampled from a table of weighted cells (with its text form).
#include <vector>

#include "core/angle_param.h"
#include "core/safe_ptr.h"
#include "core/scaled_param.h"
#include "core/text_params.h"
#include "geometry/shape.h"
#include "platform/sys/strings.h"

class QVK_VGeom2D_Rect : public QVK_VGeom2D_Figure {
 public:
  const char* GetClassName() const override { return "QVK_VGeom2D_Rect"; }
  std::unique_ptr<QVK_VGeom2D> Clone() const override { return std::make_unique<QVK_VGeom2D_Rect>(*this); }
  // Relative to the centre (the centre is not added); z is not written.
  bool GetBounds(D3DXVECTOR3* min, D3DXVECTOR3* max) const override;
  bool PointAt(float uv[2], D3DXVECTOR3* position, D3DXVECTOR3* direction) const override;
  // Edges count as inside.
  bool Contains(const D3DXVECTOR3& p) const override;
  // At a corner the horizontal side wins.
  bool RayExit(const D3DXVECTOR3& inside, const D3DXVECTOR3& direction, D3DXVECTOR3* exit) const override;
  // The normal of the nearer side; a tie gives the y normal.
  D3DXVECTOR3* NormalAt(D3DXVECTOR3* out, const D3DXVECTOR3& p) const override;
  bool TangentAt(const D3DXVECTOR3& p, const float* u, D3DXVECTOR3* out) const override;
  float GetSizeU(float) const override { return geometry::UFloat(width.value); }
  float GetSizeV(float) const override { return geometry::UFloat(height.value); }
  bool Accept(QVK_GeomVisitor& visitor, void* a, void* b) override { return visitor.VisitRect(*this, a, b); }
  // Centre, width, height.
  void WatchChanges(MediaCallbackSet& set, const std::function<void()>& handler) override;

  bool Write(DS_IOF_Archive& archive) const override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<unsigned int> width{600};
  MediaParamT<unsigned int> height{400};
};

// A disc, ring or ring sector: u runs from the outer rim (0) to the inner one (1), v across the span.
class QVK_VGeom2D_Sector : public QVK_VGeom2D_Figure {
 public:
  QVK_VGeom2D_Sector();

  const char* GetClassName() const override { return "QVK_VGeom2D_Sector"; }
  std::unique_ptr<QVK_VGeom2D> Clone() const override { return std::make_unique<QVK_VGeom2D_Sector>(*this); }
  bool PointAt(float uv[2], D3DXVECTOR3* position, D3DXVECTOR3* direction) const override;
  // Outwards, or inwards in the inner half of a ring; zero at the centre.
  D3DXVECTOR3* NormalAt(D3DXVECTOR3* out, const D3DXVECTOR3& p) const override;
  bool TangentAt(const D3DXVECTOR3& p, const float* u, D3DXVECTOR3* out) const override;
  bool FrameAt(const D3DXVECTOR3& p, const float* u, D3DXVECTOR3* tangent, D3DXVECTOR3* normal) const override;
  float GetSizeU(float u) const override;
  float GetSizeV(float u) const override;
  bool Accept(QVK_GeomVisitor& visitor, void* a, void* b) override { return visitor.VisitSector(*this, a, b); }
  // Centre, radius, inner radius.
  void WatchChanges(MediaCallbackSet& set, const std::function<void()>& handler) override;
  // A point uniform over the area: the angle, then (unless the radius is 0) the radius.
  bool RandomPointUniform(D3DXVECTOR3* out) const;

  bool Write(DS_IOF_Archive& archive) const override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<unsigned int> radius{400};
  MediaParamT<unsigned int> innerRadius{0};
  QVK_SmartAngle direction;
  QVK_Angle span;

 private:
  // The outer minus the inner radius, signed (a reversed ring has a negative difference).
  float RingWidth() const;
};

// Arms turning out from the centre: u runs outwards, v picks an arm and a place across its width.
class QVK_VGeom2D_Spiral : public QVK_VGeom2D_Figure {
 public:
  QVK_VGeom2D_Spiral();

  // The class's own name differs from its record and registry key "QVK_VGeom2D_Spiral".
  const char* GetClassName() const override { return "QVK_VGeom2D_Speral"; }
  std::unique_ptr<QVK_VGeom2D> Clone() const override { return std::make_unique<QVK_VGeom2D_Spiral>(*this); }
  // uv = (sqrt(r1), r2), uniform over the area.
  bool RandomPoint(D3DXVECTOR3* position, float uv[2]) const override;
  bool PointAt(float uv[2], D3DXVECTOR3* position, D3DXVECTOR3* direction) const override;
  D3DXVECTOR3* NormalAt(D3DXVECTOR3* out, const D3DXVECTOR3& p) const override;
  bool TangentAt(const D3DXVECTOR3& p, const float* u, D3DXVECTOR3* out) const override;
  bool FrameAt(const D3DXVECTOR3& p, const float* u, D3DXVECTOR3* tangent, D3DXVECTOR3* normal) const override;
  float GetSizeU(float) const override { return geometry::UFloat(size.value); }
  bool Accept(QVK_GeomVisitor& visitor, void* a, void* b) override { return visitor.VisitSpiral(*this, a, b); }
  // Centre, size.
  void WatchChanges(MediaCallbackSet& set, const std::function<void()>& handler) override;

  bool Write(DS_IOF_Archive& archive) const override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<unsigned int> size{300};
  QVK_SmartAngle rotation;
  QVK_Angle armWidth;
  MediaParamT<unsigned int> arms{3};
  MediaParamT<int> turnSense{0};  // s = 2 × value − 1
  UINTSclaleTo<float> twist;      // raw × 2π × 1e-6: turns per unit of radius

 private:
  float Sense() const { return static_cast<float>(2 * turnSense.value - 1); }
  D3DXVECTOR3 PointFor(float u, float v) const;
  D3DXVECTOR3 Tangent(const D3DXVECTOR3& p) const;
};

// A ball: points at a random radius in a random direction turned about y.
class QVK_VGeom2D_Sphere : public QVK_VGeom2D_Figure {
 public:
  const char* GetClassName() const override { return "QVK_VGeom2D_Sphere"; }
  std::unique_ptr<QVK_VGeom2D> Clone() const override { return std::make_unique<QVK_VGeom2D_Sphere>(*this); }
  // Three draws: radius, angle, turn about y; uv is not written.
  bool RandomPoint(D3DXVECTOR3* position, float uv[2]) const override;
  // Writes nothing.
  bool PointAt(float uv[2], D3DXVECTOR3* position, D3DXVECTOR3* direction) const override { return true; }
  D3DXVECTOR3* RandomDirection(D3DXVECTOR3* out) const override;
  D3DXVECTOR3* NormalAt(D3DXVECTOR3* out, const D3DXVECTOR3& p) const override;
  bool Accept(QVK_GeomVisitor& visitor, void* a, void* b) override { return visitor.VisitSphere(*this, a, b); }

  bool Write(DS_IOF_Archive& archive) const override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<unsigned int> radius{200};
};

// One rectangle of a free-form outline with the cumulative weight of the cells up to it.
struct FreeformCell {
  float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
  int32_t tag = 1;
  float cumulativeWeight = 0.0f;
};

// An outline sampled through weighted cells computed by the authoring tool. Only RandomPoint is
// meaningful; the mask bytes are carried unchanged.
class QVK_VGeom2D_Freeform : public QVK_VGeom2D {
 public:
  const char* GetClassName() const override { return "QVK_VGeom2D_Freeform"; }
  std::unique_ptr<QVK_VGeom2D> Clone() const override { return std::make_unique<QVK_VGeom2D_Freeform>(*this); }
  // Three draws: the weight, then y, then x within the chosen cell. False without cells; a weight
  // beyond the last cumulative weight picks the last cell.
  bool RandomPoint(D3DXVECTOR3* position, float uv[2]) const override;
  bool PointAt(float uv[2], D3DXVECTOR3* position, D3DXVECTOR3* direction) const override { return false; }
  D3DXVECTOR3* GetCentre(D3DXVECTOR3* out) const override;
  bool HasParametricPoints() const override { return false; }
  bool Accept(QVK_GeomVisitor& visitor, void* a, void* b) override { return visitor.VisitFreeform(*this, a, b); }

  bool Write(DS_IOF_Archive& archive) const override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  std::vector<FreeformCell> cells;
  float totalWeight = 0.0f;
  int32_t outlineTag = 1;
  DS_SafePtr<std::vector<uint8_t>> mask;  // shared by clones
  float maskValue = 0.0f;
  qvk_string name;

 protected:
  // The free-form fields and the root record.
  void ReadFreeformFields(DS_IOF_Archive& archive);
  void WriteFreeformRecord(DS_IOF_Archive& archive) const;
};

// The outline of a text as the authoring tool laid it out: free-form cells whose points are moved by
// `offset`. The text record is carried with the shape and computes nothing.
class QVK_VGeom2D_Text : public QVK_VGeom2D_Freeform {
 public:
  const char* GetClassName() const override { return "QVK_VGeom2D_Text"; }
  std::unique_ptr<QVK_VGeom2D> Clone() const override { return std::make_unique<QVK_VGeom2D_Text>(*this); }
  // The free-form's draws, then the offset is added. False, the position untouched, without cells.
  bool RandomPoint(D3DXVECTOR3* position, float uv[2]) const override;
  // The offset.
  D3DXVECTOR3* GetCentre(D3DXVECTOR3* out) const override;
  bool Accept(QVK_GeomVisitor& visitor, void* a, void* b) override { return visitor.VisitText(*this, a, b); }

  // The text record, the offset (three floats, stored silently), then a complete free-form record.
  bool Write(DS_IOF_Archive& archive) const override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  TextParams text;
  MediaParamT<D3DXVECTOR3> offset;
};
