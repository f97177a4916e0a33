// The program's private folders under the system's temporary folder, marked while their run lives, and the folders
// of earlier runs that ended without removing theirs (SIGKILL, the out-of-memory killer, a crash, a power cut).
//
// A folder shows that its run lives by a lock: its process holds an flock on the folder itself from before it
// writes anything into it until the folder is gone, and the kernel lets go of that lock when the last descriptor
// of it closes, which is when the process (and any fork of it) has ended, however it ended. Once it holds the
// lock, the process marks the folder: it sets the folder's sticky bit (mode 01700). The mark is a property of the
// folder itself, so it goes only with the folder: a removal cut short at any point of its order (the program's
// own, or the `rm -rf` it hands over, killed with the group of a service that ended) leaves a folder that still
// carries it, whatever it removed first. A folder is taken for an ended run's only when all of this holds at
// once: its name begins with the prefix asked for; it is a directory and not a link to one (opened without
// following links); this user owns it; the lock is taken at that moment without waiting (so no process holds it);
// and it carries the mark, which only a process that held the lock set (or the marker file kLegacyLiveMarker that
// earlier versions of the program wrote into it instead). So nothing another user made is taken, nor a link
// planted under the name, nor a folder that never carried a mark (a user's own folder of a like name, a folder of
// a run being made that does not hold its lock yet), nor the folder of a run that still lives: its lock is held.
// A process id plays no part, so a reused one cannot mislead it, nor can another PID namespace sharing the
// temporary folder. Two players starting at once each take a lock before they look at a folder: one of them holds
// it, and the other passes the folder by. Where the file system keeps no sticky bit on a folder, the folder is
// not marked, and a run that ends without removing it leaves it for good.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The file in a private folder by which earlier versions of the program marked it while its run held the
// folder's lock: their folders are still taken for ended runs' by it.
inline constexpr char kLegacyLiveMarker[] = ".tessaroll-live";

// The system's temporary folder as the program takes it: $TMPDIR where it is set and not empty, else /tmp. No
// other variable is read, and a TMPDIR that names no usable folder is not passed over for /tmp: the program's
// private folders then cannot be made, and what it would have written into them is left out.
std::string TemporaryFolder();

// A folder made under `base` from `pattern` (a name ending in "XXXXXX"; mode 0700) and marked as a living
// run's. Path() is empty where none could be made, and Error() then says why (an errno value); a folder that
// could not be locked carries no mark (and so is never taken for an ended run's). The lock is let go when this
// is destroyed: remove the folder first.
class LiveFolder {
 public:
  LiveFolder(const std::string& base, const char* pattern);
  ~LiveFolder();
  LiveFolder(const LiveFolder&) = delete;
  LiveFolder& operator=(const LiveFolder&) = delete;
  const std::string& Path() const { return path_; }
  int Error() const { return error_; }

 private:
  std::string path_;
  int lock_ = -1;
  int error_ = 0;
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
