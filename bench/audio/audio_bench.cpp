// The cost of a second of sound, as percent of one core ("core_%"): the mixer with four voices at 48 kHz
// stereo (three of them resampled), against decoding the same second from FLAC, Ogg Vorbis and MP3. The
// target: the mixer under 5 % of a core.
#include <benchmark/benchmark.h>

#include <cstring>

#include "audio/decoders.h"
#include "platform/media/media_player.h"
#include "platform/sound/sound.h"
#include "platform/sound/sound_fixtures.h"
#include "sound_writer/sound_writer.h"

namespace {

using namespace platform::sound;

constexpr double kFileSeconds = 10.0;

// Reports the time taken per second of sound as percent of a core.
void ReportCoreShare(benchmark::State& state, double secondsPerIteration) {
  state.counters["core_%"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * secondsPerIteration / 100.0,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::shared_ptr<SoundBuffer> LoopingVoice(Mixer& mixer, uint32_t rate, uint16_t channels, double frequency) {
  const std::vector<int16_t> tone = sound_testing::Tone(rate, channels, 1.0, frequency, 0.2);
  auto buffer = mixer.CreateBuffer(PcmFormat(channels, rate), static_cast<uint32_t>(tone.size() * 2));
  uint8_t *first, *second;
  uint32_t firstBytes, secondBytes;
  buffer->Lock(0, 0, &first, &firstBytes, &second, &secondBytes, true);
  std::memcpy(first, tone.data(), firstBytes);
  buffer->Unlock();
  buffer->SetVolume(-300);
  buffer->SetPan(-1000);
  buffer->Play(true);
  return buffer;
}

void MixFourVoices(benchmark::State& state, const uint32_t (&rates)[4]) {
  Mixer mixer(48000);
  std::vector<std::shared_ptr<SoundBuffer>> voices;
  for (int i = 0; i < 4; ++i) voices.push_back(LoopingVoice(mixer, rates[i], i % 2 ? 1 : 2, 220.0 * (i + 1)));
  // A second of sound in the device's passes of 1024 frames.
  constexpr size_t kDeviceFrames = 1024, kPasses = 47;
  std::vector<float> out(2 * kDeviceFrames);
  for (auto _ : state) {
    for (size_t pass = 0; pass < kPasses; ++pass) mixer.Render(out.data(), kDeviceFrames);
    benchmark::DoNotOptimize(out.data());
  }
  ReportCoreShare(state, kPasses * kDeviceFrames / 48000.0);
}

void BM_MixFourVoicesResampled(benchmark::State& state) {
  const uint32_t rates[4] = {44100, 22050, 32000, 48000};
  MixFourVoices(state, rates);
}
BENCHMARK(BM_MixFourVoicesResampled)->Unit(benchmark::kMillisecond);

void BM_MixFourVoicesAtTheMixersRate(benchmark::State& state) {
  const uint32_t rates[4] = {48000, 48000, 48000, 48000};
  MixFourVoices(state, rates);
}
BENCHMARK(BM_MixFourVoicesAtTheMixersRate)->Unit(benchmark::kMillisecond);

class Files {
 public:
  Files() {
    const std::vector<int16_t> music = sound_testing::Tone(44100, 2, kFileSeconds, 440.0, 0.3);
    sound_testing::WriteBytes(folder / "a.flac", sound_writer::FlacFile(music, 44100, 2));
    sound_testing::EncodeFile(folder / "a.ogg", music, 44100, 2, "ogg", "libvorbis");
    sound_testing::EncodeMp3(folder / "a.mp3", music, 44100, 2);
  }
  sound_testing::ScratchFolder folder;
};

const Files& SoundFiles() {
  static const Files files;
  return files;
}

void BM_DecodeFlac(benchmark::State& state) {
  const auto path = SoundFiles().folder / "a.flac";
  std::vector<int16_t> block(4410 * 2);
  for (auto _ : state) {
    auto reader = audio::FlacReader::Open(path);
    while (reader->ReadPcmFramesS16(4410, block.data()) > 0) benchmark::DoNotOptimize(block.data());
  }
  ReportCoreShare(state, kFileSeconds);
}
BENCHMARK(BM_DecodeFlac)->Unit(benchmark::kMillisecond);

void BM_DecodeOgg(benchmark::State& state) {
  const auto path = SoundFiles().folder / "a.ogg";
  for (auto _ : state) benchmark::DoNotOptimize(audio::DecodeOggFile(path, kMaxBufferBytes));
  ReportCoreShare(state, kFileSeconds);
}
BENCHMARK(BM_DecodeOgg)->Unit(benchmark::kMillisecond);

// Opening decodes and resamples the first second of the file to the mixer's rate.
void BM_OpenAndDecodeMp3FirstSecond(benchmark::State& state) {
  const auto path = SoundFiles().folder / "a.mp3";
  platform::media::MediaPlayer player(std::make_shared<Mixer>(48000));
  for (auto _ : state) benchmark::DoNotOptimize(player.Open(path));
  ReportCoreShare(state, 1.0);
}
BENCHMARK(BM_OpenAndDecodeMp3FirstSecond)->Unit(benchmark::kMillisecond);

}  // namespace
