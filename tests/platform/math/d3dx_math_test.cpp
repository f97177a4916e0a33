/*
 * Pins down the conventions of the D3DX vector, matrix and quaternion functions by comparing their
 * results with values worked out by hand or built another way. Each test makes its own inputs and
 * shares no state with the others, so they can run in any order. The functions write through their
 * first pointer and return it, which lets an expectation dereference the call directly. Results
 * that floats hold exactly are compared with EXPECT_EQ; those involving rounded sines, cosines or
 * quotients mostly go through the ExpectNear overloads. Later tests combine functions, so a broken
 * multiply or transform also fails the tests of projections and quaternions.
 */
#include "platform/math/d3dx_math.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <type_traits>

namespace {

// The types must be packed floats with no padding. A three-component vector stays at 12 bytes, so
// it cannot be rounded up to 16 for alignment.
static_assert(sizeof(D3DXVECTOR2) == 8 && sizeof(D3DXVECTOR3) == 12 && sizeof(D3DXVECTOR4) == 16);
static_assert(sizeof(D3DXMATRIX) == 64 && sizeof(D3DXQUATERNION) == 16);
// Trivially copyable means the bytes are the whole value, so a raw memory copy is a valid copy.
static_assert(std::is_trivially_copyable_v<D3DXMATRIX> && std::is_trivially_copyable_v<D3DXVECTOR3>);

// A float cannot hold pi exactly, so the sine and cosine of its multiples come out slightly off 0
// or 1. Results built from it are therefore compared with a tolerance.
constexpr float kPi = 3.1415927f;

// Takes the elements row by row. Only a pointer reaches the constructor, so the list's length is
// lost and the caller must supply sixteen values.
D3DXMATRIX Mat(std::initializer_list<float> v) {
  return D3DXMATRIX(std::data(v));
}

// The tolerance is absolute and applies to each element. EXPECT rather than ASSERT lets the loop
// go on after a mismatch, so one run reports the position of each wrong element.
void ExpectNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected, float tol = 1e-5f) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(actual(r, c), expected(r, c), tol) << "element (" << r << ", " << c << ")";
}
void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& e, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, e.x, tol);
  EXPECT_NEAR(a.y, e.y, tol);
  EXPECT_NEAR(a.z, e.z, tol);
}
// Signs count here: q and -q describe the same rotation but fail this comparison. Where the sign
// is not fixed, compare the matrices instead.
void ExpectNear(const D3DXQUATERNION& a, const D3DXQUATERNION& e, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, e.x, tol);
  EXPECT_NEAR(a.y, e.y, tol);
  EXPECT_NEAR(a.z, e.z, tol);
  EXPECT_NEAR(a.w, e.w, tol);
}

