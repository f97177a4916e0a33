/*
 * Sets the defaults of the shared parameter groups and moves the groups between objects and
 * archive records. Records hold the raw values of scaled members, while the scales and offsets
 * come from the constructors alone. Fields carry no tags, so each reader must take them in exactly
 * the order they were stored. Fields that go through ReadAndNotify tell listeners of a change;
 * those read straight into the value tell nobody.
 */
#include "core/param_groups.h"

#include "core/archive.h"
#include "core/param_read.h"

namespace {

void CopyRaw(UINTSclaleTo<float>& to, const UINTSclaleTo<float>& from) {
  to.SetValue(from.value);
}

}  // namespace

QuadScaleBlock::QuadScaleBlock() {
  // Raws count hundredths here: growUntil starts at 0 and shrinkFrom at 100 x 0.01 = 1, the two
  // ends of the normalised age.
  growUntil.Configure(0.01f, 0.0f, 0);
  shrinkFrom.Configure(0.01f, 0.0f, 100);
  startScale.Configure(0.01f, 0.0f, 0);
  endScale.Configure(0.01f, 0.0f, 0);
}

void QuadScaleBlock::Assign(const QuadScaleBlock& other) {
  CopyRaw(growUntil, other.growUntil);
  CopyRaw(shrinkFrom, other.shrinkFrom);
  CopyRaw(startScale, other.startScale);
  CopyRaw(endScale, other.endScale);
}

SevenScalePrm::SevenScalePrm() {
  // Defaults of m[0] to m[5] in hundredths. m[1] = 0 and m[2] = 100 x 0.01 = 1 put the fade-in end
  // at the start of the age and the fade-out start at its end; m[6] has scale 1 and is set apart.
  const unsigned int raws[6] = {0, 0, 100, 100, 0, 0};
  for (int i = 0; i < 6; ++i) m[i].Configure(0.01f, 0.0f, raws[i]);
  m[6].Configure(1.0f, 0.0f, 1);
}

AnglePrmBlock::AnglePrmBlock() {
  armWidth.SetValue(45);
  // The scale is 2 pi / 1,000,000, so the default raw 100 comes to about 0.000628.
  twist.Configure(6.2831855e-6f, 0.0f, 100);
}

TimeFuncParams::TimeFuncParams() {
  // The default raw 50 comes to 2.5 here and to 0.5 for the amplitude, because the scales differ.
  frequency.Configure(0.05f, 0.0f, 50);
  amplitude.Configure(0.01f, 0.0f, 50);
  third.Configure(0.01f, 0.0f, 0);
}

GeometryCurveParams::GeometryCurveParams() {
  speed.value.Configure(0.05f, 0.0f, 50);
  startAngle.jitter.Configure(1.0f, 0.0f, 0);
}

TrackStepParams::TrackStepParams() {
  trackSpeed.Configure(1.0f, 0.0f, 50);
}

TrackParams::TrackParams() {
  depth.Configure(0.1f, 0.0f, 50);
  spareScale.Configure(0.01f, 0.0f, 0);
}

FlowParams::FlowParams() {
  travelScale.Configure(0.02f, 0.0f, 100);
  verticalScale.Configure(0.01f, 0.0f, 100);
  // This member and steerTime have a non-zero offset, so a raw 0 does not scale to 0.
  headingRate.Configure(0.02f, 0.1f, 50);
  steerTime.Configure(0.02f, 0.02f, 20);
}

// Braced initialisers run left to right on the same engine, so the two tables are successive
// shuffles and a given seed reproduces both.
VelocityFieldParams::VelocityFieldParams() : tables{BuildPermutationTable(), BuildPermutationTable()} {
  fieldSpeed.Configure(1.0f, 0.0f, 100);
  noiseScale.Configure(0.005f, 0.0f, 100);
  timeScale.Configure(0.01f, 0.0f, 100);
}

SpiralParams::SpiralParams() {
  angularSpeed.value.SetValue(100);
}

void ReadQuadScaleBlock(DS_IOF_Archive& archive, QuadScaleBlock& block) {
  ReadAndNotify(archive, block.growUntil);
  ReadAndNotify(archive, block.shrinkFrom);
  ReadAndNotify(archive, block.startScale);
  ReadAndNotify(archive, block.endScale);
}

