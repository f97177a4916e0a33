// The records of the particle trees, every version each reader accepts, written by the archive writer;
// and one record of each family (a geometry, a line physics, a tree node, a tree scene item) written out
// by hand byte for byte, so that the readers and the writer cannot share a mistake.
#include "particles/sources/line_physics.h"
#include "particles/trees/curve_node.h"
#include "particles/trees/leaf.h"
#include "particles/trees/tree_node.h"
#include "ptree_fixture.h"
#include "record_fixture.h"

namespace {

using namespace ptree_testing;
using archive_test::Bytes;
using archive_test::Cat;
using archive_test::Le;
using archive_test::U16le;
using record_testing::ConstGraph;
using record_testing::Header;
using record_testing::ReadBytes;
using record_testing::WStr;
namespace aw = archive_writer;

// Adds nothing to PtreeTest. The tests here fill an archive_writer record, write it to bytes, read
// the bytes back through the particle classes and compare fields. The hand-written tests at the
// end replace the writer with literal bytes.
class ParticleTreeRecords : public PtreeTest {};

// A line graph record through two points.
RecordWriter LineGraph(float from, float to) {
  // Captures both ends by value, so the returned writer stays valid after this call returns and
  // can be stored in a record that is written later.
  return [=](ArchiveWriter& w) {
    QVK_VGraph_Line graph;
    // The graph runs from x = 0 to x = 1, so a test can tell the ends apart: LineGraph(1.0f, 0.5f)
    // must give 0.5 from ValueAt(1.0f).
    graph.points = {{0.0f, from}, {1.0f, to}};
    graph.Write(w);
  };
}

// A geometry record whose every field differs from its default.
aw::GeometryRecord SomeGeometry() {
  // The record holds raw stored numbers, while the checks in ExpectSomeGeometry look at the
  // results the reader derives from them. Change a number here and the matching expectation there
  // must change with it.
  aw::GeometryRecord g;
  g.name = u"sparks";
  g.position[0] = 1.0f;
  g.position[1] = 2.0f;
  g.position[2] = 3.0f;
  // The three numbers are depth, frequency and type, in that order. The four modulation blocks use
  // different numbers, so that a reader mixing up two blocks is noticed.
  g.sizeModulation = {40, 30, 1};
  g.opacityModulation = {20, 10, 2};
  // Percentages become factors: 150 gives a size of 1.5. The spread is taken away from one, so 25
  // gives a jitter of 0.75.
  g.sizeAmount = 150;
  g.sizeSpread = 25;
  // Opacity is stored as transparency: 10 is read as 0.9, and the jitter of 5 as 0.95.
  g.opacityValue = 10;
  g.opacityJitter = 5;
  // Not all entries share one scale. Entry 1 is a percentage, so 20 becomes 0.2, but entry 6 is
  // taken as it is, so 2 stays 2.0.
  g.sizeEnvelope.m = {1, 20, 70, 3, 40, 50, 2};
  g.opacityEnvelope.m = {2, 30, 80, 4, 10, 20, 3};
  g.offsetXModulation = {7, 8, 1};
  g.offsetYModulation = {9, 11, 2};
  // The second number is the direction mode and the fifth the spin mode. The speed of 60 is read
  // as 3.0, a twentieth, while the last number, the jitter of the start angle, stays 15 and is not
  // turned into a factor.
  g.spin = {1, 2, 60, 10, 2, 45, 15};
  return g;
}

// Takes the common base by reference, so that the same check serves the point, trace, swarm, group
// and emitter classes. As the base part is written after a derived class's own fields, passing
// here also shows that those fields were read with the right length.
void ExpectSomeGeometry(const QVK_PtclSys_Geometry& g) {
  EXPECT_EQ(g.name, u"sparks");
  EXPECT_EQ(g.position.value, D3DXVECTOR3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(g.sizeModulation.depth.value, 40u);
  EXPECT_EQ(g.sizeModulation.frequency.value, 30u);
  EXPECT_EQ(g.sizeModulation.type.value, 1);
  EXPECT_EQ(g.opacityModulation.type.value, 2);
  EXPECT_FLOAT_EQ(g.size.result, 1.5f);
  EXPECT_FLOAT_EQ(g.size.jitter.result, 0.75f);
  EXPECT_FLOAT_EQ(g.opacity.value.result, 0.9f);
  EXPECT_FLOAT_EQ(g.opacity.jitter.result, 0.95f);
  EXPECT_FLOAT_EQ(g.sizeEnvelope.m[1].result, 0.2f);
  EXPECT_FLOAT_EQ(g.sizeEnvelope.m[6].result, 2.0f);
  EXPECT_FLOAT_EQ(g.opacityEnvelope.m[2].result, 0.8f);
  EXPECT_FLOAT_EQ(g.offsetXModulation.depth.result, 7.0f);
  EXPECT_EQ(g.offsetYModulation.type.value, 2);
  EXPECT_EQ(g.spin.directionMode.value, 2);
  EXPECT_FLOAT_EQ(g.spin.speed.value.result, 3.0f);
  EXPECT_EQ(g.spin.spinMode.value, 2);
  EXPECT_FLOAT_EQ(g.spin.startAngle.jitter.result, 15.0f);
}

// The version is that of the emitter part alone, which is numbered apart from the record around
// it. All fields are filled in for both versions.
aw::EmitterRecord SomeEmitter(uint32_t version = 2) {
  aw::EmitterRecord e;
  e.version = version;
  e.lifetime = 3.5f;
  e.count = 7;
  e.duration = 2.0f;
  e.pause = 0.5f;
  e.start = 0.25f;
  // The speed is read unscaled as 120, whereas its jitter of 30 becomes the factor 0.7, that is 1
  // - 30/100.
  e.speed = 120;
  e.speedJitter = 30;
  e.parentRelative = 1;
  e.figure = RectFigure(40, 20);
  e.geometry = SomeGeometry();
  return e;
}

// Pass false for withFigure when the emitter part has version 1: the 40 by 20 rectangle of
// SomeEmitter is then not what the object ends up with. The function must return void, because
// ASSERT_NE leaves it with a plain return; the calling test carries on after such a failure.
void ExpectSomeEmitter(const QVK_PSGeometry_Emitter& e, bool withFigure = true) {
  EXPECT_FLOAT_EQ(e.lifetime.value, 3.5f);
  EXPECT_EQ(e.count.value, 7u);
  EXPECT_FLOAT_EQ(e.duration.value, 2.0f);
  EXPECT_FLOAT_EQ(e.pause.value, 0.5f);
  EXPECT_FLOAT_EQ(e.start.value, 0.25f);
  EXPECT_FLOAT_EQ(e.speed.value.result, 120.0f);
  EXPECT_FLOAT_EQ(e.speed.jitter.result, 0.7f);
  EXPECT_EQ(e.parentRelative.value, 1);
  if (withFigure) {
    // A dynamic_cast of a null pointer gives null, so the one assertion below catches both a
    // missing figure and a figure of another class.
    const auto* rect = dynamic_cast<const QVK_VFigure_Rect*>(e.figure.value.Get());
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->width.value, 40u);
  }
  ExpectSomeGeometry(e);
}

TEST_F(ParticleTreeRecords, ChildGeometries) {
  // With joins a record to the function that writes it, and ReadBack writes the bytes and reads an
  // object of the given class from them. The result is asserted before it is dereferenced.
  auto point = ReadBack<QVK_PSGeometry_Point>(With(SomeGeometry(), &aw::WritePointGeometry));
  ASSERT_TRUE(point);
  ExpectSomeGeometry(*point);
  auto trace = ReadBack<QVK_PSGeometry_Trace>(With(SomeGeometry(), &aw::WriteTraceGeometry));
  ASSERT_TRUE(trace);
  ExpectSomeGeometry(*trace);

  // The count of 12 and the 200 by 100 area come back unchanged; the three numbers between them
  // are stored scaled, which is why their results look nothing like 50, 40 and 30.
  aw::SwarmGeometryRecord swarm{12, 50, 40, 30, 200, 100, SomeGeometry()};
  auto readSwarm = ReadBack<QVK_PSGeometry_Swarm>(With(swarm, &aw::WriteSwarmGeometry));
  ASSERT_TRUE(readSwarm);
  EXPECT_EQ(readSwarm->count.value, 12u);
  EXPECT_FLOAT_EQ(readSwarm->speed.result, 2.0f);
  EXPECT_FLOAT_EQ(readSwarm->retargetRate.result, 0.9f);
  EXPECT_FLOAT_EQ(readSwarm->reachTime.result, 0.62f);
  EXPECT_EQ(readSwarm->width.value, 200u);
  EXPECT_EQ(readSwarm->height.value, 100u);
  ExpectSomeGeometry(*readSwarm);

  aw::GroupSourceRecord group{3, 4, 1, 90, 180, RectFigure(30, 60), SomeGeometry()};
  // Read through the base class, so the class name in the record's header has to select
  // QVK_PSSource_Group; the cast below proves that it did.
  auto readGroup = ReadBack<QVK_PtclSys_Geometry>(With(group, &aw::WriteGroupSource));
  auto* g = dynamic_cast<QVK_PSSource_Group*>(readGroup.get());
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->rows.value, 3u);
  EXPECT_EQ(g->columns.value, 4u);
  EXPECT_EQ(g->layout.value, 1);
  // The phase is stored in degrees and kept in radians: 180 becomes pi.
  EXPECT_FLOAT_EQ(g->columnPhase.result, 3.1415927f);
  ASSERT_NE(dynamic_cast<QVK_VFigure_Rect*>(g->figure.value.Get()), nullptr);
  ExpectSomeGeometry(*g);

