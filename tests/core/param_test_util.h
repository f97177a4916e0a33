#pragma once
// Listeners for parameter tests.
#include "core/media_param.h"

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

}  // namespace param_test
