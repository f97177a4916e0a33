#include "platform/sys/termination_requests.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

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
char gFolders[kMaxFolders][kMaxFolderPath];
std::atomic<bool> gFolderReady[kMaxFolders];
std::atomic<int> gFolderCount{0};

sigset_t TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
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

// Takes a SIGINT or SIGTERM pending for the calling thread itself (one that was sent to this thread alone,
// which the watcher cannot take) or for the process.
bool TakePendingHere() {
  const sigset_t set = TerminationSignals();
  const timespec zero{};
  if (sigtimedwait(&set, nullptr, &zero) <= 0) return false;
  NoteRequest();
  return true;
}

[[noreturn]] void EndWithoutOrder() {
  const int count = std::min(gFolderCount.load(), kMaxFolders);
  for (int i = 0; i < count; ++i) {
    if (!gFolderReady[i].load(std::memory_order_acquire)) continue;
    std::error_code ignored;
    std::filesystem::remove_all(gFolders[i], ignored);
  }
  _exit(gForcedExitCode.load());
}

// The watcher: takes the signals sent to the process, and ends it kForcedEndDelay after the first request.
void Watch(int signals) {
  pollfd fds[2] = {{signals, POLLIN, 0}, {gWakeFd, POLLIN, 0}};
  while (gRequestedAt.load() == 0) {
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (signals >= 0 && (fds[0].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
      if (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) NoteRequest();
    }
  }
  const int64_t deadline = gRequestedAt.load() + std::chrono::nanoseconds(kForcedEndDelay).count();
  const timespec until{static_cast<time_t>(deadline / 1000000000), static_cast<long>(deadline % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
  EndWithoutOrder();
}

}  // namespace

void HoldTerminationSignals() {
  const sigset_t set = TerminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void ArmTerminationRequests() {
  if (gArmed.exchange(true)) return;
  gWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  const sigset_t set = TerminationSignals();
  const int signals = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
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

void EndOnTerminationRequest() {
  if (TakeTerminationRequest()) throw TerminationRequested{};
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
      const sigset_t set = TerminationSignals();
      const timespec slice{0, static_cast<long>(std::min<int64_t>(left.count(), 50)) * 1000000};
      if (sigtimedwait(&set, nullptr, &slice) > 0) NoteRequest();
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
  gFolderReady[slot].store(true, std::memory_order_release);
}

}  // namespace platform
