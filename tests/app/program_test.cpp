// The program run in-process on the headless device: its window, the start with the demo project or a
// project file, the loop with its clock and sleeps, pointer routing, the playlist, and loss and reset in
// the middle of a show.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

#include "app/program.h"
#include "app/test_frames.h"
#include "archive_writer/records_lights.h"
#include "archive_writer/records_nodes.h"
#include "archive_writer/records_objects.h"
#include "archive_writer/records_particles.h"
#include "archive_writer/records_sprites.h"
#include "demo_project/demo_project.h"
#include "document/document_fixture.h"
#include "document/go_to_slide.h"
#include "document/slide_container.h"
#include "document/slide_show.h"
#include "fx/fire.h"
#include "lights/flame_light.h"
#include "lights/glass_ball_light.h"
#include "lights/water_ring_light.h"
#include "objects/meshes/butterfly.h"
#include "objects/meshes/clock.h"
#include "objects/meshes/falling.h"
#include "objects/single/single_objects.h"
#include "objects/text/extruded_text.h"
#include "objects/text/flat_text.h"
#include "particles/classic/brownian.h"
#include "particles/classic/path_lines.h"
#include "particles/classic/waving_line.h"
#include "particles/kernel/quad_writer.h"
#include "particles/nodes/node_tree_system.h"
#include "particles/nodes/picture_node.h"
#include "particles/nodes/ptcl_node.h"
#include "particles/sources/nest_physics.h"
#include "particles/sources/text_physics.h"
#include "particles/trees/tree_node.h"
#include "platform/device/present_count.h"
#include "platform/device/warm_up.h"
#include "platform/effect/effect.h"
#include "platform/image/jpeg_planes.h"
#include "platform/sys/clock.h"
#include "platform/sys/crt_rand.h"
#include "render/losable.h"
#include "sprites/constructors/sprite_batch.h"
#include "sprites/generators/particles_obj.h"
#include "sprites/generators/texture_generator.h"

namespace platform {
void PrintTo(const GlObjectCounts& c, std::ostream* out) {
  *out << "{textures " << c.textures << ", buffers " << c.buffers << ", framebuffers " << c.framebuffers
       << ", renderbuffers " << c.renderbuffers << ", samplers " << c.samplers << ", vertex arrays "
       << c.vertexArrays << ", programs " << c.programs << ", shaders " << c.shaders << ", syncs " << c.syncs
       << "}";
}
}  // namespace platform

namespace {

// The index of the demo's slide called `name`, or -1.
int DemoSlide(const DS_SlideShow_Light& show, std::u16string_view name) {
  for (size_t i = 0; i < show.slides.size(); ++i) {
    if (show.slides[i]->name.value == name) return static_cast<int>(i);
  }
  return -1;
}

// While it lives, the clocks of the scene read half past three as the local time, whatever the wall says: plays of
// a project with a clock can be compared frame for frame.
struct HalfPastThree {
  HalfPastThree() {
    SetLocalTimeReader([](std::tm& out) {
      out = std::tm{};
      out.tm_hour = 15;
      out.tm_min = 30;
      return true;
    });
  }
  ~HalfPastThree() { SetLocalTimeReader(nullptr); }
  HalfPastThree(const HalfPastThree&) = delete;
  HalfPastThree& operator=(const HalfPastThree&) = delete;
};

namespace fs = std::filesystem;
using namespace document_testing;
using archive_writer::SlideShowRecord;

// A playlist back end that plays nothing and writes down what it was asked.
class RecordingBackend final : public PlaylistBackend {
 public:
  bool CreateGraph() override { return hasGraph; }
  bool HasGraph() const override { return hasGraph; }
  void StopAudioPlayback() override { calls.push_back("stop"); }
  bool PlayFlacFile(const qvk_string& path) override { return Record("flac", path); }
  bool PlayOggFile(const qvk_string& path) override { return Record("ogg", path); }
  bool PlayThroughGraph(const qvk_string& path) override {
    // The graph cannot play these; the fallback can.
    return Record("graph", path) && GetLowerCaseExtension(path) != u".wav";
  }
  bool RenderFileAndRun(const qvk_string& path) override { return Record("render", path); }
  void SetGraphVolume(long volume) override {
    calls.push_back("volume " + std::to_string(volume));
    graphVolume = volume;
  }
  bool HasBuffer() const override { return false; }
  void SetBufferVolume(long) override {}
  bool GetEvent(long* code) override {
    if (events.empty()) return false;
    *code = events.front();
    events.pop_front();
    return true;
  }

  bool Record(const char* what, const qvk_string& path) {
    const std::string name = platform::Utf8FromUtf16(FileNameFromPath(path));
    calls.push_back(std::string(what) + " " + name);
    return !undecodable.contains(name);
  }

  bool hasGraph = true;
  std::set<std::string> undecodable;  // files no back end can start
  std::vector<std::string> calls;
  std::deque<long> events;
  long graphVolume = 1;
};

// A scene item that builds a surface with its render target while it is read, as a particle system
// whose nodes glow does; its copies share the surface.
class TargetItem : public DS_ABObj_Constructor {
 public:
  static constexpr char16_t kClass[] = u"ProgramTestTargetItem";
  static std::vector<std::weak_ptr<QVK_PrerenderSurface>>& Surfaces() {
    static std::vector<std::weak_ptr<QVK_PrerenderSurface>> surfaces;
    return surfaces;
  }

  void ReadBody(DS_IOF_Archive& archive, uint32_t) {
    surface = std::make_shared<QVK_PrerenderSurface>(16, 16);
    surface->OnResetDevice();
    Surfaces().push_back(surface);
    qvk_string baseName;
    uint32_t baseVersion = 0;
    if (archive.ReadClassHeader(baseName, baseVersion)) ReadBase(archive, baseVersion);
  }
  std::unique_ptr<DS_ABObj> CreateRenderObj() override {
    return std::make_unique<DS_ABObj>(std::make_unique<TargetItem>(*this));
  }

  std::shared_ptr<QVK_PrerenderSurface> surface;
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetModuleSearchPath({fs::path(TESSAROLL_COMMON_RES_DLL).parent_path()});
    folder_ = fs::temp_directory_path() / ("tessaroll_app_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    Restart();
    RegisterReader<TestItem>(kTestItemClass);
    RegisterReader<TargetItem>(TargetItem::kClass);
    TargetItem::Surfaces().clear();
    Log().Clear();
  }
  // A new program in place of the one there, with the recording backend and the recorded sleeps.
  void Restart() {
    readback_.Reset();
    program_.reset();
    auto backend = std::make_unique<RecordingBackend>();
    backend_ = backend.get();
    program_ = std::make_unique<Program>(std::move(backend));
    program_->Player().Framework().SetSleepFunction([this](uint32_t ms) { sleeps_.push_back(ms); });
  }
  void TearDown() override {
    readback_.Reset();
    program_.reset();
    fs::remove_all(folder_);
  }

  qvk_string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return platform::WideFromPath(path);
  }

  // One idle pass `seconds` of the test clock after the last, once the translation worker has run every source
  // queued (see app_testing::TestFrame): every frame the tests play goes through here.
  void Frame(double seconds) { app_testing::TestFrame(*program_, clock_, seconds, awaitTranslations_); }
  // Idle passes at 60 frames a second of the test clock until `seconds` have passed.
  void PlayFor(double seconds) {
    for (double end = clock_.Seconds() + seconds; clock_.Seconds() < end;) Frame(1.0 / 60.0);
  }

  // The back buffer as it was last drawn, copied into the system-memory surface kept for reading it back, and
  // `row(pixels, width, height)` called on each of its rows from the top. The surface is kept from one read to the
  // next (and made again when the back buffer's size changes): the back buffer of a project played full screen has
  // the desktop's size, and a surface and a copy of that size made afresh for every frame cost the sanitizer's
  // allocator new pages to fault in and clear each time, most of what a play read frame by frame took.
  template <class Row>
  void ReadBackBuffer(Row&& row) {
    IDirect3DDevice9& device = *program_->Player().Framework().GetDevice();
    platform::ComPtr<IDirect3DSurface9> back;
    ASSERT_EQ(device.GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc{}, kept{};
    back->GetDesc(&desc);
    if (readback_) readback_->GetDesc(&kept);
    if (!readback_ || kept.Width != desc.Width || kept.Height != desc.Height || kept.Format != desc.Format) {
      ASSERT_EQ(device.CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                   &readback_, nullptr),
                D3D_OK);
    }
    ASSERT_EQ(device.GetRenderTargetData(back, readback_), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(readback_->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (uint32_t y = 0; y < desc.Height; ++y)
      row(reinterpret_cast<const D3DCOLOR*>(static_cast<const uint8_t*>(locked.pBits) + size_t{y} * locked.Pitch),
          desc.Width, desc.Height);
    readback_->UnlockRect();
  }

  // The back buffer as it was last drawn, row after row.
  std::vector<D3DCOLOR> BackBuffer() {
    std::vector<D3DCOLOR> pixels;
    ReadBackBuffer([&pixels](const D3DCOLOR* row, uint32_t width, uint32_t height) {
      if (pixels.empty()) pixels.reserve(size_t{width} * height);
      pixels.insert(pixels.end(), row, row + width);
    });
    return pixels;
  }

  // A hash of the back buffer's pixels, for comparing whole plays frame by frame.
  uint64_t BackBufferHash() {
    uint64_t hash = 0xCBF29CE484222325ull;
    ReadBackBuffer([&hash](const D3DCOLOR* row, uint32_t width, uint32_t) {
      for (uint32_t x = 0; x < width; ++x) hash = (hash ^ row[x]) * 0x100000001B3ull;
    });
    return hash;
  }

  // The program made again and `project` opened (the demo when null) from the clock's `start` and the random
  // sequence's `seed`, with no slide gone through ahead: a play that can be repeated frame for frame.
  bool ReopenFrom(double start, uint32_t seed, const qvk_string* project) {
    DS_Player::rehearseNextSlide = false;
    Restart();
    clock_.Set(start);
    platform::SetRandState(seed);
    return program_->CreateMainWindow(project);
  }

  // Half a second of frames builds no slide but the first (`why` says what should keep them from it); then each
  // slide, from the second round to the first, is built on the frame that switches to it, with its items.
  void ExpectOneSlideBuiltAndEveryOtherBuiltWholeAtItsStart(const char* why) {
    DS_SlideShow_Light& show = Show();
    // Which slides have items, from the records as read (a slide that was let go reads its items as it builds).
    std::vector<bool> withItems;
    for (const auto& slide : show.slides)
      withItems.push_back(slide->IsBuilt() ? !slide->objects.empty() : !slide->items.empty());
    for (int i = 0; i < 30; ++i) PlayFor(1.0 / 60.0);
    int built = 0;
    for (const auto& slide : show.slides) built += slide && slide->IsBuilt() ? 1 : 0;
    EXPECT_EQ(built, 1) << "slides were built ahead " << why;
    for (size_t k = 1; k <= show.slides.size(); ++k) {
      const int index = static_cast<int>(k % show.slides.size());
      DS_SlideContainer& slide = *show.slides[static_cast<size_t>(index)];
      const bool hasItems = withItems[static_cast<size_t>(index)];
      show.GoToSlide(index);
      PlayFor(1.0 / 60.0);
      EXPECT_TRUE(slide.IsBuilt()) << "slide " << index;
      EXPECT_EQ(!slide.objects.empty(), hasItems) << "slide " << index << " shows without its items";
    }
  }

  // The index of the first frame whose hash differs between the two plays (the shorter play's length if none).
  static size_t FirstDiffering(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
  }

  // `project` played twice from one clock and random sequence, a frame every 1/20 s, without and then with the
  // next slide gone through ahead. Going through a slide ahead takes a frame that a build would have had, so both
  // plays build every slide first, the same way, and only then (on the first slide still) is the next slide gone
  // through, in the second play alone, up to `count` frames in all. `opened(ahead)` is called once the play has
  // opened; `framed(ahead, states)` after each frame, with the sets of states it drew for the first time. Every
  // frame must be the same pixel for pixel in both plays.
  void ExpectTheSameFramesWithTheNextSlideGoneThroughAhead(const qvk_string& project, size_t count,
                                                           const std::function<void(bool)>& opened,
                                                           const std::function<void(bool, uint64_t)>& framed) {
    std::vector<uint64_t> frames[2];
    const double start = clock_.Seconds();
    const uint32_t seed = platform::RandState();
    for (const bool ahead : {false, true}) {
      ASSERT_TRUE(ReopenFrom(start, seed, &project));
      opened(ahead);
      const auto frame = [&] {
        const uint64_t states = platform::Device::NewDrawStates().count;
        Frame(1.0 / 20.0);
        framed(ahead, platform::Device::NewDrawStates().count - states);
        frames[ahead].push_back(BackBufferHash());
      };
      while (!ShownAndNextBuilt() && frames[ahead].size() < 200) frame();
      ASSERT_EQ(Show().CurrentSlideIndex(), 0);
      DS_Player::rehearseNextSlide = ahead;
      while (frames[ahead].size() < count) frame();
    }
    DS_Player::rehearseNextSlide = true;
    Restart();
    ASSERT_EQ(frames[1].size(), frames[0].size());
    const size_t firstDiffering = FirstDiffering(frames[0], frames[1]);
    EXPECT_EQ(firstDiffering, frames[0].size())
        << "frame " << firstDiffering << " of " << frames[0].size() << " differs";
  }

  // The demo written to a file and opened, then `seconds` played on its slide called `name`: the slide's
  // index, or -1 (with a failure) when the demo does not open, has no such slide or leaves it.
  int PlayDemoSlide(std::u16string_view name, double seconds) {
    const qvk_string project = Write("demo.qtz", demo_project::BuildDemoProject());
    if (!program_->CreateMainWindow(&project)) {
      ADD_FAILURE() << "the demo does not open";
      return -1;
    }
    PlayFor(0.1);
    DS_SlideShow_Light& show = Show();
    const int index = DemoSlide(show, name);
    if (index < 0) {
      ADD_FAILURE() << "the demo has no slide " << platform::Utf8FromUtf16(name);
      return -1;
    }
    show.GoToSlide(index);
    PlayFor(seconds);
    if (show.CurrentSlideIndex() != index) {
      ADD_FAILURE() << "the show left the slide " << platform::Utf8FromUtf16(name);
      return -1;
    }
    return index;
  }
  // The frame of the show's present time drawn again from the random sequence's `seed`, so that two such drawings
  // differ only by what the caller changed between them. With `step`, the slide and its objects are first stepped
  // to the same time (by nothing), so that what they build for their draws is built again.
  std::vector<D3DCOLOR> DrawAgain(uint32_t seed, bool step = false) {
    platform::SetRandState(seed);
    if (step) Show().FrameMove(Show().currentTime);
    platform::Framework& framework = program_->Player().Framework();
    framework.Callbacks().frameRender(*framework.GetDevice(), clock_.Seconds(), 0.0f);
    return BackBuffer();
  }
  DS_SlideShow_Light& Show() { return *program_->Player().Document(); }
  // The slides the show holds are built: the one on screen and the one that shows next.
  bool ShownAndNextBuilt() {
    const DS_SlideShow_Light& show = Show();
    if (show.CurrentSlideIndex() < 0) return false;
    const auto& next = show.slides[static_cast<size_t>(show.nextSlideIndex) % show.slides.size()];
    return show.currentSlide->IsBuilt() && next->IsBuilt();
  }
  const RenderObjectList& ObjectsOf(int slide) { return Show().slides[slide]->objects; }

  // The share of the back buffer's pixels that change while `seconds` more are played.
  double ShareChangedOver(double seconds) {
    const std::vector<D3DCOLOR> before = BackBuffer();
    PlayFor(seconds);
    const std::vector<D3DCOLOR> after = BackBuffer();
    EXPECT_EQ(before.size(), after.size());
    size_t changed = 0;
    for (size_t i = 0; i < std::min(before.size(), after.size()); ++i) changed += before[i] != after[i] ? 1 : 0;
    return before.empty() ? 0.0 : static_cast<double>(changed) / static_cast<double>(before.size());
  }

  // More than one colour: a frame that shows something.
  static bool ShowsAPicture(const std::vector<D3DCOLOR>& frame) {
    return std::any_of(frame.begin(), frame.end(), [&](D3DCOLOR c) { return c != frame.front(); });
  }

  // Device losses in a row, each followed by a render step (loss, reset, a frame) at the same time.
  void LoseTheDevice(int times) {
    for (int i = 0; i < times; ++i) {
      program_->Player().Framework().ForceDeviceLoss();
      program_->Player().Framework().Render3DEnvironment();
    }
  }

  platform::ManualClock clock_{1000.0};
  platform::ScopedClock scopedClock_{clock_};
  fs::path folder_;
  RecordingBackend* backend_ = nullptr;
  std::unique_ptr<Program> program_;
  // The system-memory surface the back buffer is read back into (ReadBackBuffer): let go before the program.
  platform::ComPtr<IDirect3DSurface9> readback_;
  std::vector<uint32_t> sleeps_;
  // Whether a frame waits for the translation worker first (a test that holds the worker back turns it off).
  bool awaitTranslations_ = true;
};

TEST(MainWindow, OptionsComeFromTheProgramStrings) {
  Program program;  // installs the program's resources
  const platform::WindowOptions options = MainWindowOptions();
  EXPECT_EQ(options.caption, "D3DX9_44");
  EXPECT_EQ(options.clientSize, (platform::ClientSize{460, 215}));
}

TEST(MainWindow, IconIsTheProgramsIconResource1) {
  Program program;
  const std::optional<platform::Image> icon = ProgramIcon(1);
  ASSERT_TRUE(icon);
  ASSERT_EQ(icon->format, D3DFMT_A8R8G8B8);
  const platform::ImageLevel& level = icon->levels.at(0);
  EXPECT_EQ(level.width, 32u);
  EXPECT_EQ(level.height, 32u);
  auto alpha = [&level](uint32_t x, uint32_t y) { return level.bytes.at(y * level.pitch + 4 * x + 3); };
  EXPECT_EQ(alpha(0, 0), 0);     // the gaps between its tiles are transparent
  EXPECT_EQ(alpha(8, 8), 0xFF);  // the tiles opaque
  EXPECT_FALSE(ProgramIcon(2));  // no other icon
}

TEST(Player, DeviceAcceptanceNeedsBumpMappingAndItsFormats) {
  D3DCAPS9 caps{};
  caps.TextureOpCaps = D3DTEXOPCAPS_BUMPENVMAP;
  EXPECT_TRUE(IsDeviceAcceptable(caps, D3DFMT_X8R8G8B8));
  caps.TextureOpCaps = D3DTEXOPCAPS_MODULATE;
  EXPECT_FALSE(IsDeviceAcceptable(caps, D3DFMT_X8R8G8B8));
}

TEST(Player, VolumeFormulas) {
  struct Case {
    int volume;
    bool muted;
    float factor;
    long graph, buffer;
  };
  const Case cases[] = {
      {100, false, 1.0f, 0, 0},         {50, false, 1.0f, -2000, -2500},     {0, false, 1.0f, -4000, -5000},
      {80, true, 1.0f, -10000, -10000}, {100, false, 0.5f, -2000, 0},        {100, false, 3.0f, 0, 0},
      {250, false, 1.0f, 0, 0},         {-300, false, 1.0f, -10000, -10000},
  };
  SilentPlaylistBackend backend;
  DS_RenderContext context;
  DS_TimeContext time;
  DS_Player player(context, time, backend);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.volume << " " << c.muted << " " << c.factor);
    player.trackVolumeFactor = c.factor;
    EXPECT_EQ(player.GraphVolume(c.volume, c.muted), c.graph);
    EXPECT_EQ(DS_Player::BufferVolume(c.volume, c.muted), c.buffer);
  }
}

