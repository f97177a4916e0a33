#pragma once
// Sound files made from interleaved signed 16-bit samples: a plain PCM RIFF/WAVE file and a lossless FLAC
// file, so that a decoder of the file must give back exactly the samples written.
#include <cstdint>
#include <vector>

namespace sound_writer {

// A RIFF/WAVE file: "RIFF" form of type "WAVE", a 16-byte "fmt " chunk (PCM, 16 bits), a "data" chunk.
std::vector<uint8_t> WavFile(const std::vector<int16_t>& samples, uint32_t rate, uint16_t channels);

// A FLAC file of 16-bit samples (compression level 5); empty when the encoder refuses the format.
std::vector<uint8_t> FlacFile(const std::vector<int16_t>& samples, uint32_t rate, uint16_t channels);

}  // namespace sound_writer
