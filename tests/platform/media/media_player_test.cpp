// The media player: what it decodes, how it runs to its end and is rewound, and what it refuses.
#include "platform/media/media_player.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/sound/device.h"
#include "platform/sound/sound_fixtures.h"

namespace {

using namespace platform::media;
using platform::sound::Mixer;
using sound_testing::Tone;
using sound_testing::ToneLevel;
using Clock = std::chrono::steady_clock;

class MediaPlayerTest : public ::testing::Test {
 protected:
  std::filesystem::path Mp3(const std::string& name, double seconds, double frequency) {
    const std::filesystem::path path = folder_ / name;
    if (!sound_testing::EncodeMp3(path, Tone(44100, 2, seconds, frequency), 44100, 2))
      ADD_FAILURE() << "no encoder";
    return path;
  }

  sound_testing::ScratchFolder folder_;
};

TEST_F(MediaPlayerTest, PlaysTheFilesSoundAtTheMixersRate) {
  auto mixer = std::make_shared<Mixer>(48000);
  MediaPlayer player(mixer);
  ASSERT_TRUE(player.Open(Mp3("tone.mp3", 1.0, 1000.0)));
  EXPECT_EQ(player.GetState(), MediaState::kStopped);
  EXPECT_NEAR(static_cast<double>(player.GetDuration()) / kUnitsPerSecond, 1.0, 0.1);
  ASSERT_TRUE(player.Run());
  EXPECT_EQ(player.GetState(), MediaState::kRunning);
  // 0.3 s into the sound, within the half second the player put into its buffer when it opened the file.
  std::vector<float> out(2 * 14400);
  mixer->Render(out.data(), 14400);
  const size_t skip = 4800;  // past the encoder's start-up
  EXPECT_NEAR(ToneLevel(out.data() + 2 * skip, 9600, 2, 1000.0, 48000.0), 0.5, 0.05);
  EXPECT_NEAR(ToneLevel(out.data() + 2 * skip + 1, 9600, 2, 1000.0, 48000.0), 0.5, 0.05);
  int64_t current = 0, stop = 0;
  player.GetPositions(&current, &stop);
  EXPECT_EQ(current, 3'000'000);
  EXPECT_EQ(stop, player.GetDuration());
  // Stopped, the sound pauses where it is.
  player.Stop();
  mixer->Render(out.data(), 4800);
  EXPECT_EQ(out[0], 0.0f);
  player.GetPositions(&current, &stop);
  EXPECT_EQ(current, 3'000'000);
}

TEST_F(MediaPlayerTest, RunsToItsEndOnTheDeviceThenCompletesAndIsRewound) {
  auto mixer = platform::sound::DefaultMixer();
  ASSERT_NE(mixer, nullptr);
  MediaPlayer player(mixer);
  std::atomic<int> completions{0};
  player.SetNotify([&completions](long code) { completions += code == kEventComplete; });
  ASSERT_TRUE(player.Open(Mp3("short.mp3", 0.7, 440.0)));
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    const auto start = Clock::now();
    ASSERT_TRUE(round == 1 ? player.Run() : player.SeekToStart());
    // Two minutes: a guard against a sound that never completes, not a measure of the machine's speed.
    while (completions < round && Clock::now() - start < std::chrono::minutes(2))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_EQ(completions, round);
    EXPECT_GT(seconds, 0.6);  // the device plays no faster than real time (and, on a busy machine, slower)
    EXPECT_EQ(player.GetState(), MediaState::kRunning);  // still running, at its end
    int64_t current = 0, stop = 0;
    player.GetPositions(&current, &stop);
    EXPECT_EQ(current, stop);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(completions, 2);  // once per run
}

TEST_F(MediaPlayerTest, FilesWithoutSoundAreRefusedAndANewFileReplacesTheOld) {
  auto mixer = std::make_shared<Mixer>(48000);
  MediaPlayer player(mixer);
  sound_testing::WriteBytes(folder_ / "text.mp3", std::vector<uint8_t>(3000, 'x'));
  sound_testing::WriteBytes(folder_ / "empty.wav", {});
  EXPECT_FALSE(player.Open(folder_ / "text.mp3"));
  EXPECT_FALSE(player.Open(folder_ / "empty.wav"));
  EXPECT_FALSE(player.Open(folder_ / "missing.mp3"));
  EXPECT_FALSE(player.HasSource());
  EXPECT_FALSE(player.Run());
  ASSERT_TRUE(player.Open(Mp3("one.mp3", 2.0, 440.0)));
  ASSERT_TRUE(player.Run());
  ASSERT_TRUE(player.Open(Mp3("two.mp3", 1.0, 440.0)));
  EXPECT_EQ(player.GetState(), MediaState::kStopped);
  EXPECT_NEAR(static_cast<double>(player.GetDuration()) / kUnitsPerSecond, 1.0, 0.1);
  EXPECT_EQ(mixer->PlayingCount(), 0u);  // the first file's sound went with it
}

}  // namespace
