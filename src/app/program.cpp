#include "app/program.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <span>
#include <string>

#include "audio/register_classes.h"
#include "core/string_helpers.h"
#include "document/audio_file.h"
#include "document/project_loader.h"
#include "document/register_classes.h"
#include "document/resource_module.h"
#include "document/slide_show.h"
#include "fx/register_classes.h"
#include "geometry/register_classes.h"
#include "lights/register_classes.h"
#include "objects/register_classes.h"
#include "particles/register_classes.h"
#include "platform/image/d3dx_image.h"
#include "platform/module/modules.h"
#include "platform/window/termination.h"
#include "render/context_slots.h"
#include "render/time_context.h"
#include "resources/program_resources.h"
#include "sprites/register_classes.h"

namespace {

constexpr char kStartFailureText[] = "Cannot open file: Wrong file format.";
constexpr char kStartFailureCaption[] = "Tessaroll";
constexpr int kMaxCaptionUnits = 260;
constexpr uint16_t kIconType = 3;        // one picture of an icon
constexpr uint16_t kIconGroupType = 14;  // an icon's directory of pictures

void RegisterEverySubsystem() {
  RegisterGeometryClasses();
  RegisterChronoClasses();
  RegisterDocumentClasses();
  RegisterParticleClasses();
  RegisterObjectsClasses();
  RegisterSpritesClasses();
  RegisterAudioClasses();
  RegisterFxClasses();
  RegisterLightsClasses();
}

qvk_string ProgramString(uint32_t id) {
  char16_t buffer[kMaxCaptionUnits + 1] = {};
  const int length = LoadStringW(nullptr, id, buffer, kMaxCaptionUnits + 1);
  return qvk_string(buffer, static_cast<size_t>(length > 0 ? length : 0));
}

// A decimal integer as the C runtime reads one: leading blanks, a sign, then digits up to the first
// other character; 0 when there are none.
int DecimalValue(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  long long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && value < (1LL << 31); ++i)
    value = value * 10 + (text[i] - u'0');
  if (value >= (1LL << 31)) value = negative ? (1LL << 31) : (1LL << 31) - 1;
  return static_cast<int>(negative ? -value : value);
}

std::span<const uint8_t> ProgramResource(uint32_t id, uint16_t type) {
  const HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), platform::ResourceId(type));
  if (!found) return {};
  const void* data = LockResource(LoadResource(nullptr, found));
  if (!data) return {};
  return {static_cast<const uint8_t*>(data), SizeofResource(nullptr, found)};
}

}  // namespace

void ReportProblem(const std::string& text) {
  if (!text.empty()) std::fprintf(stderr, "tessaroll: %s\n", text.c_str());
}

std::optional<platform::Image> ProgramIcon(uint32_t id) {
  const std::span<const uint8_t> directory = ProgramResource(id, kIconGroupType);
  if (directory.size() < 6) return std::nullopt;
  auto u16 = [&directory](size_t at) { return static_cast<uint16_t>(directory[at] | directory[at + 1] << 8); };
  const size_t count = u16(4);
  std::optional<platform::Image> best;
  for (size_t i = 0; i < count && 6 + 14 * (i + 1) <= directory.size(); ++i) {
    const std::span<const uint8_t> picture = ProgramResource(u16(6 + 14 * i + 12), kIconType);
    platform::ImageLoadParams params;
    params.mipLevels = 1;
    params.format = D3DFMT_A8R8G8B8;
    std::optional<platform::Image> image = platform::LoadImageFromMemory(picture, params);
    if (!image || image->levels.empty()) continue;
    if (!best || image->levels[0].width > best->levels[0].width) best = std::move(image);
  }
  return best;
}

platform::WindowOptions MainWindowOptions() {
  platform::WindowOptions options;
  options.caption = platform::Utf8FromUtf16(ProgramString(6));
  options.clientSize.width = DecimalValue(ProgramString(7));
  options.clientSize.height = DecimalValue(ProgramString(8));
  return options;
}

Program::Program(std::unique_ptr<PlaylistBackend> backend) : backend_(std::move(backend)) {
  mainRenderContext_.sceneView = std::make_unique<DS_SceneView>();
  player_ = std::make_unique<DS_Player>(mainRenderContext_, mainTimeContext_, *backend_);
  RegisterEverySubsystem();
  resources::InstallProgramResources();
  InstallResourceModuleLookup();
}

Program::~Program() {
  player_.reset();
  if (CurrentRenderContext() == &mainRenderContext_) SetCurrentRenderContext(nullptr);
  if (CurrentTimeContext() == &mainTimeContext_) SetCurrentTimeContext(nullptr);
  if (document::FallbackRenderContext() == &mainRenderContext_) document::SetFallbackRenderContext(nullptr);
}

