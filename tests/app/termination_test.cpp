// A SIGINT or SIGTERM that comes while the program reads a project, builds its first slide or pre-runs a
// particle system ends the program there with exit code 0, before the rest of that work is done, and so do a key
// and the window's close button while it reads; a signal that comes while it plays a playlist of thousands of
// tracks ends it too, and leaves none of their files, and so does a SIGHUP (the terminal it was started from
// closed). Each case runs the program's entry point in a child process (a death test re-run from scratch) on a
// project of two hook objects; the first asks for the end from inside the work, and the second ends the child
// with exit code 2 if the work reaches it, so the outcome does not depend on the machine's speed.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/program.h"
#include "archive_writer/records_classic.h"
#include "document/document_fixture.h"
#include "particles/classic/particle_system_ctrl.h"
#include "platform/sys/strings.h"
#include "platform/sys/termination_requests.h"
#include "scoped_env.h"

namespace {

namespace fs = std::filesystem;
using archive_writer::ArchiveWriter;
using archive_writer::RecordWriter;

constexpr int kWorkFinished = 2;

enum class Hook { kRead, kBuild, kPreRun, kPlay };
Hook gHook = Hook::kRead;
int gReads = 0;
int gBuilds = 0;
int gSteps = 0;
int gFrames = 0;
int gSignal = SIGTERM;

// How the first hook asks for the end: a signal, or as a user does in the window.
enum class Ask { kSignal, kKey, kClose };
Ask gAsk = Ask::kSignal;

// The first hook asks for the end; any later one means the work went on after it.
void HookReached(int& count) {
  if (++count > 1) _exit(kWorkFinished);
  if (gAsk == Ask::kSignal) {
    raise(gSignal);
    return;
  }
  SDL_Event event{};
  SDL_Window* window = SDL_GL_GetCurrentWindow();
  if (gAsk == Ask::kKey) {
    event.type = SDL_KEYDOWN;
    event.key.windowID = SDL_GetWindowID(window);
    event.key.keysym.sym = SDLK_SPACE;
  } else {
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = SDL_GetWindowID(window);
    event.window.event = SDL_WINDOWEVENT_CLOSE;
  }
  SDL_PushEvent(&event);
  // The events are looked at between two records at most this often: the next look comes after the event.
  std::this_thread::sleep_for(platform::kUserEndCheckInterval + std::chrono::milliseconds(10));
}

// The render object of a hook item: its first frame is a hook.
class HookObject : public document_testing::TestObject {
 public:
  using TestObject::TestObject;
  void Advance(float total) override {
    if (gHook == Hook::kPlay) HookReached(gFrames);
    TestObject::Advance(total);
  }
};

class HookItem : public document_testing::TestItem {
 public:
  void ReadBody(DS_IOF_Archive& archive, uint32_t version) {
    if (gHook == Hook::kRead) HookReached(gReads);
    TestItem::ReadBody(archive, version);
  }
  std::unique_ptr<DS_ABObj> CreateRenderObj() override {
    if (gHook == Hook::kBuild) HookReached(gBuilds);
    return std::make_unique<HookObject>(std::make_unique<HookItem>(*this));
  }
};

// A classic particle system whose every pre-run step is a hook (the default pre-run is 51 steps).
class HookSystem : public QVK_ParticleSystemCtrl {
 public:
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override { return std::make_unique<HookSystem>(*this); }
  RoutineParticleList EmitParticles(float) override {
    if (gHook == Hook::kPreRun) HookReached(gSteps);
    return {};
  }
  void ReadBody(DS_IOF_Archive& archive, uint32_t) { ReadBaseRecord(archive); }
};

constexpr char16_t kHookItemClass[] = u"TerminationHookItem";
constexpr char16_t kHookSystemClass[] = u"TerminationHookSystem";

RecordWriter HookItemRecord(std::u16string name) {
  return [name](ArchiveWriter& w) {
    w.ClassHeader(kHookItemClass, 1);
    archive_writer::ItemBaseRecord base;
    base.name = name;
    archive_writer::WriteItemBase(w, base, 4);
  };
}

RecordWriter HookSystemRecord() {
  return [](ArchiveWriter& w) {
    w.ClassHeader(kHookSystemClass, 1);
    archive_writer::WriteControllerBase(w, archive_writer::ControllerRecord{});
  };
}

// The program's entry point on a project of `items`, with `hook` armed to raise `signal`: returns only through
// exit.
[[noreturn]] void RunOn(Hook hook, std::vector<RecordWriter> items, int tracks = 0, int signal = SIGTERM,
                        Ask ask = Ask::kSignal) {
  gHook = hook;
  gSignal = signal;
  gAsk = ask;
  // As a shell starts a program in the foreground, whatever started this test.
  ::signal(signal, SIG_DFL);
  RegisterReader<HookItem>(kHookItemClass);
  RegisterReader<HookSystem>(kHookSystemClass);
  archive_writer::SlideShowRecord root;
  root.slides = {document_testing::Slide(1, 10, 1)};
  root.slides[0].items = std::move(items);
  // Tracks of a few bytes, written to the player's private folder before the first frame (none decodes).
  for (int i = 0; i < tracks; ++i) {
    archive_writer::AudioFileRecord track;
    track.file.name = u"C:\\music\\track.ogg";
    track.file.data = {'t', static_cast<uint8_t>(i)};
    root.audio.push_back(track);
  }
  const fs::path path =
      fs::temp_directory_path() / ("tessaroll_termination_" + std::to_string(::getpid()) + ".qtz");
  const std::vector<uint8_t> bytes = document_testing::ProjectBytes(root);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string program = "tessaroll";
  std::string argument = path.string();
  char* argv[] = {program.data(), argument.data(), nullptr};
  const int code = RunProgram(2, argv);
  fs::remove(path);
  std::exit(code);
}

TEST(Termination, ASignalWhileAProjectIsReadBuiltOrPreRunEndsTheProgramThereWithCode0) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Between two records of the project.
  EXPECT_EXIT(RunOn(Hook::kRead, {HookItemRecord(u"first"), HookItemRecord(u"second")}),
              ::testing::ExitedWithCode(0), "");
  // Between two objects of the slide that shows first.
  EXPECT_EXIT(RunOn(Hook::kBuild, {HookItemRecord(u"first"), HookItemRecord(u"second")}),
              ::testing::ExitedWithCode(0), "");
  // Between two steps of a particle system's pre-run.
  EXPECT_EXIT(RunOn(Hook::kPreRun, {HookSystemRecord()}), ::testing::ExitedWithCode(0), "");
}

