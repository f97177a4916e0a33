#pragma once
// Per-parameter undo. Every undoable parameter embeds an undo control: a listener that keeps a
// snapshot of the current value and a short history of earlier values. The history is fed by an
// application-wide undo journal; the player installs none, so histories stay empty and the controls
// only keep their snapshots in step.
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "core/media_control.h"

// Base of the undo controls: the three operations an undo journal drives.
class UndoCtrl : public MediaControl {
 public:
  virtual void Undo() = 0;
  virtual void Redo() = 0;
  // Records the snapshot (the value from before the change being reported) as a new undo step.
  virtual void PushUndoStep() = 0;

 protected:
  // The journal hand-off that precedes every snapshot refresh: a change with a sender that does not
  // suppress undo is reported to the installed journal, if any.
  void HandOffToJournal(MediaControl* sender);
};

// The application-wide journal that decides which changes become undo steps.
class UndoJournal {
 public:
  virtual ~UndoJournal() = default;
  // Called before `control` refreshes its snapshot; a `PushUndoStep` from here records the old value.
  virtual void RecordChange(UndoCtrl& control, MediaControl* sender) = 0;

  // The installed journal; null in the player.
  static UndoJournal* Installed();
  // Installs `journal` (may be null) and returns the one installed before.
  static UndoJournal* Install(UndoJournal* journal);
};

// Installs a journal for the lifetime of the guard (tests and tools).
class ScopedUndoJournal {
 public:
  explicit ScopedUndoJournal(UndoJournal* journal) : previous_(UndoJournal::Install(journal)) {}
  ~ScopedUndoJournal() { UndoJournal::Install(previous_); }
  ScopedUndoJournal(const ScopedUndoJournal&) = delete;
  ScopedUndoJournal& operator=(const ScopedUndoJournal&) = delete;

 private:
  UndoJournal* previous_;
};

// The saved values of one undo control: newest at the front, at most kMaxEntries, and a cursor on
// the entry that the next undo restores (Size() when nothing is left to undo). Every undo control
// of the system keeps its history in one of these. Every parameter of every item embeds one and the
// player records no step, so a history is made at its first step and an empty one is a null pointer:
// a list that set memory aside when it was made cost each parameter over half a kilobyte, and a slide
// of 20,000 items gigabytes.
template <class V>
class UndoHistory {
 public:
  static constexpr size_t kMaxEntries = 20;

  UndoHistory() = default;
  UndoHistory(const UndoHistory& other)
      : steps_(other.steps_ ? std::make_unique<Steps>(*other.steps_) : nullptr) {}
  UndoHistory& operator=(const UndoHistory& other) {
    if (this != &other) steps_ = other.steps_ ? std::make_unique<Steps>(*other.steps_) : nullptr;
    return *this;
  }

  // Drops the entries that could have been redone, puts `snapshot` at the front, drops the oldest
  // entry beyond the limit and puts the cursor on the front entry.
  void Push(const V& snapshot) {
    if (!steps_) steps_ = std::make_unique<Steps>();
    std::vector<V>& entries = steps_->entries;
    entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(steps_->cursor));
    entries.insert(entries.begin(), snapshot);
    if (entries.size() > kMaxEntries) entries.pop_back();
    steps_->cursor = 0;
  }
  // For an undo: the entry under the cursor, with the cursor moved one step older; null when none.
  V* StepOlder() {
    if (!steps_ || steps_->cursor == steps_->entries.size()) return nullptr;
    return &steps_->entries[steps_->cursor++];
  }
  // For a redo: the cursor moved one step newer and the entry now under it; null when none.
  V* StepNewer() {
    if (!steps_ || steps_->cursor == 0) return nullptr;
    return &steps_->entries[--steps_->cursor];
  }

  size_t Size() const { return steps_ ? steps_->entries.size() : 0; }
  bool Empty() const { return Size() == 0; }
  size_t Cursor() const { return steps_ ? steps_->cursor : 0; }
  const V& Entry(size_t index) const { return steps_->entries[index]; }

 private:
  struct Steps {
    std::vector<V> entries;
    size_t cursor = 0;
  };
  std::unique_ptr<Steps> steps_;
};

template <class T>
class MediaParamT;

// The undo control embedded in every `MediaParamT<T>`, attached as its first listener.
// Write-back goes through the parameter's `SetValue` with the control as sender, so it compares
// by the value type's own equality and tells every listener but this control.
template <class T>
class UndoCtrlT : public UndoCtrl {
 public:
  UndoCtrlT() : snapshot_() {}
  // Frees history and snapshot; it does not detach (its parameter takes care of that).
  ~UndoCtrlT() override = default;

  void OnParamDestroyed() override { param_ = nullptr; }

  void OnParamChanged(MediaControl* sender) override {
    HandOffToJournal(sender);
    if (param_ != nullptr && &snapshot_ != &param_->value) snapshot_ = param_->value;
  }

  void Undo() override {
    if (T* entry = history_.StepOlder()) {
      using std::swap;
      swap(snapshot_, *entry);
    }
    WriteBack();
  }

  void Redo() override {
    if (T* entry = history_.StepNewer()) {
      using std::swap;
      swap(snapshot_, *entry);
    }
    WriteBack();
  }

  void PushUndoStep() override { history_.Push(snapshot_); }

  const T& Snapshot() const { return snapshot_; }
  const UndoHistory<T>& History() const { return history_; }
  MediaParamT<T>* Param() const { return param_; }

 private:
  friend class MediaParamT<T>;

  void WriteBack() {
    if (param_ != nullptr) param_->SetValue(snapshot_, this);
  }

  T snapshot_;
  MediaParamT<T>* param_ = nullptr;
  UndoHistory<T> history_;
};

// The undo control of a path's point list. `C` keeps its points in a public vector `points` of `P`
// (shared handles) and is a `MediaParam`; the control follows that vector as a whole.
template <class P, class C>
class UndoVectorCtrl : public UndoCtrl {
 public:
  using Points = std::vector<P>;

  UndoVectorCtrl() = default;
  // Detaches from the path if it still lives.
  ~UndoVectorCtrl() override { Detach(); }

  // Attaches the control to `path` (the path's constructor does this first, so the control is its
  // first listener) and takes the first snapshot, as for a change with no sender.
  void Attach(C* path) {
    Detach();
    path_ = path;
    if (path_ == nullptr) return;
    path_->AddListener(this);
    OnParamChanged(nullptr);
  }
  void Detach() {
    if (path_ != nullptr) path_->RemoveListener(this);
    path_ = nullptr;
  }

  void OnParamDestroyed() override { path_ = nullptr; }

  void OnParamChanged(MediaControl* sender) override {
    HandOffToJournal(sender);
    if (path_ != nullptr) snapshot_ = path_->points;
  }

  // Undo and redo exchange the history entry with the path's own vector, then always notify.
  void Undo() override {
    if (path_ == nullptr) return;
    if (Points* entry = history_.StepOlder()) entry->swap(path_->points);
    AfterExchange();
  }

  void Redo() override {
    if (path_ == nullptr) return;
    if (Points* entry = history_.StepNewer()) entry->swap(path_->points);
    AfterExchange();
  }

  void PushUndoStep() override { history_.Push(snapshot_); }

  const Points& Snapshot() const { return snapshot_; }
  const UndoHistory<Points>& History() const { return history_; }
  C* Path() const { return path_; }

 private:
  void AfterExchange() {
    snapshot_ = path_->points;
    path_->NotifyListeners(this);
  }

  C* path_ = nullptr;
  Points snapshot_;
  UndoHistory<Points> history_;
};