TEST_F(ProgramTest, TheDemoPlaysInAWindowUntilAKeyIsPressed) {
  ASSERT_TRUE(program_->CreateMainWindow(nullptr));
  platform::Window& window = *program_->Window();
  EXPECT_TRUE(window.IsVisible());
  EXPECT_FALSE(window.IsFullScreen());
  EXPECT_EQ(window.GetClientSize(), (platform::ClientSize{460, 215}));
  EXPECT_EQ(BackBufferWidth, 460u);
  DS_Player& player = program_->Player();
  ASSERT_NE(player.Document(), nullptr);
  EXPECT_EQ(player.embeddedId, DS_Player::kEmbeddedProjectId);
  EXPECT_EQ(player.Document()->slides.size(), 20u);
  EXPECT_EQ(backend_->graphVolume, 0);  // the start applies volume 100

  // The first slide shows for 1 + 5 + 1 seconds, then the second starts.
  PlayFor(3.0);
  EXPECT_EQ(player.Document()->CurrentSlideIndex(), 0);
  PlayFor(5.0);
  EXPECT_EQ(player.Document()->CurrentSlideIndex(), 1);
  ASSERT_GE(sleeps_.size(), 2u);
  EXPECT_EQ(sleeps_.back(), 10u);

  // The pointer and a click over a slide without items change nothing; any key ends the loop.
  program_->HandleEvent({platform::WindowEvent::Type::kMouseMove, 30, 40});
  program_->HandleEvent({platform::WindowEvent::Type::kMouseButtonDown, 30, 40, 1});
  EXPECT_EQ(window.Cursor(), platform::CursorShape::kArrow);
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.windowID = SDL_GetWindowID(window.handle());
  key.key.keysym.sym = SDLK_SPACE;
  SDL_PushEvent(&key);
  int steps = 0;
  while (program_->Step() && ++steps < 1000) {
  }
  EXPECT_TRUE(program_->QuitRequested());
}

// A project of no slides plays black frames over the whole window, whatever the back buffer held before: the frame
// begins with a clear, and the player's device has no depth buffer, where a clear that names one clears nothing.
TEST_F(ProgramTest, AProjectOfNoSlidesPlaysBlackFrames) {
  const qvk_string project = Write("no_slides.qtz", ProjectBytes(SlideShowRecord{}));
  ASSERT_TRUE(program_->CreateMainWindow(&project));
  ASSERT_NE(program_->Player().Document(), nullptr);
  IDirect3DDevice9& device = *program_->Player().Framework().GetDevice();
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    // What was drawn before: nothing of this show draws over it.
    ASSERT_EQ(device.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF8000, 1.0f, 0), D3D_OK);
    const uint64_t presents = platform::PresentCount();
    Frame(1.0 / 60.0);
    EXPECT_EQ(platform::PresentCount(), presents + 1);
    const std::vector<D3DCOLOR> pixels = BackBuffer();
    ASSERT_EQ(pixels.size(), size_t{BackBufferWidth} * BackBufferHeight);
    const auto lit = std::count_if(pixels.begin(), pixels.end(), [](D3DCOLOR c) { return (c & 0xFFFFFF) != 0; });
    EXPECT_EQ(lit, 0) << "pixels the frame left as they were drawn before";
  }
}

// The demo's third slide holds a node-tree system: its sparks fly and its rays turn, so that two frames
// a moment apart differ all over the middle of the picture.
TEST_F(ProgramTest, TheDemosSparksSlideShowsMovingParticles) {
  ASSERT_TRUE(program_->CreateMainWindow(nullptr));
  DS_Player& player = program_->Player();
  ASSERT_NE(player.Document(), nullptr);
  PlayFor(17.0);  // past the first two slides (7 and 8 seconds) and the fade-in
  ASSERT_EQ(player.Document()->CurrentSlideIndex(), 2);
  const DS_SlideContainer& slide = *player.Document()->slides[2];
  ASSERT_EQ(slide.objects.size(), 1u);
  const auto* system = dynamic_cast<const QVK_PtclSys_Obj*>(slide.objects[0].Get());
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->drawRecords.size(), 2u);  // the rays' bands and the sparks' quads
  int moving = 0;
  const std::vector<D3DCOLOR> before = BackBuffer();
  PlayFor(0.25);
  const std::vector<D3DCOLOR> after = BackBuffer();
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) moving += (before[i] & 0xFFFFFF) != (after[i] & 0xFFFFFF) ? 1 : 0;
  EXPECT_GT(moving, static_cast<int>(before.size() / 50)) << "pixels that changed in a quarter of a second";
}

TEST_F(ProgramTest, TheDemosLightSlidesShowTheirPicturesThroughTheirLights) {
  ASSERT_TRUE(program_->CreateMainWindow(nullptr));
  DS_Player& player = program_->Player();
  ASSERT_NE(player.Document(), nullptr);
  PlayFor(0.1);
  struct Row {
    const char16_t* name;
    bool moving;  // the light animates a still picture
  };
  for (const Row& row : {Row{u"Flames", true}, Row{u"Underwater", true}, Row{u"Lake", false},
                         Row{u"Glass ball", true}, Row{u"Matrix code", true}, Row{u"Water rings", true}}) {
    SCOPED_TRACE(platform::Utf8FromUtf16(row.name));
    const int index = DemoSlide(*player.Document(), row.name);
    ASSERT_GE(index, 0);
    GoToSlide(index);
    PlayFor(1.5);  // past the fade-in
    const std::vector<D3DCOLOR> first = BackBuffer();
    PlayFor(0.25);
    const std::vector<D3DCOLOR> later = BackBuffer();
    ASSERT_EQ(first.size(), later.size());
    int lit = 0, moved = 0;
    for (size_t i = 0; i < first.size(); ++i) {
      lit += (later[i] & 0xFFFFFF) != 0 ? 1 : 0;
      moved += ((first[i] ^ later[i]) & 0xFFFFFF) != 0 ? 1 : 0;
    }
    EXPECT_GT(lit, static_cast<int>(first.size() / 2)) << "the picture is there";
    if (row.moving) {
      EXPECT_GT(moved, static_cast<int>(first.size() / 100));
    }
  }
}

TEST_F(ProgramTest, TheDemosEffectsSlideRipplesItsLowerHalfAndBurnsAFire) {
  ASSERT_TRUE(program_->CreateMainWindow(nullptr));
  DS_Player& player = program_->Player();
  ASSERT_NE(player.Document(), nullptr);
  PlayFor(0.1);  // the show starts with its first slide
  const int effects = DemoSlide(*player.Document(), u"Effects");
  ASSERT_GE(effects, 0);
  GoToSlide(effects);
  PlayFor(1.5);  // past the fade-in
  const std::vector<D3DCOLOR> first = BackBuffer();
  PlayFor(0.25);
  const std::vector<D3DCOLOR> later = BackBuffer();
  const uint32_t w = BackBufferWidth, h = BackBufferHeight;
  // The picture fills the window's height; the ripples move its lower half only, and the flames burn
  // on the left of the hills.
  int movedAbove = 0, movedBelow = 0, burning = 0;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const D3DCOLOR a = first[size_t{y} * w + x], b = later[size_t{y} * w + x];
      const bool moved = ((a ^ b) & 0xFFFFFF) != 0;
      if (y < h * 2 / 5) movedAbove += moved;
      if (y > h * 3 / 5) movedBelow += moved;
      const int red = (b >> 16) & 0xFF, green = (b >> 8) & 0xFF, blue = b & 0xFF;
      burning += red > 180 && red > blue + 100 && green > blue;
    }
  }
  EXPECT_EQ(movedAbove, 0);
  EXPECT_GT(movedBelow, static_cast<int>(w * h / 20));
  EXPECT_GT(burning, static_cast<int>(w * h / 100));
}

TEST_F(ProgramTest, TheDemosEffectsSlideLaterSweepsALightAcrossAndFallsToNight) {
  ASSERT_TRUE(program_->CreateMainWindow(nullptr));
  DS_Player& player = program_->Player();
  ASSERT_NE(player.Document(), nullptr);
  PlayFor(0.1);
  const int effects = DemoSlide(*player.Document(), u"Effects");
  ASSERT_GE(effects, 0);
  GoToSlide(effects);
  PlayFor(1.5);
  const std::vector<D3DCOLOR> day = BackBuffer();
  const uint32_t w = BackBufferWidth, h = BackBufferHeight;
  // The sky: its top fifth, changed by the band of light, and changing as it sweeps.
  const auto skyChanged = [&](const std::vector<D3DCOLOR>& a, const std::vector<D3DCOLOR>& b) {
    int changed = 0;
    for (uint32_t y = 0; y < h / 5; ++y)
      for (uint32_t x = 0; x < w; ++x) changed += ((a[size_t{y} * w + x] ^ b[size_t{y} * w + x]) & 0xFFFFFF) != 0;
    return changed;
  };
  PlayFor(4.5);  // 6 s into the slide: the light is fully shown
  const std::vector<D3DCOLOR> lit = BackBuffer();
  PlayFor(0.5);
  const std::vector<D3DCOLOR> swept = BackBuffer();
  EXPECT_GT(skyChanged(day, lit), static_cast<int>(w * h / 5 / 8));
  EXPECT_GT(skyChanged(lit, swept), static_cast<int>(w * h / 5 / 20));
  PlayFor(7.0);  // 13.5 s: night has fallen
  const std::vector<D3DCOLOR> night = BackBuffer();
  const auto sum = [](const std::vector<D3DCOLOR>& pixels, int shift) {
    double total = 0.0;
    for (const D3DCOLOR p : pixels) total += (p >> shift) & 0xFF;
    return total;
  };
  EXPECT_LT(sum(night, 16), sum(day, 16) * 0.7) << "darker red";
  EXPECT_GT(sum(night, 0) / sum(night, 16), sum(day, 0) / sum(day, 16)) << "and bluer";
}

TEST_F(ProgramTest, PointerInputBeforeADocumentIsIgnored) {
  program_->HandleEvent({platform::WindowEvent::Type::kMouseMove, 5, 5});
  program_->HandleEvent({platform::WindowEvent::Type::kMouseButtonDown, 5, 5, 1});
  program_->HandleEvent({platform::WindowEvent::Type::kApp, 0, 0, 0, 0, false, 0, 0, 1});
  EXPECT_TRUE(Log().events.empty());
  EXPECT_FALSE(program_->QuitRequested());
}

