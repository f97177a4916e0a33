/*
 * Turns FLAC and Ogg Vorbis files into interleaved 16-bit samples of one or two channels. FLAC is
 * pulled in blocks: a read runs libFLAC until enough samples are held, and libFLAC calls back into
 * the Decoder, which converts each block, folds it to stereo if needed and queues it for that read
 * and later ones. The stream's metadata must be read before the first block, because the
 * conversion depends on the channel count and depth found there. Ogg Vorbis is decoded whole into
 * memory instead, up to a byte limit.
 */
#include "audio/decoders.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

namespace audio {
namespace {

constexpr uint32_t kMaxFlacChannels = 8;
constexpr float kSideWeight = 0.70710678f;

// Where each channel of a FLAC stream of more than two channels goes when folded into stereo: 'L', 'R',
// 'C' (both sides, weighted), 'N' (left out: low-frequency effects), in the format's channel order.
const char* FoldMap(uint32_t channels) {
  switch (channels) {
    case 3: return "LRC";
    case 4: return "LRLR";
    case 5: return "LRCLR";
    case 6: return "LRCNLR";
    case 7: return "LRCNCLR";
    default: return "LRCNLRLR";
  }
}

// Only regular files are opened: a device or a pipe that a project names would never end or never answer.
bool IsRegularFile(const std::filesystem::path& path) {
  // With the error code overload a missing or unreadable path gives false instead of an exception.
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// Clamps before the cast, since converting a float outside the range of int16_t is undefined; the
// fraction is cut off towards zero.
int16_t Saturate(float value) {
  return static_cast<int16_t>(std::clamp(value, -32768.0f, 32767.0f));
}

}  // namespace

struct FlacReader::Decoder {
  ~Decoder() {
    if (decoder) FLAC__stream_decoder_delete(decoder);
  }

  static FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                              const FLAC__int32* const buffer[], void* self) {
    static_cast<Decoder*>(self)->Append(frame, buffer);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }
  static void Metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* self) {
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    auto* d = static_cast<Decoder*>(self);
    d->rate = metadata->data.stream_info.sample_rate;
    d->fileChannels = metadata->data.stream_info.channels;
    d->bits = metadata->data.stream_info.bits_per_sample;
  }
  static void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

  // Converts one decoded block to 16-bit samples in the channels read.
  void Append(const FLAC__Frame* frame, const FLAC__int32* const buffer[]) {
    const uint32_t blockChannels = frame->header.channels;
    const uint32_t blockBits = frame->header.bits_per_sample ? frame->header.bits_per_sample : bits;
    // The loops below index the block's buffers by fileChannels, so the counts must agree; the
    // depth limits keep the shifts in to16 between 0 and 16.
    if (blockChannels != fileChannels || blockBits < 4 || blockBits > 32) return;  // a block that contradicts
    const size_t n = frame->header.blocksize;
    auto to16 = [blockBits](FLAC__int32 s) {
      // Scales any depth to 16 bits: the 24-bit 8388607 shifted right by 8 gives 32767, the 8-bit
      // 127 shifted left by 8 gives 32512.
      return blockBits >= 16 ? static_cast<float>(s >> (blockBits - 16))
                             : static_cast<float>(s << (16 - blockBits));
    };
    const size_t old = pending.size();
    pending.resize(old + n * channels);
    int16_t* out = pending.data() + old;
    if (fileChannels <= 2) {
      for (size_t i = 0; i < n; ++i) {
        for (uint32_t c = 0; c < fileChannels; ++c) *out++ = Saturate(to16(buffer[c][i]));
      }
      return;
    }
    const char* map = FoldMap(fileChannels);
    // Dividing by the summed weights keeps a full-scale block in range: six channels give the left
    // side 1 + 0.7071 + 1 = 2.7071.
    float leftWeight = 0.0f, rightWeight = 0.0f;
    for (uint32_t c = 0; c < fileChannels; ++c) {
      leftWeight += map[c] == 'L' ? 1.0f : map[c] == 'C' ? kSideWeight : 0.0f;
      rightWeight += map[c] == 'R' ? 1.0f : map[c] == 'C' ? kSideWeight : 0.0f;
    }
    for (size_t i = 0; i < n; ++i) {
      float left = 0.0f, right = 0.0f;
      for (uint32_t c = 0; c < fileChannels; ++c) {
        const float s = to16(buffer[c][i]);
        if (map[c] == 'L') left += s;
        if (map[c] == 'R') right += s;
        if (map[c] == 'C') left += s * kSideWeight, right += s * kSideWeight;
      }
      *out++ = Saturate(left / leftWeight);
      *out++ = Saturate(right / rightWeight);
    }
  }

  FLAC__StreamDecoder* decoder = nullptr;
  uint32_t rate = 0, fileChannels = 0, bits = 0, channels = 0;
  // Interleaved samples not yet handed out start at pendingAt, which counts single samples, not
  // frames.
  std::vector<int16_t> pending;
  size_t pendingAt = 0;
  bool done = false;
};

