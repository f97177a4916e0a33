// The built player as a child process: started with arguments and changes to its environment, its stderr
// kept in a file, signalled, and waited for with a time limit.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace player_testing {

class PlayerProcess {
 public:
  struct Options {
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> setEnvironment;
    std::vector<std::string> unsetEnvironment;
    // Signals the player starts with ignored (as a shell starts a job in the background).
    std::vector<int> ignoredSignals;
    // Runs the player without the capabilities that let a privileged user read and search any file
    // (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), so that a file's permission bits refuse it as they refuse
    // anyone else: root's player then meets "Permission denied" on a file it may not read, whoever owns
    // the folders the build lies in. Nothing changes for a user who has neither.
    bool withoutFileAccessOverride = false;
  };

  // The player with these arguments and nothing else changed.
  static Options WithArguments(std::vector<std::string> arguments) {
    Options options;
    options.arguments = std::move(arguments);
    return options;
  }

  explicit PlayerProcess(const Options& options) {
    static int count = 0;
    stderrPath_ = std::filesystem::temp_directory_path() /
                  ("tessaroll_player_" + std::to_string(::getpid()) + "_" + std::to_string(++count) + ".err");
    std::vector<std::string> argv = {TESSAROLL_PLAYER};
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
    pid_ = fork();
    if (pid_ != 0) return;
    // The child: stdout to nowhere, stderr to the file, then the player.
    const int out = open("/dev/null", O_WRONLY);
    const int err = open(stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0 || err < 0) _exit(126);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    for (const auto& [name, value] : options.setEnvironment) setenv(name.c_str(), value.c_str(), 1);
    for (const std::string& name : options.unsetEnvironment) unsetenv(name.c_str());
    // The signals as a shell leaves them to a program it starts in the foreground, whatever started this test
    // (nohup, a background job), and then those the case ignores.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE})
      ::signal(signal, SIG_DFL);
    for (const int signal : options.ignoredSignals) ::signal(signal, SIG_IGN);
    if (options.withoutFileAccessOverride && !DropFileAccessOverride()) _exit(125);
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  // Drops the two capabilities from this process and from what it hands to the program it executes: the
  // bounding set (root's program would get every capability in it back) and the inheritable, permitted and
  // effective sets. True when neither is left.
  static bool DropFileAccessOverride() {
    constexpr int kOverrides[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    bool held = false;
    for (const int cap : kOverrides) {
      const uint32_t bit = 1u << cap;  // both lie in the first word
      held = held || (data[0].effective & bit) || (data[0].permitted & bit) || prctl(PR_CAPBSET_READ, cap) == 1;
      data[0].effective &= ~bit;
      data[0].permitted &= ~bit;
      data[0].inheritable &= ~bit;
    }
    if (!held) return true;
    for (const int cap : kOverrides)
      if (prctl(PR_CAPBSET_READ, cap) == 1 && prctl(PR_CAPBSET_DROP, cap) != 0) return false;
    return syscall(SYS_capset, &header, data) == 0;
  }

  ~PlayerProcess() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove(stderrPath_, ignored);
  }
  PlayerProcess(const PlayerProcess&) = delete;
  PlayerProcess& operator=(const PlayerProcess&) = delete;

  pid_t Pid() const { return pid_; }
  bool Started() const { return pid_ > 0; }
  void Signal(int signal) { kill(pid_, signal); }

  // Waits up to `limit` for the player to end, looking every `every`; its exit code, or nothing while it still
  // runs. A player ended by a signal gives 128 + the signal.
  std::optional<int> WaitFor(std::chrono::milliseconds limit,
                             std::chrono::milliseconds every = std::chrono::milliseconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!status_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(every);
    }
    return status_;
  }

  std::string Stderr() const {
    std::ifstream in(stderrPath_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Waits up to `limit` until the player's main thread blocks SIGINT and SIGTERM, which it does first thing to
  // take them when it is ready (a signal that comes before would find the default action, or none), looking
  // every `every`.
  bool WaitUntilTakingSignals(std::chrono::milliseconds limit,
                              std::chrono::milliseconds every = std::chrono::milliseconds(50)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const unsigned long long wanted = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
    for (;;) {
      std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
      std::string line;
      while (std::getline(status, line)) {
        if (line.rfind("SigBlk:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) & wanted) == wanted)
          return true;
      }
      if (std::chrono::steady_clock::now() >= deadline || WaitFor(std::chrono::milliseconds(0))) return false;
      std::this_thread::sleep_for(every);
    }
  }

  // Waits up to `limit` until stderr holds `text`.
  bool WaitForStderr(const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Stderr().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= deadline || WaitFor(std::chrono::milliseconds(0))) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

 private:
  pid_t pid_ = -1;
  std::filesystem::path stderrPath_;
  std::optional<int> status_;
};

}  // namespace player_testing
