// A particle tree of 20,000 leaf sprites played by the player on the headless device: a 100 x 200 grid source
// whose sprites swing in size, opacity and offset and spin, drawn by one leaf. In one run:
//   step   the tree's own frame step (clock, particle steps, the sprite quads written into the leaf's
//          buffer), against a hand-written loop that does the same arithmetic on plain arrays (four
//          swings, the spin, the sprite's four corners through its matrix, the packed colour) into a plain
//          array of vertices; target: at most 2x;
//   frame  a whole player frame (frame move, the slide drawn, present), against the same quads drawn
//          directly (a clear, one buffer of the leaf's quads through the same effect and technique, the
//          present); target: at most 1.5x.
// Frames are finished on the GPU before the next; frames and direct draws alternate, so that both meet the
// same load on the machine.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/program.h"
#include "archive_writer/records_document.h"
#include "archive_writer/records_ptree.h"
#include "particles/trees/leaf.h"
#include "particles/trees/quad_chunk.h"
#include "particles/trees/tree_node.h"
#include "platform/module/modules.h"
#include "platform/sys/clock.h"
#include "render/buffer_lock.h"
#include "render/vertex_formats.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kRows = 100, kColumns = 200;
constexpr int kLeaves = static_cast<int>(kRows * kColumns);
constexpr float kFrame = 1.0f / 60.0f;

// One slide showing the tree for a long time over a cleared back buffer.
std::vector<uint8_t> TreeProject() {
  using namespace archive_writer;
  GroupSourceRecord grid;
  grid.rows = kRows;
  grid.columns = kColumns;
  grid.rowPhase = 15;
  grid.columnPhase = 10;
  grid.figure = [](ArchiveWriter& w) {
    w.ClassHeader(u"QVK_VFigure_Rect", 1).UInt(1200).UInt(600);
    w.ClassHeader(u"QVK_VFigure", 1).Float(0.0f).Float(0.0f).Float(0.0f);
  };
  grid.geometry.sizeModulation = {40, 20, 1};
  grid.geometry.opacityModulation = {40, 30, 1};
  grid.geometry.offsetXModulation = {3, 10, 1};
  grid.geometry.offsetYModulation = {3, 10, 1};
  grid.geometry.spin.speed = 40;
  LeafRecord leaf;
  leaf.texture.className = u"QVK_ResIDTex";
  leaf.texture.links.links = {{u"common_res.dll", 6}};
  leaf.size = 6;
  leaf.colours.colours = {0xFFD080};
  leaf.node.geometry = [grid](ArchiveWriter& w) { WriteGroupSource(w, grid); };
  TreeRootRecord root;
  root.children = {[leaf](ArchiveWriter& w) { WriteLeaf(w, leaf); }};
  SlideContainerRecord slide;
  slide.fadeIn = 0.1f;
  slide.show = 100000.0f;
  slide.items = {[root](ArchiveWriter& w) { WriteTreeRoot(w, root); }};
  ProjectRecord project;
  project.root.slides = {slide};
  return MakeProject(project);
}

// The per-sprite state of the hand-written loop: what the grid source gives each particle.
struct PlainSprites {
  std::vector<float> x, y, sizeWeight, phase, angle, spinSpeed;
  std::vector<ParticleVertex24> vertices;

  PlainSprites() {
    for (int i = 0; i < kLeaves; ++i) {
      x.push_back(static_cast<float>(i % kColumns) * 6.0f);
      y.push_back(static_cast<float>(i / kColumns) * 6.0f);
      sizeWeight.push_back(static_cast<float>(i % 7) / 7.0f);
      phase.push_back(static_cast<float>(i) * 0.01f);
      angle.push_back(0.0f);
      spinSpeed.push_back(2.5f * (static_cast<float>(i % 5) / 5.0f));
    }
    vertices.resize(static_cast<size_t>(kLeaves) * 4);
  }

  // One frame: four swings (size and opacity multiplicative, the offsets additive), the spin, the sprite's
  // matrix, its four corners and its colour.
  void Step(float t, float dt) {
    constexpr float kTwoPi = 6.2831855f, half = 3.0f;
    for (int i = 0; i < kLeaves; ++i) {
      const float p = phase[i];
      const float size = (1.0f + 0.4f * std::sin(kTwoPi * 2.0f * t + p)) * (0.5f + 0.5f * sizeWeight[i]);
      const float opacity = std::clamp(1.0f + 0.4f * std::sin(kTwoPi * 3.0f * t + p), 0.0f, 1.0f);
      const float ox = 3.0f * std::sin(kTwoPi * 1.0f * t + p);
      const float oy = 3.0f * std::sin(kTwoPi * 1.0f * t + p + 1.0f);
      angle[i] += spinSpeed[i] * dt;
      D3DXMATRIX scale, turn, move, world;
      D3DXMatrixScaling(&scale, size, size, size);
      D3DXMatrixRotationZ(&turn, angle[i]);
      D3DXMatrixTranslation(&move, x[i] + ox, y[i] + oy, 0.0f);
      world = scale * turn * move;
      const D3DXVECTOR3 corners[4] = {
          {-half, half, 0.0f}, {-half, -half, 0.0f}, {half, half, 0.0f}, {half, -half, 0.0f}};
      const float us[4] = {0.0f, 0.0f, 1.0f, 1.0f}, vs[4] = {1.0f, 0.0f, 1.0f, 0.0f};
      const D3DCOLOR colour = (static_cast<D3DCOLOR>(opacity * 255.0f) << 24) | 0xFFD080u;
      ParticleVertex24* out = &vertices[static_cast<size_t>(i) * 4];
      for (int c = 0; c < 4; ++c) {
        D3DXVECTOR3 at;
        D3DXVec3TransformCoord(&at, &corners[c], &world);
        out[c] = {at.x, at.y, at.z, colour, us[c], vs[c]};
      }
    }
  }
};

