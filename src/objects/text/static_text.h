#pragma once
// Static text, scrolling text and text links on the single-object branch: a static object's quad
// showing pictures made when the project was authored, picture 0 the text and picture 1 a background
// layer, drawn with effect 198 of the resource module (techniques "Main" and "Shadow"; parameters
// "Texture", "Shift", "Color").
//
// Record "DS_StaticText", version 1: a stored text block (two wide strings, uint, int, int, colour,
// int, int, int, colour, uint, uint, int, colour, uint), int shadow on, the shadow colour (u32, uint
// transparency), uint shadow distance (texels of picture 0), uint shadow direction (degrees), two
// further colours with transparency and two uints, then the "QVK_StaticObject" record.
// "DS_ScrollingTex", version 1: int direction, then the "DS_StaticText" record.
// "DS_TextLink", version 1: uint target slide (0-based), then the "DS_StaticText" record.
#include <cstdint>
#include <memory>
#include <string>

#include "core/angle_param.h"
#include "core/colour_param.h"
#include "objects/single/single_objects.h"

class DS_IOF_Archive;

// The text block of the record, kept and copied only.
struct StaticTextBlock {
  std::u16string text1, text2;
  uint32_t unsigned1 = 0;
  int32_t int1 = 0, int2 = 0;
  uint32_t colour1 = 0;
  int32_t int3 = 0, int4 = 0, int5 = 0;
  uint32_t colour2 = 0;
  uint32_t unsigned2 = 0, unsigned3 = 0;
  int32_t int6 = 0;
  uint32_t colour3 = 0;
  uint32_t unsigned4 = 0;
};

class DS_StaticText : public QVK_StaticObject {
 public:
  static constexpr uint32_t kEffectId = 198;

  DS_StaticText() = default;
  DS_StaticText(const DS_StaticText&) = default;

  // The effect becomes module effect 198; then the single quad's attach: one layer holding the quad
  // (B, A, D, C) with the picture's texture coordinates (the scrolling text's own UpdateQuad).
  void Attach(QVK_ParticleSystemMech* object) override;
  // Picture 1 unshifted, then the text: its shadow when on, then the text itself.
  void Render(DS_2D_Light& renderer, int& captures) override;
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  virtual void ReloadTextures() { appearance.LoadTextures(); }

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  void ReadTextRecord(DS_IOF_Archive& archive);

 protected:
  // The shadow pass (when on and picture 0 has a size) and the text pass, both shifted by `shift`.
  void DrawText(const float shift[2]);
  // The texture of picture `index`'s current frame; null without one.
  IDirect3DTexture9* Picture(size_t index) const;

 public:
  StaticTextBlock block;
  MediaParamT<int> shadowOn;
  SmartCOLORREF shadowColour{0};
  MediaParamT<unsigned int> shadowDistance;
  MediaDirection shadowDirection;
  SmartCOLORREF colour4{0}, colour5{0};
  MediaParamT<unsigned int> unsigned5, unsigned6;
};

class DS_ScrollingTex : public DS_StaticText {
 public:
  DS_ScrollingTex() = default;
  DS_ScrollingTex(const DS_ScrollingTex&) = default;

  // The base reset, then the start offset of the direction.
  void Reset() override;
  // The clock, the colours at the time line's alpha, and one step of the scroll: the text crosses
  // its window once per time-line cycle; a hidden or cycle-less time line starts it again.
  void Advance(float time) override;
  // Only the text passes, shifted along the scroll.
  void Render(DS_2D_Light& renderer, int& captures) override;
  // The window span from picture 0 and the quad, then the quad with that window's coordinates.
  void UpdateQuad() override;
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  // Picture 0's u and v extents (1 without a picture).
  float ExtentU() const;
  float ExtentV() const;
  bool AlongV() const { return direction.value == 0 || direction.value == 1; }

  MediaParamT<int> direction;  // 0, 1 along v; 2, 3 along u; odd values run the other way
  float scrollOffset = 0.0f;
  float scrollSpeed = 0.0f;  // per second, recomputed by Advance
  float unusedFloat = 0.0f;
  float span = 0.0f;  // the window's extent along the scroll
};

class DS_TextLink : public DS_StaticText {
 public:
  DS_TextLink() = default;
  DS_TextLink(const DS_TextLink&) = default;

  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  // The window point through the render context's inverse view and spare matrices, inside the
  // rectangle of corners A and D (edges included).
  bool HitTest(float x, float y) const;
  // The hand cursor over a shown link (1); 0 otherwise.
  int OnMouseHover(int x, int y) override;
  // A click on a shown link jumps to its slide.
  void OnClick(int x, int y) override;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<unsigned int> targetSlide;
};
