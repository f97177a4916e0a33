/*
 * Building blocks the particle tests share. ScriptedTransform stands in for a real transform and
 * writes its calls into a journal the test owns, so one journal handed to several transforms shows
 * the order in which they ran. The matrix helpers build expected values, and EXPECT_MATRIX_NEAR
 * passes its arguments to MatrixNear, which reports the first element that differs.
 */
#pragma once
// Helpers for the particle tests: transforms that record what they saw, and matrix comparisons.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "geometry/geometry_test_util.h"
#include "particles/kernel/particle.h"
#include "platform/math/d3dx_math.h"

namespace particle_test {

using geometry_test::ScriptedRand;

// A transform that runs a given function and logs its name into a shared journal.
class ScriptedTransform : public QVK_PtclTransform {
 public:
  ScriptedTransform(std::vector<int>* journal, int id, std::function<bool(float, QVK_Particle&)> step = nullptr)
      : journal_(journal), id_(id), step_(std::move(step)) {}
  bool Step(float dt, QVK_Particle& particle) override {
    journal_->push_back(id_);
    return step_ ? step_(dt, particle) : true;
  }
  // Logged as the negated id, so ids must be non-zero for the journal to tell this call from a
  // step.
  void Init(QVK_Particle&) override { journal_->push_back(-id_); }

 private:
  std::vector<int>* journal_;
  int id_;
  std::function<bool(float, QVK_Particle&)> step_;
};

inline ParticleHandle MakeParticle(const D3DXVECTOR3& at = {0.0f, 0.0f, 0.0f}) {
  return ParticleHandle(new QVK_Particle(at));
}

inline testing::AssertionResult MatrixNear(const char* ae, const char* be, const char*, const D3DXMATRIX& a,
                                           const D3DXMATRIX& b, float tolerance) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      // A negated <= makes a NaN difference fail, since the comparison is then false.
      if (!(std::fabs(a.m[r][c] - b.m[r][c]) <= tolerance)) {
        return testing::AssertionFailure() << ae << " and " << be << " differ at (" << r << ", " << c
                                           << "): " << a.m[r][c] << " vs " << b.m[r][c];
      }
    }
  }
  return testing::AssertionSuccess();
}

inline D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

inline D3DXMATRIX ScalingAbout(const D3DXVECTOR3& p, float s) {
  D3DXMATRIX a, b, c;
  D3DXMatrixTranslation(&a, -p.x, -p.y, -p.z);
  D3DXMatrixScaling(&b, s, s, s);
  D3DXMatrixTranslation(&c, p.x, p.y, p.z);
  // Row vectors: the leftmost factor acts first. With p.x = 2 and s = 3, x = 3 goes to 1, 3, then
  // 5.
  return a * b * c;
}

inline D3DXVECTOR3 Transform(const D3DXMATRIX& m, const D3DXVECTOR3& p) {
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &p, &m);
  return out;
}

}  // namespace particle_test

#define EXPECT_MATRIX_NEAR(a, b, tolerance) EXPECT_PRED_FORMAT3(particle_test::MatrixNear, a, b, tolerance)