TEST(D3dxTypes, LayoutIsRowMajorWithTranslationInTheFourthRow) {
  D3DXMATRIX t;
  D3DXMatrixTranslation(&t, 7, 8, 9);
  // The matrix converts to a pointer to its first element. Row 3, column 0 is then index 3 * 4 + 0
  // = 12, where the x translation is expected.
  const float* f = t;
  EXPECT_EQ(f[12], 7.0f);
  EXPECT_EQ(f[13], 8.0f);
  EXPECT_EQ(f[14], 9.0f);
  EXPECT_EQ(t._41, 7.0f);
  EXPECT_EQ(t(3, 1), 8.0f);
  EXPECT_EQ(t.m[3][2], 9.0f);
  // Call indices count from zero and member names from one, so (1, 2) and _23 must be the same
  // storage.
  t(1, 2) = 5.0f;
  EXPECT_EQ(t._23, 5.0f);

  // Default construction gives zeros, never stale memory.
  EXPECT_EQ(D3DXMATRIX(), Mat({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(D3DXVECTOR3(), D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(D3DXVECTOR4(), D3DXVECTOR4(0, 0, 0, 0));
}

TEST(D3dxTypes, VectorOperators) {
  const D3DXVECTOR3 a(1, 2, 3), b(4, -5, 6);
  EXPECT_EQ(a + b, D3DXVECTOR3(5, -3, 9));
  EXPECT_EQ(a - b, D3DXVECTOR3(-3, 7, -3));
  EXPECT_EQ(-a, D3DXVECTOR3(-1, -2, -3));
  EXPECT_EQ(a * 2.0f, D3DXVECTOR3(2, 4, 6));
  EXPECT_EQ(2.0f * a, D3DXVECTOR3(2, 4, 6));
  EXPECT_EQ(b / 2.0f, D3DXVECTOR3(2, -2.5f, 3));
  D3DXVECTOR3 c = a;
  // The steps cancel to b before the scaling: a + b - a = (4, -5, 6), times 3 is (12, -15, 18).
  c += b;
  c -= a;
  c *= 3.0f;
  EXPECT_EQ(c, D3DXVECTOR3(12, -15, 18));
  EXPECT_NE(c, a);

  EXPECT_EQ(D3DXVECTOR2(1, 2) + D3DXVECTOR2(3, 4), D3DXVECTOR2(4, 6));
  EXPECT_EQ(D3DXVECTOR4(1, 2, 3, 4) * 0.5f, D3DXVECTOR4(0.5f, 1, 1.5f, 2));
  EXPECT_EQ(D3DXVECTOR4(a, 1.0f), D3DXVECTOR4(1, 2, 3, 1));
}

TEST(D3dxVectors, DotCrossLengthLerp) {
  const D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0), a(1, 2, 3), b(4, 5, 6);
  D3DXVECTOR3 r;
  EXPECT_EQ(*D3DXVec3Cross(&r, &x, &y), D3DXVECTOR3(0, 0, 1));  // left-handed: x cross y = z as well
  // By components: 2*6 - 3*5 = -3, 3*4 - 1*6 = 6, 1*5 - 2*4 = -3.
  EXPECT_EQ(*D3DXVec3Cross(&r, &a, &b), D3DXVECTOR3(-3, 6, -3));
  EXPECT_EQ(D3DXVec3Dot(&a, &b), 32.0f);
  EXPECT_EQ(D3DXVec3LengthSq(&a), 14.0f);
  const D3DXVECTOR3 v345(3, 4, 0);
  EXPECT_EQ(D3DXVec3Length(&v345), 5.0f);
  EXPECT_EQ(*D3DXVec3Lerp(&r, &a, &b, 0.5f), D3DXVECTOR3(2.5f, 3.5f, 4.5f));
  EXPECT_EQ(*D3DXVec3Add(&r, &a, &b), D3DXVECTOR3(5, 7, 9));
  EXPECT_EQ(*D3DXVec3Subtract(&r, &a, &b), D3DXVECTOR3(-3, -3, -3));
  EXPECT_EQ(*D3DXVec3Scale(&r, &a, -1.0f), D3DXVECTOR3(-1, -2, -3));

  // Output may alias an input.
  r = a;
  // The result must be complete before it is stored. If x were written first, y would be computed
  // from the new x as 3*4 - (-3)*6 = 30 instead of 6.
  D3DXVec3Cross(&r, &r, &b);
  EXPECT_EQ(r, D3DXVECTOR3(-3, 6, -3));

  const D3DXVECTOR2 p(3, 4), q(1, -1);
  EXPECT_EQ(D3DXVec2Length(&p), 5.0f);
  EXPECT_EQ(D3DXVec2Dot(&p, &q), -1.0f);
  const D3DXVECTOR4 u(1, 2, 3, 4);
  EXPECT_EQ(D3DXVec4Dot(&u, &u), 30.0f);
}

TEST(D3dxVectors, NormalizeGivesUnitLengthAndZeroForZero) {
  // The outputs start at 9 so that a function which returned early on a zero vector without
  // writing would fail the test.
  D3DXVECTOR3 r(9, 9, 9);
  const D3DXVECTOR3 v(3, 0, 4), zero(0, 0, 0);
  // The length is 5, giving 3/5 and 4/5. The comparison is exact, so the division must round to
  // the same floats as the literals.
  EXPECT_EQ(*D3DXVec3Normalize(&r, &v), D3DXVECTOR3(0.6f, 0, 0.8f));
  EXPECT_EQ(*D3DXVec3Normalize(&r, &zero), zero);

  D3DXVECTOR2 r2(9, 9);
  const D3DXVECTOR2 zero2(0, 0);
  EXPECT_EQ(*D3DXVec2Normalize(&r2, &zero2), zero2);
  D3DXVECTOR4 r4(9, 9, 9, 9);
  const D3DXVECTOR4 v4(0, 0, 0, 2), zero4(0, 0, 0, 0);
  // The fourth component counts towards the length: with w alone set to 2, the result is w = 1.
  EXPECT_EQ(*D3DXVec4Normalize(&r4, &v4), D3DXVECTOR4(0, 0, 0, 1));
  EXPECT_EQ(*D3DXVec4Normalize(&r4, &zero4), zero4);
  D3DXQUATERNION q(9, 9, 9, 9);
  const D3DXQUATERNION zq(0, 0, 0, 0);
  EXPECT_EQ(*D3DXQuaternionNormalize(&q, &zq), zq);
}

TEST(D3dxMatrix, MultiplyIsRowTimesColumnAndTolerantOfAliasing) {
  const D3DXMATRIX a = Mat({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  const D3DXMATRIX b = Mat({2, 0, 1, 0, 0, 1, 0, 3, 1, 0, 0, 1, 0, 2, 1, 0});
  // Hand-computed a * b.
  const D3DXMATRIX ab = Mat({5, 10, 5, 9, 17, 22, 13, 25, 29, 34, 21, 41, 41, 46, 29, 57});
  D3DXMATRIX r;
  EXPECT_EQ(*D3DXMatrixMultiply(&r, &a, &b), ab);
  EXPECT_EQ(a * b, ab);

  r = a;
  // With the output aliasing the left operand, storing elements as they are computed would spoil
  // the rest of the row. The third element would become 5*1 + 4*1 = 9 instead of 1*1 + 4*1 = 5.
  D3DXMatrixMultiply(&r, &r, &b);
  EXPECT_EQ(r, ab);
  r = b;
  // Aliasing the right operand is a separate hazard: its first row is needed again for each later
  // row of the product.
  D3DXMatrixMultiply(&r, &a, &r);
  EXPECT_EQ(r, ab);
  r = a;
  r *= b;
  EXPECT_EQ(r, ab);

  D3DXMATRIX id;
  D3DXMatrixIdentity(&id);
  EXPECT_EQ(a * id, a);
  EXPECT_EQ(id * a, a);
}

TEST(D3dxMatrix, ElementwiseOperatorsAndTranspose) {
  const D3DXMATRIX a = Mat({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  EXPECT_EQ(a + a, a * 2.0f);
  EXPECT_EQ(a - a, D3DXMATRIX());
  EXPECT_EQ(-a + a, D3DXMATRIX());
  EXPECT_EQ((a * 4.0f) / 4.0f, a);
  D3DXMATRIX t;
  D3DXMatrixTranspose(&t, &a);
  EXPECT_EQ(t, Mat({1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16}));
  // An in-place transpose has to swap pairs or work from a copy; plain assignment would lose one
  // element of each mirrored pair.
  D3DXMatrixTranspose(&t, &t);
  EXPECT_EQ(t, a);
}

// The conventions every caller depends on: a row vector times the matrix, angles in radians, and
// RotationZ with (cos, sin) in its first row.
TEST(D3dxMatrix, AxisRotationsHaveD3dxLayout) {
  // The expectations below are exact, so the builders must arrive at the same float sine and
  // cosine as these calls.
  const float a = 0.7f, c = std::cos(a), s = std::sin(a);
  D3DXMATRIX r;
  EXPECT_EQ(*D3DXMatrixRotationZ(&r, a), Mat({c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
  EXPECT_EQ(*D3DXMatrixRotationX(&r, a), Mat({1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1}));
  EXPECT_EQ(*D3DXMatrixRotationY(&r, a), Mat({c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1}));

  // A quarter turn about z takes x to y; a negated angle gives the screen-space direction (cos a, -sin a).
  struct Case {
    float angle;
    D3DXVECTOR3 x;
  } cases[] = {
      {kPi / 2, {0, 1, 0}},
      {-kPi / 2, {0, -1, 0}},
      {kPi, {-1, 0, 0}},
      {-60.0f * kPi / 180.0f, {0.5f, -0.8660254f, 0}},
  };
  for (const Case& k : cases) {
    const D3DXVECTOR3 x(1, 0, 0);
    D3DXVECTOR3 out;
    D3DXMatrixRotationZ(&r, k.angle);
    // A row vector (1, 0, 0) picks out the first row of the matrix, (cos, sin, 0). For -60 degrees
    // that is (0.5, -0.866, 0).
    ExpectNear(*D3DXVec3TransformCoord(&out, &x, &r), k.x);
  }
  // A quarter turn about y takes z to x, about x takes y to z.
  D3DXVECTOR3 out;
  const D3DXVECTOR3 z(0, 0, 1), y(0, 1, 0);
  D3DXMatrixRotationY(&r, kPi / 2);
  ExpectNear(*D3DXVec3TransformNormal(&out, &z, &r), D3DXVECTOR3(1, 0, 0));
  D3DXMatrixRotationX(&r, kPi / 2);
  ExpectNear(*D3DXVec3TransformNormal(&out, &y, &r), D3DXVECTOR3(0, 0, 1));
}

// Axes of length 5, 2 and 0.5 must give the same matrices as the unit axes, which holds only if
// the axis is normalized before use.
TEST(D3dxMatrix, RotationAxisMatchesAxisRotationsForAnyAxisLength) {
  struct Case {
    D3DXVECTOR3 axis;
    D3DXMATRIX* (*builder)(D3DXMATRIX*, float);
  } cases[] = {
      {{0, 0, 1}, D3DXMatrixRotationZ},
      {{0, 0, 5}, D3DXMatrixRotationZ},
      {{2, 0, 0}, D3DXMatrixRotationX},
      {{0, 0.5f, 0}, D3DXMatrixRotationY},
  };
  for (const Case& k : cases) {
    for (float angle : {0.0f, 0.3f, -1.2f, 2.5f}) {
      D3DXMATRIX expected, actual;
      k.builder(&expected, angle);
      D3DXMatrixRotationAxis(&actual, &k.axis, angle);
      ExpectNear(actual, expected, 1e-6f);
    }
  }
  // An oblique axis leaves points on the axis where they are.
  const D3DXVECTOR3 axis(1, 1, 1), onAxis(2, 2, 2);
  D3DXMATRIX r;
  D3DXVECTOR3 out;
  D3DXMatrixRotationAxis(&r, &axis, 1.0f);
  ExpectNear(*D3DXVec3TransformCoord(&out, &onAxis, &r), onAxis);
}

TEST(D3dxMatrix, YawPitchRollIsRollThenPitchThenYaw) {
  const float yaw = 0.4f, pitch = -0.9f, roll = 1.3f;
  D3DXMATRIX rz, rx, ry, expected, actual;
  D3DXMatrixRotationZ(&rz, roll);
  D3DXMatrixRotationX(&rx, pitch);
  D3DXMatrixRotationY(&ry, yaw);
  // With row vectors the leftmost matrix acts first, so this applies roll, then pitch, then yaw,
  // the reverse of the argument order.
  expected = rz * rx * ry;
  ExpectNear(*D3DXMatrixRotationYawPitchRoll(&actual, yaw, pitch, roll), expected, 1e-6f);
}

TEST(D3dxMatrix, TranslationScalingAndTransforms) {
  D3DXMATRIX s, t, m;
  D3DXMatrixScaling(&s, 2, 3, 4);
  D3DXMatrixTranslation(&t, 10, 20, 30);
  m = s * t;  // scale, then move
  const D3DXVECTOR3 p(1, 1, 1);
  D3DXVECTOR3 out;
  // For x, 1 * 2 + 10 = 12. Moving before scaling would give (1 + 10) * 2 = 22.
  EXPECT_EQ(*D3DXVec3TransformCoord(&out, &p, &m), D3DXVECTOR3(12, 23, 34));
  // A normal is a direction, so the translation row is left out.
  EXPECT_EQ(*D3DXVec3TransformNormal(&out, &p, &m), D3DXVECTOR3(2, 3, 4));
  D3DXVECTOR4 v4;
  EXPECT_EQ(*D3DXVec3Transform(&v4, &p, &m), D3DXVECTOR4(12, 23, 34, 1));
  const D3DXVECTOR4 dir(1, 1, 1, 0);
  EXPECT_EQ(*D3DXVec4Transform(&v4, &dir, &m), D3DXVECTOR4(2, 3, 4, 0));

  const D3DXVECTOR2 p2(1, 1);
  D3DXVECTOR2 out2;
  EXPECT_EQ(*D3DXVec2TransformCoord(&out2, &p2, &m), D3DXVECTOR2(12, 23));
  EXPECT_EQ(*D3DXVec2TransformNormal(&out2, &p2, &m), D3DXVECTOR2(2, 3));
  // A 2D point is taken as (x, y, 0, 1), so z is the translation's 30 alone.
  EXPECT_EQ(*D3DXVec2Transform(&v4, &p2, &m), D3DXVECTOR4(12, 23, 30, 1));

  // TransformCoord divides by w; Transform does not.
  const D3DXMATRIX proj = Mat({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1});
  const D3DXVECTOR3 q(2, 4, 3);
  // The 1 at the end of the third row makes w = z + 1 = 4, so (2, 4, 3) becomes (0.5, 1, 0.75).
  EXPECT_EQ(*D3DXVec3TransformCoord(&out, &q, &proj), D3DXVECTOR3(0.5f, 1, 0.75f));
  EXPECT_EQ(*D3DXVec3Transform(&v4, &q, &proj), D3DXVECTOR4(2, 4, 3, 4));

  // In place.
  out = p;
  D3DXVec3TransformCoord(&out, &out, &m);
  EXPECT_EQ(out, D3DXVECTOR3(12, 23, 34));
}

TEST(D3dxMatrix, InverseAndDeterminant) {
  const D3DXMATRIX cases[] = {
      Mat({2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 1, 2, 3, 1}),
      Mat({1, 2, 0, 1, 0, 1, 3, 0, 2, 0, 1, 1, 1, 1, 1, 2}),
      Mat({0.3f, -1.2f, 4, 0.5f, 2, 0.1f, -0.7f, 1, 1, 1, 1, 0, -3, 2, 0.25f, 1}),
  };
  for (const D3DXMATRIX& m : cases) {
    D3DXMATRIX inv, id;
    float det = 0;
    // ASSERT ends the test here on a null result, before the inverse is used in the products
    // below.
    ASSERT_NE(D3DXMatrixInverse(&inv, &det, &m), nullptr);
    EXPECT_FLOAT_EQ(det, D3DXMatrixDeterminant(&m));
    D3DXMatrixIdentity(&id);
    ExpectNear(m * inv, id, 1e-5f);
    ExpectNear(inv * m, id, 1e-5f);
  }
  // The upper 3x3 block is diagonal and the translation row adds nothing: 2 * 4 * 8 = 64.
  EXPECT_EQ(D3DXMatrixDeterminant(&cases[0]), 64.0f);
  // The first row's terms are 1*4 + 2*9 + 0 - 1*5 = 17.
  EXPECT_EQ(D3DXMatrixDeterminant(&cases[1]), 17.0f);  // expanded by hand along the first row

  // Singular: null result, output untouched, determinant still reported; a null determinant pointer is fine.
  const D3DXMATRIX singular = Mat({1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1});
  D3DXMATRIX out = cases[0];
  float det = 5;
  EXPECT_EQ(D3DXMatrixInverse(&out, &det, &singular), nullptr);
  EXPECT_EQ(det, 0.0f);
  EXPECT_EQ(out, cases[0]);
  EXPECT_EQ(D3DXMatrixInverse(&out, nullptr, &cases[0]), &out);
  D3DXMatrixInverse(&out, nullptr, &out);  // in place, back again
  ExpectNear(out, cases[0], 1e-6f);
}

TEST(D3dxMatrix, LookAtHandComputed) {
  D3DXMATRIX v;
  // The player's view: from (0, 0, -1) toward the origin, y up: a plain shift by one along z.
  const D3DXVECTOR3 eye0(0, 0, -1), origin(0, 0, 0), up(0, 1, 0);
  EXPECT_EQ(*D3DXMatrixLookAtLH(&v, &eye0, &origin, &up), Mat({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1}));

  // Looking along +x from (2, 3, 0): view x = -z world, view z = +x world.
  const D3DXVECTOR3 eye(2, 3, 0), at(3, 3, 0);
  // The view axes fill the columns, and the fourth row holds minus the eye's dot product with each
  // axis: 0, -3 and -2.
  EXPECT_EQ(*D3DXMatrixLookAtLH(&v, &eye, &at, &up), Mat({0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, -3, -2, 1}));
  D3DXVECTOR3 out;
  EXPECT_EQ(*D3DXVec3TransformCoord(&out, &at, &v), D3DXVECTOR3(0, 0, 1));

  // Right-handed: the target lies along -z of the view.
  EXPECT_EQ(*D3DXMatrixLookAtRH(&v, &eye, &at, &up), Mat({0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, -3, 2, 1}));
  // The view's z axis points from target to eye, which also reverses x and leaves y alone.
  EXPECT_EQ(*D3DXVec3TransformCoord(&out, &at, &v), D3DXVECTOR3(0, 0, -1));
}

TEST(D3dxMatrix, PerspectiveFovHandComputed) {
  D3DXMATRIX p;
  // pi/4, aspect 1, near 1, far 3000, as the glass-ball light sets it: cot(pi/8) = 2.41421356.
  D3DXMatrixPerspectiveFovLH(&p, kPi / 4, 1, 1, 3000);
  ExpectNear(
      p, Mat({2.4142136f, 0, 0, 0, 0, 2.4142136f, 0, 0, 0, 0, 3000.0f / 2999.0f, 1, 0, 0, -3000.0f / 2999.0f, 0}),
      1e-6f);
  D3DXMatrixPerspectiveFovLH(&p, kPi / 2, 2, 0.5f, 10);
  // The angle is vertical: cot(pi/4) = 1 scales y, and dividing by the aspect of 2 gives 0.5 for
  // x.
  ExpectNear(p, Mat({0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 10.0f / 9.5f, 1, 0, 0, -5.0f / 9.5f, 0}), 1e-6f);
  // Near and far planes land on depth 0 and 1 after the divide.
  D3DXVECTOR3 out;
  const D3DXVECTOR3 nearPt(0, 0, 0.5f), farPt(0, 0, 10);
  // The near point gives z = (0.5*10 - 5) / 9.5 = 0. The far one gives (10*10 - 5) / 9.5 = 10,
  // which w = 10 divides to 1.
  EXPECT_NEAR(D3DXVec3TransformCoord(&out, &nearPt, &p)->z, 0.0f, 1e-6f);
  EXPECT_NEAR(D3DXVec3TransformCoord(&out, &farPt, &p)->z, 1.0f, 1e-6f);

  D3DXMatrixPerspectiveFovRH(&p, kPi / 2, 2, 0.5f, 10);
  ExpectNear(p, Mat({0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -10.0f / 9.5f, -1, 0, 0, -5.0f / 9.5f, 0}), 1e-6f);
  // The right-handed form sets w = -z, so points in front of the camera have negative z.
  const D3DXVECTOR3 nearRh(0, 0, -0.5f), farRh(0, 0, -10);
  EXPECT_NEAR(D3DXVec3TransformCoord(&out, &nearRh, &p)->z, 0.0f, 1e-6f);
  EXPECT_NEAR(D3DXVec3TransformCoord(&out, &farRh, &p)->z, 1.0f, 1e-6f);
}

TEST(D3dxMatrix, OrthoOffCenterHandComputed) {
  D3DXMATRIX p;
  // The player's screen projection: (0, width, height, 0, -5000, 5000), y down.
  D3DXMatrixOrthoOffCenterLH(&p, 0, 800, 600, 0, -5000, 5000);
  // Putting the bottom at 600 and the top at 0 makes the y scale 2 / (0 - 600), which turns y
  // over. Depth -5000 maps to -0.5 + 0.5 = 0.
  EXPECT_EQ(p, Mat({2.0f / 800, 0, 0, 0, 0, -2.0f / 600, 0, 0, 0, 0, 1.0f / 10000, 0, -1, 1, 0.5f, 1}));
  D3DXVECTOR3 out;
  const D3DXVECTOR3 topLeft(0, 0, -5000), bottomRight(800, 600, 5000);
  EXPECT_EQ(*D3DXVec3TransformCoord(&out, &topLeft, &p), D3DXVECTOR3(-1, 1, 0));
  EXPECT_EQ(*D3DXVec3TransformCoord(&out, &bottomRight, &p), D3DXVECTOR3(1, -1, 1));

  // The right-handed form flips depth: z = -zn maps to 0, z = -zf to 1.
  D3DXMatrixOrthoOffCenterRH(&p, -2, 6, 11, 15, -1, 2000);
  ExpectNear(p, Mat({0.25f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, -1.0f / 2001, 0, -0.5f, -6.5f, 1.0f / 2001, 1}), 1e-7f);
  const D3DXVECTOR3 nearRh(-2, 11, 1), farRh(6, 15, -2000);
  ExpectNear(*D3DXVec3TransformCoord(&out, &nearRh, &p), D3DXVECTOR3(-1, -1, 0), 1e-6f);
  ExpectNear(*D3DXVec3TransformCoord(&out, &farRh, &p), D3DXVECTOR3(1, 1, 1), 1e-6f);

  // The centred forms are the off-centre forms about the origin.
  D3DXMATRIX centred, offCentre;
  // Each call needs its own output matrix. With a shared one, both returned pointers would lead to
  // the same object and the comparison could not fail.
  EXPECT_EQ(*D3DXMatrixOrthoLH(&centred, 8, 4, 1, 9), *D3DXMatrixOrthoOffCenterLH(&offCentre, -4, 4, -2, 2, 1, 9));
  EXPECT_EQ(*D3DXMatrixOrthoRH(&centred, 8, 4, 1, 9), *D3DXMatrixOrthoOffCenterRH(&offCentre, -4, 4, -2, 2, 1, 9));
}

TEST(D3dxQuaternion, MatchesMatricesAndConcatenatesInMatrixOrder) {
  const D3DXVECTOR3 axis(1, -2, 0.5f);
  D3DXQUATERNION q1, q2, q12;
  D3DXMATRIX m1, m2, mq;
  D3DXQuaternionRotationAxis(&q1, &axis, 0.8f);
  D3DXMatrixRotationAxis(&m1, &axis, 0.8f);
  ExpectNear(*D3DXMatrixRotationQuaternion(&mq, &q1), m1);

  const D3DXVECTOR3 zAxis(0, 0, 1);
  D3DXQuaternionRotationAxis(&q2, &zAxis, -1.1f);
  D3DXMatrixRotationZ(&m2, -1.1f);
  D3DXQuaternionMultiply(&q12, &q1, &q2);
  // The product must apply q1 first, as m1 * m2 does. The axes differ, so the swapped order would
  // give another rotation.
  ExpectNear(*D3DXMatrixRotationQuaternion(&mq, &q12), m1 * m2);
  ExpectNear(q1 * q2, q12);

  D3DXQUATERNION ypr;
  D3DXMATRIX mypr;
  D3DXQuaternionRotationYawPitchRoll(&ypr, 0.4f, -0.9f, 1.3f);
  D3DXMatrixRotationYawPitchRoll(&mypr, 0.4f, -0.9f, 1.3f);
  ExpectNear(*D3DXMatrixRotationQuaternion(&mq, &ypr), mypr);

  D3DXQUATERNION id, conj;
  D3DXQuaternionIdentity(&id);
  ExpectNear(q1 * id, q1);
  D3DXQuaternionConjugate(&conj, &q1);
  // The conjugate is the inverse only for a unit quaternion, which the length check below
  // confirms.
  ExpectNear(q1 * conj, id);
  EXPECT_NEAR(D3DXQuaternionLength(&q1), 1.0f, 1e-6f);
}

// A rotation's 3x3 trace is 1 + 2 cos(angle), so it falls to -1 at a half turn. There w is close
// to zero and cannot serve as a divisor, so the largest diagonal element must be used; about x the
// diagonal is (1, -1, -1).
TEST(D3dxQuaternion, FromMatrixRoundTripsThroughEveryBranch) {
  // Small angles take the trace branch; half turns about each axis take the three diagonal branches.
  struct Case {
    D3DXVECTOR3 axis;
    float angle;
  } cases[] = {{{0, 1, 0}, 0.3f}, {{1, 0, 0}, kPi}, {{0, 1, 0}, kPi}, {{0, 0, 1}, kPi}, {{1, 2, 3}, 2.9f}};
  for (const Case& k : cases) {
    D3DXMATRIX m, back;
    D3DXQUATERNION q;
    D3DXMatrixRotationAxis(&m, &k.axis, k.angle);
    D3DXQuaternionRotationMatrix(&q, &m);
    EXPECT_NEAR(D3DXQuaternionLength(&q), 1.0f, 1e-5f);
    // Comparing matrices instead of quaternions accepts either sign of q, since both give the same
    // rotation.
    ExpectNear(*D3DXMatrixRotationQuaternion(&back, &q), m, 2e-5f);
  }
}

TEST(D3dxQuaternion, SlerpEndpointsMidpointAndShorterArc) {
  const D3DXVECTOR3 zAxis(0, 0, 1);
  D3DXQUATERNION a, b, r, expected;
  D3DXQuaternionIdentity(&a);
  D3DXQuaternionRotationAxis(&b, &zAxis, kPi / 2);
  ExpectNear(*D3DXQuaternionSlerp(&r, &a, &b, 0), a);
  ExpectNear(*D3DXQuaternionSlerp(&r, &a, &b, 1), b);
  D3DXQuaternionRotationAxis(&expected, &zAxis, kPi / 4);
  ExpectNear(*D3DXQuaternionSlerp(&r, &a, &b, 0.5f), expected);

  // -b is the same rotation; the interpolation takes the shorter way and lands on the same midpoint.
  const D3DXQUATERNION negB = -b;
  // The dot product of a and -b is about -0.707, so one input has to be negated. The result must
  // keep the sign of a, because the comparison tells q from -q.
  ExpectNear(*D3DXQuaternionSlerp(&r, &a, &negB, 0.5f), expected);

  // Nearly equal inputs interpolate linearly without dividing by a vanishing sine.
  D3DXQUATERNION c;
  D3DXQuaternionRotationAxis(&c, &zAxis, 1e-4f);
  D3DXQuaternionSlerp(&r, &a, &c, 0.5f);
  // At this angle the dot product rounds to 1 in float, so the general formula would divide zero
  // by zero and give NaN.
  EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.w));
  // For small angles z is about half the angle: 0.5e-4 for c, and half of that at the midpoint.
  EXPECT_NEAR(r.z, 0.25e-4f, 1e-7f);
}

}  // namespace
