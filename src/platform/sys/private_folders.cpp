#include "platform/sys/private_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/sys/termination_requests.h"

namespace platform {
namespace {

// Folders handed to one removal process at most; any beyond are the next run's.
constexpr size_t kMaxFoldersRemovedAtStart = 1024;

// Opens the directory `name` in `parent` without following a link, or -1.
int OpenFolder(int parent, const char* name) {
  return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The mode of a marked folder: its owner's alone, and the sticky bit, which only the mark sets on it.
constexpr mode_t kMarkedFolderMode = S_IRWXU | S_ISVTX;

// Whether the folder open as `folder`, of mode `mode`, carries the mark: the sticky bit, or the marker file of
// earlier versions as a file of its own (not a link).
bool CarriesMark(int folder, mode_t mode) {
  if ((mode & S_ISVTX) != 0) return true;
  struct stat marker {};
  return fstatat(folder, kLegacyLiveMarker, &marker, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(marker.st_mode);
}

}  // namespace

std::string TemporaryFolder() {
  const char* folder = getenv("TMPDIR");
  return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}

LiveFolder::LiveFolder(const std::string& base, const char* pattern) {
  std::string name = base + "/" + pattern;
  if (mkdtemp(name.data()) == nullptr) {
    error_ = errno;
    return;
  }
  path_ = name;
  // No other process takes a folder without the mark, so the folder is ours from mkdtemp on; the lock and then
  // the mark make it a living run's for the others.
  lock_ = OpenFolder(AT_FDCWD, path_.c_str());
  if (lock_ < 0) return;
  int locked;
  while ((locked = flock(lock_, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    close(lock_);
    lock_ = -1;
    return;
  }
  fchmod(lock_, kMarkedFolderMode);
}

LiveFolder::~LiveFolder() {
  if (lock_ >= 0) close(lock_);
}

std::vector<std::string> FoldersOfEndedRuns(const std::string& base, std::string_view prefix) {
  std::vector<std::string> ended;
  if (prefix.empty()) return ended;
  const int parent = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return ended;
  const int listed = dup(parent);
  DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
  if (listing == nullptr) {
    if (listed >= 0) close(listed);
    close(parent);
    return ended;
  }
  const uid_t self = geteuid();
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix) || (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)) continue;
    const int folder = OpenFolder(parent, entry->d_name);
    if (folder < 0) continue;
    struct stat info {};
    // The lock is tried without waiting: a living run holds it for as long as it lives.
    if (fstat(folder, &info) == 0 && info.st_uid == self && flock(folder, LOCK_EX | LOCK_NB) == 0 &&
        CarriesMark(folder, info.st_mode) && ended.size() < kMaxFoldersRemovedAtStart) {
      ended.push_back(base + "/" + std::string(name));
    }
    close(folder);
  }
  closedir(listing);
  close(parent);
  return ended;
}

size_t RemoveFoldersOfEndedRuns(const std::string& base, std::string_view prefix) {
  const std::vector<std::string> ended = FoldersOfEndedRuns(base, prefix);
  if (ended.empty()) return 0;
  std::vector<const char*> paths;
  for (const std::string& path : ended) paths.push_back(path.c_str());
  return StartRemovalProcess(paths, true) ? ended.size() : 0;
}

bool StartRemovalProcess(const std::vector<const char*>& paths, bool reap) {
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return false;
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    posix_spawnattr_destroy(&attributes);
    return false;
  }
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults = RequestSignalSet();
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  char program[] = "/bin/rm";
  char recursive[] = "-rf";
  char last[] = "--";
  std::vector<char*> arguments = {program, recursive, last};
  for (const char* path : paths) arguments.push_back(const_cast<char*>(path));
  arguments.push_back(nullptr);
  pid_t child = -1;
  const int result = posix_spawn(&child, program, &actions, &attributes, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (result != 0) return false;
  if (reap) {
    try {
      std::thread([child] {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    } catch (const std::system_error&) {
      // Without the thread the ended child waits to be reaped at this process's end.
    }
  }
  return true;
}

}  // namespace platform
