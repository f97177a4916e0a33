// Sound for the tests: generated tones, sound files of every format the player reads (WAV and FLAC written
// by our own writer, Ogg Vorbis and MP3 encoded with FFmpeg), the level of a tone in mixed output, and a
// scratch folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sound_testing {

// Interleaved signed 16-bit samples of a sine tone, the same in every channel.
std::vector<int16_t> Tone(uint32_t rate, uint16_t channels, double seconds, double frequency,
                          double amplitude = 0.5);

// The amplitude of the `frequency` component of one channel of interleaved samples (`stride` values a
// frame): a full-scale sine of that frequency gives about 1.
double ToneLevel(const float* samples, size_t frames, size_t stride, double frequency, double rate);
double ToneLevel(const std::vector<int16_t>& samples, size_t stride, double frequency, double rate);

// Encodes the samples with FFmpeg into `path`: container `format` ("ogg", "mp3") with encoder `codec`
// ("libvorbis", "libmp3lame", "mp2"). False when the encoder is missing or fails.
bool EncodeFile(const std::filesystem::path& path, const std::vector<int16_t>& samples, uint32_t rate,
                uint16_t channels, const char* format, const char* codec);
// An MP3 file: LAME when FFmpeg has it, else MPEG layer II (which the same demuxer reads).
bool EncodeMp3(const std::filesystem::path& path, const std::vector<int16_t>& samples, uint32_t rate,
               uint16_t channels);

bool WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);

// A folder of its own under the system's temporary folder, removed with its contents.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace sound_testing
