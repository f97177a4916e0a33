/*
 * Checks control points, the paths built from them and their archive records. Points are appended
 * to a path, Rebuild turns them into distance samples or a plain polygon, and queries or the
 * ping-pong walk read that table, so a rebuild comes between changing the points and asking. The
 * record tests write bytes, read them back from memory and compare the fields, in places also the
 * number of bytes consumed. Change counters show which operations notify listeners and which stay
 * silent.
 */
#include "geometry/curve.h"

#include <gtest/gtest.h>

#include "geometry_test_util.h"

namespace {

using archive_writer::ArchiveWriter;
using geometry_test::ChangeCounter;
using geometry_test::ReadBack;

void WritePoint(ArchiveWriter& w, float x, float y, float z) {
  w.Float(x).Float(y).Float(z);
}

// Forty bytes: a 4-byte tag, then position, out handle and in handle at 12 bytes each. The out
// handle comes before the in handle, and the reader depends on that order.
void WriteBSplineRecord(ArchiveWriter& w, int32_t tag, D3DXVECTOR3 p, D3DXVECTOR3 out, D3DXVECTOR3 in) {
  w.Int(tag);
  WritePoint(w, p.x, p.y, p.z);
  WritePoint(w, out.x, out.y, out.z);
  WritePoint(w, in.x, in.y, in.z);
}

// ---------------------------------------------------------------------------------------------
// Control points

TEST(ControlPoints, OnlyCornerPointsCopyHandles) {
  DX_BSplinePnt source(D3DXVECTOR3(1, 2, 3));
  source.outHandle.Assign({4, 0, 0});
  source.inHandle.Assign({-4, 0, 0});
  // The cast picks construction from the base type; the line after it uses the copy constructor.
  // Both leave the handles at zero.
  const DX_BSplinePnt made(static_cast<const DX_SmartPnt&>(source));
  const DX_BSplinePnt copied(source);
  const QVK_CornerBSplinePnt corner(source);
  EXPECT_EQ(made.value, source.value);
  EXPECT_EQ(made.outHandle.value, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(copied.inHandle.value, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(corner.outHandle.value, D3DXVECTOR3(4, 0, 0));
  EXPECT_EQ(corner.inHandle.value, D3DXVECTOR3(-4, 0, 0));
  const DX_CamPathPnt cam(source);
  EXPECT_EQ(cam.duration.value, 5.0f);
  EXPECT_EQ(cam.zoom.value, 100u);

  struct Recorder : QVK_PointVisitor {
    void VisitCornerBSplinePoint(QVK_CornerBSplinePnt&) override { seen += 'c'; }
    void VisitBSplinePoint(DX_BSplinePnt&) override { seen += 'b'; }
    void VisitSmartPoint(DX_SmartPnt&) override { seen += 's'; }
    std::string seen;
  } recorder;
  QVK_CornerBSplinePnt c;
  DX_BSplinePnt b;
  DX_SmartPnt s;
  DX_CamPathPnt k;
  for (DX_SmartPnt* p :
       {static_cast<DX_SmartPnt*>(&c), static_cast<DX_SmartPnt*>(&b), &s, static_cast<DX_SmartPnt*>(&k)})
    p->Accept(recorder);
  EXPECT_EQ(recorder.seen, "cbss");
}

TEST(ControlPoints, RecordsAreStoredSilently) {
  ArchiveWriter w;
  WriteBSplineRecord(w, 7, {1, 2, 3}, {4, 5, 6}, {7, 8, 9});  // any tag reads the same fields
  auto over = ReadBack(w);
  DX_BSplinePnt p;
  // Attached before the read, so a count of 0 proves that filling the fields notified nobody.
  ChangeCounter position(p), out(p.outHandle);
  p.ReadRecord(over->archive());
  EXPECT_EQ(p.value, D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(p.outHandle.value, D3DXVECTOR3(4, 5, 6));
  EXPECT_EQ(p.inHandle.value, D3DXVECTOR3(7, 8, 9));
  EXPECT_EQ(position.count, 0);
  EXPECT_EQ(out.count, 0);
  EXPECT_EQ(p.undo.Snapshot(), D3DXVECTOR3(1, 2, 3));  // the position's undo snapshot follows
  EXPECT_EQ(over->Consumed(), 40u);
}

TEST(ControlPoints, CameraRecordByVersion) {
  for (int32_t version : {0, 1}) {
    ArchiveWriter w;
    w.Int(version);
    WritePoint(w, 1, 2, 3);
    w.Float(2.5f);
    if (version > 0) w.UInt(250);
    // A reader that took a zoom at version 0 would swallow this value: 24 bytes consumed instead
    // of 4 + 12 + 4 = 20, and a zoom other than the default 100.
    w.UInt(0xDEADBEEF);  // the next field of whoever reads on
    auto over = ReadBack(w);
    DX_CamPathPnt p;
    p.ReadRecord(over->archive());
    EXPECT_EQ(over->Consumed(), version == 0 ? 20u : 24u) << version;  // 16 or 20 bytes after the version
    EXPECT_EQ(p.value, D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(p.duration.value, 2.5f);
    EXPECT_EQ(p.zoom.value, version == 0 ? 100u : 250u);
  }
}

TEST(ControlPoints, PointVectorsReplaceAndStopAtTheEnd) {
  ArchiveWriter w;
  w.ULong(2);
  WriteBSplineRecord(w, 1, {1, 0, 0}, {}, {});
  WriteBSplineRecord(w, 1, {2, 0, 0}, {}, {});
  w.ULong(3);  // claims three points but holds one and a half
  WriteBSplineRecord(w, 1, {3, 0, 0}, {}, {});
  w.Int(1).Float(9);
  auto over = ReadBack(w);
  // Starts with one point, so ending at two shows that reading replaces the contents rather than
  // adding to them.
  std::vector<DS_SafePtr<DX_BSplinePnt>> points{DS_SafePtr<DX_BSplinePnt>(new DX_BSplinePnt())};
  ReadBSplinePointVector(over->archive(), points);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[1]->value, D3DXVECTOR3(2, 0, 0));
  // Three records need 120 bytes and 48 remain, so the read fails as a whole: even the complete
  // first point is not kept.
  ReadBSplinePointVector(over->archive(), points);
  EXPECT_TRUE(points.empty());  // the count cannot be held by what remains
  EXPECT_TRUE(over->stream().Failed());

  ArchiveWriter plain;
  plain.ULong(2);
  WritePoint(plain, 1, 2, 3);
  WritePoint(plain, 4, 5, 6);
  auto plainOver = ReadBack(plain);
  std::vector<DS_SafePtr<DX_SmartPnt>> smart;
  ReadSmartPointVector(plainOver->archive(), smart);
  ASSERT_EQ(smart.size(), 2u);
  EXPECT_EQ(smart[1]->value, D3DXVECTOR3(4, 5, 6));

  // What the writer writes reads back the same.
  ArchiveWriter again;
  WriteSmartPointVector(again, smart);
  auto againOver = ReadBack(again);
  std::vector<DS_SafePtr<DX_SmartPnt>> reread;
  ReadSmartPointVector(againOver->archive(), reread);
  ASSERT_EQ(reread.size(), 2u);
  EXPECT_EQ(reread[0]->value, D3DXVECTOR3(1, 2, 3));
}

// ---------------------------------------------------------------------------------------------
// Paths

TEST(SplinePath, AppendSetsHandleDefaults) {
  SplinePath path;
  ChangeCounter pathChanges(path);
  DX_BSplinePnt* first = path.AppendPoint(DX_SmartPnt({0, 0, 0}), nullptr);
  EXPECT_EQ(first->inHandle.value, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(first->outHandle.value, D3DXVECTOR3(0, 0, 0));
  ChangeCounter outChanges(first->outHandle);
  // Appending sets two handles at 0.33 of the 100 step: the new point's in handle and the previous
  // point's out handle. The counter was attached after the first append, so it sees one change.
  DX_BSplinePnt* second = path.AppendPoint(DX_SmartPnt({100, 0, 0}), nullptr);
  EXPECT_EQ(second->inHandle.value, D3DXVECTOR3(-33, 0, 0));
  EXPECT_EQ(first->outHandle.value, D3DXVECTOR3(33, 0, 0));
  EXPECT_EQ(outChanges.count, 1);
  EXPECT_EQ(pathChanges.count, 2);
  EXPECT_EQ(path.GetPointCount(), 2);
  EXPECT_EQ(path.GetPoint(2), nullptr);
  EXPECT_EQ(path.GetPoint(-1), nullptr);

  // Inserting is not supported: the last point comes back and nothing is added.
  EXPECT_EQ(path.InsertPoint(0, DX_SmartPnt({5, 5, 5}), nullptr), second);
  EXPECT_EQ(path.GetPointCount(), 2);
  SplinePath empty;
  EXPECT_EQ(empty.InsertPoint(0, DX_SmartPnt(), nullptr), nullptr);
}

TEST(SplinePath, RebuildSamplesAndLength) {
  SplinePath path;
  path.Rebuild();
  EXPECT_TRUE(path.samples.empty());
  path.AppendPoint(DX_SmartPnt({3, 4, 0}), nullptr);
  path.Rebuild();
  ASSERT_EQ(path.samples.size(), 1u);
  D3DXVECTOR3 p, d;
  EXPECT_TRUE(path.PointAtDistance(0.0f, 0.0f, &p, &d));
  EXPECT_EQ(p, D3DXVECTOR3(3, 4, 0));
  EXPECT_EQ(d, D3DXVECTOR3(1, 0, 0));

  path.AppendPoint(DX_SmartPnt({53, 4, 0}), nullptr);
  path.AppendPoint(DX_SmartPnt({53, 54, 0}), nullptr);
  path.Rebuild();
  // Twenty samples per segment plus the closing one: 2 * 20 + 1 = 41. The legs are 50 each and
  // their handles lie along them, so the length is about 100.
  EXPECT_EQ(path.samples.size(), 41u);
  EXPECT_FLOAT_EQ(path.totalLength, path.GetLength());
  EXPECT_GT(path.totalLength, 99.0f);
  // A separate table of 2 * 100 + 1 = 201 samples starting at the last point; the path's own 41
  // stay in place, as the copy below shows.
  const PathSamples reversed = path.BuildSamples(100, true);
  EXPECT_EQ(reversed.size(), 201u);
  EXPECT_EQ(reversed.front().position, D3DXVECTOR3(53, 54, 0));

  // A copy shares the points.
  SplinePath copy(path);
  EXPECT_EQ(copy.GetPoint(1), path.GetPoint(1));
  EXPECT_EQ(copy.samples.size(), 41u);
}

TEST(PathCtrlPoints, SmoothingTessellatesTheControlPolygon) {
  SmartPath<DX_SmartPnt> path;
  for (float x : {0.0f, 1.0f, 2.0f}) path.AppendPoint(DX_SmartPnt({x, x, 7}), nullptr);
  path.Rebuild();
  ASSERT_EQ(path.polygon.size(), 3u);
  EXPECT_EQ(path.polygon[2], D3DXVECTOR3(2, 2, 7));
  EXPECT_TRUE(path.samples.empty());
  path.smooth.SetValue(1);
  path.Rebuild();
  // Smoothing replaces the three corners with 100 points, hence 99 segments, and flattens z to 0
  // although the points have 7.
  EXPECT_EQ(path.polygon.size(), 100u);
  EXPECT_EQ(path.polygon[50].z, 0.0f);
  int segments = 0;
  path.ForEachSegmentPoints([&](const D3DXVECTOR3&, const D3DXVECTOR3&) { ++segments; });
  EXPECT_EQ(segments, 99);

  SmartPath<DX_SmartPnt> two;
  two.smooth.SetValue(1);
  two.AppendPoint(DX_SmartPnt({0, 0, 0}), nullptr);
  two.AppendPoint(DX_SmartPnt({5, 0, 0}), nullptr);
  two.Rebuild();
  EXPECT_EQ(two.polygon.size(), 2u);  // two points are never smoothed
}

// The distance is added first and WalkPingPong then spends it, keeping its place in the path
// between calls. The default vector constructor sets nothing, so the value must come from
// WalkPingPong even on an empty path.
D3DXVECTOR3 Walk(QVK_PathCtrlPoints& path, float step) {
  path.walkDistance += step;
  D3DXVECTOR3 out;
  path.WalkPingPong(&out);
  return out;
}

TEST(PathCtrlPoints, WalkBouncesBetweenTheEnds) {
  SmartPath<DX_SmartPnt> path;
  path.AppendPoint(DX_SmartPnt({0, 0, 0}), nullptr);
  path.AppendPoint(DX_SmartPnt({10, 0, 0}), nullptr);
  path.Rebuild();
  // The total distance is folded at 10 and 20: 12 is 2 back from the end, x 8; 16 gives 4, 20
  // gives 0, and 24 heads out again to 4.
  const float expected[] = {4, 8, 8, 4, 0, 4, 8};
  for (float x : expected) EXPECT_VEC3_NEAR(Walk(path, 4.0f), D3DXVECTOR3(x, 0, 0), 1e-5f);
  // A step of many periods (out and back is 20) lands where the remainder does, without walking them all.
  SmartPath<DX_SmartPnt> twin(path);
  EXPECT_VEC3_NEAR(Walk(path, 2.0e6f + 3.0f), Walk(twin, 3.0f), 1e-3f);
}

TEST(PathCtrlPoints, WalkOnDegeneratePolygons) {
  SmartPath<DX_SmartPnt> path;
  EXPECT_EQ(Walk(path, 3.0f), D3DXVECTOR3(0, 0, 0));  // no point
  path.AppendPoint(DX_SmartPnt({2, 3, 4}), nullptr);
  path.Rebuild();
  EXPECT_EQ(Walk(path, 3.0f), D3DXVECTOR3(2, 3, 4));  // one point
  path.AppendPoint(DX_SmartPnt({2, 3, 4}), nullptr);
  path.Rebuild();
  EXPECT_EQ(Walk(path, 3.0f), D3DXVECTOR3(2, 3, 4));  // zero length: no endless walk

  // A polygon that shrinks under the walker makes it start again.
  SmartPath<DX_SmartPnt> longer;
  for (float x : {0.0f, 10.0f, 20.0f, 30.0f}) longer.AppendPoint(DX_SmartPnt({x, 0, 0}), nullptr);
  longer.Rebuild();
  EXPECT_VEC3_NEAR(Walk(longer, 25.0f), D3DXVECTOR3(25, 0, 0), 1e-5f);
  // Taken from the back, since removing index 2 first would move the last point down to 2. The
  // walker stands at 25, in a segment that the shorter polygon no longer has.
  longer.RemovePoint(3, nullptr);
  longer.RemovePoint(2, nullptr);
  longer.Rebuild();
  EXPECT_VEC3_NEAR(Walk(longer, 1.0f), D3DXVECTOR3(0, 0, 0), 1e-5f);  // a reset drops the distance too
  EXPECT_VEC3_NEAR(Walk(longer, 1.0f), D3DXVECTOR3(1, 0, 0), 1e-5f);
}

TEST(SmartPath, CopySharesPointsWithAFreshUndo) {
  CameraPath path;
  path.AppendPoint(DX_SmartPnt({1, 1, 1}), nullptr);
  EXPECT_EQ(path.GetPoint(0)->duration.value, 5.0f);
  CameraPath copy(path);
  EXPECT_EQ(copy.GetPoint(0), path.GetPoint(0));
  // Counted on the stored pointer itself; a local copy would add a reference.
  EXPECT_EQ(copy.points[0].UseCount(), 2 + 2);  // both paths and both undo snapshots
  EXPECT_EQ(copy.undo.History().Size(), 0u);
  // Edits the copy's list alone: the shared point drops out there and stays in the original.
  copy.RemovePoint(0, nullptr);
  EXPECT_EQ(copy.GetPointCount(), 0);
  EXPECT_EQ(path.GetPointCount(), 1);
}

}  // namespace
