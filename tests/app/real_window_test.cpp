// The built player on an X server (run under xvfb-run by the ctest entry "app_under_xvfb"): with no
// project it opens a 460 x 215 window captioned "D3DX9_44" and plays the demo; a key press ends it with
// exit code 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/window/x_test_input.h"

namespace {

class PlayerRealWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("TESSAROLL_REAL_WINDOW") || !std::getenv("DISPLAY")) {
      GTEST_SKIP() << "needs an X server (the xvfb-run entry sets TESSAROLL_REAL_WINDOW)";
    }
  }
};

std::string CommandOutput(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    pclose(pipe);
  }
  return output;
}

// The number after "<name>:" and blanks in xwininfo's text; -1 when there is none.
int Field(const std::string& text, const std::string& name) {
  const size_t at = text.find(name + ":");
  if (at == std::string::npos) return -1;
  const char* start = text.c_str() + at + name.size() + 1;
  char* end = nullptr;
  const long value = std::strtol(start, &end, 10);
  return end == start ? -1 : static_cast<int>(value);
}

TEST_F(PlayerRealWindow, TheDemoWindowClosesOnAKey) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(TESSAROLL_PLAYER, TESSAROLL_PLAYER, static_cast<char*>(nullptr));
    _exit(127);
  }
  // The window, once mapped.
  std::string info;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    info = CommandOutput("xwininfo -name D3DX9_44 2>/dev/null");
    if (info.find("IsViewable") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(Field(info, "Width"), 460) << info;
  EXPECT_EQ(Field(info, "Height"), 215) << info;
  const int x = Field(info, "Absolute upper-left X"), y = Field(info, "Absolute upper-left Y");

  // A key pressed through the X test extension with the pointer over the window.
  testing_x11::XTestInput input;
  ASSERT_TRUE(input.Open());
  int status = 0;
  pid_t ended = 0;
  const auto keyDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ended == 0 && std::chrono::steady_clock::now() < keyDeadline) {
    input.MoveTo(x + 200, y + 100);
    input.TapKey(0x20);  // space
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ended = waitpid(child, &status, WNOHANG);
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the player did not end on a key press";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
