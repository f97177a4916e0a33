// The program's private folders under the system's temporary folder, marked while their run lives, and the folders
// of earlier runs that ended without removing theirs (SIGKILL, the out-of-memory killer, a crash, a power cut).
//
// A folder is known for one this program made by its name: the pattern asked for, whose trailing "XXXXXX" becomes
// eight random letters and digits and then eight more that a fixed hash of everything before them gives
// (RunFolderName). Nothing else gives a folder such a name: a user's folder of a like name ("tessaroll-share",
// "tessaroll-projects"), whatever its mode and contents, fails the check and is never taken, nor is a folder made
// by hand from a player folder's name with one character changed. The name goes only with the folder itself.
//
// A folder shows that its run lives by a lock: its process holds an flock on the folder itself from before it
// writes anything into it until the folder is gone, and the kernel lets go of that lock when the last descriptor
// of it closes, which is when the process (and any fork of it) has ended, however it ended. Once it holds the
// lock, the process marks the folder: it sets the folder's sticky bit (mode exactly 01700). The mark too is a
// property of the folder itself, so it goes only with the folder: a removal cut short at any point of its order
// (the program's own, or the `rm -rf` it hands over, killed with the group of a service that ended) leaves a
// folder that still carries its name and its mark, whatever it removed first.
//
// A folder is taken for an ended run's only when all of this holds at once: its name is such a name under the
// prefix asked for; it is a directory and not a link to one (opened without following links); this user owns
// it; the lock is taken at that moment without waiting (so no process holds it); and its mode is exactly 01700,
// which only a process that held the lock set. So nothing another user made is taken, nor a link planted under
// the name, nor a user's folder, nor the folder of a run that still lives: its lock is held.
//
// A run's start makes the folder (mode 0700), opens it, takes the lock, checks that the folder it holds is still
// the one under its name, and only then marks it. A start cut short before the mark (killed there) leaves an
// empty folder of such a name, mode exactly 0700 and unlocked: a later sweep removes it with rmdir while it
// holds its lock, which removes a folder only while it is empty. A start that is only slow there, beside a
// sweep, loses its folder the same way, sees it gone once it holds the lock, and makes another. Nothing is
// marked before its lock is held, so two runs starting together each keep their own. A process id plays no
// part, so a reused one cannot mislead it, nor can another PID namespace sharing the temporary folder. Where
// the file system keeps no sticky bit on a folder, the folder is not marked, and a run that ends without
// removing it leaves it for good.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The random characters, then the check characters, that replace the trailing "XXXXXX" of a folder's pattern.
inline constexpr size_t kRunFolderRandomChars = 8;
inline constexpr size_t kRunFolderCheckChars = 8;

// The name of a folder made from `pattern` (ending in "XXXXXX") with `random` (kRunFolderRandomChars letters
// and digits) in place of the X's, followed by the check characters of everything before them.
std::string RunFolderName(std::string_view pattern, std::string_view random);

// Whether `name` is one that RunFolderName gives for a pattern beginning with `prefix`.
bool IsRunFolderName(std::string_view name, std::string_view prefix);

// The system's temporary folder as the program takes it: $TMPDIR where it is set and not empty, else /tmp. No
// other variable is read, and a TMPDIR that names no usable folder is not passed over for /tmp: the program's
// private folders then cannot be made, and what it would have written into them is left out.
std::string TemporaryFolder();

// A folder made under `base` from `pattern` (a name ending in "XXXXXX", see RunFolderName), locked, and marked
// as a living run's (mode 01700). Path() is empty where none could be made or locked, and Error() then says why
// (an errno value). The lock is let go when this is destroyed: remove the folder first.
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

// The folders directly under `base` named as RunFolderName names them under `prefix` whose run has ended (see
// above), as paths. Looks at each candidate once; the one change it makes is the rmdir of the empty, unmarked
// folders of starts cut short, each while it holds its lock.
std::vector<std::string> FoldersOfEndedRuns(const std::string& base, std::string_view prefix);

// Hands FoldersOfEndedRuns(base, prefix) to a removal process of their own (not waited for: the start does not
// wait for a slow disk, and the removal goes on past this process's end); the number of folders handed over.
size_t RemoveFoldersOfEndedRuns(const std::string& base, std::string_view prefix);

// Starts "rm -rf -- PATHS" in a process of its own: signals at their defaults, none held, a process group of its
// own (a Ctrl+C for the program must not end it), no input or output. With `reap`, a thread of this process waits
// for it, so that a process that lives on is not left holding an ended child. False where it could not start.
bool StartRemovalProcess(const std::vector<const char*>& paths, bool reap);

}  // namespace platform
