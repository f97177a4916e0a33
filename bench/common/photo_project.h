// A project of one slide whose background is an ordinary camera photograph: a JPEG of 6000 x 4000 (by
// default) painted here as a landscape (sky gradient, hills, fractal texture and sensor grain, so that it
// compresses as a photograph does, some bytes per pixel, not as a flat drawing) and stored in the image table.
#pragma once

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "archive_writer/records_document.h"
#include "archive_writer/records_resources.h"
#include "archive_writer/records_scene.h"

namespace bench {

namespace photo_detail {

inline float Lattice(int x, int y, uint32_t seed) {
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

// Smooth value noise of period `cell` pixels.
inline float ValueNoise(float x, float y, float cell, uint32_t seed) {
  const float fx = x / cell, fy = y / cell;
  const int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
  float tx = fx - static_cast<float>(ix), ty = fy - static_cast<float>(iy);
  tx = tx * tx * (3.0f - 2.0f * tx);
  ty = ty * ty * (3.0f - 2.0f * ty);
  const float a = Lattice(ix, iy, seed), b = Lattice(ix + 1, iy, seed);
  const float c = Lattice(ix, iy + 1, seed), d = Lattice(ix + 1, iy + 1, seed);
  return (a + (b - a) * tx) * (1.0f - ty) + (c + (d - c) * tx) * ty;
}

inline void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
}

}  // namespace photo_detail

// The photograph's pixels, RGB. `grain` is the sensor noise's amplitude (a fraction of full scale). Each `scene`
// paints another landscape.
inline std::vector<uint8_t> PaintPhotoRgb(int width, int height, float grain = 0.05f, uint32_t scene = 0) {
  using namespace photo_detail;
  const auto sceneNoise = [seed = scene * 8u](float x, float y, float cell, uint32_t layer) {
    return ValueNoise(x, y, cell, seed + layer);
  };
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  const float h = static_cast<float>(height);
  for (int y = 0; y < height; ++y) {
    const float fy = static_cast<float>(y) + 0.5f, v = fy / h;
    for (int x = 0; x < width; ++x) {
      const float fx = static_cast<float>(x) + 0.5f;
      // Sky: deep blue to a warm horizon, with soft clouds.
      float r = 0.25f + 0.6f * v, g = 0.45f + 0.35f * v, b = 0.85f - 0.25f * v;
      const float cloud = std::clamp(sceneNoise(fx, fy, 420.0f, 1) * 1.6f - 0.7f, 0.0f, 1.0f) * (1.0f - v);
      r += (0.95f - r) * cloud, g += (0.95f - g) * cloud, b += (0.97f - b) * cloud;
      // Hills with a textured surface (fractal noise at three scales).
      const float ridge =
          (0.55f + 0.12f * sceneNoise(fx, 0.0f, 900.0f, 2) + 0.03f * sceneNoise(fx, 0.0f, 90.0f, 3)) * h;
      if (fy > ridge) {
        const float texture = 0.5f * sceneNoise(fx, fy, 160.0f, 4) + 0.3f * sceneNoise(fx, fy, 24.0f, 5) +
                              0.2f * sceneNoise(fx, fy, 5.0f, 6);
        const float depth = (fy - ridge) / h;
        r = 0.18f + 0.25f * texture - 0.1f * depth;
        g = 0.32f + 0.3f * texture - 0.05f * depth;
        b = 0.12f + 0.12f * texture;
      }
      const float noise = (Lattice(x, y, scene * 8u + 7u) - 0.5f) * grain;
      uint8_t* p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
      p[0] = static_cast<uint8_t>(std::lround(std::clamp(r + noise, 0.0f, 1.0f) * 255.0f));
      p[1] = static_cast<uint8_t>(std::lround(std::clamp(g + noise, 0.0f, 1.0f) * 255.0f));
      p[2] = static_cast<uint8_t>(std::lround(std::clamp(b + noise, 0.0f, 1.0f) * 255.0f));
    }
  }
  return rgb;
}

// The photograph as a JPEG of quality 90 (4:2:0, as cameras store it): at 4000 x 3000, a `grain` of 0.05 gives a
// JPEG of some 2.2 MB, 0.1 one of some 3.5 MB (a photograph taken in dim light).
inline std::vector<uint8_t> PaintPhotoJpeg(int width, int height, float grain = 0.05f, uint32_t scene = 0) {
  const std::vector<uint8_t> rgb = PaintPhotoRgb(width, height, grain, scene);
  std::vector<uint8_t> jpeg;
  stbi_write_jpg_to_func(photo_detail::AppendBytes, &jpeg, width, height, 3, rgb.data(), 90);
  return jpeg;
}

// The photograph as a PNG (RGB, 8 bits), as a photograph exported without loss is stored: at 6000 x 4000, a
// `grain` of 0.1 gives one of some 50 MB.
inline std::vector<uint8_t> PaintPhotoPng(int width, int height, float grain = 0.1f, uint32_t scene = 0) {
  const std::vector<uint8_t> rgb = PaintPhotoRgb(width, height, grain, scene);
  std::vector<uint8_t> png;
  stbi_write_png_to_func(photo_detail::AppendBytes, &png, width, height, 3, rgb.data(), width * 3);
  return png;
}

// Adds to `project` a slide whose background is `picture`, stored in `media`'s image table under `link`; it
// shows for `show` seconds between a fade-in and a fade-out of `fade` seconds each.
inline void AddPictureSlide(archive_writer::ProjectRecord& project, archive_writer::DocResManagerRecord& media,
                            const archive_writer::LinkRecord& link, std::vector<uint8_t> picture,
                            float show = 5.0f, float fade = 1.0f) {
  using namespace archive_writer;
  ImageTableEntry entry;
  entry.key = link;
  entry.frames.push_back({std::move(picture), 0.0f});
  media.images.push_back(std::move(entry));
  SlideContainerRecord slide;
  slide.show = show;
  slide.fadeIn = slide.fadeOut = fade;
  SlideRendererRecord renderer;
  renderer.background = link;
  slide.renderer = [renderer](ArchiveWriter& w) { WriteSlideRenderer(w, renderer, 3); };
  project.root.slides.push_back(std::move(slide));
}

// The project: one slide of 5 seconds whose background is the photograph.
inline std::vector<uint8_t> PhotoProject(const std::vector<uint8_t>& jpeg) {
  using namespace archive_writer;
  ProjectRecord project;
  DocResManagerRecord media;
  AddPictureSlide(project, media, LinkRecord{u"pictures\\photo.jpg", 1}, jpeg);
  project.manager = [media](ArchiveWriter& w) { WriteDocResManager(w, media, 4); };
  return MakeProject(project);
}

}  // namespace bench
