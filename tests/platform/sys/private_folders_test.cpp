// The private folders' names and mark of a living run, which folders a start takes for those of runs that ended
// (and never a user's), that a removal or a start cut short anywhere leaves nothing the next run does not take,
// and that a sweep at any point of a start never takes the starting run's folder.
#include "platform/sys/private_folders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

// Runs `body` in a child process traced system call by system call, and calls `atEntry` as the child is about
// to make each of its system calls (numbered from 1), while it is stopped there: true kills the child then and
// there. kFinished when the child ended without being killed; kUntraceable where this system lets no process
// trace its child.
Cut RunTraced(const std::function<void()>& body, const std::function<bool(int call, long number)>& atEntry) {
  const pid_t child = fork();
  if (child == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(99);
    raise(SIGSTOP);
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFSTOPPED(status)) return Cut::kUntraceable;
  const long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;
  ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(options));
  int calls = 0;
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
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY && atEntry(++calls, static_cast<long>(info.entry.nr))) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return Cut::kKilled;
    }
  }
}

// Runs `removal` in a traced child process, and kills the child as it is about to make its `cut`-th removal
// (1: before it removed anything): kFinished when it ended before that one.
Cut RunCutBeforeRemoval(int cut, const std::function<void()>& removal) {
  int removals = 0;
  return RunTraced(removal, [&removals, cut](int, long number) { return IsRemoval(number) && ++removals == cut; });
}

class PrivateFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("tessaroll_private_folders_" + std::to_string(::getpid()));
    fs::remove_all(base_);
    fs::create_directories(base_);
  }
  void TearDown() override {
    // Folders a user took write access from are given it back, so that they can be removed.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(base_, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (it->is_directory(error) && !it->is_symlink(error)) chmod(it->path().c_str(), 0700);
    }
    fs::remove_all(base_, error);
  }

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
      if (platform::IsRunFolderName(name, "tessaroll-") && !marked_.contains(name)) {
        marked_.insert(name);
        return entry.path();
      }
    }
    ADD_FAILURE() << "the ended run left no folder";
    return {};
  }

  // A folder `name` made as a user makes one: mode `mode`, holding a file of theirs where `withFiles`.
  fs::path UsersFolder(const std::string& name, mode_t mode, bool withFiles) {
    const fs::path path = base_ / name;
    fs::create_directories(path);
    if (withFiles) std::ofstream(path / "notes.txt") << "mine";
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }

  // Whether `path` is gone within two minutes (a removal process of its own may be slowed by a busy disk): a guard
  // against a folder that stays.
  static bool GoneWithin(const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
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

// What a sweep of the temporary folder does with each folder there: only the folders of ended runs of this user
// are handed to the removal, and the empty unmarked ones of starts cut short removed; a user's folders, whatever
// their name, mode and contents, and another user's, a living run's, links and files are left as they are.
TEST_F(PrivateFoldersTest, ASweepTakesTheFoldersOfEndedRunsOfThisUserAndNothingElse) {
  enum Outcome { kKept, kTaken, kRemovedEmpty };
  struct Row {
    std::string what;
    fs::path path;
    Outcome expected;
  };
  std::vector<Row> rows;
  const auto runName = [](const char* random) { return platform::RunFolderName("tessaroll-XXXXXX", random); };
  // The name of a run's folder with its last character changed: one made by hand after a player folder's name.
  const auto nearMiss = [&runName](const char* random) {
    std::string name = runName(random);
    name.back() = name.back() == 'a' ? 'b' : 'a';
    return name;
  };
  rows.push_back({"an ended run's", EndedRun(), kTaken});
  rows.push_back({"another ended run's", EndedRun(), kTaken});
  const platform::LiveFolder living(base_.string(), "tessaroll-XXXXXX");
  ASSERT_FALSE(living.Path().empty());
  EXPECT_TRUE(CarriesStickyBit(living.Path()));
  rows.push_back({"a living run's", living.Path(), kKept});
  const platform::LiveFolder livingSounds(base_.string(), "tessaroll-sounds-XXXXXX");
  rows.push_back({"a living run's sounds", livingSounds.Path(), kKept});
  // A start cut short before its mark leaves an empty folder; one with anything in it is no start's.
  rows.push_back({"a start cut short", UsersFolder(runName("cutshort"), 0700, false), kRemovedEmpty});
  rows.push_back({"an unmarked run-named folder with files", UsersFolder(runName("withfile"), 0700, true), kKept});
  // The folders users make by habit, with the modes they give them.
  rows.push_back({"tessaroll-share", UsersFolder("tessaroll-share", 01777, true), kKept});
  rows.push_back({"tessaroll-projects", UsersFolder("tessaroll-projects", 01775, true), kKept});
  rows.push_back({"tessaroll-backup", UsersFolder("tessaroll-backup", 01700, true), kKept});
  rows.push_back({"tessaroll-old", UsersFolder("tessaroll-old", 0700, false), kKept});
  // A folder of the shape earlier versions gave theirs, marked as they marked them: no certain mark of a run.
  rows.push_back({"a sticky folder of six characters", UsersFolder("tessaroll-Ab3dE9", 01700, false), kKept});
  rows.push_back({"a folder with a marker file", UsersFolder("tessaroll-earlier", 0700, false), kKept});
  std::ofstream(rows.back().path / ".tessaroll-live");
  // Every mode, on a user's folder of a like name, one named after a run's but for its last character, and one
  // that carries a run's name exactly: only the exact mark of a run (01700) or of a start (0700, empty) is taken.
  int made = 0;
  for (const mode_t mode : {0700, 0750, 0755, 0775, 0777, 01700, 01750, 01755, 01775, 01777, 02700, 03700, 0500}) {
    for (const bool withFiles : {true, false}) {
      char label[32], random[16];
      std::snprintf(label, sizeof label, "%04o%s", static_cast<unsigned>(mode), withFiles ? "-files" : "-empty");
      std::snprintf(random, sizeof random, "%06d", ++made);
      rows.push_back({std::string("tessaroll-mine-") + label,
                      UsersFolder(std::string("tessaroll-mine-") + label, mode, withFiles), kKept});
      rows.push_back({std::string("near miss ") + label,
                      UsersFolder(nearMiss((std::string("nm") + random).c_str()), mode, withFiles), kKept});
      Outcome exact = kKept;
      if (mode == 01700) exact = kTaken;
      if (mode == 0700 && !withFiles) exact = kRemovedEmpty;
      rows.push_back({std::string("run-named ") + label,
                      UsersFolder(runName((std::string("rn") + random).c_str()), mode, withFiles), exact});
    }
  }
  // Not folders of this prefix's runs, or not folders: a link to an ended run's folder under a run's name, a
  // file of a run's name, an ended run's folder of another program.
  const fs::path elsewhere = UsersFolder("elsewhere", 01700, true);
  fs::create_directory_symlink(elsewhere, base_ / runName("linklink"));
  rows.push_back({"a link", base_ / runName("linklink"), kKept});
  std::ofstream(base_ / runName("filefile")) << "x";
  rows.push_back({"a file", base_ / runName("filefile"), kKept});
  rows.push_back(
      {"another program's", UsersFolder(platform::RunFolderName("other-XXXXXX", "otherrun"), 01700, true), kKept});
  // Another user's, marked and unlocked, where this test may give one away.
  if (geteuid() == 0) {
    for (const auto& [name, mode] : {std::pair{runName("others01"), 01700}, {runName("others02"), 0700}}) {
      const fs::path others = UsersFolder(name, static_cast<mode_t>(mode), false);
      ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
      rows.push_back({"another user's", others, kKept});
    }
  }

  std::vector<std::string> taken;
  std::set<fs::path> holdingFiles;
  for (const Row& row : rows) {
    if (row.expected == kTaken) taken.push_back(row.path.filename().string());
    std::error_code error;
    if (fs::exists(row.path / "notes.txt", error)) holdingFiles.insert(row.path);
  }
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(Ended(), taken);
  // The folders handed over are removed, by a process of their own, and nothing else is.
  EXPECT_EQ(platform::RemoveFoldersOfEndedRuns(base_.string(), "tessaroll-"), taken.size());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what + ": " + row.path.filename().string());
    if (row.expected == kTaken) {
      EXPECT_TRUE(GoneWithin(row.path));
    } else if (row.expected == kRemovedEmpty) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(row.path)));
    } else {
      EXPECT_TRUE(fs::exists(fs::symlink_status(row.path)));
      std::error_code error;
      EXPECT_EQ(fs::exists(row.path / "notes.txt", error), holdingFiles.contains(row.path));
    }
  }
  EXPECT_TRUE(fs::exists(elsewhere / "notes.txt"));
  EXPECT_TRUE(Ended().empty());
}

