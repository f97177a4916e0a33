#pragma once
// The parameter bundles of every text-bearing object, stored inline in their owners' records (no
// class-name header): the text with its font and alignment, the font, one optional colour layer, a
// laid-out line of glyphs, the lighting of 3D objects, and the plain font value FontData.
#include <cstdint>
#include <vector>

#include "core/colour_param.h"
#include "core/media_param.h"
#include "core/scaled_param.h"
#include "platform/sys/strings.h"

class DS_IOF_Archive;

// A font: equal when height, weight, italic and the face's code units (case-sensitive) are equal.
struct FontData {
  int height = 32;
  int weight = 700;
  int italic = 0;
  qvk_string face = u"Arial";

  bool operator==(const FontData&) const = default;
};

// The observable, undoable font of the text constructors.
using FontMediaParam = MediaParamT<FontData>;

// Inside an owner's record: int height, unsigned weight, int italic, wide face; no version.
void ReadFontData(DS_IOF_Archive& archive, FontData& font);
void WriteFontData(DS_IOF_Archive& archive, const FontData& font);

struct TextFontParams {
  // Version int (kept only in a local), then the face, size, two style values and the colour,
  // stored directly; then the transparency by the reader rule.
  void Read(DS_IOF_Archive& archive);
  void Write(DS_IOF_Archive& archive) const;

  int version = 1;
  MediaParamT<qvk_string> face;
  MediaParamT<unsigned int> size;
  MediaParamT<int> style1;
  MediaParamT<int> style2;
  SmartCOLORREF colour;
};

struct TextParams {
  // Version int (kept only in a local; the stored version stays 2), the text, the font, the
  // vertical and horizontal alignment and, from version 2, the third int; the text and the ints by
  // the reader rule.
  void Read(DS_IOF_Archive& archive);
  // Always writes all three ints.
  void Write(DS_IOF_Archive& archive) const;

  int version = 2;
  MediaParamT<qvk_string> text;
  TextFontParams font;
  // 0, 1, 2: start, middle, end of the free space (value × 0.5 of it).
  MediaParamT<int> verticalAlignment;
  MediaParamT<int> horizontalAlignment;
  MediaParamT<int> third;
};

// One optional colour layer: enabled, colour with opacity, and an amount (the shadow's offset).
struct TextColorParams {
  // Enabled and colour stored directly, the transparency by the reader rule, the amount directly.
  void Read(DS_IOF_Archive& archive);
  void Write(DS_IOF_Archive& archive) const;

  MediaParamT<int> enabled;
  SmartCOLORREF colour;
  MediaParamT<unsigned int> amount;
};

struct TextGlyph {
  uint32_t code = 0;
  float placement[4] = {};
  bool flag = false;
  int entryVersion = 2;
};

struct TextGlyphLayout {
  // Version (local); the origin; the glyph count and glyphs (each with its own entry version, the
  // flag byte only from entry version 2); the first line value, the second from version 2, the
  // third from version 3.
  void Read(DS_IOF_Archive& archive);
  void Write(DS_IOF_Archive& archive) const;

  float origin[3] = {};
  std::vector<TextGlyph> glyphs;
  float lineValues[3] = {};
  int version = 3;
};

struct LightParams {
  LightParams() { intensity.Configure(0.01f, 0.0f, 100); }

  // Version (local); ambient and the two light angles stored directly; from version 2 the
  // intensity percent by the reader rule.
  void Read(DS_IOF_Archive& archive);
  void Write(DS_IOF_Archive& archive) const;

  // A grey level 0..255.
  MediaParamT<unsigned int> ambient;
  MediaParamT<unsigned int> firstAngle{90};
  MediaParamT<unsigned int> secondAngle{90};
  UINTSclaleTo<float> intensity;
  int version = 2;
};
