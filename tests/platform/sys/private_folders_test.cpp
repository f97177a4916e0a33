// The private folders' mark of a living run, which folders a start takes for those of runs that ended, and
// that a removal cut short anywhere leaves a folder the next run takes.
#include "platform/sys/private_folders.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/termination_requests.h"
#include "scoped_env.h"

namespace {

namespace fs = std::filesystem;

bool CarriesStickyBit(const fs::path& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && (info.st_mode & S_ISVTX) != 0;
}

// Whether the system call `number` removes a file or a folder.
bool IsRemoval(long number) {
#ifdef SYS_unlink
  if (number == SYS_unlink) return true;
#endif
#ifdef SYS_rmdir
  if (number == SYS_rmdir) return true;
#endif
  return number == SYS_unlinkat;
}

enum class Cut { kKilled, kFinished, kUntraceable };

// Runs `removal` in a child process traced system call by system call, and kills the child as it is about to
// make its `cut`-th removal (1: before it removed anything): kFinished when it ended before that one.
// kUntraceable where this system lets no process trace its child.
Cut RunCutBeforeRemoval(int cut, const std::function<void()>& removal) {
  const pid_t child = fork();
  if (child == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(99);
    raise(SIGSTOP);
    removal();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFSTOPPED(status)) return Cut::kUntraceable;
  const long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;
  ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(options));
  int removals = 0;
  int deliver = 0;
  for (;;) {
    ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(deliver)));
    deliver = 0;
    waitpid(child, &status, 0);
    if (!WIFSTOPPED(status)) return Cut::kFinished;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      // A signal for the child goes on to it; the stop at its exec (an event, not a signal) does not.
      if (WSTOPSIG(status) != SIGTRAP || (status >> 16) == 0) deliver = WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, child, reinterpret_cast<void*>(sizeof info), &info) <= 0) continue;
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY && IsRemoval(static_cast<long>(info.entry.nr)) && ++removals == cut) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return Cut::kKilled;
    }
  }
}

class PrivateFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("tessaroll_private_folders_" + std::to_string(::getpid()));
    fs::remove_all(base_);
    fs::create_directories(base_);
  }
  void TearDown() override { fs::remove_all(base_); }

  // A folder as a run that ended leaves it: marked by a process that has ended since, with files in it and in a
  // folder of its own.
  fs::path EndedRun() {
    const pid_t child = fork();
    if (child == 0) {
      const platform::LiveFolder folder(base_.string(), "tessaroll-XXXXXX");
      const fs::path path = folder.Path();
      for (const char* name : {"track.ogg", "track-2.ogg", "sound.mp3"}) std::ofstream(path / name) << "t";
      fs::create_directory(path / "inner");
      std::ofstream(path / "inner" / "track.flac") << "t";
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

  // A folder marked as a run marks its own, but never locked by one.
  fs::path MarkedFolder(const fs::path& path) {
    fs::create_directories(path);
    chmod(path.c_str(), 01700);
    return path;
  }

  // A folder holding the marker file by which earlier versions marked theirs.
  fs::path LegacyMarkedFolder(const fs::path& path) {
    fs::create_directories(path);
    std::ofstream(path / platform::kLegacyLiveMarker);
    return path;
  }

  // Whether `path` is gone within 30 seconds (a removal process of its own may be slowed by a busy disk).
  static bool GoneWithin(const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fs::exists(fs::symlink_status(path)) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !fs::exists(fs::symlink_status(path));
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
  EXPECT_TRUE(CarriesStickyBit(living.Path()));
  // An ended run of an earlier version, which marked its folder with a file.
  const fs::path earlier = LegacyMarkedFolder(base_ / "tessaroll-earlier");
  // Not taken, each for its own reason: a user's folder of a like name (no mark, as a run's folder before it is
  // marked); a link to a folder of an ended run; a file; a folder of another name; a marker file that is a link.
  fs::create_directories(base_ / "tessaroll-backup");
  const fs::path elsewhere = LegacyMarkedFolder(MarkedFolder(base_ / "elsewhere"));
  fs::create_directory_symlink(elsewhere, base_ / "tessaroll-link");
  std::ofstream(base_ / "tessaroll-file") << "x";
  MarkedFolder(base_ / "other-ended");
  fs::create_directories(base_ / "tessaroll-linked-marker");
  fs::create_symlink(elsewhere / platform::kLegacyLiveMarker,
                     base_ / "tessaroll-linked-marker" / platform::kLegacyLiveMarker);
  // Another user's folder, marked and unlocked, where this test may give one away.
  if (geteuid() == 0) {
    const fs::path others = MarkedFolder(base_ / "tessaroll-others");
    ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
  }
  std::vector<std::string> taken = {"tessaroll-earlier", ended.filename().string()};
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(Ended(), taken);

  // The folders handed over are removed, by a process of their own, and nothing else is.
  EXPECT_EQ(platform::RemoveFoldersOfEndedRuns(base_.string(), "tessaroll-"), 2u);
  EXPECT_TRUE(GoneWithin(ended));
  EXPECT_TRUE(GoneWithin(earlier));
  for (const char* kept : {"tessaroll-backup", "tessaroll-link", "tessaroll-file", "other-ended",
                           "tessaroll-linked-marker", "elsewhere"})
    EXPECT_TRUE(fs::exists(fs::symlink_status(base_ / kept))) << kept;
  EXPECT_TRUE(fs::exists(elsewhere / platform::kLegacyLiveMarker));
  EXPECT_TRUE(fs::exists(living.Path()));
}

// The removals of a run's folder, the program's own and the `rm -rf` it hands what is left to, each killed as it
// is about to make each of its removals in turn (a SIGKILL in the middle, a service manager ending the handed-over
// process with its group): whatever each had removed, the folder left is taken for an ended run's, and the next
// run's removal takes it away.
TEST_F(PrivateFoldersTest, ARemovalCutShortAnywhereLeavesAFolderTheNextRunRemoves) {
  const std::pair<const char*, std::function<void(const fs::path&)>> removals[] = {
      {"own", [](const fs::path& folder) { platform::RemoveOwnFolder(folder.c_str()); }},
      {"handed over", [](const fs::path& folder) { execl("/bin/rm", "rm", "-rf", "--", folder.c_str(), nullptr); }},
  };
  constexpr int kMaxRemovals = 32;
  for (const auto& [name, removal] : removals) {
    int cut = 1;
    for (; cut <= kMaxRemovals; ++cut) {
      SCOPED_TRACE(std::string(name) + " removal cut before its removal " + std::to_string(cut));
      const fs::path folder = EndedRun();
      const Cut outcome = RunCutBeforeRemoval(cut, [&folder, &removal] { removal(folder); });
      if (outcome == Cut::kUntraceable) GTEST_SKIP() << "this system lets no process trace its child";
      if (outcome == Cut::kFinished) {
        EXPECT_FALSE(fs::exists(folder));
        break;
      }
      ASSERT_TRUE(fs::exists(folder));
      EXPECT_EQ(Ended(), std::vector<std::string>{folder.filename().string()});
      EXPECT_EQ(platform::RemoveFoldersOfEndedRuns(base_.string(), "tessaroll-"), 1u);
      EXPECT_TRUE(GoneWithin(folder));
    }
    // Every file, the inner folder, and the folder itself: each a point it was cut at.
    EXPECT_GT(cut, 6) << name;
  }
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

// The temporary folder is $TMPDIR where it is set and not empty, else /tmp: TMP, TEMP and TEMPDIR, which other
// programs read, are not.
TEST(TemporaryFolder, IsTmpdirAloneElseTmp) {
  const testing_env::ScopedEnv tmpdir("TMPDIR", nullptr), tmp("TMP", "/var/elsewhere"),
      temp("TEMP", "/var/elsewhere"), tempdir("TEMPDIR", "/var/elsewhere");
  const struct {
    const char* tmpdir;  // unset when null
    const char* expected;
  } cases[] = {{"/srv/scratch", "/srv/scratch"}, {"", "/tmp"}, {nullptr, "/tmp"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpdir != nullptr ? c.tmpdir : "unset");
    tmpdir.Set(c.tmpdir);
    EXPECT_EQ(platform::TemporaryFolder(), c.expected);
  }
}

}  // namespace
