// The whole way out: a generated FLAC track streamed by the playlist, mixed, and written by SDL's disk audio
// driver to a file, which then carries the track's tone.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "audio/playlist_playback.h"
#include "platform/sound/device.h"
#include "platform/sound/sound_fixtures.h"
#include "scoped_env.h"
#include "sound_writer/sound_writer.h"

namespace {

using testing_env::ScopedEnv;

TEST(DiskOutput, TheMixedOutputCarriesTheTrack) {
  sound_testing::ScratchFolder folder;
  const auto raw = folder / "out.raw";
  const ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  const ScopedEnv file("SDL_DISKAUDIOFILE", raw.c_str());
  ASSERT_TRUE(sound_testing::WriteBytes(
      folder / "tone.flac", sound_writer::FlacFile(sound_testing::Tone(32000, 1, 2.0, 660.0), 32000, 1)));
  {
    std::string error;
    std::unique_ptr<platform::sound::SoundDevice> device =
        platform::sound::SoundDevice::Open(std::make_shared<platform::sound::Mixer>(48000), &error);
    ASSERT_NE(device, nullptr) << error;
    audio::PlaylistPlayback playback({}, [&device] { return device->GetMixer(); });
    ASSERT_TRUE(playback.PlayFlacFile(platform::WideFromPath(folder / "tone.flac")));
    playback.SetBufferVolume(-600);  // half the amplitude: 0.25
    // Until the device has taken 1.2 s of the track (past the first refill), however busy the machine: two
    // minutes is a guard against a device that stops.
    const auto start = std::chrono::steady_clock::now();
    while (playback.Buffer() && playback.Buffer()->PlayedBytes() < 32000 * 2 * 12 / 10 &&
           std::chrono::steady_clock::now() - start < std::chrono::minutes(2))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::vector<uint8_t> bytes = sound_testing::ReadBytes(raw);
  std::vector<float> out(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  const size_t frames = out.size() / 2;
  ASSERT_GT(frames, 48000u);
  // Quarter seconds of the tone at the volume set (the first moments may still be at full volume, when the
  // device ran before the volume came); nothing at another pitch.
  int steady = 0;
  for (size_t at = 0; at + 12000 <= frames; at += 2400) {
    const double left = sound_testing::ToneLevel(out.data() + 2 * at, 12000, 2, 660.0, 48000.0);
    const double right = sound_testing::ToneLevel(out.data() + 2 * at + 1, 12000, 2, 660.0, 48000.0);
    steady += std::abs(left - 0.25) < 0.02 && std::abs(right - 0.25) < 0.02;
    EXPECT_LT(sound_testing::ToneLevel(out.data() + 2 * at, 12000, 2, 1320.0, 48000.0), 0.01);
  }
  EXPECT_GE(steady, 4);
}

}  // namespace
