#pragma once
// Figures and gradients, each held by an observable parameter.
//
// A figure is the area a particle source fills: a random start point, a random point with a start
// direction, or the centre of a grid cell. Every figure adds its centre to the points it makes, and
// RandomPoint and RandomPointAndDirection add their point to the position the caller passes in.
//
// A gradient maps a scene position to a number, linearly along a direction or radially around a point.
#include "core/angle_param.h"
#include "core/handle_params.h"
#include "core/iof_item.h"
#include "core/media_callback.h"
#include "core/scaled_param.h"
#include "geometry/curve.h"

class DS_IOF_Archive;

class QVK_VFigure : public DS_IOF_Item {
 public:
  virtual const char* GetClassName() const = 0;
  // Nothing to watch in any figure.
  virtual void WatchChanges(MediaCallbackSet& set) {}
  // Adds a random point of the figure to *position and writes a unit direction for it; with `spin`
  // both are first turned about y by a random angle.
  virtual void RandomPointAndDirection(D3DXVECTOR3* position, D3DXVECTOR3* direction, bool spin) const = 0;
  // Adds a random point of the figure to *position.
  virtual void RandomPoint(D3DXVECTOR3* position) const = 0;
  // The centre of cell `index` of a rows × columns grid laid over the figure, row by row.
  virtual D3DXVECTOR3* GridPoint(D3DXVECTOR3* out, unsigned int index, unsigned int rows,
                                 unsigned int columns) const = 0;

  MediaParamT<D3DXVECTOR3> centre;

 protected:
  // The base record: header "QVK_VFigure" (read and ignored), then the centre, stored silently.
  void ReadFigureBase(DS_IOF_Archive& archive);
  void WriteFigureBase(DS_IOF_Archive& archive) const;
};

// A rectangle of width × height around the centre; a new one is a point (0 × 0).
class QVK_VFigure_Rect : public QVK_VFigure {
 public:
  const char* GetClassName() const override { return "QVK_VFigure_Rect"; }
  // Draws x, then y; the direction points away from the scene origin (a third draw picks one when
  // the point is the origin), then one more draw when spinning.
  void RandomPointAndDirection(D3DXVECTOR3* position, D3DXVECTOR3* direction, bool spin) const override;
  void RandomPoint(D3DXVECTOR3* position) const override;
  // A grid without rows or columns has no cell to place: the centre.
  D3DXVECTOR3* GridPoint(D3DXVECTOR3* out, unsigned int index, unsigned int rows,
                         unsigned int columns) const override;

  bool Write(DS_IOF_Archive& archive) const override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<unsigned int> width{0};
  MediaParamT<unsigned int> height{0};
};

// A ring between two radii, with directions within a spread around a direction (degrees).
class QVK_VFigure_Sector : public QVK_VFigure {
 public:
  const char* GetClassName() const override { return "QVK_VFigure_Sector"; }
  // The radius (area-uniform; no draw when the outer radius is 0), then the direction, then one more
  // draw when spinning; the point lies along the direction.
  void RandomPointAndDirection(D3DXVECTOR3* position, D3DXVECTOR3* direction, bool spin) const override;
  void RandomPoint(D3DXVECTOR3* position) const override;
  // Rows from the outer ring inwards, columns across the spread.
  D3DXVECTOR3* GridPoint(D3DXVECTOR3* out, unsigned int index, unsigned int rows,
                         unsigned int columns) const override;

  bool Write(DS_IOF_Archive& archive) const override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<unsigned int> innerRadius{0};
  MediaParamT<unsigned int> outerRadius{0};
  MediaSector sector;  // direction degrees and spread degrees
};

