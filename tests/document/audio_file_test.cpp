/*
 * Checks playlist entries from their stored record to the file they are played from. The record
 * tests feed bytes through ReadEntry and compare the fields; the extraction tests fill entries by
 * hand, extract them alone or as a playlist, and look at the resulting path, the bytes on disk and
 * the emptied blob. Extracted files land in one private folder shared by these tests, so file
 * names chosen in one test can meet those of another. The last test runs in a child process
 * because it sends itself a signal.
 */
#include "document/audio_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "archive_writer/records_document.h"
#include "core/archive.h"
#include "platform/module/kept_file.h"
#include "platform/sys/termination_requests.h"

namespace {

namespace fs = std::filesystem;
using archive_writer::AudioFileRecord;

// Reads the record of one playlist entry (after its class name and version) from `bytes`.
DS_AudioFile ReadEntry(const std::vector<uint8_t>& bytes, uint32_t version) {
  ResourceBuffer buffer;
  buffer.SetMemory(bytes);
  DS_IOF_Archive archive(&buffer);
  qvk_string name;
  uint32_t storedVersion = 0;
  // The class name and version precede the body, so they have to be consumed before ReadBody,
  // which is given the version to know which fields follow.
  archive.ReadClassHeader(name, storedVersion);
  EXPECT_EQ(name, u"DS_AudioFile");
  EXPECT_EQ(storedVersion, version);
  DS_AudioFile entry;
  entry.ReadBody(archive, storedVersion);
  EXPECT_FALSE(buffer.Failed());
  // Nothing may be left over: a reader that skips a field of this version would otherwise go
  // unnoticed.
  EXPECT_EQ(buffer.Remaining(), 0u);
  return entry;
}

ByteBlob Blob(std::u16string name, std::vector<uint8_t> bytes) {
  ByteBlob blob;
  blob.name = std::move(name);
  blob.data = std::move(bytes);
  return blob;
}

// A file that cannot be opened gives an empty vector, so comparing with expected bytes also proves
// that the file exists.
std::vector<uint8_t> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AudioFileRecord, HandWrittenVersionThree) {
  // "DS_AudioFile" v3: label "L", blob of 2 bytes named "a.ogg", volume 50, floats 1.5 and -2.
  std::vector<uint8_t> bytes = {0xFF, 0xFE, 0xFF, 12};
  // Strings are a three-byte marker, a count of characters (12 here) and two bytes for each
  // character, low byte first; the high byte is 0 for these ASCII names.
  for (char16_t c : std::u16string(u"DS_AudioFile")) bytes.insert(bytes.end(), {uint8_t(c), 0});
  bytes.insert(bytes.end(),
               {3, 0, 0, 0, 0xFF, 0xFE, 0xFF, 1, 'L', 0, 2, 0, 0, 0, 0xAB, 0xCD, 0xFF, 0xFE, 0xFF, 5});
  for (char16_t c : std::u16string(u"a.ogg")) bytes.insert(bytes.end(), {uint8_t(c), 0});
  // Little-endian values: 50 is the volume in percent, 0x3FC00000 is 1.5f and 0xC0000000 is -2.0f.
  bytes.insert(bytes.end(), {50, 0, 0, 0, 0, 0, 0xC0, 0x3F, 0, 0, 0, 0xC0});
  const DS_AudioFile entry = ReadEntry(bytes, 3);
  EXPECT_EQ(entry.label, u"L");
  EXPECT_EQ(entry.Path(), u"a.ogg");
  EXPECT_EQ(entry.file.data, (std::vector<uint8_t>{0xAB, 0xCD}));
  EXPECT_FLOAT_EQ(entry.VolumeFactor(), 0.5f);
  EXPECT_EQ(entry.first.value, 1.5f);
  EXPECT_EQ(entry.second.value, -2.0f);
}

