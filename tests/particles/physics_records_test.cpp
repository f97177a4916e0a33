// The records of the layout physics, the particle effects, the moving motion laws and the typing effects:
// every version each reader accepts, written by the archive writer; and one record of each of these
// families written out by hand byte for byte, so that the readers and the writer cannot share a mistake.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "particles/effects/angle_effects.h"
#include "particles/effects/clock_effects.h"
#include "particles/effects/look_effects.h"
#include "particles/effects/motion_effects.h"
#include "particles/effects/moving_laws.h"
#include "particles/effects/multiplicator_effects.h"
#include "particles/effects/typing_effects.h"
#include "particles/effects/wave_effects.h"
#include "particles/nodes/node_tree_system.h"
#include "particles/sources/exploding_physics.h"
#include "particles/sources/lattice_physics.h"
#include "particles/sources/nest_physics.h"
#include "particles/sources/text_physics.h"
#include "particles/sources/track_physics.h"
#include "record_fixture.h"
#include "tree_fixture.h"

namespace {

using namespace tree_testing;
using archive_test::Bytes;
using archive_test::Cat;
using archive_test::Le;
using archive_test::U16le;
using record_testing::ConstGraph;
using record_testing::Header;
using record_testing::ReadBytes;
using record_testing::With;
using record_testing::WStr;
namespace aw = archive_writer;

// A read object of T's family, as the concrete class D.
template <class D, class T>
D* As(const std::unique_ptr<T>& object) {
  // Null when the reader produced another class, so callers assert on the result before using it.
  // The pointer is borrowed: the unique_ptr keeps ownership and must outlive it.
  return dynamic_cast<D*>(object.get());
}

class PhysicsRecordsTest : public TreeTest {};

// --- layout physics ---

TEST_F(PhysicsRecordsTest, LatticesOfEveryVersion) {
  for (const uint32_t version : {1u, 2u}) {
    aw::LatticeRecord record;
    record.version = version;
    // Set for both versions, though the version 2 result has to ignore it. The two widths differ,
    // 30 here and 20 in the source's base record, so the width read at the end tells which of the
    // two shapes was used.
    record.oldShape = RectShape(30, 30);
    record.columns = 7;
    record.rows = 3;
    record.flipColumns = 1;
    record.columnInterval = 10;
    record.rowDelay = 40;
    record.source.rate = 4;
    // Version 1 leaves this shape unset, so a width of 30 can come from nowhere but the old shape.
    if (version >= 2) record.source.base.shape = RectShape(20, 20);
    auto lattice = ReadBack<QVK_PtclSysPhys_Lattice>(With(record, &aw::WriteLattice));
    ASSERT_TRUE(lattice) << version;
    EXPECT_EQ(lattice->columnCount.value, 7u);
    EXPECT_EQ(lattice->rowCount.value, 3u);
    EXPECT_EQ(lattice->flipColumns.value, 1);
    EXPECT_EQ(lattice->flipRows.value, 0);
    // Intervals and delays are stored in hundredths: 10 reads as 0.1 and 40 as 0.4, while the
    // counts and the rate come back unscaled.
    EXPECT_FLOAT_EQ(lattice->columnInterval.result, 0.1f);
    EXPECT_FLOAT_EQ(lattice->rowDelay.result, 0.4f);
    EXPECT_EQ(lattice->emissionRate.value, 4u);
    // The wave counts the gaps between columns and rows, not the columns and rows themselves: 7
    // columns have 6 gaps and 3 rows have 2, so 6 * 0.1 + 2 * 0.4 = 1.4.
    EXPECT_FLOAT_EQ(lattice->WaveDuration(), 6 * 0.1f + 2 * 0.4f);
    ASSERT_NE(lattice->Shape(), nullptr);
    EXPECT_EQ(static_cast<QVK_VGeom2D_Rect*>(lattice->Shape())->width.value, version >= 2 ? 20u : 30u);
  }
}

TEST_F(PhysicsRecordsTest, SwarmsAndFlowsOfEveryVersion) {
  struct Case {
    uint32_t version, nestVersion;
    uint32_t shapeWidth;  // the shape that ends up read
  };
  // Version 1 stores the shape first and the group record directly; version 2 a nest record, which in
  // its own version 1 stores the shape first.
  for (const Case& c : {Case{1, 2, 30}, Case{2, 1, 40}, Case{2, 2, 50}}) {
    aw::NestRecord nest;
    nest.version = c.nestVersion;
    // Three possible shapes carry three widths: 30 in the outer record, 40 in the nest's old place
    // and 50 in the group's base. The width that comes back therefore names the place the reader
    // took the shape from, and a reader that mixed up the two version numbers would return the
    // wrong one.
    nest.oldShape = RectShape(40, 40);
    nest.group.countPerParent = 6;
    // Filled in just for the pair 2/2, the one case where the shape is expected from the group's
    // base. In the other two cases a shape set here would compete with the old one that the test
    // wants to see.
    if (c.version >= 2 && c.nestVersion >= 2) nest.group.base.shape = RectShape(50, 50);

    aw::SwarmRecord swarm;
    swarm.version = c.version;
    swarm.oldShape = RectShape(30, 30);
    swarm.travel = 150;
    swarm.vertical = 20;
    // This 0 and the 4 below are picked to fall under a lower bound: both results are expected at
    // 0.1, so a stored 0 does not give a rate of 0, nor a stored 4 a time of 0.04. Keep them
    // small, or the bound is no longer exercised.
    swarm.headingRate = 0;
    swarm.steerTime = 4;
    swarm.nest = nest;
    auto s = ReadBack<QVK_PtclSysPhys_Swarm>(With(swarm, &aw::WriteSwarm));
    ASSERT_TRUE(s) << c.version << "/" << c.nestVersion;
    // The scales differ from field to field: 150 becomes 3.0, a division by 50, whereas 20 becomes
    // 0.2, a division by 100.
    EXPECT_FLOAT_EQ(s->flow.travelScale.result, 3.0f);
    EXPECT_FLOAT_EQ(s->flow.verticalScale.result, 0.2f);
    EXPECT_FLOAT_EQ(s->flow.headingRate.result, 0.1f);
    EXPECT_FLOAT_EQ(s->flow.steerTime.result, 0.1f);
    EXPECT_EQ(s->countPerParent.value, 6u);
    ASSERT_NE(s->Shape(), nullptr);
    EXPECT_EQ(static_cast<QVK_VGeom2D_Rect*>(s->Shape())->width.value, c.shapeWidth);

    aw::FlowRecord flow;
    flow.version = c.version;
    flow.oldShape = RectShape(30, 30);
    flow.speed = 70;
    flow.jitter = 25;
    flow.direction = 90;
    flow.spread = 10;
    // The same nest record serves both the swarm and the flow, so the count of 6 and the expected
    // shape width hold for both readers.
    flow.nest = nest;
    auto f = ReadBack<QVK_PtclSysPhys_Flow>(With(flow, &aw::WriteFlow));
    ASSERT_TRUE(f);
    // The speed is taken as stored, 70 to 70.0, and its jitter stays a raw 25. The spread is a
    // percentage, 10 to 0.1.
    EXPECT_FLOAT_EQ(f->drive.flowSpeed.value.result, 70.0f);
    EXPECT_EQ(f->drive.flowSpeed.jitter.value, 25u);
    EXPECT_EQ(f->drive.flowDirection.value, 90u);
    EXPECT_FLOAT_EQ(f->drive.spread.result, 0.1f);
    EXPECT_EQ(f->countPerParent.value, 6u);
    ASSERT_NE(f->Shape(), nullptr);
    EXPECT_EQ(static_cast<QVK_VGeom2D_Rect*>(f->Shape())->width.value, c.shapeWidth);
  }
}

TEST_F(PhysicsRecordsTest, TracksOfEveryVersion) {
  struct Case {
    uint32_t version;
    int32_t groupVersion;
    bool perspective;
  };
  // Two version numbers matter here: that of the track record and that of the parameter group
  // inside it. The last pair repeats 2/2 for the perspective class, which shares the record's
  // fields and differs in the class that must come back.
  for (const Case& c : {Case{1, 2, false}, Case{2, 1, false}, Case{2, 2, false}, Case{2, 2, true}}) {
    aw::TrackRecord record;
    record.version = c.version;
    record.groupVersion = c.groupVersion;
    // The curve is written by the segment's own Write, not by the archive writer, and is 200 long
    // so that the length check below has a known answer.
    record.curve = [](ArchiveWriter& w) {
      QVK_VGeom2D_LineSegment segment;
      segment.BuildFromTwoPoints({0, 0, 0}, {200, 0, 0});
      segment.Write(w);
    };
    // Depth, reversal, delays and hide switches are given values that differ from what the reader
    // is expected to leave when a version lacks them. For example 80 is stored for the depth and
    // version 1 must show 50, so a field read by mistake shows up.
    record.depth = 80;
    record.reversed = 1;
    record.speed = 120;
    record.pingPong = 0;
    record.easing = 2;
    record.orientation = 1;
    record.startDelay = 30;
    record.endDelay = 70;
    record.hideStart = 1;
    record.hideEnd = 1;
    record.group.countPerParent = 2;
    auto read = ReadBack<QVK_PtclSysPhys_Track>(c.perspective ? With(record, &aw::WriteTrackPerspective)
                                                              : With(record, &aw::WriteTrack));
    ASSERT_TRUE(read);
    const std::string at = std::to_string(c.version) + "/" + std::to_string(c.groupVersion);
    // Read through the plain track type, so the class named in the record decides the instance.
    // The comparison works in both directions: a perspective record must give the derived class
    // and a plain record must not.
    EXPECT_EQ(As<QVK_PtclSysPhys_TrackPerspective>(read) != nullptr, c.perspective);
    ASSERT_TRUE(read->track.value) << at;
    EXPECT_NEAR(read->track.value->GetLength(), 200.0f, 1e-2f) << at;  // ready for lengths once read
    // Speed, ping-pong, easing and orientation are expected in all versions, unlike the fields
    // checked after them.
    EXPECT_EQ(read->params.step.trackSpeed.value, 120u);
    EXPECT_EQ(read->params.step.pingPong.value, 0);
    EXPECT_EQ(read->params.step.easing.value, 2);
    EXPECT_EQ(read->params.step.orientation.value, 1);
    EXPECT_EQ(read->params.depth.value, c.version >= 2 ? 80u : 50u) << at;
    // Reversal needs both numbers to be at least 2: 1/2 and 2/1 give 0 although the record says 1.
    // The depth above depends on the record version alone, so 2/1 still reads 80.
    EXPECT_EQ(read->params.reversed.value, c.version >= 2 && c.groupVersion >= 2 ? 1 : 0) << at;
    // Hundredths again: 30 gives 0.3 and 70 gives 0.7. Version 1 leaves both delays at zero and
    // both hide switches off.
    EXPECT_FLOAT_EQ(read->startDelay.result, c.version >= 2 ? 0.3f : 0.0f) << at;
    EXPECT_FLOAT_EQ(read->endDelay.result, c.version >= 2 ? 0.7f : 0.0f) << at;
    EXPECT_EQ(read->hideDuringStartDelay.value, c.version >= 2 ? 1 : 0);
    EXPECT_EQ(read->hideDuringEndDelay.value, c.version >= 2 ? 1 : 0);
    EXPECT_EQ(read->countPerParent.value, 2u);
  }
}

// A line of two glyphs, the second a space.
TextGlyphLayout TwoGlyphs() {
  TextGlyphLayout line;
  // The glyphs differ in code, in the first placement value and in the flag, which is set for the
  // 'A' alone, so a test can tell them apart after reading.
  for (const uint32_t code : {uint32_t{'A'}, uint32_t{' '}}) {
    TextGlyph glyph;
    glyph.code = code;
    glyph.placement[0] = code == 'A' ? 0.0f : 12.0f;
    glyph.placement[2] = 12.0f;
    glyph.placement[3] = 20.0f;
    glyph.flag = code == 'A';
    line.glyphs.push_back(glyph);
  }
  line.lineValues[0] = 24.0f;
  line.lineValues[1] = 18.0f;
  return line;
}

TEST_F(PhysicsRecordsTest, TextsOfEveryVersion) {
  for (const uint32_t version : {1u, 2u, 3u}) {
    // One set of values is used for all three versions, and the expectations below differ by
    // version. The stored mode, the lines and the cells have to come back the same each time.
    aw::TextRecord record;
    record.version = version;
    record.storedMode = 3;
    record.appearOrder = 1;
    record.disappearOrder = 1;
    // Version 1 turns this order 1 into 2, and likewise for disappearing, while versions 2 and 3
    // return it unchanged.
    record.appearDuration = 50;
    // Zero is a legal duration: in versions 1 and 2 it gives a fade of length 0, not a missing
    // effect.
    record.disappearDuration = 0;
    record.lines = {TwoGlyphs(), TwoGlyphs()};
    // Of the four numbers after the code, the second is read back as the right edge, 0.5, and the
    // fourth as the bottom, 0.125. All four differ, so a swapped order would be noticed.
    record.cells = {{'A', 0.25f, 0.5f, 0.0f, 0.125f}};
    aw::SlideTypingRecord slide;
    // A slide of duration 80 cannot be confused with the fade of duration 50 that older versions
    // build: both class and length differ, so the checks below show which of the two sources was
    // used.
    slide.base.duration = 80;
    record.appearEffect = With(slide, &aw::WriteSlideTyping);
    // Just the header of a class that no reader registers. In version 3 this must leave the effect
    // empty without losing the text object around it.
    record.disappearEffect = [](ArchiveWriter& w) { w.ClassHeader(u"NoSuchTypingEffect", 1); };
    record.group.countPerParent = 1;
    auto text = ReadBack<QVK_PtclSysPhys_Text>(With(record, &aw::WriteText));
    ASSERT_TRUE(text) << version;
    EXPECT_EQ(text->storedMode.value, 3);
    // The oldest records count glyph by glyph with order 2 where later ones write it.
    EXPECT_EQ(text->appearOrder.value, version == 1 ? 2 : 1) << version;
    EXPECT_EQ(text->disappearOrder.value, version == 1 ? 2 : 1);
    ASSERT_EQ(text->lines.size(), 2u);
    ASSERT_EQ(text->lines[1].glyphs.size(), 2u);
    EXPECT_EQ(text->lines[1].glyphs[1].code, uint32_t{' '});
    EXPECT_EQ(text->lines[0].lineValues[1], 18.0f);
    // The count is asserted first because operator[] on a map inserts a missing key; without this
    // check a lost cell would turn up as a zeroed entry instead of a clear failure.
    ASSERT_EQ(text->glyphCells.count('A'), 1u);
    EXPECT_EQ(text->glyphCells['A'].right, 0.5f);
    EXPECT_EQ(text->glyphCells['A'].bottom, 0.125f);
    EXPECT_TRUE(text->ownTimeLine);
    if (version < 3) {
      // Two fades of the stored durations (hundredths of a second).
      auto* appear = dynamic_cast<QVK_PtclSys_TxtTypeEffect_Fade*>(text->appearEffect.value.Get());
      auto* disappear = dynamic_cast<QVK_PtclSys_TxtTypeEffect_Fade*>(text->disappearEffect.value.Get());
      ASSERT_NE(appear, nullptr);
      ASSERT_NE(disappear, nullptr);
      EXPECT_FLOAT_EQ(appear->duration.result, 0.5f);
      EXPECT_FLOAT_EQ(disappear->duration.result, 0.0f);
    } else {
      auto* appear = dynamic_cast<QVK_PtclSys_TxtTypeEffect_Slide*>(text->appearEffect.value.Get());
      ASSERT_NE(appear, nullptr);
      EXPECT_FLOAT_EQ(appear->duration.result, 0.8f);
      EXPECT_FALSE(text->disappearEffect.value);  // an unknown class gives no effect
    }
  }

  aw::CrawlingTextRecord crawling;
  // The middle number is the crawl value and the last its jitter. Only the value is scaled, 40 to
  // 80, so the jitter stays at 10.
  crawling.crawl = {{}, 40, 10};
  crawling.direction = 1;
  crawling.gap = 30;
  crawling.text.lines = {TwoGlyphs()};
  // Read through the points family that the physics classes share and narrowed afterwards, so the
  // class is chosen by the record's header and not by the type the test asks for.
  auto crawl = ReadBack<QVK_PtclSysPhys_Points>(With(crawling, &aw::WriteCrawlingText));
  auto* read = As<QVK_PtclSysPhys_CrawlingText>(crawl);
  ASSERT_NE(read, nullptr);
  EXPECT_FLOAT_EQ(read->crawl.value.result, 80.0f);  // value scale 2
  EXPECT_EQ(read->crawl.jitter.value, 10u);
  EXPECT_EQ(read->crawlDirection.value, 1);
  EXPECT_FLOAT_EQ(read->crawlGap.result, 30.0f);
  EXPECT_EQ(read->lines.size(), 1u);
}

TEST_F(PhysicsRecordsTest, ExplodingPictures) {
  aw::ExplodingRecord record;
  record.wholeMin = 50;
  record.wholeMax = 150;
  record.burstMin = 200;
  record.burstMax = 300;
  record.count = 12;
  // These pairs hold the value at index 0 and the jitter at index 1. Each of the three fields sets
  // one half, with its own scale: size 20 becomes 0.2, speed 30 becomes 300 and the life jitter
  // stays a raw 10.
  record.size[0] = 20;
  record.life[1] = 10;
  record.speed[0] = 30;
  record.spinner.speed = 7;
  record.group.countPerParent = 3;
  auto picture = ReadBack<QVK_PtclSysPhys_ExplodingPic>(With(record, &aw::WriteExploding));
  ASSERT_TRUE(picture);
  // The whole and burst ranges are percentages: 50, 150, 200 and 300 read as 0.5, 1.5, 2.0 and
  // 3.0. Four different numbers make an exchanged pair of limits visible.
  EXPECT_FLOAT_EQ(picture->wholeMin.result, 0.5f);
  EXPECT_FLOAT_EQ(picture->wholeMax.result, 1.5f);
  EXPECT_FLOAT_EQ(picture->burstMin.result, 2.0f);
  EXPECT_FLOAT_EQ(picture->burstMax.result, 3.0f);
  EXPECT_EQ(picture->fragmentCount.value, 12u);
  EXPECT_FLOAT_EQ(picture->fragmentSize.value.result, 0.2f);
  EXPECT_EQ(picture->fragmentLife.jitter.value, 10u);
  EXPECT_FLOAT_EQ(picture->fragmentSpeed.value.result, 300.0f);
  // The spinner's record is a spin record; its speed counts ten times.
  EXPECT_EQ(picture->spinner.speed->value.value, 7u);
  EXPECT_FLOAT_EQ(picture->spinner.speed->value.result, 70.0f);
  EXPECT_EQ(picture->countPerParent.value, 3u);
}

// --- particle effects ---

TEST_F(PhysicsRecordsTest, EveryEffectClassReadsAsItsInstance) {
  // Every case below carries this base record, some directly and some inside a time function or
  // multiplicator record. The loop at the end can therefore check the name and the runner-time
  // switch once for all the classes.
  const aw::EffectBaseRecord base{3, u"fx", u"", true};
  // A case pairs the writer of one record with a check of the object read from it. Most checks
  // cast to a reference, which throws std::bad_cast for a wrong class and so fails the test;
  // classes with no field to look at use a pointer cast and compare with null.
  struct Case {
    const char* what;
    RecordWriter write;
    std::function<void(QVK_ParticlSystem_Effect&)> check;
  };
  aw::TimeFuncRecord timeFunc;
  timeFunc.kind = 2;
  timeFunc.frequency = 30;
  timeFunc.amplitude = 70;
  timeFunc.randomPhase = 1;
  timeFunc.phase = 25;
  timeFunc.base = base;
  // Shared by the variator, graph and gradient cases. Index 3, mode 1 and the second amount 0.5
  // are checked across those three, one or more in each.
  aw::MultiplicatorRecord multiplicator;
  multiplicator.index = 3;
  multiplicator.mode = 1;
  multiplicator.amount[1] = 0.5f;
  multiplicator.base = base;
  aw::ColourBlockRecord colours;
  // Both the colour list and the keyed gradient are filled, whichever the mode selects, since the
  // reader has to keep both. Red comes before blue, so the order can be checked too.
  colours.mode = 1;
  colours.colours = {0xFF0000, 0x0000FF};
  colours.keys = {{0.0f, 0xFF0000}, {1.0f, 0x0000FF}};

  const std::vector<Case> cases = {
      {"orientation", With(aw::OrientationEffectRecord{2, base}, &aw::WriteOrientationEffect),
       [](QVK_ParticlSystem_Effect& e) { EXPECT_EQ(dynamic_cast<QVK_OrientationInMotion&>(e).mode->value, 2); }},
      {"align", With(base, &aw::WriteAlignToSourceEffect),
       [](QVK_ParticlSystem_Effect& e) {
         EXPECT_NE(dynamic_cast<QVK_PtclSysEffect_AlignToSource*>(&e), nullptr);
       }},
      {"nail", With(base, &aw::WriteNailToSourceEffect),
       [](QVK_ParticlSystem_Effect& e) { EXPECT_NE(dynamic_cast<QVK_PtclSysEffect_NailToSource*>(&e), nullptr); }},
      {"gravitation", With(aw::GravitationEffectRecord{45, 300, base}, &aw::WriteGravitationEffect),
       [](QVK_ParticlSystem_Effect& e) {
         auto& g = dynamic_cast<QVK_PtclSysEffect_ForceGravitation&>(e);
         EXPECT_EQ(g.direction->value, 45u);
         EXPECT_FLOAT_EQ(g.strength->result, 300.0f);
       }},
      {"drag", With(aw::DragEffectRecord{500, base}, &aw::WriteDragEffect),
       [](QVK_ParticlSystem_Effect& e) {
         // Drag is stored as a positive number and kept as a negative factor in steps of 1/10000:
         // 500 gives -0.05, so that it acts against the motion.
         EXPECT_FLOAT_EQ(dynamic_cast<QVK_PtclSysEffect_ForceDrag&>(e).strength->result, -0.05f);
       }},
      {"pulsation", With(aw::PulsationEffectRecord{4, timeFunc}, &aw::WritePulsationEffect),
       [](QVK_ParticlSystem_Effect& e) {
         auto& p = dynamic_cast<QVK_PtclSysEffect_Pulsation&>(e);
         // The index belongs to the pulsation record itself, and the fields after it come from the
         // nested time function. The swinging, vibration and deformation cases reuse that same
         // time function.
         EXPECT_EQ(p.index, 4u);
         EXPECT_EQ(p.params->kind.value, 2);
         EXPECT_EQ(p.params->frequency.value, 30u);
         EXPECT_EQ(p.params->amplitude.value, 70u);
         EXPECT_EQ(p.randomPhase->value, 1);
         EXPECT_EQ(p.phase->value, 25u);
       }},
      {"swinging", With(timeFunc, &aw::WriteSwingingEffect),
       [](QVK_ParticlSystem_Effect& e) {
         EXPECT_EQ(dynamic_cast<QVK_PtclSysEffect_Swinging&>(e).params->amplitude.value, 70u);
       }},
      {"vibration", With(aw::VibrationEffectRecord{2, 30, 1, timeFunc}, &aw::WriteVibrationEffect),
       [](QVK_ParticlSystem_Effect& e) {
         auto& v = dynamic_cast<QVK_PtclSysEffect_Vibration&>(e);
         EXPECT_EQ(v.direction->value, 30u);
         EXPECT_EQ(v.spaceMode.value, 1);
         EXPECT_EQ(v.params->frequency.value, 30u);
       }},
      {"deformation", With(aw::VibrationEffectRecord{2, 60, 1, timeFunc}, &aw::WriteDeformationEffect),
       [](QVK_ParticlSystem_Effect& e) {
         EXPECT_EQ(dynamic_cast<QVK_PtclSysEffect_Deformation&>(e).direction->value, 60u);
       }},
      {"stretch", With(aw::StretchEffectRecord{90, 250, 20, base}, &aw::WriteStretchEffect),
       [](QVK_ParticlSystem_Effect& e) {
         auto& s = dynamic_cast<QVK_PtclSysEffect_Stretch&>(e);
         EXPECT_EQ(s.direction->value, 90u);
         // The length is a percentage, 250 to 2.5. The jitter is compared as stored, as for the
         // other value and jitter pairs here.
         EXPECT_FLOAT_EQ(s.length->value.result, 2.5f);
         EXPECT_EQ(s.length->jitter.value, 20u);
       }},
      {"angle base", With(aw::AngleBaseEffectRecord{30, 10, base}, &aw::WriteAngleBaseEffect),
       [](QVK_ParticlSystem_Effect& e) {
         auto& a = dynamic_cast<QVK_PtclSysEffect_AngleBase&>(e);
         EXPECT_EQ(a.angle->value.value, 30u);
         EXPECT_EQ(a.angle->jitter.value, 10u);
       }},
      {"angle dyn", With(aw::AngleDynEffectRecord{{}, 1, base}, &aw::WriteAngleDynEffect),
       [](QVK_ParticlSystem_Effect& e) {
         EXPECT_EQ(dynamic_cast<QVK_PtclSysEffect_AngleDyn&>(e).direction.param->value, 1);
       }},
      {"spin", With(aw::SpinEffectRecord{250, 40, 1, base}, &aw::WriteSpinEffect),
       [](QVK_ParticlSystem_Effect& e) {
         auto& s = dynamic_cast<QVK_PtclSysEffect_Spin&>(e);
         EXPECT_EQ(s.speed->value.value, 250u);
         EXPECT_EQ(s.speed->jitter.value, 40u);
         EXPECT_EQ(s.direction.param->value, 1);
       }},
      {"colour d", With(aw::ColourEffectRecord{colours, base}, &aw::WriteColorDEffect),
       [](QVK_ParticlSystem_Effect& e) {
         auto& c = dynamic_cast<QVK_PtclSysEffect_ColorD&>(e);
         // The reference cast above would also accept a derived class, so this line makes sure
         // that a record of the d class does not come back as the v class.
         EXPECT_EQ(dynamic_cast<QVK_PtclSysEffect_ColorV*>(&e), nullptr);
         EXPECT_EQ(c.colours->mode.value, 1);
         EXPECT_EQ(c.colours->colours.value.second.size(), 2u);
         EXPECT_EQ(c.colours->gradient.value.second.size(), 2u);
       }},
      {"colour v", With(aw::ColourEffectRecord{colours, base}, &aw::WriteColorVEffect),
       [](QVK_ParticlSystem_Effect& e) {
         // Checks the second entry, which proves that the order of the list survives and not just
         // its size.
         EXPECT_EQ(dynamic_cast<QVK_PtclSysEffect_ColorV&>(e).colours->colours.value.second[1], 0x0000FFu);
       }},
      {"colour gradient", With(aw::ColourGradientEffectRecord{colours, {}, base}, &aw::WriteColourGradientEffect),
       [](QVK_ParticlSystem_Effect& e) {
         EXPECT_EQ(dynamic_cast<QVK_PtclSysEff_ColorGradient&>(e).colours->colours.value.second.size(), 2u);
       }},
      {"background", With(base, &aw::WriteBgTexEffect),
       [](QVK_ParticlSystem_Effect& e) { EXPECT_NE(dynamic_cast<QVK_PtclSysEffect_BgTex*>(&e), nullptr); }},
      {"scroll", With(aw::ScrollTexEffectRecord{200, 1, base}, &aw::WriteScrollTexEffect),
       [](QVK_ParticlSystem_Effect& e) {
         auto& s = dynamic_cast<QVK_PtclSysEffect_ScrollTex&>(e);
         // A stored 200 is a speed of 1.0 here, a division by 200, unlike the percentages
         // elsewhere.
         EXPECT_FLOAT_EQ(s.speed->result, 1.0f);
         EXPECT_EQ(s.direction->value, 1);
         // The scrolling direction also decides the axis on which the texture must repeat:
         // direction 1 asks for wrapping along U.
         EXPECT_EQ(e.WrapAxes(), TextureRepeat::kAlongU);
       }},
      {"variator",
       With(aw::VariatorEffectRecord{2, 1.0f, 0.01f, 0.0f, 50, 30, multiplicator}, &aw::WriteVariatorEffect),
       [](QVK_ParticlSystem_Effect& e) {
         // The 50 and 30 are the last two numbers ahead of the nested multiplicator; the three
         // floats before them belong to the stored triple and are not checked here.
         auto& v = dynamic_cast<QVK_PtclSysEff_VariatorMF&>(e);
         EXPECT_EQ(v.factor->value.value, 50u);
         EXPECT_EQ(v.factor->jitter.value, 30u);
         EXPECT_EQ(v.index, 3u);
         EXPECT_EQ(v.mode, 1u);
         EXPECT_EQ(v.amount[1], 0.5f);
       }},
      {"graph", With(aw::GraphEffectRecord{{}, multiplicator}, &aw::WriteGraphEffect),
       [](QVK_ParticlSystem_Effect& e) { EXPECT_EQ(dynamic_cast<QVK_PtclSysEff_Graph&>(e).index, 3u); }},
      {"gradient", With(aw::GradientEffectRecord{{}, multiplicator}, &aw::WriteGradientEffect),
       [](QVK_ParticlSystem_Effect& e) { EXPECT_EQ(dynamic_cast<QVK_PtclSysEff_Gradient&>(e).mode, 1u); }},
      {"clock time", With(aw::ClockTimeEffectRecord{2, 200, 0, 3, 15, 30, 1, base}, &aw::WriteClockTimeEffect),
       [](QVK_ParticlSystem_Effect& e) {
         auto& c = dynamic_cast<QVK_PtclSysEffect_ClockTime&>(e);
         // Speed 200 means twice the normal rate, 2.0. The system clock switch is off in this
         // record, and the start time 3:15:30 uses three different numbers so that exchanged
         // fields would show.
         EXPECT_FLOAT_EQ(c.speed->result, 2.0f);
         EXPECT_EQ(c.systemClock->value, 0);
         EXPECT_EQ(c.hours->value, 3);
         EXPECT_EQ(c.minutes->value, 15);
         EXPECT_EQ(c.seconds->value, 30);
         EXPECT_EQ(c.countDown->value, 1);
       }},
      {"clock hand", With(aw::ClockHandEffectRecord{60.0f, base}, &aw::WriteClockHandEffect),
       [](QVK_ParticlSystem_Effect& e) { EXPECT_NE(dynamic_cast<QVK_PtclSysEffect_ClockHand*>(&e), nullptr); }},
      {"motion law", With(aw::MotionLawEffectRecord{{}, base}, &aw::WriteMotionLawEffect),
       [](QVK_ParticlSystem_Effect& e) {
         // The law in the record is left at its default, which reads as the vector law. The outer
         // cast checks the effect and the inner one the law it holds.
         EXPECT_NE(dynamic_cast<QVK_PtclSysMLaw_Vector*>(dynamic_cast<QVK_PtclSysEffect_MotionLaw&>(e).law.Get()),
                   nullptr);
       }},
  };
  // Guards against a case dropped by accident. EveryEffect further down lists the same 24 classes
  // by hand, so a new effect class belongs in both lists and raises this number.
  EXPECT_EQ(cases.size(), 24u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Read as the common base, so the header in the record has to pick the class. The trace above
    // names the case in any failure, including those raised inside its check function.
    auto effect = ReadBack<QVK_ParticlSystem_Effect>(c.write);
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->name, u"fx");
    EXPECT_TRUE(effect->useRunnerTime);
    EXPECT_NE(dynamic_cast<QVK_PtclTransform*>(effect.get()), nullptr);  // the per-particle instance
    c.check(*effect);
  }
}

