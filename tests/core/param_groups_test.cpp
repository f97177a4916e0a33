#include "core/param_groups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive_writer/archive_writer.h"
#include "core/archive_test_util.h"
#include "core/param_test_util.h"

namespace {

using archive_test::ArchiveOver;
using archive_test::SourceKind;
using archive_writer::ArchiveWriter;

using Counter = param_test::ChangeCounter;

// Counts notifications on a set of parameters for the lifetime of the watch.
class Watch {
 public:
  explicit Watch(std::vector<MediaParam*> params) : params_(std::move(params)), counters_(params_.size()) {
    for (size_t i = 0; i < params_.size(); ++i) params_[i]->AddListener(&counters_[i]);
  }
  ~Watch() {
    for (size_t i = 0; i < params_.size(); ++i) params_[i]->RemoveListener(&counters_[i]);
  }
  std::vector<int> Changes() const {
    std::vector<int> out;
    for (const Counter& c : counters_) out.push_back(c.changes);
    return out;
  }

 private:
  std::vector<MediaParam*> params_;
  std::vector<Counter> counters_;
};

void ExpectResults(const std::string& group, std::vector<float> actual, std::vector<float> expected) {
  ASSERT_EQ(actual.size(), expected.size()) << group;
  for (size_t i = 0; i < actual.size(); ++i)
    EXPECT_NEAR(actual[i], expected[i], 1e-7f) << group << " member " << i;
}

TEST(ParamGroups, Defaults) {
  TimeFuncParams time;
  ExpectResults("TimeFuncParams",
                {float(time.kind.value), time.frequency.result, time.amplitude.result, time.third.result},
                {0, 2.5f, 0.5f, 0});
  FlowParams flow;
  ExpectResults(
      "FlowParams",
      {flow.travelScale.result, flow.verticalScale.result, flow.headingRate.result, flow.steerTime.result},
      {2.0f, 1.0f, 1.1f, 0.42f});
  SevenScalePrm seven;
  EXPECT_EQ(seven.version, 1);
  std::vector<float> sevenResults;
  for (const auto& m : seven.m) sevenResults.push_back(m.result);
  ExpectResults("SevenScalePrm", sevenResults, {0, 0, 1, 1, 0, 0, 1});
  QuadScaleBlock quad;
  ExpectResults("QuadScaleBlock",
                {quad.growUntil.result, quad.shrinkFrom.result, quad.startScale.result, quad.endScale.result},
                {0, 1, 0, 0});
  AnglePrmBlock angle;
  ExpectResults("AnglePrmBlock",
                {angle.rotation.radians, angle.armWidth.result, float(angle.arms.value),
                 float(angle.turnSense.value), angle.twist.result},
                {0, 0.7853982f, 3, 0, 0.00062831855f});
  GeometryCurveParams curve;
  ExpectResults("GeometryCurveParams",
                {float(curve.directionMode.value), curve.speed.value.result, curve.speed.jitter.result,
                 float(curve.spinMode.value), curve.startAngle.value.result, curve.startAngle.jitter.result},
                {0, 2.5f, 1, 0, 0, 0});
  TrackParams track;
  ExpectResults("TrackParams",
                {track.step.trackSpeed.result, float(track.step.pingPong.value), float(track.step.easing.value),
                 float(track.step.orientation.value), track.depth.result, float(track.reversed.value),
                 float(track.spareInt.value), track.spareScale.result},
                {50, 1, 0, 0, 5, 0, 0, 0});
  VelocityFieldParams field;
  ExpectResults("VelocityFieldParams",
                {field.fieldSpeed.result, field.noiseScale.result, field.timeScale.result,
                 field.drift.value.result, field.drift.jitter.result, field.driftAngle.radians},
                {100, 0.5f, 1, 0, 1, 0});
  for (const PermutationTable& table : field.tables) {
    std::vector<int> first(table.begin(), table.begin() + 256);
    std::sort(first.begin(), first.end());
    for (int i = 0; i < 256; ++i) ASSERT_EQ(first[i], i) << "tables hold a permutation";
  }
  SpiralParams spiral;
  ExpectResults(
      "SpiralParams",
      {spiral.angularSpeed.value.result, spiral.angularSpeed.jitter.result, spiral.radialSpeed.value.result,
       spiral.spiralOffset.value.x, float(spiral.turnMode.value), float(spiral.radialDirection.value)},
      {100, 1, 0, 0, 0, 0});
  LifeLimitParams life;
  ExpectResults("LifeLimitParams", {float(life.mode.value), life.active.value, life.pause.value, life.delay.value},
                {0, 1, 0, 0});
  EXPECT_EQ(life.active.undo.Snapshot(), 1.0f);
}

TEST(ParamGroups, QuadScaleAssignCopiesRawValuesOnly) {
  QuadScaleBlock target, source;
  source.startScale.scale = 0.5f;
  Watch watch({&target.growUntil, &target.shrinkFrom, &target.startScale, &target.endScale});
  target.Assign(source);
  EXPECT_EQ(watch.Changes(), (std::vector<int>{0, 0, 0, 0}));
  source.startScale.SetValue(40);
  target.Assign(source);
  EXPECT_EQ(watch.Changes(), (std::vector<int>{0, 0, 1, 0}));
  EXPECT_FLOAT_EQ(target.startScale.result, 0.4f);  // its own scale
}

TEST(ParamGroups, ReadersByVersion) {
  // Velocity field: version 1 has no drift jitter; the angle comes last either way.
  for (int version : {1, 2}) {
    ArchiveWriter w;
    w.Int(version).UInt(10).UInt(200).UInt(300).UInt(7);
    if (version > 1) w.UInt(25);
    w.UInt(90).UInt(0xFEED);
    ArchiveOver in(w.Data(), SourceKind::Memory);
    VelocityFieldParams field;
    ReadVelocityFieldParams(in.archive(), field);
    EXPECT_EQ(field.fieldSpeed.value, 10u);
    EXPECT_FLOAT_EQ(field.noiseScale.result, 1.0f);
    EXPECT_FLOAT_EQ(field.timeScale.result, 3.0f);
    EXPECT_EQ(field.drift.value.value, 7u);
    EXPECT_FLOAT_EQ(field.drift.jitter.result, version > 1 ? 0.75f : 1.0f);
    EXPECT_NEAR(field.driftAngle.direction.y, -1.0f, 1e-6f);
    uint32_t next = 0;
    in.stream().ReadULong(next);
    EXPECT_EQ(next, 0xFEEDu) << "velocity field v" << version;
  }

  // Spiral: version 1 leaves the radial direction.
  for (int version : {1, 2}) {
    ArchiveWriter w;
    w.Int(version).UInt(50).UInt(10).UInt(5).UInt(0).Float(1).Float(2).Float(3).Int(2);
    if (version > 1) w.Int(1);
    w.UInt(0xFEED);
    ArchiveOver in(w.Data(), SourceKind::Memory);
    SpiralParams spiral;
    spiral.radialDirection.value = 9;
    Watch watch({&spiral.spiralOffset, &spiral.turnMode, &spiral.angularSpeed.value});
    ReadSpiralParams(in.archive(), spiral);
    EXPECT_EQ(spiral.angularSpeed.value.value, 50u);
    EXPECT_EQ(spiral.radialSpeed.value.value, 5u);
    EXPECT_EQ(spiral.spiralOffset.value, D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(spiral.turnMode.value, 2);
    EXPECT_EQ(spiral.radialDirection.value, version > 1 ? 1 : 9);
    EXPECT_EQ(watch.Changes(), (std::vector<int>{0, 0, 1}));  // offset and ints silent
    uint32_t next = 0;
    in.stream().ReadULong(next);
    EXPECT_EQ(next, 0xFEEDu) << "spiral v" << version;
  }
}

TEST(ParamGroups, SilentAndAnnouncedFields) {
  ArchiveWriter w;
  w.Int(1).UInt(45).UInt(90).UInt(5).Int(1).UInt(200);  // angle block
  w.Int(1).UInt(60).Int(0).Int(1).Int(2);               // track step
  w.Int(1).UInt(100).UInt(100).UInt(60).UInt(33);       // flow: the fourth raw goes to the follower
  ArchiveOver in(w.Data(), SourceKind::Memory);

  AnglePrmBlock angle;
  {
    Watch watch({&angle.rotation, &angle.armWidth, &angle.arms, &angle.turnSense, &angle.twist});
    ReadAnglePrmBlock(in.archive(), angle);
    EXPECT_EQ(watch.Changes(), (std::vector<int>{1, 1, 0, 0, 1}));
  }
  EXPECT_EQ(angle.arms.value, 5u);
  EXPECT_EQ(angle.turnSense.value, 1);
  EXPECT_NEAR(angle.armWidth.result, 1.5707963f, 1e-6f);

  TrackStepParams step;
  {
    Watch watch({&step.trackSpeed, &step.pingPong, &step.easing, &step.orientation});
    ReadTrackStepParams(in.archive(), step);
    EXPECT_EQ(watch.Changes(), (std::vector<int>{1, 0, 0, 0}));
  }
  EXPECT_EQ(step.pingPong.value, 0);
  EXPECT_EQ(step.orientation.value, 2);

  FlowParams flow;
  UINTSclaleTo<float> following(0.01f, 0.0f, 0);
  ReadFlowParams(in.archive(), flow, following);
  EXPECT_EQ(flow.headingRate.value, 60u);
  EXPECT_EQ(flow.steerTime.value, 20u);  // untouched: its raw went to the follower
  EXPECT_FLOAT_EQ(following.result, 0.33f);
}

TEST(ParamGroups, WritersMirrorTheirReaders) {
  SevenScalePrm seven;
  seven.m[1].SetValue(30);
  seven.m[6].SetValue(4);
  ArchiveWriter w;
  WriteSevenScalePrm(w, seven);
  GeometryCurveParams curve;
  curve.directionMode.value = 2;
  curve.speed.jitter.SetValue(10);
  curve.startAngle.jitter.SetValue(15);
  WriteGeometryCurveParams(w, curve);

  ArchiveOver in(w.Data(), SourceKind::Memory);
  SevenScalePrm sevenBack;
  ReadSevenScalePrm(in.archive(), sevenBack);
  EXPECT_FLOAT_EQ(sevenBack.m[1].result, 0.3f);
  EXPECT_FLOAT_EQ(sevenBack.m[6].result, 4.0f);
  GeometryCurveParams curveBack;
  ReadGeometryCurveParams(in.archive(), curveBack);
  EXPECT_EQ(curveBack.directionMode.value, 2);
  EXPECT_FLOAT_EQ(curveBack.speed.jitter.result, 0.9f);
  EXPECT_FLOAT_EQ(curveBack.startAngle.jitter.result, 15.0f);  // a plain angle in degrees
  EXPECT_EQ(in.Consumed(), w.Size());
}

}  // namespace
