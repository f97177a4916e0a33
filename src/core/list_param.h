#pragma once
// AListMediaParam: an editable list with a current item, driven by list commands; and
// ListMediaParam_Impl<T>, its form over a vector of shared items with a list undo of its own.
//
// PerformAction (action, sender): BeforeAction(action), then
//   action ≥ 0: the current index becomes action
//   −1: AddItem
//   −2: RemoveItem(current), then the current index is pulled back to the last item if it was past it
//   −3: MoveItemBack(current), the current index following the item
//   −4: MoveItemForward(current), likewise
//   −5: ExtraCommand(current)
//   below −5: no command
// and in every case every listener but the sender is told.
#include <utility>
#include <vector>

#include "core/media_control.h"
#include "core/safe_ptr.h"
#include "core/undo.h"
#include "platform/sys/strings.h"

class AListMediaParam : public MediaParam {
 public:
  explicit AListMediaParam(int current = 0) : current(current) {}

  void PerformAction(int action, MediaControl* sender) override;

  virtual void AddItem() = 0;
  virtual void RemoveItem(int index) = 0;
  // Exchanges the item at `index` with its neighbour before (after) it; returns the steps moved, 0 or 1.
  virtual int MoveItemBack(int index) = 0;
  virtual int MoveItemForward(int index) = 0;
  virtual int ItemCount() const = 0;
  virtual qvk_string ItemName(int index) const = 0;
  virtual void ClearItems() = 0;
  virtual void BeforeAction(int action) {}
  virtual void ExtraCommand(int currentIndex) {}

  int current;
};

template <class T>
class ListMediaParam_Impl : public AListMediaParam {
 public:
  // The list's undo: it keeps a snapshot of the items (handles shared) and a history of earlier item
  // vectors, and steps the list through them.
  class UndoList : public UndoCtrl {
   public:
    explicit UndoList(ListMediaParam_Impl* list) : list_(list) {}
    // Frees history and snapshot; the list detaches it before destroying it.
    ~UndoList() override = default;

    void OnParamDestroyed() override { list_ = nullptr; }

    // A change that leaves the same objects in the same order is no change: not even the journal is
    // told. Otherwise the journal hand-off, then the snapshot follows the items.
    void OnParamChanged(MediaControl* sender) override {
      if (list_ == nullptr || list_->items == snapshot_) return;
      HandOffToJournal(sender);
      snapshot_ = list_->items;
    }
    void Undo() override {
      if (list_ == nullptr) return;
      if (auto* entry = history_.StepOlder()) entry->swap(list_->items);
      AfterExchange();
    }
    void Redo() override {
      if (list_ == nullptr) return;
      if (auto* entry = history_.StepNewer()) entry->swap(list_->items);
      AfterExchange();
    }
    void PushUndoStep() override { history_.Push(snapshot_); }

    const std::vector<DS_SafePtr<T>>& Snapshot() const { return snapshot_; }
    const UndoHistory<std::vector<DS_SafePtr<T>>>& History() const { return history_; }

   private:
    // Whether or not an entry was exchanged: the snapshot follows the items, every other listener is
    // told, and a current index that no longer names an item moves to the last one.
    void AfterExchange() {
      snapshot_ = list_->items;
      list_->NotifyListeners(this);
      const int count = list_->ItemCount();
      if (count > 0 && (list_->current == -1 || list_->current >= count)) list_->PerformAction(count - 1, this);
    }

    ListMediaParam_Impl* list_;
    std::vector<DS_SafePtr<T>> snapshot_;
    UndoHistory<std::vector<DS_SafePtr<T>>> history_;
  };

  explicit ListMediaParam_Impl(int current = 0) : AListMediaParam(current), undo(this) {
    AddListener(&undo);
    undo.OnParamChanged(nullptr);
  }
  ListMediaParam_Impl(const ListMediaParam_Impl&) = delete;
  ListMediaParam_Impl& operator=(const ListMediaParam_Impl&) = delete;
  ~ListMediaParam_Impl() override { RemoveListener(&undo); }

  int MoveItemBack(int index) override {
    if (index <= 0 || index >= ItemCount()) return 0;
    std::swap(items[static_cast<size_t>(index)], items[static_cast<size_t>(index - 1)]);
    return 1;
  }
  int MoveItemForward(int index) override {
    if (index < 0 || index >= ItemCount() - 1) return 0;
    std::swap(items[static_cast<size_t>(index)], items[static_cast<size_t>(index + 1)]);
    return 1;
  }
  int ItemCount() const override { return static_cast<int>(items.size()); }
  void ClearItems() override { items.clear(); }

  std::vector<DS_SafePtr<T>> items;
  // Declared after the items: destroyed first, after the destructor has detached it.
  UndoList undo;
};
