// Draw records, quad batches and grid meshes on the headless device: what their buffers hold, and what
// a drawn record covers.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <type_traits>

#include "geometry/skeleton_offset.h"
#include "platform/device/vertex_formats.h"
#include "platform/effect/effect.h"
#include "render/chunk_stripe_buffers.h"
#include "render/context_slots.h"
#include "render/dynamic_mesh_chunk.h"
#include "render/gpu/render_device_fixture.h"
#include "render/mesh_node.h"
#include "render/render_context.h"

namespace {

using platform::testing::ColorNear;

class DrawRecordTest : public render_test::RenderDeviceTest {
 protected:
  template <class V>
  std::vector<V> Vertices(VertexBufferSlot& slot) {
    const auto bytes = Contents(slot.vb.Get());
    std::vector<V> out(bytes.size() / sizeof(V));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(V));
    return out;
  }
  std::vector<uint16_t> Indices(IDirect3DIndexBuffer9* ib) {
    const auto bytes = Contents(ib);
    std::vector<uint16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
  }
  // The indices of a buffer of either width, as 32-bit values.
  std::vector<uint32_t> WideIndices(IDirect3DIndexBuffer9* ib) {
    D3DINDEXBUFFER_DESC desc{};
    ib->GetDesc(&desc);
    if (desc.Format == D3DFMT_INDEX16) {
      const auto narrow = Indices(ib);
      return std::vector<uint32_t>(narrow.begin(), narrow.end());
    }
    const auto bytes = Contents(ib);
    std::vector<uint32_t> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
  }
  static D3DFORMAT FormatOf(IDirect3DIndexBuffer9* ib) {
    D3DINDEXBUFFER_DESC desc{};
    ib->GetDesc(&desc);
    return desc.Format;
  }
  static UINT SizeOf(IDirect3DVertexBuffer9* vb) {
    D3DVERTEXBUFFER_DESC desc;
    vb->GetDesc(&desc);
    return desc.Size;
  }
};

TEST_F(DrawRecordTest, ScreenQuadCornerAlphasAndColour) {
  DrawRecord record;
  QuadCorners corners = FitQuadCorners(2, 1, 64, 48);
  ASSERT_EQ(record.InitScreenColorQuad(corners, 0x80123456), D3D_OK);
  EXPECT_EQ(record.vertexCount, 4);
  EXPECT_EQ(record.primType, D3DPT_TRIANGLESTRIP);
  EXPECT_EQ(record.primCount, 2);
  EXPECT_EQ(record.lock, nullptr);

  record.SetScreenCornerAlphas(1.0f, 0.5f, 0.0f, 0.25f);
  auto v = Vertices<ScreenColorVertex>(record);
  ASSERT_EQ(v.size(), 4u);
  const uint8_t alphas[4] = {255, 0, 127, 63};  // vertex 0 <- a1, 1 <- a3, 2 <- a2, 3 <- a4
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v[i].color >> 24, alphas[i]) << i;
    EXPECT_EQ(v[i].color & 0xFFFFFF, 0x123456u);
    EXPECT_EQ(v[i].x, corners.c[i].x);
    EXPECT_EQ(v[i].y, corners.c[i].y);
    EXPECT_EQ(v[i].z, 0.0f);
    EXPECT_EQ(v[i].rhw, corners.c[i].z);
  }
  record.SetColorRGB(0xFFABCDEF);  // alpha kept
  v = Vertices<ScreenColorVertex>(record);
  EXPECT_EQ(v[0].color, 0xFFABCDEFu);
  EXPECT_EQ(v[1].color, 0x00ABCDEFu);
  // Values outside 0..1 take the low byte of trunc(a x 255); a NaN gives 0.
  record.SetScreenCornerAlphas(2.0f, -1.0f, NAN, 1e30f);
  v = Vertices<ScreenColorVertex>(record);
  EXPECT_EQ(v[0].color >> 24, 254u);
  EXPECT_EQ(v[2].color >> 24, 1u);  // -255 & 0xFF
  EXPECT_EQ(v[1].color >> 24, 0u);
}

