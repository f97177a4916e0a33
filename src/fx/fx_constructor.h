#pragma once
// Shader effects: scene items that post-process the picture of their slide with an HLSL effect.
// Every kind derives from DS_FX_Constructor and is drawn by the render object DS_BrushObj, which owns
// a copy of the item (its clone) and forwards the renderer's calls to it.
//
// Modes (the mode field):
//   0  the effect draws technique "Main" over the picture, alpha-blended, with "Background" bound to
//      whatever the renderer's layer texture is (the slide's picture when no layer is open);
//   1  the render object first ends the renderer's layer (EndLayer with keep), so "Background" holds
//      the picture drawn so far and the effect's "MainFX" output replaces it;
//   2  the renderer's compositing loop isolates the objects directly beneath on a cleared target; the
//      effect draws "MainFX" with them as "Background" over the picture beneath them.
// Three settings every kind shares reach the HLSL code by name: the mask ("Mask", shifted by
// "mask_position" so that it moves with a group), the zoom ("Scale" = (aspect / zoom, 1 / zoom)) and
// the angle, a phase offset of the wave function.
//
// Record "DS_FX_Constructor" (version 4), which every effect record ends with (the class name and
// version of each record are read by its caller):
//   u32 speed raw; i32 mode; mask GUID (braced text); mask name; u8 mask flag; effect link (path,
//   i64 id); v >= 2: u32 zoom raw (else 50); v >= 3: region (12 f32: corners 0 to 3, x y z), i32
//   stored integer; v >= 4: u32 angle raw (below 4 the angle becomes 0); then the
//   "DS_ABObj_Constructor" record.
// The speed, zoom and angle are assigned through their parameters (listeners told when they change);
// the rest directly.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "core/media_param.h"
#include "core/media_quad.h"
#include "core/scaled_param.h"
#include "document/file_link.h"
#include "document/render_object.h"
#include "document/scene_item.h"
#include "platform/effect/effect.h"
#include "platform/sys/guid.h"
#include "render/device_values.h"
#include "render/mesh_node.h"

class DS_2D_Light;
class DS_IOF_Archive;

using EffectRef = platform::ComPtr<ID3DXEffect>;

// The module that holds the program's default effects and images.
inline constexpr char16_t kCommonResModule[] = u"common_res.dll";

// The techniques an effect draws with in its current mode and settings: a few names (string literals), each
// once, in the order added. Kept by value, so that comparing them every frame allocates nothing.
class EffectTechniques {
 public:
  EffectTechniques() = default;
  EffectTechniques(std::initializer_list<const char*> names);
  // Adds `name` unless it is null or there already.
  void Add(const char* name);
  size_t Count() const { return count_; }
  // The names, for a request to the document.
  std::vector<const char*> List() const { return {names_.begin(), names_.begin() + count_}; }
  // The same names in the same order (compared by their text).
  bool operator==(const EffectTechniques& other) const;

 private:
  static constexpr size_t kMaxNames = 4;
  std::array<const char*, kMaxNames> names_{};
  size_t count_ = 0;
};

class DS_FX_Constructor : public DS_ABObj_Constructor {
 public:
  static constexpr uint32_t kRecordVersion = 4;

  // Speed raw 1 (scale 1), mode 0, no effect link, zoom raw 50 (1.0), a zero region, stored integer
  // 0, angle 0, a fresh mask reference (new GUID, empty name, flag 1), no textures, no effect.
  DS_FX_Constructor();
  // Every field copied; the mask texture and the effect are shared (one more reference each) and the
  // region grid shares its buffers.
  DS_FX_Constructor(const DS_FX_Constructor& other);
  DS_FX_Constructor& operator=(const DS_FX_Constructor&) = delete;
  ~DS_FX_Constructor() override;

  // The class name its records carry; also the name of our own effect source for the kind, which
  // the resource manager falls back on when the effect link names nothing it can compile.
  virtual std::u16string_view ClassName() const = 0;
  // The techniques the kind draws with in its current mode and settings: "Main" in mode 0, "MainFX" in the
  // others, unless a kind draws otherwise. An effect the link names serves when it offers all of them; one
  // that lacks any gives way to our own source for the class.
  virtual EffectTechniques DrawnTechniques() const;

  // --- Operations of the scene item ---
  // Effect time and last clock value 0, so the next step is speed x min(clock, 0.2).
  void Reset() override;
  // Appends the region's rectangle (corner 0 to corner 3); false.
  bool AppendScreenRect(ScreenRectList& list) override;
  // A DS_BrushObj owning a clone, which loads its effect with the document's texture of the mask.
  std::unique_ptr<DS_ABObj> CreateRenderObj() override;
  // Drops the mask texture and takes a fresh mask reference.
  void AssignNewGuid() override;

