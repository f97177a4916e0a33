#pragma once
// Texture sources: the stored description of the picture a particle node, a particle-tree leaf or a
// node option draws. Whatever the kind, the pictures shown are the images of the source's link list,
// which the document stores; the kind-specific values are read, kept and cloned.
//
// Record of a kind X (version 1, not checked):
//   X's class name, u32 version; X's own fields (u32 for unsigned values and the raw value of a scaled
//   one, i32 for ints; the text kind: the text, then the font and colour records); then
//   "QVK_TextureSRC", u32 version (ignored); then the named-file-link record.
//
// QVK_AlerterTextureSRC, the parameter through which owners hold a source, shares the source, loads
// one decoded image per link through the current document, premultiplies their alpha once and steps
// their frames with its own clock. Its record (inside the owner's, no class name of its own): the
// source by class name, u32 speed raw value, i32 direction.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/handle_params.h"
#include "core/iof_item.h"
#include "core/media_param.h"
#include "core/safe_ptr.h"
#include "core/scaled_param.h"
#include "core/text_params.h"
#include "document/file_link.h"
#include "document/loaded_image.h"
#include "platform/image/d3dx_image.h"

class DS_IOF_Archive;
class QVK_AlerterTextureSRC;

class QVK_TextureSRC : public DS_NamedFileLinkData, public DS_IOF_Item {
 public:
  // One image link named by the braced text of a fresh GUID, id 0 (the name of a picture the document
  // stores as a GUID image); it is also the second link.
  QVK_TextureSRC();
  QVK_TextureSRC(const QVK_TextureSRC& other) = default;
  QVK_TextureSRC& operator=(const QVK_TextureSRC&) = delete;
  ~QVK_TextureSRC() override = default;

  // Slots after the destructor and Write, in order.
  virtual void Notify3() {}
  // Owners hand over their parameter after reading; no kind uses it.
  virtual void SetOwner(QVK_AlerterTextureSRC* owner) {}
  virtual bool Query5() const { return false; }
  // Whether the authoring side drew the pictures itself (rather than taking a file or a resource).
  virtual bool IsGenerated() const = 0;
  virtual bool QueryFlag6() const = 0;
  // A new source of the same kind with copies of the link list and of every own value.
  virtual std::unique_ptr<QVK_TextureSRC> Clone() const = 0;

 protected:
  // The base part of the record: the "QVK_TextureSRC" header, then the named-file-link record.
  void ReadBase(DS_IOF_Archive& archive);
  // A source of exactly the images `data` names, with its atlas, origin and flags (no GUID link).
  explicit QVK_TextureSRC(const DS_NamedFileLinkData& data) : DS_NamedFileLinkData(data), DS_IOF_Item() {}
};

namespace texture_source_detail {

// Clone for a kind whose copy constructor copies everything it holds.
template <class Kind, bool Generated, bool Flag6>
class KindOf : public QVK_TextureSRC {
 public:
  KindOf() = default;
  bool IsGenerated() const override { return Generated; }
  bool QueryFlag6() const override { return Flag6; }
  std::unique_ptr<QVK_TextureSRC> Clone() const override {
    return std::make_unique<Kind>(static_cast<const Kind&>(*this));
  }

 protected:
  explicit KindOf(const DS_NamedFileLinkData& data) : QVK_TextureSRC(data) {}
};

}  // namespace texture_source_detail

// A picture file.
class QVK_ImgFileTex : public texture_source_detail::KindOf<QVK_ImgFileTex, false, true> {
 public:
  void ReadBody(DS_IOF_Archive& archive, uint32_t version) { ReadBase(archive); }
};

// A resource of a module.
class QVK_ResIDTex : public texture_source_detail::KindOf<QVK_ResIDTex, false, false> {
 public:
  QVK_ResIDTex() = default;
  // The images `data` names (module resources by id, as built-in defaults and records of old
  // versions give them), with its atlas, origin and flags.
  explicit QVK_ResIDTex(const DS_NamedFileLinkData& data) : KindOf(data) {}
  void ReadBody(DS_IOF_Archive& archive, uint32_t version) { ReadBase(archive); }
};

