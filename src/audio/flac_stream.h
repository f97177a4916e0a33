#pragma once
// The refill of a FLAC stream buffer: a looping buffer of two halves, each refilled with the next decoded
// blocks while the other plays. Shared by the pre-fill on the caller's thread and the streaming worker.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/decoders.h"
#include "platform/sound/sound.h"

namespace audio {

// Frames decoded at a time: a tenth of a second at 2560 Hz and above, else 256.
uint32_t FlacBlockFrames(uint32_t rate);

class FlacFeed {
 public:
  // Feeds `buffer` (two halves of `half` bytes) from `decoder`.
  FlacFeed(std::unique_ptr<FlacReader> decoder, std::shared_ptr<platform::sound::SoundBuffer> buffer,
           uint32_t half);

  // Fills the half that starts at byte `base` with the next blocks; once the stream has ended, the rest of the
  // half (and every later half) is silence. With `running`, the fill also stops as soon as it reads false.
  void RefillHalf(uint32_t base, const std::atomic<bool>* running = nullptr);

  // The decoder has given its last frame.
  bool Ended() const { return ended_; }
  // Bytes of sound written so far (the silence after the end not counted): the buffer has played the whole
  // stream once its played bytes reach this.
  uint64_t SoundBytes() const { return soundBytes_; }
  platform::sound::SoundBuffer& Buffer() { return *buffer_; }
  uint32_t Half() const { return half_; }

 private:
  std::unique_ptr<FlacReader> decoder_;
  std::shared_ptr<platform::sound::SoundBuffer> buffer_;
  const uint32_t half_;
  const uint32_t frameBytes_;
  std::vector<int16_t> scratch_;
  bool ended_ = false;
  uint64_t soundBytes_ = 0;
};

}  // namespace audio
