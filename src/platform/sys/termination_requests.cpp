#include "platform/sys/termination_requests.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/sys/private_folders.h"

namespace platform {
namespace {

// Everything here is plain data that no destructor touches: the watcher may still run while the process's
// static objects are destroyed at exit.
std::atomic<bool> gArmed{false};
// The monotonic time of the first request in nanoseconds (never 0 once made); 0 while none came.
std::atomic<int64_t> gRequestedAt{0};
// Readable once a request was made: wakes the watcher and whoever waits for a request.
int gWakeFd = -1;
std::atomic<int> gForcedExitCode{0};

constexpr int kMaxFolders = 4;
constexpr size_t kMaxFolderPath = 4096;
// A folder slot's state. The process's two ends (the watcher's forced end and the orderly end's destructors)
// both remove the folders; whichever comes to a folder first removes it whole, and the other waits for that.
enum FolderState : int { kFreeSlot = 0, kKept = 1, kRemoving = 2, kRemoved = 3 };
char gFolders[kMaxFolders][kMaxFolderPath];
std::atomic<int> gFolderState[kMaxFolders];
std::atomic<int> gFolderCount{0};
// Passes over a folder before its removal gives up: a pass removes what it finds, and only files written
// into the folder while it is removed (a slide still being built) make another pass find more.
constexpr int kMaxRemovalPasses = 64;
// Folder levels below a kept folder that are removed (the program makes none; anything deeper stays).
constexpr int kMaxRemovalDepth = 8;

// The request signals the watcher and the waits take: set by ArmTerminationRequests, before any of them looks.
sigset_t gTaken;

// The user end check of the thread that takes the window's events (SetUserEndCheck), and when it last asked
// it (monotonic nanoseconds).
thread_local bool (*tUserEndCheck)() = nullptr;
thread_local int64_t tUserEndCheckedAt = 0;

const sigset_t& TakenSignals() {
  return gTaken;
}

int64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Records the first request and wakes the watcher and any waiter.
void NoteRequest() {
  int64_t none = 0;
  const int64_t now = std::max<int64_t>(MonotonicNanoseconds(), 1);
  if (!gRequestedAt.compare_exchange_strong(none, now)) return;
  const uint64_t one = 1;
  if (gWakeFd >= 0) {
    while (write(gWakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
}

// Takes a request signal pending for the calling thread itself (one that was sent to this thread alone,
// which the watcher cannot take) or for the process.
bool TakePendingHere() {
  const timespec zero{};
  if (sigtimedwait(&TakenSignals(), nullptr, &zero) <= 0) return false;
  NoteRequest();
  return true;
}

// After a request, the program removes its folders itself until this long after the request, and leaves
// what is left then to a process of its own (HandOverRemoval): a signal ends the program within half a
// second, and the end of a process that has mapped a few hundred megabytes takes a good part of what remains.
// Most folders are gone well before it; only a removal slowed by the disk goes on past it.
constexpr std::chrono::milliseconds kOwnRemovalAfterRequest{250};

// Whether the removal should stop here: true once `deadline` (monotonic nanoseconds; 0: none) has passed.
bool Past(int64_t deadline) {
  return deadline != 0 && MonotonicNanoseconds() >= deadline;
}

// Removes what the folder open as `folder` holds, going on past entries that are already gone, until
// `deadline`. False when it stopped at the deadline.
bool RemoveEntries(int folder, int depth, int64_t deadline) {
  DIR* listing = fdopendir(folder);
  if (listing == nullptr) {
    close(folder);
    return true;
  }
  bool whole = true;
  while (const dirent* entry = readdir(listing)) {
    if (Past(deadline)) {
      whole = false;
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (entry->d_type != DT_DIR && (unlinkat(folder, name, 0) == 0 || errno != EISDIR)) continue;
    if (depth >= kMaxRemovalDepth) continue;
    const int inner = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0) continue;
    if (!RemoveEntries(inner, depth + 1, deadline)) {
      whole = false;
      break;
    }
    unlinkat(folder, name, AT_REMOVEDIR);
  }
  closedir(listing);
  return whole;
}

// Removes the folder at `path` with what it holds, until `deadline` (0: none). A file or folder that is
// already gone (removed by its owner meanwhile) does not stop it, and files written while it runs are removed
// by another pass. False when it stopped at the deadline with the folder still there.
bool RemoveWhole(const char* path, int64_t deadline = 0) {
  for (int pass = 0; pass < kMaxRemovalPasses; ++pass) {
    const int folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return true;
    if (!RemoveEntries(folder, 0, deadline)) return false;
    if (rmdir(path) == 0 || errno != ENOTEMPTY) return true;
  }
  return true;
}

// Removes the folder at `path` whole, itself until kOwnRemovalAfterRequest after the request and then by a
// process of its own ("rm -rf", which goes on past files already gone) that it does not wait for. The end
// of a process waits for each of its threads to leave the call it is in, and a removal can sit in the kernel
// for seconds: on a file system that discards freed blocks as files are removed, under load, one file took
// milliseconds and three thousand took nine seconds, and the end with them. False where what was left could
// not be handed to a process.
bool HandOverRemoval(const char* path) {
  const int64_t deadline = gRequestedAt.load() + std::chrono::nanoseconds(kOwnRemovalAfterRequest).count();
  if (RemoveWhole(path, deadline)) return true;
  return StartRemovalProcess({path}, false);
}

// Removes the folder of `slot` unless the other end has begun to. With `handOver` (a request was taken, and
// the end must come soon) the removal goes to a process of its own, and a removal the other end has begun
// is handed over as well rather than waited for; without it, this waits until the other end is done.
void RemoveSlot(int slot, bool handOver) {
  std::atomic<int>& state = gFolderState[slot];
  int kept = kKept;
  if (state.compare_exchange_strong(kept, kRemoving)) {
    if (!handOver || !HandOverRemoval(gFolders[slot])) RemoveWhole(gFolders[slot]);
    state.store(kRemoved);
    state.notify_all();
    return;
  }
  if (handOver) {
    if (state.load() == kRemoving) HandOverRemoval(gFolders[slot]);
    return;
  }
  for (int now = state.load(); now == kRemoving; now = state.load()) state.wait(now);
}

[[noreturn]] void EndWithoutOrder() {
  const int count = std::min(gFolderCount.load(), kMaxFolders);
  for (int i = 0; i < count; ++i) {
    // A slot counted but not yet filled is a folder being kept at this moment: it is filled at once.
    for (int tries = 0; tries < 1000 && gFolderState[i].load() == kFreeSlot; ++tries) sched_yield();
    RemoveSlot(i, true);
  }
  _exit(gForcedExitCode.load());
}

// Waits for a request signal, or a request noted elsewhere, without poll: where poll fails (no memory for
// its table, a limit on open files lowered below its two), the watcher goes on taking signals this way.
void WaitWithoutPoll() {
  const timespec slice{0, 50 * 1000000};
  if (sigtimedwait(&TakenSignals(), nullptr, &slice) > 0) NoteRequest();
}

// The watcher: takes the signals sent to the process, and ends it kForcedEndDelay after the first request.
// Only a request ends it: nothing that fails here does.
void Watch(int signals) {
  pollfd fds[2] = {{signals, POLLIN, 0}, {gWakeFd, POLLIN, 0}};
  while (gRequestedAt.load() == 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno != EINTR) WaitWithoutPoll();
      continue;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
      if (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) NoteRequest();
    } else if ((fds[0].revents | fds[1].revents) & (POLLERR | POLLNVAL)) {
      WaitWithoutPoll();
    }
  }
  const int64_t deadline = gRequestedAt.load() + std::chrono::nanoseconds(kForcedEndDelay).count();
  const timespec until{static_cast<time_t>(deadline / 1000000000), static_cast<long>(deadline % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
  EndWithoutOrder();
}

}  // namespace

sigset_t RequestSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kRequestSignals) sigaddset(&set, signal);
  return set;
}

void HoldTerminationSignals() {
  // SIGPIPE is ignored before the request signals are held: whoever sees them held (a parent that reads the
  // mask from /proc to learn that the program takes signals now) finds SIGPIPE ignored too.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  const sigset_t set = RequestSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void ArmTerminationRequests() {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return;
  // A blocked signal stays pending even where it is ignored: one the program was started with ignored is let
  // through instead, and the kernel drops it as it comes.
  sigemptyset(&gTaken);
  sigset_t ignored;
  sigemptyset(&ignored);
  for (const int signal : kRequestSignals) {
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    const bool keptIgnored = now.sa_handler == SIG_IGN && signal != SIGINT && signal != SIGTERM;
    sigaddset(keptIgnored ? &ignored : &gTaken, signal);
  }
  pthread_sigmask(SIG_UNBLOCK, &ignored, nullptr);
  gWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // The sets and the descriptor are written: from here on the requests are taken.
  gArmed.store(true);
  const int signals = signalfd(-1, &gTaken, SFD_CLOEXEC | SFD_NONBLOCK);
  if (gWakeFd < 0 || signals < 0) {
    // Without the watcher the requests are still taken where the program checks for them.
    if (signals >= 0) close(signals);
    return;
  }
  try {
    std::thread(Watch, signals).detach();
  } catch (const std::system_error&) {
    close(signals);
  }
}

bool TakeTerminationRequest() {
  if (!gArmed.load()) return false;
  return gRequestedAt.load() != 0 || TakePendingHere();
}

namespace {

// Asks the calling thread's user end check, where it has one and has not asked it within
// kUserEndCheckInterval: a yes is noted as a request.
bool UserAskedToEnd() {
  if (tUserEndCheck == nullptr) return false;
  const int64_t now = MonotonicNanoseconds();
  if (now - tUserEndCheckedAt < std::chrono::nanoseconds(kUserEndCheckInterval).count()) return false;
  tUserEndCheckedAt = now;
  if (!tUserEndCheck()) return false;
  NoteRequest();
  return true;
}

}  // namespace

void EndOnTerminationRequest() {
  if (TakeTerminationRequest() || (gArmed.load() && UserAskedToEnd())) throw TerminationRequested{};
}

void SetUserEndCheck(bool (*check)()) {
  tUserEndCheck = check;
  tUserEndCheckedAt = 0;
}

bool WaitForTerminationRequest(int milliseconds) {
  if (!gArmed.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (TakeTerminationRequest()) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // A signal sent to this thread alone does not wake the wait: look again at least every 50 ms.
    pollfd wake{gWakeFd, POLLIN, 0};
    if (gWakeFd >= 0) {
      poll(&wake, 1, static_cast<int>(std::min<int64_t>(left.count(), 50)));
    } else {
      const timespec slice{0, static_cast<long>(std::min<int64_t>(left.count(), 50)) * 1000000};
      if (sigtimedwait(&TakenSignals(), nullptr, &slice) > 0) NoteRequest();
    }
  }
}

void SetForcedEndExitCode(int code) {
  gForcedExitCode = code;
}

void RemoveAtForcedEnd(const char* folder) {
  if (folder == nullptr || std::strlen(folder) >= kMaxFolderPath || folder[0] == '\0') return;
  const int slot = gFolderCount.fetch_add(1);
  if (slot >= kMaxFolders) return;
  std::memcpy(gFolders[slot], folder, std::strlen(folder) + 1);
  gFolderState[slot].store(kKept);
}

void RemoveOwnFolder(const char* folder) {
  if (folder == nullptr || folder[0] == '\0') return;
  const int count = std::min(gFolderCount.load(), kMaxFolders);
  // Once a request was taken the orderly end must come soon too: its removal goes to a process of its own.
  const bool handOver = gRequestedAt.load() != 0;
  for (int i = 0; i < count; ++i) {
    if (gFolderState[i].load() != kFreeSlot && std::strcmp(gFolders[i], folder) == 0) {
      RemoveSlot(i, handOver);
      return;
    }
  }
  if (!handOver || !HandOverRemoval(folder)) RemoveWhole(folder);
}

}  // namespace platform
