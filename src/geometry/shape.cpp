/*
 * Default behaviour of the shape base class: random points, (u, v) lookups and frames are reduced
 * to the virtual PointAt and TangentAt, and base records are written nested, the figure's around
 * the root's.
 */
#include "geometry/shape.h"

#include "core/archive.h"
#include "geometry/record_io.h"
#include "platform/sys/crt_rand.h"

bool QVK_VGeom2D::Write(DS_IOF_Archive& archive) const {
  WriteRecordHeader(archive, u"QVK_VGeom2D", 1);
  return true;
}

// uv is filled before PointAt runs, so it holds the draws even when the answer is false.
bool QVK_VGeom2D::RandomPoint(D3DXVECTOR3* position, float uv[2]) const {
  uv[0] = platform::RandUnit();
  uv[1] = platform::RandUnit();
  return PointAt(uv, position, nullptr);
}

bool QVK_VGeom2D::PointAtUV(float u, float v, D3DXVECTOR3* position, D3DXVECTOR3* direction) const {
  float uv[2] = {u, v};
  return PointAt(uv, position, direction);
}

D3DXVECTOR3* QVK_VGeom2D::RandomDirection(D3DXVECTOR3* out) const {
  *out = geometry::AngleDirection(geometry::kTwoPi * platform::RandUnit());
  return out;
}

D3DXVECTOR3* QVK_VGeom2D::NormalAt(D3DXVECTOR3* out, const D3DXVECTOR3& p) const {
  *out = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
  return out;
}

// A tangent of (0, 1, 0) gives the normal (-1, 0, 0).
bool QVK_VGeom2D::FrameAt(const D3DXVECTOR3& p, const float* u, D3DXVECTOR3* tangent, D3DXVECTOR3* normal) const {
  if (!TangentAt(p, u, tangent)) return false;
  *normal = D3DXVECTOR3(-tangent->y, tangent->x, 0.0f);
  return true;
}

void QVK_VGeom2D_Figure::ReadFigureBase(DS_IOF_Archive& archive) {
  SkipRecordHeader(archive);  // the figure's own header
  ReadVector3(archive, centre.value);
  // The root record has no fields, so skipping its header consumes it whole.
  SkipRecordHeader(archive);  // the root record
}

void QVK_VGeom2D_Figure::WriteFigureBase(DS_IOF_Archive& archive) const {
  WriteRecordHeader(archive, u"QVK_VGeom2D_Figure", 1);
  WriteVector3(archive, centre.value);
  // The qualified call bypasses virtual dispatch; a plain Write would run the concrete shape's
  // override.
  QVK_VGeom2D::Write(archive);
}