TEST(Termination, AKeyOrTheWindowsCloseWhileAProjectIsReadEndsTheProgramThereWithCode0) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Ask ask : {Ask::kKey, Ask::kClose}) {
    SCOPED_TRACE(ask == Ask::kKey ? "a key" : "the close button");
    EXPECT_EXIT(RunOn(Hook::kRead, {HookItemRecord(u"first"), HookItemRecord(u"second")}, 0, SIGTERM, ask),
                ::testing::ExitedWithCode(0), "");
  }
}

// The player's folders (named "tessaroll-...") in `folder`, with what they hold.
size_t PlayersFiles(const fs::path& folder) {
  size_t count = 0;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->path().lexically_relative(folder).string().rfind("tessaroll-", 0) == 0) ++count;
  }
  return count;
}

TEST(Termination, ASignalWhileAPlaylistOfThousandsOfTracksPlaysLeavesNoneOfTheirFiles) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child, run again from scratch, takes its temporary folder from the environment.
  const fs::path folder = fs::temp_directory_path() / ("tessaroll_termination_tmp_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  {
    const testing_env::ScopedEnv tmpdir("TMPDIR", folder.c_str());
    for (const int signal : {SIGTERM, SIGHUP}) {
      SCOPED_TRACE(signal);
      EXPECT_EXIT(RunOn(Hook::kPlay, {HookItemRecord(u"first")}, 3000, signal), ::testing::ExitedWithCode(0), "");
    }
  }
  // The removal after a signal goes on in a process of its own, which a busy disk can keep for seconds: two
  // minutes, a guard against files that stay.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (PlayersFiles(folder) > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(PlayersFiles(folder), 0u);
  fs::remove_all(folder);
}

}  // namespace
