#pragma once
// Control points: the editable, observable points that curves and paths are built from. Each is an
// observable 3D-vector parameter with its own undo control, so a change notifies the curve that owns
// it. Points are held through shared handles in the point vectors of curves and paths.
//
//   DX_SmartPnt           a plain point
//   DX_BSplinePnt         a point with two tangent handles (B-spline paths and curves)
//   QVK_CornerBSplinePnt  a B-spline point used as the node of polylines, cubic splines and loops
//   DX_CamPathPnt         a camera target with a travel duration and a zoom
#include <cstdint>
#include <optional>
#include <vector>

#include "core/archive.h"
#include "core/media_param.h"
#include "core/safe_ptr.h"
#include "geometry/record_io.h"
#include "platform/math/d3dx_math.h"

class DX_SmartPnt;
class DX_BSplinePnt;
class QVK_CornerBSplinePnt;

// One operation per point kind; each point calls the one of its own kind.
class QVK_PointVisitor {
 public:
  virtual ~QVK_PointVisitor() = default;
  virtual void VisitCornerBSplinePoint(QVK_CornerBSplinePnt& point) {}
  virtual void VisitBSplinePoint(DX_BSplinePnt& point) {}
  virtual void VisitSmartPoint(DX_SmartPnt& point) {}
};

class DX_SmartPnt : public MediaParamT<D3DXVECTOR3> {
 public:
  DX_SmartPnt() = default;
  explicit DX_SmartPnt(const D3DXVECTOR3& position) : MediaParamT<D3DXVECTOR3>(position) {}
  // The position only: the copy has its own undo control and no listeners.
  DX_SmartPnt(const DX_SmartPnt& other) = default;

  virtual void Accept(QVK_PointVisitor& visitor) { visitor.VisitSmartPoint(*this); }

  // The plain point: x, y, z. Stored silently, with the undo snapshot following.
  void Read(DS_IOF_Archive& archive);
  void Write(DS_IOF_Archive& archive) const;
};

// A point with two handles relative to its position: the out-handle points towards the next point
// (the first inner Bezier point of the span that starts here is position + out-handle), the in-handle
// towards the previous one.
class DX_BSplinePnt : public DX_SmartPnt {
 public:
  DX_BSplinePnt() = default;
  explicit DX_BSplinePnt(const D3DXVECTOR3& position) : DX_SmartPnt(position) {}
  // The position of `point` with zero handles: a point made from another point never takes its
  // handles, whatever its kind (only QVK_CornerBSplinePnt copies them).
  explicit DX_BSplinePnt(const DX_SmartPnt& point) : DX_SmartPnt(point.value) {}
  DX_BSplinePnt(const DX_BSplinePnt& point) : DX_SmartPnt(point.value) {}

  void Accept(QVK_PointVisitor& visitor) override { visitor.VisitBSplinePoint(*this); }

  // The B-spline point record: an int tag (written as 1, read and ignored), the position as a plain
  // point, the out-handle and the in-handle (three floats each, stored without notification).
  void ReadRecord(DS_IOF_Archive& archive);
  void WriteRecord(DS_IOF_Archive& archive) const;

  MediaParamT<D3DXVECTOR3> outHandle;
  MediaParamT<D3DXVECTOR3> inHandle;
};

class QVK_CornerBSplinePnt : public DX_BSplinePnt {
 public:
  QVK_CornerBSplinePnt() = default;
  explicit QVK_CornerBSplinePnt(const D3DXVECTOR3& position) : DX_BSplinePnt(position) {}
  // A full copy: position and both handles.
  explicit QVK_CornerBSplinePnt(const DX_BSplinePnt& point);
  QVK_CornerBSplinePnt(const QVK_CornerBSplinePnt& point)
      : QVK_CornerBSplinePnt(static_cast<const DX_BSplinePnt&>(point)) {}

  void Accept(QVK_PointVisitor& visitor) override { visitor.VisitCornerBSplinePoint(*this); }
};

