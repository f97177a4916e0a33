// The playlist's back ends on SDL's dummy audio device: each format plays its track to the end and then
// completes, files that do not decode are refused, a completion of a track stopped since is dropped, and
// the start, stop and restart of FLAC streams, and the level of a mono tone through each back end.
#include "audio/playlist_playback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/sound/sound_fixtures.h"
#include "sound_writer/sound_writer.h"

namespace {

using Clock = std::chrono::steady_clock;
using sound_testing::Tone;

class PlaylistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<int16_t> tone = Tone(44100, 2, kSeconds, 440.0);
    ASSERT_TRUE(sound_testing::WriteBytes(folder_ / "t.flac", sound_writer::FlacFile(tone, 44100, 2)));
    ASSERT_TRUE(sound_testing::WriteBytes(folder_ / "t.wav", sound_writer::WavFile(tone, 44100, 2)));
    ASSERT_TRUE(sound_testing::EncodeFile(folder_ / "t.ogg", tone, 44100, 2, "ogg", "libvorbis"));
    ASSERT_TRUE(sound_testing::EncodeMp3(folder_ / "t.mp3", tone, 44100, 2));
    sound_testing::WriteBytes(folder_ / "bad.flac", std::vector<uint8_t>(4000, 0x33));
    sound_testing::WriteBytes(folder_ / "bad.ogg", std::vector<uint8_t>(4000, 0x33));
    sound_testing::WriteBytes(folder_ / "bad.mp3", std::vector<uint8_t>(4000, 0x33));
  }

  qvk_string Path(const std::string& name) const { return platform::WideFromPath(folder_ / name); }

  // Seconds until the next completion event is queued; a negative value when none comes within two minutes (a
  // guard against a track that never completes, not a measure: the device plays at its pace, slower when busy).
  double WaitForCompletion(Clock::time_point start) {
    while (Clock::now() - start < kDeviceGuard) {
      long code = 0;
      if (playback_.GetEvent(&code)) {
        EXPECT_EQ(code, audio::kEventComplete);
        return std::chrono::duration<double>(Clock::now() - start).count();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1.0;
  }

  static constexpr double kSeconds = 0.4;
  // How long the device may take to play what a case waits for: a guard against a device or a stream that stops.
  static constexpr std::chrono::minutes kDeviceGuard{2};
  sound_testing::ScratchFolder folder_;
  std::atomic<int> notified_{0};
  audio::PlaylistPlayback playback_{[this] { ++notified_; }};
};

TEST_F(PlaylistTest, EveryFormatPlaysItsTrackToTheEndAndThenCompletes) {
  ASSERT_TRUE(playback_.CreateGraph());
  for (const char* name : {"t.ogg", "t.flac", "t.mp3", "t.wav", "t.flac"}) {
    SCOPED_TRACE(name);
    playback_.StopAudioPlayback();
    const auto start = Clock::now();
    const std::string file = name;
    bool started = false;
    if (file.ends_with(".flac")) {
      started = playback_.PlayFlacFile(Path(name));
    } else if (file.ends_with(".ogg")) {
      started = playback_.PlayOggFile(Path(name));
    } else {
      started = playback_.PlayAudioThroughDirectShow(playback_.AddSourceFilter(Path(name)));
    }
    ASSERT_TRUE(started);
    EXPECT_EQ(playback_.HasBuffer(), !file.ends_with(".mp3") && !file.ends_with(".wav"));
    const double seconds = WaitForCompletion(start);
    EXPECT_GT(seconds, kSeconds - 0.05);  // no sooner than its sound has played (-1: it never completed)
    long code = 0;
    EXPECT_FALSE(playback_.GetEvent(&code));  // one event a track
  }
  EXPECT_GE(notified_, 5);
}

TEST_F(PlaylistTest, FilesThatDoNotDecodeAreRefused) {
  ASSERT_TRUE(playback_.CreateGraph());
  EXPECT_FALSE(playback_.PlayFlacFile(Path("bad.flac")));
  EXPECT_FALSE(playback_.PlayOggFile(Path("bad.ogg")));
  EXPECT_FALSE(playback_.PlayAudioThroughDirectShow(playback_.AddSourceFilter(Path("bad.mp3"))));
  EXPECT_FALSE(playback_.RenderFileAndRun(Path("bad.mp3")));
  EXPECT_FALSE(playback_.PlayFlacFile(Path("missing.flac")));
  EXPECT_FALSE(playback_.PlayOggFile(u""));
  EXPECT_FALSE(playback_.HasBuffer());
}

TEST_F(PlaylistTest, ACompletionOfAStoppedTrackIsDropped) {
  ASSERT_TRUE(playback_.PlayOggFile(Path("t.ogg")));
  const auto start = Clock::now();
  while (notified_ == 0 && Clock::now() - start < kDeviceGuard)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(notified_, 1);
  playback_.StopAudioPlayback();  // before the main loop took the event
  long code = 0;
  EXPECT_FALSE(playback_.GetEvent(&code));
}

TEST_F(PlaylistTest, FlacStreamsStartStopAndRestartWhilePlaying) {
  // Stops in every phase: right after the start, during the pre-filled second, after a refill, and by a new
  // track replacing a stream that plays. Each comes once the device has taken that much of the stream, however
  // long that takes on a busy machine.
  ASSERT_TRUE(sound_testing::WriteBytes(folder_ / "long.flac",
                                        sound_writer::FlacFile(Tone(22050, 2, 3.0, 440.0), 22050, 2)));
  const struct {
    int playedMs;  // of the stream, taken by the device
    bool stop;     // else the next track replaces the stream
  } phases[] = {{0, true}, {5, false}, {300, true}, {1100, true}, {50, true}, {0, true}};
  for (const auto& phase : phases) {
    SCOPED_TRACE(phase.playedMs);
    ASSERT_TRUE(playback_.PlayFlacFile(Path("long.flac")));
    playback_.SetBufferVolume(-600);
    const std::shared_ptr<platform::sound::SoundBuffer> buffer = playback_.Buffer();
    EXPECT_EQ(buffer->GetVolume(), -600);
    const uint64_t played =
        uint64_t{buffer->Format().avgBytesPerSec} * static_cast<uint64_t>(phase.playedMs) / 1000;
    const auto start = Clock::now();
    while (buffer->PlayedBytes() < played && Clock::now() - start < kDeviceGuard)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_GE(buffer->PlayedBytes(), played);
    if (phase.stop) playback_.StopAudioPlayback();
  }
  playback_.StopFlacStream();
  EXPECT_FALSE(playback_.HasBuffer());
}

// A mono tone sounds at one level, in both channels, whichever back end plays it: the buffers of Ogg and
// FLAC tracks and the media graph of every other format alike (measured at the mixer).
TEST(PlaylistLevels, AMonoToneSoundsAtOneLevelThroughEveryBackEnd) {
  sound_testing::ScratchFolder folder;
  const std::vector<int16_t> tone = Tone(44100, 1, 1.0, 1000.0);  // half scale
  ASSERT_TRUE(sound_testing::WriteBytes(folder / "m.flac", sound_writer::FlacFile(tone, 44100, 1)));
  ASSERT_TRUE(sound_testing::WriteBytes(folder / "m.wav", sound_writer::WavFile(tone, 44100, 1)));
  ASSERT_TRUE(sound_testing::EncodeFile(folder / "m.ogg", tone, 44100, 1, "ogg", "libvorbis"));
  ASSERT_TRUE(sound_testing::EncodeMp3(folder / "m.mp3", tone, 44100, 1));
  auto mixer = std::make_shared<platform::sound::Mixer>(48000);
  audio::PlaylistPlayback playback({}, [mixer] { return mixer; });
  ASSERT_TRUE(playback.CreateGraph());
  for (const char* name : {"m.ogg", "m.flac", "m.wav", "m.mp3"}) {
    SCOPED_TRACE(name);
    playback.StopAudioPlayback();
    const std::string file = name;
    const qvk_string path = platform::WideFromPath(folder / name);
    bool started = false;
    if (file.ends_with(".flac")) {
      started = playback.PlayFlacFile(path);
    } else if (file.ends_with(".ogg")) {
      started = playback.PlayOggFile(path);
    } else {
      started = playback.PlayAudioThroughDirectShow(playback.AddSourceFilter(path));
    }
    ASSERT_TRUE(started);
    // 0.3 s into the track, past an encoder's start-up, within what every back end holds ready.
    std::vector<float> out(2 * 14400);
    mixer->Render(out.data(), 14400);
    const size_t skip = 4800;
    EXPECT_NEAR(sound_testing::ToneLevel(out.data() + 2 * skip, 9600, 2, 1000.0, 48000.0), 0.5, 0.03);
    EXPECT_NEAR(sound_testing::ToneLevel(out.data() + 2 * skip + 1, 9600, 2, 1000.0, 48000.0), 0.5, 0.03);
  }
  playback.StopAudioPlayback();
}

}  // namespace