TEST_F(DrawRecordTest, WorldQuadRectAndVertices) {
  DrawRecord record;
  ASSERT_EQ(record.InitWorldColorQuad({10, 20, 30, 40}, 0xFF000000), D3D_OK);
  auto v = Vertices<WorldColorVertex>(record);
  ASSERT_EQ(v.size(), 4u);
  const float expected[4][2] = {{10, 60}, {10, 20}, {40, 60}, {40, 20}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v[i].x, expected[i][0]);
    EXPECT_EQ(v[i].y, expected[i][1]);
    EXPECT_EQ(v[i].color, 0xFF000000u);
  }
  const D3DXVECTOR3 positions[4] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
  record.WriteWorldVertices(positions);
  record.SetWorldCornerAlphas(0.0f, 0.0f, 1.0f, 1.0f);
  v = Vertices<WorldColorVertex>(record);
  EXPECT_EQ(v[3].x, 10.0f);
  EXPECT_EQ(v[3].z, 12.0f);
  EXPECT_EQ(v[0].color, 0x00000000u);
  EXPECT_EQ(v[1].color, 0xFF000000u);

  // A record without a buffer ignores every writer.
  DrawRecord empty;
  empty.WriteWorldVertices(positions);
  empty.SetColorRGB(0x123456);
  empty.SetScreenCornerAlphas(1, 1, 1, 1);
  EXPECT_FALSE(empty.vb);
}

TEST_F(DrawRecordTest, TexturedRecordWritesPositionsAndTextureCoordinates) {
  auto texture = MakeTexture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
  TexturedDrawRecord record;
  QuadCorners corners;
  corners.SetBackBufferRect();
  ASSERT_EQ(record.SetTexture(texture.Get(), corners), D3D_OK);
  EXPECT_EQ(record.texture.Get(), texture.Get());
  auto v = Vertices<ScreenTexturedVertex>(record);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[2].x, 64.0f);
  EXPECT_EQ(v[2].y, 48.0f);
  EXPECT_EQ(v[2].u, 1.0f);
  EXPECT_EQ(v[2].v, 1.0f);
  EXPECT_EQ(v[1].color, 0xFFFFFFFFu);
  corners.c[2].u = 0.5f;
  record.WriteVertices(corners);
  EXPECT_EQ(Vertices<ScreenTexturedVertex>(record)[2].u, 0.5f);
}

