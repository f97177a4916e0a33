// The kept-open project file: what counts as a change under the reader (its bytes then read as lost) and what
// does not (the file it opened is read as it was).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/module/kept_file.h"

namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes, std::ios::openmode mode) {
  std::fstream(path, std::ios::binary | std::ios::out | mode)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(KeptFile, AFileWrittenOverInPlaceIsChangedOneRenamedOrRemovedIsNot) {
  const fs::path folder = fs::temp_directory_path() / ("tessaroll_kept_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path path = folder / "show.qtz";
  std::vector<uint8_t> original(20000), other(30000);
  for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i * 7);
  for (size_t i = 0; i < other.size(); ++i) other[i] = static_cast<uint8_t>(i * 13 + 1);
  std::vector<uint8_t> sameSize = original;
  for (uint8_t& byte : sameSize) byte ^= 0x5A;

  // The modification time of each file as it is opened.
  constexpr timespec kOpenedAt = {1'000'000'000, 0};
  // Whether the file system keeps a file's time to the nanosecond (a row that moves the nanoseconds alone can
  // only be told where it does).
  bool nanosecondsKept = true;
  struct Case {
    const char* name;
    std::function<void()> change;
    bool changed;
  };
  const Case cases[] = {
      // A copy of another file onto the name truncates the same file and writes it anew.
      {"another file copied over it", [&] { WriteFile(path, other, std::ios::trunc); }, true},
      {"its bytes overwritten where they lie", [&] { WriteFile(path, sameSize, std::ios::in); }, true},
      {"one byte overwritten",
       [&] {
         std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
         file.seekp(15000);
         file.put('x');
       },
       true},
      // Written over within the second it was opened (its size kept): only the nanoseconds of its time move.
      {"written over within the second it was opened",
       [&] {
         WriteFile(path, sameSize, std::ios::in);
         const timespec within[2] = {{0, UTIME_OMIT}, {kOpenedAt.tv_sec, kOpenedAt.tv_nsec + 500'000'000}};
         ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), within, 0), 0);
         struct stat info {};
         ASSERT_EQ(::stat(path.c_str(), &info), 0);
         nanosecondsKept = info.st_mtim.tv_nsec == within[1].tv_nsec;
       },
       true},
      {"cut short", [&] { fs::resize_file(path, 10000); }, true},
      {"grown",
       [&] {
         WriteFile(path, {1, 2, 3}, std::ios::app);
       },
       true},
      {"renamed, another file put in its place",
       [&] {
         fs::rename(path, folder / "old.qtz");
         WriteFile(path, other, std::ios::trunc);
       },
       false},
      {"removed", [&] { fs::remove(path); }, false},
      {"made read-only", [&] { fs::permissions(path, fs::perms::owner_read); }, false},
      {"nothing", [] {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path);
    WriteFile(path, original, std::ios::trunc);
    // Written a while ago: a write now moves the modification time, however coarse the file system's clock.
    const timespec times[2] = {{0, UTIME_OMIT}, kOpenedAt};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    int error = 0;
    const std::shared_ptr<platform::KeptFile> file = platform::KeptFile::Open(path, error);
    ASSERT_TRUE(file);
    std::vector<uint8_t> read(1000);
    ASSERT_TRUE(file->ReadAt(12000, read.data(), read.size()));
    nanosecondsKept = true;
    c.change();
    if (!nanosecondsKept) {
      std::cout << "[ note ] " << c.name << ": the file system keeps no nanoseconds, not told\n";
      continue;
    }
    EXPECT_EQ(file->Changed(), c.changed);
    EXPECT_EQ(file->Holds(12000, 1000), !c.changed);
    EXPECT_EQ(file->Holds(0, 1000), !c.changed);
    error = 0;
    std::fill(read.begin(), read.end(), 0);
    EXPECT_EQ(file->ReadAt(12000, read.data(), read.size(), &error), !c.changed);
    if (c.changed) {
      // Cut short before the bytes: the file ends early; otherwise it changed.
      EXPECT_EQ(error, std::string(c.name) == "cut short" ? 0 : platform::KeptFile::kChangedError);
    } else {
      EXPECT_EQ(error, 0);
      EXPECT_TRUE(std::equal(read.begin(), read.end(), original.begin() + 12000));
    }
    // Once changed, changed for good: the original bytes written back do not make it the file opened again.
    if (c.changed && fs::exists(path)) {
      WriteFile(path, original, std::ios::trunc);
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
      EXPECT_TRUE(file->Changed());
      EXPECT_FALSE(file->ReadAt(0, read.data(), read.size()));
    }
    std::error_code ignored;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(folder);
}

}  // namespace