  // A figure class that no registry holds leaves the group without a figure.
  group.figure = [](ArchiveWriter& w) { w.ClassHeader(u"QVK_VFigure_Unknown", 1); };
  // Here the round trip is spelled out: the written bytes are moved into an archive held in
  // memory, and the object is read from it as the exact class. The unknown figure consists of a
  // class header without a body, so the geometry part follows directly after it.
  ArchiveWriter w;
  aw::WriteGroupSource(w, group);
  archive_test::ArchiveOver over(w.TakeData(), archive_test::SourceKind::Memory);
  std::unique_ptr<QVK_PSSource_Group> unknown = over.archive().ReadObject<QVK_PSSource_Group>();
  // An unknown figure must not fail the whole record: the group itself is still returned.
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->figure.value.Get(), nullptr);
}

// The same record is written at each version with all of its fields set. A field that a version
// lacks must therefore come back as the reader's own value, not as the one set here.
TEST_F(ParticleTreeRecords, PointEmitterOfEveryVersion) {
  for (const uint32_t version : {1u, 2u, 3u}) {
    aw::PointEmitterRecord r;
    r.version = version;
    // Only the version 1 record makes use of these. From version 2 on the figure comes from the
    // emitter part.
    r.oldSector[0] = 90;
    r.oldSector[1] = 30;
    r.oldSector[2] = 50;
    r.threeD = 1;
    // The first number moves with the record's version; then come drag mode, gravity mode, gravity
    // and drag. The stored 10 is read as a gravity of 50, five times as much, and the drag of 60
    // as -0.6, with its sign turned.
    r.forces = {version >= 2 ? 2 : 1, 1, 2, 10, 60};
    r.reverse = 1;
    // The emitter part has just two versions in these records, so version 3 of the point emitter
    // still carries version 2 of it.
    r.emitter = SomeEmitter(version >= 2 ? 2 : 1);
    auto e = ReadBack<QVK_PSGeomEmit_Point>(With(r, &aw::WritePointEmitter));
    ASSERT_TRUE(e) << version;
    EXPECT_EQ(e->threeD.value, 1);
    // The drag mode set to 1 above arrives only from version 2 on; for version 1 the reader
    // settles on 3.
    EXPECT_EQ(e->forces.dragMode.value, version >= 2 ? 1 : 3);
    EXPECT_EQ(e->forces.gravityMode.value, 2);
    EXPECT_FLOAT_EQ(e->forces.gravity.result, 50.0f);
    EXPECT_FLOAT_EQ(e->forces.drag.result, -0.6f);
    // Reverse was set to 1 for all three versions but is part of the record only from version 3
    // on, so the earlier ones must leave it at 0.
    EXPECT_EQ(e->reverse.value, version >= 3 ? 1 : 0);
    ExpectSomeEmitter(*e, version >= 2);
    if (version == 1) {
      // The old emission sector becomes the figure.
      const auto* sector = dynamic_cast<const QVK_VFigure_Sector*>(e->figure.value.Get());
      ASSERT_NE(sector, nullptr);
      EXPECT_EQ(sector->sector.value, 90u);
    }
  }
}

