#include "geometry/graph.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/archive.h"
#include "core/archive_test_util.h"
#include "core/class_registry.h"
#include "core/param_test_util.h"
#include "geometry/graph_param.h"

namespace {

using archive_test::ArchiveOver;
using archive_test::Bytes;
using archive_test::Cat;
using archive_test::Le;
using archive_test::SourceKind;
using archive_test::U16le;

// A wide archive string: markers FF FE FF, a length byte, UTF-16LE units.
Bytes WStr(std::u16string_view text) {
  return Cat({{0xFF, 0xFE, 0xFF, static_cast<uint8_t>(text.size())}, U16le(text)});
}
Bytes Header(std::u16string_view name) {
  return Cat({WStr(name), Le<uint32_t>(1)});
}
Bytes Root() {
  return Header(u"QVK_VGraph");
}
Bytes PointList(std::initializer_list<GraphPoint> points) {
  Bytes out = Le<uint32_t>(static_cast<uint32_t>(points.size()));
  for (const GraphPoint& p : points) out = Cat({out, Le(p.x), Le(p.y)});
  return out;
}

QVK_VGraph_Line LineOf(std::vector<GraphPoint> points) {
  QVK_VGraph_Line line;
  line.SetGraphPoints(points);
  return line;
}

using Counter = param_test::ChangeCounter;

TEST(Graph, LookupsWalkSegmentsWithTheirHint) {
  struct Lookup {
    float x;
    float expected;
    unsigned int hintAfter;
  };
  struct Case {
    const char* name;
    std::vector<GraphPoint> points;
    std::vector<Lookup> lookups;  // one shared hint, starting at 1
  };
  const Case cases[] = {
      {"straight line", {{0, 1}, {1, 0}}, {{0.25f, 0.75f, 1}, {1.0f, 0.0f, 1}, {1.01f, 0.0f, 2}}},
      // A hint past x's segment is not moved back: the value extrapolates the hint's segment.
      {"tent", {{0, 0}, {0.5f, 1}, {1, 0}}, {{0.2f, 0.4f, 1}, {0.7f, 0.6f, 2}, {0.2f, 1.6f, 2}}},
      // Before the first point the first segment extrapolates.
      {"before start", {{0.5f, 1}, {1, 2}}, {{0.0f, 0.0f, 1}}},
      // A segment of zero width is skipped, which makes a step.
      {"step", {{0, 2}, {0, 5}, {1, 5}}, {{0.0f, 5.0f, 2}}},
      {"one point", {{0.5f, 3}}, {{0.5f, 0.0f, 1}, {0.0f, 0.0f, 1}}},
      {"no points", {}, {{0.5f, 0.0f, 1}}},
  };
  for (const Case& c : cases) {
    const QVK_VGraph_Line graph = LineOf(c.points);
    unsigned int hint = QVK_VGraph::kFirstHint;
    for (const Lookup& l : c.lookups) {
      EXPECT_NEAR(graph.ValueAt(l.x, &hint), l.expected, 1e-6f) << c.name << " x=" << l.x;
      EXPECT_EQ(hint, l.hintAfter) << c.name << " x=" << l.x;
    }
  }

  QVK_VGraph_Const constant;
  unsigned int hint = 7;
  EXPECT_EQ(constant.ValueAt(123.0f, &hint), 1.0f);
  EXPECT_EQ(hint, 7u);

  // A hint of 0 would read before the first point; it starts at the first segment instead.
  const QVK_VGraph_Line line = LineOf({{0, 1}, {1, 0}});
  hint = 0;
  EXPECT_NEAR(line.ValueAt(0.25f, &hint), 0.75f, 1e-6f);
  EXPECT_EQ(hint, 1u);
}

TEST(Graph, PointsAndMaximum) {
  EXPECT_EQ(LineOf({{0, -3}, {1, -1}}).GetMaxValue(), 0.0f);
  EXPECT_EQ(LineOf({{0, 2}, {1, 5}, {2, 4}}).GetMaxValue(), 5.0f);
  EXPECT_EQ(LineOf({}).GetMaxValue(), 0.0f);
  EXPECT_EQ(QVK_VGraph_Const().GetMaxValue(), 1.0f);

  const QVK_VGraph_Line line = LineOf({{0, 1}, {0.25f, 2}, {0.5f, 3}, {0.75f, 4}, {1, 5}});
  float x = -1, y = -1;
  EXPECT_FALSE(line.GetGraphPoint(5, &x, &y));
  EXPECT_EQ(x, -1);
  EXPECT_TRUE(line.GetGraphPoint(4, &x, &y));
  EXPECT_EQ(x, 1.0f);
  EXPECT_EQ(y, 5.0f);
  EXPECT_FALSE(QVK_VGraph_Const().GetGraphPoint(0, &x, &y));

  QVK_VGraph_StraightLine straight;
  EXPECT_EQ(straight.points, (std::vector<GraphPoint>{{0, 1}, {1, 0}}));
  straight.SetGraphPoints(straight.points);  // its own vector: nothing happens
  EXPECT_EQ(straight.points.size(), 2u);
}

TEST(Graph, RecordsOfEveryKind) {
  RegisterGraphClasses();
  const Bytes after = Le<uint32_t>(0xABCDEF01);  // the owner's next field
  struct Case {
    const char* name;
    Bytes record;
    std::vector<GraphPoint> points;
  };
  const Case cases[] = {
      {"QVK_VGraph_Const", Cat({Header(u"QVK_VGraph_Const"), Root()}), {}},
      {"QVK_VGraph_Line",
       Cat({Header(u"QVK_VGraph_Line"), PointList({{0, 0}, {1, 2}}), Root()}),
       {{0, 0}, {1, 2}}},
      {"QVK_VGraph_StraightLine",
       Cat({Header(u"QVK_VGraph_StraightLine"), PointList({{0, 0.5f}}), Root()}),
       {{0, 0.5f}}},
      {"QVK_VGraph_QBezier",
       Cat({Header(u"QVK_VGraph_QBezier"), Le(1.0f), Le(2.0f), Le(3.0f), Le(4.0f), Le(5.0f), Le(6.0f),
            Header(u"QVK_VGraph_Line"), PointList({{0, 1}, {1, 1}}), Root()}),
       {{0, 1}, {1, 1}}},
      {"QVK_VGraph_GradientLine",
       Cat({Header(u"QVK_VGraph_GradientLine"), Le(0.1f), Le(0.2f), Le(0.3f), Le(0.4f), Header(u"QVK_VGraph_Line"),
            PointList({}), Root()}),
       {}},
  };
  for (const Case& c : cases) {
    for (SourceKind kind : {SourceKind::Memory, SourceKind::File}) {
      ArchiveOver in(Cat({c.record, after}), kind);
      std::unique_ptr<QVK_VGraph> graph = in.archive().ReadObject<QVK_VGraph>();
      ASSERT_TRUE(graph) << c.name;
      EXPECT_STREQ(graph->GetClassName(), c.name);
      if (auto* line = dynamic_cast<QVK_VGraph_Line*>(graph.get())) {
        EXPECT_EQ(line->points, c.points) << c.name;
      }
      uint32_t next = 0;
      in.stream().ReadULong(next);
      EXPECT_EQ(next, 0xABCDEF01u) << c.name << " " << archive_test::SourceName(kind);
    }
  }

  // The curve kinds keep their control values.
  ArchiveOver in(cases[3].record, SourceKind::Memory);
  auto bezier = in.archive().ReadObject<QVK_VGraph>();
  const float expected[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(std::memcmp(static_cast<QVK_VGraph_QBezier&>(*bezier).control, expected, sizeof expected), 0);

  // Exact, case-sensitive names; every kind is made by name with its defaults.
  EXPECT_FALSE(CreateObjectByName<QVK_VGraph>("qvk_vgraph_const"));
  auto straight = CreateObjectByName<QVK_VGraph>("QVK_VGraph_StraightLine");
  ASSERT_TRUE(straight);
  EXPECT_NEAR(straight->ValueAt(0.25f), 0.75f, 1e-6f);
  auto gradient = CreateObjectByName<QVK_VGraph>("QVK_VGraph_GradientLine");
  ASSERT_TRUE(gradient);
  EXPECT_EQ(static_cast<QVK_VGraph_GradientLine&>(*gradient).control[1], 1.0f);
}

TEST(Graph, ReadingReplacesThePointsAndStopsAtTheEndOfData) {
  QVK_VGraph_Line line = LineOf({{0, 9}, {1, 9}, {2, 9}});
  // A count of a million points with the bytes of only one: the list comes back empty.
  ArchiveOver in(Cat({Le<uint32_t>(1000000), Le(0.0f), Le(1.0f)}), SourceKind::Memory);
  line.ReadBody(in.archive(), 1);
  EXPECT_TRUE(line.points.empty());
  EXPECT_TRUE(in.stream().Failed());
}

// A graph that announces edits of its points, to show what the custom-graph parameter does with them.
class AnnouncingGraph : public QVK_VGraph_Line {
 public:
  MediaParam* GetChangeParam() override { return &changes; }
  MediaParamTB<int> changes;
};

TEST(CustomGraph, StartsConstantAndSharesItsGraphWithCopies) {
  QVK_CustomGraph param;
  ASSERT_TRUE(param.value);
  EXPECT_STREQ(param.Graph().GetClassName(), "QVK_VGraph_Const");
  EXPECT_EQ(param.Listeners(), (std::vector<MediaControl*>{&param.undo}));
  EXPECT_EQ(param.undo.Snapshot(), param.value);

  QVK_CustomGraph copy(param);
  EXPECT_EQ(copy.value.Get(), param.value.Get());
  EXPECT_EQ(copy.value.UseCount(), 4);  // two values and two undo snapshots

  Counter counter;
  copy.AddListener(&counter);
  copy.SetGraph(QVK_CustomGraph::GraphHandle(nullptr));  // no object: the graph stays
  copy.SetGraph(copy.value);                             // the same object: no change
  EXPECT_EQ(counter.changes, 0);
  copy.SetGraph(QVK_CustomGraph::GraphHandle(new QVK_VGraph_StraightLine));
  EXPECT_EQ(counter.changes, 1);
  EXPECT_STREQ(param.Graph().GetClassName(), "QVK_VGraph_Const");
  copy.RemoveListener(&counter);
}

TEST(CustomGraph, ForwardsAnnouncedEditsAndLetsGoOfThemFirst) {
  Counter counter, editor;
  auto graph = std::make_unique<AnnouncingGraph>();
  AnnouncingGraph* raw = graph.get();
  QVK_CustomGraph::GraphHandle shared(std::move(graph));
  {
    QVK_CustomGraph param;
    param.AddListener(&counter);
    param.SetGraph(shared);
    EXPECT_EQ(counter.changes, 1);
    raw->changes.SetValue(1, &editor);  // an edit inside the graph reaches the parameter's listeners
    EXPECT_EQ(counter.changes, 2);
    EXPECT_EQ(counter.lastSender, &editor);
    param.SetGraph(QVK_CustomGraph::GraphHandle(new QVK_VGraph_Const));
    raw->changes.SetValue(2);  // the watch has moved on
    EXPECT_EQ(counter.changes, 3);
    param.SetGraph(shared);
    param.RemoveListener(&counter);
  }
  // The parameter is gone while the graph lives on in `shared`: its watch has detached.
  EXPECT_EQ(raw->changes.ListenerCount(), 0u);
  raw->changes.SetValue(3);
}

TEST(CustomGraph, ReadCustomGraphInstallsTheGraphThenTheRaws) {
  RegisterGraphClasses();
  const Bytes fixture = Cat({Header(u"QVK_VGraph_StraightLine"), PointList({{0, 2}, {1, 2}}), Root(),
                             Le<uint32_t>(50), Le<uint32_t>(20),
                             // An unknown class: no graph, the current one stays, the raws still read.
                             Header(u"QVK_VGraph_Spline"), Le<uint32_t>(60), Le<uint32_t>(20)});
  ArchiveOver in(fixture, SourceKind::Memory);
  JitterGraphPrm group;
  Counter onGraph, onValue, onJitter;
  group.graph.AddListener(&onGraph);
  group.value.AddListener(&onValue);
  group.jitter.AddListener(&onJitter);

  ReadCustomGraph(in.archive(), group);
  EXPECT_STREQ(group.graph.Graph().GetClassName(), "QVK_VGraph_StraightLine");
  EXPECT_EQ(onGraph.changes, 1);
  EXPECT_EQ(group.value.value, 50u);
  EXPECT_FLOAT_EQ(group.jitter.result, 0.8f);
  // 50 × (0.8 + 0.2 × 0.5) × 2
  EXPECT_FLOAT_EQ(group.At(0.5f, 0.3f), 90.0f);

  QVK_VGraph* before = group.graph.value.Get();
  ReadCustomGraph(in.archive(), group);
  EXPECT_EQ(group.graph.value.Get(), before);
  EXPECT_EQ(onGraph.changes, 1);
  EXPECT_EQ(group.value.value, 60u);
  EXPECT_EQ(onValue.changes, 2);
  EXPECT_EQ(onJitter.changes, 1);
  group.graph.RemoveListener(&onGraph);
  group.value.RemoveListener(&onValue);
  group.jitter.RemoveListener(&onJitter);
}

TEST(CustomGraph, LoopParamsByVersion) {
  RegisterGraphClasses();
  LoopParams fresh;
  EXPECT_EQ(fresh.path.value.value, 100u);
  EXPECT_FLOAT_EQ(fresh.path.value.result, 0.01f);
  EXPECT_EQ(fresh.path.jitter.result, 1.0f);
  EXPECT_EQ(fresh.angle.value, 0u);
  EXPECT_EQ(fresh.mode.value, 0);

  const Bytes body =
      Cat({Header(u"QVK_VGraph_Const"), Root(), Le<uint32_t>(300), Le<uint32_t>(10), Le<uint32_t>(90)});
  for (int version : {1, 2}) {
    LoopParams group;
    group.mode.value = 5;
    ArchiveOver in(Cat({Le<int32_t>(version), body, Le<int32_t>(-7), Le<uint32_t>(0x11111111)}),
                   SourceKind::Memory);
    ReadLoopParams(in.archive(), group);
    EXPECT_FLOAT_EQ(group.path.value.result, 0.03f);
    EXPECT_NEAR(group.angle.direction.y, -1.0f, 1e-6f);
    EXPECT_EQ(group.mode.value, version > 1 ? -7 : 5);  // version 1 has no int and leaves it
    uint32_t next = 0;
    in.stream().ReadULong(next);
    EXPECT_EQ(next, version > 1 ? 0x11111111u : static_cast<uint32_t>(-7));
  }
}

}  // namespace
