#include "document/timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "archive_writer/records_timing.h"
#include "core/archive.h"
#include "platform/sys/crt_rand.h"
#include "scene_fixture.h"

namespace {

using archive_writer::ArchiveWriter;

class TimingTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterTimingClasses(); }
};

// An archive reading from its own copy of `bytes`.
struct ArchiveOf {
  explicit ArchiveOf(std::vector<uint8_t> data) : bytes(std::move(data)) { buffer.SetMemory(bytes); }
  std::vector<uint8_t> bytes;
  ResourceBuffer buffer;
  DS_IOF_Archive archive{&buffer};
};

// Reads one time-line object record from `bytes`.
std::unique_ptr<QVK_Timing> ReadTimeLine(const std::vector<uint8_t>& bytes) {
  ArchiveOf in(bytes);
  return in.archive.ReadObject<QVK_Timing>();
}

std::vector<uint8_t> TimeLineBytes(const archive_writer::TimeLineRecord& record) {
  ArchiveWriter w;
  archive_writer::WriteTimeLine(w, record);
  return w.TakeData();
}

// Steps `line` from clock `from` to `to` in steps of 1/64 s (exact in binary, so local times land on
// the boundaries the tests name).
void StepTo(QVK_Timing& line, float from, float to) {
  for (float t = from; t <= to; t += 1.0f / 64.0f) line.Advance(t);
}

TEST_F(TimingTest, ClockStepIsClampedScaledAndNeverNegative) {
  // Every kind steps its own clock the same way.
  std::vector<std::unique_ptr<QVK_Timing>> lines;
  lines.push_back(std::make_unique<QVK_ContinuesTimeLine>());
  lines.push_back(std::make_unique<QVK_RandomTimeLine>());
  lines.push_back(std::make_unique<QVK_ManualTimeLine>());
  for (auto& line : lines) {
    line->Reset();
    line->Advance(5.0f);  // first step after a reset: min(clock, 0.2)
    EXPECT_FLOAT_EQ(line->LocalTime(), 0.2f);
    line->Advance(10.0f);  // a 5 s frame advances 0.2 s
    EXPECT_FLOAT_EQ(line->LocalTime(), 0.4f);
    line->Advance(9.0f);  // a clock that goes back advances nothing
    EXPECT_FLOAT_EQ(line->LocalTime(), 0.4f);
    line->Advance(9.1f);
    EXPECT_NEAR(line->LocalTime(), 0.5f, 1e-6f);
    line->speed.SetValue(3);  // speed 3: a 0.1 s frame advances 0.3 s
    line->Advance(9.2f);
    EXPECT_NEAR(line->LocalTime(), 0.8f, 1e-5f);
  }
  // A newly built continuous line: the first advance is a step of 0.
  QVK_ContinuesTimeLine fresh;
  fresh.Advance(7.0f);
  EXPECT_EQ(fresh.LocalTime(), 0.0f);
  EXPECT_EQ(fresh.GetState(), QVK_Timing::kShown);
  EXPECT_EQ(fresh.GetAlpha(), 1.0f);
}

// The default random cycle: fade-in 0.5 s, shown 1 s, fade-out 0.5 s, hidden 1 s; each change at the
// first step past its time.
TEST_F(TimingTest, RandomDefaultScheduleFollowsTheCycle) {
  auto line = CreateDefaultTimeLine(1);
  ASSERT_EQ(line->GetState(), QVK_Timing::kHidden);
  line->Advance(0.0f);
  EXPECT_EQ(line->GetState(), QVK_Timing::kHidden);
  for (float t = 1.0f / 64.0f; t <= 3.5f; t += 1.0f / 64.0f) {
    line->Advance(t);
    const float local = line->LocalTime();
    ASSERT_EQ(local, t);
    int expected;
    float expectedAlpha;
    if (local <= 0.5f) {
      expected = QVK_Timing::kFadingIn, expectedAlpha = local * 2.0f;
    } else if (local <= 1.5f) {
      expected = QVK_Timing::kShown, expectedAlpha = 1.0f;
    } else if (local <= 2.0f) {
      expected = QVK_Timing::kFadingOut, expectedAlpha = (2.0f - local) * 2.0f;
    } else if (local <= 3.0f) {
      expected = QVK_Timing::kHidden, expectedAlpha = 0.0f;
    } else {
      expected = QVK_Timing::kFadingIn, expectedAlpha = (local - 3.0f) * 2.0f;
    }
    ASSERT_EQ(line->GetState(), expected) << "at " << local;
    ASSERT_NEAR(line->GetAlpha(), expectedAlpha, 1e-5f) << "at " << local;
  }
  EXPECT_FLOAT_EQ(line->GetCycleLength(), 2.0f);
}

