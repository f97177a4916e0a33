/*
 * Sizes the target set after a device reset and lets a copied effect take over another's targets.
 */
#include "fx/scaled_targets.h"

#include "render/device_values.h"

void ScaledTargets::OnResetDevice() {
  // Largest first: with scale count 2, a 1920 by 1080 back buffer tries 3840 by 2160, then 1920 by
  // 1080.
  for (int n = RenderTargetScaleCount; n >= 1; --n) {
    if (set.Resize(static_cast<uint32_t>(n) * BackBufferWidth, static_cast<uint32_t>(n) * BackBufferHeight))
      return;
  }
  set.ReleaseTargets();
}

std::unique_ptr<ScaledTargets> ScaledTargets::CopyOf(const ScaledTargets* other) {
  if (other == nullptr) return nullptr;
  auto copy = std::make_unique<ScaledTargets>();
  const RenderTargetSet& from = other->set;
  RenderTargetSet& to = copy->set;
  to.targets = from.targets;
  to.current = from.current;
  to.index = from.index;
  to.width = from.width;
  to.height = from.height;
  return copy;
}
