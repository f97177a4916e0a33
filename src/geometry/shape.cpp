#include "geometry/shape.h"

#include "core/archive.h"
#include "geometry/control_points.h"
#include "platform/sys/crt_rand.h"

bool QVK_VGeom2D::Write(DS_IOF_Archive& archive) const {
  WriteHeader(archive, u"QVK_VGeom2D", 1);
  return true;
}

void QVK_VGeom2D::ReadBaseHeader(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  archive.ReadClassHeader(name, version);
}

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

bool QVK_VGeom2D::FrameAt(const D3DXVECTOR3& p, const float* u, D3DXVECTOR3* tangent, D3DXVECTOR3* normal) const {
  if (!TangentAt(p, u, tangent)) return false;
  *normal = D3DXVECTOR3(-tangent->y, tangent->x, 0.0f);
  return true;
}

void QVK_VGeom2D::WriteHeader(DS_IOF_Archive& archive, const char16_t* className, uint32_t version) {
  archive.stream->WriteWString(className);
  archive.stream->WriteULong(version);
}

void QVK_VGeom2D_Figure::ReadFigureBase(DS_IOF_Archive& archive) {
  ReadBaseHeader(archive);  // the figure's own header, read and ignored as the root's is
  ReadVector3(archive, centre.value);
  ReadBaseHeader(archive);
}

void QVK_VGeom2D_Figure::WriteFigureBase(DS_IOF_Archive& archive) const {
  WriteHeader(archive, u"QVK_VGeom2D_Figure", 1);
  WriteVector3(archive, centre.value);
  QVK_VGeom2D::Write(archive);
}
