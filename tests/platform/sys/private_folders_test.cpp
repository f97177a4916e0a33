// The private folders' mark of a living run, and which folders a start takes for those of runs that ended.
#include "platform/sys/private_folders.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

class PrivateFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("tessaroll_private_folders_" + std::to_string(::getpid()));
    fs::remove_all(base_);
    fs::create_directories(base_);
  }
  void TearDown() override { fs::remove_all(base_); }

  // A folder as a run that ended leaves it: marked by a process that has ended since, with a file in it.
  fs::path EndedRun() {
    const pid_t child = fork();
    if (child == 0) {
      const platform::LiveFolder folder(base_.string(), "tessaroll-XXXXXX");
      std::ofstream(fs::path(folder.Path()) / "track.ogg") << "t";
      _exit(folder.Path().empty() ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const auto& entry : fs::directory_iterator(base_)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("tessaroll-") && !marked_.contains(name)) {
        marked_.insert(name);
        return entry.path();
      }
    }
    ADD_FAILURE() << "the ended run left no folder";
    return {};
  }

  // A folder holding a marker file, as a run's, but never locked by one.
  fs::path MarkedFolder(const fs::path& path) {
    fs::create_directories(path);
    std::ofstream(path / platform::kLiveFolderMarker);
    return path;
  }

  std::vector<std::string> Ended() const {
    std::vector<std::string> names;
    for (const std::string& path : platform::FoldersOfEndedRuns(base_.string(), "tessaroll-"))
      names.push_back(fs::path(path).filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path base_;
  std::set<std::string> marked_;
};

TEST_F(PrivateFoldersTest, OnlyTheFoldersOfEndedRunsOfThisUserAreTaken) {
  const fs::path ended = EndedRun();
  const platform::LiveFolder living(base_.string(), "tessaroll-XXXXXX");
  ASSERT_FALSE(living.Path().empty());
  EXPECT_TRUE(fs::is_regular_file(fs::path(living.Path()) / platform::kLiveFolderMarker));
  // Not taken, each for its own reason: a user's folder of a like name (no marker, as a run's folder before it is
  // marked); a link to a folder of an ended run; a file; a folder of another name; a marker that is a link.
  fs::create_directories(base_ / "tessaroll-backup");
  const fs::path elsewhere = MarkedFolder(base_ / "elsewhere");
  fs::create_directory_symlink(elsewhere, base_ / "tessaroll-link");
  std::ofstream(base_ / "tessaroll-file") << "x";
  MarkedFolder(base_ / "other-ended");
  fs::create_directories(base_ / "tessaroll-linked-marker");
  fs::create_symlink(elsewhere / platform::kLiveFolderMarker,
                     base_ / "tessaroll-linked-marker" / platform::kLiveFolderMarker);
  // Another user's folder, marked and unlocked, where this test may give one away.
  if (geteuid() == 0) {
    const fs::path others = MarkedFolder(base_ / "tessaroll-others");
    ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
  }
  EXPECT_EQ(Ended(), std::vector<std::string>{ended.filename().string()});

  // The folders handed over are removed, by a process of their own, and nothing else is.
  EXPECT_EQ(platform::RemoveFoldersOfEndedRuns(base_.string(), "tessaroll-"), 1u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (fs::exists(ended) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(fs::exists(ended));
  for (const char* kept : {"tessaroll-backup", "tessaroll-link", "tessaroll-file", "other-ended",
                           "tessaroll-linked-marker", "elsewhere"})
    EXPECT_TRUE(fs::exists(fs::symlink_status(base_ / kept))) << kept;
  EXPECT_TRUE(fs::exists(elsewhere / platform::kLiveFolderMarker));
  EXPECT_TRUE(fs::exists(living.Path()));
}

TEST_F(PrivateFoldersTest, AFolderIsTakenOnceItsRunHasEndedAndNotBefore) {
  // A run that still lives in another process: its folder is its own until that process ends.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  if (child == 0) {
    const platform::LiveFolder folder(base_.string(), "tessaroll-sounds-XXXXXX");
    char byte = folder.Path().empty() ? 'x' : 'k';
    if (write(ready[1], &byte, 1) != 1 || read(release[0], &byte, 1) != 1) _exit(1);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'k');
  EXPECT_TRUE(Ended().empty());
  ASSERT_EQ(write(release[1], "go", 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(Ended().size(), 1u);
  for (const int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

}  // namespace
