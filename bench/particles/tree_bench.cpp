// A particle tree of 20,000 leaf sprites played by the player on the headless device: a 100 x 200 grid source
// whose sprites swing in size, opacity and offset and spin, drawn by one leaf. In one run:
//   step   the tree's own frame step (clock, particle steps, the sprite quads written into the leaf's
//          buffer), against a hand-written loop over plain arrays that starts from the tree's own state and
//          computes the same start matrices and vertices (the start matrix, the spreads, four swings, the spin
//          with the parent's turn, the scaling about the placed point with the parent's, the colour, the
//          stretch, the corners), checked equal after one step; target: at most 2x;
//   frame  a whole player frame (frame move, the slide drawn, present), against the same quads drawn
//          directly (a clear, the frame's quads written into a buffer of their own and drawn through the
//          same effect and technique, the present); target: at most 1.5x.
// Frames are finished on the GPU before the next; frames and direct draws alternate, so that both meet the
// same load on the machine.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/program.h"
#include "archive_writer/records_document.h"
#include "archive_writer/records_ptree.h"
#include "common/allocation_count.h"
#include "common/player_bench.h"
#include "core/math_helpers.h"
#include "particles/kernel/transforms.h"
#include "particles/sources/geometry.h"
#include "particles/sources/source_transforms.h"
#include "particles/trees/leaf.h"
#include "particles/trees/quad_chunk.h"
#include "particles/trees/tree_node.h"
#include "platform/module/modules.h"
#include "platform/sys/clock.h"
#include "platform/sys/crt_rand.h"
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

// The hand-written loop: the leaf's sprites from plain arrays, doing the arithmetic the tree's step does for
// each of them, no less and no more. Its state is copied from the tree's own particles, so that after a step
// from the same state both leave the same start matrices and write the same vertices (checked once, in
// `loop_gap`). Per sprite: the start matrix (the world matrix the last step left), the size and opacity from
// their spreads, the four swings, the spin turned with the parent's rotation, the offset turned by the
// direction, the scaling about the placed point composed with the parent's, the colour from the list, the
// stretch (its terms that do not depend on the sprite made once per step, as the leaf does), and the four
// corners through the sprite's matrix and that scaling (no division by a w of exactly 1, as the leaf).
// What is the same for every sprite (the parent's share, the one colour, the direction of a sprite that does
// not move) is taken once per step.
struct PlainSprites {
  struct Sprite {
    D3DXVECTOR3 position;
    float sizeWeight = 0.0f, opacityWeight = 0.0f;
    float phase[4] = {};
    float spinStart = 0.0f, spinWeight = 0.0f, spinSign = 1.0f, spinAngle = 0.0f;
    float cell[4] = {};
    // What the next step's start matrix is made from: the size and the turn (spin with the parent's) of the
    // last step; and that start matrix.
    float size = 1.0f;
    D3DXMATRIX turn, start;
  };
  std::vector<Sprite> sprites;
  std::vector<ParticleVertex24> vertices;
  const QVK_PSTree_Leaf* leaf = nullptr;
  const QVK_PtclSys_Geometry* geometry = nullptr;
  const QVK_Particle* parent = nullptr;

  // False when a particle does not carry the steps of a grid leaf.
  bool CopyFrom(const QVK_PSTree_Leaf& from) {
    leaf = &from;
    geometry = from.geometry.Get();
    sprites.clear();
    for (const ParticleHandle& handle : from.Particles()) {
      const QVK_Particle& p = *handle;
      Sprite s;
      s.position = p.position;
      s.sizeWeight = p.weights[QVK_Particle::kSize];
      s.size = p.size;
      s.turn = p.rotation;
      s.opacityWeight = p.weights[QVK_Particle::kOpacity];
      std::copy(p.atlasCell, p.atlasCell + 4, s.cell);
      int swings = 0;
      bool spun = false;
      for (const TransformHandle& t : p.transforms) {
        if (const auto* o = dynamic_cast<const PtclTr_Oscilator*>(t.Get()); o != nullptr && swings < 4) {
          s.phase[swings++] = o->harmonic.phase;
        } else if (const auto* r = dynamic_cast<const PtclTr_StandardSpin*>(t.Get())) {
          s.spinStart = r->startRandom;
          s.spinWeight = r->weight;
          s.spinSign = r->sign;
          s.spinAngle = r->accumulated;
          spun = true;
        }
      }
      if (swings != 4 || !spun || !p.parent) return false;
      parent = p.parent.Get();
      sprites.push_back(s);
    }
    vertices.resize(sprites.size() * 4);
    return geometry != nullptr && !sprites.empty();
  }

