/*
 * Answers geometric questions about area figures: points inside them, normals, tangents, sizes
 * and, for the rectangle, where a ray leaves. Sizes such as width and radius are kept as raw
 * unsigned integers and converted at each use. Sector and spiral place an angle at (cos, -sin), so
 * a small positive angle leads towards smaller y. Write puts out a record header, the figure's own
 * fields and then the base record; ReadBody starts behind that header and must take the fields in
 * the same order. The text outline wraps a whole free-form record and shares its sampler and field
 * reader.
 */
#include "geometry/area_shapes.h"

#include <algorithm>
#include <cmath>

#include "core/archive.h"
#include "core/param_read.h"
#include "geometry/control_points.h"
#include "platform/sys/crt_rand.h"

using geometry::UFloat;

namespace {

void WriteUInt(DS_IOF_Archive& archive, unsigned int v) {
  archive.stream->WriteUInt(v);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Rectangle

bool QVK_VGeom2D_Rect::GetBounds(D3DXVECTOR3* min, D3DXVECTOR3* max) const {
  // The box is relative to the centre, which is not added, and z is left as the caller set it.
  const float w = UFloat(width.value), h = UFloat(height.value);
  max->x = w * 0.5f;
  min->x = w * -0.5f;
  max->y = h * 0.5f;
  min->y = h * -0.5f;
  return true;
}

bool QVK_VGeom2D_Rect::PointAt(float uv[2], D3DXVECTOR3* position, D3DXVECTOR3* direction) const {
  // uv (0, 0) is the corner with the smallest x and y, (0.5, 0.5) the centre. With width 200,
  // uv[0] = 0.25 lies 50 to the left of the centre. The direction is not written.
  const D3DXVECTOR3& c = centre.value;
  *position =
      D3DXVECTOR3(c.x + UFloat(width.value) * (uv[0] - 0.5f), c.y + UFloat(height.value) * (uv[1] - 0.5f), c.z);
  return true;
}

bool QVK_VGeom2D_Rect::Contains(const D3DXVECTOR3& p) const {
  // Points on the edge count as inside, and z is ignored. With width 10, an x offset of 5 is still
  // in.
  const float dx = p.x - centre.value.x, dy = p.y - centre.value.y;
  return UFloat(width.value) >= std::fabs(2.0f * dx) && UFloat(height.value) >= std::fabs(2.0f * dy);
}

bool QVK_VGeom2D_Rect::RayExit(const D3DXVECTOR3& p, const D3DXVECTOR3& d, D3DXVECTOR3* exit) const {
  // A start outside the rectangle returns false and leaves exit untouched.
  if (!Contains(p)) return false;
  const D3DXVECTOR3& c = centre.value;
  const float w = UFloat(width.value), h = UFloat(height.value);
  // Local coordinates with the origin at the lower-left corner.
  const float lx = w / 2.0f + (p.x - c.x), ly = h / 2.0f + (p.y - c.y);
  // The fallback is the start point itself, which is what a direction without x and y returns.
  D3DXVECTOR3 e(lx, ly, p.z - c.z);
  // Tries the vertical side the ray heads for, then the horizontal one, and keeps a hit only if it
  // lies within that side. In a 10 by 4 rectangle, from the centre along (1, 1), the right side
  // would be met at y = 7, above 4, so it is refused; the top is met at x = 7, which is (2, 2)
  // from the centre.
  if (d.x != 0.0f) {
    const float x = d.x > 0.0f ? w : 0.0f;
    const float y = (x - lx) * d.y / d.x + ly;
    if (y >= 0.0f && y <= h) e = D3DXVECTOR3(x, y, 0.0f);
  }
  if (d.y != 0.0f) {
    const float y = d.y > 0.0f ? h : 0.0f;
    const float x = (y - ly) * d.x / d.y + lx;
    if (x >= 0.0f && x <= w) e = D3DXVECTOR3(x, y, 0.0f);
  }
  *exit = D3DXVECTOR3(e.x + c.x - w / 2.0f, e.y + c.y - h / 2.0f, e.z + c.z);
  return true;
}

D3DXVECTOR3* QVK_VGeom2D_Rect::NormalAt(D3DXVECTOR3* out, const D3DXVECTOR3& p) const {
  const float dx = p.x - centre.value.x, dy = p.y - centre.value.y;
  const float hw = UFloat(width.value) / 2.0f, hh = UFloat(height.value) / 2.0f;
  // Distances to the nearest vertical and the nearest horizontal side; the closer side gives the
  // normal, and a tie goes to the horizontal one. In a 10 by 4 rectangle, a point 4.5 right of the
  // centre has ex = 0.5 and ey = 2, so the normal is (1, 0, 0).
  const float ex = std::min(hw - dx, hw + dx), ey = std::min(hh - dy, hh + dy);
  *out = ey > ex ? D3DXVECTOR3(std::copysign(1.0f, dx), 0.0f, 0.0f)
                 : D3DXVECTOR3(0.0f, std::copysign(1.0f, dy), 0.0f);
  return out;
}

// The tangent is the x axis at every point; p and u play no part.
bool QVK_VGeom2D_Rect::TangentAt(const D3DXVECTOR3& p, const float* u, D3DXVECTOR3* out) const {
  *out = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
  return true;
}

void QVK_VGeom2D_Rect::WatchChanges(MediaCallbackSet& set, const std::function<void()>& handler) {
  set.Connect(handler, centre);
  set.Connect(handler, width);
  set.Connect(handler, height);
}

bool QVK_VGeom2D_Rect::Write(DS_IOF_Archive& archive) const {
  WriteRecordHeader(archive, u"QVK_VGeom2D_Rect", 1);
  WriteUInt(archive, width.value);
  WriteUInt(archive, height.value);
  WriteFigureBase(archive);
  return true;
}

void QVK_VGeom2D_Rect::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  archive.stream->ReadUInt(width.value);
  archive.stream->ReadUInt(height.value);
  ReadFigureBase(archive);
}

// ---------------------------------------------------------------------------------------------
// Sector

QVK_VGeom2D_Sector::QVK_VGeom2D_Sector() {
  span.SetValue(360);
}

float QVK_VGeom2D_Sector::RingWidth() const {
  // Subtracting as doubles keeps the sign when the inner radius is the larger one: 10 and 30 give
  // -20, where unsigned arithmetic would wrap to 4294967276.
  return static_cast<float>(static_cast<double>(radius.value) - static_cast<double>(innerRadius.value));
}

bool QVK_VGeom2D_Sector::PointAt(float uv[2], D3DXVECTOR3* position, D3DXVECTOR3* dir) const {
  const D3DXVECTOR3& c = centre.value;
  const float R = UFloat(radius.value), r = UFloat(innerRadius.value);
  const float sigma = span.result;
  // uv[0] runs from the outer radius at 0 to the inner one at 1, so radii 100 and 40 give 70 at
  // 0.5. uv[1] sweeps the span downwards from its upper end, with the direction in the middle at
  // 0.5.
  const float q = R + (r - R) * uv[0];
  const float theta = (direction.radians + sigma / 2.0f) - sigma * uv[1];
  *position = D3DXVECTOR3(c.x + q * std::cos(theta), c.y - q * std::sin(theta), c.z + q * 0.0f);
  return true;
}

bool QVK_VGeom2D_Sector::RandomPointUniform(D3DXVECTOR3* out) const {
  const D3DXVECTOR3& c = centre.value;
  const float R = UFloat(radius.value), r = UFloat(innerRadius.value);
  const float sigma = span.result;
  const float theta = (direction.radians + sigma / 2.0f) - sigma * platform::RandUnit();
  float q = 0.0f;
  // The square root spreads points evenly over the area, since the area within a distance grows
  // with its square. Radii 100 and 50 give k = 0.5, and a draw of 0.5 gives q = 100 * sqrt(0.625),
  // about 79; draws of 0 and 1 give the two radii. A radius of 0 skips the division by R and
  // leaves the point at the centre.
  if (radius.value != 0) {
    const float k = r / R;
    q = R * std::sqrt(platform::RandUnit() * (1.0f - k * k) + k * k);
  }
  *out = D3DXVECTOR3(c.x + q * std::cos(theta), c.y - q * std::sin(theta), c.z);
  return true;
}

D3DXVECTOR3* QVK_VGeom2D_Sector::NormalAt(D3DXVECTOR3* out, const D3DXVECTOR3& p) const {
  const D3DXVECTOR3 d = p - centre.value;
  const float length = D3DXVec3Length(&d);
  const float R = UFloat(radius.value), r = UFloat(innerRadius.value);
  // At the centre there is no direction: the zero vector, as normalising gives it.
  if (length == 0.0f) {
    *out = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    return out;
  }
  // A ring has two edges, and the one on the point's side of the middle radius decides. With radii
  // 100 and 40 the middle is 70: a point at 60 gets a normal towards the centre, one at 80 a
  // normal away from it. Without a hole, or with equal radii, it points outwards.
  const bool inward = innerRadius.value != 0 && radius.value != innerRadius.value && length <= (R + r) * 0.5f;
  *out = inward ? -d / length : d / length;
  return out;
}

bool QVK_VGeom2D_Sector::TangentAt(const D3DXVECTOR3& p, const float* u, D3DXVECTOR3* out) const {
  // The tangent points from p to the centre, the way uv[0] grows in PointAt while the inner radius
  // is the smaller one.
  const D3DXVECTOR3 d = centre.value - p;
  D3DXVec3Normalize(out, &d);
  return true;
}

bool QVK_VGeom2D_Sector::FrameAt(const D3DXVECTOR3& p, const float* u, D3DXVECTOR3* tangent,
                                 D3DXVECTOR3* normal) const {
  // The tangent must be filled first, because the normal is that vector after a quarter turn, (x,
  // y) to (y, -x).
  TangentAt(p, u, tangent);
  *normal = D3DXVECTOR3(tangent->y, -tangent->x, -0.0f);
  return true;
}

float QVK_VGeom2D_Sector::GetSizeU(float) const {
  return RingWidth();
}

float QVK_VGeom2D_Sector::GetSizeV(float u) const {
  // Arc length at u: the radius PointAt uses there, times the span in radians. Radii 100 and 40 at
  // u = 0.5 give 70, so a span of pi measures about 220.
  return (RingWidth() * (1.0f - u) + UFloat(innerRadius.value)) * span.result;
}

void QVK_VGeom2D_Sector::WatchChanges(MediaCallbackSet& set, const std::function<void()>& handler) {
  set.Connect(handler, centre);
  set.Connect(handler, radius);
  set.Connect(handler, innerRadius);
}

bool QVK_VGeom2D_Sector::Write(DS_IOF_Archive& archive) const {
  WriteRecordHeader(archive, u"QVK_VGeom2D_Sector", 1);
  WriteUInt(archive, radius.value);
  WriteUInt(archive, innerRadius.value);
  WriteUInt(archive, direction.value);
  WriteUInt(archive, span.value);
  WriteFigureBase(archive);
  return true;
}

void QVK_VGeom2D_Sector::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  archive.stream->ReadUInt(radius.value);
  archive.stream->ReadUInt(innerRadius.value);
  // direction and span are read with notification because the geometry uses their derived radians
  // and result, while the radii are used as raw values.
  ReadAndNotify(archive, direction);
  ReadAndNotify(archive, span);
  ReadFigureBase(archive);
}