TEST(AudioFileRecord, FieldsOfEachVersion) {
  struct Case {
    uint32_t version;
    float factor, first, second;
  };
  // The record carries 30, 7 and 8 in each case, but version 1 yields neither volume nor floats
  // and falls back to factor 1, version 2 adds the volume (30 / 100 = 0.3), and version 3 adds
  // both floats.
  for (const Case& c : {Case{1, 1.0f, 0.0f, 0.0f}, Case{2, 0.3f, 0.0f, 0.0f}, Case{3, 0.3f, 7.0f, 8.0f}}) {
    SCOPED_TRACE(c.version);
    AudioFileRecord record{c.version, u"label", Blob(u"C:\\music\\x.mp3", {1, 2, 3}), 30, 7.0f, 8.0f};
    archive_writer::ArchiveWriter w;
    archive_writer::WriteAudioFile(w, record);
    const DS_AudioFile entry = ReadEntry(w.TakeData(), c.version);
    EXPECT_EQ(entry.label, u"label");
    EXPECT_EQ(entry.Path(), u"C:\\music\\x.mp3");
    EXPECT_EQ(entry.file.data.Size(), 3u);
    EXPECT_FLOAT_EQ(entry.VolumeFactor(), c.factor);
    EXPECT_EQ(entry.first.value, c.first);
    EXPECT_EQ(entry.second.value, c.second);
  }
}

TEST(AudioFileExtraction, StoredNamesBecomeOneComponentInThePrivateFolder) {
  struct Case {
    std::u16string stored, expected;
  };
  // Both kinds of slash separate components and only the last component counts; when that is
  // empty, "." or "..", the name "track" is used in its place.
  const Case cases[] = {
      {u"C:\\music\\song.ogg", u"song.ogg"},
      {u"a\\..\\..\\escape.flac", u"escape.flac"},
      {u"../../escape2.mp3", u"escape2.mp3"},
      {u"sub/dir\\mixed.wav", u"mixed.wav"},
      {u"dir\\..", u"track"},
      {u".", u"track"},
      {u"ends\\with\\", u"track"},
      {u"", u"track"},
  };
  const fs::path folder = document::PrivateTempFolder();
  ASSERT_FALSE(folder.empty());
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  // Only the owner may read, write or enter the folder.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Four of the cases write "track" one after the other. Each entry is extracted on its own, so
  // the later file replaces the earlier one instead of getting a number as it would within a
  // playlist.
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf8FromUtf16(c.stored));
    DS_AudioFile entry;
    entry.file = Blob(c.stored, {9, 8, 7});
    entry.ExtractToTempFile();
    const fs::path expected = folder / platform::PathFromWide(c.expected);
    EXPECT_EQ(entry.Path(), platform::WideFromPath(expected));
    // Once written, the bytes are dropped from memory and the path alone leads to the track.
    EXPECT_TRUE(entry.file.Empty());
    EXPECT_EQ(FileBytes(expected), (std::vector<uint8_t>{9, 8, 7}));
  }
}

TEST(AudioFileExtraction, ExistingStoredFileIsKeptAndNoBytesMeansNothing) {
  const fs::path existing = fs::temp_directory_path() / ("tessaroll_audio_" + std::to_string(::getpid()));
  // The temporary stream closes at the end of this statement, so the "x" is on disk before the
  // extraction looks for the file.
  std::ofstream(existing) << "x";
  DS_AudioFile kept;
  // The stored bytes differ from the file's "x", which lets the check below tell a kept file from
  // an overwritten one.
  kept.file = Blob(platform::WideFromPath(existing), {1, 2});
  kept.ExtractToTempFile();
  EXPECT_EQ(kept.Path(), platform::WideFromPath(existing));
  EXPECT_TRUE(kept.file.Empty());
  EXPECT_EQ(FileBytes(existing), (std::vector<uint8_t>{'x'}));
  fs::remove(existing);

  DS_AudioFile empty;
  empty.file.name = u"C:\\nothing.ogg";
  empty.ExtractToTempFile();
  EXPECT_EQ(empty.Path(), u"C:\\nothing.ogg");
  EXPECT_FALSE(fs::exists(document::PrivateTempFolder() / "nothing.ogg"));
}