TEST_F(ProgramTest, APointerReachesEveryItemFromTheLast) {
  SlideShowRecord root;
  root.slides = {Slide(1, 10, 1)};
  root.slides[0].items = {Item(u"hand one"), Item(u"plain"), Item(u"hand two")};
  root.slides[0].secondItems = {Item(u"second")};
  const qvk_string project = Write("pointer.qtz", ProjectBytes(root));
  ASSERT_TRUE(program_->CreateMainWindow(&project));
  EXPECT_TRUE(program_->Window()->IsFullScreen());
  PlayFor(0.1);
  program_->Window()->SetCursor(platform::CursorShape::kHand);
  Log().Clear();
  program_->HandleEvent({platform::WindowEvent::Type::kMouseMove, 7, 9});
  EXPECT_EQ(Log().events,
            (std::vector<std::string>{"hover hand two 7,9", "hover plain 7,9", "hover hand one 7,9"}));
  EXPECT_EQ(program_->Window()->Cursor(), platform::CursorShape::kHand);  // kept: an item set it
  Log().Clear();
  program_->HandleEvent({platform::WindowEvent::Type::kMouseButtonDown, 3, 4, 1});
  const std::vector<std::string> expected = {"hover hand two 3,4", "hover plain 3,4", "hover hand one 3,4",
                                             "click hand two 3,4", "click plain 3,4", "click hand one 3,4"};
  EXPECT_EQ(Log().events, expected);
}

// A text link sprite of the whole scene's size (so that any window point falls on it) jumping to
// `target`; when `hiddenFor` is not 0, a time line that shows it for no time, then hides it for that
// many hundredths of a second.
archive_writer::RecordWriter TextLink(uint32_t target, uint32_t hiddenFor = 0, float x = 0.0f) {
  return [=](archive_writer::ArchiveWriter& w) {
    archive_writer::TextConstructorRecord link;
    link.fx.position[0] = x;
    link.fx.width = link.fx.height = 100000;
    if (hiddenFor != 0) {
      archive_writer::RandomTimeLineRecord line;
      line.cycle = {hiddenFor, hiddenFor, 0, 0, 0, 0};
      link.fx.sprites.view.base.data.timing = {1, 0, 0, line};
    }
    archive_writer::WriteTextLinkConstructor(w, target, link);
  };
}

// A static text link whose quad covers far more than the scene, jumping to `target`.
archive_writer::RecordWriter StaticLink(uint32_t target) {
  return [=](archive_writer::ArchiveWriter& w) {
    archive_writer::StaticTextRecord link;
    link.object.quad = {{{-1e6f, -1e6f, 0}, {-1e6f, 1e6f, 0}, {1e6f, -1e6f, 0}, {1e6f, 1e6f, 0}}};
    archive_writer::WriteTextLink(w, target, link);
  };
}

TEST_F(ProgramTest, ATextLinkShowsTheHandAndJumpsToItsSlideOnAClick) {
  SlideShowRecord root;
  root.slides = {Slide(1, 10, 1), Slide(1, 10, 1), Slide(1, 10, 1), Slide(1, 10, 1)};
  root.slides[0].items = {TextLink(2)};
  root.slides[1].items = {TextLink(0, 60000)};     // hidden for ten minutes
  root.slides[2].items = {TextLink(1, 0, -1e6f)};  // far outside the scene
  root.slides[3].items = {StaticLink(0)};
  const qvk_string project = Write("links.qtz", ProjectBytes(root));
  ASSERT_TRUE(program_->CreateMainWindow(&project));
  PlayFor(0.1);
  DS_SlideShow_Light& document = *program_->Player().Document();
  platform::Window& window = *program_->Window();
  program_->HandleEvent({platform::WindowEvent::Type::kMouseMove, 10, 10});
  EXPECT_EQ(window.Cursor(), platform::CursorShape::kHand);
  program_->HandleEvent({platform::WindowEvent::Type::kMouseButtonDown, 10, 10, 1});
  EXPECT_EQ(document.CurrentSlideIndex(), 2);
  // Off the link: the arrow again, and a click changes nothing.
  program_->HandleEvent({platform::WindowEvent::Type::kMouseMove, 12, 12});
  EXPECT_EQ(window.Cursor(), platform::CursorShape::kArrow);
  program_->HandleEvent({platform::WindowEvent::Type::kMouseButtonDown, 12, 12, 1});
  EXPECT_EQ(document.CurrentSlideIndex(), 2);
  // A hidden link neither shows the hand nor jumps.
  document.GoToSlide(1);
  PlayFor(0.5);
  program_->HandleEvent({platform::WindowEvent::Type::kMouseMove, 10, 10});
  EXPECT_EQ(window.Cursor(), platform::CursorShape::kArrow);
  program_->HandleEvent({platform::WindowEvent::Type::kMouseButtonDown, 10, 10, 1});
  EXPECT_EQ(document.CurrentSlideIndex(), 1);
  // The static text link of the single-object kinds does the same.
  document.GoToSlide(3);
  PlayFor(0.1);
  program_->HandleEvent({platform::WindowEvent::Type::kMouseMove, 10, 10});
  EXPECT_EQ(window.Cursor(), platform::CursorShape::kHand);
  program_->HandleEvent({platform::WindowEvent::Type::kMouseButtonDown, 10, 10, 1});
  EXPECT_EQ(document.CurrentSlideIndex(), 0);
}

TEST_F(ProgramTest, ThePlaylistAdvancesOnCompletionEvents) {
  auto track = [](std::u16string name, uint32_t volume) {
    archive_writer::AudioFileRecord entry;
    entry.file.name = u"C:\\music\\" + name;
    entry.file.data = {1, 2, 3, 4};
    entry.volume = volume;
    return entry;
  };
  SlideShowRecord root;
  root.slides = {Slide(1, 10, 1)};
  root.audio = {track(u"one.mp3", 100), track(u"two.wav", 50), track(u"three.ogg", 100)};
  const qvk_string project = Write("playlist.qtz", ProjectBytes(root));
  ASSERT_TRUE(program_->CreateMainWindow(&project));
  // Start: the first track through the graph, silence until the start applies volume 100.
  EXPECT_EQ(backend_->calls,
            (std::vector<std::string>{"stop", "graph one.mp3", "volume -4000", "volume -10000", "volume 0"}));
  backend_->calls.clear();
  backend_->events = {2, 1};
  program_->HandleEvent({platform::WindowEvent::Type::kApp});  // another event: nothing
  program_->HandleEvent({platform::WindowEvent::Type::kApp});  // completed: the next track
  program_->HandleEvent({platform::WindowEvent::Type::kApp});  // no event to take: nothing
  EXPECT_EQ(backend_->calls,
            (std::vector<std::string>{"stop", "graph two.wav", "stop", "render two.wav", "volume -2000"}));
  backend_->calls.clear();
  program_->Player().OnMediaEvent(DS_Player::kEventComplete);
  program_->Player().OnMediaEvent(DS_Player::kEventComplete);  // wrapped round to the first
  EXPECT_EQ(backend_->calls,
            (std::vector<std::string>{"stop", "ogg three.ogg", "volume 0", "stop", "graph one.mp3", "volume 0"}));
}

TEST_F(ProgramTest, ATrackThatDoesNotStartIsPassedOver) {
  auto track = [](std::u16string name) {
    archive_writer::AudioFileRecord entry;
    entry.file.name = u"C:\\music\\" + name;
    entry.file.data = {1, 2, 3, 4};
    return entry;
  };
  backend_->undecodable = {"bad.ogg", "bad.mp3", "worse.flac"};
  SlideShowRecord root;
  root.slides = {Slide(1, 10, 1)};
  root.audio = {track(u"bad.ogg"), track(u"good.flac"), track(u"bad.mp3")};
  const qvk_string project = Write("skip.qtz", ProjectBytes(root));
  ASSERT_TRUE(program_->CreateMainWindow(&project));
  EXPECT_EQ(backend_->calls,
            (std::vector<std::string>{"stop", "ogg bad.ogg", "volume -4000", "stop", "flac good.flac",
                                      "volume -4000", "volume -10000", "volume 0"}));
  backend_->calls.clear();
  // The next track fails both ways through the graph: the list wraps round to the first good track.
  program_->Player().OnMediaEvent(DS_Player::kEventComplete);
  EXPECT_EQ(backend_->calls,
            (std::vector<std::string>{"stop", "graph bad.mp3", "stop", "render bad.mp3", "volume 0", "stop",
                                      "ogg bad.ogg", "volume 0", "stop", "flac good.flac", "volume 0"}));
  // A list where nothing starts is tried once round, then stays silent.
  backend_->undecodable.insert("good.flac");
  backend_->calls.clear();
  program_->Player().OnMediaEvent(DS_Player::kEventComplete);
  EXPECT_EQ(std::count(backend_->calls.begin(), backend_->calls.end(), "stop"), 4);
}

TEST(Player, OneVolumeLawForTheGraphAndTheBuffers) {
  class BufferBackend final : public PlaylistBackend {
   public:
    bool CreateGraph() override { return true; }
    bool HasGraph() const override { return true; }
    void StopAudioPlayback() override {}
    bool PlayFlacFile(const qvk_string&) override { return true; }
    bool PlayOggFile(const qvk_string&) override { return true; }
    bool PlayThroughGraph(const qvk_string&) override { return true; }
    bool RenderFileAndRun(const qvk_string&) override { return true; }
    void SetGraphVolume(long volume) override { graph = volume; }
    bool HasBuffer() const override { return true; }
    void SetBufferVolume(long volume) override { buffer = volume; }
    bool GetEvent(long*) override { return false; }
    long graph = 1, buffer = 1;
  };
  struct Case {
    int volume;
    bool muted;
    float factor;
    long expected;
  };
  const Case cases[] = {
      {100, false, 1.0f, 0}, {80, false, 0.5f, -2400}, {0, false, 1.0f, -4000}, {80, true, 1.0f, -10000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.volume << " " << c.muted << " " << c.factor);
    BufferBackend backend;
    DS_RenderContext context;
    DS_TimeContext time;
    DS_Player player(context, time, backend);
    player.trackVolumeFactor = c.factor;
    player.ApplyVolume(c.volume, c.muted);
    EXPECT_EQ(backend.graph, c.expected);
    EXPECT_EQ(backend.buffer, c.expected);
  }
}

TEST_F(ProgramTest, LossAndResetInTheMiddleOfAFadeKeepTheFrame) {
  SlideShowRecord root;
  root.slides = {Slide(1, 2, 1), Slide(1, 2, 1)};
  root.slides[0].renderer = Renderer({u"common_res.dll", 5});
  root.slides[1].renderer = Renderer({u"common_res.dll", 5});
  const qvk_string project = Write("fade.qtz", ProjectBytes(root));
  ASSERT_TRUE(program_->CreateMainWindow(&project));
  PlayFor(2.5);  // in the fade-out of the first slide
  const std::vector<D3DCOLOR> before = BackBuffer();
  DS_SlideShow_Light* document = program_->Player().Document();
  program_->Player().Framework().ForceDeviceLoss();
  program_->Player().Framework().Render3DEnvironment();  // lost, reset, then the same time drawn again
  EXPECT_EQ(program_->Player().Document(), document);    // a project file's document is kept
  const std::vector<D3DCOLOR> after = BackBuffer();
  ASSERT_EQ(before.size(), after.size());
  size_t differing = 0;
  for (size_t i = 0; i < before.size(); ++i) differing += before[i] != after[i];
  EXPECT_EQ(differing, 0u);
  DWORD colorWrite = 0;
  program_->Player().Framework().GetDevice()->GetRenderState(D3DRS_COLORWRITEENABLE, &colorWrite);
  EXPECT_EQ(colorWrite, DWORD{D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE});
}

// Slides of one-colour pictures whose shapes fit the window differently (bands at the sides, bands above
// and below), with no fades: each frame shows its slide's picture whole. Slides 1 and 2 are the same.
class StagedSlidesTest : public ProgramTest {
 protected:
  static constexpr D3DCOLOR kColors[] = {0xC83214, 0x32C814, 0x32C814, 0x1432C8};
  static constexpr uint32_t kSizes[][2] = {{100, 100}, {400, 50}, {400, 50}, {300, 200}};

  void Open() {
    SlideShowRecord root;
    std::vector<SolidPicture> pictures;
    for (size_t i = 0; i < std::size(kColors); ++i) {
      const std::u16string name = u"picture" + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u".png";
      root.slides.push_back(Slide(0, 100, 0));
      root.slides.back().renderer = Renderer({name, 1});
      pictures.push_back({name, kSizes[i][0], kSizes[i][1], 0xFF000000 | kColors[i]});
    }
    const qvk_string project = Write("staged.qtz", ProjectBytes(root, Media(pictures)));
    ASSERT_TRUE(program_->CreateMainWindow(&project));
    // Slides are built behind the show once the effects queued at the start are translated.
    platform::WarmUpOf(*program_->Player().Framework().GetDevice()).FinishTranslations();
  }
  // One frame, 1/60 s later.
  void Frame() { PlayFor(1.0 / 60.0); }
  // Frames until the slide after the one on screen is built behind it (a frame's spare time may go to the
  // warm-up service's work first), a few at most.
  void FramesUntilTheNextIsBuilt() {
    const DS_SlideShow_Light& show = Show();
    for (int i = 0; i < 20 && !show.slides[static_cast<size_t>(show.nextSlideIndex)]->IsBuilt(); ++i) Frame();
  }
  std::vector<bool> Built() {
    std::vector<bool> built;
    for (const auto& slide : Show().slides) built.push_back(slide->IsBuilt());
    return built;
  }
  // The frame shows slide `index` whole: its colour in the middle, black bands where the picture does not
  // reach the window's edge.
  void ExpectShows(int index) {
    const std::vector<D3DCOLOR> frame = BackBuffer();
    const uint32_t w = BackBufferWidth, h = BackBufferHeight;
    ASSERT_EQ(frame.size(), size_t{w} * h);
    auto at = [&](uint32_t x, uint32_t y) { return frame[size_t{y} * w + x] & 0xFFFFFF; };
    EXPECT_EQ(at(w / 2, h / 2), kColors[index]) << "slide " << index;
    const bool wide = kSizes[index][0] * h > kSizes[index][1] * w;
    EXPECT_EQ(wide ? at(w / 2, 0) : at(0, h / 2), 0u) << "slide " << index << ": no band";
    EXPECT_EQ(Show().CurrentSlideIndex(), index);
  }
};

// The start builds the slide that shows first and nothing else; from the second frame on the slide that shows
// next is built behind the slide that shows, whose frame stays as it was. A jump builds nothing in its own frame:
// the frame after lets go of the slides the show no longer holds (the one that showed among them) and builds the
// jump's slide, which it shows (a test's clock stands still within a frame, so that one frame builds it whole);
// the frames after build the slide after it, where the show goes on.
TEST_F(StagedSlidesTest, TheFirstFrameWaitsForTheFirstSlideOnlyAndTheNextFollowsBehindTheShow) {
  Open();
  EXPECT_EQ(Built(), (std::vector<bool>{true, false, false, false}));
  Frame();
  EXPECT_EQ(Built(), (std::vector<bool>{true, false, false, false}));
  ExpectShows(0);
  const std::vector<D3DCOLOR> first = BackBuffer();
  Frame();
  EXPECT_EQ(Built(), (std::vector<bool>{true, true, false, false}));
  EXPECT_TRUE(BackBuffer() == first) << "a slide built behind the show changed the frame";
  Show().GoToSlide(2);
  EXPECT_EQ(Built(), (std::vector<bool>{true, true, false, false}));
  Frame();
  ExpectShows(2);
  const std::vector<D3DCOLOR> builtAtTheJump = BackBuffer();
  EXPECT_EQ(Built(), (std::vector<bool>{false, false, true, false}));
  FramesUntilTheNextIsBuilt();
  EXPECT_EQ(Built(), (std::vector<bool>{false, false, true, true}));
  EXPECT_TRUE(BackBuffer() == builtAtTheJump);
  // Slide 1, the same as 2, built again after the jump: it draws as 2.
  Show().GoToSlide(1);
  Frame();
  ExpectShows(1);
  EXPECT_EQ(Built(), (std::vector<bool>{false, true, true, false}));
  EXPECT_TRUE(BackBuffer() == builtAtTheJump);
  Show().GoToSlide(3);
  Frame();
  ExpectShows(3);
  EXPECT_EQ(Built(), (std::vector<bool>{false, false, false, true}));
  FramesUntilTheNextIsBuilt();
  EXPECT_EQ(Built(), (std::vector<bool>{true, false, false, true}));
}