class DX_CamPathPnt : public DX_SmartPnt {
 public:
  DX_CamPathPnt() = default;
  // The position of `point`, duration 5 s and zoom 100 percent.
  explicit DX_CamPathPnt(const DX_SmartPnt& point) : DX_SmartPnt(point.value) {}
  DX_CamPathPnt(const DX_CamPathPnt& point) : DX_SmartPnt(point.value) {}

  // The camera point record: an int version, the position, the duration (float) and, for versions
  // above 0, the zoom (unsigned int); version 0 keeps the zoom at 100.
  void ReadRecord(DS_IOF_Archive& archive);
  void WriteRecord(DS_IOF_Archive& archive) const;

  MediaParamT<float> duration{5.0f};
  MediaParamT<unsigned int> zoom{100};
};

// The most points one point list keeps from its record (a path, a curve's nodes, a camera's path); points
// past them are read and let go. Each point is an observable parameter with its own undo control (one to
// three of them, some kilobytes in all), so a stored list of 300,000 points took 850 MB and 20 s to read;
// a path of this many has a point every few pixels along several crossings of a 4K slide, far more than
// any drawn or followed path needs.
inline constexpr uint32_t kMaxControlPoints = 10000;

// Smallest stored sizes of the point forms.
inline constexpr uint32_t kPlainPointBytes = 12;
inline constexpr uint32_t kBSplinePointRecordBytes = 40;

// A count, then that many B-spline point records, each into a new default T; the vector's previous
// points are released first. A record the stream cannot complete is not appended; the vector keeps at most
// kMaxControlPoints.
template <class T>
void ReadBSplinePointRecords(DS_IOF_Archive& archive, std::vector<DS_SafePtr<T>>& points);

// The B-spline point vector: a count, then that many B-spline point records; the vector's previous
// points are released first.
void ReadBSplinePointVector(DS_IOF_Archive& archive, std::vector<DS_SafePtr<DX_BSplinePnt>>& points);
void WriteBSplinePointVector(DS_IOF_Archive& archive, const std::vector<DS_SafePtr<DX_BSplinePnt>>& points);

// The plain point vector: a count, then that many plain points (at most kMaxControlPoints kept); the vector
// is emptied first.
void ReadSmartPointVector(DS_IOF_Archive& archive, std::vector<DS_SafePtr<DX_SmartPnt>>& points);
void WriteSmartPointVector(DS_IOF_Archive& archive, const std::vector<DS_SafePtr<DX_SmartPnt>>& points);

// Reads a count of points of at least `minPointBytes` each, then each point with `read(point)`: the first
// kMaxControlPoints into new points appended to `points` (emptied first), the others into one spare point
// that is let go. A point the stream cannot complete is not appended.
template <class T, class Read>
void ReadBoundedPoints(DS_IOF_Archive& archive, std::vector<DS_SafePtr<T>>& points, uint32_t minPointBytes,
                       Read&& read) {
  points.clear();
  const uint32_t count = ReadCount(archive, minPointBytes);
  std::optional<T> spare;  // made only for a list past the bound
  for (uint32_t i = 0; i < count && !archive.stream->Failed(); ++i) {
    if (i >= kMaxControlPoints) {
      if (!spare) spare.emplace();
      read(*spare);
      continue;
    }
    DS_SafePtr<T> point(new T());
    read(*point);
    if (!archive.stream->Failed()) points.push_back(std::move(point));
  }
}

template <class T>
void ReadBSplinePointRecords(DS_IOF_Archive& archive, std::vector<DS_SafePtr<T>>& points) {
  ReadBoundedPoints(archive, points, kBSplinePointRecordBytes,
                    [&archive](T& point) { point.ReadRecord(archive); });
}

template <class T>
void WriteBSplinePointRecords(DS_IOF_Archive& archive, const std::vector<DS_SafePtr<T>>& points) {
  archive.stream->WriteULong(static_cast<uint32_t>(points.size()));
  for (const DS_SafePtr<T>& point : points) point->WriteRecord(archive);
}
