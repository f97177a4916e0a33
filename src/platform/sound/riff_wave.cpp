/*
 * Picks the format fields and the sample data out of a RIFF WAVE file held in memory. ForEachChunk
 * does the walking twice: over the top level to find the WAVE form, then inside it to find the two
 * chunks needed. Chunk sizes are cut to what the bytes hold, so a file that ends early still gives
 * the data it has.
 */
#include "platform/sound/riff_wave.h"

#include <algorithm>
#include <cstring>

namespace platform::sound {
namespace {

constexpr size_t kChunkHeader = 8;
// The shorter format block lacks the last field, the 2-byte cbSize.
constexpr size_t kMinFormatBytes = 16;
constexpr size_t kFullFormatBytes = 18;

uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t U16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
bool Is(const uint8_t* p, const char (&id)[5]) {
  return std::memcmp(p, id, 4) == 0;
}

struct Chunk {
  const uint8_t* id;
  std::span<const uint8_t> body;  // bounded by its parent
};

// Calls `visit(chunk)` for each chunk of `area` in order until it answers true; the answer.
template <class Visit>
bool ForEachChunk(std::span<const uint8_t> area, Visit visit) {
  size_t at = 0;
  // The subtraction cannot wrap: `at` moves on only to positions below area.size().
  while (area.size() - at >= kChunkHeader) {
    const uint8_t* header = area.data() + at;
    const uint64_t claimed = U32(header + 4);
    const size_t start = at + kChunkHeader;
    const size_t size = static_cast<size_t>(std::min<uint64_t>(claimed, area.size() - start));
    if (visit(Chunk{header, area.subspan(start, size)})) return true;
    // Chunks start on even offsets: a 5-byte body starting at 8 ends at 13, and the next header is
    // at 14. The claimed size is used, not the cut one, so an overlong chunk ends the walk.
    const uint64_t next = start + claimed + (claimed & 1);
    if (next >= area.size()) break;
    at = static_cast<size_t>(next);
  }
  return false;
}

}  // namespace

std::optional<RiffWave> ReadRiffWave(std::span<const uint8_t> bytes) {
  std::span<const uint8_t> form;
  const bool found = ForEachChunk(bytes, [&form](const Chunk& chunk) {
    if (!Is(chunk.id, "RIFF") || chunk.body.size() < 4 || !Is(chunk.body.data(), "WAVE")) return false;
    // The four bytes "WAVE" come before the inner chunks.
    form = chunk.body.subspan(4);
    return true;
  });
  if (!found) return std::nullopt;

  std::optional<RiffWave> wave;
  std::span<const uint8_t> format, data;
  bool hasFormat = false, hasData = false;
  ForEachChunk(form, [&](const Chunk& chunk) {
    // The first chunk of each kind counts, in either order; the walk ends once both are found.
    if (!hasFormat && Is(chunk.id, "fmt ")) {
      format = chunk.body;
      hasFormat = true;
    } else if (!hasData && Is(chunk.id, "data")) {
      data = chunk.body;
      hasData = true;
    }
    return hasFormat && hasData;
  });
  if (!hasFormat || !hasData || format.size() < kMinFormatBytes) return std::nullopt;
  // Zero-filled, so a 16-byte format block reads as cbSize 0.
  uint8_t block[kFullFormatBytes] = {};
  std::memcpy(block, format.data(), std::min(format.size(), kFullFormatBytes));
  wave.emplace();
  WaveFormat& f = wave->format;
  // The fields are passed on as stored; their values are not checked here.
  f.formatTag = U16(block);
  f.channels = U16(block + 2);
  f.samplesPerSec = U32(block + 4);
  f.avgBytesPerSec = U32(block + 8);
  f.blockAlign = U16(block + 12);
  f.bitsPerSample = U16(block + 14);
  f.cbSize = U16(block + 16);
  wave->data = data;
  return wave;
}

}  // namespace platform::sound