// A jump right after the first frame to the last slide, not built yet, builds it before it draws; a loss and
// reset while the others are still being built leaves every slide showing its own picture.
TEST_F(StagedSlidesTest, AJumpBuildsItsSlideFirstAndALossWhileBuildingLeavesEverySlideRight) {
  Open();
  Frame();
  Show().GoToSlide(3);
  Frame();
  EXPECT_EQ(Built(), (std::vector<bool>{true, false, false, true}));
  ExpectShows(3);
  ASSERT_EQ(Built(), (std::vector<bool>{true, false, false, true}));  // the show goes on with 0
  LoseTheDevice(1);
  ExpectShows(3);
  std::vector<D3DCOLOR> frames[4];
  for (int i : {0, 1, 2, 3}) {
    Show().GoToSlide(i);
    Frame();
    ExpectShows(i);
    frames[i] = BackBuffer();
  }
  FramesUntilTheNextIsBuilt();
  EXPECT_EQ(Built(), (std::vector<bool>{true, false, false, true}));
  EXPECT_TRUE(frames[1] == frames[2]) << "built before and after the loss, the same slides differ";
  // A loss while the show waits for a jump's slide: the slide is built after the reset and shows as before.
  Show().GoToSlide(1);
  ASSERT_TRUE(Show().WaitsForJump());
  LoseTheDevice(1);
  ExpectShows(1);
  EXPECT_TRUE(BackBuffer() == frames[1]);
}

// The photograph the first slide shows (a JPEG in the project's image table) is decoded once on the way to the
// first frame (on a worker while the GL thread builds the slide) and shows; the second slide's is decoded when
// that slide is built. A project whose first photograph is damaged (the decoder refuses it, and the picture is
// read the other way, as before) opens all the same and plays.
TEST_F(ProgramTest, TheFirstSlidesPhotographIsDecodedOnceAndADamagedOneStillOpens) {
  const std::vector<uint8_t> photo = fixtures::Jpeg(fixtures::Solid(300, 200, 0xFFC83214), 95);
  std::vector<uint8_t> damaged = photo;
  for (size_t i = damaged.size() / 2; i < damaged.size(); ++i) damaged[i] = static_cast<uint8_t>(i * 37);
  for (const bool damage : {false, true}) {
    SCOPED_TRACE(damage ? "damaged" : "whole");
    SlideShowRecord root;
    for (const char16_t* name : {u"first.jpg", u"second.jpg"}) {
      root.slides.push_back(Slide(0, 100, 0));
      root.slides.back().renderer = Renderer({name, 1});
    }
    const std::vector<uint8_t> first = damage ? damaged : photo;
    const RecordWriter media = [&first, &photo](archive_writer::ArchiveWriter& w) {
      archive_writer::DocResManagerRecord record;
      record.images = {{{u"first.jpg", 1}, {{first, 0.0f}}}, {{u"second.jpg", 1}, {{photo, 0.0f}}}};
      archive_writer::WriteDocResManager(w, record, 4);
    };
    const qvk_string project = Write(damage ? "damaged_photo.qtz" : "photo.qtz", ProjectBytes(root, media));
    const uint64_t decodes = platform::JpegPlanes::DecodeCount();
    ASSERT_TRUE(program_->CreateMainWindow(&project));
    if (!damage) {
      EXPECT_EQ(platform::JpegPlanes::DecodeCount() - decodes, 1u);
    }
    PlayFor(1.0 / 60.0);
    ASSERT_NE(program_->Player().Document(), nullptr);
    EXPECT_EQ(Show().CurrentSlideIndex(), 0);
    if (!damage) {
      const std::vector<D3DCOLOR> frame = BackBuffer();
      ASSERT_EQ(frame.size(), size_t{BackBufferWidth} * BackBufferHeight);
      const D3DCOLOR middle = frame[size_t{BackBufferHeight / 2} * BackBufferWidth + BackBufferWidth / 2];
      EXPECT_NEAR(static_cast<int>((middle >> 16) & 0xFF), 0xC8, 4);
      EXPECT_NEAR(static_cast<int>((middle >> 8) & 0xFF), 0x32, 4);
      EXPECT_NEAR(static_cast<int>(middle & 0xFF), 0x14, 4);
    }
    // A fresh program for the next project, as a new start.
    Restart();
  }
}

// While the first slide's photograph decodes, the player draws the slide's first frame once, unshown, with a
// stand-in for the picture, so that the programs of that frame are made meanwhile. Nothing is presented before
// the first frame; the first frame and the one after are those drawn without the rehearsal, pixel for pixel (a
// whole photograph with bands on the window, before a second slide; a damaged one and a truncated one, which the
// decoder refuses; one the project's image table lacks); with a whole photograph the first frame makes no program
// the rehearsal did not.
TEST_F(ProgramTest, TheFirstFrameDrawnAheadIsNeverShownAndLeavesTheFramesAsTheyWere) {
  const std::vector<uint8_t> photo = fixtures::Jpeg(fixtures::Smooth(300, 200), 95);
  std::vector<uint8_t> damaged = photo;
  for (size_t i = damaged.size() / 2; i < damaged.size(); ++i) damaged[i] = static_cast<uint8_t>(i * 37);
  const std::vector<uint8_t> truncated(photo.begin(),
                                       photo.begin() + static_cast<std::ptrdiff_t>(photo.size() / 3));
  struct Case {
    const char* name;
    const std::vector<uint8_t>* first;  // null: not in the table
  } cases[] = {{"whole", &photo}, {"damaged", &damaged}, {"truncated", &truncated}, {"missing", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SlideShowRecord root;
    for (const char16_t* name : {u"first.jpg", u"second.jpg"}) {
      root.slides.push_back(Slide(0, 100, 0));
      root.slides.back().renderer = Renderer({name, 1});
    }
    const RecordWriter media = [&c, &photo](archive_writer::ArchiveWriter& w) {
      archive_writer::DocResManagerRecord record;
      if (c.first != nullptr) record.images.push_back({{u"first.jpg", 1}, {{*c.first, 0.0f}}});
      record.images.push_back({{u"second.jpg", 1}, {{photo, 0.0f}}});
      archive_writer::WriteDocResManager(w, record, 4);
    };
    const qvk_string project = Write(std::string("rehearsed_") + c.name + ".qtz", ProjectBytes(root, media));
    std::vector<D3DCOLOR> frames[2][2];
    int64_t programsOpened[2] = {}, programsFirst[2] = {};
    for (const bool rehearse : {false, true}) {
      DS_Player::rehearseFirstFrame = rehearse;
      Restart();
      const uint64_t presents = platform::PresentCount();
      ASSERT_TRUE(program_->CreateMainWindow(&project));
      EXPECT_EQ(platform::PresentCount(), presents) << "a frame was presented before the first";
      programsOpened[rehearse] = platform::Device::LiveGlObjects().programs;
      PlayFor(1.0 / 60.0);
      EXPECT_EQ(platform::PresentCount(), presents + 1);
      programsFirst[rehearse] = platform::Device::LiveGlObjects().programs;
      frames[rehearse][0] = BackBuffer();
      PlayFor(1.0 / 60.0);
      frames[rehearse][1] = BackBuffer();
      EXPECT_EQ(Show().CurrentSlideIndex(), 0);
    }
    DS_Player::rehearseFirstFrame = true;
    Restart();
    ASSERT_FALSE(frames[0][0].empty());
    EXPECT_TRUE(frames[1][0] == frames[0][0]) << "the first frame differs";
    EXPECT_TRUE(frames[1][1] == frames[0][1]) << "the second frame differs";
    if (c.first == &photo) {
      EXPECT_TRUE(ShowsAPicture(frames[1][0]));
      EXPECT_GT(programsOpened[1], programsOpened[0]);
      EXPECT_EQ(programsFirst[1], programsOpened[1]) << "the first frame made programs the rehearsal did not";
    }
  }
}

// Once the next slide is built, the player goes through its first frame unshown, the device noting the sets of
// states it has not drawn yet, and draws those ahead over the frames before the switch. The demo (its canvas
// scaled into the window, slides of pictures, particles, text, effects over layers, lights, one of which steps its
// animation as it draws) plays with and without: its first four switches as they come, then each further slide to
// the last for a second, each reached from the one before it (so that it was gone through ahead), a frame every
// 1/20 s, its clocks reading one local time.
// Every frame is the same pixel for pixel, and with it the switch frames draw fewer sets of states for the first
// time.
TEST_F(ProgramTest, TheNextSlidesFirstFrameGoneThroughAheadIsNeverShownAndLeavesTheFramesAsTheyWere) {
  // The demo's clocks show the local time: the same in both plays.
  const HalfPastThree time;
  std::vector<uint64_t> frames[2];
  uint64_t switchStates[2] = {};
  int switches[2] = {};
  int sweepEnd = 0;
  // Both plays start from the same clock and random sequence.
  const double start = clock_.Seconds();
  const uint32_t seed = platform::RandState();
  for (const bool rehearse : {false, true}) {
    // When a slide is built behind the show does not go unseen in every project (an object may take the show's
    // time or random numbers at its build), and going through a slide ahead takes a frame that a build would
    // have had: both plays build every slide first, the same way, and only then is the next slide gone
    // through.
    ASSERT_TRUE(ReopenFrom(start, seed, nullptr));
    int slide = -1;
    const auto frame = [&] {
      const uint64_t states = platform::Device::NewDrawStates().count;
      Frame(1.0 / 20.0);
      const int now = Show().CurrentSlideIndex();
      if (now != slide) {
        // The first frame of the show counts as a switch too; it is left out of the sum.
        if (slide >= 0) switchStates[rehearse] += platform::Device::NewDrawStates().count - states;
        ++switches[rehearse];
        slide = now;
      }
      frames[rehearse].push_back(BackBufferHash());
    };
    while (!ShownAndNextBuilt() && frames[rehearse].size() < 2000) frame();
    ASSERT_EQ(Show().CurrentSlideIndex(), 0);
    DS_Player::rehearseNextSlide = rehearse;
    while (switches[rehearse] < 5 && frames[rehearse].size() < 2000) frame();
    // Then each slide after it, to the last.
    const int count = static_cast<int>(Show().slides.size());
    ASSERT_GT(count, slide);
    sweepEnd = count;
    for (int k = slide + 1; k < count; ++k) {
      program_->Player().Document()->GoToSlide(k);
      for (int i = 0; i < 20; ++i) frame();
    }
  }
  DS_Player::rehearseNextSlide = true;
  Restart();
  ASSERT_EQ(switches[0], sweepEnd);
  ASSERT_EQ(frames[1].size(), frames[0].size());
  const size_t firstDiffering = FirstDiffering(frames[0], frames[1]);
  EXPECT_EQ(firstDiffering, frames[0].size())
      << "frame " << firstDiffering << " of " << frames[0].size() << " differs";
  EXPECT_GT(switchStates[0], 0u);
  EXPECT_LT(switchStates[1], switchStates[0]) << "the switches drew as many new sets of states as before";
  std::printf("new sets of states drawn in the switch frames: %llu without, %llu with\n",
              static_cast<unsigned long long>(switchStates[0]), static_cast<unsigned long long>(switchStates[1]));
}

// A slide's start resets its objects and, through the resource manager, every effect of the document. With the
// slide that shows next built behind the show and its programs still queued for their links and first draws, the
// switch to it (each slide of the demo in turn, the first again at the end) links no program and makes no first
// draw: they come in the player's spare time, a few a frame, and not in the frame that switches.
TEST_F(ProgramTest, ASwitchLinksAndFirstDrawsNothingQueuedForOtherSlides) {
  const qvk_string project = Write("demo.qtz", demo_project::BuildDemoProject());
  ASSERT_TRUE(program_->CreateMainWindow(&project));
  platform::WarmUpService& warmUp = platform::WarmUpOf(*program_->Player().Framework().GetDevice());
  warmUp.FinishTranslations();
  PlayFor(1.0 / 60.0);
  DS_SlideShow_Light& show = Show();
  const auto linked = [] { return platform::Device::LiveGlObjects().programs; };
  for (size_t k = 1; k <= show.slides.size(); ++k) {
    const int slide = static_cast<int>(k % show.slides.size());
    {
      const platform::WarmUpService::Deferral later(warmUp);
      while (show.BuildNextSlide()) {
      }
    }
    ASSERT_TRUE(ShownAndNextBuilt());
    ASSERT_EQ(show.nextSlideIndex, slide);
    const size_t queued = warmUp.QueuedCount();
    const int64_t programs = linked();
    const uint64_t firstDraws = warmUp.FirstDrawCount();
    show.GoToSlide(slide);
    EXPECT_EQ(linked() - programs, 0) << "programs linked at the start of slide " << slide;
    EXPECT_EQ(warmUp.FirstDrawCount() - firstDraws, 0u) << "first draws at the start of slide " << slide;
    EXPECT_EQ(warmUp.QueuedCount(), queued);
  }
  // The player's spare time then draws them all.
  for (int i = 0; i < 400 && warmUp.QueuedCount() > 0; ++i) PlayFor(1.0 / 60.0);
  EXPECT_EQ(warmUp.QueuedCount(), 0u);
}

// On a loaded machine the effect translation worker may lag far behind the show. Held back for the whole show
// (a job of its own under way), it keeps no slide from showing whole: the spare time builds nothing ahead while
// sources wait for it, and each slide is built at its start, every item of it made, its effects translated on the
// GL thread; no frame waits for the worker.
TEST_F(ProgramTest, WithTheTranslationWorkerHeldBackEverySlideIsBuiltWholeAtItsStart) {
  awaitTranslations_ = false;
  const qvk_string project = Write("demo.qtz", demo_project::BuildDemoProject());
  ASSERT_TRUE(program_->CreateMainWindow(&project));
  platform::WarmUpService& warmUp = platform::WarmUpOf(*program_->Player().Framework().GetDevice());
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  warmUp.QueueTranslation("a job that holds the worker", [&] {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return released; });
  });
  struct Release {
    ~Release() {
      {
        const std::lock_guard<std::mutex> lock(mutex);
        released = true;
      }
      changed.notify_all();
      warmUp.FinishTranslations();
    }
    std::mutex& mutex;
    std::condition_variable& changed;
    bool& released;
    platform::WarmUpService& warmUp;
  } const release{mutex, changed, released, warmUp};
  ExpectOneSlideBuiltAndEveryOtherBuiltWholeAtItsStart("while sources waited for the worker");
  EXPECT_GT(warmUp.PendingTranslations(), 0u) << "the worker was not held back";
}

