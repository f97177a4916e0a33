#pragma once
// The light kinds: slide renderers that add passes of their own to the plain one (DS_2D_Light).
//
// Every record has the same layout: class name, u32 version, the kind's own fields for that version,
// then the "DS_2D_Light" record (its class name read and not compared, its version, its fields). Readers
// accept any version; fields a version lacks keep their defaults.
//
// The slide drives its light in this order: Prepare and UpdateView when the slide is built;
// ApplyCamera with the play mode; UpdateView, EnableCamera and OnResetDevice when the slide starts;
// every frame Advance with the slide clock, then (BeginRender when the light or an object needs the scene
// off screen) Render, Composite and DrawBorders, the last pass of the frame; OnLostDevice on loss.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/colour_param.h"
#include "core/media_param.h"
#include "core/scaled_param.h"
#include "document/file_link.h"
#include "document/loaded_image.h"
#include "document/mesh_part.h"
#include "document/slide_renderer.h"
#include "fx/fire.h"
#include "fx/fx_constructor.h"
#include "fx/waves.h"
#include "lights/simulations.h"
#include "particles/systems/mesh_layers.h"
#include "platform/sys/guid.h"
#include "render/draw_record.h"

// The record of the plain renderer that ends every light's record.
void ReadLightBaseRecord(DS_IOF_Archive& archive, DS_2D_Light& light);

// Buffers for n sprites of 24-byte vertices: the quad index pattern, every vertex at the origin with
// colour 0 and texture coordinates (0, 1), (0, 0), (1, 1), (1, 0) in each sprite's order.
HRESULT BuildSpriteQuads(MeshChunk& chunk, int n);

// ---- Flame ----------------------------------------------------------------------------------------------

// The heat shimmer through which the flame light shows its slide.
struct BumpDistortPass {
  BumpDistortPass();
  // The quad, the bump texture and the effect through the current document; true when the effect exists.
  bool Load();
  // The quad over a w x h picture; the bump cells' aspect.
  void SetSize(float w, float h);

  DrawRecord quad;
  DS_ImageFileLink bumpImage{kCommonResModule, 62};
  DS_HLSLEffectFile effectLink{kCommonResModule, 63};
  MediaSpeedParam speed;
  UINTSclaleTo<float> strength{0.002f, 0.0f, 25};
  UINTSclaleTo<float> bumpScale{-0.009f, 1.0f, 88};
  EffectRef effect;
  TextureRef bumpTexture;
  float aspect = 1.0f;
};

// A band of flames across the lower part of the slide, and the slide shown through a heat shimmer.
//   own fields: i32 flames on, i32 distortion on, u32 flame offset, v1: u32 fire speed, bump image link,
//   effect link, u32 distortion speed, u32 strength, u32 bump scale, v1: two image links (skipped),
//   v >= 2: a whole "DS_FireFX" record.
class DS_FlameLight : public DS_2D_Light {
 public:
  static constexpr uint32_t kVersion = 2;
  DS_FlameLight();
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  void Prepare() override;
  void OnResetDevice() override;
  void DrawBorders(int) override;
  void Render(int frame) override;
  void Advance(float t) override;
  bool AppendScreenRect(ScreenRectList& list) override;
  bool NeedsSceneCapture() override { return distortionOn.value == 1; }
  void UpdateCamera() override;

  MediaParamT<int> flamesOn{1};
  MediaParamT<int> distortionOn{1};
  MediaParamT<unsigned> flameOffset{0u};
  std::unique_ptr<DS_FireFX> fire = std::make_unique<DS_FireFX>();
  BumpDistortPass distortion;
  DrawRecord flameQuad;
};

// ---- Glass ball -----------------------------------------------------------------------------------------

struct LightPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const LightPoint&) const = default;
};

