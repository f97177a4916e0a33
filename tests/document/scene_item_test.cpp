// Scene items: the item base record in every version (old timing records converted into time lines),
// copies sharing their time lines, render objects shared by GUID within a slide's build, and the link
// to a group.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "archive_writer/records_scene.h"
#include "document/scene_item.h"
#include "document/time_line_control.h"
#include "render/context_slots.h"
#include "render/render_context.h"
#include "scene_fixture.h"

namespace {

using archive_writer::ArchiveWriter;
using archive_writer::ItemBaseRecord;
using archive_writer::ManualTimeLineRecord;
using archive_writer::RandomTimeLineRecord;
using scene_testing::MakeObject;
using scene_testing::ReadArchive;
using scene_testing::TestItem;

// The two GUIDs are distinct and nonzero, so an item carrying one can be told from the other and
// from GUID_NULL, which gets different treatment when render objects are shared.
const GUID kGuidA{0x11111111, 0x2222, 0x3333, {4, 5, 6, 7, 8, 9, 10, 11}};
const GUID kGuidB{0xAAAAAAAA, 0xBBBB, 0xCCCC, {1, 1, 2, 3, 5, 8, 13, 21}};

class SceneItemTest : public ::testing::Test {
 protected:
  // Registration runs before each test body, because the records read here name timing classes
  // such as QVK_ManualTimeLine.
  void SetUp() override { RegisterTimingClasses(); }