  // --- Operations of the effect ---
  // AskForEffect, then SetMask(mask), then ReadyTechniques. Effects are compiled and readied here, when the
  // slide builds its render objects, never at a draw.
  virtual void LoadEffect(IDirect3DTexture9* mask);
  // The mask, a GUID image (LoadEffect's); each kind that draws with pictures of its own notes them too.
  void NotePictures() const override;
  // The effect the link names for the techniques drawn now (DrawnTechniques), through the current document:
  // our own source for the class when the link names nothing that compiles or that offers them all.
  void AskForEffect();
  // Once the effect has been asked for: when the techniques drawn now differ from those it was asked for (the
  // mode or a setting changed), asks again and readies what it now draws with. Called once a frame before the
  // effect advances, by its render object or the light that holds it.
  void RefreshEffect();
  // Readies the programs of the techniques this effect will draw with (the driver finishes a program
  // at its first draw, which must not happen during the show). Every technique of the effect, unless
  // a kind knows at creation which ones it uses (its mode and whether it has a mask decide).
  virtual void ReadyTechniques();
  // Rebuilds the region grid from the region: positions in scene pixels, texture coordinates the
  // matching part of the scene (corner / scene size). Nothing while the grid has no vertices.
  virtual void UpdateQuad();
  virtual IDirect3DTexture9* GetMaskImage() { return maskTexture.Get(); }
  // The effect clock: step = speed x min(clock - last clock, 0.2) (0 for the first call, and a clock
  // that went back restarts from there); the effect time grows by the step.
  virtual void Advance(float clock);
  // Sets the kind's parameters and draws through one of the drawing operations.
  virtual void Render(DS_2D_Light& renderer) = 0;
  // Mode > 0.
  virtual bool NeedsBackground() { return mode.value > 0; }
  virtual bool IsMode1() { return mode.value == 1; }
  virtual bool IsMode2() { return mode.value == 2; }
  // The keep flag of the mode-1 layer request.
  virtual bool CaptureOption() { return true; }
  // Stores the group offset.
  virtual void SetPointer(float x, float y, float z);
  // Whether the effect's geometry follows the group offset.
  virtual bool QueryFlag36() { return false; }
  // Holds `mask` (one reference) in place of the mask texture held so far.
  virtual void SetMask(IDirect3DTexture9* mask);
  virtual std::unique_ptr<DS_FX_Constructor> Clone() const = 0;
  // False for the kinds whose drawing is not built yet: their render objects draw nothing and take
  // no part in the renderer's layer passes (a mode-1 effect that asked for the picture and drew
  // nothing would leave the slide blank).
  virtual bool IsDrawn() const { return true; }
  // True when a mode-1 draw of the effect at this moment would give the scene back unchanged (its strength
  // faded to nothing): its render object then neither draws nor asks for the scene.
  virtual bool LeavesSceneUnchanged() const { return false; }
  // The effect drawn is a source of ours whose parameters mean what the kind sets them for: the link names
  // resource `id` of the program's own resource module, or names no file (the kind's own source is drawn,
  // which for the kinds asking is that same source).
  bool LinksOwnSource(uint16_t id) const;

  // --- Shared operations ---
  // The body of the "DS_FX_Constructor" record for `version`, then the item base record. False when
  // the stream failed.
  bool ReadFxBody(DS_IOF_Archive& archive, uint32_t version);
  // The next class header (its name not compared), then ReadFxBody with its version.
  bool ReadFxRecord(DS_IOF_Archive& archive);
  // The base LoadEffect, then a 2 x 2 region grid, then UpdateQuad: the LoadEffect of the kinds that
  // draw through their region.
  void LoadEffectWithGrid(IDirect3DTexture9* mask);
  // The wave of `kind` at the phase angle + effect time: 2 triangle, 3 sine, 4 noise, 5 two sines;
  // 0 for any other kind.
  float WaveValue(int kind) const;
  // Sets technique `name`, or its variant "<name>NoMask" when no mask is bound and the source offers
  // it: without a mask every pixel weighs 1, so the variant draws the same picture without reading the
  // mask. Sources of projects, which lack the variant, keep the technique named.
  void SelectTechnique(const char* name);
  // Readies technique `name`, or the variant SelectTechnique(name) would set instead.
  void ReadyTechnique(const char* name);
  // "mask_position" = -(group offset) / target size.
  void SetMaskPosition(DS_2D_Light& renderer);
  // "WorldViewProj" = the render context's world-view-projection of the renderer's full-target node, for
  // sources that draw that node through a vertex stage of their own.
  void SetWorldViewProj(DS_2D_Light& renderer);
  // "Scale" (float4), "Mask", "Background" and the technique of the mode, without drawing.
  void SetCommonParams(DS_2D_Light& renderer);
  // "mask_position", "Scale" (float2), "Mask" and "Background" for a pass over the full-target node.
  void SetFullScreenParameters(DS_2D_Light& renderer);
  // Draws the renderer's full-target node with the technique of the mode and SetFullScreenParameters.
  void DrawFullScreen(DS_2D_Light& renderer);
  // DrawFullScreen for a kind whose "MainFX" reads the scene at a point moved by a distance times the mask's
  // weight, so that where the mask reads 0 it reads the scene as "CopyScene" reads it. With a mask bound, our own
  // source `ownId` drawn (it offers "CopyScene"), the kind's parameters finite (`finite`: no distance is then
  // infinite or not a number, which times 0 would not give 0) and the canvas quad drawn, the rows of the target
  // where every read of the mask gives 0 (its rows of alpha 0, the bilinear reach of a texel and two pixels
  // more kept out) get "CopyScene", the others "MainFX". Otherwise DrawFullScreen.
  void DrawFullScreenHeldToMask(DS_2D_Light& renderer, uint16_t ownId, bool finite);
  // Passes over the whole target where false (tests compare the two).
  static inline bool heldToMaskRows = true;

