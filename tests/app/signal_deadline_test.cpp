// Ctrl+C (SIGINT), SIGTERM or SIGHUP end the built player within half a second wherever they come, with exit code
// 0: in the first milliseconds of main, while the first slide's large photograph decodes, while the driver
// compiles the first frames' programs with its shader cache off, while it plays, and while it is already
// ending. Each case starts the player, sends the signal at its moment and measures from the signal to the
// player's end. The half second is the player's promise on a machine with a core to spare, but the end of a
// process is the kernel's work too, which a machine busy with other builds draws out: where more threads wait
// to run than there are cores, a try is allowed the half second times that ratio (the load average over the
// cores), and a case that took longer is tried again, failing only when no try ends in time. A player that
// does not end on the signal (a watcher that never fires) takes seconds on any machine and still fails. Every try
// must end, with code 0, and leave nothing in the temporary folder it was given (the player's private folders and
// the files it extracted into them, thousands with a long playlist: the two ends that remove them, the orderly one
// and the forced one, must not cut each other short).
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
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
#include "document/document_fixture.h"

namespace {

namespace fs = std::filesystem;
using player_testing::PlayerProcess;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kPromise{500};
constexpr int kTries = 3;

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
  // process of its own, which a busy disk can keep for seconds) had up to half a minute.
  void NoteLeftovers(Try& result) const {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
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
  result.code = player.WaitFor(std::chrono::seconds(20), milliseconds(2));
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

// The cores this process may run on (and the player, which inherits them): those of its affinity mask, which
// taskset and a container's CPU set narrow, not the machine's.
long UsableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (::sched_getaffinity(0, sizeof cores, &cores) != 0) return std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
  return std::max(1, CPU_COUNT(&cores));
}

// The time a try may take on this machine now: the promise, drawn out by as many times as the threads
// waiting to run outnumber the cores it may use (the load average of the last minute, which counts the threads
// of the whole machine: on fewer cores than the machine's, those are all the more drawn out).
milliseconds Allowance() {
  double load[1] = {0.0};
  const double busy = ::getloadavg(load, 1) == 1 ? load[0] / static_cast<double>(UsableCores()) : 1.0;
  return milliseconds(static_cast<int64_t>(static_cast<double>(kPromise.count()) * std::max(1.0, busy)));
}

// Every moment of `moments`, tried until one try ends in time; each try must end with code 0.
void ExpectEachEndsInTime(const PlayerProcess::Options& options, const std::vector<Moment>& moments) {
  for (const Moment& moment : moments) {
    SCOPED_TRACE(moment.name);
    std::string times;
    bool inTime = false;
    for (int attempt = 0; attempt < kTries && !inTime; ++attempt) {
      const Try result = SignalOnce(options, moment);
      ASSERT_TRUE(result.code) << "the player did not end: " << result.errors;
      EXPECT_EQ(*result.code, 0) << result.errors;
      EXPECT_EQ(result.errors.find("Sanitizer"), std::string::npos) << result.errors;
      EXPECT_EQ(result.leftCount, 0u) << "left in the temporary folder:" << result.leftNames;
      const milliseconds allowed = Allowance();
      times += (times.empty() ? "" : ", ") + std::to_string(result.took.count()) + " ms (of " +
               std::to_string(allowed.count()) + ")";
      inTime = result.took <= allowed;
    }
    EXPECT_TRUE(inTime) << "ended " << times << " after the signal";
    std::printf("[ signal  ] %s: ended %s after the signal\n", moment.name, times.c_str());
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

TEST(SignalDeadline, TheDemoEndsWithinHalfASecondFromTheFirstMillisecondsThroughItsCompilesToItsEnd) {
  // The demo's first frames compile their programs in software, each on the GL thread, with the driver's
  // shader cache off: no compile is spared by one made before.
  ExpectEachEndsInTime(Headless(),
                       {{"at once", milliseconds(0)},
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

TEST(SignalDeadline, APlayerDecodingALargePhotographEndsWithinHalfASecond) {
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
  ExpectEachEndsInTime(Headless({project.string()}), {{"while it reads", milliseconds(20)},
                                                      {"after 150 ms", milliseconds(150), SIGINT},
                                                      {"after 400 ms", milliseconds(400)},
                                                      {"after 800 ms", milliseconds(800), SIGINT},
                                                      {"after 1.2 s", milliseconds(1200)},
                                                      {"after 2 s", milliseconds(2000), SIGINT},
                                                      {"after 3 s", milliseconds(3000)}});
  fs::remove_all(folder);
}

TEST(SignalDeadline, APlayerWithThousandsOfTracksEndsWithinHalfASecondAndLeavesNoneOfThem) {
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
  ExpectEachEndsInTime(Headless({project.string()}), {{"at once", milliseconds(0)},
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

}  // namespace