// ---------------------------------------------------------------------------------------------
// Spiral

QVK_VGeom2D_Spiral::QVK_VGeom2D_Spiral() {
  armWidth.SetValue(45);
  // The raw value 100 gives a twist of about 0.000628, which PointFor multiplies by 2 pi and the
  // distance: at distance 1000 an arm has turned by about 3.95 radians.
  twist.Configure(6.2831855e-6f, 0.0f, 100);
}

D3DXVECTOR3 QVK_VGeom2D_Spiral::PointFor(float u, float v) const {
  const D3DXVECTOR3& c = centre.value;
  const float n = UFloat(arms.value);
  const float q = UFloat(size.value) * u;
  float k = 0.0f;
  // The whole part of n * v picks the arm and the fraction the place across its width. With 4
  // arms, v = 0.625 gives 2.5: arm 2, turned by pi, halfway across. v = 1 gives a full turn and so
  // meets arm 0 again.
  const float f = std::modf(n * v, &k);
  // No arms leaves no arm to turn to (the original divides by the arm count).
  const float armTurn = arms.value != 0 ? 2.0f * geometry::kPi * k / n : 0.0f;
  const float theta =
      armTurn + rotation.radians + f * armWidth.result + Sense() * q * 2.0f * geometry::kPi * twist.result;
  return {c.x + q * std::cos(theta), c.y - q * std::sin(theta), c.z + q * 0.0f};
}

