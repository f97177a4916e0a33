/*
 * Animates two kinds of single textured quad. The static one keeps its corners and turns through
 * the layer's world matrix, so per frame only its vertex colours are rewritten. The path one gets
 * new corner positions in each step, computed from a walker on the control polygon and from axes
 * that depend on the walking direction. Both need a render object with a first layer before
 * Advance can show anything, and both read their own fields ahead of a nested header and the
 * shared base record.
 */
#include "objects/single/single_objects.h"

#include "core/archive.h"
#include "core/param_read.h"
#include "geometry/control_points.h"
#include "render/buffer_lock.h"
#include "render/vertex_formats.h"

namespace {

constexpr float kPi = 3.1415927f;

}  // namespace

// ---- QVK_StaticObject --------------------------------------------------------------------------------------

QVK_StaticObject::QVK_StaticObject() {
  rotationSpeed.Configure(0.4f, 0.0f, 1);
}

void QVK_StaticObject::Advance(float time) {
  appearance.Advance(time);
  if (renderObject != nullptr && !renderObject->layers.empty()) {
    VertexLock lock(renderObject->layers[0]);
    if (lock && lock.Count(4) == 4) FillQuadColor(*renderObject, TimeLineAlpha(), lock.As<ParticleVertex24>(0));
  }
  // Speed 0 puts the quad back to its unturned state instead of freezing it at the angle reached.
  if (rotationSpeed.value == 0) {
    angle = 0.0f;
  } else {
    // The step is in degrees: a raw speed of 50 is 20 degrees per second.
    const float step = rotationSpeed.Tick(time);
    angle += rotationDirection.value == 0 ? step : -step;
  }
  if (renderObject == nullptr || renderObject->layers.empty()) return;
  const D3DXMATRIX w = RotationMatrix();
  renderObject->layers[0].UpdateWorld(&w);
}

D3DXMATRIX QVK_StaticObject::RotationMatrix() const {
  const D3DXVECTOR3& a = quad.corners[0].value;
  const D3DXVECTOR3& d = quad.corners[3].value;
  const float cx = (a.x + d.x) / 2.0f, cy = (a.y + d.y) / 2.0f;
  D3DXMATRIX to, turn, back, m;
  D3DXMatrixTranslation(&to, -cx, -cy, 0.0f);
  const D3DXVECTOR3 axis(0.0f, 0.0f, 1.0f);
  D3DXMatrixRotationAxis(&turn, &axis, angle * 2.0f * kPi / 360.0f);
  D3DXMatrixTranslation(&back, cx, cy, 0.0f);
  // With row vectors the left factor acts first: the midpoint goes to the origin, the turn leaves
  // it there, and the last shift takes it back. For A (100, 50) and D (300, 150) the fixed point
  // is (200, 100).
  D3DXMatrixMultiply(&m, &to, &turn);
  D3DXMatrixMultiply(&m, &m, &back);
  return m;
}

std::unique_ptr<QVK_ParticleSystemCtrl> QVK_StaticObject::Clone() const {
  return std::make_unique<QVK_StaticObject>(*this);
}

void QVK_StaticObject::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadAndNotify(archive, rotationSpeed);
  archive.stream->ReadInt(rotationDirection.value);
  qvk_string name;
  uint32_t version = 0;
  // The nested header is read only to get past it; if that fails, the quad and the base record
  // stay unread.
  if (!archive.ReadClassHeader(name, version)) return;
  ReadMediaQuad(archive, quad);
  ReadBaseRecord(archive);
}

void QVK_StaticObject::ReadStaticRecord(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  if (archive.ReadClassHeader(name, version)) QVK_StaticObject::ReadBody(archive, version);
}

// ---- QVK_SigleObjectPath -----------------------------------------------------------------------------------

QVK_SigleObjectPath::QVK_SigleObjectPath() {
  travelSpeed.Configure(0.1f, 0.0f, 1);
}

