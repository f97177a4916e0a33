/*
 * Keeps a parameter's list of listening controls and walks it when the value changes. A listener
 * may detach while a walk is running: its slot is then only nulled, and the outermost walk removes
 * the nulled slots when it ends, so indices stay valid in between. A callback set builds on this
 * with controls that join the list on construction and leave it on destruction.
 */
#include "core/media_param.h"

#include <algorithm>

#include "core/media_callback.h"

MediaParam::~MediaParam() {
  // With the depth raised, a RemoveListener call made from OnParamDestroyed nulls its slot instead
  // of erasing it, so the loop neither skips nor overruns.
  ++walkDepth_;
  for (size_t i = 0; i < listeners_.size(); ++i) {
    if (MediaControl* listener = listeners_[i]) listener->OnParamDestroyed();
  }
}

void MediaParam::AddListener(MediaControl* listener) {
  listeners_.push_back(listener);
}

void MediaParam::RemoveListener(MediaControl* listener) {
  if (walkDepth_ == 0) {
    std::erase(listeners_, listener);
    return;
  }
  // Nulls every matching slot, as std::erase does above, so a listener added twice is gone after
  // one call.
  for (MediaControl*& entry : listeners_) {
    if (entry == listener) {
      entry = nullptr;
      hasHoles_ = true;
    }
  }
}

void MediaParam::NotifyListeners(MediaControl* sender) {
  // Listeners attached during the walk are told from the next change on.
  const size_t count = listeners_.size();
  ++walkDepth_;
  for (size_t i = 0; i < count; ++i) {
    if (MediaControl* listener = listeners_[i]) listener->NotifyUnlessSender(sender);
  }
  // A nested notification leaves the holes to the outer walk, whose index and count still refer to
  // the uncompacted list.
  if (--walkDepth_ == 0 && hasHoles_) Compact();
}

void MediaParam::Compact() {
  std::erase(listeners_, nullptr);
  hasHoles_ = false;
}

std::vector<MediaControl*> MediaParam::Listeners() const {
  std::vector<MediaControl*> result;
  for (MediaControl* listener : listeners_)
    if (listener != nullptr) result.push_back(listener);
  return result;
}

size_t MediaParam::ListenerCount() const {
  return listeners_.size() - static_cast<size_t>(std::count(listeners_.begin(), listeners_.end(), nullptr));
}

void QVK_MediaFloat::PerformAction(int action, MediaControl* sender) {
  float stepped;
  if (action == 0)
    stepped = value + 1.0f;
  else if (action == 1)
    stepped = value - 1.0f;
  else
    return;
  if (stepped == value) return;
  value = stepped;
  NotifyListeners(sender);
}

MediaCallbackSet::Control::Control(std::function<void()> callback, MediaParam& watched)
    : callback_(std::move(callback)), watched_(&watched) {
  watched_->AddListener(this);
}

MediaCallbackSet::Control::~Control() {
  if (watched_ != nullptr) watched_->RemoveListener(this);
}

MediaCallbackSet::~MediaCallbackSet() {
  // The controls go before the owner is deleted, since their callbacks may refer to it.
  Clear();
  if (deleteOwner_ != nullptr) deleteOwner_(owner_);
}

void MediaCallbackSet::Connect(std::function<void()> callback, MediaParam& param) {
  controls_.push_back(std::make_unique<Control>(std::move(callback), param));
}

void MediaCallbackSet::Clear() {
  controls_.clear();
}