// A band of half-width b along a B-spline path (b is not stored, so figures read from projects lie
// on their path).
class QVK_VFigure_BSpline : public QVK_VFigure {
 public:
  const char* GetClassName() const override { return "QVK_VFigure_BSpline"; }
  // A random distance along the path, then a random sideways offset; `spin` is ignored.
  void RandomPointAndDirection(D3DXVECTOR3* position, D3DXVECTOR3* direction, bool spin) const override;
  void RandomPoint(D3DXVECTOR3* position) const override;
  // The centre, whatever the cell.
  D3DXVECTOR3* GridPoint(D3DXVECTOR3* out, unsigned int index, unsigned int rows,
                         unsigned int columns) const override;

  bool Write(DS_IOF_Archive& archive) const override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  SplinePath path;
  MediaParamT<unsigned int> halfWidth{0};
};

// The figure parameter of particle sources; it starts with a 0 × 0 rectangle.
class QVK_CustomFigure : public MediaParamT<DS_SafePtr<QVK_VFigure>> {
 public:
  QVK_CustomFigure();
  QVK_CustomFigure(const QVK_CustomFigure&) = delete;
  QVK_CustomFigure& operator=(const QVK_CustomFigure&) = delete;
  // The watch controls go before the figure.
  ~QVK_CustomFigure() override { watches.Clear(); }

  // Installs `figure` (listeners are told when it is another object), then, changed or not, lets it
  // watch what it needs through a cleared callback set.
  void SetValue(const DS_SafePtr<QVK_VFigure>& figure, MediaControl* sender = nullptr);

  MediaCallbackSet watches{this, false};
};

// Installs a new sector figure with inner radius 0, the given outer radius, direction and spread
// (degrees); used to turn the sector fields of older source records into a figure.
void CreateVFigureSector(QVK_CustomFigure& param, unsigned int directionDegrees, unsigned int spreadDegrees,
                         unsigned int radius);

class QVK_VGradient_Linear;
class QVK_VGradient_Circular;

class QVK_GradientVisitor {
 public:
  virtual ~QVK_GradientVisitor() = default;
  virtual bool VisitCircular(QVK_VGradient_Circular&, void*, void*) { return false; }
  virtual bool VisitLinear(QVK_VGradient_Linear&, void*, void*) { return false; }
};

class QVK_VGradient : public DS_IOF_Item {
 public:
  virtual float ValueAt(const D3DXVECTOR3& p) const = 0;
  virtual bool Accept(QVK_GradientVisitor& visitor, void* a, void* b) = 0;
};

// From the start value a at S to the end value z at E, constant beyond both.
class QVK_VGradient_Linear : public QVK_VGradient {
 public:
  QVK_VGradient_Linear();
  QVK_VGradient_Linear(const QVK_VGradient_Linear&) = default;

  // A gradient whose start and end coincide has the start value everywhere.
  float ValueAt(const D3DXVECTOR3& p) const override;
  bool Accept(QVK_GradientVisitor& visitor, void* a, void* b) override { return visitor.VisitLinear(*this, a, b); }

  bool Write(DS_IOF_Archive& archive) const override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<D3DXVECTOR3> start;
  MediaParamT<D3DXVECTOR3> end;
  UINTSclaleTo<float> startValue;  // percent
  UINTSclaleTo<float> endValue;    // percent

 protected:
  // |E − S|².
  float SpanSquared() const;
};

// Around S out to the radius |E − S|, then constant.
class QVK_VGradient_Circular : public QVK_VGradient_Linear {
 public:
  float ValueAt(const D3DXVECTOR3& p) const override;
  bool Accept(QVK_GradientVisitor& visitor, void* a, void* b) override {
    return visitor.VisitCircular(*this, a, b);
  }

  bool Write(DS_IOF_Archive& archive) const override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
};

// The gradient parameter of particle effects; it starts with a linear gradient. A copy is a new
// parameter (with its own undo control) sharing the same gradient.
class QVK_CustomGradient : public MediaParamT<DS_SafePtr<QVK_VGradient>> {
 public:
  QVK_CustomGradient();
  QVK_CustomGradient(const QVK_CustomGradient& other) = default;
};
