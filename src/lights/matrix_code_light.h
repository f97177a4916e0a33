#pragma once
// The matrix code light: columns of falling glyphs over the slide. Its glyph grid, without a device, is
// matrix_code_grid.h.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/colour_param.h"
#include "core/media_param.h"
#include "core/scaled_param.h"
#include "document/file_link.h"
#include "document/mesh_part.h"
#include "document/slide_renderer.h"
#include "fx/fx_constructor.h"
#include "lights/matrix_code_grid.h"
#include "particles/classic/mesh_layers.h"

// Buffers for n sprites of 24-byte vertices: the quad index pattern, every vertex at the origin with
// colour 0 and texture coordinates (0, 1), (0, 0), (1, 1), (1, 0) in each sprite's order.
HRESULT BuildSpriteQuads(MeshChunk& chunk, int n);

// Columns of glyphs that fall, fade, flicker and change over the slide.
//   own fields: u32 cell size, density, glitch count, i32 flicker, background mode, start mode, u32 glyph
//   colour, highlight colour, u32 transparency; v >= 2: glyph image link; v >= 3: i32 glyphs in front.
class DS_MatrixCodeLight : public DS_2D_Light {
 public:
  static constexpr uint32_t kVersion = 3;
  static constexpr int kQuadsPerChunk = 16383;
  DS_MatrixCodeLight();
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  bool AppendScreenRect(ScreenRectList& list) override;

  bool PreparePart(int part) override;
  // The glyph strip.
  void NotePictures() const override;
  void OnResetDevice() override;
  void DrawBorders(int) override;
  // Steps the grid once (every drawn frame, whatever the clock did; not in a frame gone through ahead while the
  // device records), clears by the background mode and draws the glyphs unless they go in front of the scene
  // objects.
  void Render(int frame) override;
  void Advance(float t) override { frameValue = t; }
  void ApplyCamera(int fitMode) override;
  void SetAlphaBlend(TexturedDrawRecord& quad) override;
  void UpdateCamera() override;

  // A new grid from the settings and the scene size, with its glitching cells chosen.
  void RebuildGrid();
  // Chunks of at most kQuadsPerChunk quads for every cell of the grid, sharing the glyph texture.
  void RebuildBuffers();
  // The picture's luminance on a 256 x 256 grid in background mode 1; none in mode 0.
  void BuildLuminanceMap();
  // One simulation step, then every quad's position, glyph and colour written into the chunks.
  void Step();
  // The chunks blended over the target through the light's mesh node.
  void DrawGlyphs();

  MediaParamT<unsigned> cellSize{16u};
  MediaParamT<unsigned> density{20u};
  MediaParamT<unsigned> glitchCount{50u};
  MediaParamT<int> flicker{0};
  MediaParamT<int> backgroundMode{0};
  MediaParamT<int> startMode{2};
  SmartCOLORREF glyphColour{0};
  SmartCOLORREF highlightColour{0};
  UINTSclaleTo<float> transparency{-0.01f, 1.0f, 0};  // its float is the opacity
  static constexpr int32_t kGlyphImageId = 40;        // the light's own glyph strip in "common_res.dll"
  DS_ImageFileLink glyphImage{kCommonResModule, kGlyphImageId};
  MediaParamT<int> glyphsInFront{0};

  int quadCount = 0;
  // The quads of this frame that hold a glyph: the first ones of the chunks; the rest are transparent.
  int glyphQuads = 0;
  std::vector<DS_MeshPart> chunks{1};
  std::unique_ptr<MatrixGrid> grid;
  MatrixGridCursor cursor{nullptr};
  MatrixCodeSettings settings;
  std::vector<float> luminance;  // 256 x 256 values, empty when there is no map
  float frameValue = 0.0f;
};

// Buffers for n sprites as BuildSpriteQuads makes them, in a mesh piece (16-bit indices, so at most
// DS_MatrixCodeLight::kQuadsPerChunk sprites); a triangle list of 2n triangles.
HRESULT BuildSpriteQuads(DS_MeshPart& part, int n);
