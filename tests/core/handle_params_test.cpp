// Parameters holding shared handles or vectors of them, the keyed selector and path point lists.
#include "core/handle_params.h"

#include <gtest/gtest.h>

#include <vector>

#include "archive_writer/archive_writer.h"
#include "core/param_test_util.h"

namespace {

struct Shape {
  explicit Shape(int* deaths = nullptr) : deaths(deaths) {}
  virtual ~Shape() {
    if (deaths) ++*deaths;
  }
  int* deaths;
};

// Declared before the parameters it watches, so that it outlives them (it does not detach).
using Spy = param_test::SenderLog;
using param_test::PushingJournal;

TEST(HandleParam, SettingAHandleToTheSameObjectChangesNothing) {
  int deaths = 0;
  Spy spy, editor;
  DS_SafePtr<Shape> first(new Shape(&deaths));
  MediaParamT<DS_SafePtr<Shape>> param(first);
  param.AddListener(&spy);

  DS_SafePtr<Shape> copy = first;
  EXPECT_FALSE(param.SetValue(copy, nullptr));
  EXPECT_TRUE(param.value.SharesBlockWith(first));
  EXPECT_TRUE(spy.senders.empty());

  param.SetValue(DS_SafePtr<Shape>(new Shape(&deaths)), &editor);
  EXPECT_EQ(spy.senders, std::vector<MediaControl*>{&editor});
  first.Release();
  copy.Release();
  // The undo snapshot followed the value, so the first shape has no holder left.
  EXPECT_EQ(deaths, 1);
}

TEST(HandleParam, VectorsOfHandlesDifferByObjectOrder) {
  Spy spy;
  DS_SafePtr<Shape> a(new Shape), b(new Shape);
  MediaParamT<std::vector<DS_SafePtr<Shape>>> param({a, b});
  param.AddListener(&spy);
  EXPECT_FALSE(param.SetValue({DS_SafePtr<Shape>(a), DS_SafePtr<Shape>(b)}));
  EXPECT_TRUE(param.SetValue({b, a}));
  EXPECT_EQ(spy.senders.size(), 1u);
  EXPECT_EQ(param.undo.Snapshot(), (std::vector<DS_SafePtr<Shape>>{b, a}));
}

TEST(SmartGeom, SetObjectReplacesTheShapeButIgnoresTheOneItHolds) {
  int deaths = 0;
  Spy spy;
  QVK_SmartGeom<Shape> geom;
  geom.AddListener(&spy);
  Shape* first = new Shape(&deaths);
  geom.SetObject(first);
  EXPECT_EQ(geom.value.Get(), first);
  EXPECT_EQ(spy.senders, std::vector<MediaControl*>{nullptr});

  geom.SetObject(first);  // would otherwise sit in two blocks and die twice
  EXPECT_EQ(spy.senders.size(), 1u);
  EXPECT_EQ(geom.value.UseCount(), 2);  // the value and the undo snapshot

  geom.SetObject(std::make_unique<Shape>(&deaths));
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(spy.senders.size(), 2u);
}

struct Effect : QVK_IOF_Item {
  void ReadBody(DS_IOF_Archive& archive, uint32_t) { archive.stream->ReadFloat(strength); }
  float strength = 0;
};

TEST(SmartVector, ItemVectorsReadIntoTheParameterSilently) {
  RegisterReader<Effect>(u"HandleParamsTestEffect");
  archive_writer::ArchiveWriter w;
  w.ULong(2).ClassHeader(u"HandleParamsTestEffect", 1).Float(0.5f).ClassHeader(u"Gone", 1);
  ResourceBuffer buffer;
  buffer.SetMemory(w.Data());
  DS_IOF_Archive archive(&buffer);
  Spy spy;
  QVK_SmartVectorPtr<Effect> effects;
  effects.AddListener(&spy);
  ReadItemVector(archive, effects);
  ASSERT_EQ(effects.value.size(), 2u);
  EXPECT_EQ(effects.value[0]->strength, 0.5f);
  EXPECT_FALSE(effects.value[1]);
  EXPECT_TRUE(spy.senders.empty());
}

TEST(SmartVector, StartsWithNoSelection) {
  QVK_SmartVectorPtr<Shape> children;
  QVK_SmartVector<uint32_t> colours({0xFFFFFF, 0});
  EXPECT_EQ(children.selected.value, -1);
  EXPECT_EQ(colours.selected.value, -1);
  EXPECT_EQ(colours.value.size(), 2u);
}

TEST(CustomSelector, SelectStoresTheKeySilentlyAndTheHandleUnderIt) {
  Spy spy;
  QVK_T_CustomSelector<int, Shape> selector(0);
  selector.AddListener(&spy);
  DS_SafePtr<Shape> shape(new Shape);
  selector.Select(3, shape);
  EXPECT_EQ(selector.value, 3);
  EXPECT_EQ(selector.undo.Snapshot(), 3);
  EXPECT_TRUE(spy.senders.empty());
  EXPECT_TRUE(selector.entries[3].SharesBlockWith(shape));

  selector.Select(3, selector.entries[3]);  // the same handle: kept as it is
  EXPECT_EQ(shape.UseCount(), 2);
  selector.Select(5, DS_SafePtr<Shape>());
  EXPECT_EQ(selector.entries.size(), 2u);
  EXPECT_FALSE(selector.entries[5]);
}

// A path made of the point list, as the paths of the geometry derive from it.
struct Point {
  float x = 0;
};
using Path = PathPointList<Point>;

TEST(PathPointList, RemovingAndAppendingNotifyAndKeepOrder) {
  Spy spy;
  Path path;
  path.AddListener(&spy);
  for (float x : {1.0f, 2.0f, 3.0f}) path.AppendPoint(DS_SafePtr<Point>(new Point{x}));
  EXPECT_EQ(path.Listeners().front(), &path.undo);  // the undo is the first listener
  EXPECT_EQ(spy.senders.size(), 3u);

  path.RemovePoint(0);
  ASSERT_EQ(path.Count(), 2);
  EXPECT_EQ(path.PointAt(0)->x, 2.0f);
  EXPECT_EQ(path.PointAt(1)->x, 3.0f);
  EXPECT_EQ(path.undo.Snapshot().size(), 2u);

  for (int index : {-1, 2, 100}) {
    path.RemovePoint(index);
    EXPECT_EQ(path.PointAt(index), nullptr);
  }
  EXPECT_EQ(path.Count(), 2);
  EXPECT_EQ(spy.senders.size(), 4u);
}

TEST(PathPointList, UndoRestoresTheEarlierPointsAndAlwaysNotifies) {
  PushingJournal journal;
  ScopedUndoJournal installed(&journal);
  Spy editor;
  Path path;
  path.AddListener(&editor);
  path.points.push_back(DS_SafePtr<Point>(new Point{1}));
  path.NotifyListeners(&editor);  // an edit: the journal records the empty list
  path.undo.Undo();
  EXPECT_EQ(path.Count(), 0);
  path.undo.Undo();  // nothing left to undo, still told
  EXPECT_EQ(editor.senders, (std::vector<MediaControl*>{&path.undo, &path.undo}));
  path.undo.Redo();
  ASSERT_EQ(path.Count(), 1);
  EXPECT_EQ(path.PointAt(0)->x, 1.0f);
}

TEST(OwningPointerList, DeletesItsElements) {
  int deaths = 0;
  {
    OwningPointerList<Shape> list;
    list.push_back(std::make_unique<Shape>(&deaths));
    list.push_back(std::make_unique<Shape>(&deaths));
    list.clear();
    EXPECT_EQ(deaths, 2);
    list.push_back(std::make_unique<Shape>(&deaths));
  }
  EXPECT_EQ(deaths, 3);
}

}  // namespace
