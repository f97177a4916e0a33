// Draw records, quad batches and grid meshes on the headless device: what their buffers hold, and what
// a drawn record covers.
#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

#include "platform/device/vertex_formats.h"
#include "render/dynamic_mesh_chunk.h"
#include "render/gpu/render_device_fixture.h"
#include "render/mesh_node.h"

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
  // More quads than 16-bit indices reach are refused.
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