void QVK_SigleObjectPath::Reset() {
  path.walkDistance = 0.0f;
  path.walkVertex = 0;
  path.walkForward = true;
  path.walkDirection = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
}

void QVK_SigleObjectPath::Attach(QVK_ParticleSystemMech* object) {
  QVK_ParticlePathCtrl::Attach(object);
  if (object == nullptr) return;
  SizeLayers(*object, 1);
  object->PrepareLayer(0, 1, appearance.FirstImage(), appearance);
}

void QVK_SigleObjectPath::Axes(const D3DXVECTOR3& d, D3DXVECTOR3* right, D3DXVECTOR3* up) const {
  *right = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
  *up = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
  switch (orientationMode.value) {
    // The height axis is the direction turned by 90 degrees, so both axes are as long as `d` and
    // the quad keeps its proportions when `d` is a unit vector.
    case 1:
      *right = d;
      *up = D3DXVECTOR3(d.y, -d.x, 0.0f);
      break;
    case 2:
      // Only a strictly negative x mirrors the picture, so a vertical stretch of path shows it
      // unmirrored.
      if (d.x < 0.0f) right->x = -1.0f;
      break;
    case 3:
      if (d.y > 0.0f) up->y = -1.0f;
      break;
    default: break;
  }
}

void QVK_SigleObjectPath::Advance(float time) {
  speed.Tick(time);
  appearance.Advance(time);
  travelSpeed.Tick(time);
  if (renderObject == nullptr || renderObject->layers.empty()) return;
  {
    VertexLock lock(renderObject->layers[0]);
    // Leaving before the distance is added keeps the walker where it was when the vertices cannot
    // be written.
    if (!lock || lock.Count(4) < 4) return;
    // A path too short to walk (fewer than two points, or all in one place) keeps the object at its
    // first point.
    path.walkDistance += travelSpeed.result;
    D3DXVECTOR3 p;
    path.WalkPingPong(&p);
    D3DXVECTOR3 r, u;
    Axes(path.walkDirection, &r, &u);
    const LoadedImage* image = appearance.FirstImage();
    // The particle size is a percentage and w and h are half extents: an image 200 wide at size 50
    // gives w = 50, a quad 100 wide. Without an image both are 0 and the corners meet at p.
    const float size = static_cast<float>(appearance.particleSize.value) * 0.01f;
    const float w = image != nullptr ? static_cast<float>(image->imageWidth) * size / 2.0f : 0.0f;
    const float h = image != nullptr ? static_cast<float>(image->imageHeight) * size / 2.0f : 0.0f;
    // Corner order is upper left, lower left, upper right, lower right in terms of r and u, so
    // corners 0 and 3 are opposite.
    const D3DXVECTOR3 corners[4] = {p - w * r + h * u, p - w * r - h * u, p + w * r + h * u, p + w * r - h * u};
    auto* vertices = lock.As<ParticleVertex24>(0);
    for (int k = 0; k < 4; ++k) {
      vertices[k].x = corners[k].x;
      vertices[k].y = corners[k].y;
      vertices[k].z = corners[k].z;
    }
    FillQuadColor(*renderObject, 1.0f, vertices);
  }
  // Called after the block has closed, so the vertex lock is released before the same layer is
  // written again.
  renderObject->WriteLayerUVs(0, appearance.FirstImage(), appearance);
}

std::unique_ptr<QVK_ParticleSystemCtrl> QVK_SigleObjectPath::Clone() const {
  return std::make_unique<QVK_SigleObjectPath>(*this);
}

void QVK_SigleObjectPath::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadAndNotify(archive, travelSpeed);
  archive.stream->ReadInt(orientationMode.value);
  qvk_string name;
  uint32_t version = 0;
  if (!archive.ReadClassHeader(name, version)) return;
  ReadSmartPointVector(archive, path.points);
  ReadBaseRecord(archive);
}