// A pre-transformed quad from the back-buffer corners, moved by half a pixel, covers every pixel.
TEST_F(DrawRecordTest, ScreenQuadCoversItsPixels) {
  ClearTo(0xFF000000);
  DrawRecord record;
  QuadCorners corners = FitQuadCorners(64, 24, 64, 48);  // rows 12..35
  for (auto& c : corners.c) {
    c.x -= 0.5f;
    c.y -= 0.5f;
  }
  ASSERT_EQ(record.InitScreenColorQuad(corners, 0xFF20C040), D3D_OK);
  device().SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device().SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  device().SetFVF(ScreenColorVertex::kFvf);
  device().SetStreamSource(0, record.vb.Get(), 0, sizeof(ScreenColorVertex));
  ASSERT_EQ(device().DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  const auto image = Read();
  EXPECT_TRUE(ColorNear(image.at(0, 11), 0xFF000000));
  EXPECT_TRUE(ColorNear(image.at(0, 12), 0xFF20C040));
  EXPECT_TRUE(ColorNear(image.at(63, 35), 0xFF20C040));
  EXPECT_TRUE(ColorNear(image.at(63, 36), 0xFF000000));
}

TEST_F(DrawRecordTest, QuadBatchIndicesAndBufferReuse) {
  DynamicMeshChunk chunk;
  ASSERT_EQ(chunk.BuildQuads32(2), D3D_OK);
  EXPECT_EQ(Indices(chunk.ib.Get()), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7}));
  EXPECT_EQ(chunk.primCount, 4);
  EXPECT_EQ(chunk.vertexCount, 8);
  EXPECT_EQ(SizeOf(chunk.vb.Get()), 8u * 32u);
  EXPECT_EQ(chunk.indexLock, nullptr);
  // More quads than one buffer's size holds are refused.
  EXPECT_EQ(chunk.BuildQuads32(DynamicMeshChunk::kMaxQuads + 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(chunk.vertexCount, 8);

  // Buffers only grow; a smaller request records the smaller counts, so a later one up to the old
  // size creates them again.
  struct Step {
    int vertices, triangles;
    UINT vertexBytes;
  };
  DynamicMeshChunk batch;
  for (const Step& step : {Step{200, 100, 200 * 32}, Step{100, 50, 200 * 32}, Step{150, 75, 150 * 32}}) {
    batch.Reserve32(step.vertices, step.triangles);
    EXPECT_EQ(SizeOf(batch.vb.Get()), step.vertexBytes) << step.vertices;
    EXPECT_EQ(batch.vertexCount, step.vertices);
    EXPECT_EQ(batch.primCount, step.triangles);
    EXPECT_EQ(batch.primType, D3DPT_TRIANGLELIST);
  }
  // Switching to 24-byte vertices never reuses a 32-byte buffer.
  batch.Reserve24(10, 5);
  EXPECT_EQ(SizeOf(batch.vb.Get()), 10u * 24u);
}

// Indices are 16 bits wide while the quads' vertices fit them and 32 bits wide beyond, so the last
// quad's indices never wrap.
TEST_F(DrawRecordTest, QuadBatchIndexWidthFollowsItsVertices) {
  struct Case {
    int quads;
    D3DFORMAT format;
  };
  DynamicMeshChunk chunk;
  for (const Case& c : {Case{16384, D3DFMT_INDEX16}, Case{16385, D3DFMT_INDEX32}, Case{20000, D3DFMT_INDEX32},
                        Case{3, D3DFMT_INDEX16}}) {
    ASSERT_EQ(chunk.BuildQuads32(c.quads), D3D_OK) << c.quads;
    ASSERT_EQ(FormatOf(chunk.ib.Get()), c.format) << c.quads;
    EXPECT_EQ(chunk.WideIndices(), c.format == D3DFMT_INDEX32) << c.quads;
    const auto indices = WideIndices(chunk.ib.Get());
    ASSERT_EQ(indices.size(), 6u * c.quads) << c.quads;
    const uint32_t last = 4u * (c.quads - 1);
    EXPECT_EQ(std::vector<uint32_t>(indices.end() - 6, indices.end()),
              (std::vector<uint32_t>{last, last + 1, last + 2, last + 2, last + 1, last + 3}))
        << c.quads;
    EXPECT_EQ(chunk.primCount, 2 * c.quads);
    EXPECT_EQ(chunk.DrawablePrimitives(), 2u * c.quads);
    EXPECT_EQ(chunk.DrawableVertices(sizeof(ParticleVertex32)), 4u * c.quads);
  }
}

// Reserved buffers take the index width their vertex count needs, so a writer of 16-bit indices never
// meets vertices it cannot address; counts that no buffer can hold record nothing to draw.
TEST_F(DrawRecordTest, ReservedIndicesTakeTheWidthTheirVerticesNeed) {
  struct Step {
    const char* what;
    int vertices, triangles;
    D3DFORMAT format;
    int recordedVertices, recordedTriangles;
  };
  const Step steps[] = {
      {"every vertex reachable by 16 bits", 65536, 100, D3DFMT_INDEX16, 65536, 100},
      {"one vertex more", 65537, 100, D3DFMT_INDEX32, 65537, 100},
      {"few vertices again", 100, 50, D3DFMT_INDEX16, 100, 50},
      {"negative counts", -5, -1, D3DFMT_INDEX16, 0, 0},
      {"vertices no buffer holds", INT_MAX, 10, D3DFMT_INDEX16, 0, 0},
      {"triangles no buffer holds", 100, INT_MAX, D3DFMT_INDEX16, 0, 0},
  };
  DynamicMeshChunk chunk;
  for (const Step& step : steps) {
    IDirect3DIndexBuffer9* before = chunk.ib.Get();
    chunk.Reserve32(step.vertices, step.triangles);
    ASSERT_TRUE(chunk.ib) << step.what;
    EXPECT_EQ(FormatOf(chunk.ib.Get()), step.format) << step.what;
    EXPECT_EQ(chunk.vertexCount, step.recordedVertices) << step.what;
    EXPECT_EQ(chunk.primCount, step.recordedTriangles) << step.what;
    EXPECT_EQ(chunk.DrawablePrimitives(), static_cast<UINT>(step.recordedTriangles)) << step.what;
    if (step.recordedVertices == 0 && step.vertices > 0) {
      EXPECT_EQ(chunk.ib.Get(), before) << step.what;
    }
  }
  chunk.Reserve24(70000, 10);
  EXPECT_EQ(FormatOf(chunk.ib.Get()), D3DFMT_INDEX32);
}

constexpr char kRedEffect[] = R"(
float4 Red() : COLOR0 { return float4(1, 0, 0, 1); }
technique Fill { pass P0 { VertexShader = NULL; PixelShader = compile ps_2_0 Red(); } }
)";