TEST_F(TimingTest, RandomPhaseAndDraws) {
  QVK_RandomTimeLine line;
  StepTo(line, 0.0f, 1.0f);  // shown from 0.5 to 1.5
  ASSERT_EQ(line.GetState(), QVK_Timing::kShown);
  EXPECT_NEAR(line.GetPhase(), 0.5f, 1e-5f);

  // Draws: min + rand() % (max - min + 1) from the C runtime's sequence; a reversed or empty range
  // gives its minimum; the widest range does not wrap its modulus to 0.
  platform::SRand(7);
  const int r1 = platform::Rand(), r2 = platform::Rand();
  platform::SRand(7);
  EXPECT_EQ(DrawHundredths(100, 300), 100u + static_cast<uint32_t>(r1 % 201));
  EXPECT_EQ(DrawHundredths(0, std::numeric_limits<uint32_t>::max()), static_cast<uint32_t>(r2));
  EXPECT_EQ(DrawHundredths(300, 100), 300u);
  EXPECT_EQ(DrawHundredths(50, 50), 50u);
}

// Durations of 0 everywhere: the line still steps in bounded time and its alpha stays finite.
TEST_F(TimingTest, RandomWithZeroDurationsStaysFinite) {
  QVK_RandomTimeLine line;
  for (auto* p : {&line.params.hiddenMin, &line.params.hiddenMax, &line.params.shownMin, &line.params.shownMax})
    p->SetValue(0);
  line.params.fadeIn.SetValue(0);
  line.params.fadeOut.SetValue(0);
  line.Reset();
  for (int i = 0; i < 1000; ++i) {
    line.Advance(static_cast<float>(i) * 0.01f);
    ASSERT_TRUE(std::isfinite(line.GetAlpha()));
    ASSERT_TRUE(std::isfinite(line.GetPhase()));
  }
}

TEST_F(TimingTest, ManualIntervalAtCycleTimes) {
  struct Case {
    float cycleTime;
    int state;
    float alpha;
    float length;
  };
  for (const Case& k : {Case{3.0f, QVK_Timing::kShown, 1.0f, 4.0f}, Case{4.5f, QVK_Timing::kFadingOut, 0.5f, 4.0f},
                        Case{0.5f, QVK_Timing::kHidden, 0.0f, 4.0f},  // the interval starts within 3 s
                        Case{1.5f, QVK_Timing::kFadingIn, 0.5f, 4.0f}, Case{6.0f, QVK_Timing::kHidden, 0.0f, 0.0f},
                        Case{11.5f, QVK_Timing::kFadingIn, 0.5f, 4.0f}}) {  // wrapped: 1.5 s into the period
    QVK_ManualTimeLine line;
    ASSERT_TRUE(line.InsertInterval({1.0f, 5.0f, 2.0f, 4.0f}));
    StepTo(line, 0.0f, k.cycleTime);
    EXPECT_NEAR(line.cycleTime, std::fmod(k.cycleTime, 10.0f), 1e-5f);
    EXPECT_EQ(line.GetState(), k.state) << k.cycleTime;
    EXPECT_NEAR(line.GetAlpha(), k.alpha, 1e-5f) << k.cycleTime;
    EXPECT_EQ(line.GetCycleLength(), k.length) << k.cycleTime;
    if (k.state == QVK_Timing::kShown) {
      EXPECT_NEAR(line.GetPhase(), 0.5f, 1e-5f);
    }
  }
}

TEST_F(TimingTest, ManualWithoutPeriodOrFadeLengthStaysFinite) {
  QVK_ManualTimeLine line;
  line.SetPeriod(0);                                           // no wrap: the cycle time follows the local time
  ASSERT_TRUE(line.InsertInterval({1.0f, 2.0f, 1.5f, 2.0f}));  // fade-out of no length
  StepTo(line, 0.0f, 2.0f);
  EXPECT_EQ(line.cycleTime, 2.0f);
  EXPECT_EQ(line.GetState(), QVK_Timing::kFadingOut);
  EXPECT_EQ(line.GetAlpha(), 0.0f);
  StepTo(line, 2.0f, 40.0f);
  EXPECT_TRUE(std::isfinite(line.cycleTime));
  EXPECT_EQ(line.GetState(), QVK_Timing::kHidden);
}

