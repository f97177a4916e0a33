// The built player on project files that it must refuse: the one message on stderr and exit code 1,
// with no sanitizer report and no crash. (Under AddressSanitizer a report would make the exit code
// differ and add "ERROR: AddressSanitizer" to stderr.)
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/player_process.h"
#include "archive_writer/records_document.h"
#include "demo_project/demo_project.h"

namespace {

namespace fs = std::filesystem;

struct PlayerRun {
  int exitCode = -1;
  std::string stderrText;
};

// Runs the player with `argument`; stdout is discarded, stderr kept.
PlayerRun RunPlayer(const std::string& argument) {
  const fs::path errors = fs::temp_directory_path() / ("tessaroll_player_stderr_" + std::to_string(::getpid()));
  const std::string command =
      std::string("'") + TESSAROLL_PLAYER + "' '" + argument + "' >/dev/null 2>'" + errors.string() + "'";
  const int status = std::system(command.c_str());
  PlayerRun run;
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  std::ifstream in(errors);
  run.stderrText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  fs::remove(errors);
  return run;
}

TEST(PlayerBinary, RefusedProjectsEndWithTheMessageAndCode1) {
  const fs::path folder = fs::temp_directory_path() / ("tessaroll_broken_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::vector<uint8_t> demo = demo_project::BuildDemoProject();
  archive_writer::ProjectRecord outdated;
  outdated.versionString = u"QTZ v 4.9.0";
  std::vector<uint8_t> garbageCounts = archive_writer::MakeProject({});
  // The root's slide count: after the envelope's version string (26 bytes) and reserved value, and the
  // root's class name (40 bytes) and version.
  const size_t slideCount = 26 + 4 + 40 + 4;
  garbageCounts[slideCount + 2] = 0xFF, garbageCounts[slideCount + 3] = 0x7F;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {"empty.qtz", {}},
      {"demo.qyz", demo},
      {"outdated.qtz", archive_writer::MakeProject(outdated)},
      {"truncated.qtz",
       std::vector<uint8_t>(demo.begin(), demo.begin() + static_cast<ptrdiff_t>(demo.size() / 2))},
      {"counts.qtz", garbageCounts},
      {"noise.qtz", std::vector<uint8_t>(4096, 0xA5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = folder / c.name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
    const PlayerRun run = RunPlayer(path.string());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.stderrText.find("Cannot open file: Wrong file format."), std::string::npos) << run.stderrText;
    EXPECT_EQ(run.stderrText.find("Sanitizer"), std::string::npos) << run.stderrText;
  }
  fs::remove_all(folder);
}

using player_testing::PlayerProcess;

TEST(PlayerBinary, SignalsEndThePlayingPlayerAsAKeyDoes) {
  struct Case {
    const char* name;
    int signal;
    std::vector<int> ignoredAtStart;
    std::vector<int> unheeded = {};  // sent first: the player plays on
  };
  const Case cases[] = {
      {"SIGINT", SIGINT, {}},
      {"SIGTERM", SIGTERM, {}},
      {"SIGINT to a player started in the background", SIGINT, {SIGINT}},
      {"SIGHUP: the terminal closed", SIGHUP, {}},
      {"SIGALRM, which the player never sets", SIGALRM, {}},
      // A write to a pipe nobody reads fails instead; nohup's SIGHUP stays ignored.
      {"SIGPIPE, and SIGHUP under nohup, are not requests", SIGTERM, {SIGHUP}, {SIGPIPE, SIGHUP}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerProcess::Options options;
    options.ignoredSignals = c.ignoredAtStart;
    PlayerProcess player(options);
    ASSERT_TRUE(player.Started());
    // Once it takes them, a signal that comes during the start waits for the loop; a few seconds more to
    // be playing.
    ASSERT_TRUE(player.WaitUntilTakingSignals(std::chrono::seconds(60))) << player.Stderr();
    for (const int signal : c.unheeded) player.Signal(signal);
    EXPECT_FALSE(player.WaitFor(std::chrono::seconds(3))) << player.Stderr();
    // It ends once the frame it draws is done (the first frames compile shaders in software, which takes
    // long on a busy machine).
    player.Signal(c.signal);
    const std::optional<int> code = player.WaitFor(std::chrono::seconds(60));
    ASSERT_TRUE(code) << "the player did not end";
    EXPECT_EQ(*code, 0) << player.Stderr();
    EXPECT_EQ(player.Stderr().find("Sanitizer"), std::string::npos) << player.Stderr();
  }
}

// The player's line on stderr for a project it refuses: "tessaroll: PATH: REASON", before the message.
TEST(PlayerBinary, RefusedProjectsSayWhichFileAndWhyBeforeTheMessage) {
  const fs::path folder = fs::temp_directory_path() / ("tessaroll_why_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  auto write = [&folder](const char* name, const std::vector<uint8_t>& bytes) {
    const fs::path path = folder / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  };
  archive_writer::ProjectRecord outdated;
  outdated.versionString = u"QTZ v 4.9.0";
  const std::vector<uint8_t> demo = demo_project::BuildDemoProject();
  archive_writer::ProjectRecord unknownSlide;
  unknownSlide.root.slides.resize(1);
  unknownSlide.root.slides[0].className = u"DS_SlideXontainer";
  const std::vector<uint8_t> unknown = archive_writer::MakeProject(unknownSlide);

  const fs::path unreadable = write("locked.qtz", demo);
  fs::permissions(unreadable, fs::perms::none);

  struct Case {
    fs::path path;
    std::string reason;
    bool withoutFileAccessOverride = false;  // root reads any file unless it gives up that right
  };
  const std::vector<Case> cases = {
      {folder, ": cannot be read: it is a directory"},
      {unreadable, ": cannot be opened: Permission denied", true},
      {write("old.qtz", archive_writer::MakeProject(outdated)), ": version \"QTZ v 4.9.0\" found where"},
      {write("demo.qyz", demo), ": files with the extension \".qyz\" are refused"},
      {write("cut.qtz", std::vector<uint8_t>(demo.begin(), demo.begin() + 100)), ": reading failed at byte "},
      {write("unknown.qtz", unknown), ": unknown class name \"DS_SlideXontainer\" in the record at byte 78"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string() + c.reason);
    PlayerProcess::Options options;
    options.arguments = {c.path.string()};
    options.withoutFileAccessOverride = c.withoutFileAccessOverride;
    PlayerProcess player(options);
    ASSERT_TRUE(player.Started());
    const std::optional<int> code = player.WaitFor(std::chrono::seconds(120));
    ASSERT_TRUE(code);
    const std::string errors = player.Stderr();
    ASSERT_NE(*code, 125) << "the test could not give up the right to read any file";
    EXPECT_EQ(*code, 1) << errors;
    const std::string line = "tessaroll: " + c.path.string() + c.reason;
    const size_t at = errors.find(line);
    EXPECT_NE(at, std::string::npos) << errors;
    EXPECT_LT(at, errors.find("Tessaroll: Cannot open file: Wrong file format.")) << errors;
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
  }
  fs::remove_all(folder);
}

TEST(PlayerBinary, AMissingProjectIsToldAndTheDemoPlays) {
  PlayerProcess player(PlayerProcess::WithArguments({"/nonexistent/tessaroll/project.qtz"}));
  ASSERT_TRUE(player.Started());
  EXPECT_TRUE(player.WaitForStderr(
      "tessaroll: /nonexistent/tessaroll/project.qtz: no such file; playing the demo project\n",
      std::chrono::seconds(60)))
      << player.Stderr();
  EXPECT_FALSE(player.WaitFor(std::chrono::seconds(2))) << player.Stderr();  // playing
  ASSERT_TRUE(player.WaitUntilTakingSignals(std::chrono::seconds(60)));
  player.Signal(SIGTERM);
  EXPECT_EQ(player.WaitFor(std::chrono::seconds(60)), std::optional<int>(0)) << player.Stderr();
}

// No window or no GL 4.5 context: SDL's or EGL's words on stderr, exit code 1.
TEST(PlayerBinary, AWindowOrContextThatCannotBeMadeIsToldWithCode1) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> set;
    std::vector<std::string> unset;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no display",
       {},
       {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"},
       "tessaroll: no display to open a window on (SDL: "},
      {"a driver without OpenGL",
       {{"SDL_VIDEODRIVER", "dummy"}},
       {},
       "tessaroll: the window could not be created: "},
      {"OpenGL 3.3 at most",
       {{"SDL_VIDEODRIVER", "offscreen"}, {"MESA_GL_VERSION_OVERRIDE", "3.3"}},
       {},
       "tessaroll: no OpenGL 4.5 core context: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.unset.size() == 3 && fs::exists("/dev/dri/card0")) {
      continue;  // SDL could show the window on the console through the kernel's display driver
    }
    PlayerProcess::Options options;
    options.setEnvironment = c.set;
    options.unsetEnvironment = c.unset;
    PlayerProcess player(options);
    ASSERT_TRUE(player.Started());
    const std::optional<int> code = player.WaitFor(std::chrono::seconds(60));
    ASSERT_TRUE(code) << player.Stderr();
    EXPECT_EQ(*code, 1);
    const std::string errors = player.Stderr();
    const size_t at = errors.find(c.expected);
    ASSERT_NE(at, std::string::npos) << errors;
    // SDL's or EGL's own words follow on the same line.
    EXPECT_GT(errors.find('\n', at), at + c.expected.size()) << errors;
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
  }
}

}  // namespace