  // Reads an item base record body of `version` into a new test item.
  static TestItem Read(const std::vector<uint8_t>& bytes, uint32_t version, bool* good = nullptr) {
    // TestItem declares a copy constructor and so has no implicit move. If the return is not
    // elided it copies, which clears linkGuid, so a test should not check a link through this
    // helper.
    TestItem item;
    // ReadBase is called directly, so the bytes start at the item's name with no class header for
    // the item; the version comes from the caller.
    const bool ok = ReadArchive(bytes, [&](DS_IOF_Archive& archive) { item.ReadBase(archive, version); });
    if (good != nullptr) *good = ok;
    return item;
  }
  static TestItem Read(const ItemBaseRecord& record, uint32_t version) {
    ArchiveWriter w;
    archive_writer::WriteItemBaseBody(w, record, version);
    return Read(w.TakeData(), version);
  }
};

// Gives null when the current line is of another class, so callers assert the result before
// reading through it.
template <class Line>
Line* LineAs(TestItem& item) {
  return dynamic_cast<Line*>(item.timing.Current());
}

TEST_F(SceneItemTest, ItemBaseRecordOfEveryVersion) {
  // One row per record layout; check receives the item that was read and holds the expectations
  // for that version.
  struct Case {
    const char* what;
    uint32_t version;
    ItemBaseRecord record;
    std::function<void(TestItem&)> check;
  };
  ItemBaseRecord nameOnly;
  nameOnly.name = u"Sparks";
  nameOnly.depth = 40;  // not stored below version 3

  ItemBaseRecord randomOld;
  randomOld.name = u"Rain";
  randomOld.oldTiming.kind = 1;
  randomOld.oldTiming.timeMode = 2;

  ItemBaseRecord manualOld;
  manualOld.depth = 50;
  manualOld.oldTiming.kind = 2;
  manualOld.oldTiming.period = 500;
  // the second interval overlaps the first and is dropped; the third touches none
  manualOld.oldTiming.intervals = {{1.0f, 3.0f, 1.5f, 2.5f}, {2.0f, 4.0f, 2.5f, 3.5f}, {5.0f, 6.0f, 5.2f, 5.8f}};

  // Three times the intervals a line keeps, apart and last first: the line keeps the first it reads.
  ItemBaseRecord manyOld = manualOld;
  manyOld.oldTiming.intervals.clear();
  // Starts run from 3 x kMaxIntervals down to 1. Each interval is 0.5 long and starts are 1 apart,
  // so none overlap and the limit alone can drop any.
  for (uint32_t i = 3 * QVK_ManualTimeLine::kMaxIntervals; i > 0; --i) {
    const float start = static_cast<float>(i);
    manyOld.oldTiming.intervals.push_back({start, start + 0.5f, start + 0.1f, start + 0.4f});
  }

  ItemBaseRecord unknownKind;
  // Kinds 1 and 2 select the random and the manual line; 7 selects neither, so the default line
  // must stay.
  unknownKind.oldTiming.kind = 7;
  unknownKind.oldTiming.timeMode = 1;

  ItemBaseRecord current;
  current.name = u"Glow";
  current.depth = 200;
  current.data.guid = kGuidA;
  current.data.restart = 0;
  current.data.timing.kind = 1;
  current.data.timing.timeMode = 2;
  current.data.timing.flags = 0x20;
  current.data.timing.timeLine = RandomTimeLineRecord{{10, 20, 30, 40, 5, 6}};

  const Case cases[] = {
      {"v0 name only", 0, nameOnly,
       [](TestItem& item) {
         EXPECT_EQ(item.name, u"Sparks");
         // The record says 40, but this version does not store a depth, so the default of 100
         // remains.
         EXPECT_EQ(item.depth.value, 100u);
         EXPECT_EQ(item.timing.KindIndex(), 0);
         EXPECT_NE(LineAs<QVK_ContinuesTimeLine>(item), nullptr);
         EXPECT_EQ(item.restart.value, 1);
       }},
      {"v1 name only", 1, nameOnly, [](TestItem& item) { EXPECT_EQ(item.depth.value, 100u); }},
      {"v2 random old timing with its defaults", 2, randomOld,
       [](TestItem& item) {
         auto* line = LineAs<QVK_RandomTimeLine>(item);
         ASSERT_NE(line, nullptr);
         EXPECT_EQ(item.timing.KindIndex(), 1);
         // The current line is also the one held in the slot of its kind, not a separate object.
         EXPECT_EQ(item.timing.slots[1].Get(), line);
         EXPECT_EQ(item.timing.timeMode.value, 2);
         EXPECT_EQ(line->params.hiddenMin.value, 100u);
         EXPECT_EQ(line->params.shownMax.value, 100u);
         EXPECT_FLOAT_EQ(line->params.fadeIn.result, 0.5f);
         EXPECT_FLOAT_EQ(line->params.fadeOut.result, 0.5f);
         EXPECT_EQ(item.depth.value, 100u);
       }},
      {"v3 manual old timing", 3, manualOld,
       [](TestItem& item) {
         auto* line = LineAs<QVK_ManualTimeLine>(item);
         ASSERT_NE(line, nullptr);
         EXPECT_EQ(item.depth.value, 50u);
         EXPECT_EQ(line->period.value, 500u);
         // Asserted rather than expected, since the next two checks index the list.
         ASSERT_EQ(line->Intervals().size(), 2u);
         EXPECT_FLOAT_EQ(line->Intervals()[0].start, 1.0f);
         EXPECT_FLOAT_EQ(line->Intervals()[1].start, 5.0f);
       }},
      {"v3 manual old timing past the intervals a line keeps", 3, manyOld,
       [](TestItem& item) {
         auto* line = LineAs<QVK_ManualTimeLine>(item);
         ASSERT_NE(line, nullptr);
         ASSERT_EQ(line->Intervals().size(), QVK_ManualTimeLine::kMaxIntervals);
         // With a limit of 4, for example, the starts read are 12, 11, 10, 9 and so on. The first
         // four are kept and 12 ends up at the back; keeping the last four read would leave 4
         // there.
         EXPECT_FLOAT_EQ(line->Intervals().back().start,
                         static_cast<float>(3 * QVK_ManualTimeLine::kMaxIntervals));
       }},
      {"v3 unknown old kind keeps the line", 3, unknownKind,
       [](TestItem& item) {
         EXPECT_NE(LineAs<QVK_ContinuesTimeLine>(item), nullptr);
         // The stored kind is kept as read even though no line matches it, so KindIndex and the
         // class of the current line can disagree.
         EXPECT_EQ(item.timing.KindIndex(), 7);
         EXPECT_EQ(item.timing.timeMode.value, 1);
       }},
      {"v4 data record", 4, current,
       [](TestItem& item) {
         EXPECT_EQ(item.name, u"Glow");
         EXPECT_EQ(item.depth.value, 200u);
         EXPECT_EQ(item.guid, kGuidA);
         EXPECT_EQ(item.restart.value, 0);
         EXPECT_EQ(item.timing.flags, 0x20u);
         auto* line = LineAs<QVK_RandomTimeLine>(item);
         ASSERT_NE(line, nullptr);
         // shownMax is the fourth of the six values in the record, hence 40.
         EXPECT_EQ(line->params.shownMax.value, 40u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestItem item = Read(c.record, c.version);
    // A failing ASSERT inside check returns from that lambda alone, so the remaining rows still
    // run.
    c.check(item);
  }
}

// The version-4 base record written by hand, byte by byte, so that reader and writer cannot share a
// mistake.
TEST_F(SceneItemTest, HandWrittenVersion4Record) {
  std::vector<uint8_t> bytes;
  // Appends the low byte first: 300 is 0x12C and becomes 2C 01 00 00.
  const auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // Writes the marker FF FE FF, a one-byte character count, then UTF-16 with the low byte first:
  // "Fog" becomes FF FE FF 03 46 00 6F 00 67 00. The one-byte count suits short strings; the
  // longest here is the GUID text with 38 characters.
  const auto text = [&](std::u16string_view s) {
    bytes.insert(bytes.end(), {0xFF, 0xFE, 0xFF, static_cast<uint8_t>(s.size())});
    for (char16_t c : s) bytes.insert(bytes.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)});
  };
  text(u"Fog");
  u32(30);  // depth
  // Each nested record opens with its class name and a number ahead of its fields. The timing
  // record and its time line sit inside this one, and the restart flag comes last.
  text(u"QVK_RenderObjData");
  u32(2);
  // The text form of kGuidB: its last eight bytes 1, 1, 2, 3, 5, 8, 13, 21 appear in hexadecimal,
  // split after the second.
  text(u"{AAAAAAAA-BBBB-CCCC-0101-020305080D15}");
  text(u"QVK_SmartTiming");
  u32(1);
  u32(2);  // kind: manual
  u32(0);  // time mode
  u32(0);  // flags
  text(u"QVK_ManualTimeLine");
  u32(1);
  u32(300);  // period, hundredths
  u32(0);    // intervals
  text(u"QVK_Timing");
  u32(1);
  u32(0);  // restart flag

  bool good = false;
  TestItem item = Read(bytes, 4, &good);
  EXPECT_TRUE(good);
  EXPECT_EQ(item.name, u"Fog");
  EXPECT_EQ(item.depth.value, 30u);
  EXPECT_EQ(item.guid, kGuidB);
  // The restart flag is the last field and defaults to 1, so a 0 shows that the reader got through
  // to the end of the record.
  EXPECT_EQ(item.restart.value, 0);
  auto* line = LineAs<QVK_ManualTimeLine>(item);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->period.value, 300u);
}

TEST_F(SceneItemTest, TruncatedRecordsFailTheStreamWithoutHarm) {
  ItemBaseRecord record;
  record.name = u"Cut";
  record.data.guid = kGuidA;
  // Both timing forms matter here: version 3 stores oldTiming, while version 4 stores the data
  // record.
  record.oldTiming.kind = 2;
  record.oldTiming.intervals = {{1, 2, 1.2f, 1.8f}};
  for (uint32_t version : {3u, 4u}) {
    ArchiveWriter w;
    archive_writer::WriteItemBaseBody(w, record, version);
    std::vector<uint8_t> bytes = w.TakeData();
    // Tries each proper prefix, from no bytes to one byte short. All must fail, so the body may
    // not end in an optional field.
    for (size_t keep = 0; keep < bytes.size(); ++keep) {
      bool good = true;
      TestItem item = Read(std::vector<uint8_t>(bytes.begin(), bytes.begin() + keep), version, &good);
      EXPECT_FALSE(good) << "version " << version << ", " << keep << " bytes";
      // Even after a failed read the item has a current line.
      EXPECT_NE(item.timing.Current(), nullptr);
    }
  }
  // An interval count that the data cannot hold stops at once.
  ArchiveWriter w;
  // A version 3 timing record of kind 2, manual. It ends with the interval count 0xFFFFFFFF and no
  // interval data behind it.
  w.ClassHeader(u"DS_TimeLineControl", 2).Int(2).Int(0);
  for (int i = 0; i < 6; ++i) w.UInt(100);
  w.ULong(0xFFFFFFFF);
  bool good = true;
  // Puts the name and the depth, which version 3 stores, in front of the timing record to complete
  // the body.
  TestItem item = Read(ArchiveWriter().WString(u"x").UInt(100).Raw(w.Data()).TakeData(), 3, &good);
  EXPECT_FALSE(good);
}

TEST_F(SceneItemTest, CopySharesTimeLinesAndDropsTheGroupLink) {
  TestItem source;
  // Selects the random line, which the cast further down relies on.
  source.timing.SetValue(1);
  source.linkGuid = kGuidA;
  source.guid = kGuidB;
  source.depth.SetValue(70);
  const TestItem copy(source);
  EXPECT_EQ(copy.timing.Current(), source.timing.Current());
  EXPECT_EQ(copy.linkGuid, GUID_NULL);
  EXPECT_EQ(copy.guid, kGuidB);
  EXPECT_EQ(copy.depth.value, 70u);
  // Resetting one resets the other's line: it is the same object.
  auto* line = dynamic_cast<QVK_RandomTimeLine*>(source.timing.Current());
  ASSERT_NE(line, nullptr);
  line->Advance(0.0f);
  line->Advance(0.1f);
  line->Reset();
  EXPECT_EQ(copy.timing.Current()->LocalTime(), 0.0f);
}

TEST_F(SceneItemTest, RenderObjectsAreSharedByGuidWithinABuild) {
  TestItem first, second, zeroA, zeroB;
  // zeroA and zeroB keep the default zero GUID, so the four calls cover both a shared and an
  // unshared pair.
  first.guid = second.guid = kGuidA;
  RenderObjectList objects;
  SharedRenderObjectMap built;
  first.GetSharedRenderObj(objects, built);
  second.GetSharedRenderObj(objects, built);
  zeroA.GetSharedRenderObj(objects, built);
  zeroB.GetSharedRenderObj(objects, built);
  // Sharing reuses the render object but still appends an entry per item, so four items give four
  // entries.
  ASSERT_EQ(objects.size(), 4u);
  EXPECT_EQ(objects[0].Get(), objects[1].Get());
  EXPECT_NE(objects[2].Get(), objects[3].Get());
  EXPECT_EQ(built.at(kGuidA).Get(), objects[0].Get());
  // The zero GUID is stored (the later object replaced the earlier) but never looked up.
  EXPECT_EQ(built.at(GUID_NULL).Get(), objects[3].Get());
}

TEST_F(SceneItemTest, ScreenRectIsTheCanvasOfTheCurrentContext) {
  DS_RenderContext context;
  context.canvasWidth = 1000;
  context.canvasHeight = 500;
  SetCurrentRenderContext(&context);
  TestItem item;
  ScreenRectList rects;
  EXPECT_TRUE(item.AppendScreenRect(rects));
  // Cleared before the ASSERT below, which may leave the test early; otherwise the current context
  // would keep pointing at a local that is gone.
  SetCurrentRenderContext(nullptr);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].width, 1000);
  EXPECT_EQ(rects[0].height, 500);
  EXPECT_EQ(item.GetKind(), 3);
  EXPECT_EQ(item.GetPresetFolder(), u"\\Animations Presets\\");
}