void BM_ParticleTree(benchmark::State& state) {
  platform::ManualClock clock(1000.0);
  platform::ScopedClock scopedClock(clock);
  platform::SetModuleSearchPath({fs::path(TESSAROLL_COMMON_RES_DLL).parent_path()});
  const fs::path path =
      fs::temp_directory_path() / ("tessaroll_tree_bench_" + std::to_string(::getpid()) + ".qtz");
  {
    const std::vector<uint8_t> bytes = TreeProject();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::abort();
    std::fclose(file);
  }
  std::string error;
  std::unique_ptr<platform::Window> window = platform::Window::Create({"bench", {1280, 720}}, &error);
  if (!window) {
    state.SkipWithError(("no window: " + error).c_str());
    return;
  }
  SDL_SetWindowSize(window->handle(), 1280, 720);
  {
    Program program;
    platform::Framework& framework = program.Player().Framework();
    framework.SetSleepFunction([](uint32_t) {});
    const qvk_string widePath = platform::WideFromPath(path);
    if (program.Player().Open(*window, &widePath) != 1 || framework.GetDevice() == nullptr) {
      state.SkipWithError("the player did not start");
      fs::remove(path);
      return;
    }
    IDirect3DDevice9& device = *framework.GetDevice();
    auto frame = [&] {
      clock.Advance(kFrame);
      framework.Render3DEnvironment();
      glFinish();
    };
    for (int i = 0; i < 60; ++i) frame();

    DS_SlideShow_Light* document = program.Player().Document();
    auto* tree = document != nullptr && !document->slides.empty() && !document->slides[0]->objects.empty()
                     ? dynamic_cast<QVK_PtclSys_Mesh*>(document->slides[0]->objects[0].Get())
                     : nullptr;
    auto* leaf = tree != nullptr && !tree->root->children.value.empty()
                     ? dynamic_cast<QVK_PSTree_Leaf*>(tree->root->children.value[0].Get())
                     : nullptr;
    if (leaf == nullptr || leaf->Particles().size() != static_cast<size_t>(kLeaves) || tree->records.empty() ||
        !tree->root->loadedEffect) {
      state.SkipWithError("the tree was not built as expected");
      fs::remove(path);
      return;
    }
    platform::Effect* effect = tree->root->loadedEffect.Get();
    IDirect3DTexture9* picture = leaf->FirstImage() != nullptr ? leaf->FirstImage()->CurrentFrame() : nullptr;

    // The same quads in a buffer of their own, copied from the leaf's record.
    DynamicMeshChunk direct;
    QuadPattern pattern;
    if (!pattern.Prepare(direct, kLeaves)) {
      state.SkipWithError("no buffers for the direct draw");
      fs::remove(path);
      return;
    }
    {
      VertexLock from(tree->records[0]);
      VertexLock to(direct);
      if (!from || !to || from.Count(4 * kLeaves) < 4 * kLeaves || to.Count(4 * kLeaves) < 4 * kLeaves)
        std::abort();
      std::memcpy(to.Vertex(0), from.Vertex(0), sizeof(ParticleVertex24) * 4 * kLeaves);
    }
    auto directPass = [&] {
      device.BeginScene();
      device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
      effect->SetTexture("Texture0", picture);
      direct.DrawEffect24(effect, leaf->BlendTechnique());
      device.EndScene();
      device.Present(nullptr, nullptr, nullptr, nullptr);
      glFinish();
    };

    PlainSprites plain;
    auto timed = [](auto&& pass) {
      const auto t0 = Clock::now();
      pass();
      return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    float objectTime = 10.0f;
    double stepSeconds = 0.0, loopSeconds = 0.0, frameSeconds = 0.0, directSeconds = 0.0;
    int64_t iterations = 0;
    for (auto _ : state) {
      const double step = timed([&] { tree->Advance(objectTime += kFrame); });
      state.SetIterationTime(step);
      stepSeconds += step;
      loopSeconds += timed([&] {
        plain.Step(objectTime, kFrame);
        benchmark::DoNotOptimize(plain.vertices.data());
      });
      frameSeconds += timed(frame);
      directSeconds += timed(directPass);
      ++iterations;
    }
    const double n = static_cast<double>(iterations);
    state.counters["leaves"] = kLeaves;
    state.counters["step_ms"] = stepSeconds / n * 1e3;
    state.counters["loop_ms"] = loopSeconds / n * 1e3;
    state.counters["step_over_loop"] = stepSeconds / loopSeconds;  // target: at most 2
    state.counters["frame_ms"] = frameSeconds / n * 1e3;
    state.counters["direct_ms"] = directSeconds / n * 1e3;
    state.counters["frame_over_direct"] = frameSeconds / directSeconds;  // target: at most 1.5
    program.Player().Shutdown();
  }
  fs::remove(path);
}
BENCHMARK(BM_ParticleTree)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
