/*
 * Builds, inverts and converts transforms for row vectors: a point is multiplied from the left, so
 * in a product the leftmost matrix acts first, and translation sits in the last row. The
 * determinant and the inverse share one set of 2 x 2 minors; the look-at functions share one axis
 * builder and differ only in the direction they hand it. Angles are in radians. No state is kept
 * between calls. Results go through `out`, which is also returned so that calls can be nested.
 */
#include "platform/math/d3dx_math.h"

namespace {

// The 2 x 2 minors of rows 0-1 (s) and of rows 2-3 (c) from which both the determinant and the
// adjugate of a 4 x 4 matrix are built (Laplace expansion by complementary minors).
struct Minors {
  // Both sets run over the column pairs 01, 02, 03, 12, 13, 23, so s[i] and c[5 - i] cover
  // complementary columns. Determinant() and the inverse depend on that order.
  float s0, s1, s2, s3, s4, s5;
  float c0, c1, c2, c3, c4, c5;

  explicit Minors(const float (&a)[4][4])
      : s0(a[0][0] * a[1][1] - a[1][0] * a[0][1]),
        s1(a[0][0] * a[1][2] - a[1][0] * a[0][2]),
        s2(a[0][0] * a[1][3] - a[1][0] * a[0][3]),
        s3(a[0][1] * a[1][2] - a[1][1] * a[0][2]),
        s4(a[0][1] * a[1][3] - a[1][1] * a[0][3]),
        s5(a[0][2] * a[1][3] - a[1][2] * a[0][3]),
        c0(a[2][0] * a[3][1] - a[3][0] * a[2][1]),
        c1(a[2][0] * a[3][2] - a[3][0] * a[2][2]),
        c2(a[2][0] * a[3][3] - a[3][0] * a[2][3]),
        c3(a[2][1] * a[3][2] - a[3][1] * a[2][2]),
        c4(a[2][1] * a[3][3] - a[3][1] * a[2][3]),
        c5(a[2][2] * a[3][3] - a[3][2] * a[2][3]) {}

  // For the diagonal matrix 2, 3, 4, 5 only s0 = 6 and c5 = 20 are non-zero, which gives 120.
  float Determinant() const { return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0; }
};

// Rows of a rotation about a unit axis n by an angle with cosine c and sine s (row-vector form).
D3DXMATRIX AxisRotation(const D3DXVECTOR3& n, float c, float s) {
  // With n = z and a quarter turn (c = 0, s = 1) the first row becomes 0, 1, 0: x turns into y. An
  // axis not of unit length would bring scaling in.
  const float t = 1.0f - c;
  return D3DXMATRIX(t * n.x * n.x + c, t * n.x * n.y + s * n.z, t * n.x * n.z - s * n.y, 0.0f,
                    t * n.y * n.x - s * n.z, t * n.y * n.y + c, t * n.y * n.z + s * n.x, 0.0f,
                    t * n.z * n.x + s * n.y, t * n.z * n.y - s * n.x, t * n.z * n.z + c, 0.0f, 0.0f, 0.0f, 0.0f,
                    1.0f);
}

// The view matrix of the camera axes x, y, z at eye.
D3DXMATRIX ViewFromAxes(const D3DXVECTOR3& xaxis, const D3DXVECTOR3& yaxis, const D3DXVECTOR3& zaxis,
                        const D3DXVECTOR3& eye) {
  // The axes stand in the columns because the inverse of a rotation is its transpose, so they must
  // be orthonormal. The last row carries the eye to the origin: with the world's own axes and the
  // eye at z = -5, the world's origin lands at z = 5.
  return D3DXMATRIX(xaxis.x, yaxis.x, zaxis.x, 0.0f, xaxis.y, yaxis.y, zaxis.y, 0.0f, xaxis.z, yaxis.z, zaxis.z,
                    0.0f, -D3DXVec3Dot(&xaxis, &eye), -D3DXVec3Dot(&yaxis, &eye), -D3DXVec3Dot(&zaxis, &eye),
                    1.0f);
}

// zaxis points from the eye into the view for LH, out of it for RH; the other axes follow.
D3DXMATRIX LookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& zdir, const D3DXVECTOR3& up) {
  D3DXVECTOR3 zaxis, xaxis, yaxis;
  D3DXVec3Normalize(&zaxis, &zdir);
  D3DXVec3Cross(&xaxis, &up, &zaxis);
  // `up` need be neither of unit length nor square to the view, hence this normalising. If it is
  // parallel to the view, the cross product is zero and leaves no x axis to find.
  D3DXVec3Normalize(&xaxis, &xaxis);
  // Already of unit length, being the cross product of two perpendicular unit vectors.
  D3DXVec3Cross(&yaxis, &zaxis, &xaxis);
  return ViewFromAxes(xaxis, yaxis, zaxis, eye);
}

}  // namespace

float D3DXMatrixDeterminant(const D3DXMATRIX* m) {
  return Minors(m->m).Determinant();
}