  // D3DXVec3TransformCoord without the division when w comes out as exactly 1 (x / 1 is x), as the leaf does.
  static void TransformAffine(D3DXVECTOR3& out, const D3DXVECTOR3& v, const D3DXMATRIX& m) {
    const float w = ((m._14 * v.x + m._24 * v.y) + m._34 * v.z) + m._44;
    out = D3DXVECTOR3(((m._11 * v.x + m._21 * v.y) + m._31 * v.z) + m._41,
                      ((m._12 * v.x + m._22 * v.y) + m._32 * v.z) + m._42,
                      ((m._13 * v.x + m._23 * v.y) + m._33 * v.z) + m._43);
    if (w != 1.0f) out /= w;
  }

  void Step(float dt) {
    const QVK_PtclSys_Geometry& g = *geometry;
    const QVK_PSTree_Leaf& l = *leaf;
    const QVK_ModulationPrm* blocks[4] = {&g.sizeModulation, &g.opacityModulation, &g.offsetXModulation,
                                          &g.offsetYModulation};
    float frequency[4], depth[4];
    bool harmonic[4];
    for (int k = 0; k < 4; ++k) {
      frequency[k] = blocks[k]->frequency.result;
      depth[k] = blocks[k]->depth.result;
      harmonic[k] = blocks[k]->type.value == 1;
    }
    const JitterRef sizeSpread(g.size), opacitySpread(g.opacity), spinSpeed(g.spin.speed);
    const bool spinning = g.spin.spinMode.value == 2;
    const float startAngle = g.spin.startAngle.value.result, startJitter = g.spin.startAngle.jitter.result;
    constexpr float kDegrees = 3.1415927f / 180.0f;
    // The parent's share, the same for every sprite.
    const D3DXVECTOR3 parentAt = parent->GetWorldPosition();
    const D3DXMATRIX parentScale = parent->scale, parentTurn = parent->rotation;
    const D3DXMATRIX parentWorld = parent->ComputeWorldMatrix();
    const float parentOpacity = parent->GetWorldParam2();
    // The colour list's colour (one colour, picked at any age).
    const uint32_t listed = l.colours.colours.value.empty() ? 0xFFFFFFu : l.colours.colours.value[0];
    const uint32_t rgb = ((listed & 0xFFu) << 16) | (listed & 0xFF00u) | ((listed >> 16) & 0xFFu);
    const float opacityByte = static_cast<float>(l.colours.opacity.result);
    // The sprite's shape: pivot, stretch axis, corners, texture corners.
    const D3DXMATRIX& turn = l.stretchDirection.rotation;
    D3DXMATRIX back, pivot;
    D3DXMatrixTranspose(&back, &turn);
    const float side = static_cast<float>(l.size.value), aspect = l.CellAspect();
    D3DXMatrixTranslation(&pivot, -side * l.pivotX.result, -side * aspect * l.pivotY.result, 0.0f);
    const D3DXMATRIX pivotTurned = pivot * turn;
    // pivotTurned x S(k, 1, 1) x back, entry (i, j): (pivotTurned[i][0] k) back[0][j] + the three terms
    // pivotTurned[i][l] back[l][j] (l = 1..3), summed in that order; those three are the same for every sprite.
    float fixedTerms[4][3][4];
    for (int i = 0; i < 4; ++i) {
      for (int l = 1; l < 4; ++l) {
        for (int j = 0; j < 4; ++j) fixedTerms[i][l - 1][j] = pivotTurned.m[i][l] * back.m[l][j];
      }
    }
    const float w = side / 2.0f, h = side * aspect / 2.0f;
    const D3DXVECTOR3 corners[4] = {{-w, h, 0.0f}, {-w, -h, 0.0f}, {w, h, 0.0f}, {w, -h, 0.0f}};
    const LoadedImage* image = l.FirstImage();
    const float eu = image != nullptr ? image->uScale : 1.0f, ev = image != nullptr ? image->vScale : 1.0f;
    const float us[4] = {0.0f, 0.0f, eu, eu}, vs[4] = {ev, 0.0f, ev, 0.0f};
    const float stretch = l.stretch.value.result, stretchJitter = l.stretch.jitter.result;
    const QVK_VGraph& overLife = l.stretchOverLife.Graph();

    ParticleVertex24* out = vertices.data();
    for (Sprite& s : sprites) {
      // The start matrix, from the last step: S(size) x turn x T(position) x the parent's world matrix.
      D3DXMATRIX world = s.turn;
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) world.m[i][j] *= s.size;
      }
      for (int i = 0; i < 4; ++i) {
        world.m[i][0] += world.m[i][3] * s.position.x;
        world.m[i][1] += world.m[i][3] * s.position.y;
        world.m[i][2] += world.m[i][3] * s.position.z;
      }
      s.start = world * parentWorld;
      float values[4] = {sizeSpread.At(s.sizeWeight), opacitySpread.At(s.opacityWeight), 0.0f, 0.0f};
      for (int k = 0; k < 4; ++k) {
        if (!harmonic[k]) continue;
        s.phase[k] += frequency[k] * dt;
        const float c = std::cos(s.phase[k]);
        if (k < 2) {
          values[k] *= (c - 1.0f) * depth[k] + 1.0f;
        } else {
          values[k] += c * depth[k];
        }
      }
      const float size = values[0], opacity = values[1];
      float angle = (startAngle + s.spinStart * startJitter) * -kDegrees;
      if (spinning) {
        s.spinAngle += spinSpeed.At(s.spinWeight) * s.spinSign * dt;
        angle += s.spinAngle;
      }
      D3DXMATRIX spin;
      D3DXMatrixRotationZ(&spin, angle);
      spin *= parentTurn;
      s.turn = spin;
      s.size = size;
      // No velocity: the direction is straight up, and the offset is turned by it.
      const D3DXVECTOR3 placed = parentAt + s.position + D3DXVECTOR3(values[3] * -1.0f, values[2], 0.0f);
      const D3DXMATRIX about(size, 0.0f, 0.0f, 0.0f, 0.0f, size, 0.0f, 0.0f, 0.0f, 0.0f, size, 0.0f,
                             placed.x - placed.x * size, placed.y - placed.y * size, placed.z - placed.z * size,
                             1.0f);
      const D3DXMATRIX scaled = about * parentScale;
      const float alpha = std::min(1.0f, opacity * parentOpacity) * opacityByte;
      const uint32_t a = alpha > 0.0f ? std::min<uint32_t>(static_cast<uint32_t>(alpha), 255u) : 0u;
      const D3DCOLOR colour = (a << 24) | rgb;
      unsigned int hint = 1;
      const float k = overLife.ValueAt(0.0f, &hint) * stretch *
                      (stretchJitter + (1.0f - stretchJitter) * platform::RandUnit());
      D3DXMATRIX stretchedBack;
      for (int i = 0; i < 4; ++i) {
        const float first = pivotTurned.m[i][0] * k;
        for (int j = 0; j < 4; ++j) {
          stretchedBack.m[i][j] =
              ((first * back.m[0][j] + fixedTerms[i][0][j]) + fixedTerms[i][1][j]) + fixedTerms[i][2][j];
        }
      }
      const D3DXMATRIX m = stretchedBack * spin;
      for (int c = 0; c < 4; ++c) {
        D3DXVECTOR3 local, at;
        TransformAffine(local, corners[c], m);
        local += placed;
        TransformAffine(at, local, scaled);
        *out++ = {at.x, at.y, at.z, colour, s.cell[0] * us[c] + s.cell[2], s.cell[1] * vs[c] + s.cell[3]};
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
  std::unique_ptr<platform::Window> window = bench::PlayerWindow(state, 1280, 720);
  if (!window) return;
  {
    Program program;
    const qvk_string widePath = platform::WideFromPath(path);
    if (!bench::StartPlayer(state, program, *window, &widePath)) {
      fs::remove(path);
      return;
    }
    platform::Framework& framework = program.Player().Framework();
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

    // The quads the frame drew, copied (untimed) from the leaf's record into a plain array; the direct pass
    // writes them into a buffer of its own and draws it, so that it uploads as many vertices as the frame.
    DynamicMeshChunk direct;
    QuadPattern pattern;
    if (!pattern.Prepare(direct, kLeaves)) {
      state.SkipWithError("no buffers for the direct draw");
      fs::remove(path);
      return;
    }
    std::vector<ParticleVertex24> drawn(static_cast<size_t>(4 * kLeaves));
    auto copyDrawn = [&] {
      VertexLock from(tree->records[0]);
      if (!from || from.Count(4 * kLeaves) < 4 * kLeaves) std::abort();
      std::memcpy(drawn.data(), from.Vertex(0), sizeof(ParticleVertex24) * drawn.size());
    };
    auto directPass = [&] {
      {
        VertexLock to(direct);
        if (!to || to.Count(4 * kLeaves) < 4 * kLeaves) std::abort();
        std::memcpy(to.Vertex(0), drawn.data(), sizeof(ParticleVertex24) * drawn.size());
      }
      device.BeginScene();
      device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
      effect->SetTexture("Texture0", picture);
      direct.DrawEffect24(effect, leaf->BlendTechnique());
      device.EndScene();
      device.Present(nullptr, nullptr, nullptr, nullptr);
      glFinish();
    };

    // The tree's clock runs on from where the frames left it, one frame per step, so that the tree and the
    // loop step by the same time (the frame that follows a step finds no time left and steps by 0).
    auto stepTree = [&] { tree->Advance(tree->root->lastTime + kFrame); };

    // The loop starts from the tree's state; one step of each from it must give the same vertices.
    PlainSprites plain;
    if (!plain.CopyFrom(*leaf)) {
      state.SkipWithError("the leaf's particles do not carry the grid's steps");
      fs::remove(path);
      return;
    }
    stepTree();
    plain.Step(tree->root->lastStep);
    copyDrawn();

    float gap = 0.0f;
    int colours = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
      const ParticleVertex24& a = drawn[i];
      const ParticleVertex24& b = plain.vertices[i];
      gap =
          std::max({gap, std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.u - b.u), std::fabs(a.v - b.v)});
      if (a.color != b.color) ++colours;
    }
    // The start matrices the step leaves, likewise.
    for (size_t i = 0; i < plain.sprites.size(); ++i) {
      const D3DXMATRIX& a = leaf->Particles()[i]->start;
      const D3DXMATRIX& b = plain.sprites[i].start;
      for (int k = 0; k < 16; ++k) gap = std::max(gap, std::fabs(a.m[k / 4][k % 4] - b.m[k / 4][k % 4]));
    }

