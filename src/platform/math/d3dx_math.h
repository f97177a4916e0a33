/*
 * Supplies value types that keep their components as plain floats, and free functions that take
 * pointers to them and do the arithmetic. Each kind of product has one implementation,
 * D3DXMatrixMultiply or D3DXQuaternionMultiply, and the member operators forward to it, which is
 * why those operators are defined at the very end. Both products read from left to right: in a * b
 * * c, a acts first. The inline functions keep no state between calls, so their results depend on
 * the arguments alone.
 */
#pragma once
// Vectors, matrices and quaternions with the conventions of D3DX 9: single precision, row vectors
// (a point p is transformed as p' = p * M), left-handed unless a function says RH, and the
// functions under their D3DX names and signatures (output pointer first, the same pointer returned;
// the output may alias an input). Every function computes in the order D3DX documents, so stored
// scenes come out the same to the last bit wherever that order fixes the rounding.
//
// Default construction gives zeros (D3DX left the members undefined; nothing may rely on that).
// Normalising a zero vector gives the zero vector.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/math/d3d_vector_types.h"

// D3DX_PI as D3DX defines it. As a float it is the same value as 3.1415927f.
inline constexpr float D3DX_PI = 3.141592654f;
inline constexpr float D3DX_1BYPI = 0.318309886f;

// The quotient is formed first, about 0.0174533, and rounded to a float before the multiplication;
// regrouping it as degree * D3DX_PI / 180 could change the last bit. 90 gives about 1.5708.
constexpr float D3DXToRadian(float degree) {
  return degree * (D3DX_PI / 180.0f);
}
// The factor is about 57.29578 and is rounded separately from the one in D3DXToRadian, so
// converting there and back may differ from the start value in the last bits.
constexpr float D3DXToDegree(float radian) {
  return radian * (180.0f / D3DX_PI);
}

// D3DVECTOR and D3DMATRIX, the Direct3D 9 structures that the D3DX types extend, are the plain
// structures of d3d_vector_types.h, which the device's type header includes too.

struct D3DXVECTOR2;
struct D3DXVECTOR3;
struct D3DXVECTOR4;
struct D3DXMATRIX;
struct D3DXQUATERNION;

// ---------------------------------------------------------------------------------------------
// Types

struct D3DXVECTOR2 {
  // The conversions below hand out &x as an array of two floats, so y has to follow x directly and
  // nothing may be put between them.
  float x = 0.0f, y = 0.0f;

  D3DXVECTOR2() = default;
  // Reads exactly two floats and does not test for null. It is explicit so that a stray float
  // pointer does not silently become a vector.
  explicit D3DXVECTOR2(const float* f) : x(f[0]), y(f[1]) {}
  D3DXVECTOR2(float fx, float fy) : x(fx), y(fy) {}

  // Makes v[0] and v[1] work and lets a vector go where a float pointer is wanted. The pointer
  // refers to the vector itself, so it is good only while the vector lives, and the index is not
  // checked.
  operator float*() { return &x; }
  operator const float*() const { return &x; }

  D3DXVECTOR2& operator+=(const D3DXVECTOR2& v) {
    x += v.x;
    y += v.y;
    return *this;
  }
  D3DXVECTOR2& operator-=(const D3DXVECTOR2& v) {
    x -= v.x;
    y -= v.y;
    return *this;
  }
  D3DXVECTOR2& operator*=(float f) {
    x *= f;
    y *= f;
    return *this;
  }
  D3DXVECTOR2& operator/=(float f) {
    // One division and then multiplications: the result can differ in the last bit from x / f.
    // Nothing guards against f == 0, where inv becomes infinite, so a component of 2 turns into
    // infinity and a component of 0 into NaN.
    const float inv = 1.0f / f;
    x *= inv;
    y *= inv;
    return *this;
  }

  D3DXVECTOR2 operator+() const { return *this; }
  D3DXVECTOR2 operator-() const { return {-x, -y}; }

  D3DXVECTOR2 operator+(const D3DXVECTOR2& v) const { return {x + v.x, y + v.y}; }
  D3DXVECTOR2 operator-(const D3DXVECTOR2& v) const { return {x - v.x, y - v.y}; }
  D3DXVECTOR2 operator*(float f) const { return {x * f, y * f}; }
  D3DXVECTOR2 operator/(float f) const {
    const float inv = 1.0f / f;
    return {x * inv, y * inv};
  }
  friend D3DXVECTOR2 operator*(float f, const D3DXVECTOR2& v) { return {f * v.x, f * v.y}; }

