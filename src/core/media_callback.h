#pragma once
// Listener kinds: controls that watch one parameter and call back their owner when it changes.
// Each detaches itself from its parameter when it is destroyed first, and forgets the parameter
// when the parameter goes first.
#include <functional>
#include <memory>
#include <vector>

#include "core/media_param.h"

// Watches a parameter of type P and does nothing on a change; the base of the typed controls.
template <class P>
class MediaControlT : public MediaControl {
 public:
  MediaControlT() = default;
  explicit MediaControlT(P* param) { Attach(param); }
  ~MediaControlT() override { Detach(); }

  // Leaves the parameter watched so far, then attaches to `param` (may be null).
  void Attach(P* param) {
    Detach();
    param_ = param;
    if (param_ != nullptr) param_->AddListener(this);
  }
  void Detach() {
    if (param_ != nullptr) param_->RemoveListener(this);
    param_ = nullptr;
  }

  void OnParamDestroyed() override { param_ = nullptr; }
  void OnParamChanged(MediaControl* sender) override {}

  P* Param() const { return param_; }

 private:
  P* param_ = nullptr;
};

// Passes the parameter's value (the one just stored) to a member operation of its owner.
template <class T, class X>
class DS_FunLightCtrl : public MediaControlT<MediaParamTB<T>> {
 public:
  using Handler = void (X::*)(T);

  DS_FunLightCtrl() = default;
  DS_FunLightCtrl(MediaParamTB<T>* param, X* owner, Handler handler) { Connect(param, owner, handler); }

  // Attaches to `param`; the owner usually follows with OnParamChanged(nullptr) to compute what it
  // derives from the current value.
  void Connect(MediaParamTB<T>* param, X* owner, Handler handler) {
    owner_ = owner;
    handler_ = handler;
    this->Attach(param);
  }

  void OnParamChanged(MediaControl* sender) override {
    if (this->Param() != nullptr && owner_ != nullptr && handler_ != nullptr)
      (owner_->*handler_)(this->Param()->value);
  }

 private:
  X* owner_ = nullptr;
  Handler handler_ = nullptr;
};

// The common part of the owner callback controls: an owner, one of its member operations and the
// watched parameter, attached at the end of that parameter's listener list.
template <class X, class Callback>
class OwnerCallbackCtrl : public MediaControl {
 public:
  OwnerCallbackCtrl() = default;
  OwnerCallbackCtrl(X* owner, Callback callback, MediaParam* watched) { Attach(owner, callback, watched); }
  ~OwnerCallbackCtrl() override { Detach(); }

  // Leaves the parameter watched so far, then binds the owner and callback and attaches to
  // `watched` (may be null: watching nothing).
  void Attach(X* owner, Callback callback, MediaParam* watched) {
    Detach();
    owner_ = owner;
    callback_ = callback;
    watched_ = watched;
    if (watched_ != nullptr) watched_->AddListener(this);
  }
  void Detach() {
    if (watched_ != nullptr) watched_->RemoveListener(this);
    watched_ = nullptr;
  }

  void OnParamDestroyed() override { watched_ = nullptr; }
  MediaParam* Watched() const { return watched_; }

 protected:
  bool Bound() const { return owner_ != nullptr && callback_ != nullptr; }

  X* owner_ = nullptr;
  Callback callback_ = nullptr;

 private:
  MediaParam* watched_ = nullptr;
};

// Calls a member operation of its owner, without arguments, on every change of the watched
// parameter, whatever the sender.
template <class X>
class SmartCalbackCtrl : public OwnerCallbackCtrl<X, void (X::*)()> {
 public:
  using Callback = void (X::*)();
  using OwnerCallbackCtrl<X, Callback>::OwnerCallbackCtrl;

  void OnParamChanged(MediaControl* sender) override {
    if (!this->Bound()) return;
    X* owner = this->owner_;
    const Callback callback = this->callback_;
    (owner->*callback)();
  }
};

// As SmartCalbackCtrl, but the callback receives the sender of the change.
template <class X>
class QVK_SmartCalbackCtrl : public OwnerCallbackCtrl<X, void (X::*)(MediaControl*)> {
 public:
  using Callback = void (X::*)(MediaControl* sender);
  using OwnerCallbackCtrl<X, Callback>::OwnerCallbackCtrl;

  void OnParamChanged(MediaControl* sender) override {
    if (!this->Bound()) return;
    X* owner = this->owner_;
    const Callback callback = this->callback_;
    (owner->*callback)(sender);
  }
};

// The callback controls one object owns, each watching one parameter. Destroying the set (or
// Clear) destroys every control, which detaches from its parameter if that still lives.
class MediaCallbackSet {
 public:
  MediaCallbackSet() = default;
  // With `ownsOwner` set, destroying the set also deletes `owner`.
  template <class X>
  MediaCallbackSet(X* owner, bool ownsOwner) : owner_(owner) {
    if (ownsOwner) deleteOwner_ = [](void* p) { delete static_cast<X*>(p); };
  }
  MediaCallbackSet(const MediaCallbackSet&) = delete;
  MediaCallbackSet& operator=(const MediaCallbackSet&) = delete;
  ~MediaCallbackSet();

  // Creates a control that calls `callback` on every change of `param` and attaches it at the end
  // of the parameter's listener list.
  void Connect(std::function<void()> callback, MediaParam& param);
  // The same for a member operation of `object`; the operation may belong to any base of X.
  template <class X, class Base>
  void Connect(X* object, void (Base::*callback)(), MediaParam& param) {
    Connect([object, callback] { (object->*callback)(); }, param);
  }

  void Clear();
  size_t Count() const { return controls_.size(); }
  void* Owner() const { return owner_; }

 private:
  // The control the set creates: a std::function stands in for the owner-bound member operation.
  class Control final : public MediaControl {
   public:
    Control(std::function<void()> callback, MediaParam& watched);
    ~Control() override;
    void OnParamDestroyed() override { watched_ = nullptr; }
    void OnParamChanged(MediaControl* sender) override { callback_(); }

   private:
    std::function<void()> callback_;
    MediaParam* watched_;
  };

  void* owner_ = nullptr;
  void (*deleteOwner_)(void*) = nullptr;
  std::vector<std::unique_ptr<Control>> controls_;
};
