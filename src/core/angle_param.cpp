/*
 * Turns whole degrees into radians, rotation matrices and unit vectors, and draws random
 * directions within a spread. Constructors attach the object's own update control to its Update
 * and run it once, so the derived values match the degrees from the start. Assignment sets the
 * degrees silently and therefore runs Update itself.
 */
#include "core/angle_param.h"

#include "platform/sys/crt_rand.h"

namespace {

// degrees × π / 180 in single precision, multiplied first, as the stored look was computed.
float DegreesToRadians(float degrees) {
  return degrees * 3.1415927f / 180.0f;
}

D3DXVECTOR4 Transformed(const D3DXVECTOR4& v, const D3DXMATRIX& m) {
  D3DXVECTOR4 out;
  D3DXVec4Transform(&out, &v, &m);
  return out;
}

// An angle kind's own `update` control watches its degrees and derives everything once now.
template <class Angle>
void WatchDegrees(Angle& angle) {
  // The control is given this object's address, so the copy constructors attach afresh rather than
  // take over the source's control.
  angle.update.Attach(&angle, &Angle::Update, &angle);
  angle.Update();
}

// Silent assignment of the degrees, then the derived values follow.
template <class Angle>
Angle& AssignDegrees(Angle& to, const Angle& from) {
  if (&to != &from) {
    to.Assign(from.value);
    to.Update();
  }
  return to;
}

}  // namespace

QVK_SmartAngle::QVK_SmartAngle() : QVK_SmartAngle(0u) {}
QVK_SmartAngle::QVK_SmartAngle(unsigned int degrees) : MediaParamT<unsigned int>(degrees) {
  WatchDegrees(*this);
}
QVK_SmartAngle::QVK_SmartAngle(const QVK_SmartAngle& other) : MediaParamT<unsigned int>(other) {
  WatchDegrees(*this);
}
QVK_SmartAngle& QVK_SmartAngle::operator=(const QVK_SmartAngle& other) {
  return AssignDegrees(*this, other);
}

void QVK_SmartAngle::Update() {
  radians = DegreesToRadians(static_cast<float>(value));
  // Comes before the two steps below, which both read the matrix. At 90 degrees the negated turn
  // makes `direction` about (0, −1, 0, 0).
  D3DXMatrixRotationZ(&rotation, -radians);
  direction = Transformed(D3DXVECTOR4(1.0f, 0.0f, 0.0f, 0.0f), rotation);
  D3DXMatrixTranspose(&rotationT, &rotation);
}

MediaDirection::MediaDirection() : MediaDirection(0u) {}
MediaDirection::MediaDirection(unsigned int degrees) : MediaParamT<unsigned int>(degrees) {
  WatchDegrees(*this);
}
MediaDirection::MediaDirection(const MediaDirection& other) : MediaParamT<unsigned int>(other) {
  WatchDegrees(*this);
}
MediaDirection& MediaDirection::operator=(const MediaDirection& other) {
  return AssignDegrees(*this, other);
}

void MediaDirection::Update() {
  // At 90 degrees `direction` is about (0, 1, 0, 0) and `perpendicular` about (−1, 0, 0, 0).
  D3DXMatrixRotationZ(&rotation, DegreesToRadians(static_cast<float>(value)));
  direction = Transformed(D3DXVECTOR4(1.0f, 0.0f, 0.0f, 0.0f), rotation);
  perpendicular = Transformed(D3DXVECTOR4(0.0f, 1.0f, 0.0f, 0.0f), rotation);
}

D3DXVECTOR3 MediaSector::RandomDirection() const {
  const float s = static_cast<float>(spread.value);
  // With a spread of 30, a draw of 0 gives −30 and 32767 gives +30; a spread of 0 still uses up
  // one draw.
  const float u = static_cast<float>(platform::Rand()) / 32767.0f * (s - (-s)) + (-s);
  // Degrees 90 and u = −30 give 360 − 60 = 300 degrees, so about (0.5, −0.87, 0).
  const float a = DegreesToRadians(360.0f - (static_cast<float>(value) + u));
  D3DXMATRIX turn;
  D3DXMatrixRotationZ(&turn, a);
  const D3DXVECTOR3 unitX(1.0f, 0.0f, 0.0f);
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &unitX, &turn);
  return out;
}