// The slide inside a glass ball standing on a backdrop.
//   own fields: highlight, shading, stand and backdrop image links, u32 rotation speed (v1 converted),
//   ball offset (two 32-bit values), u32 size, u32 bulge, i32 highlight on, shading on, stand on,
//   backdrop mode, motion, u32 top colour, u32 bottom colour.
class DS_GlassBallLight : public DS_2D_Light {
 public:
  static constexpr uint32_t kVersion = 2;
  DS_GlassBallLight();
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  bool AppendScreenRect(ScreenRectList& list) override;

  void PushView(uint32_t width, uint32_t height, int fitMode) override;
  void PopView() override;
  void Prepare() override;
  void OnResetDevice() override;
  void OnLostDevice() override;
  void DrawBorders(int) override;
  void Advance(float t) override;
  DS_SceneFit& UpdateView(const QuadCorners& quad) override;
  void ApplyCamera(int fitMode) override;
  bool NeedsSceneCapture() override { return true; }
  // Motions 1 and 2: the scene copied onto the other layer target shifted sideways by the scroll, the
  // part pushed out coming back in on the other side.
  void DrawScrolledScene();

  // World, view and projection of the ball, and the stage-1 texture matrix that projects camera-space
  // positions onto the scene (refracting) or onto the backdrop.
  void SetBallView(bool refract);
  // The shape values from the size, bulge and view.
  void UpdateBallShape();
  // The refraction map, the gradient and the disc mask (managed textures).
  void BuildRefractionMap();
  void BuildGradient();
  void BuildDiscMask();
  // The view the ball is seen in: the back buffer, or the pushed view.
  float ViewWidth() const;
  float ViewHeight() const;

  DS_ImageFileLink highlightImage{kCommonResModule, 58};
  DS_ImageFileLink shadingImage{kCommonResModule, 59};
  DS_ImageFileLink standImage{kCommonResModule, 184};
  DS_ImageFileLink backdropImage{kCommonResModule, 5};
  UINTSclaleTo<float> rotationSpeed{0.03f, 0.0f, 33};
  MediaParamTB<LightPoint> ballOffset{LightPoint{}};
  MediaParamT<unsigned> ballSize{100u};
  MediaParamT<unsigned> bulge{0u};
  MediaParamT<int> highlightOn{1};
  MediaParamT<int> shadingOn{1};
  MediaParamT<int> standOn{0};
  MediaParamT<int> backdropMode{0};
  MediaParamT<int> motion{3};
  SmartCOLORREF topColour{0};
  SmartCOLORREF bottomColour{0};

  float swing = 0.0f;
  GlassBallShape shape;
  VertexBufferRef ballQuad;
  VertexBufferRef standQuad;
  TextureRef refractionMap;
  TextureRef discMask;
  TextureRef gradient;
  TextureRef backdropTexture;
  TextureInfo backdropPicture;
  TextureRef highlightTexture, shadingTexture, standTexture;
  std::array<DrawRecord, 4> bars;
  TexturedDrawRecord backdropRecord;
  std::array<TexturedDrawRecord, 2> scrollRecords;
  float scroll = 0.0f;  // fraction of the layer width the scene is shifted by (motions 1 and 2)
  float ratioX = 1.0f, ratioY = 1.0f;
  float viewOffsetX = 0.0f, viewOffsetY = 0.0f;
  float viewScaleX = 1.0f, viewScaleY = 1.0f;
  int backdropState = 1;
  uint8_t pushedView = 0;
  std::vector<uint8_t> pushedStack;
  uint32_t pushedWidth = 0, pushedHeight = 0;
  D3DXMATRIX textureMatrix;

  // The animation phase every glass ball light advances.
  static float sharedPhase;
  static float sharedPreviousClock;
  static bool sharedClockStarted;
};

// ---- Matrix code ----------------------------------------------------------------------------------------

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

  void Prepare() override;
  void OnResetDevice() override;
  void DrawBorders(int) override;
  // Steps the grid once (every drawn frame, whatever the clock did), clears by the background mode and
  // draws the glyphs unless they go in front of the scene objects.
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
  DS_ImageFileLink glyphImage{kCommonResModule, 40};
  MediaParamT<int> glyphsInFront{0};

  int quadCount = 0;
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

