// Heap allocations counted over a whole benchmark program. A program that links
// common/allocation_count.cpp has every operator new of its own and of its libraries counted, so that a
// benchmark can check that a steady-state frame allocates nothing.
#pragma once

#include <cstdint>

namespace bench {

// How many allocations the program has made so far.
int64_t AllocationCount();

}  // namespace bench
