// A run that was killed leaves its private folder, with every track it extracted; the next run removes it, even
// one that extracts nothing itself, and never the folder of a run that still plays beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/player_process.h"
#include "document/document_fixture.h"
#include "platform/sys/private_folders.h"

namespace {

namespace fs = std::filesystem;
using player_testing::PlayerProcess;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kTracks = 200;
// Guards against a hang, far longer than a loaded machine takes: a player's start to its tracks written, its end,
// and the removal of a folder.
constexpr seconds kStartLimit{120};
constexpr seconds kEndLimit{60};
constexpr seconds kGoneLimit{120};

// The player's playlist folders (named from "tessaroll-XXXXXX") in `temp`.
std::vector<fs::path> PlaylistFolders(const fs::path& temp) {
  std::vector<fs::path> folders;
  std::error_code error;
  for (auto it = fs::directory_iterator(temp, error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (platform::IsRunFolderName(name, "tessaroll-") && !name.starts_with("tessaroll-sounds-"))
      folders.push_back(it->path());
  }
  return folders;
}

// The tracks in a playlist folder (the files not hidden).
size_t Tracks(const fs::path& folder) {
  size_t count = 0;
  std::error_code error;
  for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
       it.increment(error))
    count += it->path().filename().string().starts_with(".") ? 0 : 1;
  return count;
}

// Waits until a playlist folder that is not among `known` holds every track.
std::optional<fs::path> WaitForNewFolder(PlayerProcess& player, const fs::path& temp,
                                         const std::vector<fs::path>& known) {
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline && !player.WaitFor(milliseconds(0))) {
    for (const fs::path& folder : PlaylistFolders(temp)) {
      if (std::find(known.begin(), known.end(), folder) == known.end() && Tracks(folder) == kTracks) return folder;
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
  return std::nullopt;
}

// Whether `folder` is gone within `limit`: the removal a run hands it to is a process of its own, which a busy
// disk can keep for seconds.
bool GoneWithin(const fs::path& folder, seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (fs::exists(folder) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(20));
  return !fs::exists(folder);
}

TEST(EndedRuns, AKilledRunsFolderGoesWithTheNextRunAndALivingRunsFolderStays) {
  const fs::path temp = fs::temp_directory_path() / ("tessaroll_ended_runs_" + std::to_string(::getpid()));
  fs::remove_all(temp);
  fs::create_directories(temp);
  archive_writer::SlideShowRecord root;
  root.slides.push_back(document_testing::Slide(0, 100, 0));
  for (int i = 0; i < kTracks; ++i) {
    archive_writer::AudioFileRecord track;
    track.file.name = u"C:\\music\\track.ogg";
    track.file.data = {'t', static_cast<uint8_t>(i)};
    root.audio.push_back(track);
  }
  const auto write = [](const fs::path& path, const archive_writer::SlideShowRecord& record) {
    const std::vector<uint8_t> bytes = document_testing::ProjectBytes(record);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  };
  const std::string stem = "tessaroll_ended_runs_" + std::to_string(::getpid());
  const fs::path project = write(fs::temp_directory_path() / (stem + ".qtz"), root);
  root.audio.clear();
  const fs::path silent = write(fs::temp_directory_path() / (stem + "_silent.qtz"), root);
  PlayerProcess::Options options;
  options.arguments = {project.string()};
  options.setEnvironment = {{"TMPDIR", temp.string()},      {"SDL_VIDEODRIVER", "offscreen"},
                            {"SDL_AUDIODRIVER", "dummy"},   {"LIBGL_ALWAYS_SOFTWARE", "1"},
                            {"GALLIUM_DRIVER", "llvmpipe"}, {"MESA_SHADER_CACHE_DISABLE", "true"}};

  // Killed once its tracks are out: its folder stays.
  std::optional<fs::path> killed;
  {
    PlayerProcess first(options);
    killed = WaitForNewFolder(first, temp, {});
    ASSERT_TRUE(killed) << first.Stderr();
    first.Signal(SIGKILL);
    ASSERT_TRUE(first.WaitFor(kEndLimit));
  }
  ASSERT_EQ(Tracks(*killed), size_t{kTracks});

  // The next run removes it.
  PlayerProcess living(options);
  const std::optional<fs::path> livingFolder = WaitForNewFolder(living, temp, {*killed});
  ASSERT_TRUE(livingFolder) << living.Stderr();
  EXPECT_TRUE(GoneWithin(*killed, kGoneLimit));

  // A run started beside a living one leaves the living one's folder whole, and ends as ever.
  {
    PlayerProcess beside(options);
    const std::optional<fs::path> besideFolder = WaitForNewFolder(beside, temp, {*killed, *livingFolder});
    ASSERT_TRUE(besideFolder) << beside.Stderr();
    beside.Signal(SIGTERM);
    EXPECT_EQ(beside.WaitFor(kEndLimit), std::optional<int>(0)) << beside.Stderr();
    EXPECT_TRUE(GoneWithin(*besideFolder, kGoneLimit));
  }
  EXPECT_EQ(Tracks(*livingFolder), size_t{kTracks});
  living.Signal(SIGTERM);
  EXPECT_EQ(living.WaitFor(kEndLimit), std::optional<int>(0)) << living.Stderr();
  EXPECT_TRUE(GoneWithin(*livingFolder, kGoneLimit));

  // A run of a project without tracks makes no folder of its own, and removes a killed run's all the same.
  {
    PlayerProcess again(options);
    killed = WaitForNewFolder(again, temp, {*killed, *livingFolder});
    ASSERT_TRUE(killed) << again.Stderr();
    again.Signal(SIGKILL);
    ASSERT_TRUE(again.WaitFor(kEndLimit));
  }
  options.arguments = {silent.string()};
  PlayerProcess silentRun(options);
  EXPECT_TRUE(GoneWithin(*killed, kGoneLimit)) << silentRun.Stderr();
  silentRun.Signal(SIGTERM);
  EXPECT_EQ(silentRun.WaitFor(kEndLimit), std::optional<int>(0)) << silentRun.Stderr();
  EXPECT_TRUE(PlaylistFolders(temp).empty());
  fs::remove(project);
  fs::remove(silent);
  fs::remove_all(temp);
}

}  // namespace
