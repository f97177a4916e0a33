// Writes the placeholder pictures that the program and common_res.dll carry until the real artwork
// replaces them: each is drawn here from a formula, so no picture file is kept in the tree.
// Usage: placeholder_images <output folder>
#include <stb_image_write.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Rgba {
  uint8_t r, g, b, a;
};

uint8_t Byte(float value) {
  value = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
  return static_cast<uint8_t>(std::lround(value * 255.0f));
}

bool Write(const std::string& folder, const char* name, int width, int height,
           const std::function<Rgba(float, float)>& pixel) {
  std::vector<Rgba> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels[static_cast<size_t>(y) * width + x] =
          pixel((x + 0.5f) / static_cast<float>(width), (y + 0.5f) / static_cast<float>(height));
    }
  }
  const std::string path = folder + "/" + name;
  if (stbi_write_png(path.c_str(), width, height, 4, pixels.data(), width * 4) == 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  bool ok = true;
  // Slide background: a dusk gradient with a soft glow near the horizon.
  ok &= Write(folder, "background.png", 800, 600, [](float u, float v) {
    const float glow = std::exp(-((u - 0.5f) * (u - 0.5f) * 6.0f + (v - 0.7f) * (v - 0.7f) * 20.0f));
    return Rgba{Byte(0.08f + 0.5f * v + 0.4f * glow), Byte(0.1f + 0.25f * v + 0.3f * glow),
                Byte(0.3f + 0.2f * (1.0f - v)), 255};
  });
  // Camera marker: a ring on transparent ground.
  ok &= Write(folder, "camera.png", 64, 64, [](float u, float v) {
    const float d = std::hypot(u - 0.5f, v - 0.5f);
    const float ring = std::exp(-(d - 0.35f) * (d - 0.35f) * 900.0f);
    return Rgba{255, 255, 255, Byte(ring)};
  });
  // Trace band: trails map u across the band (0 and 1 at its edges, 0.5 on its centre line) and v
  // along it, so the picture is a white band across its width, opaque in the middle and fading to
  // transparent at both sides, the same in every row.
  ok &= Write(folder, "trace.png", 64, 8, [](float u, float) {
    const float across = std::sin(u * 3.1415927f);
    return Rgba{255, 255, 255, Byte(across * across)};
  });
  // Textured record placeholder: a small checker that is not a power of two wide.
  ok &= Write(folder, "checker.png", 48, 20, [](float u, float v) {
    const bool dark = ((static_cast<int>(u * 12.0f) + static_cast<int>(v * 5.0f)) & 1) != 0;
    return dark ? Rgba{40, 40, 40, 255} : Rgba{220, 220, 220, 255};
  });
  // Built-in texture: concentric ripples usable as a height field.
  ok &= Write(folder, "ripples.png", 512, 512, [](float u, float v) {
    const float d = std::hypot(u - 0.5f, v - 0.5f);
    const uint8_t h = Byte(0.5f + 0.5f * std::cos(d * 60.0f) * std::exp(-d * 2.0f));
    return Rgba{h, h, h, 255};
  });
  return ok ? 0 : 1;
}
