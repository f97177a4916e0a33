#pragma once
// The glass ball light: the slide inside a glass ball standing on a backdrop. Its built maps and shape values
// come first, without a device: the light fills its textures from them, and tests drive them directly.
#include <array>
#include <cstdint>
#include <vector>

#include "core/colour_param.h"
#include "core/media_param.h"
#include "core/scaled_param.h"
#include "document/file_link.h"
#include "document/loaded_image.h"
#include "document/slide_renderer.h"
#include "fx/fx_constructor.h"
#include "platform/math/d3dx_math.h"
#include "render/draw_record.h"

// ---- Without a device: the built maps and the shape values ----------------------------------------------

// 256 x 256 (du, dv) pairs of the lens, row by row.
std::vector<std::array<int16_t, 2>> BuildGlassRefractionMap();
// The disc mask texel: 255 outside the ball's disc of radius 508 on a 1024 x 1024 map.
inline uint8_t GlassDiscMaskTexel(int row, int column) {
  const int dr = row - 512, dc = column - 512;
  return dr * dr + dc * dc > 258064 ? 255 : 0;
}
// The colour of gradient row i (0..255) from two COLORREFs, as an A8R8G8B8 word with alpha 0.
uint32_t GlassGradientRow(uint32_t topColorref, uint32_t bottomColorref, int row);

struct GlassBallShape {
  float cameraDistance = -600.0f;
  float refractionDepth = 1.0f;
  float swingAmplitude = 0.0f;
};
GlassBallShape GlassBallShapeFor(unsigned sizePercent, unsigned bulge, float ratioY, float viewScaleX);
// The triangle wave of the swing at a phase.
float GlassSwing(float phase);

// ---- The light ------------------------------------------------------------------------------------------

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
  bool PreparePart(int part) override;
  // The ball's highlight, shading and stand pictures and the backdrop picture.
  void NotePictures() const override;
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
  // The stage-1 texture matrix that takes camera-space positions on the ball's quad to the texture
  // coordinates the backdrop record shows at the same pixel of the bound target.
  D3DXMATRIX BackdropTextureMatrix(IDirect3DDevice9* device) const;
  // Where SetBallView places the ball's centre in the world.
  D3DXVECTOR2 BallPlace() const;
  // The ball's world, view and projection as SetBallView sets them.
  void BallTransforms(D3DXMATRIX* world, D3DXMATRIX* view, D3DXMATRIX* projection) const;
  // The pixels of the bound target surely inside the ball's square of half side `halfSide` (in the world),
  // none when it cannot be told.
  RECT BallPixels(IDirect3DDevice9* device, float halfSide) const;
  // The pixels of the bound target that the ball's opaque quad surely covers, none when it cannot be told.
  RECT BallCover(IDirect3DDevice9* device) const;
  // The pixels inside the disc where the mask's pass leaves the target as it is, none when it cannot be told.
  RECT DiscCore(IDirect3DDevice9* device) const;
  // Draws around `hole` within `outer`, in up to four bands held by the scissor test (at once without one).
  template <class Draw>
  static void DrawAround(IDirect3DDevice9* device, const RECT& hole, const RECT& outer, Draw&& draw);
  // The shape values from the size, bulge and view.
  void UpdateBallShape();
  // The refraction map, the gradient and the disc mask (managed textures).
  void BuildRefractionMap();
  void BuildGradient();
  void BuildDiscMask();
  // The view the ball is seen in: the back buffer, or the pushed view.
  float ViewWidth() const;
  float ViewHeight() const;

  // The ball's own highlight, shading and stand pictures in "common_res.dll": what it shows when its links
  // name pictures we do not have.
  static constexpr int32_t kHighlightImageId = 58;
  static constexpr int32_t kShadingImageId = 59;
  static constexpr int32_t kStandImageId = 184;
  DS_ImageFileLink highlightImage{kCommonResModule, kHighlightImageId};
  DS_ImageFileLink shadingImage{kCommonResModule, kShadingImageId};
  DS_ImageFileLink standImage{kCommonResModule, kStandImageId};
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
  // The picture's rectangle on the back buffer as the camera shows it (within the screen): where the backdrop
  // record is drawn.
  float pictureLeft = 0.0f, pictureTop = 0.0f, pictureRight = 0.0f, pictureBottom = 0.0f;
  float ratioX = 1.0f, ratioY = 1.0f;
  float viewOffsetX = 0.0f, viewOffsetY = 0.0f;
  float viewScaleX = 1.0f, viewScaleY = 1.0f;
  int backdropState = 1;
  uint8_t pushedView = 0;
  std::vector<uint8_t> pushedStack;
  uint32_t pushedWidth = 0, pushedHeight = 0;
  D3DXMATRIX textureMatrix;

  // The backdrop is drawn only around the pixels the opaque ball then covers (off: over the whole picture).
  static inline bool backdropAroundBall = true;
  RECT backdropHole{};  // the pixels the last frame's backdrop was left out of
  // The mask's pass over the ball leaves out the core of the disc (off: over the whole quad).
  static inline bool discAroundCore = true;
  RECT discHole{};  // the pixels the last frame's mask pass was left out of

  // The animation phase every glass ball light advances.
  static float sharedPhase;
  static float sharedPreviousClock;
  static bool sharedClockStarted;
};