TEST_F(ParticleTreeRecords, CircularSectorAndRectEmittersOfEveryVersion) {
  for (const uint32_t version : {1u, 2u}) {
    // Only the circular part changes its version here. SomeEmitter() stays at version 2, which is
    // why the figure is checked in both rounds.
    aw::CircularEmitterRecord r{version, 2, 35, 20, 1, SomeEmitter()};
    auto e = ReadBack<QVK_PSGeomEmit_Circular>(With(r, &aw::WriteCircularEmitter));
    ASSERT_TRUE(e) << version;
    EXPECT_EQ(e->circleMode.value, 2);
    // The radial speed and mode belong to version 2. The circle mode above is older and has to
    // survive in both versions.
    EXPECT_FLOAT_EQ(e->radialSpeed.result, version >= 2 ? 35.0f : 0.0f);
    EXPECT_EQ(e->radialMode.value, version >= 2 ? 1 : 0);
    ExpectSomeEmitter(*e);
  }
  for (const uint32_t version : {1u, 2u}) {
    aw::SectorEmitterRecord r;
    r.version = version;
    r.oldSector[0] = 45;
    r.direction = 270;
    r.spread = 30;
    // The sector emitter and its emitter part go up together, 1 with 1 and 2 with 2, so the shared
    // figure is expected only in the second round.
    r.emitter = SomeEmitter(version);
    auto e = ReadBack<QVK_PSGeomEmit_Sector>(With(r, &aw::WriteSectorEmitter));
    ASSERT_TRUE(e) << version;
    EXPECT_EQ(e->sector.value, 270u);
    EXPECT_EQ(e->sector.spread.value, 30u);
    // At 270 degrees the sine is -1. The value is compared with a tolerance because the angle
    // passes through radians in floating point.
    EXPECT_NEAR(e->sector.direction.y, -1.0f, 1e-6f);  // the direction's vectors follow its degrees
    ExpectSomeEmitter(*e, version >= 2);
  }
  for (const uint32_t version : {1u, 2u, 3u}) {
    aw::RectEmitterRecord r;
    r.version = version;
    // A size unlike the 40 by 20 of SomeEmitter, so that the checks below can tell which of the
    // two became the figure.
    r.oldWidth = 64;
    r.oldHeight = 32;
    r.direction = 90;
    r.spread = 10;
    r.edgeMode = 1;
    // Versions 2 and 3 of the rectangle emitter both hold emitter version 2; they differ in the
    // edge mode.
    r.emitter = SomeEmitter(version >= 2 ? 2 : 1);
    auto e = ReadBack<QVK_PSGeomEmit_Rect>(With(r, &aw::WriteRectEmitter));
    ASSERT_TRUE(e) << version;
    EXPECT_EQ(e->edgeMode.value, version >= 3 ? 1 : 0);
    EXPECT_EQ(e->sector.value, 90u);
    const auto* rect = dynamic_cast<const QVK_VFigure_Rect*>(e->figure.value.Get());
    ASSERT_NE(rect, nullptr);
    // Version 1 builds its rectangle from the old width and height, 64 by 32; later versions take
    // the figure in the emitter part, 40 by 20.
    EXPECT_EQ(rect->width.value, version == 1 ? 64u : 40u);
    EXPECT_EQ(rect->height.value, version == 1 ? 32u : 20u);
  }
}

TEST_F(ParticleTreeRecords, FieldStreamLineAndPathEmitters) {
  // Width and height are read as they are, but the third number is taken away from one: a tilt of
  // 40 gives 0.6.
  aw::FieldEmitterRecord field{300, 150, 40, SomeEmitter()};
  auto f = ReadBack<QVK_PSGeomEmit_Field>(With(field, &aw::WriteFieldEmitter));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->width.value, 300u);
  EXPECT_EQ(f->height.value, 150u);
  EXPECT_FLOAT_EQ(f->tilt.result, 0.6f);
  ExpectSomeEmitter(*f);

  // Two end points, then a direction in degrees for each of them, then the perspective flag.
  aw::StreamEmitterRecord stream{{1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}, 30, 120, 1, SomeEmitter()};
  auto s = ReadBack<QVK_PSGeomEmit_Stream>(With(stream, &aw::WriteStreamEmitter));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->pointA.value, D3DXVECTOR3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(s->pointB.value, D3DXVECTOR3(4.0f, 5.0f, 6.0f));
  EXPECT_EQ(s->directionB.value, 120u);
  // The cosine of 30 degrees, which shows that the first direction's vector was recomputed after
  // the degrees were read. Reading the degrees alone would leave a stale vector.
  EXPECT_NEAR(s->directionA.direction.x, 0.8660254f, 1e-6f);
  EXPECT_EQ(s->perspective.value, 1);
  ExpectSomeEmitter(*s);

  // Builds its list afresh on each run and captures nothing, so the line and the path emitter
  // records can share this one writer.
  const RecordWriter points = [](ArchiveWriter& w) {
    std::vector<DS_SafePtr<DX_BSplinePnt>> list;
    list.emplace_back(new DX_BSplinePnt(D3DXVECTOR3(0.0f, 0.0f, 0.0f)));
    list.emplace_back(new DX_BSplinePnt(D3DXVECTOR3(90.0f, 0.0f, 0.0f)));
    // Both handles run along x, like the points themselves. The curve is therefore a straight
    // line, and its length of 90 is known without any curve arithmetic.
    list[0]->outHandle.value = D3DXVECTOR3(30.0f, 0.0f, 0.0f);
    list[1]->inHandle.value = D3DXVECTOR3(-30.0f, 0.0f, 0.0f);
    WriteBSplinePointVector(w, list);
  };
  for (const uint32_t version : {1u, 2u}) {
    aw::LineEmitterRecord line{version, points, SomeEmitter()};
    auto l = ReadBack<QVK_PSGeomEmit_Line>(With(line, &aw::WriteLineEmitter));
    ASSERT_TRUE(l) << version;
    ASSERT_EQ(l->path.points.size(), 2u);
    // The path is sampled at 30 samples a span when read.
    EXPECT_EQ(l->path.samples.size(), 31u);
    // One span of 30 steps has 31 samples, both ends included. Without the closing sample the
    // measured length would fall short of 90.
    EXPECT_NEAR(geometry::SamplesLength(l->path.samples), 90.0f, 1e-3f);
    ExpectSomeEmitter(*l);
  }
  // Direction mode 1, a direction of 200 degrees and a spread of 40, followed by the same two
  // points as above.
  aw::PathEmitterRecord path{1, 200, 40, points, SomeEmitter()};
  auto p = ReadBack<QVK_PSGeomEmit_Path>(With(path, &aw::WritePathEmitter));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->directionMode.value, 1);
  EXPECT_EQ(p->sector.value, 200u);
  EXPECT_EQ(p->sector.spread.value, 40u);
  EXPECT_EQ(p->path.points.size(), 2u);
  ExpectSomeEmitter(*p);
}

