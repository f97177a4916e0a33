#pragma once
// Text scene items whose pictures were made when the project was authored: QVK_Text (the text's
// parameters) and its render object QVK_TextObj, which owns a copy of the item and hands it the frame's
// time and drawing; and the flat text QVK_2DTex: three stored pictures (the text, a text-effect picture
// and a background) mapped texel for texel onto one-cell grids over the item's region and drawn with one
// effect, with a drop shadow, a colour or picture fill and eight kinds of fade driven by its time line.
//
// Records (the class name and version of each have been read by the caller):
//   QVK_Text (version 1): the TextParams bundle, then a "DS_ABObj_Constructor" record.
//   QVK_2DTex (version 1): effect link (path, i64 id); region (four corners x, y, z); three
//     TextColorParams (layer 1, layer 2, shadow); u32 stored only; u32 shadow direction in degrees;
//     pictures (named file link data); i32 fill by picture; fill picture (named file link data); u32 fill
//     scale percent; u32 speed percent; two colours with opacity percent (u32, u32 each); u32, u32 stored
//     only; i32 fade-in kind; i32 fade-out kind; a time line object record; then a "QVK_Text" record.
//
// Fade kinds (both directions): 1 the alpha rises from 0; 2 and 3 a window wipes over the text from the
// left or the right, 4 and 5 from below or above; 6, 7 and 8 the text opens from its centre, upwards
// and downwards (6), to the left and right (7) or as a growing rectangle (8) (see the effect in
// resources/common_res/effects/flat_text.fx); other kinds show the text at once.
#include <array>
#include <memory>
#include <vector>

#include "core/angle_param.h"
#include "core/colour_param.h"
#include "core/media_quad.h"
#include "core/safe_ptr.h"
#include "core/scaled_param.h"
#include "core/text_params.h"
#include "document/doc_res_manager.h"
#include "document/file_link.h"
#include "document/loaded_image.h"
#include "document/render_object.h"
#include "document/scene_item.h"
#include "render/mesh_node.h"

class DS_2D_Light;
class DS_IOF_Archive;

class QVK_Text : public DS_ABObj_Constructor {
 public:
  QVK_Text() = default;
  QVK_Text(const QVK_Text& other) = default;
  ~QVK_Text() override = default;

  // Prepares the device resources of a copy; called once by the render object.
  virtual void Attach() = 0;
  virtual void Render(DS_2D_Light& renderer) = 0;
  virtual void Advance(float t) = 0;
  virtual std::unique_ptr<QVK_Text> Clone() const = 0;

  // A QVK_TextObj around a copy of the item, attached and reset.
  std::unique_ptr<DS_ABObj> CreateRenderObj() override;

  // Reads a whole "QVK_Text" record (class name, version, bundle, base record).
  void ReadTextRecord(DS_IOF_Archive& archive);

  TextParams text;
};

class QVK_TextObj : public DS_ABObj {
 public:
  explicit QVK_TextObj(std::unique_ptr<QVK_Text> item);

  void Draw(DS_2D_Light& renderer) override;
  void Advance(float total) override;

  QVK_Text& Text() { return static_cast<QVK_Text&>(*item); }
};

// The start and end of one fade value.
struct FadeRange {
  std::array<float, 2> start{};
  std::array<float, 2> end{};

  // (end − start) × p + start, per component.
  std::array<float, 2> At(float p) const;
};

// The fade values of one direction: alpha, shift and fade position.
struct FadeRanges {
  FadeRange alpha{{1.0f, 1.0f}, {1.0f, 1.0f}};
  FadeRange shift;
  FadeRange position;
};

class QVK_2DTex : public QVK_Text {
 public:
  static constexpr int kPictureText = 0;
  static constexpr int kPictureEffect = 1;
  static constexpr int kPictureBackground = 2;

  // Speed 100 percent, fill scale 100 percent, a fresh random time line.
  QVK_2DTex();
  // Every parameter copied; the effect and the pictures shared (a reference each), the mesh nodes
  // share their buffers, the time line is shared.
  QVK_2DTex(const QVK_2DTex& other);
  ~QVK_2DTex() override = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  // The effect, the two grids, the time line in the timing's random slot, the fill picture (when its
  // list holds exactly one link), then the geometry.
  void Attach() override;
  void Render(DS_2D_Light& renderer) override;
  // The item's clock (steps of at most 0.2 s times the speed) and the fill picture's frames; the effect asked
  // for again when the fill or the shadow changed since (the techniques the text draws with follow them).
  void Advance(float t) override;
  // The effect of the link for the techniques the text draws with: "Background", "Shadow" with the shadow
  // on, and its fill ("MainTexFill" by picture, else "MainColorFill"); the class's own when the link gives
  // no such effect.
  void LoadEffect();
  // Which fill and whether the shadow: what the techniques the text draws with depend on.
  int EffectModes() const { return (fillByPicture.value != 0 ? 1 : 0) | (shadow.enabled.value != 0 ? 2 : 0); }
  std::unique_ptr<QVK_Text> Clone() const override { return std::make_unique<QVK_2DTex>(*this); }

  // Loads the pictures without filtering, then sets the texel scales, the alignment offsets, the
  // grids' corners and the fade ranges (nothing without a picture).
  void SetUpGeometry();
  // The fade ranges of the two kinds, from the geometry's scales and offsets.
  void SetUpFades();
  // Alpha, shift and fade position of the time line's current state and alpha.
  void CurrentFade(float& alpha, std::array<float, 2>& shift, std::array<float, 2>& position) const;

  DS_HLSLEffectFile effectLink;
  MediaQuad region;  // A, B, C, D; A and D opposite
  TextColorParams layer1, layer2, shadow;
  MediaParamT<unsigned int> stored1;
  MediaDirection shadowDirection;
  DS_NamedFileLink pictures;
  MediaParamT<int> fillByPicture;
  DS_NamedFileLink fillPicture;
  UINTSclaleTo<float> fillScale;
  UINTSclaleTo<float> speed;
  float lastStep = 0.0f, localTime = 0.0f, lastClock = 0.0f;
  SmartCOLORREF colour1, colour2;
  MediaParamT<unsigned int> stored2, stored3;
  MediaParamT<int> fadeInKind, fadeOutKind;

  std::vector<LoadedImage> images;
  LoadedImage fillImage;
  DS_MeshNode textNode, backgroundNode;
  EffectRef effect;
  int effectModes = 0;  // EffectModes when the effect was asked for
  float sx = 1.0f, sy = 1.0f, ex = 0.0f, ey = 0.0f;
  DS_SafePtr<QVK_Timing> timeLine;
  FadeRanges fadeIn, fadeOut;
};
