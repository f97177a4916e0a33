// The program with its sounding back end on SDL's dummy audio device: a playlist of Ogg Vorbis, FLAC, WAV and
// MP3 tracks, with a file that does not decode among them, plays in order and round again. Where it can make no
// private folder, no track or sound item is named after a file of the shared temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>

#include "app/player_process.h"
#include "app/program.h"
#include "archive_writer/records_audio.h"
#include "document/document_fixture.h"
#include "platform/sound/sound_fixtures.h"
#include "sound_writer/sound_writer.h"

namespace {

namespace fs = std::filesystem;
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
  // The tracks play at the device's pace: five minutes is a guard against a playlist that stops, not a measure.
  const auto start = std::chrono::steady_clock::now();
  while (order.size() < 6 && std::chrono::steady_clock::now() - start < std::chrono::minutes(5)) {
    program.Step();
    const int now = static_cast<int>(std::lround(program.Player().trackVolumeFactor * 100));
    if (now != order.back()) order.push_back(now);
  }
  EXPECT_EQ(order, (std::vector<int>{91, 92, 93, 94, 91, 92}));
}

// A silent back end that ends the process with kFileNamed when it is given any file to play.
constexpr int kFileNamed = 3;

class NoFileBackend final : public PlaylistBackend {
 public:
  bool CreateGraph() override { return true; }
  bool HasGraph() const override { return true; }
  void StopAudioPlayback() override {}
  bool PlayFlacFile(const qvk_string& path) override { return Named(path); }
  bool PlayOggFile(const qvk_string& path) override { return Named(path); }
  bool PlayThroughGraph(const qvk_string& path) override { return Named(path); }
  bool RenderFileAndRun(const qvk_string& path) override { return Named(path); }
  void SetGraphVolume(long) override {}
  bool HasBuffer() const override { return false; }
  void SetBufferVolume(long) override {}
  bool GetEvent(long*) override { return false; }

 private:
  static bool Named(const qvk_string& path) {
    std::fprintf(stderr, "given %s\n", platform::Utf8FromUtf16(path).c_str());
    _exit(kFileNamed);
  }
};

// What TMPDIR names where the program can make no private folder.
enum class Temporary { kFolderNotWritable, kFile, kBelowAFile };

// In a folder of its own, a project of a track and a sound item whose stored names are "a0.wav" and "a0.mp3", and
// the temporary folder of `kind`; the folder not writable holds files of those names, as another user's in a
// shared temporary folder. The program started on the project with TMPDIR naming that temporary folder, without
// the capabilities that let root write where permission bits refuse it: exits with 0 once its first slide is built
// and its playlist started.
[[noreturn]] void StartWithTemporaryFolder(Temporary kind) {
  const fs::path folder = fs::temp_directory_path() / ("tessaroll_shared_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::vector<int16_t> tone = sound_testing::Tone(44100, 2, 0.3, 440.0);
  archive_writer::SlideShowRecord root;
  root.slides = {Slide(1, 10, 1)};
  archive_writer::Mp3ItemRecord sound;
  sound.file.name = u"D:\\sounds\\a0.mp3";
  sound.file.data = std::vector<uint8_t>(64, 1);
  root.slides[0].items.push_back(
      [sound](archive_writer::ArchiveWriter& w) { archive_writer::WriteMp3Item(w, sound); });
  archive_writer::AudioFileRecord track;
  track.file.name = u"C:\\music\\a0.wav";
  const std::vector<uint8_t> trackBytes = sound_writer::WavFile(tone, 44100, 2);
  track.file.data = trackBytes;
  root.audio = {track};
  const fs::path project = folder / "project.qtz";
  if (!sound_testing::WriteBytes(project, ProjectBytes(root))) _exit(5);
  const fs::path shared = folder / "shared";
  const fs::path file = folder / "file";
  fs::create_directory(shared);
  sound_testing::WriteBytes(shared / "a0.wav", trackBytes);
  sound_testing::WriteBytes(shared / "a0.mp3", std::vector<uint8_t>(64, 2));
  chmod(shared.c_str(), 0555);
  std::ofstream(file) << "not a folder";
  const fs::path temporary = kind == Temporary::kFolderNotWritable ? shared
                             : kind == Temporary::kFile            ? file
                                                                   : file / "below";
  setenv("TMPDIR", temporary.c_str(), 1);
  if (!player_testing::PlayerProcess::DropFileAccessOverride()) _exit(125);
  const qvk_string path = platform::WideFromPath(project);
  bool started = false;
  {
    Program program(std::make_unique<NoFileBackend>());
    started = program.CreateMainWindow(&path);
  }
  chmod(shared.c_str(), 0755);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  _exit(started ? 0 : 4);
}

// Where no private folder can be made (TMPDIR a folder the user may not write, holding files of the names the
// project's track and sound item would take; TMPDIR a file, or a path below one), the track is skipped and the
// sound item stays silent, each with a line on stderr that names it, and neither is named after a file of the
// shared folder: no file at all reaches the playlist's back end. Both once took the shared folder itself, and
// played another user's file.
TEST(PlaylistSound, WithoutAPrivateFolderNothingIsTakenFromTheSharedFolder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  platform::SetModuleSearchPath({fs::path(TESSAROLL_COMMON_RES_DLL).parent_path()});
  // The sound item's slide is built before the playlist is extracted.
  const std::string lines =
      "sound item \"D:.sounds.a0.mp3\" silent: no private folder could be made in .*"
      "track \"C:.music.a0.wav\" skipped: no private folder could be made in ";
  for (const Temporary kind : {Temporary::kFolderNotWritable, Temporary::kFile, Temporary::kBelowAFile}) {
    SCOPED_TRACE(static_cast<int>(kind));
    EXPECT_EXIT(StartWithTemporaryFolder(kind), ::testing::ExitedWithCode(0), lines);
  }
}

}  // namespace
