/*
 * Places points on flat figures, either at random with a matching direction or by grid index, and
 * computes gradient values from a position. The random methods add the figure's centre and their
 * draw to the position passed in, so the caller must initialise it, while GridPoint overwrites its
 * output. Sizes are stored as unsigned integers and turned into floats before any signed
 * arithmetic. In archives a figure's own fields come first and the shared base record last, and
 * the path figure rebuilds its samples between the two.
 */
#include "geometry/figure.h"

#include <algorithm>
#include <cmath>

#include "core/archive.h"
#include "core/param_read.h"
#include "geometry/record_io.h"
#include "geometry/shape.h"
#include "platform/sys/crt_rand.h"

using geometry::UFloat;

namespace {

constexpr float kDegrees = 0.017453292f;

D3DXVECTOR3 Transformed(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &v, &m);
  return out;
}

D3DXMATRIX RotationY(float angle) {
  D3DXMATRIX m;
  D3DXMatrixRotationY(&m, angle);
  return m;
}

// An unsigned difference taken as the signed number it stands for.
float Difference(unsigned int a, unsigned int b) {
  // Plain unsigned subtraction would wrap: 2 - 5 has to give -3. A double holds both operands
  // exactly.
  return static_cast<float>(static_cast<double>(a) - static_cast<double>(b));
}

}  // namespace

void QVK_VFigure::ReadFigureBase(DS_IOF_Archive& archive) {
  SkipRecordHeader(archive);
  ReadVector3(archive, centre.value);
}

void QVK_VFigure::WriteFigureBase(DS_IOF_Archive& archive) const {
  WriteRecordHeader(archive, u"QVK_VFigure", 1);
  WriteVector3(archive, centre.value);
}

// ---------------------------------------------------------------------------------------------
// Rectangle

void QVK_VFigure_Rect::RandomPoint(D3DXVECTOR3* position) const {
  const float w = UFloat(width.value), h = UFloat(height.value);
  *position += centre.value;
  // The range runs from -w/2 to w/2 around the centre: for width 100, a draw of 0.25 moves x by
  // -25. Negating works because w is already a float.
  position->x += platform::RandUnit() * (w / 2.0f - (-w / 2.0f)) + (-w / 2.0f);
  position->y += platform::RandUnit() * (h / 2.0f - (-h / 2.0f)) + (-h / 2.0f);
}

// The direction runs from the position passed in to the new point, with the centre included.
// Centre (30, 0) and a draw of (0, 40) give p = (30, 40) and direction (0.6, 0.8).
void QVK_VFigure_Rect::RandomPointAndDirection(D3DXVECTOR3* position, D3DXVECTOR3* direction, bool spin) const {
  const float w = UFloat(width.value), h = UFloat(height.value);
  D3DXVECTOR3 p = centre.value + D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  p.x += platform::RandUnit() * w - w / 2.0f;
  p.y += platform::RandUnit() * h - h / 2.0f;
  const float length = D3DXVec3Length(&p);
  // A point exactly at the origin has no direction and would divide by zero, so a random one in
  // the xy plane is used. This branch takes one more random draw.
  if (length > 0.0f) {
    *direction = p / length;
  } else {
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, -(platform::RandUnit() * 360.0f + 0.0f) * D3DX_PI / 180.0f);
    *direction = Transformed(D3DXVECTOR3(1.0f, 0.0f, 0.0f), turn);
  }
  // One matrix turns both the point and its direction about the y axis, so they still agree. The
  // centre is part of p and swings round too, while y is unchanged.
  if (spin) {
    const D3DXMATRIX m = RotationY(platform::RandUnit() * geometry::kTwoPi);
    p = Transformed(p, m);
    *direction = Transformed(*direction, m);
  }
  *position += p;
}

