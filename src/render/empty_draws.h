#pragma once
// Draws that may have nothing to draw. A batch with no vertices, a mask with nothing in it or a layer with no
// particles draws nothing; but while the device's warm-up service goes through a frame ahead of showing it (to
// note the sets of states that frame draws with, see platform::WarmUpService::RecordDrawStates), such a draw
// goes through its passes all the same, so that the states it draws with once it fills are noted. The drawing
// code asks these helpers instead of the service: outside a frame gone through ahead they answer as a plain draw
// would.
#include "platform/device/device.h"

// Whether a draw that has nothing to draw (`empty`) ends here: true when it is empty and the device (the current
// one when null) draws frames as they show.
bool SkipsEmptyDraw(bool empty, IDirect3DDevice9* device = nullptr);
// Whether the frame drawn now reaches its targets: false while the device goes through a frame ahead, when
// nothing is drawn (and what a frame steps as it draws, such as a grid of glyphs, stays where it is). True
// without a device.
bool FrameReachesTargets(IDirect3DDevice9* device = nullptr);
// Notes the states a draw made now would have (the vertex format set, no vertices bound) while the frame is gone
// through ahead; nothing otherwise.
void NoteEmptyDraw(IDirect3DDevice9& device);
// A pass's draw: `draw` when there is something to draw, else the states set now are noted (when the frame is
// gone through ahead; nothing otherwise).
template <class Draw>
void DrawOrNoteEmpty(IDirect3DDevice9& device, bool empty, Draw&& draw) {
  if (empty) {
    NoteEmptyDraw(device);
  } else {
    draw();
  }
}