TEST_F(SceneItemTest, LinkedGroupFollowsTheLinkAndSurvivesLoops) {
  // Two live objects whose items link to each other: a loop in the data answers none.
  DS_SafePtr<DS_ABObj> a = MakeObject(kGuidA);
  DS_SafePtr<DS_ABObj> b = MakeObject(kGuidB);
  a->item->linkGuid = kGuidB;
  b->item->linkGuid = kGuidA;
  // Following the links goes from a to b and back to a, so the search has to end by itself and
  // give null.
  EXPECT_EQ(a->item->GetLinkedGroup(), nullptr);
  TestItem unlinked;
  EXPECT_EQ(unlinked.GetLinkedGroup(), nullptr);
  // A nonzero link that neither object above carries also gives null, like the zero link before
  // it.
  unlinked.linkGuid = GUID{7};
  EXPECT_EQ(unlinked.GetLinkedGroup(), nullptr);
}

TEST(ParallaxFactorTest, DepthPercentTable) {
  // The nonzero depths fit 100 / depth - 1: 50 gives 1, 200 gives -0.5 and 25 gives 3. Depth 0
  // would divide by zero there and is expected to give 0, the same as depth 100.
  const std::pair<unsigned, float> cases[] = {{100, 0.0f}, {50, 1.0f}, {200, -0.5f}, {25, 3.0f}, {0, 0.0f}};
  for (const auto& [depth, factor] : cases) EXPECT_FLOAT_EQ(ParallaxFactor(depth), factor) << depth;
}

}  // namespace