  // Exact comparison without a tolerance: +0 equals -0, and a vector holding a NaN is unequal even
  // to itself. Values that were computed in different ways may miss each other by one bit.
  bool operator==(const D3DXVECTOR2& v) const { return x == v.x && y == v.y; }
  bool operator!=(const D3DXVECTOR2& v) const { return !(*this == v); }
};

// Adds no data member and no virtual function to D3DVECTOR, so a pointer to it serves wherever a
// D3DVECTOR pointer is expected. Keep it that way, or code that walks arrays through the base type
// would step wrongly.
struct D3DXVECTOR3 : public D3DVECTOR {
  D3DXVECTOR3() = default;
  explicit D3DXVECTOR3(const float* f) : D3DVECTOR{f[0], f[1], f[2]} {}
  // Lets a plain D3DVECTOR take part in the operators below, which are written for D3DXVECTOR3
  // operands.
  D3DXVECTOR3(const D3DVECTOR& v) : D3DVECTOR(v) {}  // NOLINT: implicit, as in D3DX
  D3DXVECTOR3(float fx, float fy, float fz) : D3DVECTOR{fx, fy, fz} {}

  // Relies on x, y and z lying next to each other in D3DVECTOR; valid indices are 0 to 2.
  operator float*() { return &x; }
  operator const float*() const { return &x; }

  D3DXVECTOR3& operator+=(const D3DXVECTOR3& v) {
    x += v.x;
    y += v.y;
    z += v.z;
    return *this;
  }
  D3DXVECTOR3& operator-=(const D3DXVECTOR3& v) {
    x -= v.x;
    y -= v.y;
    z -= v.z;
    return *this;
  }
  D3DXVECTOR3& operator*=(float f) {
    x *= f;
    y *= f;
    z *= f;
    return *this;
  }
  D3DXVECTOR3& operator/=(float f) {
    const float inv = 1.0f / f;
    x *= inv;
    y *= inv;
    z *= inv;
    return *this;
  }

  D3DXVECTOR3 operator+() const { return *this; }
  D3DXVECTOR3 operator-() const { return {-x, -y, -z}; }

  D3DXVECTOR3 operator+(const D3DXVECTOR3& v) const { return {x + v.x, y + v.y, z + v.z}; }
  D3DXVECTOR3 operator-(const D3DXVECTOR3& v) const { return {x - v.x, y - v.y, z - v.z}; }
  D3DXVECTOR3 operator*(float f) const { return {x * f, y * f, z * f}; }
  // Uses the reciprocal just as operator/= does, so v / f and v /= f give the same bits. Changing
  // only one of them would break that agreement.
  D3DXVECTOR3 operator/(float f) const {
    const float inv = 1.0f / f;
    return {x * inv, y * inv, z * inv};
  }
  friend D3DXVECTOR3 operator*(float f, const D3DXVECTOR3& v) { return {f * v.x, f * v.y, f * v.z}; }

  bool operator==(const D3DXVECTOR3& v) const { return x == v.x && y == v.y && z == v.z; }
  bool operator!=(const D3DXVECTOR3& v) const { return !(*this == v); }
};

struct D3DXVECTOR4 {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

  D3DXVECTOR4() = default;
  explicit D3DXVECTOR4(const float* f) : x(f[0]), y(f[1]), z(f[2]), w(f[3]) {}
  // With fw = 1 the result is a point, which D3DXVec4Transform moves by the fourth row of the
  // matrix; with fw = 0 it is a direction, for which that row drops out.
  D3DXVECTOR4(const D3DVECTOR& v, float fw) : x(v.x), y(v.y), z(v.z), w(fw) {}
  D3DXVECTOR4(float fx, float fy, float fz, float fw) : x(fx), y(fy), z(fz), w(fw) {}

  operator float*() { return &x; }
  operator const float*() const { return &x; }

