/*
 * Reads stored picture descriptions and turns their links into animated textures with
 * premultiplied alpha. Each reader takes its kind's own fields first and the shared base part
 * last, so the order of the reads is the record format. An owner's parameter goes through Read,
 * then LoadFrames, then MarkTextures, which works on the frames LoadFrames left in the image list.
 * Advance then steps all those images from one shared clock.
 */
#include "document/texture_source.h"

#include <algorithm>

#include "core/archive.h"
#include "core/class_registry.h"
#include "document/doc_res_manager.h"
#include "document/pictures_ahead.h"

// --- sources ---

QVK_TextureSRC::QVK_TextureSRC() {
  DS_ImageFileLink link;
  link.path = platform::GuidToString(platform::NewGuid());
  link.id = 0;
  links.assign(1, link);
  secondPath = link.path;
  secondId = 0;
}

void QVK_TextureSRC::ReadBase(DS_IOF_Archive& archive) {
  // Name and version are read only to move the stream past the header; neither is checked.
  qvk_string baseName;
  uint32_t baseVersion = 0;
  archive.ReadClassHeader(baseName, baseVersion);
  ReadNamedFileLinkData(archive, *this);
}

void QVK_SoftCircleTex::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  DS_IOF_Virtual& in = *archive.stream;
  in.ReadUInt(firstValue.value);
  in.ReadUInt(secondValue.value);
  in.ReadInt(thirdValue.value);
  ReadBase(archive);
}

void QVK_PolygonTex::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  DS_IOF_Virtual& in = *archive.stream;
  in.ReadUInt(firstValue.value);
  in.ReadUInt(secondValue.value);
  // The raw value goes through SetValue rather than straight into the field, as the plain
  // parameters' values do, so the scaled result follows it.
  unsigned int raw = scaledValue.value;
  in.ReadUInt(raw);
  scaledValue.SetValue(raw);
  in.ReadInt(fourthValue.value);
  in.ReadInt(fifthValue.value);
  ReadBase(archive);
}

void QVK_TextTexure::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  archive.stream->ReadWString(text.value);
  font.Read(archive);
  colour.Read(archive);
  ReadBase(archive);
}

// The strings are the class names as records store them, odd spellings included; changing one
// would leave stored sources of that kind without a reader.
void RegisterTextureSourceClasses() {
  RegisterReader<QVK_ResIDTex>(u"QVK_ResIDTex");
  RegisterReader<QVK_ImgFileTex>(u"QVK_ImgFileTex");
  RegisterReader<QVK_SoftCircleTex>(u"QVK_SoftCircleTex");
  RegisterReader<QVK_TextTexure>(u"QVK_TextTexure");
  RegisterReader<QVK_PolygonTex>(u"QVK_PolygonTex");
  RegisterReader<QVK_CustomTexure>(u"QVK_CustomTexure");
}

// --- premultiplied alpha ---

bool PremultiplyTextureAlpha(IDirect3DTexture9* texture) {
  if (texture == nullptr) return false;
  D3DSURFACE_DESC desc;
  if (FAILED(texture->GetLevelDesc(0, &desc))) return false;
  // True without touching a texel, so MarkTextures tags the texture as done.
  if (desc.Format == D3DFMT_DXT1) return true;
  if (desc.Format != D3DFMT_A8R8G8B8) return false;
  D3DLOCKED_RECT locked;
  if (FAILED(texture->LockRect(0, &locked, nullptr, 0)) || locked.pBits == nullptr) return false;
  for (uint32_t y = 0; y < desc.Height; ++y) {
    // Rows are found by Pitch, which may be larger than four bytes times the width.
    uint8_t* texel = static_cast<uint8_t*>(locked.pBits) + static_cast<ptrdiff_t>(y) * locked.Pitch;
    for (uint32_t x = 0; x < desc.Width; ++x, texel += 4) {
      // Bytes B, G, R, A; the factor is alpha / 256, so full alpha takes 255 to 254.
      const float factor = static_cast<float>(texel[3]) * 0.00390625f;
      // With alpha 128 the factor is 0.5 and a channel of 201 becomes 100; a second pass would
      // darken it to 50, hence the tag in MarkTextures.
      for (int channel = 0; channel < 3; ++channel)
        texel[channel] = static_cast<uint8_t>(static_cast<float>(texel[channel]) * factor);
    }
  }
  texture->UnlockRect(0);
  return true;
}

// --- the parameter ---

void QVK_AlerterTextureSRC::Read(DS_IOF_Archive& archive) {
  Assign(DS_SafePtr<QVK_TextureSRC>(archive.ReadObject<QVK_TextureSRC>().release()));
  unsigned int raw = speed.value;
  archive.stream->ReadUInt(raw);
  speed.SetValue(raw);
  archive.stream->ReadInt(direction.value);
}

bool QVK_AlerterTextureSRC::LoadFrames(DWORD filter) {
  images.clear();
  const QVK_TextureSRC* source = value.Get();
  if (source == nullptr) return true;
  DS_DocResManager* document = CurrentDocument();
  for (const DS_ImageFileLink& link : source->links) {
    const DS_ImageFileLink copy(link);
    // A link without a picture still adds an empty image, so that image i keeps belonging to link
    // i.
    images.push_back(document != nullptr ? document->GetImage(copy, filter, {}) : LoadedImage());
  }
  // The raw speed is kept and only its scale changes: raw 100 now means 100 instead of 1.0.
  if (source->atlasMode.value == 0) speed.Configure(1.0f, 0.0f, speed.value);
  return true;
}

void QVK_AlerterTextureSRC::NoteFrames(DWORD filter) const {
  if (const QVK_TextureSRC* source = value.Get()) {
    for (const DS_ImageFileLink& link : source->links) NotePictureAhead(link, filter);
  }
}

void QVK_AlerterTextureSRC::MarkTextures() {
  const QVK_TextureSRC* source = value.Get();
  const bool premultiplied = source != nullptr && source->premultiplied;
  const uint16_t marked = 1;
  for (const LoadedImage& image : images) {
    for (const TextureRef& frame : image.frames) {
      if (!frame) continue;
      // A texture without the tag leaves `tag` at 0. One that can't be converted is skipped
      // untagged, so a later call tries it again.
      if (!premultiplied) {
        uint16_t tag = 0;
        DWORD size = sizeof tag;
        frame->GetPrivateData(kPremultipliedTag, &tag, &size);
        if (tag == marked || !PremultiplyTextureAlpha(frame.Get())) continue;
      }
      frame->SetPrivateData(kPremultipliedTag, &marked, sizeof marked, 0);
    }
  }
}

void QVK_AlerterTextureSRC::Advance(float dt) {
  rawTime += dt;
  // Only the animation step is capped: at speed 1.0 a dt of 0.5 adds 0.2 to the clock but 0.5 to
  // rawTime.
  lastStep = speed.result * std::min(dt, MediaSpeedParam::kMaxStep);
  clock += lastStep;
  for (LoadedImage& image : images) {
    if (direction.value == 0)
      image.Update(clock);
    else
      image.UpdateBackward(clock);
  }
}

LoadedImage QVK_AlerterTextureSRC::GetImage(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= images.size()) return LoadedImage();
  return images[static_cast<size_t>(index)];
}
