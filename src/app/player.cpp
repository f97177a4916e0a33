#include "app/player.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

#include "app/program.h"
#include "app/spare_time.h"
#include "core/string_helpers.h"
#include "document/doc_res_manager.h"
#include "document/go_to_slide.h"
#include "document/project_loader.h"
#include "platform/device/warm_up.h"
#include "platform/module/modules.h"
#include "platform/sys/clock.h"
#include "render/context_slots.h"
#include "render/d3d_helpers.h"
#include "render/device_values.h"

namespace {

constexpr long kSilence = -10000;
constexpr DWORD kColorWriteRgb = D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE;

long ClampVolume(double volume) {
  if (!(volume > kSilence)) return kSilence;
  return volume < 0.0 ? static_cast<long>(volume) : 0;
}

bool FileExists(const qvk_string* path) {
  if (!path) return false;
  std::error_code error;
  if (std::filesystem::exists(platform::PathFromWide(*path), error)) return true;
  // The demo plays instead: say so, as the path was meant to name a project.
  ReportProblem(platform::Utf8FromUtf16(*path) + ": " +
                (error ? "cannot be reached: " + error.message() : std::string("no such file")) +
                "; playing the demo project");
  return false;
}

// The program's own resource "DDS" `id`; the loader refuses it when it is missing or empty.
std::span<const uint8_t> EmbeddedProjectBytes(int id) {
  const HRSRC found =
      FindResourceW(nullptr, MAKEINTRESOURCEW(static_cast<uint32_t>(id)), platform::ResourceId(u"DDS"));
  if (!found) return {};
  const void* data = LockResource(LoadResource(nullptr, found));
  if (!data) return {};
  return {static_cast<const uint8_t*>(data), SizeofResource(nullptr, found)};
}

}  // namespace

bool IsDeviceAcceptable(const D3DCAPS9& caps, D3DFORMAT adapterFormat) {
  if (!(caps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAP)) return false;
  if (FAILED(platform::Device::CheckDeviceFormat(caps.AdapterOrdinal, caps.DeviceType, adapterFormat,
                                                 D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8)))
    return false;
  return SUCCEEDED(platform::Device::CheckDeviceFormat(caps.AdapterOrdinal, caps.DeviceType, adapterFormat, 0,
                                                       D3DRTYPE_TEXTURE, D3DFMT_V8U8));
}

DS_Player::DS_Player(DS_RenderContext& mainRenderContext, DS_TimeContext& mainTimeContext,
                     PlaylistBackend& backend)
    : mainRenderContext_(mainRenderContext), mainTimeContext_(mainTimeContext), backend_(backend) {}

DS_Player::~DS_Player() {
  Shutdown();
}

void DS_Player::Shutdown() {
  backend_.StopAudioPlayback();
  SetDocument(nullptr);
  documentResources_.reset();
  if (CurrentResourceCache() == resourceCache_.get()) SetCurrentResourceCache(nullptr);
  resourceCache_.reset();
}

void DS_Player::SetDocument(std::unique_ptr<DS_SlideShow_Light> document) {
  SetPlayingDocument(document.get());
  document_ = std::move(document);
}

bool DS_Player::TakeRepaintRequest() {
  return std::exchange(repaintRequested_, false);
}

int DS_Player::Open(platform::Window& window, const qvk_string* path) {
  const bool windowed = !FileExists(path);
  SetCurrentRenderContext(&mainRenderContext_);
  SetCurrentTimeContext(&mainTimeContext_);
  document::SetFallbackRenderContext(&mainRenderContext_);
  if (!InitDevice(window, windowed)) return 0;
  if (!windowed) {
    std::unique_ptr<DS_SlideShow_Light> loaded = LoadProjectFile(*path, documentResources_);
    SetDocument(std::move(loaded));
    if (!StartDocument(true)) {
      SetDocument(nullptr);
      SetDocument(LoadProjectFile(*path, documentResources_));
      StartDocument();
    }
  } else {
    LoadEmbeddedProject(kEmbeddedProjectId);
  }
  fitMode = 1;
  SetPlayModeOnSlides(fitMode);
  ApplyVolume(100, false);
  window.Show();
  return 1;
}