  D3DXVECTOR4& operator+=(const D3DXVECTOR4& v) {
    x += v.x;
    y += v.y;
    z += v.z;
    w += v.w;
    return *this;
  }
  D3DXVECTOR4& operator-=(const D3DXVECTOR4& v) {
    x -= v.x;
    y -= v.y;
    z -= v.z;
    w -= v.w;
    return *this;
  }
  D3DXVECTOR4& operator*=(float f) {
    x *= f;
    y *= f;
    z *= f;
    w *= f;
    return *this;
  }
  D3DXVECTOR4& operator/=(float f) {
    const float inv = 1.0f / f;
    x *= inv;
    y *= inv;
    z *= inv;
    w *= inv;
    return *this;
  }

  D3DXVECTOR4 operator+() const { return *this; }
  D3DXVECTOR4 operator-() const { return {-x, -y, -z, -w}; }

  D3DXVECTOR4 operator+(const D3DXVECTOR4& v) const { return {x + v.x, y + v.y, z + v.z, w + v.w}; }
  D3DXVECTOR4 operator-(const D3DXVECTOR4& v) const { return {x - v.x, y - v.y, z - v.z, w - v.w}; }
  D3DXVECTOR4 operator*(float f) const { return {x * f, y * f, z * f, w * f}; }
  D3DXVECTOR4 operator/(float f) const {
    const float inv = 1.0f / f;
    return {x * inv, y * inv, z * inv, w * inv};
  }
  friend D3DXVECTOR4 operator*(float f, const D3DXVECTOR4& v) { return {f * v.x, f * v.y, f * v.z, f * v.w}; }

  bool operator==(const D3DXVECTOR4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
  bool operator!=(const D3DXVECTOR4& v) const { return !(*this == v); }
};

// Row-major 4 x 4 matrix: m[r][c] == (r, c) == _{r+1}{c+1}; the translation is the fourth row.
struct D3DXMATRIX : public D3DMATRIX {
  // The empty braces clear all sixteen entries, so a default matrix is the zero matrix and not the
  // identity. Starting a chain of products from it gives zeros; call D3DXMatrixIdentity first.
  D3DXMATRIX() : D3DMATRIX{} {}
  explicit D3DXMATRIX(const float* f) : D3DMATRIX{} {
    // i >> 2 is the row and i & 3 the column: i = 6 gives row 1, column 2, which is _23. The other
    // loops over sixteen entries in this type walk the same way.
    for (int i = 0; i < 16; ++i) m[i >> 2][i & 3] = f[i];
  }
  D3DXMATRIX(const D3DMATRIX& mat) : D3DMATRIX(mat) {}  // NOLINT: implicit, as in D3DX
  D3DXMATRIX(float f11, float f12, float f13, float f14, float f21, float f22, float f23, float f24, float f31,
             float f32, float f33, float f34, float f41, float f42, float f43, float f44)
      : D3DMATRIX{} {
    _11 = f11;
    _12 = f12;
    _13 = f13;
    _14 = f14;
    _21 = f21;
    _22 = f22;
    _23 = f23;
    _24 = f24;
    _31 = f31;
    _32 = f32;
    _33 = f33;
    _34 = f34;
    _41 = f41;
    _42 = f42;
    _43 = f43;
    _44 = f44;
  }

  // Indices count from 0 while the member names count from 1, so (3, 0) is _41, the x translation.
  // Neither index is checked.
  float& operator()(unsigned row, unsigned col) { return m[row][col]; }
  float operator()(unsigned row, unsigned col) const { return m[row][col]; }

  // Sixteen floats in row order, with the translation at 12, 13 and 14. A single subscript on a
  // matrix goes through this pointer, so mat[3] is the float _14 and not the fourth row.
  operator float*() { return &m[0][0]; }
  operator const float*() const { return &m[0][0]; }

  // Only declared here because its body calls D3DXMatrixMultiply, which in turn needs this type to
  // be complete.
  inline D3DXMATRIX& operator*=(const D3DXMATRIX& mat);
  D3DXMATRIX& operator+=(const D3DXMATRIX& mat) {
    for (int i = 0; i < 16; ++i) m[i >> 2][i & 3] += mat.m[i >> 2][i & 3];
    return *this;
  }
  D3DXMATRIX& operator-=(const D3DXMATRIX& mat) {
    for (int i = 0; i < 16; ++i) m[i >> 2][i & 3] -= mat.m[i >> 2][i & 3];
    return *this;
  }
  // Scales every entry, _44 included, so it is not a scaling transform. The identity times 2 maps
  // (x, y, z, 1) to (2x, 2y, 2z, 2), and the divide in D3DXVec3TransformCoord brings the point
  // back to where it was. Use D3DXMatrixScaling to enlarge things.
  D3DXMATRIX& operator*=(float f) {
    for (int i = 0; i < 16; ++i) m[i >> 2][i & 3] *= f;
    return *this;
  }
  D3DXMATRIX& operator/=(float f) {
    const float inv = 1.0f / f;
    for (int i = 0; i < 16; ++i) m[i >> 2][i & 3] *= inv;
    return *this;
  }

