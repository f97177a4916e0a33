/*
 * Keeps losable objects reachable for device loss and reset through a map of raw pointers in the
 * registry and a back pointer in each object. A new object joins the thread's innermost read scope
 * before it tries the current document, and AdoptLosables later moves it on. Whichever side is
 * destroyed first undoes the link, so the map entry and the back pointer have to change together.
 */
#include "render/losable.h"

#include <vector>

#include "platform/sys/guid.h"
#include "render/context_slots.h"

QVK_DocResManager::~QVK_DocResManager() {
  for (auto& [key, object] : losables_)
    if (object != nullptr && object->registeredIn_ == this) object->registeredIn_ = nullptr;
}

void QVK_DocResManager::RegisterLosable(const LosableKey& key, QVK_LosableObj* object) {
  if (object != nullptr) {
    // The back pointer is left alone here; the constructor and AdoptLosables set it once they know
    // which object holds the key.
    losables_.try_emplace(key, object);
  } else {
    losables_.erase(key);
  }
}

void QVK_DocResManager::AdoptLosables(QVK_DocResManager& from) {
  // Adopting from itself would find every key taken, detach the objects and then clear the map.
  if (&from == this) return;
  for (auto& [key, object] : from.losables_) {
    if (object == nullptr) continue;
    const bool entered = losables_.try_emplace(key, object).second;
    // A refused object has to be detached: once `from` is cleared, its destructor can no longer
    // find the object to null the pointer.
    object->registeredIn_ = entered ? this : nullptr;
  }
  from.losables_.clear();
}

namespace {

// Top of a per-thread stack linked through outer_. Scopes must end in the reverse order of their
// construction.
thread_local LosableReadScope* innermostScope = nullptr;

}  // namespace

LosableReadScope::LosableReadScope() : outer_(innermostScope) {
  innermostScope = this;
}

LosableReadScope::~LosableReadScope() {
  innermostScope = outer_;
}

QVK_DocResManager* LosableReadScope::Current() {
  return innermostScope != nullptr ? &innermostScope->collected_ : nullptr;
}

QVK_LosableObj* QVK_DocResManager::FindLosable(const LosableKey& key) const {
  const auto it = losables_.find(key);
  return it == losables_.end() ? nullptr : it->second;
}

void QVK_DocResManager::ForEachLosable(const std::function<void(QVK_LosableObj&)>& visit) {
  // The keys are copied because a visit may change the map under a running iterator. Objects
  // entered under new keys meanwhile are not visited in this walk.
  std::vector<LosableKey> keys;
  keys.reserve(losables_.size());
  for (const auto& entry : losables_) keys.push_back(entry.first);
  for (const LosableKey& key : keys)
    if (QVK_LosableObj* object = FindLosable(key)) visit(*object);
}

void QVK_DocResManager::LoseLosables() {
  ForEachLosable([](QVK_LosableObj& object) { object.OnLostDevice(); });
}
void QVK_DocResManager::ResetLosables() {
  ForEachLosable([](QVK_LosableObj& object) { object.OnResetDevice(); });
}
void QVK_DocResManager::ViewportChangedLosables() {
  ForEachLosable([](QVK_LosableObj& object) { object.OnViewportChanged(); });
}

QVK_LosableObj::QVK_LosableObj() {
  key_.name = platform::GuidToString(platform::NewGuid());
  QVK_DocResManager* document = LosableReadScope::Current();
  if (document == nullptr) document = CurrentDocumentSlot();
  if (document != nullptr) {
    document->RegisterLosable(key_, this);
    if (document->FindLosable(key_) == this) registeredIn_ = document;
  }
}

QVK_LosableObj::~QVK_LosableObj() {
  // The identity test keeps this object from erasing an entry another object holds under the same
  // key.
  if (registeredIn_ != nullptr && registeredIn_->FindLosable(key_) == this)
    registeredIn_->RegisterLosable(key_, nullptr);
}

TextureRef CreateRenderTargetTexture(uint32_t width, uint32_t height) {
  IDirect3DDevice9* device = CurrentDevice();
  TextureRef texture;
  if (device == nullptr || width == 0 || height == 0) return texture;
  if (FAILED(device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                   &texture, nullptr)))
    texture.Reset();
  return texture;
}

SurfaceRef CreateDepthSurface(uint32_t width, uint32_t height) {
  IDirect3DDevice9* device = CurrentDevice();
  SurfaceRef surface;
  if (device == nullptr || width == 0 || height == 0) return surface;
  if (FAILED(device->CreateDepthStencilSurface(width, height, D3DFMT_D24X8, D3DMULTISAMPLE_NONE, 0, TRUE, &surface,
                                               nullptr)))
    surface.Reset();
  return surface;
}

void QVK_PrerenderSurface::OnLostDevice() {
  texture.Reset();
}

void QVK_PrerenderSurface::OnResetDevice() {
  OnLostDevice();
  texture = CreateRenderTargetTexture(width, height);
}
