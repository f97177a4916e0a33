// The built player on an X server (run under xvfb-run by the ctest entry "app_under_xvfb"): with no
// project it opens a 460 x 215 window captioned "D3DX9_44" and plays the demo; a key press, a close request
// and SIGINT or SIGTERM end it with exit code 0. A project it refuses shows the one message box, which
// SIGINT or SIGTERM close with the player (exit code 1), and which does not outlive a killed player; on a display
// that nobody sees (TESSAROLL_DISPLAY_UNSEEN=1, as scripts/play says of its own X server) no box is shown, and
// the player ends by itself with code 1 and the reason on stderr.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/player_process.h"
#include "archive_writer/records_document.h"
#include "platform/window/x_test_input.h"

namespace {

std::string CommandOutput(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    pclose(pipe);
  }
  return output;
}

// The integer after "name:" in xwininfo's output; -1 when there is none. (std::regex here makes GCC 12 warn
// about its own headers.)
int Field(const std::string& text, const std::string& name) {
  const size_t at = text.find(name + ":");
  if (at == std::string::npos) return -1;
  try {
    return std::stoi(text.substr(at + name.size() + 1));
  } catch (const std::exception&) {
    return -1;
  }
}

// xwininfo's description of the window named `name` once it is mapped; empty when it is not within `limit`.
std::string WaitForViewableWindow(const std::string& name, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string info = CommandOutput("xwininfo -name '" + name + "' 2>/dev/null");
    if (info.find("IsViewable") != std::string::npos) return info;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return {};
}

bool WindowExists(const std::string& name) {
  return CommandOutput("xwininfo -name '" + name + "' 2>/dev/null").find("Window id") != std::string::npos;
}

// True once no window is named `name`, within `limit` (the server learns of a client's end a moment later, and
// a box's process ends a moment after the player).
bool WindowGoneWithin(const std::string& name, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (WindowExists(name)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

unsigned long WindowId(const std::string& info) {
  const size_t at = info.find("Window id: ");
  return at == std::string::npos ? 0 : std::stoul(info.substr(at + 11), nullptr, 16);
}

using player_testing::PlayerProcess;
constexpr auto kStartLimit = std::chrono::seconds(60);
// Time from a request to end to the end of the player: it finishes the frame it draws, then unwinds. The
// first frames compile shaders in software, which takes long on a busy machine.
constexpr auto kEndLimit = std::chrono::seconds(60);
// Time for the server to drop the windows of a client that ended: a guard against a window that stays.
constexpr auto kGoneLimit = std::chrono::seconds(60);
// The captions of the player's window and of its message box.
constexpr char kPlayerCaption[] = "D3DX9_44";
constexpr char kBoxCaption[] = "Tessaroll";

class PlayerRealWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("TESSAROLL_REAL_WINDOW") || !std::getenv("DISPLAY")) {
      GTEST_SKIP() << "needs an X server (the xvfb-run entry sets TESSAROLL_REAL_WINDOW)";
    }
    // No window of an earlier case is left for this one to take for its player's.
    ASSERT_TRUE(WindowGoneWithin(kPlayerCaption, kGoneLimit));
    ASSERT_TRUE(WindowGoneWithin(kBoxCaption, kGoneLimit));
  }
};

// Writes a project that the player refuses and gives its path.
std::string RefusedProject() {
  archive_writer::ProjectRecord outdated;
  outdated.versionString = u"QTZ v 4.9.0";
  const std::vector<uint8_t> bytes = archive_writer::MakeProject(outdated);
  const std::string path =
      (std::filesystem::temp_directory_path() / ("tessaroll_refused_" + std::to_string(::getpid()) + ".qtz"))
          .string();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path;
}

TEST_F(PlayerRealWindow, CloseRequestsAndSignalsEndThePlayingPlayer) {
  struct Case {
    const char* name;
    int signal;  // 0: a close request from the window manager
  };
  for (const Case& c : {Case{"close request", 0}, Case{"SIGINT", SIGINT}, Case{"SIGTERM", SIGTERM}}) {
    SCOPED_TRACE(c.name);
    PlayerProcess player(PlayerProcess::Options{});
    ASSERT_TRUE(player.Started());
    const std::string info = WaitForViewableWindow(kPlayerCaption, kStartLimit);
    ASSERT_FALSE(info.empty()) << player.Stderr();
    if (c.signal == 0) {
      testing_x11::XTestInput input;
      ASSERT_TRUE(input.Open());
      input.RequestClose(WindowId(info));
    } else {
      ASSERT_TRUE(player.WaitUntilTakingSignals(kStartLimit)) << player.Stderr();
      player.Signal(c.signal);
    }
    const std::optional<int> code = player.WaitFor(kEndLimit);
    ASSERT_TRUE(code) << "the player did not end";
    EXPECT_EQ(*code, 0) << player.Stderr();
    EXPECT_EQ(player.Stderr().find("XIO"), std::string::npos) << player.Stderr();
    EXPECT_EQ(player.Stderr().find("Sanitizer"), std::string::npos) << player.Stderr();
    // The next case's player is told by its window: this one's goes first.
    EXPECT_TRUE(WindowGoneWithin(kPlayerCaption, kGoneLimit));
  }
}