  D3DXMATRIX operator+() const { return *this; }
  D3DXMATRIX operator-() const { return D3DXMATRIX(*this) *= -1.0f; }

  inline D3DXMATRIX operator*(const D3DXMATRIX& mat) const;
  // These binary forms change a temporary copy with the compound operator and return by value, so
  // the reference that operator yields is copied before the temporary goes away.
  D3DXMATRIX operator+(const D3DXMATRIX& mat) const { return D3DXMATRIX(*this) += mat; }
  D3DXMATRIX operator-(const D3DXMATRIX& mat) const { return D3DXMATRIX(*this) -= mat; }
  D3DXMATRIX operator*(float f) const { return D3DXMATRIX(*this) *= f; }
  D3DXMATRIX operator/(float f) const { return D3DXMATRIX(*this) /= f; }
  friend D3DXMATRIX operator*(float f, const D3DXMATRIX& mat) { return mat * f; }

  bool operator==(const D3DXMATRIX& mat) const {
    for (int i = 0; i < 16; ++i)
      if (m[i >> 2][i & 3] != mat.m[i >> 2][i & 3]) return false;
    return true;
  }
  bool operator!=(const D3DXMATRIX& mat) const { return !(*this == mat); }
};

// The default value is all zeros, which is no rotation at all; the identity is (0, 0, 0, 1), set
// by D3DXQuaternionIdentity. A product with the zero quaternion is zero again.
struct D3DXQUATERNION {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

  D3DXQUATERNION() = default;
  explicit D3DXQUATERNION(const float* f) : x(f[0]), y(f[1]), z(f[2]), w(f[3]) {}
  D3DXQUATERNION(float fx, float fy, float fz, float fw) : x(fx), y(fy), z(fz), w(fw) {}

  operator float*() { return &x; }
  operator const float*() const { return &x; }

  D3DXQUATERNION& operator+=(const D3DXQUATERNION& q) {
    x += q.x;
    y += q.y;
    z += q.z;
    w += q.w;
    return *this;
  }
  D3DXQUATERNION& operator-=(const D3DXQUATERNION& q) {
    x -= q.x;
    y -= q.y;
    z -= q.z;
    w -= q.w;
    return *this;
  }
  inline D3DXQUATERNION& operator*=(const D3DXQUATERNION& q);
  // Multiplying by a float scales the four components, whereas the overload above chains two
  // rotations. Scaling changes the length, so a quaternion meant as a rotation needs normalising
  // afterwards.
  D3DXQUATERNION& operator*=(float f) {
    x *= f;
    y *= f;
    z *= f;
    w *= f;
    return *this;
  }
  D3DXQUATERNION& operator/=(float f) {
    const float inv = 1.0f / f;
    x *= inv;
    y *= inv;
    z *= inv;
    w *= inv;
    return *this;
  }

  D3DXQUATERNION operator+() const { return *this; }
  // Flipping all four signs leaves the rotation the same, since the signs cancel when a vector is
  // rotated. To reverse a rotation, use D3DXQuaternionConjugate, which keeps w.
  D3DXQUATERNION operator-() const { return {-x, -y, -z, -w}; }

  D3DXQUATERNION operator+(const D3DXQUATERNION& q) const { return {x + q.x, y + q.y, z + q.z, w + q.w}; }
  D3DXQUATERNION operator-(const D3DXQUATERNION& q) const { return {x - q.x, y - q.y, z - q.z, w - q.w}; }
  // q1 * q2 is D3DXQuaternionMultiply(q1, q2): the rotation q1 followed by q2.
  inline D3DXQUATERNION operator*(const D3DXQUATERNION& q) const;
  D3DXQUATERNION operator*(float f) const { return {x * f, y * f, z * f, w * f}; }
  D3DXQUATERNION operator/(float f) const {
    const float inv = 1.0f / f;
    return {x * inv, y * inv, z * inv, w * inv};
  }
  friend D3DXQUATERNION operator*(float f, const D3DXQUATERNION& q) {
    return {f * q.x, f * q.y, f * q.z, f * q.w};
  }