TEST_F(ParticleTreeRecords, TraceLineAndCurvePhysics) {
  aw::TraceLineRecord trace;
  // Each of these groups is a graph, a value and a jitter. The scale of the value depends on the
  // group: a lifetime of 25 is read as 2.5, a size of 7 stays 7.0 and an opacity of 60 becomes
  // 0.6. The jitter of 20 gives the factor 0.8.
  trace.lifetime = {LineGraph(1.0f, 0.5f), 25, 20};
  trace.sizeOverAge = {{}, 7, 0};
  trace.opacityOverAge = {{}, 60, 10};
  auto t = ReadBack<QVK_PtclSysPhys_TraceLine>(With(trace, &aw::WriteTraceLine));
  ASSERT_TRUE(t);
  EXPECT_FLOAT_EQ(t->traceLifetime.value.result, 2.5f);
  EXPECT_FLOAT_EQ(t->traceLifetime.jitter.result, 0.8f);
  // Probed at the end of the graph, where the line has come down to 0.5. At its start it would be
  // 1, just like a constant graph, and prove nothing.
  EXPECT_FLOAT_EQ(t->traceLifetime.graph.Graph().ValueAt(1.0f), 0.5f);
  EXPECT_FLOAT_EQ(t->traceSizeOverAge.value.result, 7.0f);
  EXPECT_FLOAT_EQ(t->traceOpacityOverAge.value.result, 0.6f);

  for (const uint32_t version : {1u, 2u}) {
    aw::LineCurveRecord line;
    line.segments = 4;
    line.curves.version = version;
    line.curves.spin.spinMode = 2;
    // The five groups get five different values, 3, 2, 5, 0 and 4, so that groups read in the
    // wrong order cannot pass.
    line.curves.factor2 = {{}, 3, 0};
    line.curves.factor1 = {{}, 2, 0};
    line.curves.opacity = {{}, 5, 0};
    // Zero rather than one, because one is the default: version 2 must be seen to overwrite it.
    // The empty graph writer stands for the constant graph, which has the value 1 throughout.
    line.curves.factor3 = {{}, 0, 0};
    line.curves.factor4 = {LineGraph(0.0f, 1.0f), 4, 0};
    auto c = ReadBack<QVK_PtclSysPhys_LineCurv>(With(line, &aw::WriteLineCurve));
    ASSERT_TRUE(c) << version;
    EXPECT_EQ(c->segmentCount.value, 4u);
    EXPECT_EQ(c->spinParams.spinMode.value, 2);
    EXPECT_FLOAT_EQ(c->curveFactor2Prm.value.result, 3.0f);
    EXPECT_FLOAT_EQ(c->curveFactor1Prm.value.result, 2.0f);
    EXPECT_FLOAT_EQ(c->opacityOverAgePrm.value.result, 5.0f);
    // Version 1 holds only the first three groups: the last two keep their defaults.
    EXPECT_FLOAT_EQ(c->curveFactor3Prm.value.result, version >= 2 ? 0.0f : 1.0f);
    EXPECT_FLOAT_EQ(c->curveFactor4Prm.value.result, version >= 2 ? 4.0f : 1.0f);
    // Read from version 2 on: the record's constant graph replaces the flat default.
    EXPECT_FLOAT_EQ(c->curveFactor3Prm.graph.Graph().ValueAt(0.5f), version >= 2 ? 1.0f : 0.0f);
  }
  for (const uint32_t version : {1u, 2u}) {
    // The subdivision depth is read as it is. The change speed of 80 is read as 8.0 and exists
    // from version 2 on; for version 1 the default of 5.0 remains.
    aw::FractalCurveRecord fractal{version, 3, 25, 80, {}};
    auto c = ReadBack<QVK_PtclSysPhys_FractalCurv>(With(fractal, &aw::WriteFractalCurve));
    ASSERT_TRUE(c) << version;
    EXPECT_EQ(c->subdivisionDepth.value, 3u);
    EXPECT_FLOAT_EQ(c->displacement.result, 0.1f);
    EXPECT_FLOAT_EQ(c->changeSpeed.result, version >= 2 ? 8.0f : 5.0f);
  }
  aw::RandomCurveRecord random{12, 25, 20, {}};
  auto r = ReadBack<QVK_PtclSysPhys_RandomCurv>(With(random, &aw::WriteRandomCurve));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->pointCount.value, 12u);
  EXPECT_FLOAT_EQ(r->deviation.result, 0.4f);
  EXPECT_FLOAT_EQ(r->changeSpeed.result, 2.0f);
  // This reader accepts version 0 as well, with the same results as version 1 for the fields
  // checked here.
  for (const uint32_t version : {0u, 1u, 2u, 3u, 4u}) {
    aw::PerlinCurveRecord perlin;
    perlin.version = version;
    perlin.pointsPerSpan = 3;
    // The old amplitude counts in version 2 alone. It differs from the 100 in the newer group so
    // that the result tells which one was read.
    perlin.oldAmplitude = 75;
    perlin.amplitude = {{}, 100, 0};
    perlin.octaves = 3;
    perlin.baseNodes = 2;
    perlin.ringSpeed = 20;
    perlin.scrollSpeed = 10;
    auto c = ReadBack<QVK_PtclSysPhys_PerlinCurv>(With(perlin, &aw::WritePerlinCurve));
    ASSERT_TRUE(c) << version;
    EXPECT_EQ(c->pointsPerSpan.value, 3u);
    // Indexed by version. Versions 0 and 1 end up with 0; version 2 reads the old plain number, 75
    // / 500 = 0.15; versions 3 and 4 read the group, 100 / 500 = 0.2.
    const float amplitude[] = {0.0f, 0.0f, 0.15f, 0.2f, 0.2f};
    EXPECT_FLOAT_EQ(c->amplitude.value.result, amplitude[version]) << version;
    EXPECT_EQ(c->octaveCount.value, version >= 3 ? 3u : 2u);
    EXPECT_EQ(c->baseNodes.value, version >= 3 ? 2u : 1u);
    // A stored 20 is read as 1.0, a twentieth, and is present from version 3 on; before that the
    // default of 2.5 stays.
    EXPECT_FLOAT_EQ(c->ringSpeed.result, version >= 3 ? 1.0f : 2.5f);
    EXPECT_FLOAT_EQ(c->scrollSpeed.result, version >= 4 ? 0.1f : 0.0f);
  }
}

// Fills in the fields of all versions at once, and ExpectSomeLeaf decides by version which of them
// should have arrived. New values here should differ from the reader's defaults, or a field that
// was not read would go unnoticed.
aw::LeafRecord SomeLeaf(uint32_t version) {
  aw::LeafRecord leaf;
  leaf.version = version;
  leaf.glowEffect = {u"effects.dll", 9};
  leaf.texture.className = u"QVK_ResIDTex";
  // Two links here against one in the old texture below, so the number of links read shows which
  // of the two the version used.
  leaf.texture.links.links = {{u"common_res.dll", 5}, {u"common_res.dll", 6}};
  leaf.texture.links.columns = 4;
  leaf.oldTexture.links = {{u"common_res.dll", 7}};
  leaf.frameSpeed = 50;
  leaf.frameMode = 1;
  leaf.flipVertical = 1;
  leaf.size = 48;
  leaf.colours.colours = {0x0000FF, 0x00FF00, 0xFF0000};
  leaf.colours.mode = 2;
  // Stored as transparency and read as an opacity out of 255: 20 percent leaves 0.8 * 255 = 204.
  leaf.colours.transparency = 20;
  leaf.blendMode = 1;
  leaf.drawMode = 2;
  leaf.glowStrength = 30;
  leaf.glowColour = 0x00336699;
  // A stored 50 means normal brightness, so 100 is read as 2.0.
  leaf.glowBrightness = 100;
  leaf.glowPasses = 2;
  leaf.stretchGraph = LineGraph(1.0f, 2.0f);
  leaf.stretch = 150;
  leaf.stretchJitter = 40;
  leaf.stretchDirection = 45;
  // The two ends of the range: pivots are stored in percent and kept relative to the centre, so 0
  // becomes -0.5, 100 becomes 0.5, and 50 would be the default of 0.
  leaf.pivotX = 0;
  leaf.pivotY = 100;
  leaf.node.name = u"dots";
  return leaf;
}