// Inverse as adjugate over determinant. A singular matrix returns null and leaves `out` untouched,
// though `determinant` is still written.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m) {
  const auto& a = m->m;
  const Minors k(a);
  const float det = k.Determinant();
  if (determinant) *determinant = det;
  // Only an exact zero is refused; a nearly singular matrix goes on and yields very large
  // elements.
  if (det == 0.0f) return nullptr;
  const float inv = 1.0f / det;
  // Columns 0 and 1 of the result use the minors of rows 2-3, columns 2 and 3 those of rows 0-1.
  // Built apart from `out`, since `a` still refers to the source and `out` may be the same matrix.
  const D3DXMATRIX b((a[1][1] * k.c5 - a[1][2] * k.c4 + a[1][3] * k.c3) * inv,
                     (-a[0][1] * k.c5 + a[0][2] * k.c4 - a[0][3] * k.c3) * inv,
                     (a[3][1] * k.s5 - a[3][2] * k.s4 + a[3][3] * k.s3) * inv,
                     (-a[2][1] * k.s5 + a[2][2] * k.s4 - a[2][3] * k.s3) * inv,
                     (-a[1][0] * k.c5 + a[1][2] * k.c2 - a[1][3] * k.c1) * inv,
                     (a[0][0] * k.c5 - a[0][2] * k.c2 + a[0][3] * k.c1) * inv,
                     (-a[3][0] * k.s5 + a[3][2] * k.s2 - a[3][3] * k.s1) * inv,
                     (a[2][0] * k.s5 - a[2][2] * k.s2 + a[2][3] * k.s1) * inv,
                     (a[1][0] * k.c4 - a[1][1] * k.c2 + a[1][3] * k.c0) * inv,
                     (-a[0][0] * k.c4 + a[0][1] * k.c2 - a[0][3] * k.c0) * inv,
                     (a[3][0] * k.s4 - a[3][1] * k.s2 + a[3][3] * k.s0) * inv,
                     (-a[2][0] * k.s4 + a[2][1] * k.s2 - a[2][3] * k.s0) * inv,
                     (-a[1][0] * k.c3 + a[1][1] * k.c1 - a[1][2] * k.c0) * inv,
                     (a[0][0] * k.c3 - a[0][1] * k.c1 + a[0][2] * k.c0) * inv,
                     (-a[3][0] * k.s3 + a[3][1] * k.s1 - a[3][2] * k.s0) * inv,
                     (a[2][0] * k.s3 - a[2][1] * k.s1 + a[2][2] * k.s0) * inv);
  *out = b;
  return out;
}

D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle) {
  D3DXVECTOR3 n;
  D3DXVec3Normalize(&n, axis);
  *out = AxisRotation(n, std::cos(angle), std::sin(angle));
  return out;
}

// Expects a unit quaternion and does not normalise it: (0, 0, 2, 0) would put -7 on the diagonal.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q) {
  const float x = q->x, y = q->y, z = q->z, w = q->w;
  *out = D3DXMATRIX(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w), 0.0f,
                    2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w), 0.0f,
                    2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y), 0.0f, 0.0f,
                    0.0f, 0.0f, 1.0f);
  return out;
}

D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll) {
  D3DXMATRIX rz, rx, ry;
  D3DXMatrixRotationZ(&rz, roll);
  D3DXMatrixRotationX(&rx, pitch);
  D3DXMatrixRotationY(&ry, yaw);
  D3DXMatrixMultiply(out, &rz, &rx);
  // Roll acts first, then pitch, then yaw. `out` is both source and target here, so the multiply
  // must allow that.
  return D3DXMatrixMultiply(out, out, &ry);
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
  *out = LookAt(*eye, *at - *eye, *up);
  return out;
}

D3DXMATRIX* D3DXMatrixLookAtRH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
  *out = LookAt(*eye, *eye - *at, *up);
  return out;
}

// Depth runs from 0 at zn to 1 at zf after the division by w, which is the view z. With zn = 1 and
// zf = 101, z = 101 gives 102.01 - 1.01 = 101, over w = 101. zn and zf must differ.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn, float zf) {
  const float yScale = 1.0f / std::tan(fovy / 2.0f);
  const float xScale = yScale / aspect;
  *out = D3DXMATRIX(xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, -zn * zf / (zf - zn), 0);
  return out;
}

// The view looks down -z, so w is -z, and z = -zn and z = -zf map to depths 0 and 1.
D3DXMATRIX* D3DXMatrixPerspectiveFovRH(D3DXMATRIX* out, float fovy, float aspect, float zn, float zf) {
  const float yScale = 1.0f / std::tan(fovy / 2.0f);
  const float xScale = yScale / aspect;
  *out = D3DXMATRIX(xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0);
  return out;
}

D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float w, float h, float zn, float zf) {
  *out = D3DXMATRIX(2.0f / w, 0, 0, 0, 0, 2.0f / h, 0, 0, 0, 0, 1.0f / (zf - zn), 0, 0, 0, zn / (zn - zf), 1);
  return out;
}

D3DXMATRIX* D3DXMatrixOrthoRH(D3DXMATRIX* out, float w, float h, float zn, float zf) {
  *out = D3DXMATRIX(2.0f / w, 0, 0, 0, 0, 2.0f / h, 0, 0, 0, 0, 1.0f / (zn - zf), 0, 0, 0, zn / (zn - zf), 1);
  return out;
}

