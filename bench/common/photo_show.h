// A show of photographs as a camera stores them, written as a project file: slides each showing a 4000 x 3000
// photograph of its own, a JPEG of some 3.5 MB, stored in the document's image table (and, as a variant, in file
// table A as well, under the same key).
//
// Painting a 12-megapixel photograph takes seconds, so a few are painted (at once, on threads) and the slides take
// turns with them, each storing its own copy with a comment segment that names the slide: no two slides store the
// same bytes, and every copy decodes as its original does. The project is made with a 16-byte placeholder where
// each photograph goes and the file gets the photograph in its place as it is written, so that a show of a
// gigabyte never stands in memory whole.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "archive_writer/records_document.h"
#include "archive_writer/records_resources.h"
#include "common/photo_project.h"

namespace bench {

inline constexpr int kShowPhotoWidth = 4000, kShowPhotoHeight = 3000;
inline constexpr float kShowPhotoGrain = 0.1f;  // a JPEG of some 3.5 MB at that size
inline constexpr int kDistinctShowPhotos = 3;

struct PhotoShow {
  int slides = 3;
  bool alsoInTableA = false;  // each photograph stored in file table A too
  float show = 1.0f;          // seconds between the fade-in and the fade-out
  float fade = 0.5f;          // seconds of each fade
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

// `jpeg` with a comment segment naming `slide` after its header segment (the JFIF segment stb writes), or right
// after its start marker where it has none.
inline std::vector<uint8_t> PhotoOfSlide(const std::vector<uint8_t>& jpeg, int slide) {
  size_t at = 2;
  if (jpeg.size() > 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0)
    at = std::min(jpeg.size(), static_cast<size_t>(4 + (jpeg[4] << 8 | jpeg[5])));
  const std::string text = "slide " + std::to_string(slide);
  const size_t length = text.size() + 2;  // the length counts itself
  std::vector<uint8_t> photo(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(at));
  photo.insert(photo.end(), {0xFF, 0xFE, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 0xFF)});
  photo.insert(photo.end(), text.begin(), text.end());
  photo.insert(photo.end(), jpeg.begin() + static_cast<ptrdiff_t>(at), jpeg.end());
  return photo;
}

namespace photo_show_detail {

constexpr char kTag[] = "@photo-slot:";  // then four digits: the slide
constexpr size_t kTagLength = sizeof kTag - 1, kPlaceholderLength = 16;

inline std::vector<uint8_t> Placeholder(int slide) {
  char text[kPlaceholderLength + 1];
  std::snprintf(text, sizeof text, "%s%04u", kTag, static_cast<unsigned>(slide) % 10000u);
  return std::vector<uint8_t>(text, text + kPlaceholderLength);
}

inline std::u16string Widened(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

}  // namespace photo_show_detail

// Writes the show to `path` with `photos` (painted by PaintShowPhotos) and gives the file's size in bytes; 0 when
// it could not be written (the file may then be left in part). At most 10,000 slides.
inline uint64_t WritePhotoShow(const std::filesystem::path& path, const PhotoShow& show,
                               const std::vector<std::vector<uint8_t>>& photos) {
  using namespace archive_writer;
  using namespace photo_show_detail;
  if (photos.empty() || show.slides < 1 || show.slides > 10000) return 0;
  ProjectRecord project;
  DocResManagerRecord media;
  for (int i = 0; i < show.slides; ++i) {
    const std::string name = "photo" + std::to_string(i + 1) + ".jpg";
    const LinkRecord link{u"photos\\" + Widened(name), i + 1};
    AddPictureSlide(project, media, link, Placeholder(i), show.show, show.fade);
    if (!show.alsoInTableA) continue;
    FileBlob blob;
    blob.name = Widened(name);
    blob.data = Placeholder(i);
    media.tableA.push_back({link, {blob}});
  }
  project.manager = [&media](ArchiveWriter& w) { WriteDocResManager(w, media, 4); };
  const std::vector<uint8_t> skeleton = MakeProject(project);

  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  uint64_t written = 0;
  int placed = 0;
  bool ok = true;
  const auto put = [&](const uint8_t* bytes, size_t size) {
    ok = ok && std::fwrite(bytes, 1, size, file) == size;
    written += size;
  };
  // Each placeholder is a blob's bytes, right after the blob's 32-bit little-endian size.
  const uint8_t* const bytes = skeleton.data();
  size_t from = 0;
  for (;;) {
    const size_t at = static_cast<size_t>(
        std::search(bytes + from, bytes + skeleton.size(), kTag, kTag + kTagLength) - bytes);
    if (at == skeleton.size()) break;
    uint32_t size = 0;
    if (at < from + 4 || at + kPlaceholderLength > skeleton.size()) break;
    std::memcpy(&size, bytes + at - 4, 4);
    const int slide = std::atoi(std::string(bytes + at + kTagLength, bytes + at + kPlaceholderLength).c_str());
    if (size != kPlaceholderLength || slide < 0 || slide >= show.slides) break;
    const std::vector<uint8_t> photo = PhotoOfSlide(photos[static_cast<size_t>(slide) % photos.size()], slide);
    const uint32_t photoSize = static_cast<uint32_t>(photo.size());
    put(bytes + from, at - 4 - from);
    put(reinterpret_cast<const uint8_t*>(&photoSize), 4);
    put(photo.data(), photo.size());
    from = at + kPlaceholderLength;
    ++placed;
  }
  put(bytes + from, skeleton.size() - from);
  ok = std::fclose(file) == 0 && ok;
  return ok && placed == show.slides * (show.alsoInTableA ? 2 : 1) ? written : 0;
}

}  // namespace bench
