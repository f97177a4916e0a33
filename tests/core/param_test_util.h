#pragma once
// Listeners for parameter tests.
#include <vector>

#include "core/media_param.h"
#include "core/undo.h"

namespace param_test {

// Counts the changes it is told of and remembers the last sender.
class ChangeCounter : public MediaControl {
 public:
  void OnParamChanged(MediaControl* sender) override {
    ++changes;
    lastSender = sender;
  }
  int changes = 0;
  MediaControl* lastSender = nullptr;
};

// Remembers every sender it is told of, in order.
class SenderLog : public MediaControl {
 public:
  void OnParamChanged(MediaControl* sender) override { senders.push_back(sender); }
  std::vector<MediaControl*> senders;
};

// An undo journal that makes every reported change an undo step at once, and counts the reports.
class PushingJournal : public UndoJournal {
 public:
  void RecordChange(UndoCtrl& control, MediaControl*) override {
    ++calls;
    control.PushUndoStep();
  }
  int calls = 0;
};

}  // namespace param_test
