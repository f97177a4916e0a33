#pragma once
// The options every picture node carries to decorate its particles, each off until its record turns it
// on:
//
//   QVK_PtclSysOption_Glow        the node's quads captured, blurred and composed with the scene in one
//                                 of four blend modes (effect 202 of "common_res.dll")
//   QVK_PtclSysOption_RadialGlow  a soft textured halo quad on every particle (effect 185)
//   QVK_PtclSysOption_Shadow      the node's quads offset, blurred and composed in a colour under the
//                                 node (effect 202)
//   QVK_PtclSysOptions            the three, as a picture node holds them
//
// A glow counts as a background capture (the render object then asks the slide for the scene drawn so
// far) when it is enabled with a blend mode above 0; it then ends the slide's layer before it captures.
//
// Inline blocks of the picture record (no class names or versions). Every block starts with the option
// part: i32 tag (not kept), i32 enabled, wide-string name.
//   glow     option part; i32 glow tag (not kept); i32 blend mode; i32 blur passes; u32 COLORREF; u32
//            brightness raw; u32 blur strength raw (stored directly)
//   radial   option part; i32 radial tag (not kept); u32 size raw; i32 additive; u32 COLORREF; u32
//            transparency raw; the texture source as an object record
//   shadow   i32 shadow tag and i32 blur tag (neither kept); option part; u32 blur strength raw (stored
//            directly); u32 COLORREF; i32 blur passes; u32 amount raw; the distance group (graph record,
//            u32 value raw, u32 jitter raw); u32 angle in degrees
//   set      i32 tag (not kept); the glow, radial and shadow blocks
// Values other than those stored directly follow the reader rule (stored and announced when they
// differ).
#include <cstdint>

#include "core/angle_param.h"
#include "core/colour_param.h"
#include "core/media_callback.h"
#include "core/media_param.h"
#include "core/safe_ptr.h"
#include "core/scaled_param.h"
#include "document/blur_surface.h"
#include "document/doc_res_manager.h"
#include "document/texture_source.h"
#include "geometry/graph_param.h"
#include "particles/kernel/particle.h"
#include "platform/sys/strings.h"

class DS_2D_Light;
class DS_IOF_Archive;
class DynamicMeshChunk;
class QVK_PtclSys_Option;

// Double dispatch over the option kinds, for editor tools; nothing in the player visits options.
class QVK_PtclSysOptionVisitor {
 public:
  virtual ~QVK_PtclSysOptionVisitor() = default;
  virtual bool Trace(QVK_PtclSys_Option&) { return false; }
  virtual bool Shadow(QVK_PtclSys_Option&) { return false; }
  virtual bool RadialGlow(QVK_PtclSys_Option&) { return false; }
  virtual bool Glow(QVK_PtclSys_Option&) { return false; }
};

class QVK_PtclSys_Option {
 public:
  explicit QVK_PtclSys_Option(qvk_string name) : name(std::move(name)) {}
  QVK_PtclSys_Option(const QVK_PtclSys_Option&) = delete;
  QVK_PtclSys_Option& operator=(const QVK_PtclSys_Option&) = delete;
  virtual ~QVK_PtclSys_Option() = default;

  virtual bool Accept(QVK_PtclSysOptionVisitor& visitor) = 0;

  bool IsEnabled() const { return enabled.value != 0; }
  // The option part of a block: the tag (dropped), enabled, the name.
  void ReadOptionPart(DS_IOF_Archive& archive);

  MediaParamT<int> enabled{0};
  qvk_string name;
  int optionTag = 1;
};

// The effect resources of "common_res.dll" the options draw with.
inline constexpr int32_t kBlurEffectId = 202;
inline constexpr int32_t kRadialGlowEffectId = 185;

// An option that captures the node's quads into a blur surface: the outer glow and the shadow.
class QVK_PtclSysOption_Blur : public QVK_PtclSys_Option {
 public:
  using QVK_PtclSys_Option::QVK_PtclSys_Option;

  // The surface sized to the current render context's viewport (when the option is enabled: a disabled
  // option never draws, so it makes no targets) and the blur effect resolved.
  void PrepareBlur();
  // Blurs what BeginCapture caught, then draws the renderer's canvas quad with the blur effect:
  // "GlowTexture" the blurred picture, "GlowColor" the colour's channels over 255, "GlowBrightness"
  // `brightness`, technique `technique` (with "Background" the renderer's layer when `background`).
  // With `held`, the blur is held to those cells of the capture (QVK_BlurEffect::Blur).
  void BlurAndCompose(DS_2D_Light& renderer, int passes, uint32_t colour, float brightness, const char* technique,
                      bool background, PixelCells* held = nullptr);

