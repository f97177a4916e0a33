// A show of photographs as a camera stores them, written as a project file: slides each showing a 4000 x 3000
// photograph of its own, a JPEG of some 3.5 MB, stored in the document's image table (and, as a variant, in file
// table A as well, under the same key). Variants: the last slides' photographs 6000 x 4000 PNGs of some 50 MB
// (a show mixing them with JPEGs); on every slide a text link to another slide (a show clicked through); and
// photographs in every other place a project stores pictures and an item draws them from (a static text's GUID
// picture, a rain sprite's texture in file table A, a rain sprite's animation of two photographs in the image
// table, in turns), beside each slide's own.
//
// Painting a 12-megapixel photograph takes seconds, so a few are painted (at once, on threads) and the slides take
// turns with them, each storing its own copy with a comment that names the slide and the place: no two places
// store the same bytes, and every copy decodes as its original does. The project is made with a 20-byte
// placeholder where each photograph goes and the file gets the photograph in its place as it is written, so that a
// show of a gigabyte never stands in memory whole.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive_writer/records_document.h"
#include "archive_writer/records_objects.h"
#include "archive_writer/records_resources.h"
#include "common/photo_project.h"

namespace bench {

inline constexpr int kShowPhotoWidth = 4000, kShowPhotoHeight = 3000;
inline constexpr float kShowPhotoGrain = 0.1f;  // a JPEG of some 3.5 MB at that size
inline constexpr int kDistinctShowPhotos = 3;
inline constexpr int kShowPngWidth = 6000, kShowPngHeight = 4000;  // a PNG of some 50 MB
inline constexpr int kDistinctShowPngs = 2;

struct PhotoShow {
  int slides = 3;
  bool alsoInTableA = false;  // each photograph stored in file table A too
  float show = 1.0f;          // seconds between the fade-in and the fade-out
  float fade = 0.5f;          // seconds of each fade
  int pngSlides = 0;          // the last slides whose photograph is a PNG (PaintShowPngs)
  int linkStep = 0;           // when not 0, each slide i shows a text link to slide (i + linkStep) % slides
  bool everyPlace = false;    // each slide also draws a photograph from another place, in turns
};

// The photographs the slides take turns with: JPEGs, and the PNGs of the slides that show PNGs.
struct ShowPhotos {
  std::vector<std::vector<uint8_t>> jpegs;
  std::vector<std::vector<uint8_t>> pngs;
};

// The photographs the slides take turns with, each another landscape.
inline std::vector<std::vector<uint8_t>> PaintShowPhotos(int count = kDistinctShowPhotos) {
  std::vector<std::vector<uint8_t>> photos(static_cast<size_t>(count));
  std::vector<std::thread> painters;
  for (int i = 0; i < count; ++i)
    painters.emplace_back([&photos, i] {
      photos[static_cast<size_t>(i)] =
          PaintPhotoJpeg(kShowPhotoWidth, kShowPhotoHeight, kShowPhotoGrain, static_cast<uint32_t>(i + 1));
    });
  for (std::thread& painter : painters) painter.join();
  return photos;
}

// The PNG photographs, painted as PaintShowPhotos paints the JPEGs.
inline std::vector<std::vector<uint8_t>> PaintShowPngs(int count = kDistinctShowPngs) {
  std::vector<std::vector<uint8_t>> photos(static_cast<size_t>(count));
  std::vector<std::thread> painters;
  for (int i = 0; i < count; ++i)
    painters.emplace_back([&photos, i] {
      photos[static_cast<size_t>(i)] =
          PaintPhotoPng(kShowPngWidth, kShowPngHeight, kShowPhotoGrain, static_cast<uint32_t>(i + 11));
    });
  for (std::thread& painter : painters) painter.join();
  return photos;
}

// `jpeg` with a comment segment naming `slide` (and `place`, when not 0) after its header segment (the JFIF
// segment stb writes), or right after its start marker where it has none.
inline std::vector<uint8_t> PhotoOfSlide(const std::vector<uint8_t>& jpeg, int slide, int place = 0) {
  size_t at = 2;
  if (jpeg.size() > 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0)
    at = std::min(jpeg.size(), static_cast<size_t>(4 + (jpeg[4] << 8 | jpeg[5])));
  std::string text = "slide " + std::to_string(slide);
  if (place != 0) text += " place " + std::to_string(place);
  const size_t length = text.size() + 2;  // the length counts itself
  std::vector<uint8_t> photo(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(at));
  photo.insert(photo.end(), {0xFF, 0xFE, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 0xFF)});
  photo.insert(photo.end(), text.begin(), text.end());
  photo.insert(photo.end(), jpeg.begin() + static_cast<ptrdiff_t>(at), jpeg.end());
  return photo;
}

