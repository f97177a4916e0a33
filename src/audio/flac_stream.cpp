/*
 * Decodes FLAC audio block by block and copies it into one half of a looping sound buffer. Each
 * block passes through scratch_ into the one or two pieces that the buffer's lock gives. The first
 * empty read marks the end; from then on the fill is silence, which soundBytes_ leaves out.
 */
#include "audio/flac_stream.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace audio {

// 44100 Hz gives 4410 frames; at 2560 Hz the tenth is exactly 256, so the result never drops below
// that.
uint32_t FlacBlockFrames(uint32_t rate) {
  return rate >= 2560 ? rate / 10 : 256;
}

// decoder_ is declared first, so the later initializers can read the decoder already moved into
// it.
FlacFeed::FlacFeed(std::unique_ptr<FlacReader> decoder, std::shared_ptr<platform::sound::SoundBuffer> buffer,
                   uint32_t half)
    : decoder_(std::move(decoder)),
      buffer_(std::move(buffer)),
      half_(half),
      frameBytes_(decoder_->Channels() * sizeof(int16_t)),
      scratch_(static_cast<size_t>(FlacBlockFrames(decoder_->SampleRate())) * decoder_->Channels()) {}

void FlacFeed::RefillHalf(uint32_t base, const std::atomic<bool>* running) {
  const size_t blockFrames = scratch_.size() / decoder_->Channels();
  uint32_t done = 0;
  while (done < half_) {
    if (running && !running->load()) return;
    // Whole frames only: 1000 bytes left in stereo, at 4 bytes a frame, allow 250.
    const size_t n = std::min<size_t>((half_ - done) / frameBytes_, blockFrames);
    if (n == 0) return;
    const size_t read = ended_ ? 0 : decoder_->ReadPcmFramesS16(n, scratch_.data());
    uint8_t *first, *second;
    uint32_t firstBytes, secondBytes;
    if (read == 0) {
      ended_ = true;
      if (buffer_->Lock(base + done, half_ - done, &first, &firstBytes, &second, &secondBytes)) {
        std::memset(first, 0, firstBytes);
        if (second) std::memset(second, 0, secondBytes);
        buffer_->Unlock();
      }
      return;
    }
    const uint32_t bytes = static_cast<uint32_t>(read * frameBytes_);
    if (!buffer_->Lock(base + done, bytes, &first, &firstBytes, &second, &secondBytes)) {
      // The block is dropped; the next one is decoded in its place.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    const auto* samples = reinterpret_cast<const uint8_t*>(scratch_.data());
    std::memcpy(first, samples, firstBytes);
    if (second) std::memcpy(second, samples + firstBytes, secondBytes);
    buffer_->Unlock();
    done += bytes;
    soundBytes_ += bytes;
  }
}

}  // namespace audio