  // Compares components and not rotations: q and -q turn a vector alike and are still unequal
  // here.
  bool operator==(const D3DXQUATERNION& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
  bool operator!=(const D3DXQUATERNION& q) const { return !(*this == q); }
};

// ---------------------------------------------------------------------------------------------
// 2D vectors

inline float D3DXVec2LengthSq(const D3DXVECTOR2* v) {
  // Saves the square root where only an order matters: (3, 4) gives 25, which can be compared with
  // a squared radius.
  return v->x * v->x + v->y * v->y;
}
inline float D3DXVec2Length(const D3DXVECTOR2* v) {
  return std::sqrt(v->x * v->x + v->y * v->y);
}
inline float D3DXVec2Dot(const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
  return a->x * b->x + a->y * b->y;
}

inline D3DXVECTOR2* D3DXVec2Add(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
  *out = D3DXVECTOR2(a->x + b->x, a->y + b->y);
  return out;
}
inline D3DXVECTOR2* D3DXVec2Subtract(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
  *out = D3DXVECTOR2(a->x - b->x, a->y - b->y);
  return out;
}
inline D3DXVECTOR2* D3DXVec2Scale(D3DXVECTOR2* out, const D3DXVECTOR2* v, float s) {
  *out = D3DXVECTOR2(v->x * s, v->y * s);
  return out;
}
// s is not clamped: from 2 to 10, s = 0.25 gives 4 and s = 1.5 runs on to 14. At s = 1 the result
// can miss b by a rounding error, because b - a was rounded first.
inline D3DXVECTOR2* D3DXVec2Lerp(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b, float s) {
  *out = D3DXVECTOR2(a->x + s * (b->x - a->x), a->y + s * (b->y - a->y));
  return out;
}
inline D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v) {
  // Each component is divided by the length itself, unlike operator/, which multiplies by a
  // reciprocal; (3, 4) gives (0.6, 0.8). The test for zero also catches components below about
  // 1e-23, whose squares vanish in single precision.
  const float norm = D3DXVec2Length(v);
  *out = norm == 0.0f ? D3DXVECTOR2(0.0f, 0.0f) : D3DXVECTOR2(v->x / norm, v->y / norm);
  return out;
}
// (x, y, 0, 1) * M.
inline D3DXVECTOR4* D3DXVec2Transform(D3DXVECTOR4* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
  // The third row of the matrix takes no part because z is 0, and the fourth is added whole
  // because w is 1.
  const float x = v->x, y = v->y;
  *out = D3DXVECTOR4(m->_11 * x + m->_21 * y + m->_41, m->_12 * x + m->_22 * y + m->_42,
                     m->_13 * x + m->_23 * y + m->_43, m->_14 * x + m->_24 * y + m->_44);
  return out;
}
// (x, y, 0, 1) * M, divided by the resulting w.
inline D3DXVECTOR2* D3DXVec2TransformCoord(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
  const float x = v->x, y = v->y;
  // The w of the result. It is 1 when the fourth column is (0, 0, 0, 1), as in translations,
  // scalings and rotations. It is not tested, so a point that lands on w = 0 comes out infinite or
  // NaN.
  const float norm = m->_14 * x + m->_24 * y + m->_44;
  *out = D3DXVECTOR2((m->_11 * x + m->_21 * y + m->_41) / norm, (m->_12 * x + m->_22 * y + m->_42) / norm);
  return out;
}
// (x, y, 0, 0) * M: a direction, untouched by the translation.
inline D3DXVECTOR2* D3DXVec2TransformNormal(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
  const float x = v->x, y = v->y;
  *out = D3DXVECTOR2(m->_11 * x + m->_21 * y, m->_12 * x + m->_22 * y);
  return out;
}

// ---------------------------------------------------------------------------------------------
// 3D vectors

inline float D3DXVec3LengthSq(const D3DXVECTOR3* v) {
  return v->x * v->x + v->y * v->y + v->z * v->z;
}
inline float D3DXVec3Length(const D3DXVECTOR3* v) {
  return std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
}
inline float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z;
}
// The x axis crossed with the y axis gives the z axis, (0, 0, 1); swapping a and b flips the sign.
// Parallel inputs give zero, which D3DXVec3Normalize then leaves at zero.
inline D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *out = D3DXVECTOR3(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
  return out;
}
inline D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *out = D3DXVECTOR3(a->x + b->x, a->y + b->y, a->z + b->z);
  return out;
}
inline D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *out = D3DXVECTOR3(a->x - b->x, a->y - b->y, a->z - b->z);
  return out;
}
inline D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* out, const D3DXVECTOR3* v, float s) {
  *out = D3DXVECTOR3(v->x * s, v->y * s, v->z * s);
  return out;
}
inline D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float s) {
  *out = D3DXVECTOR3(a->x + s * (b->x - a->x), a->y + s * (b->y - a->y), a->z + s * (b->z - a->z));
  return out;
}
inline D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
  // The length is taken before *out is written, and the new vector is complete before the
  // assignment, so normalising in place works.
  const float norm = D3DXVec3Length(v);
  *out = norm == 0.0f ? D3DXVECTOR3(0.0f, 0.0f, 0.0f) : D3DXVECTOR3(v->x / norm, v->y / norm, v->z / norm);
  return out;
}
// (x, y, z, 1) * M.
inline D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  // The resulting w is returned undivided, for callers that need it, as with a projection. Under a
  // translation by (5, 0, 0), the point (1, 2, 3) becomes (6, 2, 3, 1).
  const float x = v->x, y = v->y, z = v->z;
  *out = D3DXVECTOR4(m->_11 * x + m->_21 * y + m->_31 * z + m->_41, m->_12 * x + m->_22 * y + m->_32 * z + m->_42,
                     m->_13 * x + m->_23 * y + m->_33 * z + m->_43, m->_14 * x + m->_24 * y + m->_34 * z + m->_44);
  return out;
}
// (x, y, z, 1) * M, divided by the resulting w (a point, with the homogeneous divide).
inline D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  const float x = v->x, y = v->y, z = v->z;
  // With a fourth column of (0, 0, 1, 0), as a perspective matrix may have, this is z itself: a
  // point at z = 4 has its transformed coordinates divided by 4. Zero is not caught, and a
  // negative w mirrors the point.
  const float norm = m->_14 * x + m->_24 * y + m->_34 * z + m->_44;
  *out = D3DXVECTOR3((m->_11 * x + m->_21 * y + m->_31 * z + m->_41) / norm,
                     (m->_12 * x + m->_22 * y + m->_32 * z + m->_42) / norm,
                     (m->_13 * x + m->_23 * y + m->_33 * z + m->_43) / norm);
  return out;
}
// (x, y, z, 0) * M: a direction, untouched by the translation.
inline D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  // The length follows the scale in the matrix, so normalise again if a unit vector is needed. A
  // surface normal stays perpendicular under uneven scaling only if m is the inverse transpose of
  // the matrix used for the points.
  const float x = v->x, y = v->y, z = v->z;
  *out = D3DXVECTOR3(m->_11 * x + m->_21 * y + m->_31 * z, m->_12 * x + m->_22 * y + m->_32 * z,
                     m->_13 * x + m->_23 * y + m->_33 * z);
  return out;
}