// ---- Underwater -----------------------------------------------------------------------------------------

// The whole slide shown through an underwater effect of its own.
//   own fields: v1: u32 effect speed (then halved); v >= 2: a whole "DS_UnderwaterFX" record.
class FakeUndervater : public DS_2D_Light {
 public:
  static constexpr uint32_t kVersion = 2;
  FakeUndervater() = default;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  void Prepare() override;
  void DrawBorders(int) override;
  void Advance(float t) override;
  bool AppendScreenRect(ScreenRectList& list) override;
  bool NeedsSceneCapture() override { return true; }

  std::unique_ptr<DS_UnderwaterFX> effect = std::make_unique<DS_UnderwaterFX>();
};

// ---- Lake -----------------------------------------------------------------------------------------------

// The lower part of the background mirrored as a rippled, tinted lake.
//   own fields: v >= 2: u32 bump tiling, speed, water line, bump fade, tint opacity, tint fade, bump
//   amplitude, shore height, i32 reflection size, u32 tint colour; always: bump image GUID (braced
//   text), name, u8 flag.
class FakeLake2D : public DS_2D_Light {
 public:
  static constexpr uint32_t kVersion = 2;
  FakeLake2D();
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  bool AppendScreenRect(ScreenRectList& list) override;

  // The base drawing, then stage 0 takes the alpha from its first argument alone.
  void DrawSpriteArray(DS_SpriteArrayObj& sprites) override;
  // As the base, but the drawable is drawn with mirrored texture coordinates (the lake's own addressing).
  void DrawWithWrap(WrapDrawable& drawable, float value) override;
  void Prepare() override;
  void OnResetDevice() override;
  void Render(int frame) override;
  void Advance(float t) override;
  void UpdateCamera() override;

  // The lake quad, the tint quad and the shore strip over the picture.
  void LayoutLake();
  // Stage 0 perturbs stage 1's reflection lookup by the bump map through the rotating matrix.
  void SetWaterStages();
  // A bump map made from the program's own ripple picture: flattened towards the far shore, turned into
  // normals and stored as signed offsets. Nothing while the first Prepare has not finished.
  void BuildBumpMap();

  // The water line's fraction of the height that the lake covers.
  float WaterLine() const { return waterLine.result; }
  // 128 << reflection size, the size kept within 0..4.
  int ReflectionEdge() const;

  MediaSpeedParam speed;
  UINTSclaleTo<float> bumpTiling{0.01f, 0.0f, 100};
  UINTSclaleTo<float> waterLine{-0.005f, 0.5f, 25};
  UINTSclaleTo<float> bumpFade{0.01f, 0.0f, 100};
  UINTSclaleTo<float> tintOpacity{0.008f, 0.0f, 31};
  UINTSclaleTo<float> tintFade{0.01f, 0.0f, 58};
  MediaParamT<unsigned> bumpAmplitude{25u};
  MediaParamT<unsigned> shoreHeight{7u};
  MediaParamT<int> reflectionSize{1};
  SmartCOLORREF tintColour{0x408000};
  GUID bumpGuid = platform::NewGuid();
  qvk_string bumpName;
  uint8_t bumpFlag = 1;
  std::array<float, 4> bumpMatrix{};
  TextureRef reflection;
  DrawRecord tintQuad;
  DrawRecord shoreStrip;
  DrawRecord lakeQuad;
  TextureRef bumpMap;
  bool bumpMapPending = true;
};

// ---- Water ring -----------------------------------------------------------------------------------------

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
  void DrawQuads(DynamicMeshChunk& chunk, ID3DXEffect* effect, int firstQuad, int quadCount) override;
  void DrawMeshPart(DS_MeshPartSet& parts) override;
  void DrawSpriteArray(DS_SpriteArrayObj& sprites) override;
  // The piece's texture alone (its alpha blended) at every node, unlit.
  void DrawMeshPartFixed(DS_MeshPartSet& parts) override;
  void Prepare() override;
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
  std::vector<WaterVertex> scratch;
};
