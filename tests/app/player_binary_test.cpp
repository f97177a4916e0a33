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
  };
  const Case cases[] = {
      {"SIGINT", SIGINT, {}},
      {"SIGTERM", SIGTERM, {}},
      {"SIGINT to a player started in the background", SIGINT, {SIGINT}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerProcess::Options options;
    options.ignoredSignals = c.ignoredAtStart;
    PlayerProcess player(options);
    ASSERT_TRUE(player.Started());
    // Playing by now, or at least about to: a signal that comes during the start waits for the loop.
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

}  // namespace
