#pragma once
// Random directions within an angle range and matrix builders shared by the particle engines and the
// scene objects.
// Angles are in degrees; every random draw comes from the C runtime's rand() (platform::Rand).
#include "platform/math/d3dx_math.h"

// A vector of the given length at an angle drawn uniformly between the two angles (one rand()),
// measured clockwise on screen: (length cos t, -length sin t, 0).
D3DXVECTOR3 RandomVectorInArc(float length, float firstAngle, float secondAngle);

// RandomVectorInArc, then turned about the y axis by a second angle drawn uniformly within half the
// range either way (a second rand()).
D3DXVECTOR3 RandomVectorInCone(float length, float firstAngle, float secondAngle);

// T(-pivot) x S(sx, sy, sz) x T(pivot): a scaling that keeps the pivot where it is.
D3DXMATRIX ScalingAboutPoint(const D3DXVECTOR3& pivot, float sx, float sy, float sz);

// The rotation about z that turns b into a, for unit vectors in the XY plane: the identity with
// m00 = m11 = a . b, m01 = -s, m10 = s, where s is |a x b| with the sign of (a x b).z.
// Parallel vectors and zero vectors give the identity; opposite vectors give the half turn.
D3DXMATRIX RotationBetweenVectors(const D3DXVECTOR3& a, const D3DXVECTOR3& b);

// The D3DX builders as values, turns in degrees: for chains of products such as S x Rx x T.
inline D3DXMATRIX RotationXDegrees(float degrees) {
  D3DXMATRIX m;
  D3DXMatrixRotationX(&m, D3DXToRadian(degrees));
  return m;
}
inline D3DXMATRIX RotationYDegrees(float degrees) {
  D3DXMATRIX m;
  D3DXMatrixRotationY(&m, D3DXToRadian(degrees));
  return m;
}
inline D3DXMATRIX RotationZDegrees(float degrees) {
  D3DXMATRIX m;
  D3DXMatrixRotationZ(&m, D3DXToRadian(degrees));
  return m;
}
// D3DXVec3Normalize and D3DXVec3TransformCoord (a point through a matrix, divided by the w it gets) as
// values.
inline D3DXVECTOR3 UnitVector(const D3DXVECTOR3& v) {
  D3DXVECTOR3 out;
  D3DXVec3Normalize(&out, &v);
  return out;
}
inline D3DXVECTOR3 TransformedPoint(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &v, &m);
  return out;
}
inline D3DXMATRIX TranslationMatrix(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  return m;
}
inline D3DXMATRIX ScalingMatrix(float sx, float sy, float sz) {
  D3DXMATRIX m;
  D3DXMatrixScaling(&m, sx, sy, sz);
  return m;
}
