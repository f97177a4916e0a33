#include "platform/sys/termination_requests.h"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace platform {
namespace {

std::atomic<bool> gArmed{false};

sigset_t TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void ArmTerminationRequests() {
  gArmed = true;
}

bool TakeTerminationRequest() {
  return gArmed && WaitForTerminationRequest(0);
}

void EndOnTerminationRequest() {
  if (TakeTerminationRequest()) throw TerminationRequested{};
}

bool WaitForTerminationRequest(int milliseconds) {
  if (!gArmed) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return false;
  }
  const sigset_t set = TerminationSignals();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
    timespec timeout{};
    if (left.count() > 0) {
      timeout.tv_sec = static_cast<time_t>(left.count() / 1000000000);
      timeout.tv_nsec = static_cast<long>(left.count() % 1000000000);
    }
    if (sigtimedwait(&set, nullptr, &timeout) > 0) return true;
    // Another signal's handler interrupted the wait: wait out the rest.
    if (errno != EINTR || left.count() <= 0) return false;
  }
}

}  // namespace platform