    auto timed = [](auto&& pass) {
      const auto t0 = Clock::now();
      pass();
      return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    double stepSeconds = 0.0, loopSeconds = 0.0, frameSeconds = 0.0, directSeconds = 0.0;
    int64_t iterations = 0, stepAllocations = 0, frameAllocations = 0;
    for (auto _ : state) {
      int64_t before = bench::AllocationCount();
      const double step = timed(stepTree);
      stepAllocations += bench::AllocationCount() - before;
      state.SetIterationTime(step);
      stepSeconds += step;
      const float dt = tree->root->lastStep;
      loopSeconds += timed([&] {
        plain.Step(dt);
        benchmark::DoNotOptimize(plain.vertices.data());
      });
      before = bench::AllocationCount();
      frameSeconds += timed(frame);
      frameAllocations += bench::AllocationCount() - before;
      copyDrawn();
      directSeconds += timed(directPass);
      ++iterations;
    }
    const double n = static_cast<double>(iterations);
    state.counters["leaves"] = kLeaves;
    // The largest difference between the loop's vertices and the tree's after one step from the same
    // state (scene units and texture units), and the vertices whose colours differ: both should be 0.
    state.counters["loop_gap"] = gap;
    state.counters["loop_colour_misses"] = colours;
    state.counters["step_ms"] = stepSeconds / n * 1e3;
    state.counters["loop_ms"] = loopSeconds / n * 1e3;
    state.counters["step_over_loop"] = stepSeconds / loopSeconds;  // target: at most 2
    state.counters["frame_ms"] = frameSeconds / n * 1e3;
    state.counters["direct_ms"] = directSeconds / n * 1e3;
    state.counters["frame_over_direct"] = frameSeconds / directSeconds;  // target: at most 1.5
    // Allocations through operator new per step and per frame: the tree's share must not grow with the
    // leaves.
    state.counters["step_allocs"] = static_cast<double>(stepAllocations) / n;
    state.counters["frame_allocs"] = static_cast<double>(frameAllocations) / n;
    program.Player().Shutdown();
  }
  fs::remove(path);
}
BENCHMARK(BM_ParticleTree)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