TEST(AudioFileExtraction, ALinkInTheFolderIsReplacedNotFollowed) {
  const fs::path outside = fs::temp_directory_path() / ("tessaroll_victim_" + std::to_string(::getpid()));
  std::ofstream(outside) << "keep";
  const fs::path planted = document::PrivateTempFolder() / "linked.mp3";
  // create_symlink throws if the name is taken, so no earlier test may leave a linked.mp3 in this
  // folder.
  fs::create_symlink(outside, planted);
  DS_AudioFile entry;
  entry.file = Blob(u"D:\\linked.mp3", {5, 5});
  entry.ExtractToTempFile();
  EXPECT_EQ(FileBytes(outside), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_FALSE(fs::is_symlink(planted));
  EXPECT_EQ(FileBytes(planted), (std::vector<uint8_t>{5, 5}));
  fs::remove(outside);

  // The same name extracted again (a reloaded project) replaces the earlier file.
  DS_AudioFile again;
  // One byte replaces two, so leftovers of the earlier content would show.
  again.file = Blob(u"linked.mp3", {6});
  again.ExtractToTempFile();
  EXPECT_EQ(FileBytes(planted), (std::vector<uint8_t>{6}));
}

TEST(AudioFileExtraction, EntriesOfOnePlaylistWithOneNameGetFilesOfTheirOwn) {
  std::vector<DS_SafePtr<DS_AudioFile>> playlist;
  // Each entry gets a byte of its own, equal to its position plus one. The bytes must differ,
  // since entries with equal bytes and extension would share a file, and the loop below relies on
  // the numbering.
  auto add = [&playlist](std::u16string stored, uint8_t byte) {
    DS_SafePtr<DS_AudioFile> entry(new DS_AudioFile());
    entry->file = Blob(std::move(stored), {byte});
    playlist.push_back(entry);
  };
  add(u"C:\\a\\song.ogg", 1);
  add(u"D:\\b\\song.ogg", 2);
  add(u"song-2.ogg", 3);  // the name the second one took
  add(u"E:\\song.ogg", 4);
  add(u"x\\.hidden", 5);
  add(u"y\\.hidden", 6);
  // The second song.ogg becomes song-2.ogg, so the third, stored under that very name, becomes
  // song-2-2.ogg; the fourth finds song.ogg and song-2.ogg taken and gets song-3.ogg. In ".hidden"
  // the leading dot starts no extension, so the number goes to the end.
  document::ExtractPlaylist(playlist);
  const fs::path folder = document::PrivateTempFolder();
  const char* expected[] = {"song.ogg", "song-2.ogg", "song-2-2.ogg", "song-3.ogg", ".hidden", ".hidden-2"};
  for (size_t i = 0; i < playlist.size(); ++i) {
    SCOPED_TRACE(expected[i]);
    EXPECT_EQ(playlist[i]->Path(), platform::WideFromPath(folder / expected[i]));
    EXPECT_EQ(FileBytes(folder / expected[i]), (std::vector<uint8_t>{static_cast<uint8_t>(i + 1)}));
  }
}

// A track stored many times (a playlist that repeats a song) is written once: entries holding the same bytes
// under the same extension name one file, whatever their stored names; other bytes, or another extension, get
// files of their own. Each entry once wrote a file of its own.
TEST(AudioFileExtraction, EntriesHoldingOneTracksBytesNameOneFile) {
  std::vector<DS_SafePtr<DS_AudioFile>> playlist;
  auto add = [&playlist](std::u16string stored, std::vector<uint8_t> bytes) {
    DS_SafePtr<DS_AudioFile> entry(new DS_AudioFile());
    entry->file = Blob(std::move(stored), std::move(bytes));
    playlist.push_back(entry);
  };
  add(u"C:\\a\\repeat.ogg", {7, 7, 7});
  add(u"D:\\b\\again.ogg", {7, 7, 7});
  add(u"repeat.ogg", {7, 7, 8});
  add(u"repeat.flac", {7, 7, 7});
  add(u"E:\\repeat.ogg", {7, 7, 7});
  // The second and fifth entries match the first in bytes and extension and take its file. The
  // third differs in its last byte and needs repeat-2.ogg; the fourth has equal bytes but another
  // extension, so repeat.flac is still free for it.
  document::ExtractPlaylist(playlist);
  const fs::path folder = document::PrivateTempFolder();
  const char* expected[] = {"repeat.ogg", "repeat.ogg", "repeat-2.ogg", "repeat.flac", "repeat.ogg"};
  for (size_t i = 0; i < playlist.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(playlist[i]->Path(), platform::WideFromPath(folder / expected[i]));
    EXPECT_TRUE(playlist[i]->file.Empty());
  }
  EXPECT_EQ(FileBytes(folder / "repeat.ogg"), (std::vector<uint8_t>{7, 7, 7}));
  EXPECT_EQ(FileBytes(folder / "repeat-2.ogg"), (std::vector<uint8_t>{7, 7, 8}));
  EXPECT_FALSE(fs::exists(folder / "again.ogg"));
  // The fifth entry is the one that would have needed this name, had it been written again.
  EXPECT_FALSE(fs::exists(folder / "repeat-3.ogg"));
}

// Tracks whose bytes lie in a project file are read from it one at a time as the playlist is extracted; a track
// its file no longer holds (cut short under the player) is passed over with one line, and the others (here from a
// file left as it was) go on.
TEST(AudioFileExtraction, ATrackTheProjectFileNoLongerHoldsIsSkippedWithALine) {
  const fs::path project = fs::temp_directory_path() / ("tessaroll_cut_" + std::to_string(::getpid()));
  const fs::path kept = fs::temp_directory_path() / ("tessaroll_kept_" + std::to_string(::getpid()));
  constexpr uint32_t kSize = StoredBytes::kLeftInFileBytes;
  std::vector<uint8_t> bytes(2 * kSize);
  // The first kSize bytes are 1 and the next kSize are 2, so the content tells which track was
  // read.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i / kSize + 1);
  std::vector<std::shared_ptr<platform::KeptFile>> files;
  // The order matters: the first playlist entry takes its bytes from the first file, the second
  // from the other one.
  for (const fs::path& path : {kept, project}) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    int error = 0;
    files.push_back(platform::KeptFile::Open(path, error));
    ASSERT_TRUE(files.back());
  }
  std::vector<DS_SafePtr<DS_AudioFile>> playlist;
  for (const char16_t* name : {u"held.ogg", u"cut.ogg"}) {
    playlist.emplace_back(new DS_AudioFile());
    playlist.back()->file.name = name;
    // The entry is already in the list, so size() - 1 is its own index: held.ogg lies at offset 0
    // of the kept file, cut.ogg at offset kSize of the project file.
    playlist.back()->file.data =
        StoredBytes::InFile(files[playlist.size() - 1], (playlist.size() - 1) * kSize, kSize);
  }
  // The second track spans kSize to 2 x kSize, so half of it remains; a partial read has to count
  // as lost too.
  fs::resize_file(project, kSize + kSize / 2);
  testing::internal::CaptureStderr();
  document::ExtractPlaylist(playlist);
  const std::string errors = testing::internal::GetCapturedStderr();
  // Removed only after the extraction, which reads the tracks from these files.
  fs::remove(project);
  fs::remove(kept);
  const fs::path held = document::PrivateTempFolder() / "held.ogg";
  EXPECT_EQ(playlist[0]->Path(), platform::WideFromPath(held));
  EXPECT_EQ(FileBytes(held), std::vector<uint8_t>(kSize, 1));
  // The skipped track loses its path as well as its bytes, so nothing later tries to open
  // "cut.ogg".
  EXPECT_TRUE(playlist[1]->Path().empty());
  EXPECT_TRUE(playlist[1]->file.Empty());
  EXPECT_FALSE(fs::exists(document::PrivateTempFolder() / "cut.ogg"));
  EXPECT_EQ(errors, std::string("tessaroll: track \"cut.ogg\" skipped: ") + StoredBytes::kLostReason + "\n");
}

