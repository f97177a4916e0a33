// The program with its sounding back end on SDL's dummy audio device: a playlist of Ogg Vorbis, FLAC, WAV and
// MP3 tracks, with a file that does not decode among them, plays in order and round again.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "app/program.h"
#include "document/document_fixture.h"
#include "platform/sound/sound_fixtures.h"
#include "sound_writer/sound_writer.h"

namespace {

using namespace document_testing;

TEST(PlaylistSound, TracksOfEveryFormatPlayInTurn) {
  platform::SetModuleSearchPath({std::filesystem::path(TESSAROLL_COMMON_RES_DLL).parent_path()});
  sound_testing::ScratchFolder folder;
  const std::vector<int16_t> tone = sound_testing::Tone(44100, 2, 0.3, 440.0);
  ASSERT_TRUE(sound_testing::EncodeFile(folder / "t.ogg", tone, 44100, 2, "ogg", "libvorbis"));
  ASSERT_TRUE(sound_testing::EncodeMp3(folder / "t.mp3", tone, 44100, 2));
  // Each track is told by its volume percent.
  auto track = [](std::u16string name, std::vector<uint8_t> bytes, uint32_t volume) {
    archive_writer::AudioFileRecord entry;
    entry.file.name = u"D:\\tracks\\" + name;
    entry.file.data = std::move(bytes);
    entry.volume = volume;
    return entry;
  };
  archive_writer::SlideShowRecord root;
  root.slides = {Slide(1, 10, 1)};
  root.audio = {track(u"a.ogg", sound_testing::ReadBytes(folder / "t.ogg"), 91),
                track(u"b.flac", sound_writer::FlacFile(tone, 44100, 2), 92),
                track(u"broken.ogg", std::vector<uint8_t>(3000, 7), 99),
                track(u"c.wav", sound_writer::WavFile(tone, 44100, 2), 93),
                track(u"d.mp3", sound_testing::ReadBytes(folder / "t.mp3"), 94)};
  ASSERT_TRUE(sound_testing::WriteBytes(folder / "playlist.qtz", ProjectBytes(root)));
  const qvk_string project = platform::WideFromPath(folder / "playlist.qtz");

  Program program;
  ASSERT_TRUE(program.CreateMainWindow(&project));
  std::vector<int> order = {static_cast<int>(std::lround(program.Player().trackVolumeFactor * 100))};
  const auto start = std::chrono::steady_clock::now();
  while (order.size() < 6 && std::chrono::steady_clock::now() - start < std::chrono::seconds(40)) {
    program.Step();
    const int now = static_cast<int>(std::lround(program.Player().trackVolumeFactor * 100));
    if (now != order.back()) order.push_back(now);
  }
  EXPECT_EQ(order, (std::vector<int>{91, 92, 93, 94, 91, 92}));
}

}  // namespace
