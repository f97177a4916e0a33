// The watcher of SIGINT and SIGTERM, in a child process each (a death test): it ends the process only on a
// request, whatever fails while it waits for one.
#include "platform/sys/termination_requests.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr int kForcedEndCode = 7;

void Nothing(int) {}

// The threads of this process but the calling one.
std::vector<pid_t> OtherThreads() {
  std::vector<pid_t> threads;
  const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
    const pid_t id = std::stoi(entry.path().filename().string());
    if (id != self) threads.push_back(id);
  }
  return threads;
}

// The watcher's poll fails (a limit on open files lowered below its two descriptors, and a signal of another
// kind that makes it poll again): the process goes on, and a SIGTERM later still ends it.
[[noreturn]] void PollFailsWhileTheWatcherWaits() {
  platform::HoldTerminationSignals();
  platform::SetForcedEndExitCode(kForcedEndCode);
  struct sigaction action {};
  action.sa_handler = Nothing;
  sigemptyset(&action.sa_mask);
  sigaction(SIGWINCH, &action, nullptr);
  platform::ArmTerminationRequests();
  std::vector<pid_t> watcher;
  for (int tries = 0; tries < 500 && watcher.empty(); ++tries) {
    std::this_thread::sleep_for(milliseconds(2));
    watcher = OtherThreads();
  }
  // The watcher waits in poll by now, or will: either way its next poll fails.
  std::this_thread::sleep_for(milliseconds(50));
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = 1;
  setrlimit(RLIMIT_NOFILE, &files);
  for (const pid_t thread : watcher) syscall(SYS_tgkill, getpid(), thread, SIGWINCH);
  std::this_thread::sleep_for(milliseconds(400));
  std::fprintf(stderr, "still running\n");
  kill(getpid(), SIGTERM);
  std::this_thread::sleep_for(std::chrono::seconds(20));
  _exit(3);
}

TEST(TerminationRequests, TheWatcherEndsTheProcessOnlyOnARequestItTook) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(PollFailsWhileTheWatcherWaits(), ::testing::ExitedWithCode(kForcedEndCode), "still running");
}

}  // namespace
