// A virtual X server of a given screen size for the benchmarks that run the player full screen: a full-screen
// player takes the desktop's size, and the headless driver's desktop has one fixed size, so a measured size
// needs a display of its own. The server picks a free display number itself (no clash with other servers on
// the machine) and is stopped when the object goes.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

class VirtualDisplay {
 public:
  VirtualDisplay(int width, int height) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width).append("x").append(std::to_string(height)).append("x24");
    server_ = ::fork();
    if (server_ == 0) {
      ::close(fds[0]);
      std::freopen("/dev/null", "w", stderr);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               nullptr);
      ::_exit(127);
    }
    ::close(fds[1]);
    // The server writes its display number and a newline once it accepts clients; nothing if it failed.
    std::string number;
    char text[16];
    ssize_t got = 0;
    while (server_ > 0 && number.find('\n') == std::string::npos && (got = ::read(fds[0], text, sizeof text)) > 0)
      number.append(text, static_cast<size_t>(got));
    ::close(fds[0]);
    if (const size_t end = number.find('\n'); end != std::string::npos && end > 0)
      name_ = std::string(":").append(number, 0, end);
  }
  ~VirtualDisplay() {
    if (server_ <= 0) return;
    ::kill(server_, SIGTERM);
    ::waitpid(server_, nullptr, 0);
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool Ready() const { return !name_.empty(); }
  // Windows this process makes from now on open on this display (before the process's first window).
  void Use() const {
    ::setenv("DISPLAY", name_.c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
  }

 private:
  pid_t server_ = -1;
  std::string name_;
};

}  // namespace bench