// With the slides' build ahead turned off (the switch that measures what it spares the frames), the frames build
// nothing behind the show, and each slide is built whole on the frame that switches to it.
TEST_F(ProgramTest, WithoutTheBuildAheadEverySlideIsBuiltWholeAtItsStart) {
  DS_Player::buildAhead = false;
  struct TurnBackOn {
    ~TurnBackOn() { DS_Player::buildAhead = true; }
  } const turnBackOn;
  const qvk_string project = Write("demo.qtz", demo_project::BuildDemoProject());
  ASSERT_TRUE(program_->CreateMainWindow(&project));
  ExpectOneSlideBuiltAndEveryOtherBuiltWholeAtItsStart("with the build ahead turned off");
}

// A slide of 2 s for each colour, showing a 300 x 200 picture of it ("back0.png", "back1.png", ...), which goes
// into `pictures`: a canvas of another shape than the window, letterboxed in it.
static void AddPictureSlides(std::initializer_list<D3DCOLOR> colours, SlideShowRecord* root,
                             std::vector<SolidPicture>* pictures) {
  for (const D3DCOLOR colour : colours) {
    const auto digit = static_cast<char16_t>(u'0' + pictures->size());
    const std::u16string name = u"back" + std::u16string(1, digit) + u".png";
    root->slides.push_back(Slide(0, 2, 0));
    root->slides.back().renderer = Renderer({name, 1});
    pictures->push_back({name, 300, 200, colour});
  }
}

// Going through the next slide ahead notes the states of what fills only once the slide runs: a node-tree particle
// system (with a glow over the scene, so a layer is open) beside the slide's picture, which has no particles
// before its first step, and glyphs that fall over a picture, which step as they draw. The canvases are
// letterboxed in the window. With the rehearsal the frames that switch to those slides, and the frames after them,
// draw no set of states for the first time (without it they do), and every frame is the same pixel for pixel.
TEST_F(ProgramTest, TheStatesOfParticlesAndGlyphsAreNotedAheadAndLeaveTheFramesAsTheyWere) {
  namespace aw = archive_writer;
  SlideShowRecord root;
  std::vector<SolidPicture> pictures;
  AddPictureSlides({0xFF3050A0, 0xFF205020, 0xFF402010}, &root, &pictures);
  pictures.push_back({u"spark.png", 16, 16, 0xFFFFE0A0});
  // Slide 1: six sparks at the middle of the canvas, with an outer glow added over the scene.
  aw::PictureNodeRecord sparks;
  sparks.texture.links.name = u"spark.png";
  sparks.texture.links.links = {{u"spark.png", 1}};
  sparks.size = 24;
  sparks.additive = 1;
  sparks.options.glow.option.enabled = 1;
  sparks.options.glow.blendMode = 3;
  sparks.rotation.jitter = 180;
  aw::PointGroupRecord six;
  six.countPerParent = 6;
  sparks.emitter.physics = [six](ArchiveWriter& w) { aw::WritePointGroup(w, six); };
  aw::RootNodeRecord tree;
  tree.physics = [](ArchiveWriter& w) {
    aw::RootPointRecord anchor;
    anchor.position[0] = 150.0f;
    anchor.position[1] = 100.0f;
    aw::WriteRootPoint(w, anchor);
  };
  tree.node.children = {[sparks](ArchiveWriter& w) { aw::WritePictureNode(w, sparks); }};
  aw::ParticleSystemRecord system;
  system.root = [tree](ArchiveWriter& w) { aw::WriteRootNode(w, tree); };
  system.item.name = u"sparks";
  root.slides[1].items = {[system](ArchiveWriter& w) { aw::WriteParticleSystem(w, system); }};
  // Slide 2: glyphs over its picture.
  aw::MatrixCodeLightRecord glyphs;
  glyphs.cellSize = 12;
  glyphs.density = 60;
  glyphs.glyphColour = 0x0030D040;
  glyphs.highlightColour = 0x00E0FFE0;
  glyphs.base.background = {u"back2.png", 1};
  glyphs.base.camera.mode = 0;
  root.slides[2].renderer = [glyphs](ArchiveWriter& w) { aw::WriteMatrixCodeLight(w, glyphs); };
  const qvk_string project = Write("noted_ahead.qtz", ProjectBytes(root, Media(pictures)));

  // New sets of states drawn in the frames that switch to slides 1 and 2 and in the frames after them.
  uint64_t switchStates[2] = {};
  int slide = -1, counted = 0;
  // Round the show once, and into slide 1 again.
  ASSERT_NO_FATAL_FAILURE(ExpectTheSameFramesWithTheNextSlideGoneThroughAhead(
      project, 180,
      [&](bool) {
        slide = -1;
        counted = 0;
      },
      [&](bool ahead, uint64_t states) {
        const int now = Show().CurrentSlideIndex();
        if (now != slide) counted = now > 0 && slide >= 0 ? 2 : 0;
        slide = now;
        if (counted > 0) {
          switchStates[ahead] += states;
          --counted;
        }
      }));
  EXPECT_GT(switchStates[0], 0u);
  EXPECT_EQ(switchStates[1], 0u) << "the switches drew sets of states for the first time";
}

// Going through the next slide ahead notes, too, what its first frame does not draw: an effect beside the slide's
// picture whose time line shows it only after that frame (ripples spreading over the picture from half a second
// into the slide); a classic particle system with a glow, which holds no particles before its first step; and
// sprites glowing over the scene beside one another (stars, rockets, an arc), whose compositions draw only where
// sprites are. The canvases are letterboxed in the window. With the rehearsal no frame of the slides with these
// objects draws a set of states for the first time (without it each does), and every frame is the same pixel for
// pixel.
TEST_F(ProgramTest, WhatTheFirstFrameLeavesUndrawnIsNotedAheadAndLeavesTheFramesAsTheyWere) {
  namespace aw = archive_writer;
  SlideShowRecord root;
  std::vector<SolidPicture> pictures;
  AddPictureSlides({0xFF3050A0, 0xFF205020, 0xFF402010, 0xFF101830}, &root, &pictures);
  pictures.push_back({u"spark.png", 16, 16, 0xFFFFE0A0});
  // Slide 1: ripples over the whole picture (the effect's own source), shown from 0.5 s to 1.5 s of the slide.
  aw::RadialWaveRecord rings;
  rings.amplitude = 40;
  rings.wavelength = 200;
  rings.centre = {150.0f, 100.0f, 0.0f};
  rings.tail.fx.speed = 20;
  rings.tail.fx.mode = 1;
  rings.tail.fx.effect = {u"common_res.dll", 103};
  rings.tail.fx.item.name = u"rings";
  aw::SmartTimingRecord later;
  later.kind = 2;
  aw::ManualTimeLineRecord interval;
  interval.period = 6000;  // longer than the slide: the interval comes once
  interval.intervals = {{0.5f, 1.5f, 0.7f, 1.3f}};
  later.timeLine = interval;
  rings.tail.fx.item.data.timing = later;
  root.slides[1].items = {[rings](ArchiveWriter& w) { aw::WriteRadialWave(w, rings); }};
  // Slide 2: sparks rising from a point near the middle, glowing.
  aw::FountainRecord fountain;
  fountain.rate = 200;
  fountain.burst.point = {140.0f, 120.0f, 0.0f};
  fountain.burst.speed = 40, fountain.burst.range = 100, fountain.burst.direction = 90, fountain.burst.spread = 30;
  aw::AppearanceRecord look;
  look.texture.name = u"spark.png";
  look.texture.links = {{u"spark.png", 1}};
  look.texture.second = {u"spark.png", 1};
  look.particleSize = 12;
  look.blendMode = 1;
  look.glowMode = 1;
  fountain.burst.base.appearance = look;
  fountain.burst.base.item.name = u"fountain";
  root.slides[2].items = {[fountain](ArchiveWriter& w) { aw::WriteFountain(w, fountain); }};
  // Slide 3: sprites glowing over the scene, each drawn into targets of its own and composed over it where its
  // sprites reach: twinkling stars, rockets with sparks behind them, and an arc between two points.
  const aw::LinkRecord spark{u"spark.png", 1};
  aw::TwinklingStarsRecord stars;
  stars.speed = 50;
  stars.size = 20;
  for (int i = 0; i < 12; ++i) {
    aw::AirBrushDab dab;
    dab.position = {20.0f + 22.0f * static_cast<float>(i), 20.0f + 5.0f * static_cast<float>(i % 5), 0.0f};
    dab.channels[1] = 0.5f;
    dab.channels[2] = 0.8f;
    stars.dabs.push_back(dab);
  }
  stars.base.images = {spark};
  stars.base.effect = {u"common_res.dll", 420};
  stars.base.blendMode = 3;
  stars.base.item.name = u"stars";
  aw::FireworkRecord rockets;
  rockets.rockets = 2;
  rockets.spriteSize = 12;
  rockets.launchSpeed = 30;
  rockets.origin.position = {150.0f, 190.0f, 0.0f};
  rockets.origin.base.images = {spark};
  rockets.origin.base.effect = {u"common_res.dll", 421};
  rockets.origin.base.trailEnabled = 1;
  rockets.origin.base.trailSize = 10;
  rockets.origin.base.item.name = u"rockets";
  aw::SpritePropRecord arc;
  arc.spriteCount = 8;
  arc.spriteSize = 20;
  arc.colour = 0xFFFFCC;
  arc.blendMode = 1;
  arc.texture1 = arc.texture2 = spark;
  arc.view.base.name = u"arc";
  root.slides[3].items = {[stars](ArchiveWriter& w) { aw::WriteTwinklingStars(w, stars); },
                          [rockets](ArchiveWriter& w) { aw::WriteFirework(w, rockets); },
                          [arc](ArchiveWriter& w) {
                            w.ClassHeader(u"DS_DischargeFXConstructor", 1).Float(40.0f).Float(150.0f).Float(0.0f);
                            w.Float(260.0f).Float(60.0f).Float(0.0f).UInt(30).Int(1).UInt(60).UInt(50);
                            w.ClassHeader(u"DS_GlowEffectCtrl", 1).ULong(0x0099FF).UInt(80);
                            w.ClassHeader(u"DS_FXParticleSystemCtrl", 1).WString(u"common_res.dll").Int64(97);
                            aw::WriteSpriteProp(w, arc);
                          }};
  const qvk_string project = Write("undrawn_noted_ahead.qtz", ProjectBytes(root, Media(pictures)));

  // New sets of states drawn by the frames' rendering (what the states drawn ahead in the frame moves spare it)
  // while slides 1 to 3 show, by slide.
  uint64_t slideStates[2][4] = {};
  // Round the show once, and into slide 1 again.
  ASSERT_NO_FATAL_FAILURE(ExpectTheSameFramesWithTheNextSlideGoneThroughAhead(
      project, 220,
      [&](bool ahead) {
        platform::Framework& framework = program_->Player().Framework();
        platform::FrameworkCallbacks callbacks = framework.Callbacks();
        callbacks.frameRender = [this, render = callbacks.frameRender, counts = slideStates[ahead]](
                                    platform::Device& device, double time, float elapsed) {
          const uint64_t states = platform::Device::NewDrawStates().count;
          render(device, time, elapsed);
          const int now = Show().CurrentSlideIndex();
          if (now > 0) counts[now] += platform::Device::NewDrawStates().count - states;
        };
        framework.SetCallbacks(callbacks);
      },
      [](bool, uint64_t) {}));
  const char* const kinds[] = {"", "ripples shown after the first frame", "a classic particle system", "sprites"};
  for (int slide : {1, 2, 3}) {
    SCOPED_TRACE(kinds[slide]);
    EXPECT_GT(slideStates[0][slide], 0u);
    EXPECT_EQ(slideStates[1][slide], 0u) << "the slide drew sets of states for the first time";
  }
}

// The surface is built while the project is read, before the project's resource manager is current;
// it must still release its target when the window is resized, or the device could never be reset.
TEST_F(ProgramTest, TargetsBuiltWhileTheProjectIsReadLetTheDeviceResetOnAResize) {
  SlideShowRecord root;
  root.slides = {Slide(1, 10, 1)};
  root.slides[0].items.push_back([](ArchiveWriter& w) {
    w.ClassHeader(TargetItem::kClass, 1);
    archive_writer::ItemBaseRecord base;
    base.name = u"glowing";
    archive_writer::WriteItemBase(w, base, 4);
  });
  const qvk_string project = Write("targets.qtz", ProjectBytes(root));
  ASSERT_TRUE(program_->CreateMainWindow(&project));
  PlayFor(0.5);
  ASSERT_EQ(TargetItem::Surfaces().size(), 1u);
  const std::shared_ptr<QVK_PrerenderSurface> surface = TargetItem::Surfaces()[0].lock();
  ASSERT_TRUE(surface);
  EXPECT_NE(surface->RegisteredIn(), nullptr);
  EXPECT_TRUE(surface->texture);
  platform::Device* device = program_->Player().Framework().GetDevice();

  platform::WindowEvent resized;
  resized.type = platform::WindowEvent::Type::kSizeChanged;
  resized.width = 520;
  resized.height = 260;
  program_->HandleEvent(resized);
  PlayFor(0.5);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
  EXPECT_TRUE(surface->texture);  // made again by the reset
}

// The demo as a project file keeps its document through losses: a hundred in a row in the middle of its first
// slide leave the frame of that moment as it was, and the device with as many GL objects of each kind.
TEST_F(ProgramTest, AHundredLossesInTheMiddleOfTheDemoKeepTheFrameAndTheGlObjects) {
  const qvk_string project = Write("demo.qtz", demo_project::BuildDemoProject());
  ASSERT_TRUE(program_->CreateMainWindow(&project));
  PlayFor(3.0);
  const std::vector<D3DCOLOR> before = BackBuffer();
  ASSERT_TRUE(ShowsAPicture(before));
  // The textures the device keeps as spare render-target and picture storage are let go by a reset: not counted.
  const platform::Device& device = *program_->Player().Framework().GetDevice();
  const auto serving = [&device] {
    platform::GlObjectCounts counts = platform::Device::LiveGlObjects();
    const platform::DeviceMemory memory = device.MemoryInUse();
    counts.textures -= memory.spareTargets + memory.sparePictures;
    return counts;
  };
  const platform::GlObjectCounts objects = serving();
  LoseTheDevice(100);
  EXPECT_EQ(serving(), objects);
  EXPECT_TRUE(BackBuffer() == before) << "the frame changed";
  EXPECT_EQ(program_->Player().Framework().GetDevice()->TestCooperativeLevel(), D3D_OK);
}