TEST_F(PhysicsRecordsTest, OlderEffectRecords) {
  // Time functions without a random phase; vibrations without a space mode.
  aw::TimeFuncRecord timeFunc;
  // The random phase and the phase are set although version 1 has no room for them. Both must come
  // back as 0, while the frequency, which version 1 does hold, must come back as 80.
  timeFunc.version = 1;
  timeFunc.randomPhase = 1;
  timeFunc.phase = 40;
  timeFunc.frequency = 80;
  auto vibration = ReadBack<QVK_ParticlSystem_Effect>(
      With(aw::VibrationEffectRecord{1, 15, 1, timeFunc}, &aw::WriteVibrationEffect));
  auto* v = As<QVK_PtclSysEffect_Vibration>(vibration);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->direction->value, 15u);
  EXPECT_EQ(v->spaceMode.value, 0);
  EXPECT_EQ(v->params->frequency.value, 80u);
  EXPECT_EQ(v->randomPhase->value, 0);
  EXPECT_EQ(v->phase->value, 0u);

  // Variators without the stored value triple; multiplicators with the index only.
  aw::MultiplicatorRecord multiplicator;
  // Version 1 keeps the index and nothing else. Mode 1 and amount 3.0 are set so that the zeros
  // expected below prove those fields were left out, not that they happened to be zero.
  multiplicator.version = 1;
  multiplicator.index = 2;
  multiplicator.mode = 1;
  multiplicator.amount[0] = 3.0f;
  auto variator = ReadBack<QVK_ParticlSystem_Effect>(
      With(aw::VariatorEffectRecord{1, 9.0f, 9.0f, 9.0f, 60, 20, multiplicator}, &aw::WriteVariatorEffect));
  auto* m = As<QVK_PtclSysEff_VariatorMF>(variator);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->factor->value.value, 60u);
  EXPECT_FLOAT_EQ(m->factor->value.result, 0.6f);
  EXPECT_EQ(m->index, 2u);
  EXPECT_EQ(m->mode, 0u);
  EXPECT_EQ(m->amount[0], 0.0f);

  // Clocks without the count-down switch.
  auto clock = ReadBack<QVK_ParticlSystem_Effect>(
      With(aw::ClockTimeEffectRecord{1, 100, 1, 1, 2, 3, 1, {}}, &aw::WriteClockTimeEffect));
  auto* c = As<QVK_PtclSysEffect_ClockTime>(clock);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->seconds->value, 3);
  EXPECT_EQ(c->countDown->value, 0);

  // A motion-law effect whose law is of an unknown class has no law.
  auto lawless = ReadBack<QVK_ParticlSystem_Effect>(
      With(aw::MotionLawEffectRecord{[](ArchiveWriter& w) { w.ClassHeader(u"NoSuchLaw", 1); }, {}},
           &aw::WriteMotionLawEffect));
  auto* l = As<QVK_PtclSysEffect_MotionLaw>(lawless);
  ASSERT_NE(l, nullptr);
  EXPECT_FALSE(l->law);
}

