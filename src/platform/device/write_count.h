// Not in Direct3D 9: how often a surface has been written as a render target.
#pragma once

#include <cstdint>

#include "platform/device/resources.h"

namespace platform {

// How many times `surface` has been written as a render target (draws and clears while it is bound, copies
// and fills into it) since it was made; 0 for null. Two readings tell a caller that hands the surface to
// other code whether anything was drawn onto it in between.
uint64_t RenderTargetWriteCount(const Surface* surface);

}  // namespace platform
