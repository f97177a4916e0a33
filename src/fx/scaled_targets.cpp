#include "fx/scaled_targets.h"

#include "render/device_values.h"

void ScaledTargets::OnResetDevice() {
  for (int n = RenderTargetScaleCount; n >= 1; --n) {
    if (set.Resize(static_cast<uint32_t>(n) * BackBufferWidth, static_cast<uint32_t>(n) * BackBufferHeight))
      return;
  }
  set.ReleaseTargets();
}
