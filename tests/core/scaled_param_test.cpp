/*
 * Exercises parameters that keep a raw number and derive a usable value from it: raw × scale +
 * offset for the scaled kinds, and radians, direction vectors and matrices for the angle kinds. A
 * change through SetValue reaches the parameter's own listeners, one keeping a snapshot and one
 * recomputing the result, as well as listeners added from outside; a plain store to value reaches
 * none of them. Since a parameter in effect listens to itself, the tests look closely at copies,
 * which have to recompute themselves and not their source. Sector directions also draw on a shared
 * random sequence, which has to be seeded before a draw can be predicted.
 */
#include "core/scaled_param.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/angle_param.h"
#include "core/media_quad.h"
#include "core/param_test_util.h"
#include "platform/sys/crt_rand.h"

namespace {

using Counter = param_test::ChangeCounter;

TEST(ScaledParam, KindsMapRawValuesToResults) {
  struct Case {
    std::string kind;
    // Each row builds its parameter through a factory, because the kinds are different classes and
    // every row needs a fresh one that no earlier SetValue has touched.
    std::function<std::unique_ptr<UINTSclaleTo<float>>()> make;
    unsigned int raw;
    float expected;
  };
  auto plain = [] { return std::make_unique<UINTSclaleTo<float>>(); };
  auto time = [] { return std::make_unique<TimeParam>(); };
  auto angle = [] { return std::make_unique<QVK_Angle>(); };
  auto jitter = [] { return std::make_unique<QVK_JitterMediaPrm>(); };
  auto alpha = [] { return std::make_unique<QVK_SmartAlpha>(); };
  auto speed = [] { return std::make_unique<MediaSpeedParam>(); };
  const Case cases[] = {
      {"plain", plain, 0, 0.0f},
      {"plain", plain, 7, 7.0f},
      {"time", time, 0, 0.0f},
      {"time", time, 250, 2.5f},
      // 3e9 is above 2^31: it converts as an unsigned number, never as a negative one.
      {"time", time, 3000000000u, 3.0e7f},
      {"angle", angle, 180, 3.1415925f},
      {"jitter", jitter, 0, 1.0f},
      {"jitter", jitter, 25, 0.75f},
      {"jitter", jitter, 100, 0.0f},
      {"jitter", jitter, 150, -0.5f},
      {"alpha", alpha, 40, 0.6f},
      {"speed", speed, 1, 1.0f},
      {"speed", speed, 250, 250.0f},
  };
  for (const Case& c : cases) {
    auto param = c.make();
    // A raw value equal to the current one notifies nobody, so the speed row with raw 1, where
    // that kind starts, checks the result set up at construction rather than a recomputed one.
    param->SetValue(c.raw);
    // The tolerance has a relative and an absolute part: at 3.0e7 it allows about 30, where
    // neighbouring floats are already 2 apart, and at an expected 0 the absolute 1e-6 remains.
    EXPECT_NEAR(param->result, c.expected, std::abs(c.expected) * 1e-6f + 1e-6f) << c.kind << " raw " << c.raw;
    EXPECT_EQ(param->undo.Snapshot(), c.raw) << c.kind;
  }
}

// A scale of −2.55 with offset 255 turns a percentage into a falling byte. Raw 100 lands on 0 give
// or take float rounding, and both clamping and truncation keep a tiny error on either side of it
// at 0.
TEST(ScaledParam, ByteResultsAreClampedNotWrapped) {
  struct Case {
    float scale, offset;
    unsigned int raw;
    unsigned char expected;
  };
  const Case cases[] = {
      {-2.55f, 255.0f, 0, 255},
      {-2.55f, 255.0f, 50, 127},  // 127.5 truncated
      {-2.55f, 255.0f, 100, 0},
      {-2.55f, 255.0f, 101, 0},  // wrapping would give 254
      {-2.55f, 255.0f, 4000000000u, 0},
      {3.0f, 0.0f, 100, 255},  // wrapping would give 300 & 0xFF = 44
      {1.0f, 0.0f, 77, 77},
  };
  for (const Case& c : cases) {
    UINTSclaleTo<unsigned char> opacity;
    // Configure takes scale, offset and raw value together, and the result has to be up to date as
    // soon as it returns, with no SetValue after it.
    opacity.Configure(c.scale, c.offset, c.raw);
    EXPECT_EQ(opacity.result, c.expected) << c.scale << " " << c.offset << " raw " << c.raw;
  }
}

TEST(ScaledParam, ListenerOrderAndNotifications) {
  Counter counter;
  TimeParam time;
  // The parameter registers two listeners of its own while it is constructed, the snapshot before
  // the recompute, so the counter added below takes third place.
  ASSERT_EQ(time.ListenerCount(), 2u);
  EXPECT_EQ(time.Listeners()[0], &time.undo);
  EXPECT_EQ(time.Listeners()[1], &time.recompute);
  time.AddListener(&counter);
  time.SetValue(250);
  time.SetValue(250);  // same raw: no notification, nothing recomputed
  EXPECT_EQ(counter.changes, 1);

  // A direct store leaves the result stale until someone notifies.
  time.value = 500;
  EXPECT_FLOAT_EQ(time.result, 2.5f);
  // With the raw value already stored, this call alone brings the result up to date: 500 × 0.01 =
  // 5.
  time.NotifyListeners(nullptr);
  EXPECT_FLOAT_EQ(time.result, 5.0f);
  time.RemoveListener(&counter);
}

TEST(ScaledParam, CopiesAndAssignmentsCarryScaleAndOffset) {
  QVK_Angle angle;
  angle.SetValue(90);
  QVK_Angle copy(angle);
  EXPECT_EQ(copy.scale, QVK_Angle::kDegreesToRadians);
  EXPECT_EQ(copy.value, 90u);
  EXPECT_FLOAT_EQ(copy.result, angle.result);
  EXPECT_EQ(copy.undo.Snapshot(), 90u);
  // The recompute listener holds the address of the parameter it serves. Had the copy taken that
  // address over from the original, its SetValue below would refresh the wrong object.
  EXPECT_EQ(copy.recompute.Watched(), &copy);
  copy.SetValue(180);  // the copy recomputes itself, not the original
  EXPECT_NEAR(copy.result, 3.1415925f, 1e-6f);
  EXPECT_NEAR(angle.result, 1.5707963f, 1e-6f);

  // Member-wise assignment copies scale and offset and tells the target's listeners once, even
  // when the raw value does not change.
  Counter counter;
  UINTSclaleTo<float> target(0.5f, 1.0f, 4);
  target.AddListener(&counter);
  UINTSclaleTo<float> source(0.01f, 0.0f, 4);
  // Until here the target's result is 0.5 × 4 + 1 = 3. Both sides hold raw 4, so a SetValue would
  // be silent; the assignment has to recompute regardless, giving 4 × 0.01 = 0.04.
  target = source;
  EXPECT_EQ(target.scale, 0.01f);
  EXPECT_EQ(target.offset, 0.0f);
  EXPECT_FLOAT_EQ(target.result, 0.04f);
  EXPECT_EQ(counter.changes, 1);
  target.RemoveListener(&counter);
}

TEST(ScaledParam, SpeedStartsAtOneWithAFreshClock) {
  MediaSpeedParam speed;
  EXPECT_EQ(speed.value, 1u);
  EXPECT_EQ(speed.result, 1.0f);
  EXPECT_EQ(speed.undo.Snapshot(), 1u);
  EXPECT_EQ(speed.lastStep, 0.0f);
  EXPECT_EQ(speed.localTime, 0.0f);
  // Every finite clock reading lies below plus infinity, so the first Tick looks like a clock that
  // went back and yields a step of 0, however large the reading is.
  EXPECT_TRUE(std::isinf(speed.lastClock) && speed.lastClock > 0);

  struct Step {
    float clock, expectedStep;
  };
  // The rows run in order on one parameter, each measured from the clock before it. The last one
  // gives 0.05 only because the lower reading 7.0 was kept as the new starting point; measured
  // from 8.1 it would give 0.
  const Step steps[] = {
      {5.0f, 0.0f},  // the first advance is a step of 0
      {5.1f, 0.1f},  // an ordinary frame
      {8.1f, 0.2f},  // a long pause counts as at most 0.2 s
      {7.0f, 0.0f},  // a clock that went back advances nothing
      {7.05f, 0.05f},
  };
  float total = 0.0f;
  for (const Step& s : steps) {
    EXPECT_NEAR(speed.Tick(s.clock), s.expectedStep, 1e-5f) << s.clock;
    EXPECT_NEAR(speed.lastStep, s.expectedStep, 1e-5f);
    total += s.expectedStep;
  }
  EXPECT_NEAR(speed.localTime, total, 1e-5f);

  MediaSpeedParam doubled;
  doubled.Configure(0.01f, 0.0f, 200);
  // This Tick only sets the starting clock. The speed is 200 × 0.01 = 2, and it multiplies the
  // step after the pause limit has been applied.
  doubled.Tick(0.0f);
  EXPECT_NEAR(doubled.Tick(0.5f), 0.4f, 1e-6f);  // 2 × min(0.5, 0.2)
  MediaSpeedParam copy(doubled);
  EXPECT_EQ(copy.localTime, doubled.localTime);
  EXPECT_EQ(copy.lastClock, 0.5f);
  EXPECT_FLOAT_EQ(copy.result, 2.0f);
}

TEST(ScaledParam, MediaFloatFollowsChangesButNotDirectWrites) {
  MediaFloat<unsigned int> wobble(3.0f, 0.0f, 0);
  wobble.SetValue(2);
  EXPECT_EQ(wobble.result, 6.0f);
  wobble.value = 5;
  // Still 3 × 2 from the last notified change; the stored 5 would give 15.
  EXPECT_EQ(wobble.result, 6.0f);
  MediaFloat<unsigned int> copy(wobble);
  EXPECT_EQ(copy.scale, 3.0f);
  copy.SetValue(1);
  EXPECT_EQ(copy.result, 3.0f);
  EXPECT_EQ(wobble.result, 6.0f);
  // The copy must list its own snapshot and itself. Entries taken over from wobble would make a
  // change in one object recompute the other.
  EXPECT_EQ(copy.Listeners(), (std::vector<MediaControl*>{&copy.undo, static_cast<MediaControl*>(&copy)}));
}

// The two angle kinds turn in opposite senses; the look of stored scenes depends on it.
TEST(AngleParam, SmartAngleAndDirectionTurnOppositeWays) {
  QVK_SmartAngle angle(90);
  EXPECT_NEAR(angle.radians, 1.5707964f, 1e-7f);
  // The smart angle points at (cos, −sin), so 90° gives (0, −1), while MediaDirection below points
  // at (cos, sin) and gives (0, 1).
  EXPECT_NEAR(angle.direction.x, 0.0f, 1e-6f);
  EXPECT_NEAR(angle.direction.y, -1.0f, 1e-6f);
  // The second matrix is the transpose of the first, which for a rotation flips the sign of the
  // off-diagonal sine; the tolerance of 0 asks for exactly the same magnitude.
  EXPECT_NEAR(angle.rotationT._12, -angle.rotation._12, 0.0f);

  MediaDirection direction(90);
  EXPECT_NEAR(direction.direction.x, 0.0f, 1e-6f);
  EXPECT_NEAR(direction.direction.y, 1.0f, 1e-6f);
  EXPECT_NEAR(direction.perpendicular.x, -1.0f, 1e-6f);
  EXPECT_NEAR(direction.perpendicular.y, 0.0f, 1e-6f);

  // Derived values follow every change, and copies derive their own.
  angle.SetValue(0);
  EXPECT_NEAR(angle.direction.x, 1.0f, 1e-6f);
  direction.SetValue(180);
  MediaDirection copy(direction);
  EXPECT_NEAR(copy.direction.x, -1.0f, 1e-6f);
  copy.SetValue(0);
  EXPECT_NEAR(copy.direction.x, 1.0f, 1e-6f);
  EXPECT_NEAR(direction.direction.x, -1.0f, 1e-6f);
  QVK_SmartAngle assigned;
  // The source is a temporary that is gone after this statement, so the target's derived values
  // must not depend on it. At 270° −sin is +1.
  assigned = QVK_SmartAngle(270);
  EXPECT_NEAR(assigned.direction.y, 1.0f, 1e-6f);
}

TEST(AngleParam, SectorScattersAroundTheMirroredDirection) {
  MediaSector sector;
  D3DXVECTOR3 d = sector.RandomDirection();
  EXPECT_NEAR(d.x, 1.0f, 1e-6f);
  EXPECT_NEAR(d.y, 0.0f, 1e-6f);
  sector.SetValue(90);
  d = sector.RandomDirection();  // MediaDirection points at +90°, the sector's draws at −90°
  EXPECT_NEAR(d.x, 0.0f, 1e-6f);
  EXPECT_NEAR(d.y, -1.0f, 1e-6f);

  // One draw from the shared sequence per direction: seed 1 gives 41 first.
  sector.SetValue(0);
  sector.spread.SetValue(30);
  platform::SRand(1);
  d = sector.RandomDirection();
  // Maps a draw of 0 to 32767 onto −30° to +30°, a range twice the spread wide.
  const float u = 41.0f / 32767.0f * 60.0f - 30.0f;  // ≈ −29.92°
  // The offset is subtracted from a full turn: 360 + 29.92 = 389.92°, the same direction as
  // 29.92°, so d is about (0.867, 0.499).
  const float a = (360.0f - u) * 3.1415927f / 180.0f;
  EXPECT_NEAR(d.x, std::cos(a), 1e-5f);
  EXPECT_NEAR(d.y, std::sin(a), 1e-5f);
  EXPECT_GT(d.y, 0.0f);  // a negative offset turns the draw towards +y
  // 18467 is the second number after seed 1, so the direction used up exactly one. Another draw
  // inside RandomDirection would shift the sequence for its other users.
  EXPECT_EQ(platform::Rand(), 18467);
}

TEST(MediaQuadTest, SetRectStoresCornersSilently) {
  Counter counter;
  MediaQuad quad;
  for (auto& corner : quad.corners) EXPECT_EQ(corner.value, D3DXVECTOR3(0, 0, 0));
  quad.AddListener(&counter);
  quad.corners[0].AddListener(&counter);
  // Width 4 and height 2 are spread evenly about the centre: x is 10 ∓ 2, y is 20 ∓ 1, and each
  // corner takes the centre's z. The corners go low x first, and low y before high y within each
  // pair.
  quad.SetRect(4, 2, D3DXVECTOR3(10, 20, 5));
  EXPECT_EQ(quad.corners[0].value, D3DXVECTOR3(8, 19, 5));
  EXPECT_EQ(quad.corners[1].value, D3DXVECTOR3(8, 21, 5));
  EXPECT_EQ(quad.corners[2].value, D3DXVECTOR3(12, 19, 5));
  EXPECT_EQ(quad.corners[3].value, D3DXVECTOR3(12, 21, 5));
  EXPECT_EQ(counter.changes, 0);
  MediaQuad copy(quad);
  EXPECT_EQ(copy.corners[3].value, D3DXVECTOR3(12, 21, 5));
  // The counter is still attached to quad here; a copy does not inherit listeners, so nothing has
  // to be removed from it.
  EXPECT_EQ(copy.ListenerCount(), 0u);
  quad.RemoveListener(&counter);
  quad.corners[0].RemoveListener(&counter);
}

}  // namespace