std::unique_ptr<FlacReader> FlacReader::Open(const std::filesystem::path& path) {
  if (!IsRegularFile(path)) return nullptr;
  auto decoder = std::make_unique<Decoder>();
  decoder->decoder = FLAC__stream_decoder_new();
  if (!decoder->decoder) return nullptr;
  if (FLAC__stream_decoder_init_file(decoder->decoder, path.c_str(), &Decoder::Write, &Decoder::Metadata,
                                     &Decoder::Error, decoder.get()) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    return nullptr;
  // Runs the Metadata callback, so the fields tested next are filled; without a STREAMINFO block
  // rate stays 0 and the file is refused.
  if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder->decoder)) return nullptr;
  if (decoder->rate == 0 || decoder->fileChannels == 0 || decoder->fileChannels > kMaxFlacChannels ||
      decoder->bits < 4 || decoder->bits > 32)
    return nullptr;
  // Set before any audio block is decoded, because Append sizes its output by it and
  // ReadPcmFramesS16 divides by it.
  decoder->channels = std::min<uint32_t>(decoder->fileChannels, 2);
  std::unique_ptr<FlacReader> reader(new FlacReader());
  reader->rate_ = decoder->rate;
  reader->channels_ = decoder->channels;
  // Moving the pointer leaves the Decoder at its address, which libFLAC holds as the callbacks'
  // client data.
  reader->decoder_ = std::move(decoder);
  return reader;
}

FlacReader::~FlacReader() = default;

// Fills `out`, which needs room for frames x channels samples, and returns the frames written;
// fewer than asked means the stream ended or failed. With 1000 frames held and 4096 asked, one
// block of 4096 makes 5096, and 1000 stay for the next call.
size_t FlacReader::ReadPcmFramesS16(size_t frames, int16_t* out) {
  Decoder& d = *decoder_;
  auto available = [&d] { return (d.pending.size() - d.pendingAt) / d.channels; };
  while (available() < frames && !d.done) {
    if (d.pendingAt > 0) {  // keep the held samples at the front
      d.pending.erase(d.pending.begin(), d.pending.begin() + static_cast<ptrdiff_t>(d.pendingAt));
      d.pendingAt = 0;
    }
    // One call may add no samples, hence the loop. Samples queued before the end or a failure are
    // still handed out below.
    if (!FLAC__stream_decoder_process_single(d.decoder) ||
        FLAC__stream_decoder_get_state(d.decoder) == FLAC__STREAM_DECODER_END_OF_STREAM)
      d.done = true;
  }
  const size_t n = std::min(frames, available());
  std::memcpy(out, d.pending.data() + d.pendingAt, n * d.channels * sizeof(int16_t));
  d.pendingAt += n * d.channels;
  return n;
}

DecodedSound DecodeOggFile(const std::filesystem::path& path, size_t maxBytes) {
  DecodedSound sound;
  if (!IsRegularFile(path)) return sound;
  int error = 0;
  stb_vorbis* vorbis = stb_vorbis_open_filename(path.c_str(), &error, nullptr);
  if (!vorbis) return sound;
  const stb_vorbis_info info = stb_vorbis_get_info(vorbis);
  if (info.sample_rate == 0 || info.channels <= 0) {
    stb_vorbis_close(vorbis);
    return sound;
  }
  sound.rate = info.sample_rate;
  sound.channels = std::min(info.channels, 2);
  const size_t frameBytes = sound.channels * sizeof(int16_t);
  // Whole frames only: a limit of 1001 bytes in stereo allows 250 frames of 4 bytes.
  const size_t maxFrames = maxBytes / frameBytes;
  // The claimed length sizes the first allocation only, within a few seconds' worth.
  const size_t claimed = stb_vorbis_stream_length_in_samples(vorbis);
  sound.samples.reserve(std::min({claimed, maxFrames, size_t{sound.rate} * 16}) * sound.channels);
  constexpr size_t kChunkFrames = 4096;
  size_t frames = 0;
  while (frames < maxFrames) {
    const size_t want = std::min(kChunkFrames, maxFrames - frames);
    sound.samples.resize((frames + want) * sound.channels);
    // Takes the room in single samples but returns frames per channel, so `frames` advances by the
    // result unscaled.
    const int got = stb_vorbis_get_samples_short_interleaved(vorbis, static_cast<int>(sound.channels),
                                                             sound.samples.data() + frames * sound.channels,
                                                             static_cast<int>(want * sound.channels));
    if (got <= 0) break;
    frames += static_cast<size_t>(got);
  }
  // Drops the unfilled tail of the last chunk, which resize had set to zero and would sound as
  // silence.
  sound.samples.resize(frames * sound.channels);
  stb_vorbis_close(vorbis);
  return sound;
}

}  // namespace audio
