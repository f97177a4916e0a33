// Not in Direct3D 9: what has been written to a surface as a render target, and a target whose alpha the device
// writes as coverage.
#pragma once

#include <cstdint>

#include "platform/device/device.h"
#include "platform/device/resources.h"

namespace platform {

// How many times `surface` has been written as a render target since it was made: draws while it is bound with its
// colour writes on, clears while it is bound, copies and fills into it; 0 for null. Two readings tell a caller
// that hands the surface to other code whether anything may have changed it in between. Reading it waits for
// nothing.
uint64_t RenderTargetWriteCount(const Surface* surface);

// A mark of what has been drawn onto `surface` so far, for RenderTargetDrawnSince; reading it waits for nothing.
uint64_t RenderTargetDrawMark(const Surface* surface);
// Whether a picture reached `surface` since `mark`: a draw while it was bound, with its colour writes on, that
// rasterised at least one sample, or a copy into it. Clears and fills do not count, nor do draws whose
// primitives all fell outside the target. Waits for those draws to be rasterised.
bool RenderTargetDrawnSince(Surface* surface, uint64_t mark);

// While `target` is render target 0, every draw that writes colour writes its alpha too, as coverage (source one,
// destination one minus source alpha, added), whatever blending the colours use and whatever the caller's alpha
// states say; the caller's states are left as they were. Null: no such target. The device forgets a target that
// goes.
void SetAlphaCoverageTarget(Device& device, Surface* target);

// While `target` is render target 0, every draw is held to `rect` of it (within the caller's scissor rectangle
// when the caller's scissor test is on), and only what lands there counts for RenderTargetDrawnSince; clears,
// copies and fills are not held. For a caller that hands the target to other code and owns the pixels around
// `rect`. One target at a time: a null `rect` ends the hold of `target` when it is the one held. The device
// forgets a target that goes.
void SetDrawClip(Device& device, Surface* target, const RECT* rect);

}  // namespace platform
