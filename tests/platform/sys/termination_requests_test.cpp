// The watcher of SIGINT and SIGTERM, in a child process each (a death test): it ends the process only on a
// request, whatever fails while it waits for one.
#include "platform/sys/termination_requests.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// The system call that the thread open as `file` (its /proc/self/task/ID/syscall, opened before the limit on open
// files is lowered) waits in; -1 while it runs, or where this system does not tell.
long SystemCallOf(int file) {
  char text[64] = {};
  if (lseek(file, 0, SEEK_SET) != 0 || read(file, text, sizeof text - 1) <= 0) return -1;
  char* end = nullptr;
  const long number = std::strtol(text, &end, 10);
  return end == text ? -1 : number;
}

bool IsPoll(long number) {
#ifdef SYS_poll
  if (number == SYS_poll) return true;
#endif
  return number == SYS_ppoll;
}

// Waits until one of the threads open as `files` waits in a system call that `is` takes, and gives its place in
// `files`; -1 (with a line on stderr) where none has after two minutes, a guard against a wait that never comes.
template <typename Is>
int WaitUntilIn(const std::vector<int>& files, Is is, const char* what) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  for (;;) {
    for (size_t i = 0; i < files.size(); ++i) {
      if (is(SystemCallOf(files[i]))) return static_cast<int>(i);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      std::fprintf(stderr, "the watcher never waited in %s\n", what);
      return -1;
    }
    std::this_thread::sleep_for(milliseconds(1));
  }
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
  // The watcher is the thread that waits in poll: the signal below cuts its poll short, and the poll it makes
  // again fails.
  const std::vector<pid_t> threads = OtherThreads();
  std::vector<int> calls;
  for (const pid_t thread : threads)
    calls.push_back(
        open(("/proc/self/task/" + std::to_string(thread) + "/syscall").c_str(), O_RDONLY | O_CLOEXEC));
  const int polling = WaitUntilIn(calls, IsPoll, "poll");
  if (polling < 0) _exit(4);
  const pid_t watcher = threads[static_cast<size_t>(polling)];
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = 1;
  setrlimit(RLIMIT_NOFILE, &files);
  syscall(SYS_tgkill, getpid(), watcher, SIGWINCH);
  // It has gone on to its wait without poll: the failure did not end the process.
  const auto waitsWithoutPoll = [](long number) { return number == SYS_rt_sigtimedwait; };
  if (WaitUntilIn({calls[static_cast<size_t>(polling)]}, waitsWithoutPoll, "its wait without poll") < 0) _exit(4);
  std::fprintf(stderr, "still running\n");
  kill(getpid(), SIGTERM);
  // The watcher ends the process; a guard against one that never does.
  std::this_thread::sleep_for(std::chrono::minutes(2));
  _exit(3);
}

TEST(TerminationRequests, TheWatcherEndsTheProcessOnlyOnARequestItTook) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(PollFailsWhileTheWatcherWaits(), ::testing::ExitedWithCode(kForcedEndCode), "still running");
}

}  // namespace
