// What each format decodes to: FLAC sample for sample, Ogg Vorbis and MP3 to their length, and the length
// of a WAV item from its data size and byte rate.
#include "audio/decoders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/media/media_player.h"
#include "platform/sound/sound.h"
#include "platform/sound/sound_fixtures.h"
#include "sound_writer/sound_writer.h"

namespace {

using sound_testing::Tone;

TEST(Decoders, FlacGivesBackTheSamplesWritten) {
  struct Case {
    uint32_t rate;
    uint16_t channels;
    double seconds;
  };
  const Case cases[] = {{8000, 1, 1.0}, {44100, 2, 0.75}, {2000, 2, 0.3}};
  sound_testing::ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch");
    const std::vector<int16_t> samples = Tone(c.rate, c.channels, c.seconds, 300.0);
    const auto path = folder / "tone.flac";
    ASSERT_TRUE(sound_testing::WriteBytes(path, sound_writer::FlacFile(samples, c.rate, c.channels)));
    auto reader = audio::FlacReader::Open(path);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->SampleRate(), c.rate);
    EXPECT_EQ(reader->Channels(), c.channels);
    std::vector<int16_t> decoded(samples.size() + 100 * c.channels);
    // Odd request sizes, so that reads end inside the file's blocks.
    size_t frames = 0;
    while (size_t n = reader->ReadPcmFramesS16(333, decoded.data() + frames * c.channels)) frames += n;
    decoded.resize(frames * c.channels);
    EXPECT_EQ(decoded, samples);
  }
}

TEST(Decoders, OggAndMp3DecodeToTheirLength) {
  sound_testing::ScratchFolder folder;
  const std::vector<int16_t> samples = Tone(44100, 2, 1.5, 440.0);
  ASSERT_TRUE(sound_testing::EncodeFile(folder / "a.ogg", samples, 44100, 2, "ogg", "libvorbis"));
  ASSERT_TRUE(sound_testing::EncodeMp3(folder / "a.mp3", samples, 44100, 2));

  const audio::DecodedSound ogg = audio::DecodeOggFile(folder / "a.ogg", platform::sound::kMaxBufferBytes);
  EXPECT_EQ(ogg.rate, 44100u);
  EXPECT_EQ(ogg.channels, 2u);
  EXPECT_NEAR(static_cast<double>(ogg.Frames()), 66150.0, 2048.0);
  EXPECT_NEAR(sound_testing::ToneLevel(ogg.samples, 2, 440.0, 44100.0), 0.5, 0.05);
  // A bound on the bytes cuts a longer file short instead of trusting the length it claims.
  EXPECT_EQ(audio::DecodeOggFile(folder / "a.ogg", 4000).Frames(), 1000u);

  platform::media::MediaPlayer player(std::make_shared<platform::sound::Mixer>());
  ASSERT_TRUE(player.Open(folder / "a.mp3"));
  EXPECT_NEAR(static_cast<double>(player.GetDuration()) / platform::media::kUnitsPerSecond, 1.5, 0.1);
}

TEST(Decoders, FilesThatDoNotDecodeGiveNothing) {
  sound_testing::ScratchFolder folder;
  sound_testing::WriteBytes(folder / "noise.bin", std::vector<uint8_t>(5000, 0x5A));
  std::vector<uint8_t> cut = sound_writer::FlacFile(Tone(8000, 1, 1.0, 300.0), 8000, 1);
  cut.resize(30);  // inside the stream information
  sound_testing::WriteBytes(folder / "cut.flac", cut);
  // A pipe would block the first read for good: neither it nor a folder is opened.
  ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
  std::filesystem::create_directory(folder / "folder");
  platform::media::MediaPlayer player(std::make_shared<platform::sound::Mixer>());
  for (const char* name : {"noise.bin", "cut.flac", "missing", "pipe", "folder"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(audio::FlacReader::Open(folder / name), nullptr);
    EXPECT_EQ(audio::DecodeOggFile(folder / name, platform::sound::kMaxBufferBytes).Frames(), 0u);
    EXPECT_FALSE(player.Open(folder / name));
  }
}

}  // namespace
