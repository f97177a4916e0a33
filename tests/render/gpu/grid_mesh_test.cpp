// Grid meshes built on the headless device: the index list of a grid, the buffers a node builds and
// shares, and a drawn grid covering what its corners span.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/device/vertex_formats.h"
#include "render/gpu/render_device_fixture.h"
#include "render/grid_index_buffer.h"
#include "render/mesh_node.h"

namespace {

using platform::testing::ColorNear;

class GridMeshTest : public render_test::RenderDeviceTest {
 protected:
  std::vector<uint16_t> Indices(IDirect3DIndexBuffer9* ib) {
    const auto bytes = Contents(ib);
    std::vector<uint16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
  }
  // References held on a buffer besides the caller's own.
  template <class T>
  static uint32_t OtherReferences(T* object) {
    object->AddRef();
    return object->Release() - 1;
  }
};

TEST_F(GridMeshTest, IndexListsOfGrids) {
  struct Case {
    int perRow, rows;
    std::vector<uint16_t> first;  // the first cell's indices, or all of them
    size_t indexCount;
    int triangles;
  };
  const Case cases[] = {
      {3, 2, {0, 1, 3, 3, 1, 4, 1, 2, 4, 4, 2, 5}, 12, 4},  // 2 x 1 cells
      {2, 2, {0, 1, 2, 2, 1, 3}, 6, 2},
      {4, 3, {0, 1, 4, 4, 1, 5}, 36, 12},
      {1, 5, {}, 0, 0},  // no cells
      {5, 1, {}, 0, 0},
  };
  for (const Case& c : cases) {
    GridIndexBuffer grid;
    EXPECT_EQ(CreateGridIndexBuffer(&grid, c.perRow, c.rows), &grid);
    EXPECT_EQ(grid.triangleCount, c.triangles) << c.perRow << "x" << c.rows;
    EXPECT_EQ(grid.lockedIndices, nullptr);
    if (c.indexCount == 0) {
      EXPECT_FALSE(grid.buffer) << c.perRow << "x" << c.rows;
      continue;
    }
    const std::vector<uint16_t> indices = Indices(grid.buffer.Get());
    ASSERT_EQ(indices.size(), c.indexCount);
    EXPECT_TRUE(std::equal(c.first.begin(), c.first.end(), indices.begin())) << c.perRow << "x" << c.rows;
  }
}

TEST_F(GridMeshTest, GridsBeyondSixteenBitIndicesBuildNoIndices) {
  GridIndexBuffer grid;
  CreateGridIndexBuffer(&grid, 256, 256);  // 65 536 vertices: the last index is 65 535
  ASSERT_TRUE(grid.buffer);
  EXPECT_EQ(Indices(grid.buffer.Get()).back(), 65535);
  CreateGridIndexBuffer(&grid, 257, 256);  // one row more than 16 bits address: would wrap
  EXPECT_FALSE(grid.buffer);
  EXPECT_EQ(grid.triangleCount, 0);

  DS_MeshNode node;
  node.BuildGrid(256, 256);
  EXPECT_FALSE(node.ib);
  EXPECT_EQ(node.indexedPrimCount, 0);
  node.BuildGrid(-1, 3);  // nothing to build, nothing to overflow
  EXPECT_FALSE(node.vb);
  EXPECT_FALSE(node.ib);
}

TEST_F(GridMeshTest, BuildGridMakesSharedBuffersAndReplacesThemWhenBuiltAgain) {
  DS_MeshNode node;
  node.BuildGrid(3, 2);
  EXPECT_EQ(node.columns, 3);
  EXPECT_EQ(node.rows, 2);
  EXPECT_EQ(node.vertexCount, 12);
  EXPECT_EQ(node.primType, D3DPT_TRIANGLELIST);
  EXPECT_EQ(node.primCount, 0);
  EXPECT_EQ(node.indexedPrimCount, 12);
  ASSERT_TRUE(node.vb);
  ASSERT_TRUE(node.ib);
  EXPECT_EQ(Contents(node.vb.Get()).size(), 12u * sizeof(GridVertex));
  const std::vector<uint16_t> indices = Indices(node.ib.Get());
  ASSERT_EQ(indices.size(), 36u);
  EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.begin() + 6),
            (std::vector<uint16_t>{0, 1, 4, 4, 1, 5}));
  EXPECT_EQ(OtherReferences(node.ib.Get()), 0u);  // the node holds the only reference

  // A copy shares both buffers; building again gives the node new ones and drops its old references.
  DS_MeshNode copy(node);
  EXPECT_EQ(copy.vb.Get(), node.vb.Get());
  EXPECT_EQ(copy.ib.Get(), node.ib.Get());
  node.BuildGrid(1, 1);
  EXPECT_NE(node.ib.Get(), copy.ib.Get());
  EXPECT_NE(node.vb.Get(), copy.vb.Get());
  EXPECT_EQ(OtherReferences(copy.ib.Get()), 0u);
  EXPECT_EQ(OtherReferences(copy.vb.Get()), 0u);
  EXPECT_EQ(Indices(node.ib.Get()), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
  EXPECT_EQ(node.vertexCount, 4);
  EXPECT_EQ(node.indexedPrimCount, 2);
}

TEST_F(GridMeshTest, DrawnGridCoversWhatItsCornersSpan) {
  // A 4 x 3 grid over the left half of clip space, drawn with identity transforms in the vertex colour
  // (white: the format has none).
  DS_MeshNode node;
  node.BuildGrid(4, 3);
  node.SetGridCorners({-1, 1, 0.5f, 0, 0}, {0, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {0, -1, 0.5f, 1, 1});
  ClearTo(0xFF000000);
  UseDiffuseColour();
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION}) device().SetTransform(t, &identity);
  device().SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device().SetIndices(node.ib.Get());
  device().SetFVF(GridVertex::kFvf);
  device().SetStreamSource(0, node.vb.Get(), 0, sizeof(GridVertex));
  ASSERT_EQ(device().DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, node.vertexCount, 0, node.indexedPrimCount),
            D3D_OK);
  const auto image = Read();
  for (uint32_t y = 0; y < kHeight; y += 5) {
    EXPECT_TRUE(ColorNear(image.at(2, y), 0xFFFFFFFF)) << y;
    EXPECT_TRUE(ColorNear(image.at(kWidth / 2 - 2, y), 0xFFFFFFFF)) << y;
    EXPECT_TRUE(ColorNear(image.at(kWidth / 2 + 2, y), 0xFF000000)) << y;
  }
}

}  // namespace