TEST_F(PlayerRealWindow, SignalsCloseTheMessageBoxWithThePlayer) {
  const std::string project = RefusedProject();
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    PlayerProcess player(PlayerProcess::WithArguments({project}));
    ASSERT_TRUE(player.Started());
    ASSERT_FALSE(WaitForViewableWindow(kBoxCaption, kStartLimit).empty()) << player.Stderr();
    player.Signal(signal);
    const std::optional<int> code = player.WaitFor(kEndLimit);
    ASSERT_TRUE(code) << "the player did not end";
    EXPECT_EQ(*code, 1) << player.Stderr();
    EXPECT_TRUE(WindowGoneWithin(kBoxCaption, kGoneLimit));
    EXPECT_EQ(player.Stderr().find("Sanitizer"), std::string::npos) << player.Stderr();
  }
  std::filesystem::remove(project);
}

TEST_F(PlayerRealWindow, TheMessageBoxDoesNotOutliveAKilledPlayer) {
  const std::string project = RefusedProject();
  PlayerProcess player(PlayerProcess::WithArguments({project}));
  ASSERT_TRUE(player.Started());
  ASSERT_FALSE(WaitForViewableWindow(kBoxCaption, kStartLimit).empty()) << player.Stderr();
  player.Signal(SIGKILL);
  ASSERT_TRUE(player.WaitFor(kEndLimit));
  EXPECT_TRUE(WindowGoneWithin(kBoxCaption, kGoneLimit));
  std::filesystem::remove(project);
}

TEST_F(PlayerRealWindow, ARefusedProjectOnADisplayNobodySeesEndsThePlayerWithoutABox) {
  const std::string project = RefusedProject();
  PlayerProcess::Options options = PlayerProcess::WithArguments({project});
  options.setEnvironment = {{"TESSAROLL_DISPLAY_UNSEEN", "1"}};
  PlayerProcess player(options);
  ASSERT_TRUE(player.Started());
  const std::optional<int> code = player.WaitFor(kEndLimit);
  if (!code) player.Signal(SIGKILL);
  ASSERT_TRUE(code) << "the player waits for a message box nobody sees";
  EXPECT_EQ(*code, 1) << player.Stderr();
  EXPECT_NE(player.Stderr().find("Tessaroll: Cannot open file: Wrong file format."), std::string::npos)
      << player.Stderr();
  EXPECT_FALSE(WindowExists(kBoxCaption));
  std::filesystem::remove(project);
}

TEST_F(PlayerRealWindow, TheDemoWindowClosesOnAKey) {
  PlayerProcess player(PlayerProcess::Options{});
  ASSERT_TRUE(player.Started());
  // The window, once mapped.
  const std::string info = WaitForViewableWindow(kPlayerCaption, kStartLimit);
  ASSERT_FALSE(info.empty()) << player.Stderr();
  EXPECT_EQ(Field(info, "Width"), 460) << info;
  EXPECT_EQ(Field(info, "Height"), 215) << info;
  const int x = Field(info, "Absolute upper-left X"), y = Field(info, "Absolute upper-left Y");

  // A key pressed through the X test extension with the pointer over the window, again until the player has
  // ended (one that comes before the window takes keys is lost).
  testing_x11::XTestInput input;
  ASSERT_TRUE(input.Open());
  std::optional<int> code;
  const auto keyDeadline = std::chrono::steady_clock::now() + kEndLimit;
  while (!code && std::chrono::steady_clock::now() < keyDeadline) {
    input.MoveTo(x + 200, y + 100);
    input.TapKey(0x20);  // space
    code = player.WaitFor(std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(code) << "the player did not end on a key press: " << player.Stderr();
  EXPECT_EQ(*code, 0) << player.Stderr();
}

}  // namespace