// A batch of 20,000 quads, more than 16-bit indices reach: the first covers the left quarter of the
// target, the last the right quarter, every other one is empty. Both are drawn; and counts recorded
// past the buffers (an owner that asks for more than the batch was built for) draw what the buffers
// hold instead of nothing.
TEST_F(DrawRecordTest, EveryQuadOfALargeBatchIsDrawn) {
  DS_RenderContext context;
  context.sceneView = std::make_unique<DS_SceneView>();
  context.FitCanvas({0, 0, 64, 48}, 64, 48, DS_RenderContext::kFitInside);
  SetCurrentRenderContext(&context);
  platform::ComPtr<platform::Effect> effect;
  std::string errors;
  ASSERT_EQ(platform::CreateEffect(&device(), kRedEffect, sizeof kRedEffect - 1, &effect, &errors), D3D_OK)
      << errors;

  constexpr int kQuads = 20000;
  DynamicMeshChunk chunk;
  ASSERT_EQ(chunk.BuildQuads32(kQuads), D3D_OK);
  {
    void* data = nullptr;
    ASSERT_EQ(chunk.vb->Lock(0, 0, &data, 0), D3D_OK);
    auto* v = static_cast<ParticleVertex32*>(data);
    std::memset(v, 0, sizeof(ParticleVertex32) * 4 * kQuads);
    auto quad = [](ParticleVertex32* out, float x0, float x1) {
      const float corners[4][2] = {{x0, 0}, {x1, 0}, {x0, 48}, {x1, 48}};
      for (int i = 0; i < 4; ++i) out[i] = {corners[i][0], corners[i][1], 0, 0xFFFFFFFF, 0, 0, 0, 0};
    };
    quad(v, 0, 16);
    quad(v + 4 * (kQuads - 1), 48, 64);
    chunk.vb->Unlock();
  }
  auto drawn = [&](const char* what) {
    ClearTo(0xFF000000);
    chunk.DrawEffect32(effect.Get(), "Fill", DynamicMeshChunk::Repeat::kNone);
    const auto image = Read();
    EXPECT_TRUE(ColorNear(image.at(8, 24), 0xFFFF0000)) << what;
    EXPECT_TRUE(ColorNear(image.at(32, 24), 0xFF000000)) << what;
    EXPECT_TRUE(ColorNear(image.at(56, 24), 0xFFFF0000)) << what;
  };
  drawn("as built");
  chunk.primCount = 2 * kQuads + 600;
  chunk.vertexCount = 4 * kQuads + 1200;
  drawn("counts past the buffers");
  // A size no buffer holds is refused; the owner's counts for it still draw only what the batch holds.
  ASSERT_EQ(chunk.BuildQuads32(DynamicMeshChunk::kMaxQuads + 1), D3DERR_INVALIDCALL);
  chunk.primCount = 2 * (DynamicMeshChunk::kMaxQuads + 1);
  drawn("refused size");
  SetCurrentRenderContext(nullptr);
}

