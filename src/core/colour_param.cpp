/*
 * Reads, writes, derives and converts colour parameters. The HSB colour listens to its own three
 * parameters, so a change in one of them leads to Recompute, which refreshes the derived floats.
 * The list and gradient blocks start with default entries, from which ColorAt picks or blends a
 * COLORREF; ColorrefToD3DColor repacks such a value for vertices. Each write function emits its
 * fields in the order its read function takes them.
 */
#include "core/colour_param.h"

#include <cmath>

#include "core/archive.h"
#include "core/param_read.h"

namespace {

uint32_t Channel(uint32_t colour, int shift) {
  return (colour >> shift) & 0xFF;
}

// A channel value as a byte: x = value / 255; 255 from 1 up, 0 from 0 down, else x × 255 + 0.5.
uint32_t UnitByte(float value) {
  const float x = value / 255.0f;
  if (x >= 1.0f) return 255;
  // Written as a negated test so that NaN also gives 0 and never reaches the cast.
  if (!(x > 0.0f)) return 0;
  return static_cast<uint32_t>(x * 255.0f + 0.5f);
}

// An interpolated channel, truncated and kept inside 0..255.
uint32_t ClampedChannel(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  return static_cast<uint32_t>(value);
}

}  // namespace

void ReadSmartCOLORREF(DS_IOF_Archive& archive, SmartCOLORREF& colour) {
  archive.stream->ReadULong(colour.value);
  ReadAndNotify(archive, colour.opacity);
}

void WriteSmartCOLORREF(DS_IOF_Archive& archive, const SmartCOLORREF& colour) {
  archive.stream->WriteULong(colour.value);
  archive.stream->WriteUInt(colour.opacity.value);
}

SmartColorHSB::SmartColorHSB() {
  Listen();
}

// The derived colour is copied along with its three sources, so the two agree without a Recompute.
SmartColorHSB::SmartColorHSB(const SmartColorHSB& other)
    : MediaControl(),
      hue(other.hue),
      saturation(other.saturation),
      brightness(other.brightness),
      colour(other.colour) {
  Listen();
}

SmartColorHSB::~SmartColorHSB() {
  // Leave the parameters before they go, so that none of them calls back into this object while it
  // is being taken apart.
  brightness.RemoveListener(this);
  saturation.RemoveListener(this);
  hue.RemoveListener(this);
}

void SmartColorHSB::Listen() {
  hue.AddListener(this);
  saturation.AddListener(this);
  brightness.AddListener(this);
}

void SmartColorHSB::SetHSB(uint32_t hueDegrees, uint32_t saturationPercent, uint32_t brightnessPercent) {
  hue.Assign(hueDegrees);
  saturation.Assign(saturationPercent);
  brightness.Assign(brightnessPercent);
  // The silent stores above do not reach OnParamChanged, so the colour is refreshed here, once for
  // all three values.
  Recompute();
}

void SmartColorHSB::Recompute() {
  const float s = static_cast<float>(saturation.value) * 0.01f;
  const float v = static_cast<float>(brightness.value) * 0.01f;
  colour[3] = 1.0f;
  // Without saturation the hue has no influence: the result is a grey of level v.
  if (s == 0.0f) {
    colour[0] = colour[1] = colour[2] = v;
    return;
  }
  const float h = static_cast<float>(hue.value % 360) / 60.0f;
  // Hue 90 at full saturation and brightness gives h = 1.5, i = 1 and f = 0.5, hence p = 0, q =
  // 0.5 and the colour (0.5, 1, 0).
  const int i = static_cast<int>(std::floor(h));
  const float f = h - static_cast<float>(i);
  const float p = (1.0f - s) * v;
  const float q = (1.0f - f * s) * v;
  const float t = (1.0f - (1.0f - f) * s) * v;
  switch (i) {
    case 0: colour[0] = v, colour[1] = t, colour[2] = p; break;
    case 1: colour[0] = q, colour[1] = v, colour[2] = p; break;
    case 2: colour[0] = p, colour[1] = v, colour[2] = t; break;
    case 3: colour[0] = p, colour[1] = q, colour[2] = v; break;
    case 4: colour[0] = t, colour[1] = p, colour[2] = v; break;
    // Sector 5, since the modulo keeps h below 6.
    default: colour[0] = v, colour[1] = p, colour[2] = q; break;
  }
}

