/*
 * Puts the device's warm-up service behind three small helpers, with one shared check deciding
 * both yes-or-no answers.
 */
#include "render/empty_draws.h"

#include "platform/device/warm_up.h"
#include "render/device_values.h"

namespace {

bool Records(IDirect3DDevice9* device) {
  // Without any device nothing counts as recording, so empty draws are skipped.
  if (device == nullptr) device = CurrentDevice();
  return device != nullptr && platform::WarmUpOf(*device).RecordsDrawStates();
}

}  // namespace

bool SkipsEmptyDraw(bool empty, IDirect3DDevice9* device) {
  return empty && !Records(device);
}

bool FrameReachesTargets(IDirect3DDevice9* device) {
  return !Records(device);
}

void NoteEmptyDraw(IDirect3DDevice9& device) {
  platform::WarmUpOf(device).NoteDraw();
}
