// Picture particles on the headless device, each benchmark in one run with its own reference:
//
//   BM_PictureNodeQuads  20,000 picture particles built and drawn by the picture node (its quads
//                        written from the particles' world matrices, colours and cells, then drawn
//                        through effect 306) against the same 20,000 quads copied into a batch and
//                        drawn through the device with the same effect. Target: at most 1.25 times.
//   BM_SystemFrame       a frame of a slide at 1920 x 1080 whose node-tree system holds a picture node
//                        of 20,000 particles on a grid of fixed spots (the player's frame: frame move,
//                        frame render, present) against the frame floor (two clears, the background
//                        quad, present) plus those quads drawn straight through the device. Target: at
//                        most 1.5 times.
//
// Both alternate the measured pass with its reference, so that both meet the same load, and finish
// each on the GPU (glFinish) before the clock stops. The peak memory is the process's (getrusage), so
// the second figure covers the first benchmark too.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <stb_image_write.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/program.h"
#include "archive_writer/records_document.h"
#include "archive_writer/records_nodes.h"
#include "archive_writer/records_particles.h"
#include "common/frame_timing.h"
#include "common/player_bench.h"
#include "document/doc_res_manager.h"
#include "document/resource_module.h"
#include "document/slide_container.h"
#include "document/slide_renderer.h"
#include "document/slide_show.h"
#include "particles/nodes/node_tree_system.h"
#include "particles/nodes/picture_node.h"
#include "particles/register_classes.h"
#include "particles/sources/point_physics.h"
#include "platform/module/modules.h"
#include "platform/sys/clock.h"
#include "platform/window/window.h"
#include "render/buffer_lock.h"
#include "render/context_slots.h"
#include "render/render_context.h"
#include "render/time_context.h"
#include "render/vertex_formats.h"
#include "resources/program_resources.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kColumns = 200, kRows = 100;
constexpr int kParticles = kColumns * kRows;
constexpr int kWidth = 1920, kHeight = 1080;

double PeakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