TEST_F(TimingTest, ManualIntervalSetDropsOverlappingAndTouchingIntervals) {
  QVK_ManualTimeLine line;
  EXPECT_TRUE(line.InsertInterval({6.0f, 8.0f, 6.5f, 7.5f}));
  EXPECT_TRUE(line.InsertInterval({1.0f, 3.0f, 1.5f, 2.5f}));   // ordered before the first
  EXPECT_FALSE(line.InsertInterval({3.0f, 4.0f, 3.2f, 3.8f}));  // touches (1, 3)
  EXPECT_FALSE(line.InsertInterval({2.0f, 7.0f, 3.0f, 6.0f}));  // overlaps both
  EXPECT_FALSE(line.InsertInterval({NAN, 4.0f, 3.2f, 3.8f}));
  EXPECT_TRUE(line.InsertInterval({4.0f, 5.0f, 4.2f, 4.8f}));
  ASSERT_EQ(line.Intervals().size(), 3u);
  EXPECT_EQ(line.Intervals()[0].start, 1.0f);
  EXPECT_EQ(line.Intervals()[1].start, 4.0f);
  EXPECT_EQ(line.Intervals()[2].start, 6.0f);

  // Reading two touching intervals keeps only the first; the period is read as stored.
  const auto read = ReadTimeLine(TimeLineBytes(
      archive_writer::ManualTimeLineRecord{300, {{1.0f, 5.0f, 2.0f, 4.0f}, {5.0f, 8.0f, 6.0f, 7.0f}}}));
  auto* manual = dynamic_cast<QVK_ManualTimeLine*>(read.get());
  ASSERT_NE(manual, nullptr);
  EXPECT_EQ(manual->period.value, 300u);
  EXPECT_FLOAT_EQ(manual->period.result, 3.0f);
  ASSERT_EQ(manual->Intervals().size(), 1u);
  EXPECT_EQ(manual->Intervals()[0].end, 5.0f);

  // A count the remaining bytes cannot hold fails the stream before anything is read or allocated.
  ArchiveWriter w;
  w.ClassHeader(u"QVK_ManualTimeLine", 1).UInt(1000).ULong(0xFFFFFFFFu).Float(1).Float(2).Float(1).Float(2);
  ArchiveOf in(w.TakeData());
  const auto truncated = in.archive.ReadObject<QVK_Timing>();
  EXPECT_TRUE(in.archive.stream->Failed());
  auto* empty = dynamic_cast<QVK_ManualTimeLine*>(truncated.get());
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->Intervals().empty());
}

TEST_F(TimingTest, ReadsEveryKindAndItsBaseRecord) {
  archive_writer::RandomTimeLineRecord random;
  random.cycle = {10, 20, 30, 40, 25, 75};
  std::vector<uint8_t> bytes;
  for (const archive_writer::TimeLineRecord& record :
       {archive_writer::TimeLineRecord{archive_writer::ContinuesTimeLineRecord{}},
        archive_writer::TimeLineRecord{random}}) {
    const auto part = TimeLineBytes(record);
    bytes.insert(bytes.end(), part.begin(), part.end());
  }
  bytes.push_back(0x5A);  // a byte after the records shows where reading stopped

  ArchiveOf in(bytes);
  const auto first = in.archive.ReadObject<QVK_Timing>();
  const auto second = in.archive.ReadObject<QVK_Timing>();
  EXPECT_NE(dynamic_cast<QVK_ContinuesTimeLine*>(first.get()), nullptr);
  auto* line = dynamic_cast<QVK_RandomTimeLine*>(second.get());
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->params.hiddenMin.value, 10u);
  EXPECT_EQ(line->params.hiddenMax.value, 20u);
  EXPECT_EQ(line->params.shownMin.value, 30u);
  EXPECT_EQ(line->params.shownMax.value, 40u);
  EXPECT_FLOAT_EQ(line->params.fadeIn.result, 0.25f);
  EXPECT_FLOAT_EQ(line->params.fadeOut.result, 0.75f);
  EXPECT_EQ(in.buffer.Remaining(), 1u);
  EXPECT_FALSE(in.archive.stream->Failed());
}

// A depended line watching the timing of a live render object.
class DependedTimingTest : public TimingTest {
 protected:
  void SetUp() override {
    watchedGuid = platform::NewGuid();
    watchedObject = scene_testing::MakeObject(watchedGuid);
    line.watched.SetValue(watchedGuid);  // a change of GUID binds at once
  }
  QVK_SmartTiming* WatchedTiming() { return watchedObject->GetTiming(); }
  // The watched object's state and alpha, set directly on its current (continuous) line.
  void Watched(int state, float alpha = 1.0f) {
    WatchedTiming()->Current()->state = state;
    WatchedTiming()->Current()->alpha = alpha;
  }

  GUID watchedGuid;
  DS_SafePtr<DS_ABObj> watchedObject;
  QVK_DependedTimeLine line;
};