// ---------------------------------------------------------------------------------------------
// 4D vectors

inline float D3DXVec4LengthSq(const D3DXVECTOR4* v) {
  return v->x * v->x + v->y * v->y + v->z * v->z + v->w * v->w;
}
inline float D3DXVec4Length(const D3DXVECTOR4* v) {
  return std::sqrt(D3DXVec4LengthSq(v));
}
inline float D3DXVec4Dot(const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}
inline D3DXVECTOR4* D3DXVec4Add(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
  *out = D3DXVECTOR4(a->x + b->x, a->y + b->y, a->z + b->z, a->w + b->w);
  return out;
}
inline D3DXVECTOR4* D3DXVec4Subtract(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
  *out = D3DXVECTOR4(a->x - b->x, a->y - b->y, a->z - b->z, a->w - b->w);
  return out;
}
inline D3DXVECTOR4* D3DXVec4Scale(D3DXVECTOR4* out, const D3DXVECTOR4* v, float s) {
  *out = D3DXVECTOR4(v->x * s, v->y * s, v->z * s, v->w * s);
  return out;
}
inline D3DXVECTOR4* D3DXVec4Lerp(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b, float s) {
  *out = D3DXVECTOR4(a->x + s * (b->x - a->x), a->y + s * (b->y - a->y), a->z + s * (b->z - a->z),
                     a->w + s * (b->w - a->w));
  return out;
}
inline D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v) {
  // w counts in the length and is divided as well, so this does not make a unit 3D direction out
  // of (x, y, z, 1); use D3DXVec3Normalize for that.
  const float norm = D3DXVec4Length(v);
  *out = norm == 0.0f ? D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f)
                      : D3DXVECTOR4(v->x / norm, v->y / norm, v->z / norm, v->w / norm);
  return out;
}
// v * M.
inline D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m) {
  // Here w weighs the fourth row: 1 applies the translation in full and 0 leaves it out.
  const float x = v->x, y = v->y, z = v->z, w = v->w;
  *out = D3DXVECTOR4(
      m->_11 * x + m->_21 * y + m->_31 * z + m->_41 * w, m->_12 * x + m->_22 * y + m->_32 * z + m->_42 * w,
      m->_13 * x + m->_23 * y + m->_33 * z + m->_43 * w, m->_14 * x + m->_24 * y + m->_34 * z + m->_44 * w);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Matrices

inline D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
  *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  return out;
}