bool QVK_VGeom2D_Spiral::RandomPoint(D3DXVECTOR3* position, float uv[2]) const {
  // The square root evens out the density over the disc: a draw of 0.25 becomes 0.5, so a quarter
  // of the points fall within half the size. uv is filled for the caller as well.
  uv[0] = std::sqrt(platform::RandUnit());
  uv[1] = platform::RandUnit();
  *position = PointFor(uv[0], uv[1]);
  return true;
}

bool QVK_VGeom2D_Spiral::PointAt(float uv[2], D3DXVECTOR3* position, D3DXVECTOR3* direction) const {
  *position = PointFor(uv[0], uv[1]);
  return true;
}

D3DXVECTOR3 QVK_VGeom2D_Spiral::Tangent(const D3DXVECTOR3& p) const {
  const D3DXVECTOR3 d = p - centre.value;
  const float length = D3DXVec3Length(&d);
  D3DXVECTOR3 v(0.0f, 0.0f, 0.0f);
  if (length == 0.0f) return v;  // the centre has no direction
  const float s = Sense();
  // With t = 2 * pi * s * twist as the turn per unit of distance, the derivative of the arm's
  // position times -1/t is k * d / length + (-d.y, d.x), where k = -1/t. For s = 1 and twist
  // 0.000628, k is about -253, so at (100, 0) from the centre v is (-253, 100). A twist of 0 makes
  // k infinite and takes the other branch.
  const float k = -length / (2.0f * s * length * geometry::kPi * twist.result);
  if (std::isfinite(k)) {
    v = D3DXVECTOR3(k * d.x / length - d.y, d.x + k * d.y / length, 0.0f);
  } else {
    // Without twist the arms run straight out: the limit of the formula is the radius itself.
    v = D3DXVECTOR3(-s * d.x, -s * d.y, 0.0f);
  }
  D3DXVECTOR3 out;
  D3DXVec3Normalize(&out, &v);
  return out;
}