D3DXVECTOR3* QVK_VFigure_Rect::GridPoint(D3DXVECTOR3* out, unsigned int index, unsigned int rows,
                                         unsigned int columns) const {
  const D3DXVECTOR3& c = centre.value;
  // Protects the divisions and the modulo below from a zero count.
  if (rows == 0 || columns == 0) {
    *out = c;
    return out;
  }
  const float w = UFloat(width.value), h = UFloat(height.value);
  const float cw = w / UFloat(columns), ch = h / UFloat(rows);
  // Cells fill row by row. For width 100 and 4 columns a cell is 25 wide, so columns 0 to 3 lie at
  // -37.5, -12.5, 12.5 and 37.5 from the centre. The row is not clamped, so an index past the grid
  // continues beyond the rectangle.
  const float column = UFloat(index % columns), row = UFloat(index / columns);
  *out = D3DXVECTOR3(column * cw + c.x - (w - cw) * 0.5f, row * ch + c.y - (h - ch) * 0.5f, c.z);
  return out;
}

bool QVK_VFigure_Rect::Write(DS_IOF_Archive& archive) const {
  WriteRecordHeader(archive, u"QVK_VFigure_Rect", 1);
  archive.stream->WriteUInt(width.value);
  archive.stream->WriteUInt(height.value);
  WriteFigureBase(archive);
  return true;
}

void QVK_VFigure_Rect::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  archive.stream->ReadUInt(width.value);
  archive.stream->ReadUInt(height.value);
  ReadFigureBase(archive);
}

// ---------------------------------------------------------------------------------------------
// Sector

void QVK_VFigure_Sector::RandomPointAndDirection(D3DXVECTOR3* position, D3DXVECTOR3* direction, bool spin) const {
  const float ri = UFloat(innerRadius.value), ro = UFloat(outerRadius.value);
  const float dir = UFloat(sector.value), s = UFloat(sector.spread.value);
  float q = 0.0f;
  // An outer radius of 0 leaves q at 0 and avoids the division.
  if (outerRadius.value != 0) {
    const float k = ri / ro;
    // The square root spreads points evenly over the ring's area instead of crowding them inwards.
    // For radii 3 and 5, k is 0.6 and a draw of 0.5 gives 5 × sqrt(0.68), about 4.12, slightly
    // beyond the middle.
    q = ro * std::sqrt(platform::RandUnit() * (1.0f - k * k) + k * k);
  }
  // The spread is the full opening, so half of it goes to each side: direction 90 and spread 60
  // give 240 to 300 degrees. Subtracting from 360 mirrors y, as the minus sign on y does in
  // GridPoint. Each call draws a new angle.
  auto angle = [&] { return ((360.0f - dir) - (platform::RandUnit() * (s - (-s)) + (-s)) * 0.5f) * kDegrees; };
  const float theta = angle();
  D3DXVECTOR3 d(std::cos(theta), std::sin(theta), 0.0f);
  // The turn about y is a second draw from the same sector range, not a full circle as in the
  // rectangle.
  if (spin) d = Transformed(d, RotationY(angle()));
  *direction = d;
  *position += centre.value + d * q;
}

void QVK_VFigure_Sector::RandomPoint(D3DXVECTOR3* position) const {
  D3DXVECTOR3 direction;
  RandomPointAndDirection(position, &direction, false);
}

D3DXVECTOR3* QVK_VFigure_Sector::GridPoint(D3DXVECTOR3* out, unsigned int index, unsigned int rows,
                                           unsigned int columns) const {
  const D3DXVECTOR3& c = centre.value;
  if (rows == 0 || columns == 0) {
    *out = c;
    return out;
  }
  // Row 0 is the outermost: for radii 0 to 100 and 4 rows, the rows lie at 87.5, 62.5, 37.5 and
  // 12.5, the middles of their bands.
  const unsigned int row = index / columns, column = index % columns;
  const float s = UFloat(sector.spread.value), dir = UFloat(sector.value);
  // Differences are taken signed: a reversed ring or an index past the last row stays in scale.
  const float q = UFloat(innerRadius.value) +
                  Difference(outerRadius.value, innerRadius.value) / UFloat(rows) * (Difference(rows, row) - 0.5f);
  // Columns also use the middle of their slice: direction 90, spread 90 and 3 columns give 60, 90
  // and 120 degrees.
  const float phi = ((s / UFloat(columns)) * (UFloat(column) + 0.5f) + (dir - s / 2.0f)) * kDegrees;
  *out = D3DXVECTOR3(c.x + q * std::cos(phi), c.y - q * std::sin(phi), c.z + q * 0.0f);
  return out;
}

