#pragma once
// Image bytes as the resource manager keeps them before decoding: one record per frame (the bytes of a
// picture file, its duration, a name), and the image package, a block that carries several frames:
//   5 bytes ":QVK:", then an archive stream: wide string "IMG", u32 count, count frame records.
// A frame record (the same in the document's image table): i32 (ignored), u32 size, size bytes,
// f32 duration in seconds.
#include <cstdint>
#include <span>
#include <vector>

#include "core/stored_bytes.h"
#include "platform/sys/strings.h"

class DS_IOF_Archive;

struct ImageFrameBytes {
  StoredBytes bytes;
  float duration = 0.0f;  // seconds; 0 when not given
  qvk_string name;
};
using ImageFrameList = std::vector<ImageFrameBytes>;

// The data begins with the five bytes ":QVK:".
bool IsImagePackage(std::span<const uint8_t> data);

// Parses an image package. True, with `frames` replaced by the package's frames, for a well-formed
// package; false, with `frames` unchanged, when the marker or the string differ or the data ends
// before the last frame. With `outlives`, the data outlives the frames (a module's resource), which borrow
// their bytes from it rather than copy them.
bool ReadImagePackage(std::span<const uint8_t> data, ImageFrameList& frames, bool outlives = false);

// A u32 count, then that many frame records appended to `frames`; stops when the stream fails. A frame of a
// project file keeps where its bytes lie in the file (StoredBytes).
void ReadImageFrameRecords(DS_IOF_Archive& archive, ImageFrameList& frames);