D3DXVECTOR3* QVK_VGeom2D_Spiral::NormalAt(D3DXVECTOR3* out, const D3DXVECTOR3& p) const {
  *out = Tangent(p);
  return out;
}

bool QVK_VGeom2D_Spiral::TangentAt(const D3DXVECTOR3& p, const float* u, D3DXVECTOR3* out) const {
  *out = Tangent(p);
  return true;
}

bool QVK_VGeom2D_Spiral::FrameAt(const D3DXVECTOR3& p, const float* u, D3DXVECTOR3* tangent,
                                 D3DXVECTOR3* normal) const {
  *tangent = Tangent(p);
  const D3DXVECTOR3 d = p - centre.value;
  D3DXVECTOR3 n;
  // The normal comes from the outward radius, turned a quarter, and not from the arm's tangent. At
  // the centre both vectors are zero.
  D3DXVec3Normalize(&n, &d);
  *normal = D3DXVECTOR3(n.y, -n.x, -0.0f);
  return true;
}

void QVK_VGeom2D_Spiral::WatchChanges(MediaCallbackSet& set, const std::function<void()>& handler) {
  set.Connect(handler, centre);
  set.Connect(handler, size);
}

bool QVK_VGeom2D_Spiral::Write(DS_IOF_Archive& archive) const {
  WriteRecordHeader(archive, u"QVK_VGeom2D_Spiral", 1);
  WriteUInt(archive, size.value);
  // A constant tag that ReadBody reads and drops; it must stay between size and rotation to keep
  // the later fields in place.
  archive.stream->WriteInt(1);
  WriteUInt(archive, rotation.value);
  WriteUInt(archive, armWidth.value);
  WriteUInt(archive, arms.value);
  archive.stream->WriteInt(turnSense.value);
  WriteUInt(archive, twist.value);
  WriteFigureBase(archive);
  return true;
}

