#pragma once
// Colour parameters. Stored colours are COLORREF values, 0x00BBGGRR (red in the low byte); vertex
// colours are D3DCOLOR values, 0xAARRGGBB.
#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/handle_params.h"
#include "core/media_param.h"
#include "core/scaled_param.h"

class DS_IOF_Archive;

inline constexpr uint32_t kColorrefWhite = 0xFFFFFF;

// A transparency percentage as an alpha byte: 255 − 2.55 × percent, truncated (and clamped).
class OpacityParam : public UINTSclaleTo<unsigned char> {
 public:
  OpacityParam() { Configure(-2.55f, 255.0f, 0); }
};

// A colour with its transparency.
class SmartCOLORREF : public MediaParamT<uint32_t> {
 public:
  SmartCOLORREF() : MediaParamT<uint32_t>(kColorrefWhite) {}
  explicit SmartCOLORREF(uint32_t colour) : MediaParamT<uint32_t>(colour) {}

  OpacityParam opacity;
};

// The inline record of a SmartCOLORREF in its owners' records: the colour (ReadULong, stored
// directly), then the transparency (ReadUInt, by the reader rule).
void ReadSmartCOLORREF(DS_IOF_Archive& archive, SmartCOLORREF& colour);
void WriteSmartCOLORREF(DS_IOF_Archive& archive, const SmartCOLORREF& colour);

// A colour given as hue (degrees), saturation and brightness (percent). It listens to its three
// parameters, so any change recomputes `colour` (r, g, b, a, each 0..1, a always 1).
class SmartColorHSB : public MediaControl {
 public:
  SmartColorHSB();
  // Copies the three values and the derived colour; the copy listens to its own parameters.
  SmartColorHSB(const SmartColorHSB& other);
  SmartColorHSB& operator=(const SmartColorHSB&) = delete;
  ~SmartColorHSB() override;

  // Stores the three values silently (each undo snapshot follows), then recomputes `colour`.
  void SetHSB(uint32_t hueDegrees, uint32_t saturationPercent, uint32_t brightnessPercent);
  void OnParamChanged(MediaControl* sender) override { Recompute(); }

  // The sector rule of hue / 60, in single precision. The hue is taken modulo 360, so 360 is red
  // again rather than falling into the last sector's formula.
  void Recompute();

  MediaParamT<uint32_t> hue;
  MediaParamT<uint32_t> saturation;
  MediaParamT<uint32_t> brightness;
  std::array<float, 4> colour{0.0f, 0.0f, 0.0f, 1.0f};

 private:
  void Listen();
};

// Inserts `element` at `position` of a vector parameter: when the selection differs from that
// position it moves there (the selection's listeners told), then the vector's listeners are told,
// both with the null sender.
template <class T>
void InsertAndSelect(QVK_SmartVector<T>& vector, size_t position, const T& element) {
  vector.value.insert(vector.value.begin() + static_cast<std::ptrdiff_t>(position), element);
  vector.selected.SetValue(static_cast<int>(position));
  vector.NotifyListeners(nullptr);
}

// A list whose value is (selected index, elements); −1: none selected.
template <class T>
class QVK_SmartArray : public MediaParamT<std::pair<int, std::vector<T>>> {
 public:
  QVK_SmartArray() : MediaParamT<std::pair<int, std::vector<T>>>(std::pair<int, std::vector<T>>(-1, {})) {}

  // Inserts `element` before `index` (the element count appends), selects it and tells every
  // listener once; returns the index. An index outside 0..count is brought to the nearer end.
  int InsertAt(int index, const T& element) {
    auto& elements = this->value.second;
    index = index < 0 ? 0 : std::min(index, static_cast<int>(elements.size()));
    elements.insert(elements.begin() + index, element);
    this->value.first = index;
    this->NotifyListeners(nullptr);
    return index;
  }
};

// Gradient keys: (position in 0..1, COLORREF). By default white at 0, grey at 0.5, black at 1,
// with the last key selected.
class SmartGradientColor : public QVK_SmartArray<std::pair<float, uint32_t>> {
 public:
  SmartGradientColor();
};

// The colour block of particle appearances, picture nodes and tree leaves.
class ColorListPrm {
 public:
  ColorListPrm();

  // 1: blend between the first two colours; otherwise as the colour routine says.
  MediaParamT<int> mode;
  // Non-zero: the routine uses a per-particle random number instead of the age fraction.
  MediaParamT<int> randomPick;
  // White and black, the second selected.
  QVK_SmartVector<uint32_t> colours;
  OpacityParam opacity;
};

// Version (ReadInt, ignored), the colour count and colours (the list is emptied first; stored
// directly), the mode and the random switch (ReadInt each, directly), the transparency (ReadUInt,
// by the reader rule).
void ReadColorListPrm(DS_IOF_Archive& archive, ColorListPrm& block);
// Writes version 1.
void WriteColorListPrm(DS_IOF_Archive& archive, const ColorListPrm& block);

// The colour block of the colour effects: a list to choose from and keys to interpolate.
class ColorGradientPrm {
 public:
  ColorGradientPrm();

  // Mode 1: interpolates along the keys: black for t outside [0, 1] or at or beyond the last key;
  // otherwise each channel between the key before t and the first later key, truncated. Channels
  // are clamped to 0..255 before they are packed, so a t before the first key never corrupts the
  // other channels. Other modes: the list entry floor((n − 1) × t + 0.5), the index clamped to the
  // list; an empty list gives white.
  uint32_t ColorAt(float t) const;

  MediaParamT<int> mode;
  QVK_SmartArray<uint32_t> colours;
  SmartGradientColor gradient;
};

// The D3DCOLOR of a COLORREF with an alpha in 0..255: each channel / 255, clamped to [0, 1], then
// × 255 + 0.5, truncated.
uint32_t ColorrefToD3DColor(uint32_t colour, float alpha);

// Stores that D3DCOLOR into the `color` field of the four vertices of a quad.
template <class Vertex>
void SetQuadVertexColors(uint32_t colour, float alpha, Vertex* quad) {
  const uint32_t packed = ColorrefToD3DColor(colour, alpha);
  for (int i = 0; i < 4; ++i) quad[i].color = packed;
}