TEST_F(DependedTimingTest, ModeZeroFollowsTheWatchedObject) {
  ASSERT_NE(WatchedTiming(), nullptr);
  ASSERT_EQ(line.WatchedTiming(), WatchedTiming());
  Watched(QVK_Timing::kFadingOut, 0.25f);
  EXPECT_EQ(line.GetState(), QVK_Timing::kFadingOut);
  EXPECT_EQ(line.GetAlpha(), 0.25f);

  // The watched object goes away: the line is unbound, hidden with alpha 0.
  watchedObject.Release();
  EXPECT_EQ(line.WatchedTiming(), nullptr);
  EXPECT_EQ(line.GetState(), QVK_Timing::kHidden);
  EXPECT_EQ(line.GetAlpha(), 0.0f);
  EXPECT_EQ(line.Advance(3.0f), 3.0f);
}

TEST_F(DependedTimingTest, ModeOneRunsOnceOnTheWatchedObjectsAppearance) {
  line.mode.SetValue(1);
  Watched(QVK_Timing::kHidden);
  line.Advance(1.0f);
  EXPECT_FALSE(line.running);
  Watched(QVK_Timing::kShown);
  line.Advance(2.0f);  // run: delay 0, fade-in 0.5 s, hold 1 s, fade-out 0.5 s
  ASSERT_TRUE(line.running);
  EXPECT_EQ(line.runStart, 2.0f);
  EXPECT_EQ(line.fadeOutEnd, 4.0f);
  EXPECT_EQ(line.GetState(), QVK_Timing::kHidden);

  struct Case {
    float clock;
    int watched;
    int state;
    float alpha;
  };
  for (const Case& k : {Case{2.25f, QVK_Timing::kHidden, QVK_Timing::kFadingIn, 0.5f},
                        // The watched object appears again while the run lasts: no restart.
                        Case{2.75f, QVK_Timing::kShown, QVK_Timing::kShown, 1.0f},
                        Case{3.75f, QVK_Timing::kShown, QVK_Timing::kFadingOut, 0.5f},
                        Case{4.25f, QVK_Timing::kShown, QVK_Timing::kHidden, 0.0f}}) {
    Watched(k.watched);
    line.Advance(k.clock);
    EXPECT_EQ(line.runStart, 2.0f);
    EXPECT_EQ(line.GetState(), k.state) << k.clock;
    EXPECT_FLOAT_EQ(line.GetAlpha(), k.alpha) << k.clock;
  }
  EXPECT_FALSE(line.running);
}

TEST_F(DependedTimingTest, LinesWatchingThemselvesAnswerHidden) {
  // The watched object's own line is a depended line watching that object.
  WatchedTiming()->SetValue(3);
  auto* own = dynamic_cast<QVK_DependedTimeLine*>(WatchedTiming()->Current());
  ASSERT_NE(own, nullptr);
  own->watched.SetValue(watchedGuid);
  ASSERT_EQ(own->WatchedTiming(), WatchedTiming());
  EXPECT_EQ(own->GetState(), QVK_Timing::kHidden);
  EXPECT_EQ(own->GetAlpha(), 0.0f);
  own->mode.SetValue(1);
  own->Advance(1.0f);
  EXPECT_FALSE(own->running);
}

TEST_F(DependedTimingTest, RecordsOfBothVersions) {
  archive_writer::DependedTimeLineRecord v1;
  v1.version = 1;
  v1.watched = watchedGuid;
  v1.mode = 1;  // not stored in version 1
  v1.cycle = {5, 6, 7, 8, 9, 10};
  const auto old = ReadTimeLine(TimeLineBytes(v1));
  auto* oldLine = dynamic_cast<QVK_DependedTimeLine*>(old.get());
  ASSERT_NE(oldLine, nullptr);
  EXPECT_EQ(oldLine->watched.value, watchedGuid);
  EXPECT_EQ(oldLine->mode.value, 0);
  EXPECT_EQ(oldLine->params.hiddenMax.value, 0u);
  EXPECT_EQ(oldLine->params.shownMin.value, 100u);
  EXPECT_EQ(oldLine->params.fadeIn.value, 50u);
  EXPECT_EQ(oldLine->WatchedTiming(), nullptr);  // read without binding
  oldLine->ResolveLinks();
  EXPECT_EQ(oldLine->WatchedTiming(), WatchedTiming());

  archive_writer::DependedTimeLineRecord v2 = v1;
  v2.version = 2;
  const auto current = ReadTimeLine(TimeLineBytes(v2));
  auto* line2 = dynamic_cast<QVK_DependedTimeLine*>(current.get());
  ASSERT_NE(line2, nullptr);
  EXPECT_EQ(line2->mode.value, 1);
  EXPECT_EQ(line2->params.hiddenMin.value, 5u);
  EXPECT_EQ(line2->params.fadeOut.value, 10u);
}