void QVK_VGeom2D_Spiral::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  archive.stream->ReadUInt(size.value);
  ReadVersionInt(archive);  // the block's tag, written as 1
  ReadAndNotify(archive, rotation);
  ReadAndNotify(archive, armWidth);
  archive.stream->ReadUInt(arms.value);
  archive.stream->ReadInt(turnSense.value);
  ReadAndNotify(archive, twist);
  ReadFigureBase(archive);
}

// ---------------------------------------------------------------------------------------------
// Sphere

namespace {

// (cos a, -sin a, 0) turned about y by phi, as D3DXVec3TransformCoord with D3DXMatrixRotationY does.
D3DXVECTOR3 TurnedAboutY(float a, float phi) {
  D3DXMATRIX m;
  D3DXMatrixRotationY(&m, phi);
  const D3DXVECTOR3 d = geometry::AngleDirection(a);
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &d, &m);
  return out;
}

}  // namespace

bool QVK_VGeom2D_Sphere::RandomPoint(D3DXVECTOR3* position, float uv[2]) const {
  // The distance is drawn evenly, without a root, so half of the points lie within half the
  // radius. uv is not filled.
  const float q = UFloat(radius.value) * platform::RandUnit();
  const float a = geometry::kTwoPi * platform::RandUnit();
  // Half a turn is enough, because a already runs round the full circle, and turning that circle
  // by pi about y sweeps the whole sphere.
  const float phi = geometry::kPi * platform::RandUnit();
  *position = centre.value + TurnedAboutY(a, phi) * q;
  return true;
}

D3DXVECTOR3* QVK_VGeom2D_Sphere::RandomDirection(D3DXVECTOR3* out) const {
  const float a = geometry::kTwoPi * platform::RandUnit();
  const float phi = geometry::kPi * platform::RandUnit();
  *out = TurnedAboutY(a, phi);
  return out;
}

D3DXVECTOR3* QVK_VGeom2D_Sphere::NormalAt(D3DXVECTOR3* out, const D3DXVECTOR3& p) const {
  const D3DXVECTOR3 d = p - centre.value;
  return D3DXVec3Normalize(out, &d);
}

bool QVK_VGeom2D_Sphere::Write(DS_IOF_Archive& archive) const {
  WriteRecordHeader(archive, u"QVK_VGeom2D_Sphere", 1);
  WriteUInt(archive, radius.value);
  WriteFigureBase(archive);
  return true;
}

void QVK_VGeom2D_Sphere::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  archive.stream->ReadUInt(radius.value);
  ReadFigureBase(archive);
}

// ---------------------------------------------------------------------------------------------
// Free-form outline

bool QVK_VGeom2D_Freeform::RandomPoint(D3DXVECTOR3* position, float uv[2]) const {
  // An outline without cells returns false and leaves position untouched.
  if (cells.empty()) return false;
  const float w = platform::RandUnit() * totalWeight;
  // The binary search needs cells in ascending order of cumulativeWeight and takes the first one
  // that reaches w. With cumulative weights 2, 5 and 10 and a total of 10, a draw of 0.4 gives w =
  // 4 and picks the second cell, which so gets 30 percent of the draws.
  auto cell = std::lower_bound(cells.begin(), cells.end(), w,
                               [](const FreeformCell& c, float weight) { return c.cumulativeWeight < weight; });
  // A total above the last cumulative weight (inconsistent data) picks the last cell.
  if (cell == cells.end()) --cell;
  const float y = cell->y0 + (cell->y1 - cell->y0) * platform::RandUnit();
  const float x = cell->x0 + (cell->x1 - cell->x0) * platform::RandUnit();
  *position = D3DXVECTOR3(x, y, 0.0f);
  return true;
}