// The version is that of the leaf part, even when the leaf sits inside a trace, a balloon or a
// curve. Those classes derive from the leaf and are passed here as such.
void ExpectSomeLeaf(const QVK_PSTree_Leaf& leaf, uint32_t version) {
  EXPECT_EQ(leaf.glowEffectLink.path, u"effects.dll");
  EXPECT_EQ(leaf.glowEffectLink.id, 9);
  const QVK_TextureSRC* source = leaf.texture.value.Get();
  ASSERT_NE(source, nullptr);
  EXPECT_NE(dynamic_cast<const QVK_ResIDTex*>(source), nullptr);
  // Version 1 takes its single link from the old texture; from version 2 on the two links of the
  // new one are expected. The source is a QVK_ResIDTex in either case.
  EXPECT_EQ(source->links.size(), version >= 2 ? 2u : 1u);
  EXPECT_FLOAT_EQ(leaf.texture.speed.result, 0.5f);
  EXPECT_EQ(leaf.texture.direction.value, 1);
  EXPECT_EQ(leaf.flipVertical.value, 1);
  EXPECT_EQ(leaf.size.value, 48u);
  EXPECT_EQ(leaf.colours.colours.value.size(), 3u);
  EXPECT_EQ(leaf.colours.mode.value, 2);
  EXPECT_EQ(leaf.colours.opacity.result, 204);
  EXPECT_EQ(leaf.blendMode.value, 1);
  EXPECT_EQ(leaf.drawMode.value, 2);
  EXPECT_EQ(leaf.glowSurface.strength.value, 30u);
  EXPECT_EQ(leaf.glowColour.value, 0x00336699u);
  EXPECT_FLOAT_EQ(leaf.glowBrightness.result, 2.0f);
  EXPECT_EQ(leaf.glowPasses.value, 2);
  // The stretch block from version 3, its graph from version 4, the pivots from version 5.
  EXPECT_FLOAT_EQ(leaf.stretch.value.result, version >= 3 ? 1.5f : 1.0f);
  EXPECT_FLOAT_EQ(leaf.stretch.jitter.result, version >= 3 ? 0.6f : 1.0f);
  EXPECT_EQ(leaf.stretchDirection.value, version >= 3 ? 45u : 0u);
  EXPECT_FLOAT_EQ(leaf.stretchOverLife.Graph().ValueAt(1.0f), version >= 4 ? 2.0f : 1.0f);
  EXPECT_FLOAT_EQ(leaf.pivotX.result, version >= 5 ? -0.5f : 0.0f);
  EXPECT_FLOAT_EQ(leaf.pivotY.result, version >= 5 ? 0.5f : 0.0f);
  // The name is in the node part, which follows all the leaf's own fields. If a version were read
  // with one field too many or too few, this would not be the name.
  EXPECT_EQ(leaf.name, u"dots");
}

TEST_F(ParticleTreeRecords, LeavesOfEveryVersion) {
  for (const uint32_t version : {1u, 2u, 3u, 4u, 5u}) {
    // Read as a plain tree node: the header in the bytes decides that a leaf is created.
    auto leaf = ReadBack<QVK_PSTree_Node>(With(SomeLeaf(version), &aw::WriteLeaf));
    auto* read = dynamic_cast<QVK_PSTree_Leaf*>(leaf.get());
    ASSERT_NE(read, nullptr) << version;
    ExpectSomeLeaf(*read, version);
  }
  // The trace and the balloon put fields of their own in front of a complete leaf record, so the
  // checks run on their own fields first and then on the leaf.
  aw::TreeTraceRecord trace;
  trace.lifetime = 1.5f;
  trace.sizeEnvelope.m[1] = 30;
  trace.opacityEnvelope.m[5] = 40;
  trace.leaf = SomeLeaf(5);
  auto t = ReadBack<QVK_PSTree_Node>(With(trace, &aw::WriteTreeTrace));
  auto* readTrace = dynamic_cast<QVK_PSTree_Trace*>(t.get());
  ASSERT_NE(readTrace, nullptr);
  EXPECT_FLOAT_EQ(readTrace->pointLifetime.value, 1.5f);
  EXPECT_FLOAT_EQ(readTrace->sizeEnvelope.m[1].result, 0.3f);
  EXPECT_FLOAT_EQ(readTrace->opacityEnvelope.m[5].result, 0.4f);
  ExpectSomeLeaf(*readTrace, 5);

  aw::BalloonRecord balloon{25, 75, SomeLeaf(5)};
  auto b = ReadBack<QVK_PSTree_Node>(With(balloon, &aw::WriteBalloon));
  auto* readBalloon = dynamic_cast<QVK_PartyBalloon*>(b.get());
  ASSERT_NE(readBalloon, nullptr);
  EXPECT_FLOAT_EQ(readBalloon->lightMap1Opacity.result, 0.25f);
  EXPECT_FLOAT_EQ(readBalloon->lightMap2Opacity.result, 0.75f);
  ExpectSomeLeaf(*readBalloon, 5);
}

TEST_F(ParticleTreeRecords, CurvesOfEveryVersion) {
  const RecordWriter randomCurve = With(aw::RandomCurveRecord{}, &aw::WriteRandomCurve);
  const RecordWriter fractalCurve = With(aw::FractalCurveRecord{}, &aw::WriteFractalCurve);
  // For version 1 the expected key does not come from the record, which says 0, but from the class
  // of the physics: 1 for the fractal curve, 2 for the random one. From version 2 on the stored
  // key is kept, even a 7.
  const struct {
    uint32_t version;
    int32_t key;
    RecordWriter physics;
    int expectedKey;
    bool fractal;
  } cases[] = {
      {1, 0, fractalCurve, 1, true}, {1, 0, randomCurve, 2, false}, {2, 7, randomCurve, 7, false},
      {3, 3, fractalCurve, 3, true}, {4, 2, randomCurve, 2, false},
  };
  for (const auto& c : cases) {
    aw::CurveNodeRecord r;
    r.version = c.version;
    r.key = c.key;
    r.physics = c.physics;
    r.middleLength = 30;
    r.endLength = 10;
    r.startLength = 20;
    // The three graphs have the same order as the lengths above: middle, end, start. Index 1 is
    // thus the end of the width profile, and index 2 the start of the opacity profile.
    r.widthGraphs[1] = LineGraph(1.0f, 0.0f);
    r.opacityGraphs[2] = LineGraph(0.0f, 1.0f);
    r.width = 12;
    r.normalise = 0;
    r.innerStrength = 60;
    r.innerColour = 0x00102030;
    r.innerTransparency = 50;
    r.leaf = SomeLeaf(5);
    auto node = ReadBack<QVK_PSTree_Node>(With(r, &aw::WriteCurveNode));
    auto* curve = dynamic_cast<QVK_PSTree_Curve*>(node.get());
    ASSERT_NE(curve, nullptr) << c.version;
    EXPECT_EQ(curve->selector.value, c.expectedKey) << c.version;
    // The selector's entry and the current physics must be the same object, not two equal ones. If
    // the key is missing, at() throws and the test fails.
    EXPECT_EQ(curve->selector.entries.at(c.expectedKey).Get(), curve->physics.Get());
    EXPECT_EQ(dynamic_cast<QVK_PtclSysPhys_FractalCurv*>(curve->physics.Get()) != nullptr, c.fractal);
    EXPECT_EQ(curve->middleLength.value, 30u);
    EXPECT_EQ(curve->endLength.value, 10u);
    EXPECT_EQ(curve->startLength.value, 20u);
    // Both graphs are probed at the end where their line is 0. A constant graph gives 1 there, so
    // one left in place by mistake would be caught.
    EXPECT_FLOAT_EQ(curve->widthProfile.end.Graph().ValueAt(1.0f), 0.0f);
    EXPECT_FLOAT_EQ(curve->opacityProfile.start.Graph().ValueAt(0.0f), 0.0f);
    // From here on each field has the version that brought it in: width in 2, the normalise flag
    // in 3, the inner glow in 4. The other values are the defaults of the older versions.
    EXPECT_EQ(curve->width.value, c.version >= 2 ? 12u : 40u);
    EXPECT_EQ(curve->normaliseLengths.value, c.version >= 3 ? 0 : 1);
    EXPECT_EQ(curve->innerGlow.strength.value, c.version >= 4 ? 60u : 0u);
    EXPECT_EQ(curve->innerGlow.colour.value, c.version >= 4 ? 0x00102030u : 0u);
    // Half of 255 is 127.5, which is cut down to 127 and not rounded up.
    EXPECT_EQ(curve->innerGlow.colour.opacity.result, c.version >= 4 ? 127 : 255);
    ExpectSomeLeaf(*curve, 5);
  }
}