TEST_F(TimingTest, SmartTimingKeepsOneLinePerKind) {
  QVK_SmartTiming timing;
  QVK_Timing* continuous = timing.Current();
  ASSERT_NE(dynamic_cast<QVK_ContinuesTimeLine*>(continuous), nullptr);

  timing.SetValue(2);
  auto* manual = dynamic_cast<QVK_ManualTimeLine*>(timing.Current());
  ASSERT_NE(manual, nullptr);
  EXPECT_FLOAT_EQ(manual->period.result, 10.0f);
  manual->SetPeriod(300);

  timing.SetValue(0);
  EXPECT_EQ(timing.Current(), continuous);
  timing.SetValue(2);
  EXPECT_EQ(timing.Current(), manual);
  EXPECT_EQ(manual->period.value, 300u);

  // A random line made for kind 1 takes the member's durations.
  timing.fadeIn = 0.25f;
  timing.shown = 2.0f;
  timing.SetValue(1);
  auto* random = dynamic_cast<QVK_RandomTimeLine*>(timing.Current());
  ASSERT_NE(random, nullptr);
  EXPECT_EQ(random->params.fadeIn.value, 25u);
  EXPECT_EQ(random->params.fadeOut.value, 50u);
  EXPECT_EQ(random->params.shownMin.value, 200u);
  EXPECT_EQ(random->params.shownMax.value, 200u);

  // An index outside 0..3 is kept, and kind 0's line serves it.
  timing.SetValue(7);
  EXPECT_EQ(timing.KindIndex(), 7);
  EXPECT_EQ(timing.Current(), continuous);

  // Copies share the time lines.
  const QVK_SmartTiming copy(timing);
  EXPECT_EQ(copy.Current(), continuous);
  EXPECT_TRUE(copy.slots[2].SharesBlockWith(timing.slots[2]));

  DS_SafePtr<QVK_Timing> shared(std::make_unique<QVK_RandomTimeLine>());
  timing.SetRandomTimeLine(shared);
  EXPECT_EQ(timing.Current(), continuous);
  timing.SetValue(1);
  EXPECT_EQ(timing.Current(), shared.Get());
}

struct SmartReadCase {
  const char* name;
  int32_t kind;
  bool unknownClass;  // the stored time line is of a class no registry holds
  const std::type_info* expected;
};

class SmartTimingReadTest : public TimingTest, public testing::WithParamInterface<SmartReadCase> {};

TEST_P(SmartTimingReadTest, ReadsTheCurrentLineIntoTheKindsSlot) {
  const SmartReadCase& k = GetParam();
  ArchiveWriter w;
  w.Int(k.kind).Int(2).ULong(0x21);
  if (k.unknownClass) {
    w.ClassHeader(u"QVK_NoSuchTimeLine", 1);
  } else {
    archive_writer::WriteTimeLine(w, archive_writer::ManualTimeLineRecord{500, {{1.0f, 2.0f, 1.25f, 1.75f}}});
  }
  ArchiveOf in(w.TakeData());
  QVK_SmartTiming timing;
  timing.ReadBody(in.archive, 1);
  EXPECT_EQ(timing.KindIndex(), k.kind);
  EXPECT_EQ(timing.timeMode.value, 2);
  EXPECT_EQ(timing.flags, 0x21u);
  ASSERT_NE(timing.Current(), nullptr);
  const auto& current = *timing.Current();
  EXPECT_TRUE(typeid(current) == *k.expected);
  EXPECT_EQ(timing.slots[timing.SlotIndex()].Get(), timing.Current());
  // The line was reset: its next step starts from clock 0.
  timing.Current()->Advance(0.1f);
  EXPECT_NEAR(timing.Current()->LocalTime(), 0.1f, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmartTimingReadTest,
    testing::Values(SmartReadCase{"Manual", 2, false, &typeid(QVK_ManualTimeLine)},
                    SmartReadCase{"UnknownClassGivesTheKindsDefault", 1, true, &typeid(QVK_RandomTimeLine)},
                    SmartReadCase{"UnknownClassOfABadKind", 9, true, &typeid(QVK_ContinuesTimeLine)},
                    SmartReadCase{"BadKindKeepsTheReadLine", -3, false, &typeid(QVK_ManualTimeLine)}),
    [](const testing::TestParamInfo<SmartReadCase>& info) { return std::string(info.param.name); });

}  // namespace