// Maps l..r and b..t to -1..1. With l = 0, r = 800, b = 600, t = 0, x = 800 gives 2 - 1 = 1 and y
// = 0 gives 1, so y runs downwards.
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t, float zn, float zf) {
  *out = D3DXMATRIX(2.0f / (r - l), 0, 0, 0, 0, 2.0f / (t - b), 0, 0, 0, 0, 1.0f / (zf - zn), 0, (l + r) / (l - r),
                    (t + b) / (b - t), zn / (zn - zf), 1);
  return out;
}

D3DXMATRIX* D3DXMatrixOrthoOffCenterRH(D3DXMATRIX* out, float l, float r, float b, float t, float zn, float zf) {
  *out = D3DXMATRIX(2.0f / (r - l), 0, 0, 0, 0, 2.0f / (t - b), 0, 0, 0, 0, 1.0f / (zn - zf), 0, (l + r) / (l - r),
                    (t + b) / (b - t), zn / (zn - zf), 1);
  return out;
}

D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis, float angle) {
  D3DXVECTOR3 n;
  D3DXVec3Normalize(&n, axis);
  const float s = std::sin(angle / 2.0f);
  *out = D3DXQUATERNION(s * n.x, s * n.y, s * n.z, std::cos(angle / 2.0f));
  return out;
}

// Expects a pure rotation without scale. Each branch takes the root for a component that is surely
// not small, so the divisor s is at least 2 (bar rounding). A half turn about x has the diagonal
// 1, -1, -1: w is 0 and could not be divided by, but the x branch gets s = 4 and x = 1.
D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m) {
  const auto& a = m->m;
  const float trace = a[0][0] + a[1][1] + a[2][2];
  if (trace > 0.0f) {
    const float s = std::sqrt(trace + 1.0f) * 2.0f;  // 4w
    *out = D3DXQUATERNION((a[1][2] - a[2][1]) / s, (a[2][0] - a[0][2]) / s, (a[0][1] - a[1][0]) / s, 0.25f * s);
  } else if (a[0][0] >= a[1][1] && a[0][0] >= a[2][2]) {
    const float s = std::sqrt(1.0f + a[0][0] - a[1][1] - a[2][2]) * 2.0f;  // 4x
    *out = D3DXQUATERNION(0.25f * s, (a[0][1] + a[1][0]) / s, (a[0][2] + a[2][0]) / s, (a[1][2] - a[2][1]) / s);
  } else if (a[1][1] >= a[2][2]) {
    const float s = std::sqrt(1.0f + a[1][1] - a[0][0] - a[2][2]) * 2.0f;  // 4y
    *out = D3DXQUATERNION((a[0][1] + a[1][0]) / s, 0.25f * s, (a[1][2] + a[2][1]) / s, (a[2][0] - a[0][2]) / s);
  } else {
    const float s = std::sqrt(1.0f + a[2][2] - a[0][0] - a[1][1]) * 2.0f;  // 4z
    *out = D3DXQUATERNION((a[0][2] + a[2][0]) / s, (a[1][2] + a[2][1]) / s, 0.25f * s, (a[0][1] - a[1][0]) / s);
  }
  return out;
}

D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, float yaw, float pitch, float roll) {
  // Roll about z, then pitch about x, then yaw about y, concatenated as D3DXQuaternionMultiply does.
  const float sy = std::sin(yaw / 2.0f), cy = std::cos(yaw / 2.0f);
  const float sp = std::sin(pitch / 2.0f), cp = std::cos(pitch / 2.0f);
  const float sr = std::sin(roll / 2.0f), cr = std::cos(roll / 2.0f);
  *out = D3DXQUATERNION(cy * sp * cr + sy * cp * sr, sy * cp * cr - cy * sp * sr, cy * cp * sr - sy * sp * cr,
                        cy * cp * cr + sy * sp * sr);
  return out;
}

// Expects unit quaternions.
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2,
                                    float t) {
  float dot = D3DXQuaternionDot(q1, q2);
  float sign = 1.0f;
  // q and -q are the same rotation, so flipping one takes the shorter way round. At t = 1 the
  // result is then -q2.
  if (dot < 0.0f) {
    sign = -1.0f;
    dot = -dot;
  }
  float w1 = 1.0f - t, w2 = t;
  // Nearly equal inputs keep the linear weights, as sinTheta would be close to zero. This also
  // keeps a dot rounded above 1 away from acos.
  if (1.0f - dot > 0.001f) {
    const float theta = std::acos(dot);
    const float sinTheta = std::sin(theta);
    w1 = std::sin(theta * w1) / sinTheta;
    w2 = std::sin(theta * w2) / sinTheta;
  }
  w2 *= sign;
  *out = D3DXQUATERNION(w1 * q1->x + w2 * q2->x, w1 * q1->y + w2 * q2->y, w1 * q1->z + w2 * q2->z,
                        w1 * q1->w + w2 * q2->w);
  return out;
}
