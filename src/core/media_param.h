#pragma once
// Parameters that hold a value: `MediaParamTB<T>` (observable) and `MediaParamT<T>` (observable and
// undoable, with its `UndoCtrlT<T>` attached as the first listener).
#include "core/media_control.h"
#include "core/undo.h"

// Decides whether a new value counts as a change. The default is the value type's operator==,
// which gives the rules the parameters need: floats compare as floats (a NaN always counts as a
// change), strings unit by unit, shared handles by object address, vectors element by element.
// A value type with another rule specialises this template next to its own definition.
template <class T>
struct MediaValueTraits {
  static bool Equal(const T& a, const T& b) { return a == b; }
};

template <class T>
class MediaParamTB : public MediaParam {
 public:
  // Numbers and points start at zero, strings and containers empty.
  MediaParamTB() : value() {}
  explicit MediaParamTB(const T& initial) : value(initial) {}
  // Copies the value only; the copy has no listeners.
  MediaParamTB(const MediaParamTB& other) = default;
  // Copies the value silently; the listeners stay.
  MediaParamTB& operator=(const MediaParamTB& other) = default;

  // Set with notification: when `newValue` equals the current value nothing happens; otherwise it
  // is stored and every listener except `sender` is told. Returns whether the value changed.
  bool SetValue(const T& newValue, MediaControl* sender = nullptr) {
    if (MediaValueTraits<T>::Equal(value, newValue)) return false;
    value = newValue;
    NotifyListeners(sender);
    return true;
  }

  const T& Value() const { return value; }

  // Public as in every record of the system: readers that store a field without notification
  // write it directly.
  T value;
};

template <class T>
class MediaParamT : public MediaParamTB<T> {
 public:
  MediaParamT() { AttachUndo(); }
  explicit MediaParamT(const T& initial) : MediaParamTB<T>(initial) { AttachUndo(); }
  // Copies the value only: the copy's sole listener is its own undo control, with an empty history.
  MediaParamT(const MediaParamT& other) : MediaParamTB<T>(other.value) { AttachUndo(); }
  // Silent assignment of the other parameter's value (see Assign).
  MediaParamT& operator=(const MediaParamT& other) {
    if (this != &other) Assign(other.value);
    return *this;
  }
  // The undo control is destroyed before the listener list; it leaves the list first so that the
  // list's farewell (`OnParamDestroyed`) reaches only living listeners.
  ~MediaParamT() override { this->RemoveListener(&undo); }

  // Silent assignment: stores the value and resynchronises the undo snapshot; no other listener
  // is told.
  void Assign(const T& newValue) {
    this->value = newValue;
    undo.OnParamChanged(nullptr);
  }

  UndoCtrlT<T> undo;

 private:
  void AttachUndo() {
    undo.param_ = this;
    this->AddListener(&undo);
    undo.OnParamChanged(nullptr);
  }
};

// A float parameter with the editor's step commands: action 0 adds 1, action 1 subtracts 1.
class QVK_MediaFloat : public MediaParamT<float> {
 public:
  QVK_MediaFloat() = default;
  explicit QVK_MediaFloat(float initial) : MediaParamT<float>(initial) {}

  // Stores the stepped value and notifies all but `sender` when the float changes; a step that
  // rounds away (1e9 + 1) and any other action do nothing.
  void PerformAction(int action, MediaControl* sender) override;
};
