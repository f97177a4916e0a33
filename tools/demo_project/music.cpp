#include "demo_project/music.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sound_writer/sound_writer.h"

namespace demo_project {
namespace {

constexpr double kBeat = 0.3;  // seconds a melody note
// MIDI note numbers: a melody of sixteen notes a bar, over one bass note a bar.
constexpr int kMelody[] = {72, 76, 79, 84, 83, 79, 76, 74, 72, 76, 81, 84, 86, 84, 79, 76,
                           69, 72, 76, 81, 79, 76, 72, 71, 67, 71, 74, 79, 77, 74, 71, 67};
constexpr int kBass[] = {48, 45, 41, 43};

double Frequency(int note) {
  return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// Adds one note: a few harmonics under a quick attack and an exponential decay.
void AddNote(std::vector<double>& mix, double start, double length, int note, double level, double decay) {
  const double f = Frequency(note);
  const size_t first = static_cast<size_t>(start * kMusicRate);
  const size_t count = std::min(static_cast<size_t>(length * kMusicRate), mix.size() - first);
  for (size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / kMusicRate;
    const double envelope = std::min(t / 0.01, 1.0) * std::exp(-t / decay) * std::min((length - t) / 0.02, 1.0);
    const double phase = 2.0 * std::numbers::pi * f * t;
    mix[first + i] +=
        level * envelope * (std::sin(phase) + 0.35 * std::sin(2.0 * phase) + 0.12 * std::sin(3.0 * phase));
  }
}

}  // namespace

std::vector<int16_t> SynthesizeTune() {
  const size_t notes = std::size(kMelody);
  const double length = notes * kBeat + 1.0;  // the last note rings out
  std::vector<double> mix(static_cast<size_t>(length * kMusicRate), 0.0);
  for (size_t i = 0; i < notes; ++i) AddNote(mix, i * kBeat, 0.9, kMelody[i], 0.15, 0.35);
  const double bar = 8 * kBeat;
  for (size_t i = 0; i < std::size(kBass); ++i) AddNote(mix, i * bar, bar, kBass[i], 0.2, 1.2);
  std::vector<int16_t> samples(mix.size());
  for (size_t i = 0; i < mix.size(); ++i)
    samples[i] = static_cast<int16_t>(std::lround(std::clamp(mix[i], -1.0, 1.0) * 32767.0));
  return samples;
}

std::vector<uint8_t> TuneFlac() {
  return sound_writer::FlacFile(SynthesizeTune(), kMusicRate, 1);
}

}  // namespace demo_project