platform::FrameworkCallbacks DS_Player::Callbacks() {
  platform::FrameworkCallbacks callbacks;
  callbacks.isDeviceAcceptable = [](const D3DCAPS9& caps, D3DFORMAT adapterFormat, D3DFORMAT, bool) {
    return IsDeviceAcceptable(caps, adapterFormat);
  };
  callbacks.modifyDeviceSettings = [](platform::DeviceSettings& settings) {
    settings.behaviorFlags |= D3DCREATE_MULTITHREADED;
    settings.presentParameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    settings.presentParameters.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    return true;
  };
  callbacks.deviceCreated = [](platform::Device& device, const D3DSURFACE_DESC&) {
    SetCurrentDevice(&device);
    return S_OK;
  };
  callbacks.deviceReset = [this](platform::Device& device, const D3DSURFACE_DESC& desc) {
    SetCurrentDevice(&device);
    BackBufferWidth = desc.Width;
    BackBufferHeight = desc.Height;
    RenderTargetScaleCount = 3;
    // A reset restores every state to its default; alpha stays unwritten as before.
    device.SetRenderState(D3DRS_COLORWRITEENABLE, kColorWriteRgb);
    OnDeviceReset();
    return S_OK;
  };
  callbacks.deviceLost = [this] { OnDeviceLost(); };
  callbacks.deviceDestroyed = [] { SetCurrentDevice(nullptr); };
  callbacks.frameMove = [this](double time, float) { FrameMove(time); };
  callbacks.frameRender = [this](platform::Device& device, double, float) {
    if (!document_) return;
    if (SUCCEEDED(device.BeginScene())) {
      ClearTargetsAndDepth(device, 0xFF000000);
      document_->Render(0);
    }
    device.EndScene();
  };
  return callbacks;
}

bool DS_Player::InitDevice(platform::Window& window, bool windowed) {
  window_ = &window;
  resourceCache_ = std::make_unique<DS_ResourceCache>();
  SetCurrentResourceCache(resourceCache_.get());
  framework_.SetCallbacks(Callbacks());
  framework_.SetCursorSettings(true, true);
  framework_.SetWindow(&window);
  if (FAILED(framework_.CreateDevice(windowed)) || !CurrentDevice()) return false;
  CurrentDevice()->SetRenderState(D3DRS_COLORWRITEENABLE, kColorWriteRgb);
  backend_.CreateGraph();
  return true;
}

void DS_Player::LoadEmbeddedProject(int id) {
  embeddedId = id;
  SetDocument(nullptr);
  auto context = std::make_unique<DS_RenderContext>();
  context->sceneView = std::make_unique<DS_SceneView>();
  SetCurrentRenderContext(context.get());
  std::unique_ptr<DS_SlideShow_Light> loaded;
  try {
    loaded = LoadProjectFromMemory(EmbeddedProjectBytes(id), documentResources_);
  } catch (...) {
    SetCurrentRenderContext(&mainRenderContext_);
    throw;
  }
  SetDocument(std::move(loaded));
  document_->AttachRenderContext(std::move(context));
  StartDocument();
}

bool DS_Player::StartDocument(bool rehearse) {
  // Only the slide that shows first is built now; the frames after the first build the others. The effects
  // they draw with are translated meanwhile on the translation worker of the device's warm-up service, which
  // the resource module's effects are queued on below. The picture the first slide shows is decoded
  // on a worker of its own from here, while the GL thread builds the slide with a small stand-in for it and draws
  // the slide's first frame once, unshown, so that the driver compiles that frame's programs before the picture
  // arrives; the texture is made and filled once the worker is done.
  DS_DocResManager* resources = CurrentDocument();
  if (resources) {
    for (const auto& slide : document_->slides) {
      if (!slide || slide->IsBuilt()) continue;
      // The picture is the slide's, held (and its texels counted) with what the slide builds.
      const SlideBudgetScope counted(slide->Budgets());
      if (slide->renderer) resources->PrepareImage(slide->renderer->imageLink, D3DX_DEFAULT);
      break;
    }
    resources->LendStandInImages(rehearse && rehearseFirstFrame);
  }
  document_->BuildNextSlide();
  if (resources) {
    resources->LendStandInImages(false);
    if (resources->HasLentImages()) {
      RehearseFirstFrame();
      if (!resources->FinishLentImages()) {
        resources->DropPreparedImages();
        return false;
      }
      // The slide built with a stand-in takes the picture.
      for (const auto& slide : document_->slides) {
        if (!slide || !slide->IsBuilt()) continue;
        const SlideBudgetScope counted(slide->Budgets());
        slide->Renderer().ReloadBackground();
      }
    }
    resources->DropPreparedImages();
  }
  if (IDirect3DDevice9* device = CurrentDevice()) DS_DocResManager::PrepareOwnEffects(*device);
  document::ExtractPlaylist(document_->audio);
  playlistPosition = 0;
  if (!document_->audio.empty()) PlayNextTrack();
  SetTrackVolume(kSilence);
  return true;
}

