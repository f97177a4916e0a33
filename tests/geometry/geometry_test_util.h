#pragma once
// Assertions on vectors for the geometry tests.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "archive_writer/archive_writer.h"
#include "core/archive_test_util.h"
#include "core/media_control.h"
#include "platform/math/d3dx_math.h"

namespace geometry_test {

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
  if (std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << ae << " = (" << a.x << ", " << a.y << ", " << a.z << ") differs from " << be
                                     << " = (" << b.x << ", " << b.y << ", " << b.z << ") by more than " << tolerance;
}

inline bool Finite(const D3DXVECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace geometry_test

#define EXPECT_VEC3_NEAR(a, b, tolerance) EXPECT_PRED_FORMAT3(geometry_test::Vec3Near, a, b, tolerance)
#define EXPECT_VEC3_FINITE(v) EXPECT_TRUE(geometry_test::Finite(v)) << #v