// The demo's "Letters" slide plays a node-tree system, a word of nine letters and a swarm of sixty sparks, and
// an extruded word of two letters with its mesh; a loss and reset in the middle of it succeed.
TEST_F(ProgramTest, TheDemosLettersSlidePlaysItsWordAndItsSwarm) {
  const int letters = PlayDemoSlide(u"Letters", 2.0);
  ASSERT_GE(letters, 0);
  const DS_SlideContainer& slide = *Show().slides[letters];
  ASSERT_EQ(slide.objects.size(), 2u);
  auto* object = dynamic_cast<QVK_PtclSys_Obj*>(slide.objects[0].Get());
  ASSERT_NE(object, nullptr);
  const auto& nodes = object->system->root->children.value;
  ASSERT_EQ(nodes.size(), 2u);
  auto* wordNode = dynamic_cast<QVK_PtclSysNode_Emitter*>(nodes[0].Get());
  auto* sparksNode = dynamic_cast<QVK_PtclSysNode_Emitter*>(nodes[1].Get());
  ASSERT_NE(wordNode, nullptr);
  ASSERT_NE(sparksNode, nullptr);
  auto* word = dynamic_cast<QVK_PtclSysPhys_Text*>(wordNode->physics.Get());
  auto* sparks = dynamic_cast<QVK_PtclSysPhys_Swarm*>(sparksNode->physics.Get());
  ASSERT_NE(word, nullptr);
  ASSERT_NE(sparks, nullptr);
  EXPECT_EQ(word->particles.size(), 9u);
  EXPECT_EQ(sparks->particles.size(), 60u);
  for (const ParticleHandle& spark : sparks->particles) {
    EXPECT_TRUE(std::isfinite(spark->position.x) && std::isfinite(spark->position.y));
  }
  auto* extruded = dynamic_cast<QVK_TextObj*>(slide.objects[1].Get());
  ASSERT_NE(extruded, nullptr);
  auto* word3d = dynamic_cast<QVK_3DTex*>(&extruded->Text());
  ASSERT_NE(word3d, nullptr);
  EXPECT_TRUE(word3d->mesh);
  ASSERT_EQ(word3d->letterMatrices.size(), 2u);
  for (float value : word3d->textMatrix.m[3]) EXPECT_TRUE(std::isfinite(value));
  // The depth buffer the word drew with is given back on a loss, so the device resets.
  LoseTheDevice(1);
  EXPECT_EQ(program_->Player().Framework().GetDevice()->TestCooperativeLevel(), D3D_OK);
}

// The demo's "Sparks" slide: a node-tree system whose sparks glow over the scene through the module's blur effect,
// which is handed the glow's and the slide's render targets. A loss and reset in the middle of it succeed, and the
// slide plays on, showing its picture.
TEST_F(ProgramTest, ALossOnTheDemosSparksSlideLetsTheDeviceReset) {
  const int sparks = PlayDemoSlide(u"Sparks", 1.0);
  ASSERT_GE(sparks, 0);
  LoseTheDevice(1);
  EXPECT_EQ(program_->Player().Framework().GetDevice()->TestCooperativeLevel(), D3D_OK);
  PlayFor(0.5);
  EXPECT_EQ(Show().CurrentSlideIndex(), sparks);
  EXPECT_TRUE(ShowsAPicture(BackBuffer()));
}

// The demo's "Trees" slide plays three particle trees over a still picture: each is built with its effect and
// fills its records, and what they draw moves from frame to frame.
TEST_F(ProgramTest, TheDemosTreesSlidePlaysItsParticleTrees) {
  const int trees = PlayDemoSlide(u"Trees", 3.0);
  ASSERT_GE(trees, 0);
  const RenderObjectList& objects = ObjectsOf(trees);
  ASSERT_EQ(objects.size(), 3u);
  for (const DS_SafePtr<DS_ABObj>& object : objects) {
    auto* tree = dynamic_cast<QVK_PtclSys_Mesh*>(object.Get());
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(tree->root->loadedEffect);
    EXPECT_FALSE(tree->records.empty());
  }
  EXPECT_GT(ShareChangedOver(0.25), 1.0 / 100);
}

// The demo's "Lines" slide plays a growing line, a waving line and fireflies, and what they draw moves.
TEST_F(ProgramTest, TheDemosLinesSlidePlaysItsLines) {
  const int lines = PlayDemoSlide(u"Lines", 3.0);
  ASSERT_GE(lines, 0);
  const RenderObjectList& objects = ObjectsOf(lines);
  ASSERT_EQ(objects.size(), 3u);
  int growing = 0, waving = 0, fireflies = 0;
  for (const DS_SafePtr<DS_ABObj>& object : objects) {
    auto* mech = dynamic_cast<QVK_ParticleSystemMech*>(object.Get());
    ASSERT_NE(mech, nullptr);
    growing += dynamic_cast<QVK_GrovingLine*>(mech->controller) != nullptr ? 1 : 0;
    waving += dynamic_cast<QVK_WavingLine*>(mech->controller) != nullptr ? 1 : 0;
    if (auto* flies = dynamic_cast<QVK_Firefly*>(mech->controller)) {
      ++fireflies;
      EXPECT_EQ(flies->particles.size(), 12u);
    }
  }
  EXPECT_EQ(growing, 1);
  EXPECT_EQ(waving, 1);
  EXPECT_EQ(fireflies, 1);
  EXPECT_GT(ShareChangedOver(0.25), 1.0 / 1000);  // thin lines and a dozen small flies
}

// The demo's "Nature" slide plays its sprite constructors: rain, god rays and sparkles fill their sprite
// arrays, and the electric arc has the module's glow effect and its picture.
TEST_F(ProgramTest, TheDemosNatureSlidePlaysItsSpriteConstructors) {
  const int nature = PlayDemoSlide(u"Nature", 2.0);
  ASSERT_GE(nature, 0);
  const RenderObjectList& objects = ObjectsOf(nature);
  ASSERT_EQ(objects.size(), 4u);
  const size_t counts[] = {80, 5, 30};
  for (size_t i = 0; i < 3; ++i) {
    auto* array = dynamic_cast<SpriteArrayObj*>(objects[i].Get());
    ASSERT_NE(array, nullptr) << i;
    EXPECT_EQ(array->batch.sprites.size(), counts[i]);
  }
  auto* arc = dynamic_cast<DS_GlowingObj*>(objects[3].Get());
  ASSERT_NE(arc, nullptr);
  EXPECT_TRUE(arc->Constructor().effect);         // the module's effect 97
  EXPECT_TRUE(arc->Constructor().spriteTexture);  // and its arc picture
}

// The demo's "Garden" slide, before the title, plays its mesh objects: the clock's hands stand at the local
// time, and three butterflies fly and fourteen leaves fall, each kind with its meshes and pictures.
TEST_F(ProgramTest, TheDemosGardenSlidePlaysItsClockButterfliesAndLeaves) {
  const HalfPastThree time;
  const int garden = PlayDemoSlide(u"Garden", 2.0);
  ASSERT_GE(garden, 0);
  EXPECT_EQ(garden, static_cast<int>(Show().slides.size()) - 2);  // before the title
  const RenderObjectList& objects = ObjectsOf(garden);
  ASSERT_EQ(objects.size(), 3u);
  auto* clock = dynamic_cast<DS_3DObjArray*>(objects[0].Get());
  auto* butterflies = dynamic_cast<DS_3DObjArray*>(objects[1].Get());
  auto* leaves = dynamic_cast<DS_3D_in_2D_array*>(objects[2].Get());
  ASSERT_TRUE(clock != nullptr && butterflies != nullptr && leaves != nullptr);
  for (DS_3DObjArray* array : {clock, butterflies}) {
    ASSERT_EQ(array->pieces.size(), 2u);
    for (const DS_MeshPartSet& piece : array->pieces) {
      EXPECT_TRUE(piece.part.vb);
      EXPECT_TRUE(piece.part.texture);
    }
  }
  EXPECT_TRUE(leaves->mesh.vb);  // the project's own mesh
  EXPECT_TRUE(leaves->mesh.texture);

  TransformNode& face = clock->instances.front()->Root();
  ASSERT_EQ(face.children.size(), 2u);
  EXPECT_FLOAT_EQ(static_cast<AC_ClockArrow&>(*face.children.front()->controller).angle, 105.0f);
  EXPECT_FLOAT_EQ(static_cast<AC_ClockArrow&>(*face.children.back()->controller).angle, 180.0f);

  ASSERT_EQ(butterflies->instances.size(), 3u);
  ASSERT_EQ(leaves->copies.size(), 14u);
  const auto places = [&] {
    std::vector<std::pair<float, float>> out;
    for (const auto& instance : butterflies->instances) {
      const auto& flight = static_cast<AC_Butterfly&>(*instance->Root().controller);
      out.emplace_back(flight.x, flight.y);
    }
    for (const TransformNode& copy : leaves->copies) out.emplace_back(copy.world._41, copy.world._42);
    return out;
  };
  const auto before = places();
  PlayFor(0.25);
  const auto after = places();
  for (size_t i = 0; i < before.size(); ++i) EXPECT_NE(before[i], after[i]) << i;
}

// The demo's "Sprites" slide plays its generators: each has its picture and its effect, the stars and the
// rockets fill their layers, and the picture moves from frame to frame.
TEST_F(ProgramTest, TheDemosSpritesSlidePlaysItsGenerators) {
  const int sprites = PlayDemoSlide(u"Sprites", 3.0);
  ASSERT_GE(sprites, 0);
  const RenderObjectList& objects = ObjectsOf(sprites);
  ASSERT_EQ(objects.size(), 3u);
  for (const DS_SafePtr<DS_ABObj>& object : objects) {
    auto* particles = dynamic_cast<DS_ParticlesObj*>(object.Get());
    ASSERT_NE(particles, nullptr);
    auto* generator = dynamic_cast<DS_TexParticleGenerator*>(particles->generator);
    ASSERT_NE(generator, nullptr);
    EXPECT_TRUE(generator->effect);
    EXPECT_NE(generator->ImageTexture(0), nullptr);
  }
  // Objects are kept in the order the slide stores its items.
  EXPECT_EQ(static_cast<DS_ParticlesObj*>(objects[0].Get())->SpriteCount(0), 40u);  // every star
  EXPECT_GT(static_cast<DS_ParticlesObj*>(objects[1].Get())->SpriteCount(0), 20u);  // rockets and sparks
  EXPECT_GT(ShareChangedOver(0.25), 1.0 / 200);
}

// The demo's "Stand-ins" slide names effects, pictures and meshes our module lacks, or a module we do not
// ship: each object draws with its class's own, and the picture moves.
TEST_F(ProgramTest, TheDemosStandInsSlideDrawsEveryObjectWithItsClasssOwnMedia) {
  const int standIns = PlayDemoSlide(u"Stand-ins", 3.0);
  ASSERT_GE(standIns, 0);
  const RenderObjectList& objects = ObjectsOf(standIns);
  ASSERT_EQ(objects.size(), 5u);
  auto* brush = dynamic_cast<DS_BrushObj*>(objects[0].Get());
  ASSERT_NE(brush, nullptr);
  auto* fire = dynamic_cast<DS_FireFX*>(brush->effect);
  ASSERT_NE(fire, nullptr);
  EXPECT_TRUE(fire->effect);
  EXPECT_TRUE(fire->patternTexture);
  EXPECT_TRUE(fire->noiseTexture);
  for (size_t i : {1u, 2u}) {
    auto* particles = dynamic_cast<DS_ParticlesObj*>(objects[i].Get());
    ASSERT_NE(particles, nullptr) << i;
    auto* generator = dynamic_cast<DS_TexParticleGenerator*>(particles->generator);
    ASSERT_NE(generator, nullptr) << i;
    EXPECT_TRUE(generator->effect) << i;
  }
  auto* arc = dynamic_cast<DS_GlowingObj*>(objects[3].Get());
  ASSERT_NE(arc, nullptr);
  EXPECT_TRUE(arc->Constructor().effect);
  auto* clock = dynamic_cast<DS_3DObjArray*>(objects[4].Get());
  ASSERT_NE(clock, nullptr);
  ASSERT_EQ(clock->pieces.size(), 2u);
  for (const DS_MeshPartSet& piece : clock->pieces) {
    EXPECT_TRUE(piece.part.vb);
    EXPECT_TRUE(piece.part.texture);
  }
  EXPECT_GT(ShareChangedOver(0.25), 1.0 / 200);
}

// The demo's "Stand-ins" slide alone names media that we do not have: every other slide is built and shown with
// no line on stderr of a class's own standing in for a link, while the stand-ins tell of theirs.
TEST_F(ProgramTest, OnlyTheDemosStandInsSlideTellsOfTheClasssOwnStandingIn) {
  // Each slide built on the frame that switches to it, so that what its build says comes while it shows.
  DS_Player::buildAhead = false;
  struct TurnBackOn {
    ~TurnBackOn() { DS_Player::buildAhead = true; }
  } const turnBackOn;
  const qvk_string project = Write("demo.qtz", demo_project::BuildDemoProject());
  testing::internal::CaptureStderr();
  const bool opened = program_->CreateMainWindow(&project);
  if (opened) PlayFor(1.0 / 60.0);
  std::string said = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(opened);
  DS_SlideShow_Light& show = Show();
  int standInLines = 0;
  for (size_t k = 0; k < show.slides.size(); ++k) {
    if (k > 0) {
      testing::internal::CaptureStderr();
      show.GoToSlide(static_cast<int>(k));
      PlayFor(1.0 / 60.0);
      said = testing::internal::GetCapturedStderr();
    }
    ASSERT_TRUE(show.slides[k]->IsBuilt()) << "slide " << k;
    const std::u16string& name = show.slides[k]->name.value;
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);) {
      if (!line.ends_with(" is used")) continue;
      if (name == u"Stand-ins")
        ++standInLines;
      else
        ADD_FAILURE() << "slide " << platform::Utf8FromUtf16(name) << ": " << line;
    }
  }
  EXPECT_GT(standInLines, 0) << "the stand-ins said nothing";
}

// ---- Every item of the demo draws where it is shown ----------------------------------------------------------

// A pixel differs visibly from another when one of its colour channels moves by at least this many levels.
constexpr int kVisibleStep = 16;
// An item differs by a visible amount when this share of its canvas's pixels (in the back buffer) does, inside
// its region: 1 / 2000, a patch of 32 x 32 pixels on a screen of 1920 x 1080.
constexpr double kVisibleShare = 1.0 / 2000.0;

// The largest move of one colour channel between two pixels.
int ColourDistance(D3DCOLOR a, D3DCOLOR b) {
  int distance = 0;
  for (const int shift : {0, 8, 16}) {
    const int x = static_cast<int>((a >> shift) & 0xFF), y = static_cast<int>((b >> shift) & 0xFF);
    distance = std::max(distance, std::abs(x - y));
  }
  return distance;
}

bool DiffersVisibly(D3DCOLOR a, D3DCOLOR b) {
  return ColourDistance(a, b) >= kVisibleStep;
}

// Where a slide's canvas lands in the back buffer: fitted inside it whole and centred, with bands beside it or
// above and below (the player's fit).
struct CanvasFit {
  explicit CanvasFit(const DS_2D_Light& renderer)
      : width(static_cast<float>(renderer.imageInfo.width)),
        height(static_cast<float>(renderer.imageInfo.height)) {
    const float bw = static_cast<float>(BackBufferWidth), bh = static_cast<float>(BackBufferHeight);
    scale = std::min(bw / width, bh / height);
    x0 = 0.5f * (bw - width * scale);
    y0 = 0.5f * (bh - height * scale);
  }
  D3DXVECTOR2 ToPixels(float x, float y) const { return {x0 + x * scale, y0 + y * scale}; }
  // The canvas's area in back-buffer pixels.
  double Pixels() const { return static_cast<double>(width * scale) * static_cast<double>(height * scale); }

  float width, height, scale, x0, y0;
};

// A rectangle of back-buffer pixels, right and bottom excluded.
struct PixelRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Area() const { return std::max(0, right - left) * std::max(0, bottom - top); }
};