// --- moving motion laws ---

TEST_F(PhysicsRecordsTest, MovingLawsOfEveryVersion) {
  struct FieldCase {
    uint32_t version;
    int32_t groupVersion;
  };
  // The pair 1/2 has no field group at all, 2/1 has a group without the drift jitter and 2/2 has
  // everything.
  for (const FieldCase& c : {FieldCase{1, 2}, FieldCase{2, 1}, FieldCase{2, 2}}) {
    aw::VelocityFieldLawRecord record;
    record.version = c.version;
    record.groupVersion = c.groupVersion;
    record.fieldSpeed = 40;
    record.drift = 30;
    record.driftJitter = 20;
    record.driftAngle = 90;
    // The launch speed sits in the nested kinematic record and is expected to read 55 in all three
    // cases, so it also shows that the reader stays in step when the group is missing or shorter.
    record.kinematic.launchSpeed = {{}, 55, 0};
    auto law = ReadBack<QVK_PtclSys_MotionLaw>(With(record, &aw::WriteVelocityFieldLaw));
    auto* field = As<QVK_PtclSysMLaw_VelocityField>(law);
    ASSERT_NE(field, nullptr);
    const bool group = c.version >= 2;
    // Without the group the field speed falls back to 100 and not to 0, while the drift and its
    // angle fall back to 0. The stored 40 differs from both.
    EXPECT_EQ(field->field.fieldSpeed.value, group ? 40u : 100u) << c.version << "/" << c.groupVersion;
    EXPECT_EQ(field->field.drift.value.value, group ? 30u : 0u);
    EXPECT_EQ(field->field.drift.jitter.value, group && c.groupVersion >= 2 ? 20u : 0u);
    EXPECT_EQ(field->field.driftAngle.value, group ? 90u : 0u);
    EXPECT_EQ(field->launchSpeed.value.value, 55u);
  }

  for (const uint32_t version : {1u, 2u}) {
    // The loop speed 250 and direction 30 are in both versions. The loop mode came with version 2:
    // a version 1 record reads as mode 2, although the value set below is 1.
    aw::LoopLawRecord record;
    record.version = version;
    record.loop.speed = {{}, 250, 0};
    record.loop.direction = 30;
    record.loopMode = 1;
    record.base = {2, 1};
    auto law = ReadBack<QVK_PtclSys_MotionLaw>(With(record, &aw::WriteLoopLaw));
    auto* loop = As<QVK_PtclSysMLaw_Loop>(law);
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->loop.path.value.value, 250u);
    EXPECT_EQ(loop->loop.angle.value, 30u);
    EXPECT_EQ(loop->loopMode.value, version >= 2 ? 1 : 2);
    EXPECT_EQ(loop->detachFromEmitter.value, 1);
  }

  struct SpiralCase {
    uint32_t version;
    int32_t groupVersion;
  };
  // The first number is the version of the law's record, the second that of the spiral group
  // inside it. They act on different fields, so one pair lowers each while the other stays at 2.
  for (const SpiralCase& c : {SpiralCase{1, 2}, SpiralCase{2, 1}, SpiralCase{2, 2}}) {
    aw::SpiralLawRecord record;
    record.version = c.version;
    record.groupVersion = c.groupVersion;
    record.angular = 300;
    record.radial = 20;
    record.offset[1] = 5.0f;
    record.turnMode = 1;
    record.radialDirection = 1;
    record.centred.centreSpeed = {{}, 70, 0};
    record.centred.centreOffset[0] = 3.0f;
    record.centred.base = {2, 1};
    auto law = ReadBack<QVK_PtclSys_MotionLaw>(With(record, &aw::WriteSpiralLaw));
    auto* spiral = As<QVK_PtclSysMLaw_Spiral>(law);
    ASSERT_NE(spiral, nullptr);
    const std::string at = std::to_string(c.version) + "/" + std::to_string(c.groupVersion);
    EXPECT_EQ(spiral->spiral.angularSpeed.value.value, 300u) << at;
    EXPECT_EQ(spiral->spiral.radialSpeed.value.value, 20u);
    EXPECT_EQ(spiral->spiral.spiralOffset.value, D3DXVECTOR3(0, 5, 0));
    EXPECT_EQ(spiral->spiral.turnMode.value, 1);
    // Depends on the group version alone, also for a version 1 record. That differs from the
    // velocity field law, where version 1 has no group and all its fields fall back.
    EXPECT_EQ(spiral->spiral.radialDirection.value, c.groupVersion >= 2 ? 1 : 0) << at;
    // Version 1 had no centred record: the centre keeps its defaults.
    EXPECT_EQ(spiral->centreSpeed.value.value, c.version >= 2 ? 70u : 50u) << at;
    EXPECT_EQ(spiral->centreOffset.value.x, c.version >= 2 ? 3.0f : 0.0f);
    EXPECT_EQ(spiral->detachFromEmitter.value, 1);
  }

  // Written with the record's default version. All numbers are read back as stored, without
  // scaling, and the centre speed 90 comes from the nested centred record that the spiral law uses
  // as well.
  aw::TunnelLawRecord tunnel;
  tunnel.depth = 200;
  tunnel.spinMode = 2;
  tunnel.towards = 1;
  tunnel.focalLength = 300;
  tunnel.centred.centreSpeed = {{}, 90, 0};
  auto law = ReadBack<QVK_PtclSys_MotionLaw>(With(tunnel, &aw::WriteTunnelLaw));
  auto* t = As<QVK_PtclSysMLCentred_Tunel>(law);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->tunnelDepth.value, 200u);
  EXPECT_EQ(t->spinMode.value, 2);
  EXPECT_EQ(t->towards.value, 1);
  EXPECT_EQ(t->focalLength.value, 300u);
  EXPECT_EQ(t->centreSpeed.value.value, 90u);
}