// out = m1 * m2: the transform m1 followed by m2. Entry (i, j) is
// ((m1[i][0] m2[0][j] + m1[i][1] m2[1][j]) + m1[i][2] m2[2][j]) + m1[i][3] m2[3][j]; a row of out is made as
// one four-lane sum, each lane doing exactly those operations in that order, so every entry has the bits the
// scalar sum gives. Always inlined: a call would cost about as much as the product.
[[gnu::always_inline]] inline D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* m1,
                                                             const D3DXMATRIX* m2) {
  using Row = float __attribute__((vector_size(16)));
  Row b[4], r[4];
  // Copied with memcpy because a Row wants 16-byte alignment, which a matrix of floats does not
  // promise. b then holds the rows of m2 apart from the caller's memory.
  std::memcpy(b, m2->m, sizeof(b));
  for (int i = 0; i < 4; ++i) {
    const float* a = m1->m[i];
    r[i] = ((Row{a[0], a[0], a[0], a[0]} * b[0] + Row{a[1], a[1], a[1], a[1]} * b[1]) +
            Row{a[2], a[2], a[2], a[2]} * b[2]) +
           Row{a[3], a[3], a[3], a[3]} * b[3];
  }
  // Nothing reaches out before both factors have been read completely, which is what lets
  // operator*= pass the same matrix as out and m1.
  std::memcpy(out->m, r, sizeof(r));
  return out;
}

inline D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
  // The copy is needed when out and m are the same matrix: without it, entry (0, 1) would be
  // overwritten before it was read for entry (1, 0), and the result would be symmetric.
  const D3DXMATRIX s = *m;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out->m[i][j] = s.m[j][i];
  return out;
}

// Zero means that the matrix has no inverse; a negative value means that its transform mirrors.
float D3DXMatrixDeterminant(const D3DXMATRIX* m);
// The inverse of m; its determinant goes to *determinant when that is not null. A singular m (determinant
// 0) gives null and leaves *out unchanged.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m);