// The back-buffer pixels of a rectangle of the canvas, held to the back buffer.
PixelRect CanvasRect(const CanvasFit& fit, float left, float top, float right, float bottom) {
  const D3DXVECTOR2 a = fit.ToPixels(left, top), b = fit.ToPixels(right, bottom);
  const auto w = static_cast<int>(BackBufferWidth), h = static_cast<int>(BackBufferHeight);
  return {std::clamp(static_cast<int>(std::floor(a.x)), 0, w), std::clamp(static_cast<int>(std::floor(a.y)), 0, h),
          std::clamp(static_cast<int>(std::ceil(b.x)), 0, w), std::clamp(static_cast<int>(std::ceil(b.y)), 0, h)};
}

// How many pixels of `rect` differ visibly between two frames.
int VisiblyDiffering(const std::vector<D3DCOLOR>& a, const std::vector<D3DCOLOR>& b, const PixelRect& rect) {
  int count = 0;
  for (int y = rect.top; y < rect.bottom; ++y) {
    for (int x = rect.left; x < rect.right; ++x) {
      const size_t i = static_cast<size_t>(y) * BackBufferWidth + static_cast<size_t>(x);
      count += DiffersVisibly(a[i], b[i]) ? 1 : 0;
    }
  }
  return count;
}

// A sprite's quad in back-buffer pixels, its corners in the order c - x + y, c - x - y, c + x + y, c + x - y.
struct PixelQuad {
  D3DXVECTOR2 corner[4];

  D3DXVECTOR2 Low() const {
    return {std::min({corner[0].x, corner[1].x, corner[2].x, corner[3].x}),
            std::min({corner[0].y, corner[1].y, corner[2].y, corner[3].y})};
  }
  D3DXVECTOR2 High() const {
    return {std::max({corner[0].x, corner[1].x, corner[2].x, corner[3].x}),
            std::max({corner[0].y, corner[1].y, corner[2].y, corner[3].y})};
  }
  D3DXVECTOR2 Centre() const { return 0.25f * (corner[0] + corner[1] + corner[2] + corner[3]); }
  // Whether the point lies inside the quad, whose edges run around it through corners 0, 1, 3 and 2.
  bool Holds(float x, float y) const {
    const int order[4] = {0, 1, 3, 2};
    float sign = 0.0f;
    for (int k = 0; k < 4; ++k) {
      const D3DXVECTOR2 p = corner[order[k]], q = corner[order[(k + 1) % 4]];
      const float cross = (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x);
      if (cross == 0.0f) continue;
      if (sign == 0.0f) sign = cross;
      if ((cross > 0.0f) != (sign > 0.0f)) return false;
    }
    return true;
  }
};

// The quads of an item's sprites: a sprite array's sprites, or the particles of a picture node.
std::vector<PixelQuad> SpriteQuads(const CanvasFit& fit, DS_ABObj& object, QVK_PtclSysNode_Picture* node) {
  std::vector<PixelQuad> quads;
  const auto add = [&](const D3DXVECTOR3(&corners)[4]) {
    PixelQuad quad;
    for (int k = 0; k < 4; ++k) quad.corner[k] = fit.ToPixels(corners[k].x, corners[k].y);
    quads.push_back(quad);
  };
  if (node != nullptr) {
    const ParticleVector* particles = node->GetParticles();
    if (particles == nullptr) return quads;
    std::vector<ParticleVertex32> vertices(4 * particles->size());
    WritePictureQuads(node->Layout(), *particles, particles->size(), vertices.data());
    for (size_t i = 0; i < particles->size(); ++i) {
      D3DXVECTOR3 corners[4];
      for (size_t k = 0; k < 4; ++k) corners[k] = {vertices[4 * i + k].x, vertices[4 * i + k].y, 0.0f};
      add(corners);
    }
  } else if (auto* array = dynamic_cast<SpriteArrayObj*>(&object)) {
    for (const SpriteInstance& sprite : array->batch.sprites) {
      const D3DXVECTOR3 a = sprite.firstAxis * sprite.halfWidth, b = sprite.secondAxis * sprite.halfHeight;
      const D3DXVECTOR3 corners[4] = {sprite.centre - a + b, sprite.centre - a - b, sprite.centre + a + b,
                                      sprite.centre + a - b};
      add(corners);
    }
  }
  return quads;
}

// Of the sprites drawn in `shown` and not in `hidden`, the largest that stands alone (no other sprite's box
// touches its own), lies in the back buffer whole and shows clearly at its centre: the share of the pixels inside
// its quad that it draws at least half as strongly as at its centre. -1 when no sprite of 20 pixels or more does.
double OneSpritesCover(const std::vector<PixelQuad>& quads, const std::vector<D3DCOLOR>& shown,
                       const std::vector<D3DCOLOR>& hidden) {
  const float w = static_cast<float>(BackBufferWidth), h = static_cast<float>(BackBufferHeight);
  const auto at = [](int x, int y) { return static_cast<size_t>(y) * BackBufferWidth + static_cast<size_t>(x); };
  double cover = -1.0;
  int largest = 0;
  for (size_t i = 0; i < quads.size(); ++i) {
    const D3DXVECTOR2 low = quads[i].Low(), high = quads[i].High();
    if (low.x < 0.0f || low.y < 0.0f || high.x >= w || high.y >= h) continue;
    bool alone = true;
    for (size_t j = 0; j < quads.size() && alone; ++j) {
      const D3DXVECTOR2 l = quads[j].Low(), u = quads[j].High();
      alone = j == i || u.x < low.x - 1.0f || l.x > high.x + 1.0f || u.y < low.y - 1.0f || l.y > high.y + 1.0f;
    }
    if (!alone) continue;
    const D3DXVECTOR2 centre = quads[i].Centre();
    const size_t middle = at(static_cast<int>(std::lround(centre.x)), static_cast<int>(std::lround(centre.y)));
    const int strength = ColourDistance(shown[middle], hidden[middle]);
    if (strength < 2 * kVisibleStep) continue;
    int pixels = 0, drawn = 0;
    // Pixel centres lie at whole coordinates, as the device places them.
    for (int y = static_cast<int>(std::ceil(low.y)); y <= static_cast<int>(high.y); ++y) {
      for (int x = static_cast<int>(std::ceil(low.x)); x <= static_cast<int>(high.x); ++x) {
        if (!quads[i].Holds(static_cast<float>(x), static_cast<float>(y))) continue;
        ++pixels;
        drawn += 2 * ColourDistance(shown[at(x, y)], hidden[at(x, y)]) >= strength ? 1 : 0;
      }
    }
    if (pixels >= 20 && pixels > largest) {
      largest = pixels;
      cover = static_cast<double>(drawn) / pixels;
    }
  }
  return cover;
}

// The node called `name` in the tree under `node`, itself included; null when none.
QVK_PtclSys_Node* FindNode(QVK_PtclSys_Node& node, std::u16string_view name) {
  if (node.name == name) return &node;
  for (const auto& child : node.children.value) {
    if (!child) continue;
    if (QVK_PtclSys_Node* found = FindNode(*child, name)) return found;
  }
  return nullptr;
}

// What a row of the demo's items asks besides its region differing visibly.
enum class DemoItemAlso {
  kNothing,
  // A line crossing its region from side to side: it differs visibly in every twelfth of the region's width.
  kWholeLength,
  // The light's own element shows against the same slide drawn without it: the flame light's flames (in their
  // band); the glass ball light's disc refracting the slide, against the ball refracting the slide without its
  // picture (black), the backdrop around it the same in both.
  kFlames,
  kGlassBall,
  // A word drawn from a picture of its lettering, which stands clear of the picture's sides: the region's first
  // and last sixteenth across show nothing of it. A picture larger than its region shows only its middle, the word
  // cut at both sides.
  kWholeWord,
};

// An item of a slide of the demo, and where and from when it shows.
struct DemoItemRow {
  const char16_t* slide;
  // The item by its name. Null for the slide's light: with `plain`, the light is compared with that slide, a slide
  // of the same picture and fades without a light, its items hidden; without, the rings of the water ring light
  // are compared with its water at rest.
  const char16_t* item;
  // A drawing node of the item's node-tree system, hidden alone; null: the whole item.
  const char16_t* node;
  float time;                      // seconds into the slide from which the item shows
  float left, top, right, bottom;  // where it draws, in canvas pixels
  bool roundSprites = false;       // its sprites are drawn with a round picture
  const char16_t* plain = nullptr;
  DemoItemAlso also = DemoItemAlso::kNothing;
};

// Every item of every slide of the demo, in show order and by time within a slide.
const DemoItemRow kDemoItems[] = {
    {u"Sparks", u"Sparks", u"rays", 2.0f, 180, 0, 780, 540},
    {u"Sparks", u"Sparks", u"sparks", 2.0f, 230, 0, 730, 500, true},
    {u"Effects", u"Ripples", nullptr, 3.0f, 0, 300, 960, 540},
    {u"Effects", u"Campfire", nullptr, 3.0f, 173, 335, 403, 540},
    {u"Effects", u"Glow", nullptr, 6.0f, 96, 52, 864, 272},
    {u"Effects", u"Rings", nullptr, 8.0f, 384, 300, 884, 540},
    {u"Effects", u"Night", nullptr, 12.9f, 0, 0, 960, 540},  // at its darkest, fading in until 13 s
    {u"Classic", u"Moonlight", nullptr, 3.0f, 0, 0, 400, 540},
    {u"Classic", u"Fountain", nullptr, 3.0f, 100, 150, 500, 540},
    {u"Classic", u"Fire", nullptr, 3.0f, 560, 300, 760, 510},
    // The lines' regions leave out their ends, where their head sparks stay once the lines have grown.
    {u"Lines", u"Fireflies", nullptr, 3.0f, 130, 280, 830, 500},
    {u"Lines", u"Waving line", nullptr, 3.0f, 300, 70, 660, 170, false, nullptr, DemoItemAlso::kWholeLength},
    {u"Lines", u"Growing line", nullptr, 3.0f, 360, 240, 600, 300, false, nullptr, DemoItemAlso::kWholeLength},
    {u"Letters", u"Letters", u"word", 3.0f, 167, 216, 473, 264},
    {u"Letters", u"Letters", u"sparks", 3.0f, 20, 40, 660, 460, true},
    {u"Letters", u"3D", nullptr, 3.0f, 300, 380, 600, 560},
    {u"Trees", u"lightning", nullptr, 3.0f, 200, 60, 760, 300},
    {u"Trees", u"fountain", nullptr, 3.0f, 200, 50, 760, 540},
    {u"Trees", u"balloons", nullptr, 3.0f, 60, 200, 900, 540},
    {u"Flames", nullptr, nullptr, 2.5f, 0, 300, 960, 540, false, u"Sparks"},
    {u"Flames", nullptr, nullptr, 2.5f, 0, 243, 960, 540, false, nullptr, DemoItemAlso::kFlames},  // their band
    {u"Underwater", nullptr, nullptr, 2.5f, 0, 0, 960, 540, false, u"Effects"},
    {u"Lake", nullptr, nullptr, 2.5f, 0, 360, 960, 540, false, u"Effects"},
    {u"Glass ball", nullptr, nullptr, 2.5f, 0, 0, 960, 540, false, u"Sparks"},
    {u"Glass ball", nullptr, nullptr, 2.5f, 0, 0, 960, 540, false, nullptr, DemoItemAlso::kGlassBall},
    {u"Matrix code", nullptr, nullptr, 2.5f, 0, 0, 960, 540, false, u"Sparks"},
    {u"Water rings", nullptr, nullptr, 2.5f, 0, 0, 960, 540},
    {u"Sprites", u"Stars", nullptr, 3.0f, 20, 10, 940, 270},
    {u"Sprites", u"Fireworks", nullptr, 3.0f, 100, 0, 500, 360},
    {u"Sprites", u"Lightning", nullptr, 3.0f, 600, 0, 880, 340},  // on to a flash
    {u"Nature", u"Rain", nullptr, 3.0f, 0, 0, 960, 540, true},
    {u"Nature", u"Rays", nullptr, 3.0f, 0, 0, 960, 540},
    {u"Nature", u"Sparkles", nullptr, 3.0f, 0, 216, 960, 540, true},
    {u"Nature", u"Arc", nullptr, 3.0f, 120, 60, 680, 260},
    {u"Stand-ins", u"Borrowed fire", nullptr, 3.0f, 48, 297, 288, 540},
    {u"Stand-ins", u"Stars", nullptr, 3.0f, 20, 10, 940, 270},
    {u"Stand-ins", u"Lightning", nullptr, 3.0f, 600, 0, 880, 340},
    {u"Stand-ins", u"Borrowed arc", nullptr, 3.0f, 120, 60, 680, 260},
    {u"Stand-ins", u"Borrowed clock", nullptr, 3.0f, 670, 270, 890, 490},
    {u"Garden", u"Clock", nullptr, 3.0f, 720, 30, 920, 230},
    {u"Garden", u"Butterflies", nullptr, 3.0f, 144, 189, 720, 459},
    {u"Garden", u"Leaves", nullptr, 3.0f, 0, 0, 960, 540},
    {u"Title", u"Title", nullptr, 3.0f, 144, 208, 656, 272, false, nullptr, DemoItemAlso::kWholeWord},
    {u"Title", u"Walker", nullptr, 3.0f, 225, 295, 575, 345},
    {u"Title", u"Replay", nullptr, 3.0f, 272, 384, 528, 416},
};

