#pragma once

#include <cstdint>

namespace platform {

// How many frames the devices of this process have presented (Present calls that reached the window).
uint64_t PresentCount();

}  // namespace platform
