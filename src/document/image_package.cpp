/*
 * Turns a marked byte block into a list of frames: marker, tag, then counted records. The record
 * loop reports failure only through the stream's state. The package reader therefore fills a local
 * list and checks that state before replacing the caller's.
 */
#include "document/image_package.h"

#include <cstring>

#include "core/archive.h"

namespace {

// Single characters rather than a string literal, so that sizeof gives 5, with no terminating zero
// to compare.
constexpr uint8_t kMarker[5] = {':', 'Q', 'V', 'K', ':'};
// Smallest frame record: the ignored int, the size, no bytes, the duration.
constexpr uint32_t kMinFrameRecordBytes = 4 + 4 + 4;

}  // namespace

bool IsImagePackage(std::span<const uint8_t> data) {
  return data.size() >= sizeof kMarker && std::memcmp(data.data(), kMarker, sizeof kMarker) == 0;
}

void ReadImageFrameRecords(DS_IOF_Archive& archive, ImageFrameList& frames) {
  DS_IOF_Virtual& in = *archive.stream;
  const uint32_t count = ReadCount(archive, kMinFrameRecordBytes);
  for (uint32_t i = 0; i < count && !in.Failed(); ++i) {
    int32_t ignored = 0;
    uint32_t size = 0;
    in.ReadInt(ignored);
    in.ReadULong(size);
    if (in.Failed()) break;
    // The record carries no name, so `name` stays empty here.
    ImageFrameBytes frame;
    in.ReadStoredBytes(size, frame.bytes);
    in.ReadFloat(frame.duration);
    // A frame cut short in its bytes or duration is dropped; those appended before it stay in the
    // list.
    if (in.Failed()) break;
    frames.push_back(std::move(frame));
  }
}

bool ReadImagePackage(std::span<const uint8_t> data, ImageFrameList& frames, bool outlives) {
  ResourceBuffer buffer;
  buffer.SetMemory(data, outlives);
  DS_IOF_Archive archive(&buffer);
  DS_IOF_Virtual& in = *archive.stream;
  // The marker: its first four bytes as one little-endian value, then the fifth.
  uint32_t head = 0;
  uint8_t last = 0;
  in.ReadULong(head);
  in.ReadUChar(last);
  uint32_t expectedHead = 0;
  std::memcpy(&expectedHead, kMarker, sizeof expectedHead);
  if (in.Failed() || head != expectedHead || last != kMarker[4]) return false;
  qvk_string tag;
  in.ReadWString(tag);
  if (in.Failed() || tag != u"IMG") return false;
  ImageFrameList read;
  ReadImageFrameRecords(archive, read);
  if (in.Failed()) return false;
  frames = std::move(read);
  return true;
}