// A band mesh builder fills the batch's buffers through a loan and grows them; the batch takes the
// grown buffers back with the counts written, so the mesh stays, frame after frame, in the same buffers,
// and in a batch whose indices are 32 bits wide too.
TEST_F(DrawRecordTest, BandBuilderFillsTheBatchThroughALoan) {
  QVK_StraightSkeletonOffset maker;
  const D3DXVECTOR3 points[] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
  maker.Build(3, [&points](unsigned i) { return points[i]; });
  maker.Compute(5.0f);
  const auto style = [](unsigned, float& width, uint32_t& colour) {
    width = 2.0f;
    colour = 0xFF00FF00u;
  };

  DynamicMeshChunk chunk;
  chunk.Reserve32(1, 1);  // the first frame's batch has no room for the band
  IDirect3DVertexBuffer9* grown = nullptr;
  for (int frame = 0; frame < 3; ++frame) {
    if (frame == 2) chunk.Reserve32(70000, 16);  // a batch that held a long band: 32-bit indices
    const bool wide = chunk.WideIndices();
    IDirect3DIndexBuffer9* lent = chunk.ib.Get();
    uint32_t triangles = 0, vertices = 0;
    ChunkStripeBuffers loan(chunk);
    maker.CreateMeshBuilder(loan.vertices, loan.indices)->Build(triangles, vertices, style);
    ASSERT_EQ(vertices, 11u) << frame;
    ASSERT_EQ(triangles, 10u) << frame;
    loan.Finish(vertices, triangles);
    if (frame == 0) grown = chunk.vb.Get();
    if (frame < 2) {
      EXPECT_EQ(chunk.vb.Get(), grown) << frame;
    } else {
      EXPECT_EQ(chunk.ib.Get(), lent);  // the wide indices were lent and kept
      EXPECT_TRUE(wide);
    }
    EXPECT_EQ(chunk.WideIndices(), wide) << frame;
    EXPECT_EQ(chunk.vertexCount, 11) << frame;
    EXPECT_EQ(chunk.DrawablePrimitives(), 10u) << frame;
    const auto v = Vertices<BandVertex>(chunk);
    ASSERT_GE(v.size(), 11u) << frame;
    EXPECT_EQ(v[1].x, 10.0f) << frame;  // the centre line, as the builder wrote it
    const auto indices = WideIndices(chunk.ib.Get());
    ASSERT_GE(indices.size(), 30u) << frame;
    for (size_t i = 0; i < 30; ++i) EXPECT_LT(indices[i], 11u) << frame;
  }
}

TEST_F(DrawRecordTest, GridCornersInterpolateRowByRow) {
  DS_MeshNode node;
  node.columns = 2;
  node.rows = 1;
  ASSERT_EQ(node.CreateVertexBuffer(6), D3D_OK);
  node.SetGridCorners({0, 0, 0, 0, 0}, {10, 0, 0, 1, 0}, {0, 20, 0, 0, 1}, {10, 20, 2, 1, 1});
  const auto v = Vertices<GridVertex>(node);
  ASSERT_EQ(v.size(), 6u);
  const GridVertex expected[6] = {{0, 0, 0, 0, 0},  {5, 0, 0, 0.5f, 0},  {10, 0, 0, 1, 0},
                                  {0, 20, 0, 0, 1}, {5, 20, 1, 0.5f, 1}, {10, 20, 2, 1, 1}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(v[i].x, expected[i].x) << i;
    EXPECT_FLOAT_EQ(v[i].y, expected[i].y) << i;
    EXPECT_FLOAT_EQ(v[i].z, expected[i].z) << i;
    EXPECT_FLOAT_EQ(v[i].u, expected[i].u) << i;
    EXPECT_FLOAT_EQ(v[i].v, expected[i].v) << i;
  }

  // No rows: the single row at c0's side; a grid larger than the buffer writes nothing.
  node.rows = 0;
  node.SetGridCorners({1, 1, 0, 0, 0}, {3, 1, 0, 1, 0}, {1, 9, 0, 0, 1}, {3, 9, 0, 1, 1});
  auto w = Vertices<GridVertex>(node);
  EXPECT_EQ(w[1].x, 2.0f);
  EXPECT_EQ(w[1].y, 1.0f);
  EXPECT_EQ(w[3].y, 20.0f);  // untouched
  node.rows = 5;
  node.SetGridCorners({7, 7, 7, 7, 7}, {7, 7, 7, 7, 7}, {7, 7, 7, 7, 7}, {7, 7, 7, 7, 7});
  EXPECT_EQ(Vertices<GridVertex>(node)[0].x, 1.0f);

  // Copies share the buffers: a write through one shows in the other, and outlives the source.
  auto source = std::make_unique<DS_MeshNode>(node);
  DS_MeshNode copy(*source);
  EXPECT_EQ(copy.vb.Get(), node.vb.Get());
  source.reset();
  copy.rows = 1;
  copy.SetGridCorners({4, 4, 4, 4, 4}, {4, 4, 4, 4, 4}, {4, 4, 4, 4, 4}, {4, 4, 4, 4, 4});
  EXPECT_EQ(Vertices<GridVertex>(node)[0].x, 4.0f);
}

}  // namespace
