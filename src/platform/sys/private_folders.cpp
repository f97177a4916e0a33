#include "platform/sys/private_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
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
// The mode a folder is made with, before its lock is held and it is marked.
constexpr mode_t kNewFolderMode = S_IRWXU;
// The characters of a folder name's random and check parts.
constexpr char kNameCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kNameCharacterCount = sizeof kNameCharacters - 1;
// Names tried before a start gives up: each is new, so only a sweep that takes every one of them makes it try
// again.
constexpr int kMaxMakeAttempts = 64;

bool IsNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The check characters of `stem`: a 64-bit FNV-1a hash of a fixed text and the stem, mixed (SplitMix64's
// finaliser) and written in kNameCharacters, lowest digit first. Folders of earlier runs are known by it, so it
// never changes.
std::string CheckCharacters(std::string_view stem) {
  uint64_t hash = 0xcbf29ce484222325u;
  const auto add = [&hash](std::string_view text) {
    for (const char c : text) {
      hash ^= static_cast<uint8_t>(c);
      hash *= 0x100000001b3u;
    }
  };
  add("tessaroll run folder:");
  add(stem);
  hash ^= hash >> 30;
  hash *= 0xbf58476d1ce4e5b9u;
  hash ^= hash >> 27;
  hash *= 0x94d049bb133111ebu;
  hash ^= hash >> 31;
  std::string check;
  for (size_t i = 0; i < kRunFolderCheckChars; ++i) {
    check += kNameCharacters[hash % kNameCharacterCount];
    hash /= kNameCharacterCount;
  }
  return check;
}

// kRunFolderRandomChars random letters and digits.
std::string RandomCharacters() {
  uint8_t bytes[kRunFolderRandomChars] = {};
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, GRND_NONBLOCK);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < sizeof bytes) {
    // Without the kernel's random bytes (too early at boot): the clock, the process and a count, mixed.
    static std::atomic<uint64_t> count{0};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t mixed = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
                     (static_cast<uint64_t>(getpid()) << 20) ^ (count.fetch_add(1) * 0x9e3779b97f4a7c15u);
    for (uint8_t& byte : bytes) {
      mixed ^= mixed >> 29;
      mixed *= 0xbf58476d1ce4e5b9u;
      byte = static_cast<uint8_t>(mixed >> 56);
    }
  }
  std::string random;
  for (const uint8_t byte : bytes) random += kNameCharacters[byte % kNameCharacterCount];
  return random;
}

// Whether the folder open as `held` is the one named `path` (not removed by a sweep, nor another one there).
bool StillNamed(int held, const std::string& path) {
  struct stat opened {
  }, named{};
  return fstat(held, &opened) == 0 && opened.st_nlink > 0 && lstat(path.c_str(), &named) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

}  // namespace

std::string RunFolderName(std::string_view pattern, std::string_view random) {
  std::string name(pattern.substr(0, pattern.size() - std::min<size_t>(pattern.size(), 6)));
  name += random;
  name += CheckCharacters(name);
  return name;
}

bool IsRunFolderName(std::string_view name, std::string_view prefix) {
  constexpr size_t kTail = kRunFolderRandomChars + kRunFolderCheckChars;
  if (!name.starts_with(prefix) || name.size() < prefix.size() + kTail) return false;
  const std::string_view tail = name.substr(name.size() - kTail);
  if (!std::all_of(tail.begin(), tail.end(), IsNameCharacter)) return false;
  return CheckCharacters(name.substr(0, name.size() - kRunFolderCheckChars)) == tail.substr(kRunFolderRandomChars);
}

std::string TemporaryFolder() {
  const char* folder = getenv("TMPDIR");
  return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}

LiveFolder::LiveFolder(const std::string& base, const char* pattern) {
  for (int attempt = 0; attempt < kMaxMakeAttempts; ++attempt) {
    const std::string path = base + "/" + RunFolderName(pattern, RandomCharacters());
    if (mkdir(path.c_str(), kNewFolderMode) != 0) {
      if (errno == EEXIST) continue;
      error_ = errno;
      return;
    }
    // Unmarked, the folder may be removed by a sweep (it is empty) until its lock is held: it is opened, locked,
    // and looked up again under its name before it is marked, and another one is made where it went.
    const int held = OpenFolder(AT_FDCWD, path.c_str());
    if (held < 0) {
      if (errno == ENOENT) continue;
      error_ = errno;
      rmdir(path.c_str());
      return;
    }
    int locked;
    while ((locked = flock(held, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
      error_ = errno;
      close(held);
      rmdir(path.c_str());
      return;
    }
    if (!StillNamed(held, path)) {
      close(held);
      continue;
    }
    fchmod(held, kMarkedFolderMode);
    path_ = path;
    lock_ = held;
    return;
  }
  error_ = EAGAIN;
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
    if (!IsRunFolderName(entry->d_name, prefix) || (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN))
      continue;
    const int folder = OpenFolder(parent, entry->d_name);
    if (folder < 0) continue;
    // The lock is tried without waiting: a living run holds it for as long as it lives. What the folder is, is
    // looked at once it is held, when no start can mark it any more.
    struct stat info {};
    if (flock(folder, LOCK_EX | LOCK_NB) == 0 && fstat(folder, &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == self) {
      const mode_t mode = info.st_mode & 07777;
      if (mode == kNewFolderMode) {
        // A start cut short before its mark (or one that has not taken its lock yet, and makes another): removed
        // only while empty, and while the lock is held here.
        unlinkat(parent, entry->d_name, AT_REMOVEDIR);
      } else if (mode == kMarkedFolderMode && ended.size() < kMaxFoldersRemovedAtStart) {
        ended.push_back(base + "/" + entry->d_name);
      }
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
