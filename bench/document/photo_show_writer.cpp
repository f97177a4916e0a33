// Writes a show of real photographs as a project file (common/photo_show.h), for playing the player on it from
// outside (scripts/measure-photo-show).
//
// Usage: photo_show_writer [--table-a] [--png N] [--links STEP] [--every-place] [--show SECONDS] [--fade SECONDS]
//                          PHOTOS FILE
//   PHOTOS         the number of slides, each with a 4000 x 3000 photograph of its own (1 to 10,000)
//   --table-a      each photograph stored in file table A as well as in the image table
//   --png N        the last N slides' photographs are 6000 x 4000 PNGs of some 50 MB instead
//   --links STEP   each slide i shows a text link over its middle to slide (i + STEP) % PHOTOS
//   --every-place  each slide also draws a 4000 x 3000 photograph from another place, in turns: a static text's
//                  GUID picture, a rain sprite's texture in file table A, a rain sprite's animation of two
//                  photographs in the image table
//   --show         seconds each slide shows between its fades (default 5)
//   --fade         seconds of each fade (default 1)
// Prints the file's size in bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/photo_show.h"

int main(int argc, char** argv) {
  bench::PhotoShow show{.show = 5.0f, .fade = 1.0f};
  const char* path = nullptr;
  int slides = 0;
  bool usage = false;
  for (int i = 1; i < argc && !usage; ++i) {
    const std::string arg = argv[i];
    if (arg == "--table-a") {
      show.alsoInTableA = true;
    } else if (arg == "--every-place") {
      show.everyPlace = true;
    } else if ((arg == "--png" || arg == "--links") && i + 1 < argc) {
      (arg == "--png" ? show.pngSlides : show.linkStep) = std::atoi(argv[++i]);
    } else if ((arg == "--show" || arg == "--fade") && i + 1 < argc) {
      (arg == "--show" ? show.show : show.fade) = std::strtof(argv[++i], nullptr);
    } else if (slides == 0) {
      slides = std::atoi(arg.c_str());
      usage = slides < 1 || slides > 10000;
    } else if (path == nullptr) {
      path = argv[i];
    } else {
      usage = true;
    }
  }
  if (usage || path == nullptr || !(show.show >= 0.0f) || !(show.fade >= 0.0f) || show.pngSlides < 0 ||
      show.linkStep < 0) {
    std::fprintf(stderr,
                 "usage: photo_show_writer [--table-a] [--png N] [--links STEP] [--every-place] [--show SECONDS] "
                 "[--fade SECONDS] PHOTOS FILE\n");
    return 2;
  }
  show.slides = slides;
  bench::ShowPhotos photos{bench::PaintShowPhotos(), {}};
  if (show.pngSlides > 0) photos.pngs = bench::PaintShowPngs();
  const uint64_t bytes = bench::WritePhotoShow(path, show, photos);
  if (bytes == 0) {
    std::fprintf(stderr, "photo_show_writer: could not write %s\n", path);
    return 1;
  }
  std::printf("%llu\n", static_cast<unsigned long long>(bytes));
  return 0;
}