// --- typing effects ---

TEST_F(PhysicsRecordsTest, TypingEffectsOfEveryVersion) {
  // The typing effects are read through the general item type and then narrowed. Their duration is
  // in hundredths, so 150 gives 1.5.
  auto fade = ReadBack<QVK_IOF_Item>(With(aw::TypeEffectBaseRecord{150}, &aw::WriteFadeTyping));
  auto* f = As<QVK_PtclSys_TxtTypeEffect_Fade>(fade);
  ASSERT_NE(f, nullptr);
  EXPECT_FLOAT_EQ(f->duration.result, 1.5f);

  for (const uint32_t version : {1u, 2u}) {
    auto slide =
        ReadBack<QVK_IOF_Item>(With(aw::SlideTypingRecord{version, 90, 40, 80, {20}}, &aw::WriteSlideTyping));
    auto* s = As<QVK_PtclSys_TxtTypeEffect_Slide>(slide);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->slideAngle.value, 90u);
    EXPECT_EQ(s->slideDistance.value, 40u);
    EXPECT_EQ(s->smoothFraction.value, version < 2 ? 80u : 50u) << version;
    EXPECT_FLOAT_EQ(s->duration.result, 0.2f);
  }

  // The turn is multiplied by 4, from 50 to 200.0, while angle, spread and distance are kept as
  // stored. The last braces hold the duration of the base record.
  auto fly = ReadBack<QVK_IOF_Item>(With(aw::FlyTypingRecord{45, 90, 300, 50, 1, {10}}, &aw::WriteFlyTyping));
  auto* y = As<QVK_PtclSys_TxtTypeEffect_Fly>(fly);
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->flyAngle.value, 45u);
  EXPECT_EQ(y->flySpread.value, 90u);
  EXPECT_EQ(y->flyDistance.value, 300u);
  EXPECT_FLOAT_EQ(y->flyTurn.result, 200.0f);
  EXPECT_EQ(y->turnMode.value, 1);

  // Start size and pivot are percentages: 20, 10 and 90 give 0.2, 0.1 and 0.9. The two axis
  // switches differ, 0 for x and 1 for y, so that an exchange would be seen.
  auto zoom = ReadBack<QVK_IOF_Item>(With(aw::ZoomTypingRecord{20, 10, 90, 0, 1, {5}}, &aw::WriteZoomTyping));
  auto* z = As<QVK_PtclSys_TxtTypeEffect_Zoom>(zoom);
  ASSERT_NE(z, nullptr);
  EXPECT_FLOAT_EQ(z->zoomStart.result, 0.2f);
  EXPECT_FLOAT_EQ(z->pivotX.result, 0.1f);
  EXPECT_FLOAT_EQ(z->pivotY.result, 0.9f);
  EXPECT_EQ(z->zoomX.value, 0);
  EXPECT_EQ(z->zoomY.value, 1);
}