// Every item of every slide of the demo draws where it is shown. The embedded demo plays in its own window, its
// canvases scaled and letterboxed there. Each slide is gone to once; for each of its items it plays on to a frame
// where the item is shown, which is drawn again (the same clock, the same random sequence) with the item left out
// and once more with it: in the item's region the first two differ visibly, and the last is the first again. A
// drawing node of a node-tree system is made wholly transparent alone; a light is compared with a slide of the
// same picture without one, and with its own slide drawn without its flames or its picture; the water ring light's
// rings with its water at rest. A line differs along its whole length; where an item's sprites are drawn with a
// round picture, one sprite standing alone draws well under its quad. Nothing is built again.
TEST_F(ProgramTest, EveryItemOfTheDemoDrawsWhereItIsShown) {
  const HalfPastThree localTime;
  struct NothingAhead {
    NothingAhead() { DS_Player::rehearseNextSlide = false; }
    ~NothingAhead() { DS_Player::rehearseNextSlide = true; }
    NothingAhead(const NothingAhead&) = delete;
    NothingAhead& operator=(const NothingAhead&) = delete;
  } nothingAhead;
  ASSERT_TRUE(program_->CreateMainWindow(nullptr));
  platform::WarmUpOf(*program_->Player().Framework().GetDevice()).FinishTranslations();
  const auto frame = [this](double seconds) {
    clock_.Advance(seconds);
    program_->Player().Framework().IdlePass();
  };
  for (int i = 0; i < 200 && !ShownAndNextBuilt(); ++i) frame(0.05);
  ASSERT_TRUE(ShownAndNextBuilt());
  DS_SlideShow_Light& show = Show();
  const auto local = [&show] { return show.currentTime - show.slideStart; };
  const auto startSlide = [&](int index) {
    show.GoToSlide(index);
    platform::SRand(1);
    frame(0.05);
  };
  const auto playTo = [&](float time) {
    while (local() < time) frame(0.1);
  };
  const auto setActive = [](const RenderObjectList& objects, int flag) {
    for (const DS_SafePtr<DS_ABObj>& object : objects) {
      if (object) object->active = flag;
    }
  };

  // Every item has its row (each slide built as the show goes to it).
  for (size_t index = 0; index < show.slides.size(); ++index) {
    show.GoToSlide(static_cast<int>(index));
    const DS_SafePtr<DS_SlideContainer>& slide = show.slides[index];
    for (const DS_SafePtr<DS_ABObj>& object : slide->objects) {
      const bool listed = std::any_of(std::begin(kDemoItems), std::end(kDemoItems), [&](const DemoItemRow& row) {
        return slide->name.value == row.slide && row.item != nullptr && object->item->name == row.item;
      });
      EXPECT_TRUE(listed) << platform::Utf8FromUtf16(slide->name.value) << ": "
                          << platform::Utf8FromUtf16(object->item->name) << " has no row";
    }
  }

  // The plain pictures the lights are compared with.
  std::map<std::u16string, std::vector<D3DCOLOR>> plain;
  for (const DemoItemRow& row : kDemoItems) {
    if (row.plain == nullptr || plain.contains(row.plain)) continue;
    const int index = DemoSlide(show, row.plain);
    ASSERT_GE(index, 0);
    startSlide(index);
    playTo(row.time);
    const RenderObjectList& objects = ObjectsOf(index);
    setActive(objects, 0);
    plain[row.plain] = DrawAgain(platform::RandState());
    setActive(objects, 1);
  }

  // Each row alone: a row that cannot be checked fails and leaves the others to run.
  int slide = -1;
  float lastTime = 0.0f;
  const auto check = [&](const DemoItemRow& row) {
    const bool element = row.also == DemoItemAlso::kFlames || row.also == DemoItemAlso::kGlassBall;
    const std::string name =
        platform::Utf8FromUtf16(row.slide) + ": " +
        (row.item != nullptr
             ? platform::Utf8FromUtf16(row.item)
             : std::string(element     ? (row.also == DemoItemAlso::kFlames ? "the flames" : "the disc")
                           : row.plain ? "the light"
                                       : "the rings")) +
        (row.node != nullptr ? " " + platform::Utf8FromUtf16(row.node) : std::string());
    SCOPED_TRACE(name);
    const int index = DemoSlide(show, row.slide);
    ASSERT_GE(index, 0);
    if (index != slide) {
      startSlide(index);
      slide = index;
    } else {
      ASSERT_LE(lastTime, row.time) << "the rows of a slide are out of time order";
    }
    lastTime = row.time;
    playTo(row.time);
    const CanvasFit fit(show.slides[static_cast<size_t>(index)]->Renderer());
    const PixelRect region = CanvasRect(fit, row.left, row.top, row.right, row.bottom);
    ASSERT_GT(region.Area(), 0);

    std::vector<D3DCOLOR> shown, hidden, again;
    DS_ABObj* object = nullptr;
    QVK_PtclSysNode_Picture* node = nullptr;
    if (element) {
      // The light drawn, without its element, and with it again.
      DS_2D_Light& light = show.slides[static_cast<size_t>(index)]->Renderer();
      std::function<void(bool)> leaveOut;
      if (row.also == DemoItemAlso::kFlames) {
        auto* flames = dynamic_cast<DS_FlameLight*>(&light);
        ASSERT_NE(flames, nullptr);
        ASSERT_NE(flames->flamesOn.value, 0);
        leaveOut = [flames](bool out) { flames->flamesOn.value = out ? 0 : 1; };
      } else {
        ASSERT_NE(dynamic_cast<DS_GlassBallLight*>(&light), nullptr);
        ASSERT_TRUE(light.imageInfo.texture);
        const TextureRef picture = light.imageInfo.texture;
        leaveOut = [&light, picture](bool out) { light.imageInfo.texture = out ? TextureRef() : picture; };
      }
      const uint32_t seed = platform::RandState();
      shown = DrawAgain(seed);
      leaveOut(true);
      hidden = DrawAgain(seed);
      leaveOut(false);
      again = DrawAgain(seed);
    } else if (row.item == nullptr && row.plain != nullptr) {
      shown = BackBuffer();
      hidden = plain[row.plain];
      again = shown;
    } else if (row.item == nullptr) {
      auto* water = dynamic_cast<DS_WaterRingLight*>(&show.slides[static_cast<size_t>(index)]->Renderer());
      ASSERT_NE(water, nullptr);
      // The water steps as the frame is drawn: each drawing starts from the same cells, the rings' or calm ones.
      const std::vector<WaterSurface::Cell> rings = water->surface.cells;
      const uint32_t seed = platform::RandState();
      shown = DrawAgain(seed, true);
      std::fill(water->surface.cells.begin(), water->surface.cells.end(), WaterSurface::Cell{});
      hidden = DrawAgain(seed, true);
      water->surface.cells = rings;
      again = DrawAgain(seed, true);
      water->surface.cells = rings;
    } else {
      for (const DS_SafePtr<DS_ABObj>& candidate : ObjectsOf(index)) {
        if (candidate && candidate->item->name == row.item) object = candidate.Get();
      }
      ASSERT_NE(object, nullptr) << "no such item";
      // An item with a time line of its own: on to a frame where it shows (nearly) whole.
      for (int i = 0; i < 40; ++i) {
        const QVK_Timing* line = object->GetTiming() != nullptr ? object->GetTiming()->Current() : nullptr;
        if (line == nullptr || line->GetAlpha() >= 0.9f) break;
        frame(0.1);
      }
      if (row.node != nullptr) {
        auto* system = dynamic_cast<QVK_PtclSys_Obj*>(object);
        ASSERT_NE(system, nullptr);
        node = dynamic_cast<QVK_PtclSysNode_Picture*>(FindNode(*system->system->root, row.node));
        ASSERT_NE(node, nullptr) << "no such drawing node";
      }
      // A node is made wholly transparent, so that it keeps the batches it fills and the nodes after it theirs;
      // its quads are built as its system steps (by nothing). A whole item is left out of the draw alone.
      const unsigned int transparency = node != nullptr ? node->colour.opacity.value : 0;
      const auto leaveOut = [&](bool out) {
        if (node != nullptr) {
          node->colour.opacity.SetValue(out ? 100 : transparency);
        } else {
          object->active = out ? 0 : 1;
        }
      };
      const bool step = node != nullptr;
      const uint32_t seed = platform::RandState();
      shown = DrawAgain(seed, step);
      leaveOut(true);
      hidden = DrawAgain(seed, step);
      leaveOut(false);
      again = DrawAgain(seed, step);
    }
    ASSERT_EQ(show.CurrentSlideIndex(), index) << "the show left the slide";
    EXPECT_EQ(VisiblyDiffering(again, shown, region), 0) << "drawn again, the frame is not the same";
    const int differing = VisiblyDiffering(shown, hidden, region);
    const int needed = static_cast<int>(std::ceil(fit.Pixels() * kVisibleShare));
    std::printf("%-28s at %5.2f s: %5d pixels of its region differ visibly (%d needed)\n", name.c_str(), local(),
                differing, needed);
    EXPECT_GE(differing, needed) << "the item draws next to nothing in its region";
    if (row.also == DemoItemAlso::kWholeLength) {
      // Each twelfth of the region across shows the line: a line drawn along part of its length leaves some bare.
      constexpr int kPieces = 12;
      const int width = region.right - region.left;
      for (int piece = 0; piece < kPieces; ++piece) {
        PixelRect part = region;
        part.left = region.left + width * piece / kPieces;
        part.right = region.left + width * (piece + 1) / kPieces;
        const int shows = VisiblyDiffering(shown, hidden, part);
        EXPECT_GE(shows * kPieces, needed)
            << "twelfth " << piece << " of the line's region: " << shows << " pixels";
      }
    }
    if (row.also == DemoItemAlso::kWholeWord) {
      constexpr int kSides = 16;
      const int width = region.right - region.left;
      PixelRect left = region, right = region;
      left.right = region.left + width / kSides;
      right.left = region.right - width / kSides;
      EXPECT_EQ(VisiblyDiffering(shown, hidden, left), 0) << "the word reaches its region's left side";
      EXPECT_EQ(VisiblyDiffering(shown, hidden, right), 0) << "the word reaches its region's right side";
    }
    if (row.roundSprites) {
      ASSERT_NE(object, nullptr);
      const double cover = OneSpritesCover(SpriteQuads(fit, *object, node), shown, hidden);
      std::printf("%-28s one sprite draws %.2f of its quad\n", name.c_str(), cover);
      EXPECT_GE(cover, 0.0) << "no sprite stands alone and shows";
      EXPECT_LT(cover, 0.7) << "a sprite with a round picture fills its quad";
    }
  };
  for (const DemoItemRow& row : kDemoItems) check(row);
}

// The embedded demo is read again at every reset and starts over: three seconds after ten losses in a row it
// shows the frame it showed three seconds after one, and the device holds as many GL objects.
TEST_F(ProgramTest, TheEmbeddedDemoReadAgainAtEveryResetDrawsTheSameAndLeaksNothing) {
  ASSERT_TRUE(program_->CreateMainWindow(nullptr));
  // Steps of 1/64 second from whole seconds: both runs see the same times to the last bit.
  const auto play = [this](int steps) {
    for (int i = 0; i < steps; ++i) Frame(1.0 / 64.0);
  };
  // The first slide's camera drifts at random: the last restart of each run starts from the same draws.
  const auto restartAt = [&](double second, int losses) {
    clock_.Set(1000.0 + second);
    LoseTheDevice(losses - 1);
    platform::SRand(7);
    LoseTheDevice(1);
    EXPECT_EQ(program_->Player().Document()->CurrentSlideIndex(), 0);
    play(192);
  };
  play(256);
  restartAt(4.0, 1);
  const std::vector<D3DCOLOR> first = BackBuffer();
  ASSERT_TRUE(ShowsAPicture(first));
  const platform::GlObjectCounts objects = platform::Device::LiveGlObjects();
  restartAt(8.0, 10);
  EXPECT_EQ(platform::Device::LiveGlObjects(), objects);
  EXPECT_TRUE(BackBuffer() == first) << "the frame changed";
}

// A reset reads the embedded project again: the document after it is one read anew (a mark left on the one before
// is not in it), which starts again at its first slide, with the volume as it was.
TEST_F(ProgramTest, TheEmbeddedProjectIsReadAgainAfterAResetWithItsVolume) {
  ASSERT_TRUE(program_->CreateMainWindow(nullptr));
  PlayFor(8.0);
  DS_Player& player = program_->Player();
  ASSERT_EQ(player.Document()->CurrentSlideIndex(), 1);
  const size_t slides = player.Document()->slides.size();
  // The mark: a name the project does not give the slide.
  const qvk_string read = player.Document()->slides[1]->name.value, marked = read + u" (played)";
  player.Document()->slides[1]->name.SetValue(marked);
  backend_->calls.clear();
  player.Framework().ForceDeviceLoss();
  PlayFor(0.05);
  ASSERT_NE(player.Document(), nullptr);
  ASSERT_EQ(player.Document()->slides.size(), slides);
  EXPECT_EQ(player.Document()->slides[1]->name.value, read) << "the document was not read again";
  EXPECT_EQ(player.Document()->CurrentSlideIndex(), 0);
  EXPECT_EQ(backend_->graphVolume, 0);  // not left silent by the restart
}

// The document's resource manager has one owner, the player, and the embedded document's render context
// one, that document; the thread's slots only point to them. Reading the embedded project again (directly,
// after a reset, and failing) and ending the program must neither delete anything twice nor leave anything
// behind, which AddressSanitizer and LeakSanitizer check at each step and at the test's exit.
TEST_F(ProgramTest, TheDocumentAndItsContextHaveOneOwnerThroughReloadsAndExit) {
  ASSERT_TRUE(program_->CreateMainWindow(nullptr));
  DS_Player& player = program_->Player();
  DS_RenderContext* const mainContext = document::FallbackRenderContext();
  ASSERT_NE(mainContext, nullptr);
  auto expectSlotsFollowTheOwners = [&](const char* step) {
    SCOPED_TRACE(step);
    ASSERT_NE(player.Document(), nullptr);
    ASSERT_NE(player.DocumentResources(), nullptr);
    EXPECT_EQ(CurrentDocumentSlot(), player.DocumentResources());
    ASSERT_NE(player.Document()->renderContext, nullptr);
    EXPECT_NE(player.Document()->renderContext.get(), mainContext);
    EXPECT_EQ(CurrentRenderContext(), player.Document()->renderContext.get());
  };
  PlayFor(0.2);
  expectSlotsFollowTheOwners("started");
  for (int i = 0; i < 2; ++i) {
    player.LoadEmbeddedProject(DS_Player::kEmbeddedProjectId);
    PlayFor(0.1);
    expectSlotsFollowTheOwners("read again");
    player.Framework().ForceDeviceLoss();
    PlayFor(0.1);
    expectSlotsFollowTheOwners("reset");
  }
  // A project resource that does not exist: the document is gone, its context with it, and the thread's
  // render context is the main one again; the resource manager stays current until the next read.
  DS_DocResManager* const resources = player.DocumentResources();
  EXPECT_THROW(player.LoadEmbeddedProject(999), uint32_t);
  EXPECT_EQ(player.Document(), nullptr);
  EXPECT_EQ(CurrentRenderContext(), mainContext);
  EXPECT_EQ(player.DocumentResources(), resources);
  EXPECT_EQ(CurrentDocumentSlot(), resources);
  PlayFor(0.1);
  player.LoadEmbeddedProject(DS_Player::kEmbeddedProjectId);
  expectSlotsFollowTheOwners("read after a failure");
  readback_.Reset();
  program_.reset();  // the end of the program
  EXPECT_EQ(CurrentDocumentSlot(), nullptr);
  EXPECT_EQ(CurrentRenderContext(), nullptr);
}

TEST_F(ProgramTest, AStartFailureShowsTheOneMessage) {
  ArchiveWriter truncated;
  truncated.WString(u"QTZ v 5.0.0").ULong(0).ClassHeader(u"DS_SlideShow_Light", 2).ULong(0xFFFFFFF0u);
  testing::internal::CaptureStderr();
  const qvk_string project = Write("broken.qtz", truncated.TakeData());
  EXPECT_FALSE(program_->CreateMainWindow(&project));
  const std::string output = testing::internal::GetCapturedStderr();
  EXPECT_NE(output.find("Tessaroll: Cannot open file: Wrong file format."), std::string::npos) << output;
  EXPECT_FALSE(program_->Window()->IsVisible());
}

}  // namespace

namespace {

// The demo's closing slide: its flat title, a spark walking its path, and the link back to the start.
TEST_F(ProgramTest, TheDemosTitleSlideWalksItsSparkUnderTheName) {
  const int title = PlayDemoSlide(u"Title", 2.0);
  ASSERT_GE(title, 0);
  EXPECT_EQ(title, static_cast<int>(Show().slides.size()) - 1);  // the last slide
  const RenderObjectList& objects = ObjectsOf(title);
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_NE(dynamic_cast<QVK_TextObj*>(objects[0].Get()), nullptr);
  auto* walker = dynamic_cast<QVK_ParticleSystemMech*>(objects[1].Get());
  ASSERT_NE(walker, nullptr);
  auto* path = dynamic_cast<QVK_SigleObjectPath*>(walker->controller);
  ASSERT_NE(path, nullptr);
  const D3DXVECTOR3 before = path->path.walkPosition;
  PlayFor(0.25);
  EXPECT_NE(path->path.walkPosition.x, before.x);
  EXPECT_EQ(path->path.walkPosition.y, 320.0f);
}

}  // namespace
