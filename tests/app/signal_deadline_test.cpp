// Ctrl+C (SIGINT), SIGTERM or SIGHUP end the built player wherever they come, with exit code 0: in the first
// milliseconds of main, while the first slide's large photograph decodes, while the driver compiles the first
// frames' programs with its shader cache off, while it plays, and while it is already ending. Each case starts the
// player, sends the signal at its moment and waits for the player's end, a minute at most: a guard against a hang,
// not a measure of speed. Every try must end, with code 0, and leave nothing in the temporary folder it was given
// (the player's private folders and the files it extracted into them, thousands with a long playlist: the two ends
// that remove them, the orderly one and the forced one, must not cut each other short). The time from the signal
// to the end is printed and not checked: the player's half second holds on a machine with a core to spare, and a
// loaded machine draws out the kernel's part of any process's end as long as it likes. What the half second rests
// on is checked without a clock: a player whose main thread never comes to a look for the request (it waits in the
// open of a FIFO that nobody writes) ends on the signal all the same, by the watcher's end that does not wait for
// the orderly one; a watcher that waited for it would leave that player waiting for ever.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/player_process.h"
#include "document/document_fixture.h"

namespace {

namespace fs = std::filesystem;
using player_testing::PlayerProcess;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long a player may take to end once signalled before the case takes it for one that does not end: far more
// than the end takes on the busiest machine, and still short of the entry's own limit.
constexpr std::chrono::seconds kEndGuard{60};

struct Moment {
  const char* name;
  milliseconds after;  // from the moment the player takes signals
  int signal = SIGTERM;
  int second = 0;  // a second signal sent 30 ms after the first (0: none)
};

struct Try {
  std::optional<int> code;
  milliseconds took{0};
  std::string errors;
  // What the player left in its temporary folder: a count and the first few names.
  size_t leftCount = 0;
  std::string leftNames;
};

// A temporary folder of the player's own (TMPDIR), made empty for one try.
class TempFolder {
 public:
  TempFolder() {
    static int count = 0;
    path_ = fs::temp_directory_path() /
            ("tessaroll_signal_tmp_" + std::to_string(::getpid()) + "_" + std::to_string(++count));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& Path() const { return path_; }
  // Notes what the folder holds, at any depth, once the removal the player handed over at its end (to a
  // process of its own, which a busy disk can keep for seconds) had up to two minutes.
  void NoteLeftovers(Try& result) const {
    const Clock::time_point deadline = Clock::now() + std::chrono::minutes(2);
    while (!fs::is_empty(path_) && Clock::now() < deadline) std::this_thread::sleep_for(milliseconds(20));
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(path_, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (++result.leftCount <= 3) result.leftNames += " " + it->path().lexically_relative(path_).string();
    }
  }

 private:
  fs::path path_;
};

Try SignalPlayer(const PlayerProcess::Options& options, const Moment& moment) {
  PlayerProcess player(options);
  Try result;
  if (!player.Started() || !player.WaitUntilTakingSignals(std::chrono::seconds(60), milliseconds(1))) {
    result.errors = "the player did not start: " + player.Stderr();
    return result;
  }
  if (moment.after.count() > 0 && player.WaitFor(moment.after)) {
    result.errors = "the player ended before its moment: " + player.Stderr();
    return result;
  }
  const Clock::time_point sent = Clock::now();
  player.Signal(moment.signal);
  if (moment.second != 0) {
    std::this_thread::sleep_for(milliseconds(30));
    player.Signal(moment.second);
  }
  result.code = player.WaitFor(kEndGuard, milliseconds(2));
  result.took = std::chrono::duration_cast<milliseconds>(Clock::now() - sent);
  result.errors = player.Stderr();
  return result;
}

// One try in a temporary folder of its own, and what the player left there once it had ended.
Try SignalOnce(PlayerProcess::Options options, const Moment& moment) {
  const TempFolder temp;
  options.setEnvironment.emplace_back("TMPDIR", temp.Path().string());
  Try result = SignalPlayer(options, moment);
  temp.NoteLeftovers(result);
  return result;
}

// Every moment of `moments`, tried once: the player must end, with code 0, and leave nothing behind. The time it
// took is printed.
void ExpectEachEnds(const PlayerProcess::Options& options, const std::vector<Moment>& moments) {
  for (const Moment& moment : moments) {
    SCOPED_TRACE(moment.name);
    const Try result = SignalOnce(options, moment);
    ASSERT_TRUE(result.code) << "the player did not end: " << result.errors;
    EXPECT_EQ(*result.code, 0) << result.errors;
    EXPECT_EQ(result.errors.find("Sanitizer"), std::string::npos) << result.errors;
    EXPECT_EQ(result.leftCount, 0u) << "left in the temporary folder:" << result.leftNames;
    std::printf("[ signal  ] %s: ended %lld ms after the signal\n", moment.name,
                static_cast<long long>(result.took.count()));
  }
}

PlayerProcess::Options Headless(std::vector<std::string> arguments = {}) {
  PlayerProcess::Options options;
  options.arguments = std::move(arguments);
  options.setEnvironment = {{"SDL_VIDEODRIVER", "offscreen"},
                            {"SDL_AUDIODRIVER", "dummy"},
                            {"LIBGL_ALWAYS_SOFTWARE", "1"},
                            {"GALLIUM_DRIVER", "llvmpipe"},
                            {"MESA_SHADER_CACHE_DISABLE", "true"}};
  return options;
}

// Whether the player's main thread sleeps in an open that has not returned, as it does in the open of a FIFO that
// nobody opens to write: the system call it is in (/proc/PID/syscall, which the parent may read), else, where this
// system does not show that, the kernel function it sleeps in (a FIFO's open waits in wait_for_partner).
bool SleepsInOpen(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream stat(proc + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t name = line.rfind(')');
  if (name == std::string::npos || line.compare(name, 3, ") S") != 0) return false;
  std::ifstream call(proc + "/syscall");
  long number = -1;
  if (call >> number) {
#ifdef SYS_open
    if (number == SYS_open) return true;
#endif
    return number == SYS_openat;
  }
  std::ifstream wchan(proc + "/wchan");
  std::string where;
  return wchan >> where && where == "wait_for_partner";
}

TEST(SignalDeadline, TheDemoEndsWithCode0FromTheFirstMillisecondsThroughItsCompilesToItsEnd) {
  // The demo's first frames compile their programs in software, each on the GL thread, with the driver's
  // shader cache off: no compile is spared by one made before.
  ExpectEachEnds(Headless(), {{"at once", milliseconds(0)},
                              {"after 3 ms", milliseconds(3), SIGINT},
                              {"after 15 ms", milliseconds(15)},
                              {"after 60 ms", milliseconds(60), SIGINT},
                              {"after 250 ms", milliseconds(250)},
                              {"after 700 ms", milliseconds(700), SIGINT},
                              {"after 1.5 s", milliseconds(1500)},
                              {"after 3 s", milliseconds(3000), SIGINT},
                              {"playing, after 6 s", milliseconds(6000)},
                              {"playing, a second signal while it ends", milliseconds(6000), SIGTERM, SIGINT}});
}

TEST(SignalDeadline, APlayerDecodingALargePhotographEndsWithCode0) {
  // A camera photograph of 6000 x 4000 pixels behind the first slide: its decoding on a worker takes a
  // second or more, and the first frame waits for it.
  const fs::path folder = fs::temp_directory_path() / ("tessaroll_signal_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  archive_writer::SlideShowRecord root;
  for (const char16_t* name : {u"photo.jpg", u"second.jpg"}) {
    root.slides.push_back(document_testing::Slide(0, 100, 0));
    root.slides.back().renderer = document_testing::Renderer({name, 1});
  }
  const std::vector<uint8_t> photo = fixtures::Jpeg(fixtures::Smooth(6000, 4000), 90);
  const std::vector<uint8_t> second = fixtures::Jpeg(fixtures::Smooth(300, 200), 90);
  const archive_writer::RecordWriter media = [&photo, &second](archive_writer::ArchiveWriter& w) {
    archive_writer::DocResManagerRecord record;
    record.images = {{{u"photo.jpg", 1}, {{photo, 0.0f}}}, {{u"second.jpg", 1}, {{second, 0.0f}}}};
    archive_writer::WriteDocResManager(w, record, 4);
  };
  const std::vector<uint8_t> bytes = document_testing::ProjectBytes(root, media);
  const fs::path project = folder / "photograph.qtz";
  std::ofstream(project, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  ExpectEachEnds(Headless({project.string()}), {{"while it reads", milliseconds(20)},
                                                {"after 150 ms", milliseconds(150), SIGINT},
                                                {"after 400 ms", milliseconds(400)},
                                                {"after 800 ms", milliseconds(800), SIGINT},
                                                {"after 1.2 s", milliseconds(1200)},
                                                {"after 2 s", milliseconds(2000), SIGINT},
                                                {"after 3 s", milliseconds(3000)}});
  fs::remove_all(folder);
}

TEST(SignalDeadline, APlayerWithThousandsOfTracksEndsWithCode0AndLeavesNoneOfThem) {
  // Three thousand tracks of a few bytes, which the player writes to its private folder before the playlist
  // starts (none of them decodes, so it tries each in turn once): signals while it reads them, while it writes
  // them, while it tries them and while it plays.
  const fs::path folder = fs::temp_directory_path() / ("tessaroll_tracks_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  archive_writer::SlideShowRecord root;
  root.slides.push_back(document_testing::Slide(0, 100, 0));
  for (int i = 0; i < 3000; ++i) {
    archive_writer::AudioFileRecord track;
    track.file.name =
        i % 2 == 0 ? u"C:\\music\\track.ogg" : u"C:\\music\\track-" + std::u16string(1, u'a' + i % 26) + u".ogg";
    track.file.data = {'t', static_cast<uint8_t>(i)};
    root.audio.push_back(track);
  }
  const std::vector<uint8_t> bytes = document_testing::ProjectBytes(root);
  const fs::path project = folder / "tracks.qtz";
  std::ofstream(project, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  ExpectEachEnds(Headless({project.string()}), {{"at once", milliseconds(0)},
                                                {"after 100 ms", milliseconds(100), SIGINT},
                                                {"after 250 ms", milliseconds(250)},
                                                {"SIGHUP after 300 ms", milliseconds(300), SIGHUP},
                                                {"after 400 ms", milliseconds(400), SIGINT},
                                                {"SIGHUP after 500 ms", milliseconds(500), SIGHUP},
                                                {"after 600 ms", milliseconds(600)},
                                                {"after 900 ms", milliseconds(900), SIGINT},
                                                {"after 1.5 s", milliseconds(1500)},
                                                {"playing, after 3 s", milliseconds(3000), SIGINT}});
  fs::remove_all(folder);
}

TEST(SignalDeadline, APlayerWhoseMainThreadNeverLooksForTheRequestEndsOnTheSignalAllTheSame) {
  // The project is a FIFO that nobody opens to write: the player's main thread, once its window is made and the
  // signals are taken, waits in the project's open for ever, and never comes to look for a request. Only the
  // watcher's end, which does not wait for the orderly one, ends it.
  const fs::path folder = fs::temp_directory_path() / ("tessaroll_stuck_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path project = folder / "stuck.qtz";
  ASSERT_EQ(mkfifo(project.c_str(), 0600), 0) << std::strerror(errno);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const TempFolder temp;
    PlayerProcess::Options options = Headless({project.string()});
    options.setEnvironment.emplace_back("TMPDIR", temp.Path().string());
    PlayerProcess player(options);
    ASSERT_TRUE(player.Started());
    const Clock::time_point deadline = Clock::now() + std::chrono::minutes(2);
    while (!SleepsInOpen(player.Pid()) && Clock::now() < deadline && !player.WaitFor(milliseconds(0)))
      std::this_thread::sleep_for(milliseconds(10));
    ASSERT_TRUE(SleepsInOpen(player.Pid())) << "the player did not come to open the project: " << player.Stderr();
    const Clock::time_point sent = Clock::now();
    player.Signal(signal);
    const std::optional<int> code = player.WaitFor(kEndGuard, milliseconds(2));
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - sent);
    ASSERT_TRUE(code) << "the player did not end: it waits for an orderly end that cannot come";
    EXPECT_EQ(*code, 0) << player.Stderr();
    EXPECT_EQ(player.Stderr().find("Sanitizer"), std::string::npos) << player.Stderr();
    Try result;
    temp.NoteLeftovers(result);
    EXPECT_EQ(result.leftCount, 0u) << "left in the temporary folder:" << result.leftNames;
    std::printf("[ signal  ] %s to a player waiting in an open: ended %lld ms after the signal\n",
                strsignal(signal), static_cast<long long>(took.count()));
  }
  fs::remove_all(folder);
}

}  // namespace
