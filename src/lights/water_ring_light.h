#pragma once
// The water ring light: the slide seen through a rippling, lit water surface. Its refraction table and wave
// surface come first, without a device: the light feeds them into its buffers, and tests drive them directly.
#include <array>
#include <cstdint>
#include <vector>

#include "core/media_param.h"
#include "core/scaled_param.h"
#include "document/slide_renderer.h"
#include "platform/device/d3d9_types.h"
#include "platform/math/d3dx_math.h"

// ---- Without a device: the refraction table and the wave surface ----------------------------------------

struct WaterRefractionEntry {
  float k1 = 0;
  float k2 = 0;
  uint32_t colour = 0;
};
using WaterRefractionTable = std::array<WaterRefractionEntry, 256>;

// The process-wide table, built on first use.
const WaterRefractionTable& GetWaterRefractionTable();
WaterRefractionTable BuildWaterRefractionTable();

// The velocity factor of a damping raw value.
float WaterDamping(unsigned raw);

// Columns and rows of the surface grid for a resolution and stretch percentage and the picture scale:
// even, at least 4 each and at most 65536 vertices together.
struct WaterGridSize {
  int columns = 4;
  int rows = 4;
};
WaterGridSize WaterSurfaceSize(unsigned resolution, unsigned stretch, float pictureScale);

// A vertex of the lit surface grid (XYZ | NORMAL | DIFFUSE | TEX1, 36 bytes).
struct WaterVertex {
  float x, y, z;
  float nx, ny, nz;
  uint32_t diffuse;
  float u, v;
};
static_assert(sizeof(WaterVertex) == 36);
inline constexpr DWORD kWaterVertexFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

class WaterSurface {
 public:
  struct Cell {
    float height = 0;
    float velocity = 0;
  };
  // Resizes to `size`, all cells at rest; W = 30 / pictureScale, D = 30.
  void Resize(WaterGridSize size, float pictureScale);
  // A dent at a random inner cell.
  void AddRandomDrop();
  // Four sub-steps of the wave equation, the mean level kept at zero.
  void StepCells();
  // The grid's vertices as seen from `eye`, refracted into the bowl under the water.
  void WriteVertices(WaterVertex* out, const D3DXVECTOR3& eye) const;
  // One triangle strip spiralling inwards ring by ring that covers every cell of the grid:
  // IndexCount() indices, IndexCount() - 2 triangles.
  int IndexCount() const;
  void WriteIndices(uint16_t* out) const;
  // The strip's triangles as a list, each with its vertices in the order the strip gives them (odd ones
  // swap their first two), those with two equal corners left out, ordered for the reuse of transformed
  // vertices: column blocks of kListBlock cells, row by row within each.
  static constexpr int kListBlock = 8;
  std::vector<uint16_t> TriangleListIndices() const;

  Cell& At(int row, int column) { return cells[static_cast<size_t>(row) * columns + column]; }
  const Cell& At(int row, int column) const { return cells[static_cast<size_t>(row) * columns + column]; }
  int VertexCount() const { return columns * rows; }

  float width = 30;
  float depth = 30;
  int columns = 4;
  int rows = 4;
  std::vector<Cell> cells = std::vector<Cell>(16);
  float speedFactor = 1.0f;
  float dropDepth = 0.5f;
  float damping = 0.99f;
  float refractionDepth = 0.2f;
  const WaterRefractionTable* table = nullptr;
};

// ---- The light ------------------------------------------------------------------------------------------

// The slide seen through a rippling, lit water surface.
//   own fields: v >= 2: u32 speed, stretch, resolution, drop strength, damping, refraction, drop rate,
//   shininess, sharpness; always: i32 mode.
class DS_WaterRingLight : public DS_2D_Light {
 public:
  static constexpr uint32_t kVersion = 2;
  DS_WaterRingLight();
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  bool AppendScreenRect(ScreenRectList& list) override;

  // Objects' quads, mesh pieces and sprites are drawn unlit; lighting is on again after them.
  void DrawQuads(DynamicMeshChunk& chunk, ID3DXEffect* effect, int firstQuad, int quadCount,
                 TextureRepeat repeat = TextureRepeat::kNone) override;
  void DrawMeshPart(DS_MeshPartSet& parts) override;
  void DrawSpriteArray(DS_SpriteArrayObj& sprites) override;
  // The piece's texture alone (its alpha blended) at every node, unlit.
  void DrawMeshPartFixed(DS_MeshPartSet& parts) override;
  bool PreparePart(int part) override;
  void OnResetDevice() override;
  void OnLostDevice() override;
  void DrawBorders(int) override;
  void Render(int frame) override;
  void Advance(float t) override;
  DS_SceneFit& UpdateView(const QuadCorners& quad) override;
  void ApplyCamera(int fitMode) override;
  void BeginBlend(DrawRecord* quad) override;
  // Sprites are drawn opaque over the water.
  void SetAlphaBlend(TexturedDrawRecord& quad) override;
  // With the picture under the water, the off-screen pass carries the plain slide view (fit 0) and the
  // return to the screen the fitted one (fit 1).
  void BeginRender() override;
  TextureRef* SelectTarget(bool clear) override;
  bool NeedsSceneCapture() override { return mode.value == 1; }

  // The grid for the current parameters and picture, at rest with one drop; its buffers are released.
  void RebuildSurface();
  // The surface's default-pool index and vertex buffers, made where missing. Only the start of the slide
  // (the device reset) makes them, so that a light whose slide has not started holds none: the loss that
  // releases them must find as many as a reset brings back.
  void CreateSurfaceBuffers();
  // The surface over the picture with `texture` under it.
  void DrawSurface(IDirect3DTexture9* texture);
  // The background picture's scale (1 when it has none).
  float PictureScale() const { return imageInfo.scale > 0.0f ? imageInfo.scale : 1.0f; }

  MediaParamT<int> mode{0};
  MediaParamT<unsigned> speed{0u};
  MediaParamT<unsigned> stretch{0u};
  MediaParamT<unsigned> resolution{0u};
  MediaParamT<unsigned> dropStrength{50u};
  MediaParamT<unsigned> damping{50u};
  MediaParamT<unsigned> refraction{20u};
  UINTSclaleTo<float> dropRate{1.0f / 60.0f, 0.0f, 30};
  UINTSclaleTo<float> shininess{0.01f, 0.0f, 90};
  UINTSclaleTo<float> sharpness{0.79999995f, 0.0f, 50};
  WaterSurface surface;
  float lastDropTime = 0.0f;
  D3DXMATRIX surfaceCamera;
  D3DXMATRIX surfaceView;
  D3DXMATRIX surfaceProjection;
  D3DXVECTOR3 lightDirection{0.5f, 1.0f, -1.0f};
  D3DCOLORVALUE lightColour{1.0f, 1.0f, 1.0f, 1.0f};
  VertexBufferRef vertices;
  IndexBufferRef indices;
  // The surface's triangles go to the device as a list ordered for the reuse of transformed vertices
  // (off: as the one spiralling strip, every vertex transformed about twice). Read when the buffers are made.
  static inline bool gridAsList = true;
  bool indicesAreList = false;
  int indexCount = 0;
};