// A SIGTERM taken before a playlist is extracted: the extraction ends before its next track, which keeps its
// bytes. Checked in a child process, whose watcher ends it 150 ms after the signal with the code of a
// passed check as well, in case this machine is slower than that.
constexpr int kExtractionAbandoned = 3;

[[noreturn]] void ExtractAfterARequest() {
  // The signal handling has to be set up before kill: by default SIGTERM would end the process by
  // signal, which the check for an exit code does not accept.
  platform::HoldTerminationSignals();
  platform::SetForcedEndExitCode(kExtractionAbandoned);
  platform::ArmTerminationRequests();
  kill(getpid(), SIGTERM);
  while (!platform::TakeTerminationRequest()) usleep(1000);
  std::vector<DS_SafePtr<DS_AudioFile>> playlist;
  for (const char16_t* name : {u"a.ogg", u"b.ogg"}) {
    playlist.emplace_back(new DS_AudioFile());
    playlist.back()->file = Blob(name, {1});
  }
  try {
    document::ExtractPlaylist(playlist);
  } catch (const platform::TerminationRequested&) {
    // The request is already taken when the extraction starts, so even the first track must be
    // untouched: its stored name and its bytes are both still there. _exit leaves without running
    // destructors or exit handlers.
    _exit(playlist[0]->Path() == u"a.ogg" && !playlist[0]->file.Empty() ? kExtractionAbandoned : 1);
  }
  // Reached when the whole playlist was extracted without the exception, which is a failure.
  _exit(1);
}

TEST(AudioFileExtraction, ASignalEndsThePlaylistsExtractionBeforeItsNextTrack) {
  // In this style the child starts the test program afresh and runs this test alone, instead of
  // going on from a fork of a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExtractAfterARequest(), ::testing::ExitedWithCode(kExtractionAbandoned), "");
}

}  // namespace
