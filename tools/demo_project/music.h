#pragma once
// The demo project's music: a short tune synthesised here, stored as FLAC in the project's playlist.
#include <cstdint>
#include <vector>

namespace demo_project {

inline constexpr uint32_t kMusicRate = 22050;

// The tune as mono 16-bit samples at kMusicRate: bell-like notes of an arpeggio over a slow bass line,
// ending in silence so that it loops without a click.
std::vector<int16_t> SynthesizeTune();
// The tune as a FLAC file.
std::vector<uint8_t> TuneFlac();

}  // namespace demo_project
