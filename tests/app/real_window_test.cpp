// The built player on an X server (run under xvfb-run by the ctest entry "app_under_xvfb"): with no
// project it opens a 460 x 215 window captioned "D3DX9_44" and plays the demo; a key press ends it with
// exit code 0.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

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

int Field(const std::string& text, const std::string& name) {
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(name + R"(:\s+(-?\d+))"))) return -1;
  return std::stoi(match[1]);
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
  void* xlib = dlopen("libX11.so.6", RTLD_NOW);
  void* xtest = dlopen("libXtst.so.6", RTLD_NOW);
  ASSERT_TRUE(xlib && xtest);
  const auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(xlib, "XOpenDisplay"));
  const auto close = reinterpret_cast<int (*)(void*)>(dlsym(xlib, "XCloseDisplay"));
  const auto flush = reinterpret_cast<int (*)(void*)>(dlsym(xlib, "XFlush"));
  const auto keycode = reinterpret_cast<unsigned char (*)(void*, unsigned long)>(dlsym(xlib, "XKeysymToKeycode"));
  const auto fakeKey =
      reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(dlsym(xtest, "XTestFakeKeyEvent"));
  const auto fakeMotion =
      reinterpret_cast<int (*)(void*, int, int, int, unsigned long)>(dlsym(xtest, "XTestFakeMotionEvent"));
  ASSERT_TRUE(open && close && flush && keycode && fakeKey && fakeMotion);
  void* display = open(nullptr);
  ASSERT_NE(display, nullptr);
  int status = 0;
  pid_t ended = 0;
  const auto keyDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ended == 0 && std::chrono::steady_clock::now() < keyDeadline) {
    fakeMotion(display, -1, x + 200, y + 100, 0);
    fakeKey(display, keycode(display, 0x20 /* space */), 1, 0);
    fakeKey(display, keycode(display, 0x20), 0, 0);
    flush(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ended = waitpid(child, &status, WNOHANG);
  }
  close(display);
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the player did not end on a key press";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