void DS_Player::RehearseFirstFrame() {
  // Drawn on the back buffer as the first frame will be, and not presented: the first frame clears it.
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr || !document_) return;
  if (SUCCEEDED(device->BeginScene())) {
    ClearTargetsAndDepth(*device, 0xFF000000);
    document_->RehearseFirstFrame();
  }
  device->EndScene();
}

void DS_Player::PlayNextTrack() {
  const auto& playlist = document_->audio;
  // A file that cannot be decoded does not stop the list: the next entry plays in its place.
  for (size_t tries = 0; tries < playlist.size(); ++tries) {
    bool started = true;
    if (playlistPosition < playlist.size()) {
      const DS_AudioFile& entry = *playlist[playlistPosition];
      trackVolumeFactor = entry.VolumeFactor();
      ++playlistPosition;
      started = StartTrack(entry);
      SetTrackVolume(GraphVolume(volume, false));
    }
    if (playlistPosition >= playlist.size()) playlistPosition = 0;
    if (started) return;
  }
}

bool DS_Player::StartTrack(const DS_AudioFile& entry) {
  const qvk_string& path = entry.Path();
  // An entry whose bytes could not be extracted names no file (stderr said so): there is nothing to open.
  if (path.empty()) return false;
  const qvk_string extension = GetLowerCaseExtension(path);
  backend_.StopAudioPlayback();
  if (extension == u".flac") return backend_.PlayFlacFile(path);
  if (extension == u".ogg") return backend_.PlayOggFile(path);
  if (backend_.PlayThroughGraph(path)) return true;
  backend_.StopAudioPlayback();
  return backend_.HasGraph() && backend_.RenderFileAndRun(path);
}

void DS_Player::SetTrackVolume(long trackVolume) {
  if (backend_.HasGraph()) backend_.SetGraphVolume(trackVolume);
  if (backend_.HasBuffer()) backend_.SetBufferVolume(trackVolume);
}

void DS_Player::OnMediaEvent(long code) {
  if (code != kEventComplete || !document_) return;
  PlayNextTrack();
}

long DS_Player::GraphVolume(int volumeValue, bool isMuted) const {
  if (isMuted) return kSilence;
  const double scaled = std::trunc(static_cast<float>(volumeValue) * trackVolumeFactor);
  return ClampVolume(0.4 * 100.0 * (scaled - 100.0));
}

long DS_Player::BufferVolume(int volumeValue, bool isMuted) {
  if (isMuted) return kSilence;
  return ClampVolume(static_cast<double>(volumeValue) * 50.0 - 5000.0);
}

void DS_Player::ApplyVolume(int newVolume, bool newMuted) {
  volume = newVolume;
  muted = newMuted;
  SetTrackVolume(GraphVolume(volume, muted));
}

void DS_Player::SetPlayModeOnSlides(int mode) {
  if (!document_) return;
  for (const auto& slide : document_->slides) slide->SetPlayMode(mode);
}

void DS_Player::FrameMove(double time) {
  if (!document_) return;
  // The work ahead of the show, in the frame's spare time (see SpareTime), then the frame's own step.
  if (IDirect3DDevice9* device = CurrentDevice()) {
    SpareTime::Run(*document_, platform::WarmUpOf(*device), time, {rehearseNextSlide, buildAhead});
  }
  document_->FrameMove(static_cast<float>(time));
}

void DS_Player::OnDeviceLost() {
  if (document_) document_->OnLostDevice();
}

void DS_Player::OnDeviceReset() {
  repaintRequested_ = true;
  if (!document_) return;
  if (embeddedId != 0) {
    LoadEmbeddedProject(embeddedId);
    ApplyVolume(volume, muted);
  } else if (!storedProjectPath.empty()) {
    SetDocument(nullptr);
    SetDocument(LoadProjectFile(storedProjectPath, documentResources_));
    StartDocument();
    SetPlayModeOnSlides(fitMode);
  } else {
    document_->OnResetDevice(0);
  }
}