// The removals of a run's folder, the program's own and the `rm -rf` it hands what is left to, each killed as it
// is about to make each of its removals in turn (a SIGKILL in the middle, a service manager ending the handed-over
// process with its group): whatever each had removed, the folder left is taken for an ended run's, and the next
// run's removal takes it away.
TEST_F(PrivateFoldersTest, ARemovalCutShortAnywhereLeavesAFolderTheNextRunRemoves) {
  const std::pair<const char*, std::function<void(const fs::path&)>> removals[] = {
      {"own", [](const fs::path& folder) { platform::RemoveOwnFolder(folder.c_str()); }},
      {"handed over",
       [](const fs::path& folder) { execl("/bin/rm", "rm", "-rf", "--", folder.c_str(), nullptr); }},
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

// A run's start, traced system call by system call, either killed as it is about to make each one in turn, or
// met there by another run's sweep (two runs starting together, one slowed at that point): a start killed anywhere
// leaves nothing that the next run's sweep does not take away, and a sweep anywhere in a start never takes the
// folder that the start goes on to use (nor one it marked before it held the lock), which the start has, marked,
// once it is done.
TEST_F(PrivateFoldersTest, AStartKilledOrMetByASweepAnywhereLeavesNothingAndLosesNothing) {
  constexpr int kMaxCalls = 96;
  int calls = 0;
  // The start, and one file written into its folder as a track is; then its folder's path on `reportTo`.
  int reportTo = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(reportTo, 0);
  // The folder stays its run's until the child process ends.
  const auto start = [this, &reportTo] {
    const auto* folder = new platform::LiveFolder(base_.string(), "tessaroll-XXXXXX");
    if (!folder->Path().empty()) std::ofstream(fs::path(folder->Path()) / "track.ogg") << "t";
    const std::string path = folder->Path() + "\n";
    if (write(reportTo, path.data(), path.size()) != static_cast<ssize_t>(path.size())) _exit(1);
  };
  // Kill it at each call: whatever it made is taken by the next sweep.
  for (int at = 1; at <= kMaxCalls; ++at, ++calls) {
    SCOPED_TRACE("killed as it was about to make system call " + std::to_string(at));
    const Cut outcome = RunTraced(start, [at](int call, long) { return call == at; });
    if (outcome == Cut::kUntraceable) GTEST_SKIP() << "this system lets no process trace its child";
    if (outcome == Cut::kFinished) break;
    platform::RemoveFoldersOfEndedRuns(base_.string(), "tessaroll-");
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(base_)) left.push_back(entry.path());
    for (const fs::path& path : left) EXPECT_TRUE(GoneWithin(path)) << path;
  }
  EXPECT_GT(calls, 4);
  close(reportTo);
  for (const auto& entry : fs::directory_iterator(base_)) fs::remove_all(entry.path());
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  reportTo = report[1];
  // Meet it with a sweep at each call: the folder it ends with is its own, whole and marked, and was never taken.
  for (int at = 1; at <= calls + 1; ++at) {
    SCOPED_TRACE("swept as it was about to make system call " + std::to_string(at));
    std::vector<std::string> taken;
    const Cut outcome = RunTraced(start, [this, at, &taken](int call, long) {
      if (call == at) taken = platform::FoldersOfEndedRuns(base_.string(), "tessaroll-");
      return false;
    });
    ASSERT_EQ(outcome, Cut::kFinished);
    char line[4096] = {};
    ssize_t got = 0;
    while (got < static_cast<ssize_t>(sizeof line) - 1) {
      const ssize_t n = read(report[0], line + got, 1);
      if (n <= 0 || line[got] == '\n') break;
      ++got;
    }
    const std::string path(line, static_cast<size_t>(got));
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(std::find(taken.begin(), taken.end(), path) == taken.end()) << "the sweep took " << path;
    EXPECT_TRUE(fs::exists(fs::path(path) / "track.ogg"));
    EXPECT_TRUE(CarriesStickyBit(path));
    // Its run has ended now: its folder is the one thing there, and the next sweep takes it.
    EXPECT_EQ(Ended(), std::vector<std::string>{fs::path(path).filename().string()});
    fs::remove_all(path);
  }
  close(report[0]);
  close(report[1]);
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