bool Program::CreateMainWindow(const qvk_string* path) {
  std::string error;
  const platform::WindowOptions options = MainWindowOptions();
  if (options.clientSize.width <= 0 || options.clientSize.height <= 0) {
    ReportProblem("the program's resources give the window no size");
    return false;
  }
  window_ = platform::Window::Create(options, &error);
  if (!window_) {
    ReportProblem(error);
    return false;
  }
  if (const std::optional<platform::Image> icon = ProgramIcon(1)) {
    const platform::ImageLevel& level = icon->levels[0];
    if (level.pitch == 4 * level.width)
      window_->SetIcon(level.bytes.data(), level.bytes.size(), static_cast<int>(level.width),
                       static_cast<int>(level.height));
  }
  return StartPlayer(path);
}

bool Program::StartPlayer(const qvk_string* path) {
  try {
    if (player_->Open(*window_, path) != 0) return true;
    ReportProblem(player_->Framework().CreationError());
    return false;
  } catch (const platform::TerminationRequested&) {
    // A request signal while the project was read or its first slide built: no message, the end.
    throw;
  } catch (...) {
    // The message box keeps its one text; the line before it on stderr says what went wrong.
    std::string detail = LastLoadFailure();
    if (detail.empty()) {
      try {
        throw;
      } catch (const std::exception& e) {
        detail = e.what();
      } catch (...) {
      }
    }
    ReportProblem(detail);
    // A signal while the box is up closes it, and the program still ends with the code of a failed start.
    platform::SetForcedEndExitCode(1);
    platform::ShowMessageBox(kStartFailureText, kStartFailureCaption, platform::MessageBoxIcon::kError);
    return false;
  }
}

const RenderObjectList* Program::PointerTargets() const {
  const DS_SlideShow_Light* document = player_->Document();
  // Nothing shows while the show waits for a jump's slide: its objects are not started yet.
  if (!document || !document->currentSlide || document->WaitsForJump()) return nullptr;
  return &document->currentSlide->objects;
}

void Program::OnPointerMove(int x, int y) {
  int sum = 0;
  if (const RenderObjectList* objects = PointerTargets()) {
    for (auto it = objects->rbegin(); it != objects->rend(); ++it) {
      if (*it) sum += (*it)->HoverAt(x, y);
    }
  }
  if (sum <= 0 && window_) window_->SetCursor(platform::CursorShape::kArrow);
}

void Program::OnLeftButtonDown(int x, int y) {
  const RenderObjectList* objects = PointerTargets();
  if (!objects) return;
  // A click may jump to another slide; the objects of this one stay alive until every one was asked.
  const RenderObjectList targets = *objects;
  for (auto it = targets.rbegin(); it != targets.rend(); ++it) {
    if (*it) (*it)->ClickAt(x, y);
  }
}

void Program::HandleEvent(const platform::WindowEvent& event) {
  using Type = platform::WindowEvent::Type;
  switch (event.type) {
    case Type::kQuit:
    case Type::kClose: quit_ = true; break;
    case Type::kKeyDown:
      if (!event.systemKey) quit_ = true;
      break;
    case Type::kExposed: player_->Framework().PaintPass(); break;
    case Type::kMouseMove: OnPointerMove(event.x, event.y); break;
    case Type::kMouseButtonDown:
      OnPointerMove(event.x, event.y);
      if (event.button == 1) OnLeftButtonDown(event.x, event.y);
      break;
    case Type::kApp: {
      long code = -1;
      if (!backend_->GetEvent(&code)) code = -1;
      player_->OnMediaEvent(code);
      break;
    }
    case Type::kSizeChanged: player_->Framework().OnWindowEvent(event); break;
    default: break;
  }
}

bool Program::Step() {
  if (quit_) return false;
  platform::WindowEvent event;
  if (window_ && window_->PollEvent(&event)) {
    HandleEvent(event);
  } else if (player_->TakeRepaintRequest()) {
    player_->Framework().PaintPass();
  } else {
    player_->Framework().IdlePass();
  }
  return !quit_;
}

int Program::Run(const qvk_string* path) {
  if (!CreateMainWindow(path)) {
    platform::SetForcedEndExitCode(1);
    return 1;
  }
  while (Step()) {
  }
  return 0;
}

int RunProgram(int argc, char** argv) {
  // A copy of the program started to show its parent's message box shows it and ends here.
  platform::RunMessageBoxProcess(argc, argv);
  // Before any library starts a thread: the request signals then end the loop, or close the message box, and
  // end the process without the rest where that does not come soon enough.
  platform::TakeOverTerminationSignals();
  // Every run, whether it extracts anything or not, removes what runs that ended without their orderly end left.
  document::SweepFoldersOfEndedRuns();
  try {
    std::optional<qvk_string> path;
    if (argc >= 2) path = platform::Utf16FromUtf8(argv[1]);
    Program program;
    return program.Run(path ? &*path : nullptr);
  } catch (const platform::TerminationRequested&) {
    // Taken while a project was read, a slide built or a particle system pre-run: ended as a key does.
    return 0;
  } catch (...) {
    return 1;
  }
}