D3DXVECTOR3* QVK_VGeom2D_Freeform::GetCentre(D3DXVECTOR3* out) const {
  *out = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  return out;
}

void QVK_VGeom2D_Freeform::ReadFreeformFields(DS_IOF_Archive& archive) {
  ReadVersionInt(archive);  // the outline tag, ignored
  archive.stream->ReadFloat(totalWeight);
  cells.clear();
  // 24 is the stored size of a cell: a 4-byte tag and five 4-byte floats.
  ReadCountedInto(archive, cells, 24, [&archive] {
    FreeformCell cell;
    ReadVersionInt(archive);  // the stored tag; a read cell's tag is 1
    archive.stream->ReadFloat(cell.x0);
    archive.stream->ReadFloat(cell.y0);
    archive.stream->ReadFloat(cell.x1);
    archive.stream->ReadFloat(cell.y1);
    archive.stream->ReadFloat(cell.cumulativeWeight);
    return cell;
  });
  ReadVersionInt(archive);  // the mask tag
  const uint32_t bytes = ReadCount(archive, 1);
  // A length of 0 still leaves an empty buffer in mask, so a null mask written out comes back as
  // an empty one.
  auto buffer = std::make_unique<std::vector<uint8_t>>(bytes);
  if (bytes > 0) archive.stream->ReadBytes(bytes, buffer->data());
  mask = DS_SafePtr<std::vector<uint8_t>>(std::move(buffer));
  archive.stream->ReadFloat(maskValue);
  // Steps over the header of the base record that WriteFreeformRecord puts last.
  SkipRecordHeader(archive);
}

void QVK_VGeom2D_Freeform::WriteFreeformRecord(DS_IOF_Archive& archive) const {
  // The header is part of this record even when the text outline embeds it, which is why the
  // text's ReadBody skips one before reading the fields.
  WriteRecordHeader(archive, u"QVK_VGeom2D_Freeform", 1);
  archive.stream->WriteInt(outlineTag);
  archive.stream->WriteFloat(totalWeight);
  archive.stream->WriteULong(static_cast<uint32_t>(cells.size()));
  for (const FreeformCell& cell : cells) {
    archive.stream->WriteInt(cell.tag);
    for (float v : {cell.x0, cell.y0, cell.x1, cell.y1, cell.cumulativeWeight}) archive.stream->WriteFloat(v);
  }
  archive.stream->WriteInt(1);
  const uint32_t bytes = mask ? static_cast<uint32_t>(mask->size()) : 0;
  archive.stream->WriteULong(bytes);
  if (bytes > 0) archive.stream->WriteBytes(bytes, mask->data());
  archive.stream->WriteFloat(maskValue);
  QVK_VGeom2D::Write(archive);
}

bool QVK_VGeom2D_Freeform::Write(DS_IOF_Archive& archive) const {
  WriteFreeformRecord(archive);
  return true;
}

void QVK_VGeom2D_Freeform::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadFreeformFields(archive);
}

// ---------------------------------------------------------------------------------------------
// Text outline

bool QVK_VGeom2D_Text::RandomPoint(D3DXVECTOR3* position, float uv[2]) const {
  // Without cells there is no point to move: the caller's position is left as it is.
  if (!QVK_VGeom2D_Freeform::RandomPoint(position, uv)) return false;
  *position += offset.value;
  return true;
}

D3DXVECTOR3* QVK_VGeom2D_Text::GetCentre(D3DXVECTOR3* out) const {
  *out = offset.value;
  return out;
}

bool QVK_VGeom2D_Text::Write(DS_IOF_Archive& archive) const {
  WriteRecordHeader(archive, u"QVK_VGeom2D_Text", 1);
  text.Write(archive);
  WriteVector3(archive, offset.value);
  WriteFreeformRecord(archive);
  return true;
}

void QVK_VGeom2D_Text::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  text.Read(archive);
  // The offset goes before the embedded outline, as in Write. The cells stay unshifted;
  // RandomPoint adds the offset to each result.
  ReadVector3(archive, offset.value);
  SkipRecordHeader(archive);  // the free-form record's own header
  ReadFreeformFields(archive);
}
