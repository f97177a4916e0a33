// The list parameter's commands and its list undo, on a small list of named items.
#include "core/list_param.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/param_test_util.h"

namespace {

struct Item {
  int id;
};

using Spy = param_test::SenderLog;
using param_test::PushingJournal;

// A list like the segment list of the line nodes: adding appends, removing ignores bad indices.
class TestList : public ListMediaParam_Impl<Item> {
 public:
  explicit TestList(int count) {
    for (int i = 0; i < count; ++i) items.push_back(DS_SafePtr<Item>(new Item{i}));
    undo.OnParamChanged(nullptr);  // the starting items are the snapshot, as after a read
  }
  void AddItem() override { items.push_back(DS_SafePtr<Item>(new Item{nextId++})); }
  void RemoveItem(int index) override {
    if (index >= 0 && index < ItemCount()) items.erase(items.begin() + index);
  }
  qvk_string ItemName(int index) const override { return u"Item"; }
  void ExtraCommand(int currentIndex) override { extraAt.push_back(currentIndex); }

  std::vector<int> Ids() const {
    std::vector<int> ids;
    for (const auto& item : items) ids.push_back(item->id);
    return ids;
  }

  int nextId = 100;
  std::vector<int> extraAt;
};

TEST(ListParam, CommandsMoveTheCurrentIndexAndAlwaysNotify) {
  struct Case {
    const char* what;
    int count, current, action;
    int expectedCurrent;
    std::vector<int> expectedIds;
  };
  const std::vector<Case> cases = {
      {"select 3", 5, 0, 3, 3, {0, 1, 2, 3, 4}},
      {"add", 2, 1, -1, 1, {0, 1, 100}},
      {"remove the middle", 3, 1, -2, 1, {0, 2}},
      {"remove the last", 3, 2, -2, 1, {0, 1}},
      {"remove the only one", 1, 0, -2, -1, {}},
      {"move back", 3, 2, -3, 1, {0, 2, 1}},
      {"move back at the front", 3, 0, -3, 0, {0, 1, 2}},
      {"move forward", 3, 0, -4, 1, {1, 0, 2}},
      {"move forward at the end", 3, 2, -4, 2, {0, 1, 2}},
      {"move back past the end", 3, 7, -3, 7, {0, 1, 2}},
      {"move forward before the start", 3, -1, -4, -1, {0, 1, 2}},
      {"unknown command", 3, 1, -9, 1, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Spy spy, sender;  // declared first: they outlive the list and do not detach
    TestList list(c.count);
    list.current = c.current;
    list.AddListener(&spy);
    list.AddListener(&sender);
    list.PerformAction(c.action, &sender);
    EXPECT_EQ(list.current, c.expectedCurrent);
    EXPECT_EQ(list.Ids(), c.expectedIds);
    EXPECT_EQ(spy.senders, std::vector<MediaControl*>{&sender});
    EXPECT_TRUE(sender.senders.empty());
  }
  TestList list(2);
  list.current = 1;
  list.PerformAction(-5, nullptr);
  EXPECT_EQ(list.extraAt, std::vector<int>{1});
}

TEST(ListParam, UndoRestoresItemsAndPullsTheCurrentIndexBackIntoTheList) {
  PushingJournal journal;
  ScopedUndoJournal installed(&journal);
  Spy editor;
  TestList list(2);
  list.AddListener(&editor);

  list.NotifyListeners(&editor);  // the items still match the snapshot: not even the journal hears
  EXPECT_EQ(journal.calls, 0);

  list.AddItem();
  list.AddItem();
  list.current = 3;
  list.NotifyListeners(&editor);  // recorded: the two-item list is the undo step
  EXPECT_EQ(journal.calls, 1);

  editor.senders.clear();
  list.undo.Undo();
  EXPECT_EQ(list.Ids(), (std::vector<int>{0, 1}));
  EXPECT_EQ(list.current, 1);  // 3 named no item any more
  // Told twice: by the undo itself and by the command that moved the current index.
  EXPECT_EQ(editor.senders, (std::vector<MediaControl*>{&list.undo, &list.undo}));

  list.undo.Redo();
  EXPECT_EQ(list.Ids(), (std::vector<int>{0, 1, 100, 101}));
  EXPECT_EQ(list.current, 1);
}

TEST(ListParam, ClearingReleasesEveryItem) {
  TestList list(3);
  DS_SafePtr<Item> kept = list.items[1];
  list.ClearItems();
  EXPECT_EQ(list.ItemCount(), 0);
  EXPECT_EQ(kept.UseCount(), 2);  // this handle and the undo snapshot
}

}  // namespace
