#pragma once
// Assertions on vectors for the geometry tests.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "archive_writer/archive_writer.h"
#include "core/archive_test_util.h"
#include "core/media_control.h"
#include "platform/math/d3dx_math.h"
#include "platform/sys/crt_rand.h"

namespace geometry_test {

// Runs a piece of code on a known stretch of the shared rand() sequence and tells afterwards how many
// numbers it drew and which. The caller's sequence is restored on destruction.
class ScriptedRand {
 public:
  // The sequence that follows `seed` as the generator's state.
  explicit ScriptedRand(uint32_t seed) : saved_(platform::RandState()), start_(seed) { Restart(); }
  // A sequence whose first number is `first` (0 .. 32767); the later ones follow from it.
  static ScriptedRand StartingWith(int first) {
    // The state after the draw has `first` in bits 16-30; step the generator back from there.
    const uint32_t after = static_cast<uint32_t>(first) << 16;
    uint32_t inverse = 214013u;  // Newton's iteration for the inverse of the odd multiplier mod 2^32
    for (int i = 0; i < 5; ++i) inverse *= 2u - 214013u * inverse;
    return ScriptedRand((after - 2531011u) * inverse);
  }
  ScriptedRand(const ScriptedRand& other) : saved_(other.saved_), start_(other.start_) { Restart(); }
  ScriptedRand& operator=(const ScriptedRand&) = delete;
  ~ScriptedRand() { platform::SetRandState(saved_); }

  void Restart() const { platform::SetRandState(start_); }
  // The i-th number of the sequence as rand() / 32767.
  float Drawn(int i) const {
    const uint32_t now = platform::RandState();
    platform::SetRandState(start_);
    float v = 0.0f;
    for (int k = 0; k <= i; ++k) v = platform::RandUnit();
    platform::SetRandState(now);
    return v;
  }
  // How many numbers were drawn since the start (or the last Restart).
  int Consumed() const {
    const uint32_t now = platform::RandState();
    uint32_t state = start_;
    for (int n = 0; n < 100000; ++n) {
      if (state == now) return n;
      state = state * 214013u + 2531011u;
    }
    return -1;
  }

 private:
  uint32_t saved_;
  uint32_t start_;
};

// Counts the changes a parameter announces while it is attached.
class ChangeCounter : public MediaControl {
 public:
  explicit ChangeCounter(MediaParam& param) : param_(&param) { param.AddListener(this); }
  ~ChangeCounter() override {
    if (param_ != nullptr) param_->RemoveListener(this);
  }
  void OnParamDestroyed() override { param_ = nullptr; }
  void OnParamChanged(MediaControl*) override { ++count; }
  int count = 0;

 private:
  MediaParam* param_;
};

// An archive over what a writer wrote, read from memory.
inline std::unique_ptr<archive_test::ArchiveOver> ReadBack(archive_writer::ArchiveWriter& w) {
  return std::make_unique<archive_test::ArchiveOver>(w.TakeData(), archive_test::SourceKind::Memory);
}

inline testing::AssertionResult Vec3Near(const char* ae, const char* be, const char*, const D3DXVECTOR3& a,
                                         const D3DXVECTOR3& b, float tolerance) {
  if (std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
      std::fabs(a.z - b.z) <= tolerance) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << ae << " = (" << a.x << ", " << a.y << ", " << a.z << ") differs from "
                                     << be << " = (" << b.x << ", " << b.y << ", " << b.z << ") by more than "
                                     << tolerance;
}

inline bool Finite(const D3DXVECTOR3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace geometry_test

#define EXPECT_VEC3_NEAR(a, b, tolerance) EXPECT_PRED_FORMAT3(geometry_test::Vec3Near, a, b, tolerance)
#define EXPECT_VEC3_FINITE(v) EXPECT_TRUE(geometry_test::Finite(v)) << #v