// A picture the authoring side made otherwise.
class QVK_CustomTexure : public texture_source_detail::KindOf<QVK_CustomTexure, true, true> {
 public:
  void ReadBody(DS_IOF_Archive& archive, uint32_t version) { ReadBase(archive); }
};

// A soft circle: two unsigned values and an int, in record order.
class QVK_SoftCircleTex : public texture_source_detail::KindOf<QVK_SoftCircleTex, true, true> {
 public:
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamTB<unsigned int> firstValue;
  MediaParamTB<unsigned int> secondValue;
  MediaParamTB<int> thirdValue;
};

// A polygon: two unsigned values, a scaled value (scale 1, offset 0), two ints, in record order.
class QVK_PolygonTex : public texture_source_detail::KindOf<QVK_PolygonTex, true, true> {
 public:
  QVK_PolygonTex() { scaledValue.Configure(1.0f, 0.0f, 0); }
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamTB<unsigned int> firstValue;
  MediaParamTB<unsigned int> secondValue;
  UINTSclaleTo<float> scaledValue;
  MediaParamTB<int> fourthValue;
  MediaParamTB<int> fifthValue;
};

// A text: the text, its font and its colour layer.
class QVK_TextTexure : public texture_source_detail::KindOf<QVK_TextTexure, true, true> {
 public:
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamTB<qvk_string> text;
  TextFontParams font;
  TextColorParams colour;
};

// Registers the six kinds in the texture-source registry.
void RegisterTextureSourceClasses();

// Premultiplies the top level of a managed A8R8G8B8 texture: every texel's blue, green and red become
// trunc(channel x alpha / 256); alpha is kept. A DXT1 texture needs nothing and answers true; any
// other format (or a level that cannot be locked) answers false.
bool PremultiplyTextureAlpha(IDirect3DTexture9* texture);

// The private-data tag of a texture whose alpha has been premultiplied (a 2-byte value 1).
inline constexpr GUID kPremultipliedTag{
    0xFC4E11FD, 0x5193, 0x4726, {0xBE, 0x4E, 0xFC, 0x16, 0x6E, 0x3E, 0x43, 0x5C}};

class QVK_AlerterTextureSRC : public MediaParamT<DS_SafePtr<QVK_TextureSRC>> {
 public:
  // Speed raw 100 in percent (1.0), direction 0, no images.
  QVK_AlerterTextureSRC() { speed.Configure(0.01f, 0.0f, 100); }

  // Reads the parameter's part of the owner's record.
  void Read(DS_IOF_Archive& archive);
  // Replaces the images: one per link of the source, decoded through the current document with
  // `filter` (an empty image for a link that resolves to nothing, or when no document is current).
  // With atlas mode 0 the speed's float becomes its raw value (cells per second). Returns true.
  bool LoadFrames(DWORD filter);
  // Notes each link of the source as a picture the object decodes with `filter` as it is made (NotePictureAhead):
  // the owner's reader calls it with the filter its object calls LoadFrames with.
  void NoteFrames(DWORD filter) const;
  // Premultiplies every frame texture once (a texture shared by several sources is done once) and tags
  // it; with the source's premultiplied flag the textures are only tagged.
  void MarkTextures();
  // Advances the clock by speed x min(dt, 0.2 s) and steps every image's frames to it, forward for
  // direction 0, else backward.
  void Advance(float dt);
  // A copy of image `index`; an empty image (no frames) for an index outside the list.
  LoadedImage GetImage(int index) const;

  MediaSpeedParam speed;
  float lastStep = 0.0f;
  float clock = 0.0f;
  float rawTime = 0.0f;
  MediaParamT<int> direction{0};
  std::vector<LoadedImage> images;
};