// --- a system of every kind ---

// Every effect class with its record's defaults.
std::vector<RecordWriter> EveryEffect() {
  // Most entries use a default record; a few pass numbers because the record is built from a plain
  // list that ends with the base. All effects in the list are attached to each emitter of the test
  // below.
  const aw::EffectBaseRecord base;
  return {With(aw::OrientationEffectRecord{1, base}, &aw::WriteOrientationEffect),
          With(base, &aw::WriteAlignToSourceEffect),
          With(base, &aw::WriteNailToSourceEffect),
          With(aw::GravitationEffectRecord{270, 50, base}, &aw::WriteGravitationEffect),
          With(aw::DragEffectRecord{10, base}, &aw::WriteDragEffect),
          With(aw::PulsationEffectRecord{}, &aw::WritePulsationEffect),
          With(aw::TimeFuncRecord{}, &aw::WriteSwingingEffect),
          With(aw::VibrationEffectRecord{}, &aw::WriteVibrationEffect),
          With(aw::VibrationEffectRecord{}, &aw::WriteDeformationEffect),
          With(aw::StretchEffectRecord{}, &aw::WriteStretchEffect),
          With(aw::AngleBaseEffectRecord{}, &aw::WriteAngleBaseEffect),
          With(aw::AngleDynEffectRecord{}, &aw::WriteAngleDynEffect),
          With(aw::SpinEffectRecord{}, &aw::WriteSpinEffect),
          With(aw::ColourEffectRecord{}, &aw::WriteColorDEffect),
          With(aw::ColourEffectRecord{}, &aw::WriteColorVEffect),
          With(aw::ColourGradientEffectRecord{}, &aw::WriteColourGradientEffect),
          With(base, &aw::WriteBgTexEffect),
          With(aw::ScrollTexEffectRecord{}, &aw::WriteScrollTexEffect),
          With(aw::VariatorEffectRecord{}, &aw::WriteVariatorEffect),
          With(aw::GraphEffectRecord{}, &aw::WriteGraphEffect),
          With(aw::GradientEffectRecord{}, &aw::WriteGradientEffect),
          With(aw::ClockTimeEffectRecord{}, &aw::WriteClockTimeEffect),
          With(aw::ClockHandEffectRecord{}, &aw::WriteClockHandEffect),
          With(aw::MotionLawEffectRecord{}, &aw::WriteMotionLawEffect)};
}

