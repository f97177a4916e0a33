#pragma once
// The two decoders the playlist uses directly: FLAC files read block by block (libFLAC) and Ogg Vorbis
// files decoded whole (stb_vorbis). Both give interleaved signed 16-bit samples in one or two channels:
// files of more channels are folded into stereo.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace audio {

// A FLAC file open for reading from its start.
class FlacReader {
 public:
  // Opens `path` and reads its stream information; null when it is not a regular file, does not open or does
  // not describe a stream of a rate of 1 Hz or more, 1 to 8 channels and 4 to 32 bits per sample.
  static std::unique_ptr<FlacReader> Open(const std::filesystem::path& path);
  ~FlacReader();
  FlacReader(const FlacReader&) = delete;
  FlacReader& operator=(const FlacReader&) = delete;

  uint32_t SampleRate() const { return rate_; }
  // Channels of the samples read: the file's when one or two, else 2.
  uint32_t Channels() const { return channels_; }
  // Reads up to `frames` frames into `out` (frames x Channels() samples); fewer only at the end of the stream
  // or where the rest cannot be decoded, after which every read gives 0.
  size_t ReadPcmFramesS16(size_t frames, int16_t* out);

 private:
  struct Decoder;
  FlacReader() = default;

  std::unique_ptr<Decoder> decoder_;
  uint32_t rate_ = 0;
  uint32_t channels_ = 0;
};

// A whole Ogg Vorbis file.
struct DecodedSound {
  uint32_t rate = 0;
  uint32_t channels = 0;         // 1 or 2
  std::vector<int16_t> samples;  // interleaved
  size_t Frames() const { return channels ? samples.size() / channels : 0; }
};

// Decodes the file whole, at most `maxBytes` bytes of samples (the rest of a longer file is left out); the
// length the file claims only sizes the first allocation. Nothing decoded (no frames) when it is not a
// regular file, does not open or decodes to nothing.
DecodedSound DecodeOggFile(const std::filesystem::path& path, size_t maxBytes);

}  // namespace audio
