#include "core/math_helpers.h"

#include "platform/sys/crt_rand.h"

namespace {

// The player's degrees-to-radians constant: single precision, multiplied before the division by 180.
constexpr float kPi = 3.1415927f;

}  // namespace

D3DXVECTOR3 RandomVectorInArc(float length, float firstAngle, float secondAngle) {
  const float angle = firstAngle + platform::RandUnit() * (secondAngle - firstAngle);
  D3DXMATRIX rotation;
  D3DXMatrixRotationZ(&rotation, angle * -kPi / 180.0f);
  D3DXVECTOR3 v(length, 0.0f, 0.0f);
  D3DXVec3TransformCoord(&v, &v, &rotation);
  return v;
}

D3DXVECTOR3 RandomVectorInCone(float length, float firstAngle, float secondAngle) {
  D3DXVECTOR3 v = RandomVectorInArc(length, firstAngle, secondAngle);
  const float range = secondAngle - firstAngle;
  const float tilt = -range / 2.0f + platform::RandUnit() * range;
  D3DXMATRIX rotation;
  D3DXMatrixRotationY(&rotation, tilt * kPi / 180.0f);
  D3DXVec3TransformCoord(&v, &v, &rotation);
  return v;
}

D3DXMATRIX ScalingAboutPoint(const D3DXVECTOR3& pivot, float sx, float sy, float sz) {
  D3DXMATRIX toPivot, scaling, back, result;
  D3DXMatrixTranslation(&toPivot, -pivot.x, -pivot.y, -pivot.z);
  D3DXMatrixScaling(&scaling, sx, sy, sz);
  D3DXMatrixTranslation(&back, pivot.x, pivot.y, pivot.z);
  D3DXMatrixMultiply(&result, &toPivot, &scaling);
  D3DXMatrixMultiply(&result, &result, &back);
  return result;
}

D3DXMATRIX RotationBetweenVectors(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  D3DXVECTOR3 cross;
  D3DXVec3Cross(&cross, &a, &b);
  const float length = D3DXVec3Length(&cross);
  const float s = cross.z < 0.0f ? -length : length;
  const float dot = D3DXVec3Dot(&a, &b);
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  if (!(length > 0.0f)) {
    // Parallel (or zero) vectors keep the identity. Opposite vectors take the same formula with s = 0,
    // the half turn, so that a direction exactly opposite b is not left facing b.
    if (dot < 0.0f) m._11 = m._22 = dot;
    return m;
  }
  m._11 = m._22 = dot;
  m._12 = -s;
  m._21 = s;
  return m;
}