TEST_F(ParticleTreeRecords, StemsOwnTheirChildrenAndSkipUnknownOnes) {
  aw::TreeNodeRecord stem;
  stem.name = u"branch";
  stem.geometry = With(aw::CircularEmitterRecord{}, &aw::WriteCircularEmitter);
  // The unknown class stands between two known ones, so that the last child also shows that
  // reading goes on correctly after it.
  stem.children = {With(SomeLeaf(5), &aw::WriteLeaf),
                   [](ArchiveWriter& w) { w.ClassHeader(u"QVK_PSTree_Unknown", 1); },
                   With(aw::TreeNodeRecord{}, &aw::WriteStem)};
  // The unknown class's body is not skipped: it has none here.
  auto node = ReadBack<QVK_PSTree_Node>(With(stem, &aw::WriteStem));
  ASSERT_TRUE(node);
  EXPECT_EQ(node->name, u"branch");
  EXPECT_NE(dynamic_cast<QVK_PSGeomEmit_Circular*>(node->geometry.Get()), nullptr);
  // The unknown child keeps its place as an empty entry: there are three children, and the stem is
  // still at index 2. Code that walks the list has to expect null entries.
  ASSERT_EQ(node->children.value.size(), 3u);
  EXPECT_FALSE(node->children.value[1]);
  // The back pointer must lead to the very node that holds the child; it is checked on both sides
  // of the empty entry.
  EXPECT_EQ(node->children.value[0]->owner, node.get());
  EXPECT_EQ(node->children.value[2]->owner, node.get());
  // After reading, the last child is the selected one.
  EXPECT_EQ(node->children.selected.value, 2);
  // A walk of the tree passes the empty entry by.
  node->ReceiveParticle(Parent());
  node->ClearParticles();
  EXPECT_EQ(node->GetGlowPassCount(), 1);
}

// Again all fields are set whatever the version. Each differs from the default that ExpectSomeRoot
// expects for older versions, as with the reset flag, which is 0 here and 1 by default.
aw::TreeRootRecord SomeRoot(uint32_t version) {
  aw::TreeRootRecord root;
  root.version = version;
  root.effect = {u"fx.dll", 11};
  root.position[0] = 320.0f;
  root.position[1] = 240.0f;
  root.storedInt = 77;
  root.resetFlag = 0;
  // Three percentages: 50 is read as a size of 0.5, the translucency of 20 as 1 - 0.2 = 0.8, and
  // the speed of 200 as 2.0.
  root.size = 50;
  root.translucency = 20;
  root.speed = 200;
  root.children = {With(SomeLeaf(5), &aw::WriteLeaf), With(aw::TreeNodeRecord{}, &aw::WriteStem)};
  root.item.name = u"tree";
  return root;
}

// Also used for presets, which derive from the root; the version is then that of the root part
// inside the preset.
void ExpectSomeRoot(const QVK_PSTree_Root& root, uint32_t version) {
  EXPECT_EQ(root.effectLink.path, u"fx.dll");
  EXPECT_EQ(root.effectLink.id, 11);
  EXPECT_EQ(root.position.value, D3DXVECTOR3(320.0f, 240.0f, 0.0f));
  EXPECT_EQ(root.storedInt, 77);
  EXPECT_EQ(root.resetFlag.value, version >= 2 ? 0 : 1);
  EXPECT_FLOAT_EQ(root.size.result, version >= 3 ? 0.5f : 1.0f);
  EXPECT_FLOAT_EQ(root.translucency.result, version >= 3 ? 0.8f : 1.0f);
  EXPECT_FLOAT_EQ(root.speed.result, version >= 4 ? 2.0f : 1.0f);
  // An assertion and not an expectation, because the next line indexes the list. The children come
  // after the versioned fields, so their count also shows that those were read with the right
  // length.
  ASSERT_EQ(root.children.value.size(), 2u);
  EXPECT_EQ(root.children.value[0]->owner, &root);
  EXPECT_EQ(root.name, u"tree");
}

TEST_F(ParticleTreeRecords, RootsAndPresetsOfEveryVersion) {
  for (const uint32_t version : {1u, 2u, 3u, 4u}) {
    auto item = ReadBack<DS_ABObj_Constructor>(With(SomeRoot(version), &aw::WriteTreeRoot));
    auto* root = dynamic_cast<QVK_PSTree_Root*>(item.get());
    ASSERT_NE(root, nullptr) << version;
    // The kind number tells a root from a preset, 8 against 3, although a preset can be used as a
    // root too.
    EXPECT_EQ(root->GetKind(), 8);
    ExpectSomeRoot(*root, version);
  }
  for (const uint32_t version : {1u, 2u, 3u}) {
    // The preset's version varies while its root part stays at version 4, so a difference between
    // the rounds can only come from the preset's own fields: the list of floats starts with
    // version 2, the parameters with version 3.
    aw::PresetRecord preset{version, 9, {1.5f, -2.0f}, {10, 20, 30}, SomeRoot(4)};
    auto item = ReadBack<DS_ABObj_Constructor>(With(preset, &aw::WritePreset));
    auto* read = dynamic_cast<QVK_PtclSysPreset*>(item.get());
    ASSERT_NE(read, nullptr) << version;
    EXPECT_EQ(read->GetKind(), 3);
    EXPECT_EQ(read->storedValue, 9u);
    EXPECT_EQ(read->values, version >= 2 ? (std::vector<float>{1.5f, -2.0f}) : std::vector<float>{});
    // Asserted, since calling back() on an empty vector below would be undefined.
    ASSERT_EQ(read->parameters.size(), version >= 3 ? 3u : 0u);
    if (version >= 3) {
      EXPECT_EQ(read->parameters.back().value, 30u);
    }
    ExpectSomeRoot(*read, 4);
  }
  // Three times the parameters a preset keeps: the first are kept, the others read past, and the root follows.
  aw::PresetRecord many{3, 9, {}, {}, SomeRoot(4)};
  // Each parameter holds its own index. A last kept value of kMaxParameters - 1 therefore proves
  // that the first ones were kept; keeping the last ones would give 3 * kMaxParameters - 1.
  for (uint32_t i = 0; i < 3 * QVK_PtclSysPreset::kMaxParameters; ++i) many.parameters.push_back(i);
  auto item = ReadBack<DS_ABObj_Constructor>(With(many, &aw::WritePreset));
  auto* read = dynamic_cast<QVK_PtclSysPreset*>(item.get());
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->parameters.size(), QVK_PtclSysPreset::kMaxParameters);
  EXPECT_EQ(read->parameters.back().value, QVK_PtclSysPreset::kMaxParameters - 1);
  // The root part lies behind the long list, so it comes out right only if the parameters beyond
  // the limit were consumed too.
  ExpectSomeRoot(*read, 4);
}

