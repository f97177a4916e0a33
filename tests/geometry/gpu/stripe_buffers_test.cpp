// Band meshes in buffers of the headless device: the skeleton band builder making, filling and
// growing its buffers, widening its indices past what 16 bits address, and a strip band drawn where its
// records say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "geometry/skeleton_offset.h"
#include "geometry/stripe_mesh.h"
#include "platform/device/device_fixture.h"

namespace {

using platform::ComPtr;
using platform::testing::ColorNear;

class StripeBuffersTest : public platform::testing::DeviceTest {
 protected:
  static QVK_StraightSkeletonOffset Corner(float width) {
    QVK_StraightSkeletonOffset maker;
    const D3DXVECTOR3 points[] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
    maker.Build(3, [&points](unsigned i) { return points[i]; });
    maker.Compute(width);
    return maker;
  }
  template <class T, class Buffer>
  static std::vector<T> Contents(Buffer* buffer, size_t count) {
    std::vector<T> out(count);
    void* data = nullptr;
    if (buffer == nullptr || FAILED(buffer->Lock(0, 0, &data, 0))) return {};
    std::memcpy(out.data(), data, count * sizeof(T));
    buffer->Unlock();
    return out;
  }
  static QVK_StripeMeshBuilder::VertexStyle Style() {
    return [](unsigned, float& width, uint32_t& colour) {
      width = 2.0f;
      colour = 0xFF00FF00u;
    };
  }
};

// A left turn: the right side fans out with three rays, the left has one mitre. The builder makes its
// buffers when the holders have none and leaves them unlocked.
TEST_F(StripeBuffersTest, SkeletonBandFillsNewBuffers) {
  const QVK_StraightSkeletonOffset maker = Corner(5.0f);
  StripeVertexBufferHolder vertices;
  StripeIndexBufferHolder indices;
  vertices.device = indices.device = &device();
  std::unique_ptr<QVK_StripeMeshBuilder> builder = maker.CreateMeshBuilder(vertices, indices);
  ASSERT_NE(builder, nullptr);
  uint32_t triangles = 0, count = 0;
  builder->Build(triangles, count, Style());
  EXPECT_EQ(count, 3 + 5 + 3);
  EXPECT_EQ(triangles, 6 + 4);
  ASSERT_TRUE(vertices.buffer);
  ASSERT_TRUE(indices.buffer);
  EXPECT_EQ(vertices.capacity, QVK_PointStripeMeshBuilder::kGrowth);
  EXPECT_EQ(indices.capacity, QVK_PointStripeMeshBuilder::kGrowth);
  EXPECT_EQ(vertices.locked, nullptr);
  EXPECT_EQ(indices.locked, nullptr);

  const std::vector<BandVertex> v = Contents<BandVertex>(vertices.buffer.Get(), count);
  ASSERT_EQ(v.size(), count);
  EXPECT_EQ(v[1].x, 10.0f);  // centre line first
  EXPECT_EQ(v[1].u0, 0.5f);
  EXPECT_EQ(v[3].y, -2.0f);  // the first right-side point, at the width along the right normal
  EXPECT_EQ(v[3].u0, 0.0f);
  EXPECT_EQ(v[count - 1].u0, 1.0f);
  EXPECT_EQ(v[3].color, 0xFF00FF00u);
  EXPECT_FALSE(indices.wide);
  for (const uint16_t index : Contents<uint16_t>(indices.buffer.Get(), size_t{triangles} * 3))
    EXPECT_LT(index, count);
}

// A full vertex buffer is replaced by one 1024 vertices larger that keeps what was written.
TEST_F(StripeBuffersTest, FullBufferGrowsAndKeepsItsVertices) {
  StripeVertexBufferHolder vertices;
  StripeIndexBufferHolder indices;
  const uint32_t capacity = 1024;
  ASSERT_EQ(device().CreateVertexBuffer(capacity * sizeof(BandVertex), 0, kBandVertexFvf, D3DPOOL_MANAGED,
                                        &vertices.buffer, nullptr),
            D3D_OK);
  vertices.capacity = capacity;
  void* data = nullptr;
  ASSERT_EQ(vertices.buffer->Lock(0, 0, &data, 0), D3D_OK);
  auto* filled = static_cast<BandVertex*>(data);
  for (uint32_t i = 0; i < capacity; ++i)
    filled[i] = BandVertex{static_cast<float>(i), 1, 2, 0xFFFFFFFFu, 0, 0, 0, 0};
  vertices.buffer->Unlock();
  const IDirect3DVertexBuffer9* old = vertices.buffer.Get();
  indices.device = &device();

  const QVK_StraightSkeletonOffset maker = Corner(5.0f);
  QVK_PointStripeMeshBuilder builder(maker, vertices, indices);
  uint32_t triangles = 0, count = capacity;
  builder.Build(triangles, count, Style());
  EXPECT_EQ(count, capacity + 11);
  EXPECT_NE(vertices.buffer.Get(), old);
  EXPECT_EQ(vertices.capacity, capacity + QVK_PointStripeMeshBuilder::kGrowth);
  const std::vector<BandVertex> v = Contents<BandVertex>(vertices.buffer.Get(), count);
  ASSERT_EQ(v.size(), count);
  bool kept = true;
  for (uint32_t i = 0; i < capacity; ++i) kept = kept && v[i].x == static_cast<float>(i) && v[i].z == 2.0f;
  EXPECT_TRUE(kept);
  EXPECT_EQ(v[capacity + 1].x, 10.0f);
  for (const uint16_t index : Contents<uint16_t>(indices.buffer.Get(), size_t{triangles} * 3)) {
    EXPECT_GE(index, capacity);  // the band's own vertices
    EXPECT_LT(index, count);
  }
}

// A band that passes what 16-bit indices address goes on: the triangles written so far move into a
// 32-bit index buffer, and every triangle names its own vertices, beyond 65,535 too.
TEST_F(StripeBuffersTest, ABandPastSixteenBitIndicesWidensThemAndGoesOn) {
  StripeVertexBufferHolder vertices;
  StripeIndexBufferHolder indices;
  vertices.device = indices.device = &device();
  const QVK_StraightSkeletonOffset maker = Corner(5.0f);
  QVK_PointStripeMeshBuilder builder(maker, vertices, indices);
  // An earlier band: 11 vertices and 10 triangles from 65,522 on, in 16-bit indices.
  uint32_t triangles = 0, count = 65522;
  builder.Build(triangles, count, Style());
  ASSERT_EQ(count, 65533u);
  ASSERT_EQ(triangles, 10u);
  EXPECT_FALSE(indices.wide);
  const std::vector<uint16_t> before = Contents<uint16_t>(indices.buffer.Get(), 30);
  // This one crosses 65,535.
  builder.Build(triangles, count, Style());
  EXPECT_EQ(count, 65544u);
  EXPECT_EQ(triangles, 20u);
  ASSERT_TRUE(indices.wide);
  D3DINDEXBUFFER_DESC desc;
  ASSERT_EQ(indices.buffer->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Format, D3DFMT_INDEX32);
  const std::vector<uint32_t> after = Contents<uint32_t>(indices.buffer.Get(), 60);
  ASSERT_EQ(after.size(), 60u);
  for (size_t i = 0; i < 30; ++i) EXPECT_EQ(after[i], before[i]) << i;
  for (size_t i = 30; i < 60; ++i) {
    EXPECT_GE(after[i], 65533u) << i;
    EXPECT_LT(after[i], count) << i;
  }
  EXPECT_GT(*std::max_element(after.begin(), after.end()), 0xFFFFu);

  // A holder without a device gets no buffer: nothing is written and nothing fails.
  StripeVertexBufferHolder orphan;
  StripeIndexBufferHolder orphanIndices;
  QVK_PointStripeMeshBuilder lost(maker, orphan, orphanIndices);
  uint32_t t = 0, c = 0;
  lost.Build(t, c, Style());
  EXPECT_EQ(c, 0u);
  EXPECT_EQ(t, 0u);
}

// A band written by the strip writer into device buffers covers the pixels between its two sides.
TEST_F(StripeBuffersTest, StripBandDrawsBetweenItsSides) {
  // In clip space (identity transforms): from x = -0.5 to 0.5, half a unit wide, at depth 0.5.
  LineSegmentRecords records = BuildTraceSegments({{-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}});
  for (LineSegmentRecord& r : records) {
    r.width = 0.5f;
    r.colour[1] = 0.0f;  // magenta
  }
  ComPtr<IDirect3DVertexBuffer9> vb;
  ComPtr<IDirect3DIndexBuffer9> ib;
  ASSERT_EQ(device().CreateVertexBuffer(5 * sizeof(BandVertex), D3DUSAGE_WRITEONLY, kBandVertexFvf,
                                        D3DPOOL_MANAGED, &vb, nullptr),
            D3D_OK);
  ASSERT_EQ(device().CreateIndexBuffer(12 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr),
            D3D_OK);
  void* vdata = nullptr;
  void* idata = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &vdata, 0), D3D_OK);
  ASSERT_EQ(ib->Lock(0, 0, &idata, 0), D3D_OK);
  BandStripCursor cursor{static_cast<BandVertex*>(vdata),
                         static_cast<BandVertex*>(vdata) + 5,
                         static_cast<uint16_t*>(idata),
                         static_cast<uint16_t*>(idata) + 12,
                         0,
                         0};
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  const float tint[4] = {1, 1, 1, 1};
  ASSERT_TRUE(WriteLineStripGeometry(records.data(), records.size(), cursor, identity, tint, 1.0f));
  vb->Unlock();
  ib->Unlock();

  for (const D3DTRANSFORMSTATETYPE state : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION}) {
    device().SetTransform(state, &identity);
  }
  device().SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device().SetRenderState(D3DRS_ZENABLE, FALSE);
  UseDiffuseColour();
  ClearTo(0xFF000000);
  device().SetFVF(kBandVertexFvf);
  device().SetStreamSource(0, vb, 0, sizeof(BandVertex));
  device().SetIndices(ib);
  ASSERT_EQ(device().DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 5, 0, 4), D3D_OK);
  const platform::testing::Image image = Read();
  // 64 x 48 pixels: the band spans x 16..47 and y 18..29.
  EXPECT_TRUE(ColorNear(image.at(32, 24), 0xFFFF00FFu));
  EXPECT_TRUE(ColorNear(image.at(20, 20), 0xFFFF00FFu));
  EXPECT_TRUE(ColorNear(image.at(44, 27), 0xFFFF00FFu));
  EXPECT_TRUE(ColorNear(image.at(32, 14), 0xFF000000u));
  EXPECT_TRUE(ColorNear(image.at(32, 33), 0xFF000000u));
  EXPECT_TRUE(ColorNear(image.at(10, 24), 0xFF000000u));
  EXPECT_TRUE(ColorNear(image.at(54, 24), 0xFF000000u));
  device().SetStreamSource(0, nullptr, 0, 0);
  device().SetIndices(nullptr);
}

}  // namespace