// A system read from records, with one emitter per physics kind (figure sources with each moving law),
// each running every effect, plays eight seconds: every kind makes particles and keeps them finite.
TEST_F(PhysicsRecordsTest, ASystemWithEveryPhysicsKindPlays) {
  // Most sources below get this area as the shape they emit from; the tracks and the crawling text
  // get the curve instead.
  const RecordWriter area = RectShape(300, 200);
  const RecordWriter curve = [](ArchiveWriter& w) {
    QVK_VGeom2D_LineSegment segment;
    segment.BuildFromTwoPoints({-100, 0, 0}, {100, 0, 0});
    segment.Write(w);
  };
  std::vector<std::pair<const char*, RecordWriter>> kinds;
  const std::vector<std::pair<const char*, RecordWriter>> laws = {
      {"field", With(aw::VelocityFieldLawRecord{}, &aw::WriteVelocityFieldLaw)},
      {"loop", With(aw::LoopLawRecord{}, &aw::WriteLoopLaw)},
      {"spiral", With(aw::SpiralLawRecord{}, &aw::WriteSpiralLaw)},
      {"tunnel", With(aw::TunnelLawRecord{}, &aw::WriteTunnelLaw)}};
  // A motion law cannot emit by itself, so each one is wrapped in a figure source with the same
  // area. A failure is then reported under the name of the law.
  for (const auto& [name, law] : laws) {
    aw::FigureSourceRecord source;
    source.motionLaw = law;
    source.source.base.shape = area;
    kinds.emplace_back(name, With(source, &aw::WriteFigureSource));
  }
  aw::LatticeRecord lattice;
  lattice.source.base.shape = area;
  kinds.emplace_back("lattice", With(lattice, &aw::WriteLattice));
  aw::SwarmRecord swarm;
  swarm.nest.group.countPerParent = 5;
  swarm.nest.group.base.shape = area;
  kinds.emplace_back("swarm", With(swarm, &aw::WriteSwarm));
  aw::FlowRecord flow;
  // Copies the whole nest, so the flow also has 5 particles per parent and the same area.
  flow.nest = swarm.nest;
  kinds.emplace_back("flow", With(flow, &aw::WriteFlow));
  aw::TrackRecord track;
  track.curve = curve;
  kinds.emplace_back("track", With(track, &aw::WriteTrack));
  kinds.emplace_back("perspective track", With(track, &aw::WriteTrackPerspective));
  aw::TextRecord text;
  text.lines = {TwoGlyphs()};
  text.cells = {{'A', 0.25f, 0.5f, 0.0f, 0.125f}};
  text.appearEffect = With(aw::ZoomTypingRecord{}, &aw::WriteZoomTyping);
  text.disappearEffect = With(aw::FlyTypingRecord{}, &aw::WriteFlyTyping);
  text.group.base.shape = area;
  kinds.emplace_back("text", With(text, &aw::WriteText));
  aw::CrawlingTextRecord crawling;
  // A copy of the text record, both typing effects included. The shape is then replaced by the
  // curve for the glyphs to run along.
  crawling.text = text;
  crawling.text.group.base.shape = curve;
  kinds.emplace_back("crawling text", With(crawling, &aw::WriteCrawlingText));
  kinds.emplace_back("exploding picture", With(aw::ExplodingRecord{}, &aw::WriteExploding));

  aw::RootNodeRecord root;
  for (const auto& [name, physics] : kinds) {
    aw::EmitterNodeRecord emitter;
    // Widens the name character by character, which is right for the plain ASCII names used here
    // but would garble anything beyond it.
    emitter.node.name = std::u16string(name, name + std::char_traits<char>::length(name));
    emitter.physics = physics;
    emitter.node.effects = EveryEffect();
    root.node.children.push_back(With(emitter, &aw::WriteEmitterNode));
  }
  aw::ParticleSystemRecord record;
  record.root = With(root, &aw::WriteRootNode);
  auto system = ReadBack<QVK_PtclSys_Constructor>(With(record, &aw::WriteParticleSystem));
  ASSERT_TRUE(system);
  // One child per kind, in the order of the list. The loops below use the same index for the nodes
  // and for the kinds, so this must hold before they run.
  ASSERT_EQ(system->root->children.value.size(), kinds.size());
  std::unique_ptr<DS_ABObj> object = system->CreateRenderObj();
  // A reference into the object above, which keeps ownership and has to live until the last frame.
  auto& played = static_cast<QVK_PtclSys_Obj&>(*object);
  // The highest particle count seen for each kind. The final check uses this peak because a source
  // may well be empty at the moment the run ends, for instance between bursts or during a pause.
  std::vector<size_t> most(kinds.size(), 0);
  for (int frame = 0; frame <= 240; ++frame) {
    // Time is derived from the frame number and not summed up, so rounding does not build up: 241
    // frames at 30 a second, from 0 to exactly 8.0.
    const float t = static_cast<float>(frame) / 30.0f;
    Tick(t);
    played.Advance(t);
    const auto& nodes = played.system->root->children.value;
    for (size_t i = 0; i < nodes.size(); ++i) {
      const ParticleVector* particles = nodes[i]->GetParticles();
      ASSERT_NE(particles, nullptr) << kinds[i].first;
      most[i] = std::max(most[i], particles->size());
      for (const ParticleHandle& p : *particles) {
        // Every effect acts on every particle here, so one division by zero anywhere would spread.
        // The assertion stops at the first value that is infinite or NaN and names the kind and
        // the time.
        ASSERT_TRUE(std::isfinite(p->position.x) && std::isfinite(p->position.y) && std::isfinite(p->position.z))
            << kinds[i].first << " at " << t;
      }
    }
  }
  for (size_t i = 0; i < kinds.size(); ++i) EXPECT_GT(most[i], 0u) << kinds[i].first;
}

