// The program's private folders under the system's temporary folder, marked while their run lives, and the folders
// of earlier runs that ended without removing theirs (SIGKILL, the out-of-memory killer, a crash, a power cut).
//
// A folder shows that its run lives by a lock: its process holds an flock on the folder itself from before it
// writes anything into it until the folder is gone, and the kernel lets go of that lock when the last descriptor
// of it closes, which is when the process (and any fork of it) has ended, however it ended. Once it holds the
// lock, the process writes the marker file kLiveFolderMarker into the folder. A folder is taken for an ended run's
// only when all of this holds at once: its name begins with the prefix asked for; it is a directory and not a
// link to one (opened without following links); this user owns it; the lock is taken at that moment without
// waiting (so no process holds it); and it holds the marker, which only a process that held the lock wrote.
// So nothing another user made is taken, nor a link planted under the name, nor a folder that never carried a
// marker (a user's own folder of a like name, a folder of a run being made that does not hold its lock yet), nor
// the folder of a run that still lives: its lock is held. A process id plays no part, so a reused one cannot
// mislead it, nor can another PID namespace sharing the temporary folder. Two players starting at once each take
// a lock before they look at a folder: one of them holds it, and the other passes the folder by.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The file in a private folder that says it was marked while its run held the folder's lock.
inline constexpr char kLiveFolderMarker[] = ".tessaroll-live";

// A folder made under `base` from `pattern` (a name ending in "XXXXXX"; mode 0700) and marked as a living
// run's. Path() is empty where none could be made; a folder that could not be locked carries no marker (and so
// is never taken for an ended run's). The lock is let go when this is destroyed: remove the folder first.
class LiveFolder {
 public:
  LiveFolder(const std::string& base, const char* pattern);
  ~LiveFolder();
  LiveFolder(const LiveFolder&) = delete;
  LiveFolder& operator=(const LiveFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int lock_ = -1;
};

// The folders directly under `base` whose names begin with `prefix` and whose run has ended (see above), as
// paths. Looks at each candidate once; changes nothing.
std::vector<std::string> FoldersOfEndedRuns(const std::string& base, std::string_view prefix);

// Hands FoldersOfEndedRuns(base, prefix) to a removal process of their own (not waited for: the start does not
// wait for a slow disk, and the removal goes on past this process's end); the number of folders handed over.
size_t RemoveFoldersOfEndedRuns(const std::string& base, std::string_view prefix);

// Starts "rm -rf -- PATHS" in a process of its own: signals at their defaults, none held, a process group of its
// own (a Ctrl+C for the program must not end it), no input or output. With `reap`, a thread of this process waits
// for it, so that a process that lives on is not left holding an ended child. False where it could not start.
bool StartRemovalProcess(const std::vector<const char*>& paths, bool reap);

}  // namespace platform