// --- Hand-written records -------------------------------------------------------------------------------

// The geometry base: name, position, two modulation blocks, four raws, two envelopes, two more
// modulation blocks, the spin group.
Bytes GeometryBase() {
  // Depth, frequency and type, four bytes each. The type is signed, the other two are not.
  const Bytes modulation = Cat({Le<uint32_t>(100), Le<uint32_t>(50), Le<int32_t>(1)});
  // One signed number comes first, then the seven entries of the envelope. Entry 1 is thus the 25,
  // read as 0.25, and entry 4 the first zero after the 100.
  const Bytes envelope = Cat({Le<int32_t>(1), Le<uint32_t>(0), Le<uint32_t>(25), Le<uint32_t>(75),
                              Le<uint32_t>(100), Le<uint32_t>(0), Le<uint32_t>(0), Le<uint32_t>(1)});
  // The base part starts with a header of its own, with class name and version, just like the
  // derived classes. The four raws are size, size jitter, opacity and opacity jitter: 80, 10 and
  // 30 are read as 0.8, 0.9 and 0.7.
  return Cat({Header(u"QVK_PtclSys_Geometry", 1),
              WStr(u"g"),
              Le(5.0f),
              Le(6.0f),
              Le(0.0f),
              modulation,
              modulation,
              Le<uint32_t>(80),
              Le<uint32_t>(10),
              Le<uint32_t>(30),
              Le<uint32_t>(0),
              envelope,
              envelope,
              modulation,
              modulation,
              Le<int32_t>(1),
              Le<int32_t>(1),
              Le<uint32_t>(20),
              Le<uint32_t>(0),
              Le<int32_t>(2),
              Le<uint32_t>(90),
              Le<uint32_t>(5)});
}

TEST_F(ParticleTreeRecords, HandWrittenRectEmitter) {
  // A derived class writes its own header and fields first and its base class after them:
  // rectangle emitter, emitter, geometry. The figure is a complete object in the middle of the
  // emitter part, and likewise ends with its own base part, QVK_VFigure and a position.
  const Bytes bytes = Cat({Header(u"QVK_PSGeomEmit_Rect", 3),  //
                           Le<uint32_t>(135),
                           Le<uint32_t>(20),  // direction, spread
                           Le<int32_t>(2),
                           Le<int32_t>(3),
                           Le<int32_t>(1),
                           Le<uint32_t>(4),
                           Le<uint32_t>(50),  // forces
                           Le<int32_t>(1),    // edge mode
                           Header(u"QVK_PSGeometry_Emitter", 2),
                           Le(1.25f),
                           Le<uint32_t>(8),
                           Le(0.5f),
                           Le(0.25f),
                           Le(0.0f),
                           Le<uint32_t>(70),
                           Le<uint32_t>(10),
                           Le<int32_t>(0),
                           Header(u"QVK_VFigure_Rect", 1),
                           Le<uint32_t>(16),
                           Le<uint32_t>(8),
                           Header(u"QVK_VFigure", 1),
                           Le(0.0f),
                           Le(0.0f),
                           Le(0.0f),  //
                           GeometryBase()});
  auto e = ReadBytes<QVK_PtclSys_Geometry>(bytes);
  auto* rect = dynamic_cast<QVK_PSGeomEmit_Rect*>(e.get());
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->sector.value, 135u);
  EXPECT_EQ(rect->sector.spread.value, 20u);
  // The stored forces are 2, 3, 1, 4, 50. The leading 2 is not the drag mode, which is the 3 after
  // it; the gravity of 4 is read as 20.
  EXPECT_EQ(rect->forces.dragMode.value, 3);
  EXPECT_EQ(rect->forces.gravityMode.value, 1);
  EXPECT_FLOAT_EQ(rect->forces.gravity.result, 20.0f);
  EXPECT_EQ(rect->edgeMode.value, 1);
  EXPECT_FLOAT_EQ(rect->lifetime.value, 1.25f);
  EXPECT_EQ(rect->count.value, 8u);
  EXPECT_FLOAT_EQ(rect->duration.value, 0.5f);
  EXPECT_FLOAT_EQ(rect->pause.value, 0.25f);
  EXPECT_FLOAT_EQ(rect->speed.value.result, 70.0f);
  EXPECT_FLOAT_EQ(rect->speed.jitter.result, 0.9f);
  EXPECT_EQ(static_cast<QVK_VFigure_Rect*>(rect->figure.value.Get())->width.value, 16u);
  EXPECT_EQ(rect->name, u"g");
  EXPECT_EQ(rect->position.value, D3DXVECTOR3(5.0f, 6.0f, 0.0f));
  EXPECT_EQ(rect->sizeModulation.type.value, 1);
  EXPECT_FLOAT_EQ(rect->size.result, 0.8f);
  EXPECT_FLOAT_EQ(rect->size.jitter.result, 0.9f);
  EXPECT_FLOAT_EQ(rect->opacity.value.result, 0.7f);
  EXPECT_FLOAT_EQ(rect->sizeEnvelope.m[1].result, 0.25f);
  // Entry 4 tells whether the reader skips the signed number in front of the envelope: one place
  // too early would give the 100 instead of the zero.
  EXPECT_FLOAT_EQ(rect->opacityEnvelope.m[4].result, 0.0f);
  EXPECT_EQ(rect->spin.directionMode.value, 1);
  EXPECT_EQ(rect->spin.spinMode.value, 2);
  EXPECT_FLOAT_EQ(rect->spin.startAngle.value.result, 90.0f);
}

TEST_F(ParticleTreeRecords, HandWrittenPerlinCurve) {
  // One curve group: graph, value and jitter. The value of 1 is read unscaled as 1.0.
  const Bytes group = Cat({ConstGraph(), Le<uint32_t>(1), Le<uint32_t>(0)});
  // The chain of classes is four deep: Perlin curve, curves, point stripes, physics. The last two
  // have no fields, but their headers are in the record all the same. Version 2 of the curves part
  // calls for all five groups after the spin.
  const Bytes bytes = Cat({Header(u"QVK_PtclSysPhys_PerlinCurv", 4),
                           Le<uint32_t>(4),  // points per span
                           ConstGraph(),
                           Le<uint32_t>(25),
                           Le<uint32_t>(0),  // amplitude
                           Le<uint32_t>(3),
                           Le<uint32_t>(2),
                           Le<uint32_t>(40),
                           Le<uint32_t>(50),
                           Header(u"QVK_PtclSysPhys_Curves", 2),  //
                           Le<int32_t>(1),
                           Le<int32_t>(0),
                           Le<uint32_t>(50),
                           Le<uint32_t>(0),
                           Le<int32_t>(0),
                           Le<uint32_t>(0),
                           Le<uint32_t>(0),  // spin
                           group,
                           group,
                           group,
                           group,
                           group,  //
                           Header(u"QVK_PtclSysPhys_PntStripes", 1),
                           Header(u"QVK_PtclSys_Physics", 1)});
  auto physics = ReadBytes<QVK_PtclSys_Physics>(bytes);
  auto* perlin = dynamic_cast<QVK_PtclSysPhys_PerlinCurv*>(physics.get());
  ASSERT_NE(perlin, nullptr);
  EXPECT_EQ(perlin->pointsPerSpan.value, 4u);
  // 25 / 500 = 0.05, the same scale as in the written records above.
  EXPECT_FLOAT_EQ(perlin->amplitude.value.result, 0.05f);
  EXPECT_EQ(perlin->octaveCount.value, 3u);
  EXPECT_EQ(perlin->baseNodes.value, 2u);
  // 40 / 20 = 2.0, while the scroll speed below is a percentage: 50 gives 0.5.
  EXPECT_FLOAT_EQ(perlin->ringSpeed.result, 2.0f);
  EXPECT_FLOAT_EQ(perlin->scrollSpeed.result, 0.5f);
  EXPECT_FLOAT_EQ(perlin->curveFactor4Prm.value.result, 1.0f);
}

