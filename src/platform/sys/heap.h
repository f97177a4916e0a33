#pragma once
// How the C heap holds this process's blocks.

#include <cstddef>

namespace platform {

// Blocks of at least this size get mappings of their own, which go back to the system when they are freed.
// Render targets, textures, decoded pictures and the driver's copies of them are that large (a target of the
// screen's size is 8 MB at 1920 x 1080; the smallest picture texture the demo makes is 1 MB); the software
// rasteriser's per-draw records (64-256 KB, hundreds a second) and the player's own objects stay below it.
inline constexpr size_t kMappedBlockBytes = size_t{1} << 20;

// Sets how the heap holds blocks, once for the process (later calls do nothing); the device calls it before
// it makes its first object. Blocks from kMappedBlockBytes up are mapped on their own: the allocator would
// otherwise move its threshold up to the size of the first large block freed and keep later ones in the
// heap, where the holes they leave between long-lived small blocks (compiled programs) stay resident, and a
// show that makes and frees its targets at every slide switch grew by them loop after loop. Freed small
// blocks are kept for reuse up to 64 MB at the heap's top: the software rasteriser frees its per-draw
// records after every frame, and giving them back at once made every frame fault the same pages in again.
// The price of mapping: a large block's pages are faulted in afresh each time one is made (mostly at slide
// switches); a heap that kept large blocks and was trimmed to stay flat faulted in more pages a play.
void SetHeapPolicy();

}  // namespace platform
