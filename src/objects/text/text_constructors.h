#pragma once
// Text shown as one sprite of the sprite-constructor framework: DS_StaticTextConstructor (a still
// text), DS_ScrollingTextConstructor (a text drawn with a scrolling technique) and
// DS_TextLinkConstructor (a text that turns the cursor into a hand and jumps to a slide when clicked).
// The picture is an image the document stores under a GUID; the font is kept for the authoring side.
//
// Records (the class name and version of each have been read by the caller):
//   DS_StaticTextConstructor (version 3): i32 A, i32 B; text; font (i32 height, u32 weight, i32
//     italic, face); v 3: picture GUID (registry text), picture name, bool flag; v 1: u32 fade-in,
//     fade-out, shown, hidden (milliseconds); then a "DS_StatBaseFXCtrl" record. A version-1 record
//     with a shown time other than 0 gets a random time line of those durations.
//   DS_ScrollingTextConstructor (version 2): u32 scroll period; i32 direction; v >= 2: f32 vertical
//     divisor, f32 horizontal divisor; then a "DS_StaticTextConstructor" record.
//   DS_TextLinkConstructor (version 1): u32 target slide; then a "DS_StaticTextConstructor" record.
//
// How "ScrollText" scrolls: the effect learns the scroll window through a parameter of our own,
// "ScrollWindow" (float4: u window, v window, u phase, v phase), set before each draw. The windows are
// computed as the phase moves (see UpdateParticle); effects that do not declare the parameter ignore it.
#include <cstdint>
#include <memory>

#include "core/text_params.h"
#include "platform/sys/guid.h"
#include "render/device_values.h"
#include "sprites/constructors/sprite_constructor.h"

class DS_StaticTextConstructor : public DS_StatBaseFXCtrl {
 public:
  DS_StaticTextConstructor();
  DS_StaticTextConstructor(const DS_StaticTextConstructor& other);
  ~DS_StaticTextConstructor() override = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  // The text record after its class name and version (the subclasses read theirs first).
  void ReadTextRecord(DS_IOF_Archive& archive, uint32_t version);
  // Reads a whole "DS_StaticTextConstructor" record.
  void ReadTextRecord(DS_IOF_Archive& archive);

  std::unique_ptr<DS_ParticleSystemCtrl> Clone() const override {
    return std::make_unique<DS_StaticTextConstructor>(*this);
  }
  // The effect, the placement of an item not placed yet, and the picture by its GUID.
  void LoadEffect() override;
  // The picture by its GUID, for an item placed already (LoadEffect gives any other a fresh GUID).
  void NotePictures() const override;
  EffectRequest OwnEffect() const override { return {u"DS_StaticTextConstructor", {"CommonVretexColor"}}; }
  // The sprite at the item's position, the picture's size, the sprite colour at the sprite opacity.
  void UpdateParticle(SpriteInstance& sprite) override;
  // Modulating stage states, technique "CommonVretexColor", "Texture1"; draws the sprite itself.
  bool SetEffectParams(DS_2D_Light& renderer, DynamicMeshChunk& sprites) override;

  // Picture width and height in scene pixels (the item's width and height parameters).
  float PictureWidth() const { return static_cast<float>(width.value); }
  float PictureHeight() const { return static_cast<float>(height.value); }

  MediaParamT<int> integerA{0}, integerB{0};
  MediaParamT<qvk_string> text;
  FontMediaParam font;
  SmartCOLORREF colour{0};
  MediaParamT<unsigned int> unused{0};
  TextureRef picture;
  TextureRef secondReference;
  GUID pictureGuid{};
  qvk_string pictureName;
  uint8_t flag = 1;
};

class DS_ScrollingTextConstructor : public DS_StaticTextConstructor {
 public:
  DS_ScrollingTextConstructor() = default;
  DS_ScrollingTextConstructor(const DS_ScrollingTextConstructor& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::unique_ptr<DS_ParticleSystemCtrl> Clone() const override {
    return std::make_unique<DS_ScrollingTextConstructor>(*this);
  }
  // As the static text, then the scroll step and the texture ranges (a divisor of 0 counts as 1).
  void UpdateParticle(SpriteInstance& sprite) override;
  EffectRequest OwnEffect() const override { return {u"DS_ScrollingTextConstructor", {"ScrollText"}}; }
  // Technique "ScrollText", "Texture1" and "ScrollWindow"; draws the sprite itself.
  bool SetEffectParams(DS_2D_Light& renderer, DynamicMeshChunk& sprites) override;
  // The phases and windows after a step of dt seconds (the time line hidden or not).
  void ScrollStep(float dt, bool hidden);

  MediaParamT<unsigned int> period{0};
  MediaParamT<int> direction{0};
  float verticalDivisor = 0.0f, horizontalDivisor = 0.0f;
  float uPhase = 0.0f, vPhase = 0.0f;
  float uWindow = 0.0f, vWindow = 1.0f / 3.0f;
};

class DS_TextLinkConstructor : public DS_StaticTextConstructor {
 public:
  DS_TextLinkConstructor() = default;
  DS_TextLinkConstructor(const DS_TextLinkConstructor& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::unique_ptr<DS_ParticleSystemCtrl> Clone() const override {
    return std::make_unique<DS_TextLinkConstructor>(*this);
  }
  // The window point, scaled by the scene fit's factors, mapped into the scene (MapWindowToScene),
  // within half the picture's whole width and height of the position.
  bool HitTest(float x, float y) override;
  // The hand cursor and 1 over a visible link; 0 otherwise.
  int OnMouseHover(int x, int y) override;
  // Jumps to the target slide when visible and hit.
  void OnClick(int x, int y) override;

  MediaParamT<unsigned int> targetSlide{0};
};
