#pragma once
// The lake light: the lower part of the background mirrored as a rippled, tinted lake. Its layout and bump
// rotation come first, without a device: the light feeds them into its quad, and tests drive them directly.
#include <array>
#include <cstdint>

#include "core/colour_param.h"
#include "core/media_param.h"
#include "core/scaled_param.h"
#include "document/slide_renderer.h"
#include "platform/sys/guid.h"
#include "render/d3d_helpers.h"
#include "render/draw_record.h"

// ---- Without a device: the layout and the bump rotation -------------------------------------------------

// Position (x, y, z) and the two texture coordinate pairs of a lake quad vertex.
struct LakeVertex {
  float x, y, z;
  float u0, v0;  // bump
  float u1, v1;  // reflection
};
static_assert(sizeof(LakeVertex) == 28);
// The six vertices of the lake for a picture of w x h and the water line `a` (fraction of the height
// covered), with the bump tiling s.
std::array<LakeVertex, 6> LayoutLakeVertices(float w, float h, float a, float tiling);
// The bump environment matrix (00, 01, 10, 11) at light time t.
std::array<float, 4> LakeBumpMatrix(float time);

// ---- The light ------------------------------------------------------------------------------------------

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
  bool PreparePart(int part) override;
  // The bump map the project stored, a GUID image.
  void NotePictures() const override;
  bool WaitForPart(int part, std::chrono::milliseconds limit) override;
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
  // While the light is prepared: the reflection, resampled from the picture on a worker thread.
  SquareTextureCopyAhead reflectionAhead;
  DrawRecord tintQuad;
  DrawRecord shoreStrip;
  DrawRecord lakeQuad;
  TextureRef bumpMap;
  bool bumpMapPending = true;
};
