#pragma once
// Effects that work on the picture as layers: the pattern brush (a repeated, optionally animated
// pattern; common_res.dll effect 78), the background copy (a shifted copy of another object or of the
// picture; effect 75) and the erase layer (erases or reveals the layer beneath through the mask). They
// are read from their records now; their drawing comes with a later part, so until then their
// render objects draw nothing.
//
// Records (each followed by the "DS_FX_Constructor" record unless said otherwise):
//   "DS_PatternBrush" v1    image link, i32 flip vertical, i32 flip horizontal, u32 rotation (all
//                           direct), u32 size raw, u32 offset x raw, u32 offset y raw (notified)
//   "DS_PatternBrushC" v1   no fields; then the "DS_PatternBrush" record
//   "DS_BackgroundCopy" v2  6 i32 placement (left, right, top, bottom, x offset, y offset), i32 add one
//                           to v, i32 add one to u; v >= 2: source GUID (braced text); all direct
//   "DS_EraseLayerFX" v1    i32 invert (direct); the reader presets mode 2, which the base record
//                           then replaces
#include "fx/fx_constructor.h"
#include "render/media_rectangle.h"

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
  void Render(DS_2D_Light&) override {}
  bool IsDrawn() const override { return false; }
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<DS_PatternBrush>(*this); }

  DS_ImageFileLink pattern;
  MediaParamT<int> flipVertical{0};
  MediaParamT<int> flipHorizontal{0};
  MediaParamT<unsigned int> rotation{0};
  UINTSclaleTo<float> size{0.01f, 0.0f, 100};
  UINTSclaleTo<float> offsetX{-0.01f, 0.0f, 0};
  UINTSclaleTo<float> offsetY{0.01f, 0.0f, 0};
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
  DS_BackgroundCopy(const DS_BackgroundCopy& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::u16string_view ClassName() const override { return kClassName; }
  void Render(DS_2D_Light&) override {}
  bool IsDrawn() const override { return false; }
  bool QueryFlag36() override { return true; }
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<DS_BackgroundCopy>(*this); }

  MediaRectangle placement;  // its two further values are the copy's x and y offset in target pixels
  MediaParamT<int> addOneToV{0};
  MediaParamT<int> addOneToU{0};
  MediaParamT<GUID> source{GUID_NULL};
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
  void Render(DS_2D_Light&) override {}
  bool IsDrawn() const override { return false; }
  bool QueryFlag36() override { return true; }
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<DS_EraseLayerFX>(*this); }

  MediaParamT<int> invert{0};
};