// --- hand-written records ---

TEST_F(PhysicsRecordsTest, HandWrittenLattice) {
  // The record is nested from the derived class to the base: each class writes its header and its
  // own fields, then the record of its parent. Here that runs lattice, source, life limit, points,
  // physics. Fields are little-endian, and switches take four bytes.
  const Bytes bytes = Cat({Header(u"QVK_PtclSysPhys_Lattice", 2),  //
                           Le(uint32_t{4}),
                           Le(uint32_t{2}),  // columns, rows
                           Le(int32_t{0}),
                           Le(int32_t{1}),  // flip columns, flip rows
                           Le(uint32_t{5}),
                           Le(uint32_t{50}),                      // interval, row delay
                           Header(u"QVK_PtclSysPhys_Source", 2),  // the source, version 2:
                           ConstGraph(),
                           Le(uint32_t{3}),
                           Le(uint32_t{0}),  //   rate 3, jitter
                           Le(2.0f),
                           Le(0.0f),
                           Le(int32_t{0}),                           //   active, pause, int
                           Header(u"QVK_PtclSysPhys_LifeLimit", 1),  //
                           ConstGraph(),
                           Le(uint32_t{30}),
                           Le(uint32_t{0}),                       //   life 3 s
                           Header(u"QVK_PtclSysPhys_Points", 1),  //
                           Header(u"QVK_PtclSys_Physics", 3),
                           WStr(u""),         //
                           Le(int32_t{0})});  //   no shape
  // Asked for as the points family, so the class name in the bytes above has to select the
  // lattice.
  auto physics = ReadBytes<QVK_PtclSysPhys_Points>(bytes);
  auto* lattice = As<QVK_PtclSysPhys_Lattice>(physics);
  ASSERT_NE(lattice, nullptr);
  EXPECT_EQ(lattice->columnCount.value, 4u);
  EXPECT_EQ(lattice->rowCount.value, 2u);
  EXPECT_EQ(lattice->flipRows.value, 1);
  // Stored 5 and 50, in hundredths, against the life further down, which counts in tenths.
  EXPECT_FLOAT_EQ(lattice->columnInterval.result, 0.05f);
  EXPECT_FLOAT_EQ(lattice->rowDelay.result, 0.5f);
  EXPECT_EQ(lattice->emissionRate.value, 3u);
  // The graph is constant and the jitter is 0, so the age limit is the stored value itself: 30
  // tenths give 3.0, whatever the arguments.
  EXPECT_FLOAT_EQ(lattice->maxAge.At(0.0f, 0.0f), 3.0f);
}

