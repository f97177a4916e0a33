#pragma once
// The observer pair every scene setting is built on: a parameter (`MediaParam`) keeps an ordered
// list of listeners (`MediaControl`) and tells them when its value changes.
#include <cstddef>
#include <cstdint>
#include <vector>

class MediaControl;

// Base of every observable parameter. It holds no value; it keeps the listeners in the order they
// were attached (the same listener may stand in the list more than once) and does not own them.
class MediaParam {
 public:
  MediaParam() = default;
  // A copy or an assignment never takes the other parameter's listeners.
  MediaParam(const MediaParam&) {}
  MediaParam& operator=(const MediaParam&) { return *this; }
  // Tells every listener still attached that the parameter is gone (`OnParamDestroyed`), in order.
  virtual ~MediaParam();

  // Appends the listener; no duplicate check, the listener is not called.
  void AddListener(MediaControl* listener);
  // Removes every entry equal to `listener`; the others keep their order. Unknown pointers are ignored.
  virtual void RemoveListener(MediaControl* listener);
  // Tells every listener except `sender`, in list order; a null sender reaches all of them.
  virtual void NotifyListeners(MediaControl* sender);
  // An editing command; nothing in the base.
  virtual void PerformAction(int action, MediaControl* sender) {}

  // The attached listeners in order (duplicates included).
  std::vector<MediaControl*> Listeners() const;
  size_t ListenerCount() const;

 private:
  void Compact();

  // Listeners detached while a walk is running leave a null entry behind; the walk skips it and the
  // list is compacted when the outermost walk ends, so detaching (even a listener destroying itself)
  // during a notification is safe.
  std::vector<MediaControl*> listeners_;
  uint32_t walkDepth_ = 0;
  bool hasHoles_ = false;
};

// Base of every listener.
class MediaControl {
 public:
  MediaControl() = default;
  MediaControl(const MediaControl&) = delete;
  MediaControl& operator=(const MediaControl&) = delete;
  virtual ~MediaControl() = default;

  // Called by a parameter that is being destroyed while this listener is still attached to it.
  virtual void OnParamDestroyed() {}
  // Asked of the sender of a change by undo controls; no listener of the player suppresses undo.
  virtual bool SuppressesUndo() const { return false; }
  // The watched parameter changed; `sender` is the listener that caused it, or null.
  virtual void OnParamChanged(MediaControl* sender) = 0;

  void NotifyUnlessSender(MediaControl* sender) {
    if (sender != this) OnParamChanged(sender);
  }
};