template <class Pass>
double Timed(Pass&& pass) {
  const auto t0 = Clock::now();
  pass();
  glFinish();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A soft round dot of `size` pixels, premultiplied.
TextureRef SoftDot(IDirect3DDevice9& device, uint32_t size) {
  TextureRef texture;
  device.CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
  D3DLOCKED_RECT locked{};
  if (!texture || FAILED(texture->LockRect(0, &locked, nullptr, 0))) return texture;
  const float r = 0.5f * static_cast<float>(size);
  for (uint32_t y = 0; y < size; ++y) {
    auto* row = reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
    for (uint32_t x = 0; x < size; ++x) {
      const float dx = (static_cast<float>(x) + 0.5f - r) / r, dy = (static_cast<float>(y) + 0.5f - r) / r;
      const float a = std::fmax(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
      const auto c = static_cast<D3DCOLOR>(a * 255.0f);
      row[x] = (c << 24) | (c << 16) | (c << 8) | c;
    }
  }
  texture->UnlockRect(0);
  return texture;
}

// The same quads drawn straight through the device: copied into a batch of its own each frame and
// drawn with the node's effect, technique and texture.
class DirectQuads {
 public:
  void Take(DynamicMeshChunk& from, int quads) {
    vertices_.resize(static_cast<size_t>(quads) * 4);
    VertexLock lock(from);
    if (lock) std::memcpy(vertices_.data(), lock.Vertex(0), vertices_.size() * sizeof(ParticleVertex32));
    chunk_.BuildQuads32(quads);
  }
  void Draw(ID3DXEffect* effect, IDirect3DTexture9* texture) {
    {
      VertexLock lock(chunk_);
      if (lock) std::memcpy(lock.Vertex(0), vertices_.data(), vertices_.size() * sizeof(ParticleVertex32));
    }
    effect->SetTexture("Texture0", texture);
    effect->SetTexture("Texture1", texture);
    chunk_.DrawEffect32(effect, "BlendNormal_PMTexture", DynamicMeshChunk::Repeat::kNone);
  }

 private:
  std::vector<ParticleVertex32> vertices_;
  DynamicMeshChunk chunk_;
};

// ---- BM_PictureNodeQuads --------------------------------------------------------------------------------

void BM_PictureNodeQuads(benchmark::State& state) {
  std::string error;
  auto window = platform::Window::Create({"bench", {kWidth, kHeight}}, &error);
  if (!window) {
    state.SkipWithError(("no window: " + error).c_str());
    return;
  }
  auto gl = window->CreateGlContext(&error);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = kWidth;
  pp.BackBufferHeight = kHeight;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  std::unique_ptr<platform::Device> device = gl ? platform::Device::Create(*gl, pp, &error) : nullptr;
  if (!device) {
    state.SkipWithError(("no device: " + error).c_str());
    return;
  }
  SetCurrentDevice(device.get());
  platform::SetModuleSearchPath({std::filesystem::path(TESSAROLL_COMMON_RES_DLL).parent_path()});
  resources::InstallProgramResources();
  InstallResourceModuleLookup();
  RegisterParticleClasses();
  DS_TimeContext time;
  ScopedTimeContext scopedTime(&time);
  DS_RenderContext context;
  context.sceneView = std::make_unique<DS_SceneView>();
  SetCurrentRenderContext(&context);
  context.canvasWidth = kWidth;
  context.canvasHeight = kHeight;
  context.FitCanvas(RectF{0.0f, 0.0f, static_cast<float>(kWidth), static_cast<float>(kHeight)},
                    static_cast<float>(kWidth), static_cast<float>(kHeight), DS_RenderContext::kFitInside);
  {
    auto document = std::make_unique<DS_DocResManager>();
    SetCurrentDocumentSlot(document.get());
    const TextureRef dot = SoftDot(*device, 16);

    // A picture node of 20,000 particles on a grid over the canvas, each turned and tinted its own way.
    QVK_PtclSys_Constructor system;
    auto* node = new QVK_PtclSysNode_Picture();
    auto* grid = new QVK_PtclSysPhys_ConstPntGroup();
    grid->countPerParent.value = kParticles;
    node->physics = DS_SafePtr<QVK_PtclSysPhys_Points>(grid);
    node->size.value = 16;  // the picture's own width, as a node of size 0 takes it
    LoadedImage image;
    image.frames = {dot};
    image.imageWidth = image.imageHeight = image.textureWidth = image.textureHeight = 16;
    node->texture.images = {image};
    system.root->children.value.push_back(DS_SafePtr<QVK_PtclSys_Node>(node));
    node->parent = system.root.Get();
    std::unique_ptr<DS_ABObj> made = system.CreateRenderObj();
    auto& object = static_cast<QVK_PtclSys_Obj&>(*made);
    for (int i = 0; i < kParticles; ++i) {
      QVK_Particle& p = *grid->particles[static_cast<size_t>(i)];
      p.position = D3DXVECTOR3((static_cast<float>(i % kColumns) + 0.5f) * kWidth / kColumns,
                               (static_cast<float>(i / kColumns) + 0.5f) * kHeight / kRows, 0.0f);
      p.colour = D3DXVECTOR3(1.0f, 0.5f + 0.5f * static_cast<float>(i % 7) / 6.0f, 0.8f);
    }
    object.Advance(0.02f);
    object.Advance(0.04f);
    if (object.drawRecords.size() != 1 || !node->effect) {
      state.SkipWithError("the node did not build its batch, or effect 306 is missing");
      return;
    }
    DirectQuads direct;
    direct.Take(object.drawRecords[0], kParticles);
    DS_2D_Light renderer;

    auto nodePass = [&] {
      int index = 0, captures = 0;
      system.root->BuildGeometry(object, index);
      device->BeginScene();
      device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
      index = 0;
      system.root->Draw(object, index, renderer, captures);
      device->EndScene();
    };
    auto directPass = [&] {
      device->BeginScene();
      device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
      direct.Draw(node->effect.Get(), dot.Get());
      device->EndScene();
    };
    for (int i = 0; i < 10; ++i) {
      Timed(nodePass);
      Timed(directPass);
    }
    double nodeSeconds = 0.0, directSeconds = 0.0, buildSeconds = 0.0;
    int64_t passes = 0;
    for (auto _ : state) {
      const double seconds = Timed(nodePass);
      state.SetIterationTime(seconds);
      nodeSeconds += seconds;
      directSeconds += Timed(directPass);
      buildSeconds += Timed([&] {
        int index = 0;
        system.root->BuildGeometry(object, index);
      });
      ++passes;
    }
    state.counters["build_ms"] = buildSeconds / static_cast<double>(passes) * 1e3;
    state.counters["node_ms"] = nodeSeconds / static_cast<double>(passes) * 1e3;
    state.counters["direct_ms"] = directSeconds / static_cast<double>(passes) * 1e3;
    state.counters["node_over_direct"] = nodeSeconds / directSeconds;  // target: at most 1.25
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
    made.reset();
    SetCurrentDocumentSlot(nullptr);
  }
  SetCurrentRenderContext(nullptr);
  SetCurrentDevice(nullptr);
}
BENCHMARK(BM_PictureNodeQuads)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- BM_SystemFrame -------------------------------------------------------------------------------------

void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// A picture of `width` x `height` pixels whose colour at (x, y) is at(x, y), as PNG with alpha.
std::vector<uint8_t> Png(uint32_t width, uint32_t height, const std::function<D3DCOLOR(uint32_t, uint32_t)>& at) {
  std::vector<uint8_t> rgba(size_t{width} * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const D3DCOLOR c = at(x, y);
      uint8_t* p = &rgba[(size_t{y} * width + x) * 4];
      p[0] = static_cast<uint8_t>(c >> 16);
      p[1] = static_cast<uint8_t>(c >> 8);
      p[2] = static_cast<uint8_t>(c);
      p[3] = static_cast<uint8_t>(c >> 24);
    }
  }
  std::vector<uint8_t> png;
  stbi_write_png_to_func(AppendBytes, &png, static_cast<int>(width), static_cast<int>(height), 4, rgba.data(),
                         static_cast<int>(width) * 4);
  return png;
}

// The project: one slide over a 1920 x 1080 picture with one system whose picture node holds 200 x 100
// fixed spots spread over the canvas.
std::vector<uint8_t> GridProject() {
  using namespace archive_writer;
  const LinkRecord background{u"bench\\background.png", 1};
  const LinkRecord dot{u"bench\\dot.png", 1};
  DocResManagerRecord media;
  media.images.push_back({background,
                          {{Png(kWidth, kHeight,
                                [](uint32_t x, uint32_t y) {
                                  return 0xFF000000u | ((x * 255 / kWidth) << 16) | ((y * 255 / kHeight) << 8) |
                                         0x40u;
                                }),
                            0.0f}}});
  media.images.push_back({dot,
                          {{Png(16, 16,
                                [](uint32_t x, uint32_t y) {
                                  const float dx = (x + 0.5f - 8.0f) / 8.0f, dy = (y + 0.5f - 8.0f) / 8.0f;
                                  const float a = std::fmax(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
                                  return (static_cast<D3DCOLOR>(a * 255.0f) << 24) | 0x00FFFFFFu;
                                }),
                            0.0f}}});

  PictureNodeRecord picture;
  picture.texture.links.name = dot.path;
  picture.texture.links.links = {dot};
  picture.size = 16;
  picture.colour = 0x0080E0FF;
  FixedSpotsRecord spots;
  spots.spotsAlongFirst = kColumns;
  spots.spotsAlongSecond = kRows;
  spots.base.shape = [](ArchiveWriter& w) {
    w.ClassHeader(u"QVK_VGeom2D_Rect", 1).UInt(kWidth).UInt(kHeight);
    w.ClassHeader(u"QVK_VGeom2D_Figure", 1).Float(0.0f).Float(0.0f).Float(0.0f);
    w.ClassHeader(u"QVK_VGeom2D", 1);
  };
  picture.emitter.physics = [spots](ArchiveWriter& w) { WriteFixedSpots(w, spots); };
  RootNodeRecord root;
  root.physics = [](ArchiveWriter& w) {
    RootPointRecord anchor;
    anchor.position[0] = 0.5f * kWidth;
    anchor.position[1] = 0.5f * kHeight;
    WriteRootPoint(w, anchor);
  };
  root.node.children = {[picture](ArchiveWriter& w) { WritePictureNode(w, picture); }};
  ParticleSystemRecord system;
  system.root = [root](ArchiveWriter& w) { WriteRootNode(w, root); };
  system.item.data.guid = GUID{0x1F2E3D4C, 0x5B6A, 0x4789, {0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0, 0x0F}};

  SlideContainerRecord slide;
  slide.show = 1000.0f;
  slide.renderer = [background](ArchiveWriter& w) {
    SlideRendererRecord renderer;
    renderer.background = background;
    WriteSlideRenderer(w, renderer, 3);
  };
  slide.items = {[system](ArchiveWriter& w) { WriteParticleSystem(w, system); }};
  ProjectRecord project;
  project.root.slides = {slide};
  project.manager = [media](ArchiveWriter& w) { WriteDocResManager(w, media, 4); };
  return MakeProject(project);
}

void BM_SystemFrame(benchmark::State& state) {
  platform::ManualClock clock(1000.0);
  platform::ScopedClock scopedClock(clock);
  platform::SetModuleSearchPath({std::filesystem::path(TESSAROLL_COMMON_RES_DLL).parent_path()});
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("tessaroll_grid_" + std::to_string(::getpid()) + ".qtz");
  {
    const std::vector<uint8_t> bytes = GridProject();
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) {
      state.SkipWithError("cannot write the project");
      return;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  std::unique_ptr<platform::Window> window = bench::PlayerWindow(state, kWidth, kHeight);
  if (!window) return;
  {
    Program program;
    const std::string narrow = file.string();
    const qvk_string path(narrow.begin(), narrow.end());
    if (!bench::StartPlayer(state, program, *window, &path)) {
      std::filesystem::remove(file);
      return;
    }
    platform::Framework& framework = program.Player().Framework();
    // A project file opens full screen over the (headless) desktop: back to a window of the measured size,
    // which the next step's reset gives the back buffer.
    framework.SetFullScreen(false);
    SDL_SetWindowSize(window->handle(), kWidth, kHeight);
    IDirect3DDevice9& device = *framework.GetDevice();
    auto frame = [&] {
      clock.Advance(1.0 / 60.0);
      framework.Render3DEnvironment();
    };
    for (int i = 0; i < 120; ++i) Timed(frame);  // decoding, compiling, the fade-in

    // What the frame draws, taken from the running system: its quads and its picture.
    DS_SlideShow_Light* document = program.Player().Document();
    DS_SlideContainer* slide =
        document != nullptr && !document->slides.empty() ? document->slides[0].Get() : nullptr;
    auto* object = slide != nullptr && !slide->objects.empty()
                       ? dynamic_cast<QVK_PtclSys_Obj*>(slide->objects[0].Get())
                       : nullptr;
    auto* node = object != nullptr && object->system->root && !object->system->root->children.value.empty()
                     ? dynamic_cast<QVK_PtclSysNode_Picture*>(object->system->root->children.value[0].Get())
                     : nullptr;
    if (node == nullptr || object->drawRecords.empty() || !node->effect || !node->HasFrame() ||
        node->physics->particles.size() != static_cast<size_t>(kParticles)) {
      state.SkipWithError("the slide did not build its system");
      std::filesystem::remove(file);
      return;
    }
    DirectQuads direct;
    direct.Take(object->drawRecords[0], kParticles);
    IDirect3DTexture9* dot = node->texture.images.front().CurrentFrame();
    const TextureRef background = slide->Renderer().GetTargetTexture();

    const D3DSURFACE_DESC backBuffer = [&] {
      D3DSURFACE_DESC desc{};
      platform::ComPtr<IDirect3DSurface9> surface;
      device.GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface);
      surface->GetDesc(&desc);
      return desc;
    }();
    const float w = static_cast<float>(backBuffer.Width), h = static_cast<float>(backBuffer.Height);
    auto floorPass = [&] {
      const ScreenTexturedVertex quad[4] = {{-0.5f, h - 0.5f, 0.0f, 1.0f, 0xFFFFFFFF, 0.0f, 1.0f},
                                            {-0.5f, -0.5f, 0.0f, 1.0f, 0xFFFFFFFF, 0.0f, 0.0f},
                                            {w - 0.5f, h - 0.5f, 0.0f, 1.0f, 0xFFFFFFFF, 1.0f, 1.0f},
                                            {w - 0.5f, -0.5f, 0.0f, 1.0f, 0xFFFFFFFF, 1.0f, 0.0f}};
      device.BeginScene();
      device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
      device.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
      device.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
      device.SetTexture(0, background.Get());
      device.SetFVF(ScreenTexturedVertex::kFvf);
      device.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenTexturedVertex));
      direct.Draw(node->effect.Get(), dot);
      device.EndScene();
      device.Present(nullptr, nullptr, nullptr, nullptr);
    };
    for (int i = 0; i < 30; ++i) Timed(floorPass);
    // Each pass is timed until the GPU has finished it. Target: frame_over_floor at most 1.5.
    bench::TimeFrameThenFloor(
        state,
        [&] {
          frame();
          glFinish();
        },
        [&] {
          floorPass();
          glFinish();
        });
    state.counters["back_buffer_w"] = backBuffer.Width;
    state.counters["back_buffer_h"] = backBuffer.Height;
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
    program.Player().Shutdown();
  }
  std::filesystem::remove(file);
}
BENCHMARK(BM_SystemFrame)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
