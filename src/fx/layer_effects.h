#pragma once
// Effects that work on the picture as layers: the pattern brush (a repeated, optionally animated
// pattern; common_res.dll effect 78), the background copy (a shifted copy of another object or of the
// picture; effect 75) and the erase layer (erases or reveals the layer beneath through the mask). All
// three draw over the whole target.
//
// The background copy draws its source object into render targets of its own (as large as the
// device allows: 3, 2 or 1 times the back buffer) through the object's Draw, so the source takes no
// part in the renderer's layer passes a second time; a copy asked for while it is drawing its source
// (a copy of itself, or a ring of copies) draws nothing, and a copy with a source but no targets too.
//
// Records (each followed by the "DS_FX_Constructor" record unless said otherwise):
//   "DS_PatternBrush" v1    image link, i32 flip vertical, i32 flip horizontal, u32 rotation (all
//                           direct), u32 size raw, u32 offset x raw, u32 offset y raw (notified)
//   "DS_PatternBrushC" v1   no fields; then the "DS_PatternBrush" record
//   "DS_BackgroundCopy" v2  6 i32 placement (left, right, top, bottom, x offset, y offset), i32 add one
//                           to v, i32 add one to u; v >= 2: source GUID (braced text); all direct
//   "DS_EraseLayerFX" v1    i32 invert (direct); the reader presets mode 2, which the base record
//                           then replaces
#include <vector>

#include "fx/fx_constructor.h"
#include "fx/scaled_targets.h"
#include "render/losable.h"
#include "render/media_rectangle.h"
#include "render/render_target_set.h"

class DS_PatternBrush : public DS_FX_Constructor {
 public:
  static constexpr char16_t kClassName[] = u"DS_PatternBrush";
  static constexpr uint32_t kVersion = 1;

  // Effect 78; speed 1.0 (scale 0.02).
  DS_PatternBrush();
  DS_PatternBrush(const DS_PatternBrush& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  // The fields after the record's header, then the next header and the FX body.
  void ReadPatternBody(DS_IOF_Archive& archive);
  std::u16string_view ClassName() const override { return kClassName; }
  // The base LoadEffect, then the pattern's textures (all images of a module's resource when the
  // link names a ".dll", else the link's textures), its frame durations and size; frame 0.
  void LoadEffect(IDirect3DTexture9* mask) override;
  void NotePictures() const override;
  // The base clock, then the next frame once the current one's duration has passed.
  void Advance(float clock) override;
  // "mix_color"; with a pattern, "Pattern", "scale", "offset", "coord_transf", then DrawFullScreen.
  void Render(DS_2D_Light& renderer) override;
  // Only a brush with a pattern to draw asks for the picture: one without would leave it blank.
  bool NeedsBackground() override { return HasPattern() && DS_FX_Constructor::NeedsBackground(); }
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<DS_PatternBrush>(*this); }

  // A pattern of some size: a height, a width and a size of 0 would leave nothing to repeat.
  bool HasPattern() const { return patternWidth != 0 && patternHeight != 0 && size.result != 0.0f; }

  DS_ImageFileLink pattern;
  MediaParamT<int> flipVertical{0};
  MediaParamT<int> flipHorizontal{0};
  MediaParamT<unsigned int> rotation{0};
  UINTSclaleTo<float> size{0.01f, 0.0f, 100};
  UINTSclaleTo<float> offsetX{-0.01f, 0.0f, 0};
  UINTSclaleTo<float> offsetY{0.01f, 0.0f, 0};
  std::vector<TextureRef> frames;
  std::vector<float> durations;
  uint32_t patternWidth = 0;
  uint32_t patternHeight = 0;
  float horizontalRepeat = 1.0f;
  float verticalRepeat = 1.0f;
  size_t frameIndex = 0;
  float frameStart = 0.0f;
};

// The pattern brush under a class name of its own; its copy for rendering is a plain pattern brush.
class DS_PatternBrushC : public DS_PatternBrush {
 public:
  static constexpr char16_t kClassName[] = u"DS_PatternBrushC";
  static constexpr uint32_t kVersion = 1;

  // The "DS_PatternBrush" header, then its body.
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::u16string_view ClassName() const override { return kClassName; }
};

class DS_BackgroundCopy : public DS_FX_Constructor {
 public:
  static constexpr char16_t kClassName[] = u"DS_BackgroundCopy";
  static constexpr uint32_t kVersion = 2;

  // Effect 75.
  DS_BackgroundCopy();
  // Every field copied; the copy shares the targets' textures (one more reference each).
  DS_BackgroundCopy(const DS_BackgroundCopy& other);
  ~DS_BackgroundCopy() override;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::u16string_view ClassName() const override { return kClassName; }
  void OnLostDevice() override;
  void OnResetDevice() override;
  // The base LoadEffect, then the targets.
  void LoadEffect(IDirect3DTexture9* mask) override;
  // "offset", "Scale", the technique, "mask_position", "Mask", then "Background" (the layer
  // texture, or the source drawn alone into the targets) and the full-target node.
  void Render(DS_2D_Light& renderer) override;
  bool QueryFlag36() override { return true; }
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<DS_BackgroundCopy>(*this); }
  // The set, or null before the effect has loaded.
  RenderTargetSet* Targets() const;

  MediaRectangle placement;  // its two further values are the copy's x and y offset in target pixels
  MediaParamT<int> addOneToV{0};
  MediaParamT<int> addOneToU{0};
  MediaParamT<GUID> source{GUID_NULL};

 private:
  std::unique_ptr<ScaledTargets> targets_;
  bool drawingSource_ = false;
};

class DS_EraseLayerFX : public DS_FX_Constructor {
 public:
  static constexpr char16_t kClassName[] = u"DS_EraseLayerFX";
  static constexpr uint32_t kVersion = 1;

  // Invert 0, mode 2.
  DS_EraseLayerFX();
  DS_EraseLayerFX(const DS_EraseLayerFX& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::u16string_view ClassName() const override { return kClassName; }
  // "mask_mod" ((1, -alpha), or (0, alpha) inverted), then DrawFullScreen.
  void Render(DS_2D_Light& renderer) override;
  bool QueryFlag36() override { return true; }
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<DS_EraseLayerFX>(*this); }

  MediaParamT<int> invert{0};
};