namespace photo_show_detail {

inline uint32_t Crc32(const uint8_t* bytes, size_t size, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void PutBigEndian(std::vector<uint8_t>& out, uint32_t value) {
  out.insert(out.end(), {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                         static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

}  // namespace photo_show_detail

// `png` with a text chunk naming `slide` right after its header chunk.
inline std::vector<uint8_t> PngOfSlide(const std::vector<uint8_t>& png, int slide) {
  constexpr size_t kAfterHeader = 8 + 4 + 4 + 13 + 4;  // signature, then the IHDR chunk
  if (png.size() < kAfterHeader) return png;
  const std::string text = std::string("Comment") + '\0' + "slide " + std::to_string(slide);
  std::vector<uint8_t> chunk;
  photo_show_detail::PutBigEndian(chunk, static_cast<uint32_t>(text.size()));
  chunk.insert(chunk.end(), {'t', 'E', 'X', 't'});
  chunk.insert(chunk.end(), text.begin(), text.end());
  photo_show_detail::PutBigEndian(chunk, photo_show_detail::Crc32(chunk.data() + 4, chunk.size() - 4));
  std::vector<uint8_t> photo(png.begin(), png.begin() + static_cast<ptrdiff_t>(kAfterHeader));
  photo.insert(photo.end(), chunk.begin(), chunk.end());
  photo.insert(photo.end(), png.begin() + static_cast<ptrdiff_t>(kAfterHeader), png.end());
  return photo;
}

namespace photo_show_detail {

constexpr char kTag[] = "@photo-slot:";  // then eight digits: the slot
constexpr size_t kTagLength = sizeof kTag - 1, kPlaceholderLength = 20;

// What goes in a placeholder: slide `slide`'s photograph for `place` (0 its own, 1 and up the others), a PNG or a
// JPEG.
struct Slot {
  int slide = 0;
  int place = 0;
  bool png = false;
};

inline std::vector<uint8_t> Placeholder(size_t slot) {
  char text[kPlaceholderLength + 1];
  std::snprintf(text, sizeof text, "%s%08u", kTag, static_cast<unsigned>(slot % 100000000u));
  return std::vector<uint8_t>(text, text + kPlaceholderLength);
}

inline std::u16string Widened(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

inline GUID GuidOfSlide(int slide, int kind) {
  return GUID{0x70C0A000u + static_cast<uint32_t>(slide),
              static_cast<uint16_t>(kind),
              0x5107,
              {0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
}

// A text item whose picture is the GUID picture `guid`, `width` x `height` scene pixels about (x, y), shown for
// the slide's whole time; with `target`, a text link to that slide.
inline archive_writer::RecordWriter TextOfPicture(const GUID& guid, float x, float y, uint32_t width,
                                                  uint32_t height, std::optional<uint32_t> target) {
  return [=](archive_writer::ArchiveWriter& w) {
    archive_writer::TextConstructorRecord text;
    text.picture = guid;
    text.fx.position[0] = x;
    text.fx.position[1] = y;
    text.fx.width = width;
    text.fx.height = height;
    text.fx.sprites.colour = 0xFFFFFF;
    text.fx.sprites.view.base.data.timing.timeLine = archive_writer::ContinuesTimeLineRecord{};
    if (target)
      archive_writer::WriteTextLinkConstructor(w, *target, text);
    else
      archive_writer::WriteStaticTextConstructor(w, text);
  };
}

// A rain of photographs: its sprites drawn with `texture` (a picture of file table A, or with `kind` 2 one of the
// image table, whose frames it plays).
inline archive_writer::RecordWriter RainOf(const archive_writer::LinkRecord& texture, int32_t kind) {
  return [=](archive_writer::ArchiveWriter& w) {
    archive_writer::SpritePropRecord sprites;
    sprites.spriteCount = 12;
    sprites.spriteSize = 400;
    sprites.texture1 = texture;
    sprites.textureKind = kind;
    sprites.frameCount = kind == 2 ? 2 : 1;
    sprites.frameRate = kind == 2 ? 2.0f : 0.0f;
    sprites.view.base.data.timing.timeLine = archive_writer::ContinuesTimeLineRecord{};
    archive_writer::WriteRain(w, sprites);
  };
}

}  // namespace photo_show_detail

// Writes the show to `path` with `photos` (painted by PaintShowPhotos, and PaintShowPngs for a show with PNG
// slides) and gives the file's size in bytes; 0 when it could not be written (the file may then be left in part).
// At most 10,000 slides.
inline uint64_t WritePhotoShow(const std::filesystem::path& path, const PhotoShow& show,
                               const ShowPhotos& photos) {
  using namespace archive_writer;
  using namespace photo_show_detail;
  if (photos.jpegs.empty() || (show.pngSlides > 0 && photos.pngs.empty()) || show.slides < 1 ||
      show.slides > 10000)
    return 0;
  ProjectRecord project;
  DocResManagerRecord media;
  std::vector<Slot> slots;
  const auto placeholder = [&slots](Slot slot) {
    slots.push_back(slot);
    return Placeholder(slots.size() - 1);
  };
  // A small white picture: the face of each text link.
  const std::vector<uint8_t> face = [] {
    std::vector<uint8_t> rgb(64 * 32 * 3, 0xFF), png;
    stbi_write_png_to_func(photo_detail::AppendBytes, &png, 64, 32, 3, rgb.data(), 64 * 3);
    return png;
  }();
  for (int i = 0; i < show.slides; ++i) {
    const bool png = i >= show.slides - show.pngSlides;
    const std::string name = "photo" + std::to_string(i + 1) + (png ? ".png" : ".jpg");
    const LinkRecord link{u"photos\\" + Widened(name), i + 1};
    AddPictureSlide(project, media, link, placeholder({i, 0, png}), show.show, show.fade);
    SlideContainerRecord& slide = project.root.slides.back();
    if (show.alsoInTableA) {
      FileBlob blob;
      blob.name = Widened(name);
      blob.data = placeholder({i, 0, png});
      FileTableEntry entry;
      entry.key = link;
      entry.blobs.push_back(std::move(blob));
      media.tableA.push_back(std::move(entry));
    }
    const float x = kShowPhotoWidth / 2.0f, y = kShowPhotoHeight / 2.0f;
    if (show.linkStep != 0) {
      // A link over the middle of the slide, where the clicks of scripts/measure-photo-show land.
      GuidImageEntry entry;
      entry.guid = GuidOfSlide(i, 1);
      entry.name = u"link" + Widened(std::to_string(i + 1));
      entry.flag = 1;
      entry.bytes.data = face;
      media.guidImages.push_back(std::move(entry));
      const auto target = static_cast<uint32_t>((i + show.linkStep) % show.slides);
      slide.items.push_back(TextOfPicture(GuidOfSlide(i, 1), x, y, 1600, 800, target));
    }
    if (show.everyPlace) {
      const std::u16string other = u"photos\\place" + Widened(std::to_string(i + 1));
      switch (i % 3) {
        case 0: {  // a static text whose picture is a photograph stored as a GUID picture
          GuidImageEntry entry;
          entry.guid = GuidOfSlide(i, 2);
          entry.name = u"text" + Widened(std::to_string(i + 1));
          entry.flag = 1;
          entry.bytes.data = placeholder({i, 1, false});
          media.guidImages.push_back(std::move(entry));
          slide.items.push_back(TextOfPicture(GuidOfSlide(i, 2), x, y * 0.5f, 1200, 900, std::nullopt));
          break;
        }
        case 1: {  // a rain whose sprites are a photograph of file table A
          FileBlob blob;
          blob.name = other.substr(7) + u".jpg";
          blob.data = placeholder({i, 1, false});
          FileTableEntry entry;
          entry.key = {other + u".jpg", 1};
          entry.blobs.push_back(std::move(blob));
          media.tableA.push_back(std::move(entry));
          slide.items.push_back(RainOf({other + u".jpg", 1}, 0));
          break;
        }
        default: {  // a rain whose sprites play an animation of two photographs of the image table
          ImageTableEntry entry;
          entry.key = {other + u".anim", 1};
          entry.frames.push_back({placeholder({i, 1, false}), 0.5f});
          entry.frames.push_back({placeholder({i, 2, false}), 0.5f});
          media.images.push_back(std::move(entry));
          slide.items.push_back(RainOf({other + u".anim", 1}, 2));
          break;
        }
      }
    }
  }
  project.manager = [&media](ArchiveWriter& w) { WriteDocResManager(w, media, 4); };
  const std::vector<uint8_t> skeleton = MakeProject(project);

  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  uint64_t written = 0;
  size_t placed = 0;
  bool ok = true;
  const auto put = [&](const uint8_t* bytes, size_t size) {
    ok = ok && std::fwrite(bytes, 1, size, file) == size;
    written += size;
  };
  // Each placeholder is a blob's bytes, right after the blob's 32-bit little-endian size.
  const uint8_t* const bytes = skeleton.data();
  size_t from = 0;
  for (;;) {
    const size_t at =
        static_cast<size_t>(std::search(bytes + from, bytes + skeleton.size(), kTag, kTag + kTagLength) - bytes);
    if (at == skeleton.size()) break;
    uint32_t size = 0;
    if (at < from + 4 || at + kPlaceholderLength > skeleton.size()) break;
    std::memcpy(&size, bytes + at - 4, 4);
    const size_t index = static_cast<size_t>(
        std::strtoul(std::string(bytes + at + kTagLength, bytes + at + kPlaceholderLength).c_str(), nullptr, 10));
    if (size != kPlaceholderLength || index >= slots.size()) break;
    const Slot& slot = slots[index];
    const std::vector<uint8_t> photo =
        slot.png ? PngOfSlide(photos.pngs[static_cast<size_t>(slot.slide) % photos.pngs.size()], slot.slide)
                 : PhotoOfSlide(photos.jpegs[static_cast<size_t>(slot.slide + slot.place) % photos.jpegs.size()],
                                slot.slide, slot.place);
    const uint32_t photoSize = static_cast<uint32_t>(photo.size());
    put(bytes + from, at - 4 - from);
    put(reinterpret_cast<const uint8_t*>(&photoSize), 4);
    put(photo.data(), photo.size());
    from = at + kPlaceholderLength;
    ++placed;
  }
  put(bytes + from, skeleton.size() - from);
  ok = std::fclose(file) == 0 && ok;
  return ok && placed == slots.size() ? written : 0;
}

// The show of JPEGs alone.
inline uint64_t WritePhotoShow(const std::filesystem::path& path, const PhotoShow& show,
                               const std::vector<std::vector<uint8_t>>& jpegs) {
  return WritePhotoShow(path, show, ShowPhotos{jpegs, {}});
}

}  // namespace bench