SmartGradientColor::SmartGradientColor() {
  // Keys go in by ascending position, the order that ColorAt's search for the first later key
  // relies on.
  InsertAt(0, {0.0f, 0xFFFFFF});
  InsertAt(1, {0.5f, 0x7F7F7F});
  InsertAt(2, {1.0f, 0x000000});
}

ColorListPrm::ColorListPrm() {
  InsertAndSelect<uint32_t>(colours, 0, kColorrefWhite);
  InsertAndSelect<uint32_t>(colours, 1, 0x000000);
}

void ReadColorListPrm(DS_IOF_Archive& archive, ColorListPrm& block) {
  ReadVersionInt(archive);
  ReadULongVector(archive, block.colours.value);
  archive.stream->ReadInt(block.mode.value);
  archive.stream->ReadInt(block.randomPick.value);
  ReadAndNotify(archive, block.opacity);
}

void WriteColorListPrm(DS_IOF_Archive& archive, const ColorListPrm& block) {
  archive.stream->WriteInt(1);
  archive.stream->WriteULong(static_cast<uint32_t>(block.colours.value.size()));
  for (uint32_t colour : block.colours.value) archive.stream->WriteULong(colour);
  archive.stream->WriteInt(block.mode.value);
  archive.stream->WriteInt(block.randomPick.value);
  archive.stream->WriteUInt(block.opacity.value);
}

ColorGradientPrm::ColorGradientPrm() {
  colours.InsertAt(0, kColorrefWhite);
}

uint32_t ColorGradientPrm::ColorAt(float t) const {
  if (mode.value == 1) {
    if (t < 0.0f || t > 1.0f) return 0;
    const auto& keys = gradient.value.second;
    // Starts at 1 so that a key before k exists; with fewer than two keys the loop does not run
    // and the result is black.
    for (size_t k = 1; k < keys.size(); ++k) {
      if (!(t < keys[k].first)) continue;
      const auto& [p0, c0] = keys[k - 1];
      const auto& [p1, c1] = keys[k];
      // With the default keys, t = 0.25 gives s = 0.5, and each channel becomes (127 − 255) × 0.5
      // + 255 = 191, so the result is 0xBFBFBF.
      const float s = (t - p0) / (p1 - p0);
      uint32_t result = 0;
      for (int shift : {0, 8, 16}) {
        const float a = static_cast<float>(Channel(c0, shift));
        const float b = static_cast<float>(Channel(c1, shift));
        result |= ClampedChannel((b - a) * s + a) << shift;
      }
      return result;
    }
    return 0;
  }
  const auto& list = colours.value.second;
  // Must come before the arithmetic below, where size() - 1 would wrap round for an empty list.
  if (list.empty()) return kColorrefWhite;
  const double position = std::floor(static_cast<double>(list.size() - 1) * t + 0.5);
  const double last = static_cast<double>(list.size() - 1);
  // The range is checked in double before the cast, because a negative or huge position has no
  // valid size_t value; NaN gives index 0. With three colours, t = 0.25 gives floor(2 × 0.25 +
  // 0.5) = 1, the middle one.
  const size_t index = !(position > 0.0) ? 0 : position >= last ? list.size() - 1 : static_cast<size_t>(position);
  return list[index];
}

// Red and blue swap places between the two layouts: colour 0x0000FF with alpha 255 becomes
// 0xFFFF0000.
uint32_t ColorrefToD3DColor(uint32_t colour, float alpha) {
  const uint32_t red = UnitByte(static_cast<float>(Channel(colour, 0)));
  const uint32_t green = UnitByte(static_cast<float>(Channel(colour, 8)));
  const uint32_t blue = UnitByte(static_cast<float>(Channel(colour, 16)));
  return UnitByte(alpha) << 24 | red << 16 | green << 8 | blue;
}