TEST_F(PhysicsRecordsTest, HandWrittenGravitationEffect) {
  // The effect's own fields come before the record of its base class, as with the physics. The
  // runner-time switch at the very end is a single byte, unlike the four-byte switches of the
  // lattice.
  const Bytes bytes = Cat({Header(u"QVK_PtclSysEffect_ForceGravitation", 1),    //
                           Le(uint32_t{180}), Le(uint32_t{40}),                 // direction, strength
                           Header(u"QVK_ParticlSystem_Effect", 3), WStr(u"g"),  //
                           WStr(u""), Bytes{0}});                               // no link, own clock
  auto effect = ReadBytes<QVK_ParticlSystem_Effect>(bytes);
  auto* gravitation = As<QVK_PtclSysEffect_ForceGravitation>(effect);
  ASSERT_NE(gravitation, nullptr);
  EXPECT_EQ(gravitation->direction->value, 180u);
  // The strength has no scale: 40 is read as 40.0.
  EXPECT_FLOAT_EQ(gravitation->strength->result, 40.0f);
  EXPECT_EQ(gravitation->name, u"g");
  EXPECT_FALSE(gravitation->useRunnerTime);
}

TEST_F(PhysicsRecordsTest, HandWrittenSpiralLaw) {
  // The version of the spiral group is a plain integer at its start, without a class header, and
  // is separate from the version 2 in the law's header. Each speed is a value followed by its
  // jitter, so 120 and 10 belong together, as do 30 and 0.
  const Bytes bytes = Cat({Header(u"QVK_PtclSysMLaw_Spiral", 2),  //
                           Le(int32_t{2}),
                           Le(uint32_t{120}),
                           Le(uint32_t{10}),  // group, angular speed
                           Le(uint32_t{30}),
                           Le(uint32_t{0}),  // radial speed
                           Le(1.0f),
                           Le(2.0f),
                           Le(0.0f),  // offset
                           Le(int32_t{1}),
                           Le(int32_t{1}),                         // turn, radial direction
                           Header(u"QVK_PtclSysMLaw_Centred", 1),  //
                           ConstGraph(),
                           Le(uint32_t{60}),
                           Le(uint32_t{0}),  //   centre speed
                           Le(4.0f),
                           Le(0.0f),
                           Le(0.0f),  //   centre offset
                           Header(u"QVK_PtclSys_MotionLaw", 2),
                           Le(int32_t{1})});  //   detach
  auto law = ReadBytes<QVK_PtclSys_MotionLaw>(bytes);
  auto* spiral = As<QVK_PtclSysMLaw_Spiral>(law);
  ASSERT_NE(spiral, nullptr);
  // The numbers in the record are all chosen apart where they could be confused: three speeds of
  // 120, 30 and 60 and two different offsets show that the spiral's fields and those of the
  // centred record do not run into each other.
  EXPECT_EQ(spiral->spiral.angularSpeed.value.value, 120u);
  EXPECT_EQ(spiral->spiral.angularSpeed.jitter.value, 10u);
  EXPECT_EQ(spiral->spiral.radialSpeed.value.value, 30u);
  EXPECT_EQ(spiral->spiral.spiralOffset.value, D3DXVECTOR3(1, 2, 0));
  EXPECT_EQ(spiral->spiral.turnMode.value, 1);
  EXPECT_EQ(spiral->spiral.radialDirection.value, 1);
  EXPECT_EQ(spiral->centreSpeed.value.value, 60u);
  EXPECT_EQ(spiral->centreOffset.value, D3DXVECTOR3(4, 0, 0));
  EXPECT_EQ(spiral->detachFromEmitter.value, 1);
}

TEST_F(PhysicsRecordsTest, HandWrittenSlideTyping) {
  // Three nested records, the last of which is a header with no fields. It is still part of the
  // format and has to be present after the duration.
  const Bytes bytes = Cat({Header(u"QVK_PtclSys_TxtTypeEffect_Slide", 1),  //
                           Le(uint32_t{270}), Le(uint32_t{60}),            // angle, distance
                           Le(uint32_t{25}),                               // smooth fraction (version 1)
                           Header(u"QVK_PtclSys_TxtTypeEffect", 1),        //
                           Le(uint32_t{75}),                               // duration
                           Header(u"QVK_PtclSys_TextEffect", 1)});
  auto item = ReadBytes<QVK_IOF_Item>(bytes);
  auto* slide = As<QVK_PtclSys_TxtTypeEffect_Slide>(item);
  ASSERT_NE(slide, nullptr);
  EXPECT_EQ(slide->slideAngle.value, 270u);
  EXPECT_EQ(slide->slideDistance.value, 60u);
  // Checks the scaled result, 25 to 0.25, where the version test above compares the stored number.
  // The duration goes from 75 to 0.75 in the same way.
  EXPECT_FLOAT_EQ(slide->smoothFraction.result, 0.25f);
  EXPECT_FLOAT_EQ(slide->duration.result, 0.75f);
}

}  // namespace