  QVK_BlurSurface blur;  // strength 50; its effect is `blurEffect`
  EffectRef blurEffect;
};

class QVK_PtclSysOption_Glow : public QVK_PtclSysOption_Blur {
 public:
  QVK_PtclSysOption_Glow();

  bool Accept(QVK_PtclSysOptionVisitor& visitor) override { return visitor.Glow(*this); }

  void Read(DS_IOF_Archive& archive);
  void Prepare() { PrepareBlur(); }
  // Enabled with a blend mode above 0: the glow needs the scene drawn so far.
  bool CountsForBackground() const { return IsEnabled() && blendMode.value > 0; }
  // The composition's technique: the blend mode's when it has a background (modes 1 to 3 with the
  // renderer's layer available), otherwise "DrawGlowNormal".
  const char* Technique(bool layerAvailable) const;
  // Blurs the capture and composes it (steps after the node drew its quads into the capture).
  void Compose(DS_2D_Light& renderer, PixelCells* held = nullptr);
  // True when Compose will cover the whole canvas with opaque colours made from the layer: a blend mode
  // over the background, with the capture target and the blur's effect there to draw it.
  bool ComposeReplacesCanvas(DS_2D_Light& renderer) const;

  MediaParamT<int> blendMode{3};   // 1 screen, 2 colour dodge, 3 linear dodge, other values normal
  MediaParamT<int> blurPasses{1};  // extra pass pairs
  MediaParamT<uint32_t> colour{0x0000FFFF};
  UINTSclaleTo<float> brightness;  // scale 0.02: raw 100 is 2.0
  int glowTag = 2;
};

class QVK_PtclSysOption_RadialGlow : public QVK_PtclSys_Option {
 public:
  QVK_PtclSysOption_RadialGlow();

  bool Accept(QVK_PtclSysOptionVisitor& visitor) override { return visitor.RadialGlow(*this); }

  void Read(DS_IOF_Archive& archive);
  // The halo effect resolved and the halo picture loaded.
  void Prepare();
  // Loads the halo picture's frames (unfiltered) and premultiplies them.
  void LoadTexture();
  // The technique: "BlendSum" for additive 1; every other value draws with "BlendNormal_AlphaPM".
  const char* Technique() const { return additive.value == 1 ? "BlendSum" : "BlendNormal_AlphaPM"; }

  // The halo quads of `particles` into `chunk` (sized for them), `pictureSize` the node's quad width.
  void BuildGeometry(DynamicMeshChunk& chunk, const ParticleVector& particles, float pictureSize) const;
  // Draws the chunk with the halo effect and picture, without wrapped addressing.
  void Draw(DynamicMeshChunk& chunk);

  UINTSclaleTo<float> size;  // fraction of the picture size: raw 50 is 0.5
  MediaParamT<int> additive{0};
  SmartCOLORREF colour;
  DS_SafePtr<QVK_TextureSRC> textureSource;  // a soft circle unless the record names another source
  QVK_AlerterTextureSRC texture;
  EffectRef effect;
  MediaCallbackSet callbacks;
  int radialTag = 1;
};

class QVK_PtclSysOption_Shadow : public QVK_PtclSysOption_Blur {
 public:
  QVK_PtclSysOption_Shadow();

  bool Accept(QVK_PtclSysOptionVisitor& visitor) override { return visitor.Shadow(*this); }

  void Read(DS_IOF_Archive& archive);
  void Prepare() { PrepareBlur(); }
  // distance value x its jitter factor x its graph at 0, along the angle's direction.
  D3DXVECTOR3 Offset() const;

  MediaParamT<uint32_t> colour{0};
  MediaParamT<int> blurPasses{0};
  UINTSclaleTo<float> amount;  // scale 0.01: raw 50 is 0.5
  int blurTag = 1;
  JitterGraphPrm distance;  // raw 10
  QVK_SmartAngle angle{315};
  int shadowTag = 1;
};

class QVK_PtclSysOptions {
 public:
  void Read(DS_IOF_Archive& archive);
  // The glow, the radial glow, then the shadow.
  void Prepare();

  QVK_PtclSysOption_Glow glow;
  QVK_PtclSysOption_RadialGlow radialGlow;
  QVK_PtclSysOption_Shadow shadow;
  int optionSetTag = 1;
};

// A D3DCOLOR from channels in 0..1 the way the halos and trails round them: 1 or more gives 255, 0 or
// less gives 0, anything else x 255 + 0.5 truncated.
D3DCOLOR PackRoundedColour(float r, float g, float b, float a);