TEST_F(ParticleTreeRecords, HandWrittenTraceNode) {
  const Bytes envelope = Cat({Le<int32_t>(1), Le<uint32_t>(0), Le<uint32_t>(10), Le<uint32_t>(90),
                              Le<uint32_t>(100), Le<uint32_t>(0), Le<uint32_t>(0), Le<uint32_t>(1)});
  // The order is trace, leaf, node. The texture source is nested in the leaf part, with the
  // version and the atlas columns and rows behind its links. The node part ends with the name, a
  // complete geometry object and the number of children, here none.
  const Bytes bytes = Cat({Header(u"QVK_PSTree_Trace", 1),
                           Le(0.75f),
                           envelope,
                           envelope,                       //
                           Header(u"QVK_PSTree_Leaf", 5),  //
                           WStr(u"common_res.dll"),
                           Le<int64_t>(202),  // glow effect
                           Header(u"QVK_ImgFileTex", 1),
                           Header(u"QVK_TextureSRC", 1),  // texture source
                           WStr(u"pictures"),
                           Le<uint32_t>(1),
                           WStr(u"dot.png"),
                           Le<int64_t>(0),
                           Le<uint32_t>(1),
                           Le<uint32_t>(2),
                           Le<uint32_t>(3),  // named link: version, atlas
                           Le<uint32_t>(100),
                           Le<int32_t>(0),  // frame speed, frame mode
                           Le<int32_t>(0),
                           Le<int32_t>(1),
                           Le<uint32_t>(24),  // flips, size
                           Le<int32_t>(1),
                           Le<uint32_t>(1),
                           Le<uint32_t>(0x0000FF),
                           Le<int32_t>(0),
                           Le<int32_t>(0),
                           Le<uint32_t>(0),  // colours
                           Le<int32_t>(1),
                           Le<int32_t>(0),
                           Le<uint32_t>(0),  // blend, draw, strength
                           Le<uint32_t>(0xFFFFFF),
                           Le<uint32_t>(50),
                           Le<int32_t>(1),  // glow colour, brightness, passes
                           ConstGraph(),
                           Le<uint32_t>(100),
                           Le<uint32_t>(0),
                           Le<uint32_t>(0),  // stretch
                           Le<uint32_t>(50),
                           Le<uint32_t>(50),  // pivots
                           Header(u"QVK_PSTree_Node", 1),
                           WStr(u"trail"),  //
                           Header(u"QVK_PSGeometry_Point", 1),
                           GeometryBase(),
                           Le<uint32_t>(0)});
  auto node = ReadBytes<QVK_PSTree_Node>(bytes);
  auto* trace = dynamic_cast<QVK_PSTree_Trace*>(node.get());
  ASSERT_NE(trace, nullptr);
  EXPECT_FLOAT_EQ(trace->pointLifetime.value, 0.75f);
  EXPECT_FLOAT_EQ(trace->sizeEnvelope.m[2].result, 0.9f);
  // Stops the test before the source is dereferenced in the next two checks.
  ASSERT_NE(trace->texture.value.Get(), nullptr);
  EXPECT_EQ(trace->texture.value->columns, 2u);
  EXPECT_EQ(trace->texture.value->rows, 3u);
  EXPECT_EQ(trace->flipHorizontal.value, 1);
  EXPECT_EQ(trace->size.value, 24u);
  EXPECT_EQ(trace->colours.colours.value, std::vector<uint32_t>{0x0000FF});
  EXPECT_EQ(trace->blendMode.value, 1);
  // The stored 50 stands for normal brightness, 1.0.
  EXPECT_FLOAT_EQ(trace->glowBrightness.result, 1.0f);
  EXPECT_EQ(trace->name, u"trail");
  EXPECT_NE(dynamic_cast<QVK_PSGeometry_Point*>(trace->geometry.Get()), nullptr);
}

TEST_F(ParticleTreeRecords, HandWrittenPreset) {
  // Two old versions in one record: a version 2 preset has its floats but no parameters, and a
  // version 1 root goes from the stored integer straight to the number of children. The stem adds
  // nothing of its own to the node part, and the name of the whole item comes last.
  const Bytes bytes = Cat({Header(u"QVK_PtclSysPreset", 2),
                           Le<uint32_t>(4),
                           Le<uint32_t>(1),
                           Le(0.5f),  //
                           Header(u"QVK_PSTree_Root", 1),
                           WStr(u"common_res.dll"),
                           Le<int64_t>(185),  //
                           Le(10.0f),
                           Le(20.0f),
                           Le(0.0f),
                           Le<int32_t>(3),  //
                           Le<uint32_t>(1),
                           Header(u"QVK_PSTree_Stem", 1),
                           Header(u"QVK_PSTree_Node", 1),
                           WStr(u""),
                           Header(u"QVK_PSGeometry_Point", 1),
                           GeometryBase(),
                           Le<uint32_t>(0),
                           Header(u"DS_ABObj_Constructor", 1),
                           WStr(u"preset")});
  auto item = ReadBytes<DS_ABObj_Constructor>(bytes);
  auto* preset = dynamic_cast<QVK_PtclSysPreset*>(item.get());
  ASSERT_NE(preset, nullptr);
  EXPECT_EQ(preset->storedValue, 4u);
  EXPECT_EQ(preset->values, std::vector<float>{0.5f});
  // The parameters belong to version 3, so none may be made up from the bytes that follow the
  // floats.
  EXPECT_TRUE(preset->parameters.empty());
  EXPECT_EQ(preset->effectLink.id, 185);
  EXPECT_EQ(preset->position.value, D3DXVECTOR3(10.0f, 20.0f, 0.0f));
  EXPECT_EQ(preset->storedInt, 3);
  // Not in the bytes, since the flag starts with version 2 of the root: 1 is the reader's default.
  EXPECT_EQ(preset->resetFlag.value, 1);
  ASSERT_EQ(preset->children.value.size(), 1u);
  EXPECT_NE(dynamic_cast<QVK_PSTree_Stem*>(preset->children.value[0].Get()), nullptr);
  EXPECT_EQ(preset->name, u"preset");
}

}  // namespace