bool QVK_VFigure_Sector::Write(DS_IOF_Archive& archive) const {
  WriteRecordHeader(archive, u"QVK_VFigure_Sector", 1);
  archive.stream->WriteUInt(innerRadius.value);
  archive.stream->WriteUInt(outerRadius.value);
  archive.stream->WriteUInt(sector.value);
  archive.stream->WriteUInt(sector.spread.value);
  WriteFigureBase(archive);
  return true;
}

void QVK_VFigure_Sector::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  archive.stream->ReadUInt(innerRadius.value);
  archive.stream->ReadUInt(outerRadius.value);
  archive.stream->ReadUInt(sector.value);
  // The direction was read straight into the field, bypassing SetValue, so the update is called
  // explicitly.
  sector.Update();
  archive.stream->ReadUInt(sector.spread.value);
  ReadFigureBase(archive);
}

// ---------------------------------------------------------------------------------------------
// B-spline band

void QVK_VFigure_BSpline::RandomPointAndDirection(D3DXVECTOR3* position, D3DXVECTOR3* direction, bool spin) const {
  const float b = UFloat(halfWidth.value);
  // The distance is drawn over the sampled length, so points spread by arc length and not by node.
  const float d = platform::RandUnit() * geometry::SamplesLength(path.samples);
  // For a half width of 10, a draw of 0.75 lands 5 to one side of the path.
  const float offset = platform::RandUnit() * (b - (-b)) + (-b);
  D3DXVECTOR3 p;
  PathCursor cursor(&path.samples);
  cursor.SeekWithOffset(d, offset, &p, direction);
  D3DXVec3Normalize(direction, direction);
  *position += centre.value + p;
}

void QVK_VFigure_BSpline::RandomPoint(D3DXVECTOR3* position) const {
  D3DXVECTOR3 direction;
  RandomPointAndDirection(position, &direction, false);
}

D3DXVECTOR3* QVK_VFigure_BSpline::GridPoint(D3DXVECTOR3* out, unsigned int, unsigned int, unsigned int) const {
  *out = centre.value;
  return out;
}

bool QVK_VFigure_BSpline::Write(DS_IOF_Archive& archive) const {
  WriteRecordHeader(archive, u"QVK_VFigure_BSpline", 1);
  WriteBSplinePointVector(archive, path.points);
  WriteFigureBase(archive);
  return true;
}

void QVK_VFigure_BSpline::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadBSplinePointVector(archive, path.points);
  // RandomPointAndDirection works from the samples, so they must be rebuilt once the points have
  // been read.
  path.Rebuild();
  ReadFigureBase(archive);
}

// ---------------------------------------------------------------------------------------------
// Figure parameter

QVK_CustomFigure::QVK_CustomFigure() {
  // Using SetValue also sets up the change watches for the default figure.
  SetValue(DS_SafePtr<QVK_VFigure>(new QVK_VFigure_Rect()));
}

void QVK_CustomFigure::SetValue(const DS_SafePtr<QVK_VFigure>& figure, MediaControl* sender) {
  const DS_SafePtr<QVK_VFigure> held = figure;  // the argument may be a reference into this parameter
  MediaParamT<DS_SafePtr<QVK_VFigure>>::SetValue(held, sender);
  // Drops the watches on the previous figure before the new one adds its own, so changes to a
  // replaced figure no longer arrive here. A null figure leaves none.
  watches.Clear();
  if (value) value->WatchChanges(watches);
}

