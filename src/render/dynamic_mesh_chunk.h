#pragma once
// DynamicMeshChunk: a growable batch of quads drawn as an indexed triangle list through an effect,
// filled and drawn by particle nodes and controllers. Buffers grow only: a request smaller than the
// previous one keeps the larger buffers but records the smaller counts.
//
// Indices are 16 bits wide while the vertices asked for fit them (at most 65,536) and 32 bits wide
// beyond, so any number of quads a project asks for is drawn and no index ever wraps. A draw never
// reaches past either buffer: whatever counts the owner records, it draws at most the triangles the
// index buffer holds over at most the vertices the vertex buffer holds.
#include <cstdint>
#include <vector>

#include "core/transform_node.h"
#include "render/device_values.h"
#include "render/draw_record.h"
#include "render/empty_draws.h"
#include "render/texture_repeat.h"

namespace platform {
class Effect;
}

class DynamicMeshChunk : public TransformNode, public VertexBufferSlot {
 public:
  // Vertices that 16-bit indices address; a chunk asked for more takes 32-bit indices.
  static constexpr int64_t kMax16BitVertices = 65536;
  // Most quads one chunk builds: the bytes of their vertices must fit in one buffer's 32-bit size.
  static constexpr int kMaxQuads = static_cast<int>(0xFFFFFFFFu / (4u * 32u));

  // Records t triangles (re-creating the index buffer, t x 3 indices, when the previous record was
  // smaller or the indices must change width) and v vertices of 32 bytes (re-creating the vertex
  // buffer when the previous record was smaller); a triangle list of t triangles from index 0. A
  // negative count counts as 0; a request beyond what a buffer's size can hold records nothing to draw
  // and changes no buffer.
  void Reserve32(int v, int t);
  // The same with 24-byte vertices (XYZ | DIFFUSE | TEX1).
  void Reserve24(int v, int t);
  // Buffers for n quads of 32-byte vertices with the indices 4i, 4i+1, 4i+2, 4i+2, 4i+1, 4i+3 of
  // quad i, drawn as 2n triangles. Fewer than 0 or more than kMaxQuads quads are refused and change
  // nothing. When a buffer cannot be made the chunk draws nothing until it is built again.
  HRESULT BuildQuads32(int n);
  // The same with 24-byte vertices (XYZ | DIFFUSE | TEX1).
  HRESULT BuildQuads24(int n);

  // The index buffer holds 32-bit indices.
  bool WideIndices() const;

  using Repeat = TextureRepeat;

  // View and projection from the current render context, the world from this chunk's node, then every
  // pass of `technique` (kept when null), sampler 0 wrapping along the axes of `repeat` and sampler 1 along
  // those of `second` (see texture_repeat.h), put back as they were when the draw ends.
  void DrawEffect32(platform::Effect* effect, const char* technique, Repeat repeat, Repeat second = Repeat::kNone);
  void DrawEffect24(platform::Effect* effect, const char* technique, Repeat repeat = Repeat::kNone);

  // Primitives of the chunk's type that the index buffer holds from index `firstIndex` on.
  UINT PrimitivesHeld(int firstIndex) const;
  // How many of the recorded primitives (from startIndex) and vertices the buffers hold: what a draw
  // may use.
  UINT DrawablePrimitives() const;
  UINT DrawableVertices(UINT stride) const;

  int primType = D3DPT_TRIANGLELIST;
  int startIndex = 0;
  IndexBufferRef ib;
  int triangleCapacity = 0;  // the triangle count the index buffer was last sized for
  void* indexLock = nullptr;
  int primCount = 0;

 private:
  void Reserve(int v, int t, UINT stride, DWORD fvf);
  HRESULT BuildQuads(int n, UINT stride);
  void DrawEffect(platform::Effect* effect, const char* technique, Repeat repeat, Repeat second, UINT stride,
                  DWORD fvf);
  HRESULT CreateIndices(int64_t count, bool wide);
};

// Runs of a quad batch's quads, in their order: where an owner notes which quads a draw needs (`known`), the
// others can be left out. The list keeps its storage from frame to frame.
struct QuadRuns {
  struct Run {
    unsigned int first = 0, count = 0;
  };
  bool known = false;
  std::vector<Run> runs;

  // Nothing noted: every quad is needed.
  void Forget() {
    known = false;
    runs.clear();
  }
  // Notes quads first .. first + count - 1, after every quad noted before; a run that meets the last grows it.
  void Add(unsigned int first, unsigned int count) {
    if (!runs.empty() && runs.back().first + runs.back().count == first) {
      runs.back().count += count;
    } else {
      runs.push_back({first, count});
    }
  }
};

// Runs `draw`, an object's drawing of its batches `records`. While the device records a frame gone through ahead
// (nothing is drawn) and the object has no batches yet (it makes them at its first step), `draw` runs over
// `count()` empty ones in their place, enough for each of its draws: each draw then notes the states it will draw
// with once the batches fill. The object's own records are put back after.
template <class Count, class Draw>
void DrawBatchesOrNoteEmpty(std::vector<DynamicMeshChunk>& records, Count&& count, Draw&& draw) {
  if (!records.empty() || FrameReachesTargets()) {
    draw();
    return;
  }
  struct PutBack {
    ~PutBack() { records.swap(empty); }
    std::vector<DynamicMeshChunk>& records;
    std::vector<DynamicMeshChunk> empty;
  } putBack{records, std::vector<DynamicMeshChunk>(count())};
  records.swap(putBack.empty);
  draw();
}
