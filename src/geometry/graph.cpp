/*
 * Evaluates point-list graphs by linear interpolation and stores graphs as nested records. A
 * writer puts down its class header and fields, then its base records, ending with the root
 * record. The readers take the same fields in the same order but start after the outer header, so
 * both sides must change together.
 */
#include "geometry/graph.h"

#include "core/archive.h"
#include "core/class_registry.h"

namespace {

// The version is 1 in every graph record, and no ReadBody here looks at it.
void WriteHeader(DS_IOF_Archive& archive, const char16_t* className) {
  archive.stream->WriteWString(className);
  archive.stream->WriteULong(1);
}

// A base record's class name and version: read, never checked.
void SkipHeader(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  archive.ReadClassHeader(name, version);
}

}  // namespace

void QVK_VGraph::ReadRootRecord(DS_IOF_Archive& archive) {
  SkipHeader(archive);
}

void QVK_VGraph::WriteRootRecord(DS_IOF_Archive& archive) {
  WriteHeader(archive, u"QVK_VGraph");
}

bool QVK_VGraph_Const::Write(DS_IOF_Archive& archive) const {
  WriteHeader(archive, u"QVK_VGraph_Const");
  WriteRootRecord(archive);
  return true;
}

void QVK_VGraph_Const::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadRootRecord(archive);
}

float QVK_VGraph_Line::GetMaxValue() const {
  float maximum = 0.0f;
  for (const GraphPoint& p : points)
    if (!(p.y < maximum)) maximum = p.y;
  return maximum;
}

// With points (0, 1), (0.5, 3), (1, 0) and hint 1, x = 0.25 stays on the first segment and gives
// 0.25 / 0.5 × 2 + 1 = 2. A following x = 0.75 moves the hint to 2 and gives 0.5 × (0 − 3) + 3 =
// 1.5.
float QVK_VGraph_Line::ValueAt(float x, unsigned int* hint) const {
  const size_t count = points.size();
  // A hint of 0 would read the point before the first; the search starts at the first segment.
  if (*hint == 0) *hint = 1;
  size_t i = *hint;
  // Fewer than two points make no segment. A hint that has already run off the end also stops
  // here, even for a smaller x.
  if (i >= count) return 0.0f;
  for (;;) {
    const float a = points[i].x;
    const float b = points[i - 1].x;
    // Skipping equal x values avoids a division by zero and allows steps: where a later segment
    // ends at the step, x exactly on it takes the earlier point's y.
    if (a != b && x <= a) return (x - b) / (a - b) * (points[i].y - points[i - 1].y) + points[i - 1].y;
    ++i;
    *hint = static_cast<unsigned int>(i);
    if (i >= count) return 0.0f;
  }
}

bool QVK_VGraph_Line::GetGraphPoint(unsigned int index, float* x, float* y) const {
  if (index >= points.size()) return false;
  *x = points[index].x;
  *y = points[index].y;
  return true;
}

void QVK_VGraph_Line::SetGraphPoints(const std::vector<GraphPoint>& newPoints) {
  if (&newPoints != &points) points = newPoints;
}

void QVK_VGraph_Line::ReadPoints(DS_IOF_Archive& archive) {
  points.clear();
  // One stored point takes 8 bytes, x before y, as WritePoints lays them out.
  ReadCountedInto(archive, points, 2 * sizeof(float), [&archive] {
    GraphPoint p;
    archive.stream->ReadFloat(p.x);
    archive.stream->ReadFloat(p.y);
    return p;
  });
}

void QVK_VGraph_Line::WritePoints(DS_IOF_Archive& archive) const {
  archive.stream->WriteULong(static_cast<uint32_t>(points.size()));
  for (const GraphPoint& p : points) {
    archive.stream->WriteFloat(p.x);
    archive.stream->WriteFloat(p.y);
  }
}

void QVK_VGraph_Line::WriteLineRecord(DS_IOF_Archive& archive, const char16_t* className) const {
  WriteHeader(archive, className);
  WritePoints(archive);
  WriteRootRecord(archive);
}

// The number of control values is not stored: the caller's array size, 6 or 4 floats, fixes where
// the nested line record begins.
void QVK_VGraph_Line::ReadCurveRecord(DS_IOF_Archive& archive, std::span<float> control) {
  for (float& v : control) archive.stream->ReadFloat(v);
  SkipHeader(archive);
  ReadPoints(archive);
  ReadRootRecord(archive);
}

void QVK_VGraph_Line::WriteCurveRecord(DS_IOF_Archive& archive, const char16_t* className,
                                       std::span<const float> control) const {
  WriteHeader(archive, className);
  for (float v : control) archive.stream->WriteFloat(v);
  WriteLineRecord(archive, u"QVK_VGraph_Line");
}

bool QVK_VGraph_Line::Write(DS_IOF_Archive& archive) const {
  WriteLineRecord(archive, u"QVK_VGraph_Line");
  return true;
}

void QVK_VGraph_Line::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadPoints(archive);
  ReadRootRecord(archive);
}

// The inherited ReadBody reads this form back, replacing the two default points.
bool QVK_VGraph_StraightLine::Write(DS_IOF_Archive& archive) const {
  WriteLineRecord(archive, u"QVK_VGraph_StraightLine");
  return true;
}

bool QVK_VGraph_QBezier::Write(DS_IOF_Archive& archive) const {
  WriteCurveRecord(archive, u"QVK_VGraph_QBezier", control);
  return true;
}

void QVK_VGraph_QBezier::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadCurveRecord(archive, control);
}

bool QVK_VGraph_GradientLine::Write(DS_IOF_Archive& archive) const {
  WriteCurveRecord(archive, u"QVK_VGraph_GradientLine", control);
  return true;
}

void QVK_VGraph_GradientLine::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadCurveRecord(archive, control);
}

// Each name must equal the one its Write puts in the header, or the record finds no reader.
void RegisterGraphClasses() {
  RegisterReader<QVK_VGraph_Const>(u"QVK_VGraph_Const");
  RegisterReader<QVK_VGraph_Line>(u"QVK_VGraph_Line");
  RegisterReader<QVK_VGraph_QBezier>(u"QVK_VGraph_QBezier");
  RegisterReader<QVK_VGraph_GradientLine>(u"QVK_VGraph_GradientLine");
  RegisterReader<QVK_VGraph_StraightLine>(u"QVK_VGraph_StraightLine");
}