void CreateVFigureSector(QVK_CustomFigure& param, unsigned int directionDegrees, unsigned int spreadDegrees,
                         unsigned int radius) {
  // The sector is filled in completely before the parameter receives it, and the safe pointer then
  // takes over the raw pointer. An inner radius of 0 makes it a slice reaching the centre.
  auto* figure = new QVK_VFigure_Sector();
  figure->innerRadius.Assign(0);
  figure->outerRadius.Assign(radius);
  figure->sector.spread.Assign(spreadDegrees);
  figure->sector.SetValue(MediaDirection(directionDegrees).value);
  param.SetValue(DS_SafePtr<QVK_VFigure>(figure), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Gradients

QVK_VGradient_Linear::QVK_VGradient_Linear() : end(D3DXVECTOR3(100.0f, 100.0f, 0.0f)) {
  // By default the value falls from 1 at the start point (100 × 0.01) to 0 at the end point.
  startValue.Configure(0.01f, 0.0f, 100);
  endValue.Configure(0.01f, 0.0f, 0);
}

float QVK_VGradient_Linear::SpanSquared() const {
  const D3DXVECTOR3 span = end.value - start.value;
  return D3DXVec3LengthSq(&span);
}

float QVK_VGradient_Linear::ValueAt(const D3DXVECTOR3& p) const {
  const float a = startValue.result, z = endValue.result;
  const float spanSquared = SpanSquared();
  if (spanSquared == 0.0f) return a;  // no direction to measure along
  const D3DXVECTOR3 span = end.value - start.value;
  const D3DXVECTOR3 offset = p - start.value;
  // Projects the point onto the line from start to end, so sideways distance does not count. With
  // start (0, 0) and end (100, 0), point (25, 40) gives t = 0.25 and, with values 1 and 0, a
  // result of 0.75. Points before or past the ends take the end values.
  const float t = D3DXVec3Dot(&offset, &span) / spanSquared;
  if (t < 0.0f) return a;
  if (t > 1.0f) return z;
  return a + (z - a) * t;
}

float QVK_VGradient_Circular::ValueAt(const D3DXVECTOR3& p) const {
  const float a = startValue.result, z = endValue.result;
  const float spanSquared = SpanSquared();
  if (spanSquared == 0.0f) return a;  // no radius
  const D3DXVECTOR3 offset = p - start.value;
  // Here the distance between start and end is a radius. With the same two points, (30, 40) is 50
  // away, so t = 0.5. t cannot be negative, so only the upper end is limited.
  const float t = std::sqrt(D3DXVec3LengthSq(&offset) / spanSquared);
  return std::min(t, 1.0f) * (z - a) + a;
}

bool QVK_VGradient_Linear::Write(DS_IOF_Archive& archive) const {
  WriteRecordHeader(archive, u"QVK_VGradient_Linear", 1);
  WriteVector3(archive, start.value);
  WriteVector3(archive, end.value);
  archive.stream->WriteUInt(startValue.value);
  archive.stream->WriteUInt(endValue.value);
  // The base record is a header without fields, and ReadBody skips it last.
  WriteRecordHeader(archive, u"QVK_VGradient", 1);
  return true;
}

void QVK_VGradient_Linear::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadVector3(archive, start.value);
  ReadVector3(archive, end.value);
  ReadAndNotify(archive, startValue);
  ReadAndNotify(archive, endValue);
  SkipRecordHeader(archive);
}

bool QVK_VGradient_Circular::Write(DS_IOF_Archive& archive) const {
  WriteRecordHeader(archive, u"QVK_VGradient_Circular", 1);
  return QVK_VGradient_Linear::Write(archive);
}

void QVK_VGradient_Circular::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  // The nested linear record brings its own header, which has to be consumed first because the
  // linear ReadBody starts at the fields. Its version is passed on, not the circular one.
  const uint32_t linearVersion = SkipRecordHeader(archive);
  QVK_VGradient_Linear::ReadBody(archive, linearVersion);
}

QVK_CustomGradient::QVK_CustomGradient() {
  SetValue(DS_SafePtr<QVK_VGradient>(new QVK_VGradient_Linear()), nullptr);
}