void ReadSevenScalePrm(DS_IOF_Archive& archive, SevenScalePrm& block) {
  // The version must be consumed although nothing depends on it, or every following field would be
  // read one int too early. block.version is not updated from it.
  ReadVersionInt(archive);
  for (UINTSclaleTo<float>& member : block.m) ReadAndNotify(archive, member);
}

void WriteSevenScalePrm(DS_IOF_Archive& archive, const SevenScalePrm& block) {
  // Version first, then m[0] to m[6]: the order ReadSevenScalePrm consumes.
  archive.stream->WriteInt(block.version);
  for (const UINTSclaleTo<float>& member : block.m) archive.stream->WriteUInt(member.value);
}

void ReadAnglePrmBlock(DS_IOF_Archive& archive, AnglePrmBlock& block) {
  ReadVersionInt(archive);
  ReadAndNotify(archive, block.rotation);
  ReadAndNotify(archive, block.armWidth);
  archive.stream->ReadUInt(block.arms.value);
  archive.stream->ReadInt(block.turnSense.value);
  ReadAndNotify(archive, block.twist);
}

void ReadGeometryCurveParams(DS_IOF_Archive& archive, GeometryCurveParams& block) {
  ReadVersionInt(archive);
  archive.stream->ReadInt(block.directionMode.value);
  ReadJitterPair(archive, block.speed);
  archive.stream->ReadInt(block.spinMode.value);
  ReadJitterPair(archive, block.startAngle);
}

void WriteGeometryCurveParams(DS_IOF_Archive& archive, const GeometryCurveParams& block) {
  // Keep the field order in step with ReadGeometryCurveParams; a change on one side alone shifts
  // every later field.
  archive.stream->WriteInt(1);
  archive.stream->WriteInt(block.directionMode.value);
  archive.stream->WriteUInt(block.speed.value.value);
  archive.stream->WriteUInt(block.speed.jitter.value);
  archive.stream->WriteInt(block.spinMode.value);
  archive.stream->WriteUInt(block.startAngle.value.value);
  archive.stream->WriteUInt(block.startAngle.jitter.value);
}

void ReadTrackStepParams(DS_IOF_Archive& archive, TrackStepParams& block) {
  ReadVersionInt(archive);
  ReadAndNotify(archive, block.trackSpeed);
  archive.stream->ReadInt(block.pingPong.value);
  archive.stream->ReadInt(block.easing.value);
  archive.stream->ReadInt(block.orientation.value);
}

void ReadSwarmFlowParams(DS_IOF_Archive& archive, FlowParams& block) {
  // This layout keeps its fourth raw in the block itself, so steerTime is passed as the last
  // target of the shared reader.
  ReadFlowParams(archive, block, block.steerTime);
}

void ReadFlowParams(DS_IOF_Archive& archive, FlowParams& block, UINTSclaleTo<float>& following) {
  ReadVersionInt(archive);
  ReadAndNotify(archive, block.travelScale);
  ReadAndNotify(archive, block.verticalScale);
  ReadAndNotify(archive, block.headingRate);
  ReadAndNotify(archive, following);
}

void ReadSpiralParams(DS_IOF_Archive& archive, SpiralParams& block) {
  // A version the stream cannot deliver stays 0 and so counts as the older layout.
  const int version = ReadVersionInt(archive);
  ReadJitterPair(archive, block.angularSpeed);
  ReadJitterPair(archive, block.radialSpeed);
  archive.stream->ReadFloat(block.spiralOffset.value.x);
  archive.stream->ReadFloat(block.spiralOffset.value.y);
  archive.stream->ReadFloat(block.spiralOffset.value.z);
  archive.stream->ReadInt(block.turnMode.value);
  // Version 1 records end before this int. Reading it regardless would consume data that belongs
  // to whatever follows, so the member keeps its current value instead.
  if (version > 1) archive.stream->ReadInt(block.radialDirection.value);
}

void ReadVelocityFieldParams(DS_IOF_Archive& archive, VelocityFieldParams& block) {
  const int version = ReadVersionInt(archive);
  ReadAndNotify(archive, block.fieldSpeed);
  ReadAndNotify(archive, block.noiseScale);
  ReadAndNotify(archive, block.timeScale);
  ReadAndNotify(archive, block.drift.value);
  // The drift pair is read member by member because its jitter depends on the version; a version 1
  // record goes straight on to the angle.
  if (version > 1) ReadAndNotify(archive, block.drift.jitter);
  ReadAndNotify(archive, block.driftAngle);
}
