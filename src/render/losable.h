#pragma once
// Device-losable objects: objects that own default-pool resources (render targets), which the device
// drops when it is lost or reset. Each registers itself, under a fresh GUID name, in the losable
// registry of the document current when it is built; the document's resource manager calls their
// lost and reset operations.
//
// A project's resource manager is read after its document root and installed only then, so objects
// built while the root is read would otherwise join the previous document (deleted a moment later) or
// none, keep their targets through a device loss and leave the device unable to reset. While a
// LosableReadScope lives on the thread, new objects join the scope instead, and HandOver moves them
// into the manager installed for what was read.
#include <compare>
#include <cstdint>
#include <functional>
#include <map>

#include "platform/sys/strings.h"
#include "render/device_values.h"

class QVK_LosableObj;

// The losable registry of a document (the part of its resource manager that the current-document
// slot holds). It does not own the objects. Each object unregisters itself from the registry it
// joined when it is destroyed; a registry that goes first detaches the objects still in it.
class QVK_DocResManager {
 public:
  // An object's key: its name, then its number. Names order by UTF-16 units as unsigned values (a
  // proper prefix first); numbers as signed 64-bit values (high half signed, low half unsigned).
  struct LosableKey {
    qvk_string name;
    int64_t number = 0;
    friend auto operator<=>(const LosableKey&, const LosableKey&) = default;
  };

  QVK_DocResManager() = default;
  QVK_DocResManager(const QVK_DocResManager&) = delete;
  QVK_DocResManager& operator=(const QVK_DocResManager&) = delete;
  virtual ~QVK_DocResManager();

  // With an object: enters key -> object unless the key is taken (the entry there is kept). With
  // null: removes the key's entry.
  void RegisterLosable(const LosableKey& key, QVK_LosableObj* object);

  // Calls `visit` for every registered object in key order. Objects registered or destroyed by a
  // visit are handled safely: each key is looked up again before its object is visited.
  void ForEachLosable(const std::function<void(QVK_LosableObj&)>& visit);
  // The lost, reset and viewport operations of every registered object, in key order.
  void LoseLosables();
  void ResetLosables();
  void ViewportChangedLosables();

  size_t LosableCount() const { return losables_.size(); }
  QVK_LosableObj* FindLosable(const LosableKey& key) const;

  // Moves every object registered in `from` into this registry under the same key (a key this registry
  // already holds keeps its entry, and the object then belongs to neither). `from` is left empty.
  void AdoptLosables(QVK_DocResManager& from);

 private:
  std::map<LosableKey, QVK_LosableObj*> losables_;
};

class QVK_LosableObj {
 public:
  // Named by the braced text of a fresh GUID, number 0; registered in the innermost LosableReadScope
  // of the thread, else in the current document, if one is current.
  QVK_LosableObj();
  QVK_LosableObj(const QVK_LosableObj&) = delete;
  QVK_LosableObj& operator=(const QVK_LosableObj&) = delete;
  // Leaves the registry it joined.
  virtual ~QVK_LosableObj();

  // Releases the default-pool resources.
  virtual void OnLostDevice() = 0;
  // Re-creates them.
  virtual void OnResetDevice() = 0;
  virtual void OnViewportChanged() {}

  const qvk_string& Name() const { return key_.name; }
  int64_t Number() const { return key_.number; }
  // The registry this object joined, or null (none was current, or it has gone).
  QVK_DocResManager* RegisteredIn() const { return registeredIn_; }

 private:
  friend class QVK_DocResManager;
  QVK_DocResManager::LosableKey key_;
  QVK_DocResManager* registeredIn_ = nullptr;
};

// Collects the losable objects built on this thread while it lives (scopes nest: the innermost
// collects). Objects it still holds when it goes belong to no registry.
class LosableReadScope {
 public:
  LosableReadScope();
  ~LosableReadScope();
  LosableReadScope(const LosableReadScope&) = delete;
  LosableReadScope& operator=(const LosableReadScope&) = delete;

  // Registers every object collected so far (and still alive) in `document`.
  void HandOver(QVK_DocResManager& document) { document.AdoptLosables(collected_); }
  size_t CollectedCount() const { return collected_.LosableCount(); }

  // The registry of the innermost scope of the calling thread; null when none lives.
  static QVK_DocResManager* Current();

 private:
  QVK_DocResManager collected_;
  LosableReadScope* outer_;
};

// The simplest losable object: one render-target texture of a given size.
class QVK_PrerenderSurface : public QVK_LosableObj {
 public:
  QVK_PrerenderSurface() = default;
  QVK_PrerenderSurface(uint32_t width, uint32_t height) : width(width), height(height) {}

  // Releases the texture.
  void OnLostDevice() override;
  // Releases it, then creates a width x height A8R8G8B8 render-target texture (left empty when that
  // fails).
  void OnResetDevice() override;

  uint32_t width = 0, height = 0;
  TextureRef texture;
  SurfaceRef savedTarget, savedDepthStencil;
};

// Creates a default-pool A8R8G8B8 render-target texture of one level; empty without a device or
// when the device refuses.
TextureRef CreateRenderTargetTexture(uint32_t width, uint32_t height);
// Creates a default-pool depth buffer (24-bit depth) of the given size; empty without a device or when
// the device refuses.
SurfaceRef CreateDepthSurface(uint32_t width, uint32_t height);