// The offset sits in the fourth row, where the row-vector transforms pick it up. Order matters in
// a product: scaling by 2 and then moving by 5 takes x = 1 to 7, the other order takes it to 12.
inline D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
  *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
  return out;
}
// A factor of 0 flattens that axis and makes the matrix singular, so D3DXMatrixInverse would
// return null for it.
inline D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz) {
  *out = D3DXMATRIX(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
  return out;
}
// Rotations by an angle in radians, clockwise when looking along the axis toward the origin.
inline D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle) {
  // A quarter turn takes +y to +z, as the second row (0, c, s) shows. The cosine of a float
  // quarter turn is tiny rather than exactly 0, so compare such results with a tolerance.
  const float c = std::cos(angle), s = std::sin(angle);
  *out = D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
  return out;
}
inline D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle) {
  // A quarter turn takes +z to +x. That is why the minus sign stands in the first row here, and in
  // a lower row in the X and Z rotations.
  const float c = std::cos(angle), s = std::sin(angle);
  *out = D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
  return out;
}
inline D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle) {
  // A quarter turn takes +x to +y.
  const float c = std::cos(angle), s = std::sin(angle);
  *out = D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  return out;
}
// Rotation about an axis through the origin (normalised first).
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle);
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q);
// Roll about z first, then pitch about x, then yaw about y.
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll);

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up);
D3DXMATRIX* D3DXMatrixLookAtRH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up);
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn, float zf);
D3DXMATRIX* D3DXMatrixPerspectiveFovRH(D3DXMATRIX* out, float fovy, float aspect, float zn, float zf);
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float w, float h, float zn, float zf);
D3DXMATRIX* D3DXMatrixOrthoRH(D3DXMATRIX* out, float w, float h, float zn, float zf);
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t, float zn, float zf);
D3DXMATRIX* D3DXMatrixOrthoOffCenterRH(D3DXMATRIX* out, float l, float r, float b, float t, float zn, float zf);

// ---------------------------------------------------------------------------------------------
// Quaternions (x, y, z vector part, w scalar part)

inline D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* out) {
  *out = D3DXQUATERNION(0, 0, 0, 1);
  return out;
}
// For unit quaternions this is the cosine of half the angle between the two rotations. A negative
// value means that negating one of them gives the shorter way round.
inline float D3DXQuaternionDot(const D3DXQUATERNION* a, const D3DXQUATERNION* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}
inline float D3DXQuaternionLengthSq(const D3DXQUATERNION* q) {
  return D3DXQuaternionDot(q, q);
}
inline float D3DXQuaternionLength(const D3DXQUATERNION* q) {
  return std::sqrt(D3DXQuaternionDot(q, q));
}
// For a unit quaternion this is the inverse rotation: multiplied with q it gives (0, 0, 0, 1). For
// any other length, w comes out as the squared length instead of 1.
inline D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
  *out = D3DXQUATERNION(-q->x, -q->y, -q->z, q->w);
  return out;
}
inline D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
  // Rounding lets the length drift over many products, and this brings it back to 1. Zero input
  // stays zero and does not become the identity, so it still is no valid rotation.
  const float norm = D3DXQuaternionLength(q);
  *out = norm == 0.0f ? D3DXQUATERNION(0, 0, 0, 0)
                      : D3DXQUATERNION(q->x / norm, q->y / norm, q->z / norm, q->w / norm);
  return out;
}
// The rotation q1 followed by q2, that is the product q2 q1, so that quaternions concatenate in the
// same order as D3DXMatrixMultiply.
inline D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* q1,
                                              const D3DXQUATERNION* q2) {
  // The names swap on purpose: a is q2 and b is q1, so the usual product formula for a b yields q2
  // q1. For q1 = (1, 0, 0, 0) and q2 = (0, 1, 0, 0) it gives (0, 0, -1, 0), and +1 in z with the
  // arguments swapped. Being copies, a and b stay intact when out is one of the inputs.
  const D3DXQUATERNION a = *q2, b = *q1;
  *out =
      D3DXQUATERNION(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                     a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
  return out;
}
D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis, float angle);
// The rotation of the upper 3 x 3 part of m (expected orthonormal).
D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m);
D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, float yaw, float pitch, float roll);
// Spherical interpolation along the shorter arc; nearly equal inputs interpolate linearly.
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2,
                                    float t);

// ---------------------------------------------------------------------------------------------
// Operators that need the functions above

[[gnu::always_inline]] inline D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& mat) {
  // this is both target and first factor, so m *= t appends t: points go through the old m first
  // and then through t.
  D3DXMatrixMultiply(this, this, &mat);
  return *this;
}
[[gnu::always_inline]] inline D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& mat) const {
  D3DXMATRIX r;
  D3DXMatrixMultiply(&r, this, &mat);
  return r;
}
// Appends q after the rotation already held, in step with the matrix operator.
inline D3DXQUATERNION& D3DXQUATERNION::operator*=(const D3DXQUATERNION& q) {
  D3DXQuaternionMultiply(this, this, &q);
  return *this;
}
inline D3DXQUATERNION D3DXQUATERNION::operator*(const D3DXQUATERNION& q) const {
  D3DXQUATERNION r;
  D3DXQuaternionMultiply(&r, this, &q);
  return r;
}
