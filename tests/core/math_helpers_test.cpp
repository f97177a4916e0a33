#include "core/math_helpers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/sys/crt_rand.h"

namespace {

void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& e, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, e.x, tol);
  EXPECT_NEAR(a.y, e.y, tol);
  EXPECT_NEAR(a.z, e.z, tol);
}

// Saves the shared rand() sequence and restores it, so the tests leave no trace in each other.
class SeededRand : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = platform::RandState();
    platform::SRand(1);  // first outputs 41, 18467, 6334
  }
  void TearDown() override { platform::SetRandState(saved_); }

 private:
  uint32_t saved_ = 0;
};

using RandomVectors = SeededRand;

TEST_F(RandomVectors, ArcDrawsOneAngleAndTurnsClockwiseOnScreen) {
  struct Case {
    float length, a, b;
    D3DXVECTOR3 expected;
  } fixed[] = {
      {2.5f, 0, 0, {2.5f, 0, 0}},
      {3, 90, 90, {0, -3, 0}},
      {1, 180, 180, {-1, 0, 0}},
      {1, -90, -90, {0, 1, 0}},
  };
  for (const Case& k : fixed) ExpectNear(RandomVectorInArc(k.length, k.a, k.b), k.expected);
  EXPECT_EQ(RandomVectorInArc(2.5f, 0, 0), D3DXVECTOR3(2.5f, 0, 0));  // exact for a zero angle

  platform::SRand(1);
  const D3DXVECTOR3 v = RandomVectorInArc(2, 10, 100);
  const double t = (10.0 + 41.0 / 32767.0 * 90.0) * 3.14159265358979 / 180.0;
  ExpectNear(v, D3DXVECTOR3(static_cast<float>(2 * std::cos(t)), static_cast<float>(-2 * std::sin(t)), 0));
  EXPECT_EQ(platform::Rand(), 18467) << "the arc draws exactly one rand()";
}

TEST_F(RandomVectors, ConeTiltsAboutYWithinHalfTheRange) {
  const D3DXVECTOR3 v = RandomVectorInCone(2, 0, 60);
  const double deg = 3.14159265358979 / 180.0;
  const double t = 41.0 / 32767.0 * 60.0 * deg;
  const double p = (-30.0 + 18467.0 / 32767.0 * 60.0) * deg;
  // (2 cos t, -2 sin t, 0) turned about y by +p: x' = x cos p, z' = -x sin p.
  ExpectNear(v,
             D3DXVECTOR3(static_cast<float>(2 * std::cos(t) * std::cos(p)), static_cast<float>(-2 * std::sin(t)),
                         static_cast<float>(-2 * std::cos(t) * std::sin(p))));
  EXPECT_EQ(platform::Rand(), 6334) << "the cone draws exactly two rand()";

  // A zero range gives no tilt: the arc's vector.
  ExpectNear(RandomVectorInCone(1, 90, 90), D3DXVECTOR3(0, -1, 0));
  // Every draw keeps the length.
  for (int i = 0; i < 50; ++i) {
    D3DXVECTOR3 d = RandomVectorInCone(4, 0, 360);
    EXPECT_NEAR(D3DXVec3Length(&d), 4.0f, 1e-5f);
  }
}

TEST(ScalingAboutPoint, KeepsThePivotAndScalesOffsetsFromIt) {
  const D3DXVECTOR3 pivot(10, -20, 5);
  const D3DXMATRIX m = ScalingAboutPoint(pivot, 2, 3, 0.5f);
  D3DXVECTOR3 out;
  EXPECT_EQ(*D3DXVec3TransformCoord(&out, &pivot, &m), pivot);
  const D3DXVECTOR3 p(11, -18, 9);  // pivot + (1, 2, 4)
  EXPECT_EQ(*D3DXVec3TransformCoord(&out, &p, &m), D3DXVECTOR3(12, -14, 7));
  // The translation row is pivot - S pivot.
  EXPECT_EQ(m._41, -10.0f);
  EXPECT_EQ(m._42, 40.0f);
  EXPECT_EQ(m._43, 2.5f);
}

TEST(RotationBetweenVectors, TurnsSecondVectorOntoFirst) {
  struct Case {
    D3DXVECTOR3 a, b;
    float m00, m01, m10;  // m11 == m00
  } cases[] = {
      {{1, 0, 0}, {0, 1, 0}, 0, -1, 1},  {{0, 1, 0}, {1, 0, 0}, 0, 1, -1},
      {{1, 0, 0}, {1, 0, 0}, 1, 0, 0},    // parallel: identity
      {{0, 0, 0}, {1, 0, 0}, 1, 0, 0},    // a particle at rest keeps its rotation
      {{-1, 0, 0}, {1, 0, 0}, -1, 0, 0},  // opposite: the half turn
      {{0, -1, 0}, {0, 1, 0}, -1, 0, 0},
  };
  for (const Case& k : cases) {
    const D3DXMATRIX m = RotationBetweenVectors(k.a, k.b);
    EXPECT_EQ(m._11, k.m00);
    EXPECT_EQ(m._22, k.m00);
    EXPECT_EQ(m._12, k.m01);
    EXPECT_EQ(m._21, k.m10);
    EXPECT_EQ(m._33, 1.0f);
    EXPECT_EQ(m._44, 1.0f);
  }
  // For unit vectors in the plane, b * M == a, on both sides of the half turn.
  for (float deg : {30.0f, 135.0f, -100.0f, 179.9f, -179.9f}) {
    const float r = deg * 3.1415927f / 180.0f;
    const D3DXVECTOR3 a(std::cos(r), std::sin(r), 0), b(1, 0, 0);
    const D3DXMATRIX m = RotationBetweenVectors(a, b);
    D3DXVECTOR3 out;
    ExpectNear(*D3DXVec3TransformCoord(&out, &b, &m), a);
  }
}

}  // namespace
