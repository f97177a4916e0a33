#include "core/undo.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/media_param.h"
#include "core/param_test_util.h"

namespace {

// A journal that records every reported change as an undo step.
using param_test::PushingJournal;

class Editor : public MediaControl {
 public:
  void OnParamChanged(MediaControl* sender) override { senders.push_back(sender); }
  std::vector<MediaControl*> senders;
};

class Suppressor : public Editor {
 public:
  bool SuppressesUndo() const override { return true; }
};

TEST(Undo, WithoutAJournalTheHistoryStaysEmpty) {
  Editor editor;
  MediaParamT<int> param(5);
  param.AddListener(&editor);
  param.undo.Undo();
  param.undo.Redo();
  EXPECT_EQ(param.value, 5);
  EXPECT_TRUE(editor.senders.empty());

  param.SetValue(6, &editor);  // a sender, but nobody to record it
  EXPECT_EQ(param.undo.Snapshot(), 6);
  EXPECT_TRUE(param.undo.History().Empty());
}

TEST(Undo, OnlyChangesWithAnUnsuppressingSenderReachTheJournal) {
  PushingJournal journal;
  ScopedUndoJournal installed(&journal);
  Editor editor;
  Suppressor quiet;
  MediaParamT<int> param(1);  // construction refreshes with no sender: not recorded
  param.SetValue(2);
  param.SetValue(3, &quiet);
  EXPECT_EQ(journal.calls, 0);
  EXPECT_EQ(param.undo.Snapshot(), 3);
  param.SetValue(4, &editor);
  EXPECT_EQ(journal.calls, 1);
  ASSERT_EQ(param.undo.History().Size(), 1u);
  EXPECT_EQ(param.undo.History().Entry(0), 3);  // the value from before the change
}

TEST(Undo, HistoryKeepsTwentyStepsAndWalksBothWays) {
  PushingJournal journal;
  ScopedUndoJournal installed(&journal);
  Editor editor;
  MediaParamT<int> param(0);
  param.AddListener(&editor);
  for (int change = 1; change <= 25; ++change) param.SetValue(change * 10, &editor);
  EXPECT_EQ(param.undo.History().Size(), 20u);

  editor.senders.clear();
  for (int i = 0; i < 20; ++i) param.undo.Undo();
  EXPECT_EQ(param.value, 50);  // the value of the 5th change; the older five were dropped
  ASSERT_EQ(editor.senders.size(), 20u);
  EXPECT_EQ(editor.senders.front(), &param.undo);  // write-back names the undo control as sender

  param.undo.Undo();
  EXPECT_EQ(param.value, 50);
  EXPECT_EQ(editor.senders.size(), 20u);

  for (int i = 0; i < 20; ++i) param.undo.Redo();
  EXPECT_EQ(param.value, 250);
  param.undo.Redo();
  EXPECT_EQ(param.value, 250);
}

TEST(Undo, ANewChangeAfterUndoDropsTheRedoBranch) {
  PushingJournal journal;
  ScopedUndoJournal installed(&journal);
  Editor editor;
  MediaParamT<std::u16string> param(u"A");
  param.SetValue(u"B", &editor);
  param.SetValue(u"C", &editor);
  param.undo.Undo();
  param.undo.Undo();
  EXPECT_EQ(param.value, u"A");
  param.undo.Redo();
  EXPECT_EQ(param.value, u"B");
  param.undo.Redo();
  EXPECT_EQ(param.value, u"C");

  param.undo.Undo();  // back to B
  param.SetValue(u"D", &editor);
  ASSERT_EQ(param.undo.History().Size(), 2u);
  EXPECT_EQ(param.undo.History().Entry(0), u"B");
  EXPECT_EQ(param.undo.History().Entry(1), u"A");
  param.undo.Redo();  // nothing newer than D
  EXPECT_EQ(param.value, u"D");
  param.undo.Undo();
  EXPECT_EQ(param.value, u"B");
}

TEST(Undo, RestoringTheSameObjectThroughAnotherHandleIsNoChange) {
  // shared_ptr stands in for the shared handle: equality by object address, whichever block.
  using Handle = std::shared_ptr<int>;
  PushingJournal journal;
  ScopedUndoJournal installed(&journal);
  Editor editor;
  auto object = std::make_shared<int>(1);
  MediaParamT<Handle> param(object);
  param.AddListener(&editor);
  Handle sameObjectOtherBlock(std::make_shared<char>(), object.get());
  EXPECT_FALSE(param.SetValue(sameObjectOtherBlock, &editor));
  EXPECT_EQ(param.value.use_count(), object.use_count());  // still the first block

  param.SetValue(std::make_shared<int>(2), &editor);
  editor.senders.clear();
  param.undo.Undo();
  EXPECT_EQ(param.value, object);
  EXPECT_EQ(editor.senders.size(), 1u);
  // The history now holds the replaced object's handle; destroying the parameter releases it.
}

// A stand-in for a path: a parameter with a public point vector.
struct FakePath : MediaParam {
  FakePath() { undo.Attach(this); }
  ~FakePath() override { undo.Detach(); }
  std::vector<std::shared_ptr<int>> points;
  UndoVectorCtrl<std::shared_ptr<int>, FakePath> undo;
};

TEST(Undo, PathUndoExchangesThePointsAndAlwaysNotifies) {
  PushingJournal journal;
  ScopedUndoJournal installed(&journal);
  Editor editor;
  FakePath path;
  ASSERT_EQ(path.Listeners().front(), &path.undo);
  path.AddListener(&editor);

  auto p1 = std::make_shared<int>(1), p2 = std::make_shared<int>(2);
  path.points = {p1};
  path.NotifyListeners(&editor);
  path.points = {p1, p2};
  path.NotifyListeners(&editor);
  EXPECT_EQ(path.undo.History().Size(), 2u);

  editor.senders.clear();
  path.undo.Undo();
  EXPECT_EQ(path.points, (std::vector<std::shared_ptr<int>>{p1}));
  EXPECT_EQ(path.undo.Snapshot(), path.points);
  path.undo.Undo();
  EXPECT_TRUE(path.points.empty());
  path.undo.Undo();  // nothing left, but the path is told all the same
  EXPECT_EQ(editor.senders, (std::vector<MediaControl*>(3, &path.undo)));
  path.undo.Redo();
  path.undo.Redo();
  EXPECT_EQ(path.points.size(), 2u);
}

}  // namespace