  // Mode 0: "Main" over the region grid (moved by the group offset when the geometry follows it);
  // other modes: "MainFX" over the whole target. Sets "mask_position" and the technique only.
  void DrawRegion(DS_2D_Light& renderer);

  float EffectTime() const { return speed.localTime; }
  // The zoom the scale is divided by: a zoom of 0 (raw 0, which a record may hold) counts as the
  // smallest it can be otherwise, so the parameters stay finite.
  float EffectiveZoom() const;
  // The alpha of the item's time line (1 without one).
  float TimeLineAlpha() const;
  ID3DXEffect* Effect() const { return effect.Get(); }

  MediaSpeedParam speed;
  MediaParamT<int> mode{0};
  DS_HLSLEffectFile effectLink;
  UINTSclaleTo<float> zoom{0.02f, 0.0f, 50};
  MediaQuad region;
  MediaParamTB<int> storedInt{0};
  UINTSclaleTo<float> angle{0.06283186f, 0.0f, 0};
  GUID maskGuid{};
  qvk_string maskName;
  uint8_t maskFlag = 1;
  TextureRef maskTexture;
  D3DXVECTOR3 groupOffset{0.0f, 0.0f, 0.0f};
  EffectRef effect;
  DS_MeshNode grid;
  // The class of the light that holds and draws this effect, named in the line of a fallback (null: the effect
  // is a scene item of its own).
  const char16_t* heldBy = nullptr;

 private:
  // The rows of the mask texture's top level that hold a texel of alpha above 0 (first, last, of `rows`), read
  // when the mask is set; unknown where the texture could not be read as 32-bit colours.
  struct MaskRows {
    bool known = false;
    int first = 0, last = -1, rows = 0;
  };
  void ReadMaskRows();
  MaskRows maskRows_;
  bool asked_ = false;                // AskForEffect has run
  EffectTechniques askedTechniques_;  // what it asked for
};

class DS_BrushObj : public DS_ABObj {
 public:
  // Takes the effect (a clone) as the owned item.
  explicit DS_BrushObj(std::unique_ptr<DS_FX_Constructor> ownedEffect);

  // The effect's Render (nothing for kinds not drawn yet).
  void Draw(DS_2D_Light& renderer) override;
  // A mode-1 effect first ends the renderer's layer (with the effect's keep option); then Draw. A
  // mode-2 effect's layer is closed by the renderer's compositing loop, never here.
  void Render(DS_2D_Light& renderer, int& captures) override;
  // 1 while active for an effect that reads the picture in mode 1 or 2 and has its HLSL effect; 0
  // otherwise. Only those two modes end a layer, so counting any other would leave the slide's off-screen
  // pass open.
  int NeedsBackground() override;
  // A mode-2 effect that has its HLSL effect.
  bool QueryMode2() override;
  void SetPointer(float x, float y, float z) override;
  // The effect's RefreshEffect, then its Advance.
  void Advance(float total) override;
  void Notify13(int value) override;
  int GetKind() override { return 4; }
  bool QueryFlag26() override;

  DS_FX_Constructor* effect;

 private:
  // The effect will draw: its kind is drawn and its HLSL effect could be made.
  // An effect that would give the scene back unchanged draws nothing.
  bool Draws() const { return effect->IsDrawn() && effect->effect && !effect->LeavesSceneUnchanged(); }
};

// The scene and target sizes the effects divide by, never 0 (a slide without a picture has no size).
float SceneWidth();
float SceneHeight();
float ViewportWidth();
float ViewportHeight();
float TargetWidth(DS_2D_Light& renderer);
float TargetHeight(DS_2D_Light& renderer);

// The u32 COLORREF 0x00BBGGRR as (r, g, b) / 255.
D3DXVECTOR4 ColorrefToVector(uint32_t colour, float w = 0.0f);
