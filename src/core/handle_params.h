#pragma once
// Parameters whose value is a shared handle or a vector of values, and the containers of shared and
// owned objects that records keep. Setting such a parameter compares by object (the address a handle
// refers to, element by element and in order for vectors), so the set of shared objects is observable
// and undoable like a plain value:
//   MediaParamT<DS_SafePtr<T>>                 one shared object
//   QVK_SmartGeom<T>                           one shape, replaced through SetObject
//   QVK_SmartVector<T>, QVK_SmartVectorPtr<U>  a vector with a selected index
//   QVK_T_CustomSelector<Key, X>               a key and the objects selected under each key
//   PathPointList<T>                           the control points of a path, with their vector undo
//   OwningPointerList<T>                       objects that the list alone owns
#include <map>
#include <memory>
#include <vector>

#include "core/archive.h"
#include "core/media_param.h"
#include "core/safe_ptr.h"
#include "core/undo.h"

// ReadItemVector into a vector parameter: the items are appended to its value as they are read, without
// notification.
template <class T>
void ReadItemVector(DS_IOF_Archive& archive, MediaParamTB<std::vector<DS_SafePtr<T>>>& items) {
  ReadItemVector(archive, items.value);
}

// A parameter holding one shape object.
template <class T>
class QVK_SmartGeom : public MediaParamT<DS_SafePtr<T>> {
 public:
  QVK_SmartGeom() = default;
  explicit QVK_SmartGeom(const DS_SafePtr<T>& initial) : MediaParamT<DS_SafePtr<T>>(initial) {}

  // Takes ownership of a freshly created `object` in a new handle, makes it the value and tells every
  // listener (null sender). The object the parameter already holds changes nothing: wrapping it a
  // second time would give it two counts and two deaths.
  void SetObject(T* object) {
    if (object == this->value.Get()) return;
    this->SetValue(DS_SafePtr<T>(object), nullptr);
  }
  void SetObject(std::unique_ptr<T> object) { SetObject(object.release()); }
};

// A vector parameter with the index of its selected element (−1: none).
template <class T>
class QVK_SmartVector : public MediaParamT<std::vector<T>> {
 public:
  QVK_SmartVector() = default;
  explicit QVK_SmartVector(const std::vector<T>& initial) : MediaParamT<std::vector<T>>(initial) {}

  MediaParamTB<int> selected{-1};
};

// The form that owners declare for lists of shared objects (child nodes, effects, points).
template <class U>
class QVK_SmartVectorPtr : public QVK_SmartVector<DS_SafePtr<U>> {
 public:
  using QVK_SmartVector<DS_SafePtr<U>>::QVK_SmartVector;
};

// A key parameter (the selected entry) with a shared object per key.
template <class Key, class X>
class QVK_T_CustomSelector : public MediaParamT<Key> {
 public:
  QVK_T_CustomSelector() = default;
  explicit QVK_T_CustomSelector(const Key& initial) : MediaParamT<Key>(initial) {}

  // Makes `key` the value silently (the undo snapshot follows, nobody is told), then stores `handle`
  // as the key's object; a new entry starts as an empty handle.
  void Select(const Key& key, const DS_SafePtr<X>& handle) {
    this->Assign(key);
    const auto [entry, inserted] = entries.try_emplace(key, DS_SafePtr<X>::WithEmptyBlock());
    entry->second = handle;
  }

  std::map<Key, DS_SafePtr<X>> entries;
};

// The control points of a path: a vector of shared points and its vector undo (the first listener).
// Paths (SmartPath<T>) derive from it.
template <class T>
class PathPointList : public MediaParam {
 public:
  PathPointList() { undo.Attach(this); }
  PathPointList(const PathPointList&) = delete;
  PathPointList& operator=(const PathPointList&) = delete;
  ~PathPointList() override = default;

  int Count() const { return static_cast<int>(points.size()); }
  // The point at `index`, or null outside 0 .. Count() − 1.
  T* PointAt(int index) const { return InRange(index) ? points[static_cast<size_t>(index)].Get() : nullptr; }
  // Removes the point at `index` (the later ones move down, the removed handle is released) and tells
  // every listener; an index outside the list changes nothing.
  void RemovePoint(int index) {
    if (!InRange(index)) return;
    points.erase(points.begin() + index);
    NotifyListeners(nullptr);
  }
  // Appends `point` and tells every listener.
  void AppendPoint(DS_SafePtr<T> point) {
    points.push_back(std::move(point));
    NotifyListeners(nullptr);
  }

  std::vector<DS_SafePtr<T>> points;
  // Declared after the points so that it is destroyed (and detached) first.
  UndoVectorCtrl<DS_SafePtr<T>, PathPointList<T>> undo;

 private:
  bool InRange(int index) const { return index >= 0 && index < Count(); }
};

// A list of objects that the list alone owns: clearing or destroying it deletes every element through
// its virtual destructor.
template <class T>
using OwningPointerList = std::vector<std::unique_ptr<T>>;
