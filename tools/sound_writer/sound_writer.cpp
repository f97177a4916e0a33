/*
 * Builds whole sound files in memory from interleaved 16-bit samples. The WAV path writes a fixed
 * 44-byte header field by field, then the samples. The FLAC path hands blocks of samples to
 * libFLAC, which passes encoded bytes back through the Write, Seek and Tell callbacks, all sharing
 * one Output as their client data. The bytes are complete only once the encoder has finished.
 */
#include "sound_writer/sound_writer.h"

#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace sound_writer {
namespace {

// Lowest byte first, as RIFF wants on any host: 44100 (0xAC44) becomes 44 AC 00 00.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutId(std::vector<uint8_t>& out, const char* id) {
  out.insert(out.end(), id, id + 4);
}

// The file being written, with the place the encoder writes at (it goes back to complete the header).
struct Output {
  std::vector<uint8_t> bytes;
  size_t at = 0;
};

FLAC__StreamEncoderWriteStatus Write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes, uint32_t,
                                     uint32_t, void* self) {
  Output& out = *static_cast<Output*>(self);
  // Grows only past the current end, so that a write after a seek back replaces header bytes and
  // keeps the audio behind them.
  if (out.bytes.size() < out.at + bytes) out.bytes.resize(out.at + bytes);
  std::memcpy(out.bytes.data() + out.at, buffer, bytes);
  out.at += bytes;
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus Seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* self) {
  Output& out = *static_cast<Output*>(self);
  // The very end is a valid position; beyond it a write would leave a gap.
  if (offset > out.bytes.size()) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
  out.at = static_cast<size_t>(offset);
  return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus Tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* self) {
  *offset = static_cast<const Output*>(self)->at;
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

}  // namespace

std::vector<uint8_t> WavFile(const std::vector<int16_t>& samples, uint32_t rate, uint16_t channels) {
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> out;
  out.reserve(44 + size_t{dataBytes});
  PutId(out, "RIFF");
  // Counts all that follows this field: 100 samples give 36 + 200 = 236, in a file of 244 bytes.
  Put32(out, 4 + 8 + 16 + 8 + dataBytes);
  PutId(out, "WAVE");
  PutId(out, "fmt ");
  Put32(out, 16);
  Put16(out, 1);
  Put16(out, channels);
  Put32(out, rate);
  Put32(out, rate * channels * 2);
  Put16(out, static_cast<uint16_t>(channels * 2));
  Put16(out, 16);
  PutId(out, "data");
  Put32(out, dataBytes);
  const size_t at = out.size();
  out.resize(at + dataBytes);
  for (size_t i = 0; i < samples.size(); ++i) {
    out[at + 2 * i] = static_cast<uint8_t>(samples[i]);
    out[at + 2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8);
  }
  return out;
}

std::vector<uint8_t> FlacFile(const std::vector<int16_t>& samples, uint32_t rate, uint16_t channels) {
  Output file;
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  if (!encoder) return {};
  // The settings must come before the init call; the first refusal skips the rest.
  bool ok = FLAC__stream_encoder_set_channels(encoder, channels) &&
            FLAC__stream_encoder_set_bits_per_sample(encoder, 16) &&
            FLAC__stream_encoder_set_sample_rate(encoder, rate) &&
            FLAC__stream_encoder_set_compression_level(encoder, 5) &&
            FLAC__stream_encoder_init_stream(encoder, &Write, &Seek, &Tell, nullptr, &file) ==
                FLAC__STREAM_ENCODER_INIT_STATUS_OK;
  // No channels means no frames, not a division by zero. An incomplete last frame is dropped: 7
  // stereo samples make 3 frames.
  const size_t frames = channels ? samples.size() / channels : 0;
  std::vector<FLAC__int32> block;
  constexpr size_t kBlockFrames = 4096;
  for (size_t at = 0; ok && at < frames; at += kBlockFrames) {
    const size_t n = std::min(kBlockFrames, frames - at);
    block.assign(samples.begin() + static_cast<ptrdiff_t>(at * channels),
                 samples.begin() + static_cast<ptrdiff_t>((at + n) * channels));
    ok = FLAC__stream_encoder_process_interleaved(encoder, block.data(), static_cast<uint32_t>(n));
  }
  // Called before `ok` is tested, so it runs after a failure too. It flushes the remaining audio
  // and goes back to complete the header, so `file` must still be alive.
  ok = FLAC__stream_encoder_finish(encoder) && ok;
  FLAC__stream_encoder_delete(encoder);
  if (!ok) return {};
  return std::move(file.bytes);
}

}  // namespace sound_writer
