/*
 * Checks how time-driven controllers produce factors and how those factors reach the parameters
 * they drive. A time context turns clock readings into steps, evaluates each listed controller
 * that has a target and passes the factor to that target's ApplyChrono, which a wrapper multiplies
 * into its own value. Wrappers register their controllers with whichever context is current at the
 * time, so tests install one with a scoped object first. Letting go is done by clearing a
 * controller's target; the list itself is pruned at the next Advance. The last tests cover the
 * archive form of controllers and of the block that replaces one.
 */
#include "render/time_context.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "archive_writer/archive_writer.h"
#include "core/archive_test_util.h"
#include "render/chrono_wrap.h"

namespace {

using archive_test::ArchiveOver;
using archive_test::SourceKind;
using archive_writer::ArchiveWriter;

// A controller that always gives the same factor and counts its evaluations.
class FixedChrono : public QVK_ChronoCtrl {
 public:
  explicit FixedChrono(float factor) : factor(factor) {}
  const char* GetClassName() const override { return "FixedChrono"; }
  void Reset() override {}
  float Evaluate(float time) override {
    ++evaluations;
    lastTime = time;
    return factor;
  }
  float factor;
  int evaluations = 0;
  float lastTime = -1.0f;
};

class Recorder : public QVK_ChronePrm {
 public:
  void ApplyChrono(float factor) override { factors.push_back(factor); }
  std::vector<float> factors;
};

// The raw controller is handed straight to the smart pointer, which owns it from then on. A null
// target suits both an orphan and a controller meant for SetController, which fills the target in.
DS_SafePtr<QVK_ChronoCtrl> Fixed(float factor, QVK_ChronePrm* target) {
  auto* controller = new FixedChrono(factor);
  controller->target = target;
  return DS_SafePtr<QVK_ChronoCtrl>(controller);
}

TEST(ChronoDefault, DisabledOrEmptyGivesOne) {
  QVK_Chrono_Default chrono;
  for (float t : {0.0f, 0.5f, 7.0f}) EXPECT_EQ(chrono.Evaluate(t), 1.0f);
  // Even while disabled, the controller moves its switch time up to the last time evaluated.
  EXPECT_EQ(chrono.switchTime, 7.0f);
  EXPECT_EQ(chrono.phase, QVK_Chrono_Default::kPause);
  chrono.enable.value = 1;
  chrono.activeDuration.value = 0.0f;
  chrono.pauseDuration.value = 0.0f;
  EXPECT_EQ(chrono.Evaluate(9.0f), 1.0f);
}

TEST(ChronoDefault, AlternatesActiveAndPausePhases) {
  struct Case {
    const char* name;
    float active, pause;
    unsigned int amplitudeRaw, jitterRaw;
    std::vector<std::pair<float, float>> timesAndValues;  // evaluated in order after Reset
  };
  const Case cases[] = {
      {"2 on, 1 off, half amplitude", 2, 1, 50, 0, {{0.5f, 0.5f}, {2.5f, 0.0f}, {3.5f, 0.5f}}},
      {"full jitter silences", 2, 1, 100, 100, {{0.5f, 0.0f}}},
      // Far ahead: every phase in between is stepped through; 1000.5 lies 1.5 s into a cycle.
      {"far ahead", 2, 1, 100, 0, {{1000.5f, 1.0f}, {1001.2f, 0.0f}}},
      // A phase of zero length takes no time.
      {"no pause", 1, 0, 100, 0, {{0.5f, 1.0f}, {1.5f, 1.0f}, {7.25f, 1.0f}}},
      {"no active phase", 0, 1, 100, 0, {{0.5f, 0.0f}, {3.5f, 0.0f}}},
  };
  for (const Case& c : cases) {
    QVK_Chrono_Default chrono;
    chrono.enable.value = 1;
    chrono.activeDuration.value = c.active;
    chrono.pauseDuration.value = c.pause;
    chrono.amplitude.value.SetValue(c.amplitudeRaw);
    chrono.amplitude.jitter.SetValue(c.jitterRaw);
    chrono.Reset();
    // One controller serves all times of a case and carries its phase along, so the times must
    // ascend. With 2 s on and 1 s off, 2.5 falls in the pause and 3.5 is 0.5 s into the second
    // cycle, active again.
    for (auto [t, expected] : c.timesAndValues)
      EXPECT_NEAR(chrono.Evaluate(t), expected, 1e-5f) << c.name << " t=" << t;
  }
}

TEST(ChronoDefault, ActivePhaseFollowsTheGraphOverItsProgress) {
  QVK_Chrono_Default chrono;
  chrono.enable.value = 1;
  chrono.activeDuration.value = 2.0f;
  chrono.amplitude.graph.SetGraph(DS_SafePtr<QVK_VGraph>(new QVK_VGraph_StraightLine));  // 1 − x
  chrono.Reset();
  EXPECT_NEAR(chrono.Evaluate(0.5f), 0.75f, 1e-6f);  // progress 0.25
  // Progress is elapsed time over the active duration, not seconds: 1.5 / 2 = 0.75, and the line
  // gives 1 − 0.75.
  EXPECT_NEAR(chrono.Evaluate(1.5f), 0.25f, 1e-6f);
}

// Stepping phase by phase cannot be relied on to finish here. Near 1e6 neighbouring floats lie
// 0.0625 apart, so adding 1e-7 leaves the switch time unchanged and a plain loop would never reach
// the requested time.
TEST(ChronoDefault, MalformedDurationsNeverHang) {
  struct Case {
    float active, pause, time;
  };
  const Case cases[] = {
      {-1.0f, 1.0f, 50.0f},   // a negative phase counts as none
      {-1.0f, -1.0f, 50.0f},  // both: as if both were 0
      {1e-7f, 1e-7f, 1e6f},   // too small to move the switch time at all
      {1e-3f, 0.0f, 1e5f},    // a hundred million phases to step through
  };
  for (const Case& c : cases) {
    QVK_Chrono_Default chrono;
    chrono.enable.value = 1;
    chrono.activeDuration.value = c.active;
    chrono.pauseDuration.value = c.pause;
    chrono.Reset();
    const float value = chrono.Evaluate(c.time);
    // Which phase the controller lands in is left open for such input, so just the range of the
    // factor is checked, and below that the switch time has caught up to within a second.
    EXPECT_GE(value, 0.0f) << c.active << " " << c.pause;
    EXPECT_LE(value, 1.0f) << c.active << " " << c.pause;
    EXPECT_GT(chrono.switchTime, c.time - 1.0f);
  }
}

TEST(TimeContext, EvaluatesDrivenControllersAndDropsTheRest) {
  DS_TimeContext context;
  Recorder first, last;
  auto a = Fixed(0.25f, &first);
  auto orphan = Fixed(0.5f, nullptr);
  auto b = Fixed(0.75f, &last);
  // The list mixes two driven controllers with one lacking a target, a null pointer and a pointer
  // with an empty block. The first Advance must drop the middle three without disturbing the order
  // of the others.
  context.controllers = {a, orphan, DS_SafePtr<QVK_ChronoCtrl>(), DS_SafePtr<QVK_ChronoCtrl>::WithEmptyBlock(), b};

  context.Advance(10.0f);  // the first advance is a step of 0
  EXPECT_EQ(context.Time(), 0.0f);
  EXPECT_EQ(context.controllers, (std::vector<DS_SafePtr<QVK_ChronoCtrl>>{a, b}));
  EXPECT_EQ(first.factors, std::vector<float>{0.25f});
  EXPECT_EQ(last.factors, std::vector<float>{0.75f});

  context.Advance(13.0f);  // a 3 s frame counts 0.2 s
  EXPECT_NEAR(context.Time(), 0.2f, 1e-6f);
  EXPECT_NEAR(static_cast<FixedChrono&>(*b).lastTime, 0.2f, 1e-6f);
  context.Advance(12.0f);  // a clock that went back advances nothing
  EXPECT_NEAR(context.Time(), 0.2f, 1e-6f);

  a->target = nullptr;  // its parameter went away: dropped at the next frame, the rest still run
  context.Advance(12.1f);
  EXPECT_EQ(context.controllers.size(), 1u);
  // Four advances were made, and the one with the clock going back still evaluated the
  // controllers, with a step of 0. The first recorder missed just the last advance, hence 3
  // against 4.
  EXPECT_EQ(first.factors.size(), 3u);
  EXPECT_EQ(last.factors.size(), 4u);
}

TEST(ChronoWrapTest, DrivenValueFollowsTheControllerOncePerFrame) {
  DS_TimeContext context;
  ScopedTimeContext current(&context);
  // Held by pointer so that the owner can be destroyed midway while the context lives on.
  auto wrapper = std::make_unique<ChronoWrap<UINTSclaleTo<float>>>();
  ASSERT_EQ(context.controllers.size(), 1u);  // its default controller registered itself
  EXPECT_EQ(context.controllers[0]->target, static_cast<QVK_ChronePrm*>(wrapper.get()));
  EXPECT_EQ(wrapper->chronoValue, 0.0f);
  EXPECT_EQ(wrapper->chronoTag, 1);
  wrapper->Configure(0.01f, 0.0f, 100);
  wrapper->SetController(Fixed(0.5f, nullptr));
  ASSERT_EQ(context.controllers.size(), 2u);
  // The replaced controller can still be inspected because the context's list holds it until the
  // next Advance.
  EXPECT_EQ(context.controllers[0]->target, nullptr);  // the replaced controller lets go

  context.Advance(0.0f);
  EXPECT_EQ(context.controllers.size(), 1u);
  // Raw 100 scaled by 0.01 is 1, times the factor 0.5; after SetValue(50) the same sum gives 0.25,
  // but not before the controller is evaluated again.
  EXPECT_FLOAT_EQ(wrapper->chronoValue, 0.5f);
  wrapper->SetValue(50);
  EXPECT_FLOAT_EQ(wrapper->chronoValue, 0.5f);  // until the next frame
  context.Advance(0.1f);
  EXPECT_FLOAT_EQ(wrapper->chronoValue, 0.25f);

  // The unsigned form scales the raw value.
  ChronoWrap<MediaParamT<unsigned int>> count;
  count.value = 10;
  count.SetController(Fixed(0.3f, nullptr));
  context.Advance(0.2f);
  EXPECT_FLOAT_EQ(count.chronoValue, 3.0f);

  // Destroying the owner leaves a controller without a target, which the next frame removes.
  const size_t before = context.controllers.size();
  wrapper.reset();
  context.Advance(0.3f);
  EXPECT_EQ(context.controllers.size(), before - 1);
}

TEST(ChronoWrapTest, WithoutATimeContextNothingIsRegistered) {
  ASSERT_EQ(CurrentTimeContext(), nullptr);
  ChronoWrap<QVK_SmartAlpha> alpha;
  ASSERT_TRUE(alpha.chrono.value);
  EXPECT_EQ(alpha.chrono.value->target, static_cast<QVK_ChronePrm*>(&alpha));
  alpha.SetValue(40);
  // Without a context no frame calls this, so the factor is applied by hand. The expected 0.3 is
  // 0.6 × 0.5, where 0.6 is 1 − 0.4 for the raw value 40.
  alpha.ApplyChrono(0.5f);
  EXPECT_FLOAT_EQ(alpha.chronoValue, 0.3f);
}

// Writes a controller record in the order the reader expects: the derived header and its own
// fields, the amplitude with its graph's header nested around the base graph's, then the base
// controller's header last. Returning the writer lets a caller append whatever follows the record.
ArchiveWriter& WriteDefaultChrono(ArchiveWriter& w, int enable, float active, float pause, unsigned int raw) {
  w.ClassHeader(u"QVK_Chrono_Default", 1).Int(enable).Float(active).Float(pause);
  w.ClassHeader(u"QVK_VGraph_Const", 1).ClassHeader(u"QVK_VGraph", 1);
  w.UInt(raw).UInt(0);
  return w.ClassHeader(u"QVK_ChronoCtrl", 1);
}

TEST(ChronoRecords, ControllerRecordRoundTrip) {
  // Reading creates objects from the class names in the stream, so the classes have to be
  // registered first.
  RegisterGraphClasses();
  RegisterChronoClasses();
  ArchiveWriter w;
  WriteDefaultChrono(w, 1, 2.0f, 0.5f, 80).UInt(0x5EED);
  for (SourceKind kind : {SourceKind::Memory, SourceKind::File}) {
    ArchiveOver in(w.Data(), kind);
    auto controller = in.archive().ReadObject<QVK_ChronoCtrl>();
    ASSERT_TRUE(controller);
    auto& chrono = static_cast<QVK_Chrono_Default&>(*controller);
    EXPECT_EQ(chrono.enable.value, 1);
    EXPECT_EQ(chrono.activeDuration.value, 2.0f);
    EXPECT_EQ(chrono.pauseDuration.value, 0.5f);
    EXPECT_FLOAT_EQ(chrono.amplitude.value.result, 0.8f);
    EXPECT_EQ(chrono.phase, QVK_Chrono_Default::kPause);
    uint32_t next = 0;
    // The marker follows the record directly; reading it back intact shows that the controller
    // consumed exactly its own bytes.
    in.stream().ReadULong(next);
    EXPECT_EQ(next, 0x5EEDu);

    ArchiveWriter again;
    chrono.Write(again);
    again.UInt(0x5EED);
    EXPECT_EQ(again.Data(), w.Data());
  }
  // Class names are matched with case, so the lower-case spelling creates nothing.
  EXPECT_FALSE(CreateObjectByName<QVK_ChronoCtrl>(u"qvk_chrono_default"));
}

TEST(ChronoRecords, ChronoBlockReplacesTheController) {
  RegisterGraphClasses();
  RegisterChronoClasses();
  ArchiveWriter w;
  w.Int(1).UInt(100);
  WriteDefaultChrono(w, 1, 1.0f, 1.0f, 50);
  w.Int(1).UInt(100).ClassHeader(u"QVK_Chrono_Unknown", 1);  // unknown: the controller stays
  // Both blocks sit in one stream and are read in turn; the unknown class comes last, so nothing
  // after it depends on how many bytes were taken.
  ArchiveOver in(w.Data(), SourceKind::Memory);

  DS_TimeContext context;
  ScopedTimeContext current(&context);
  ChronoWrap<UINTSclaleTo<float>> progress;
  progress.Configure(0.01f, 0.0f, 50);
  QVK_ChronoCtrl* original = progress.chrono.value.Get();
  ReadChronoBlock(in.archive(), progress);
  EXPECT_EQ(progress.value, 100u);
  EXPECT_EQ(original->target, nullptr);
  ASSERT_NE(progress.chrono.value.Get(), original);
  EXPECT_EQ(progress.chrono.value->target, static_cast<QVK_ChronePrm*>(&progress));
  // The replaced controller stays listed beside the new one until an Advance, which also keeps the
  // original pointer usable above.
  EXPECT_EQ(context.controllers.size(), 2u);

  QVK_ChronoCtrl* read = progress.chrono.value.Get();
  ReadChronoBlock(in.archive(), progress);
  EXPECT_EQ(progress.chrono.value.Get(), read);
  EXPECT_EQ(read->target, static_cast<QVK_ChronePrm*>(&progress));

  // The first advance is a step of 0 and merely sets the clock's starting point, so a second is
  // needed to enter the active phase. The value read, 100, scales to 1 and is halved.
  context.Advance(0.0f);
  context.Advance(0.1f);  // 0.1 s into an active phase at half amplitude
  EXPECT_FLOAT_EQ(progress.chronoValue, 0.5f);
}

}  // namespace
