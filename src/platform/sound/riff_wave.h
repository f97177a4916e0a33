#pragma once
// RIFF/WAVE data in memory: the form "RIFF" of type "WAVE" among the top-level chunks, and within it the
// "fmt " and "data" chunks, wherever they stand (chunks are word-aligned: an odd size is followed by a pad
// byte). Every size is bounded by the bytes present and by its parent chunk: a chunk that claims more
// than remains ends where the data ends, and nothing is read outside `bytes`.
#include <cstdint>
#include <optional>
#include <span>

#include "platform/sound/sound.h"

namespace platform::sound {

struct RiffWave {
  // The format block as stored: up to 18 bytes of the "fmt " chunk; fields past a shorter chunk are 0.
  WaveFormat format;
  // The "data" chunk's bytes (as many as are present).
  std::span<const uint8_t> data;
};

// The wave of `bytes`; nothing when there is no RIFF form of type "WAVE", or it holds no "fmt " chunk of at
// least 16 bytes or no "data" chunk.
std::optional<RiffWave> ReadRiffWave(std::span<const uint8_t> bytes);

}  // namespace platform::sound
