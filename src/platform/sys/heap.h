#pragma once
// The C heap's memory that the program has freed but the allocator still holds.

namespace platform {

// Gives the pages of the heap's free blocks back to the system. The allocator keeps what a long-lived process
// frees in the middle of its heap: a process that makes and frees large blocks between small ones that stay
// (pictures and render targets between compiled programs) otherwise keeps those pages resident for good.
// It walks every free block, so it costs more the more the heap holds free: call it at a quiet moment.
void ReturnFreeHeapMemory();

}  // namespace platform
