// Writes the placeholder pictures that the program and common_res.dll carry until the real artwork
// replaces them: each is drawn here from a formula, so no picture file is kept in the tree.
// Usage: placeholder_images <output folder>
#include <stb_image_write.h>

#include <algorithm>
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

// Value noise on a lattice of `cells` x `cells` that wraps, so the picture tiles; 0..1.
float TileableValueNoise(float x, float y, int cells) {
  auto lattice = [cells](int i, int j) {
    uint32_t h = static_cast<uint32_t>(((i % cells) + cells) % cells) * 73856093u ^
                 static_cast<uint32_t>(((j % cells) + cells) % cells) * 19349663u;
    h = (h ^ (h >> 13)) * 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<float>(h & 0xFFFF) / 65535.0f;
  };
  const int i = static_cast<int>(std::floor(x)), j = static_cast<int>(std::floor(y));
  const float fx = x - static_cast<float>(i), fy = y - static_cast<float>(j);
  const float sx = fx * fx * (3.0f - 2.0f * fx), sy = fy * fy * (3.0f - 2.0f * fy);
  const float top = lattice(i, j) + (lattice(i + 1, j) - lattice(i, j)) * sx;
  const float bottom = lattice(i, j + 1) + (lattice(i + 1, j + 1) - lattice(i, j + 1)) * sx;
  return top + (bottom - top) * sy;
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
  // Fire noise: tileable value noise of three octaves, grey (a lattice that wraps at the edges).
  ok &= Write(folder, "fire_noise.png", 128, 128, [](float u, float v) {
    float sum = 0.0f, weight = 0.5f;
    for (int octave = 0; octave < 3; ++octave, weight *= 0.5f) {
      const int cells = 8 << octave;
      sum += weight * TileableValueNoise(u * cells, v * cells, cells);
    }
    const uint8_t g = Byte(sum / 0.875f);
    return Rgba{g, g, g, 255};
  });
  // Fire pattern: flame tongues standing on the bottom edge, fading to nothing at the top, repeating
  // across (three tongues of different heights per width).
  ok &= Write(folder, "fire_pattern.png", 128, 128, [](float u, float v) {
    const float height = 1.0f - v;  // 0 at the bottom
    const float tongues =
        0.55f + 0.25f * std::cos(6.2831855f * 3.0f * u) + 0.2f * std::cos(6.2831855f * 5.0f * u + 1.3f);
    const float reach = 0.35f + 0.6f * tongues;
    const float body = height < reach ? 1.0f - height / reach : 0.0f;
    const uint8_t g = Byte(std::pow(body, 0.7f));
    return Rgba{g, g, g, 255};
  });
  // Heat bump: a tileable field of small cells, its gradient in red and green around 0.5.
  ok &= Write(folder, "heat_bump.png", 128, 128, [](float u, float v) {
    const float tau = 6.2831855f;
    const float dx = 0.5f * std::cos(tau * (7.0f * u + 2.0f * v)) + 0.5f * std::sin(tau * (11.0f * u - 5.0f * v));
    const float dy = 0.5f * std::sin(tau * (3.0f * u + 9.0f * v)) + 0.5f * std::cos(tau * (6.0f * u - 13.0f * v));
    return Rgba{Byte(0.5f + 0.5f * dx), Byte(0.5f + 0.5f * dy), 128, 255};
  });
  // Water bump: ripples as the normal of a tileable height field (red and green the slope around 0.5,
  // blue the height).
  ok &= Write(folder, "water_bump.png", 256, 256, [](float u, float v) {
    const float tau = 6.2831855f;
    const int waves[4][2] = {{3, 1}, {-2, 5}, {7, -4}, {1, 9}};
    float height = 0.0f, sx = 0.0f, sy = 0.0f;
    for (const auto& k : waves) {
      const float phase = tau * (k[0] * u + k[1] * v);
      height += std::sin(phase) * 0.25f;
      sx += std::cos(phase) * k[0] * 0.02f;
      sy += std::cos(phase) * k[1] * 0.02f;
    }
    return Rgba{Byte(0.5f + sx), Byte(0.5f + sy), Byte(0.5f + 0.5f * height), 255};
  });
  // Glyph strip: 64 glyph rows of 31 pixels in a 32-pixel wide column (a strip of w x 62w holds 64 glyphs),
  // each a 5 x 7 dot pattern of its own in white, the glyph in alpha.
  ok &= Write(folder, "glyphs.png", 32, 32 * 62, [](float u, float v) {
    const float rows = 64.0f;
    const int glyph = static_cast<int>(v * rows);
    const float y = v * rows - static_cast<float>(glyph);
    const float gx = (u - 0.15f) / 0.7f * 5.0f, gy = (y - 0.1f) / 0.8f * 7.0f;
    if (gx < 0.0f || gx >= 5.0f || gy < 0.0f || gy >= 7.0f) return Rgba{255, 255, 255, 0};
    uint32_t h = static_cast<uint32_t>(glyph) * 2654435761u ^
                 static_cast<uint32_t>(static_cast<int>(gx)) * 40503u ^
                 static_cast<uint32_t>(static_cast<int>(gy)) * 2246822519u;
    h = (h ^ (h >> 15)) * 0x2c1b3c6du;
    h ^= h >> 12;
    return Rgba{255, 255, 255, static_cast<uint8_t>((h & 0xFF) < 120 ? 255 : 0)};
  });
  // Electric arcs: u runs along a segment, v across; each half of the picture (v 0..0.5 and 0.5..1)
  // holds one jagged bright line, white at its core and blue at its edges, tapering to nothing in
  // the end caps (u below 0.195 and above 0.805), which only the chain's two ends show.
  const auto arc = [](float u, float v, float jag) {
    const float half = v < 0.5f ? v * 2.0f : v * 2.0f - 1.0f;
    const float seed = v < 0.5f ? 1.0f : 2.3f;
    const float line = 0.5f + jag * (0.18f * std::sin(u * 19.0f * seed) + 0.09f * std::sin(u * 53.0f + seed));
    const float d = std::fabs(half - line);
    const float cap = std::min(1.0f, std::min(u, 1.0f - u) / 0.195f);
    const float core = std::exp(-d * d * 900.0f) * cap;
    const float edge = std::exp(-d * d * 120.0f) * cap;
    return Rgba{Byte(core + 0.4f * edge), Byte(core + 0.6f * edge), 255, Byte(std::max(core, edge))};
  };
  ok &= Write(folder, "arc.png", 128, 64, [&arc](float u, float v) { return arc(u, v, 1.0f); });
  // The plain arc: the same without the jags.
  ok &= Write(folder, "arc_plain.png", 128, 64, [&arc](float u, float v) { return arc(u, v, 0.0f); });
  // Butterfly body: wrapped around the body mesh (u around it, v from the head at 0 to the tail at
  // 1): a black head, a furry brown thorax and a striped abdomen.
  ok &= Write(folder, "butterfly_body.png", 32, 64, [](float u, float v) {
    if (v < 0.15f) return Rgba{20, 16, 12, 255};
    if (v < 0.45f) {
      const float fur = 0.5f + 0.5f * std::sin(u * 6.2831855f * 8.0f) * std::sin(v * 90.0f);
      return Rgba{Byte(0.25f + 0.1f * fur), Byte(0.16f + 0.06f * fur), Byte(0.08f), 255};
    }
    const bool stripe = static_cast<int>((v - 0.45f) * 18.0f) % 2 == 1;
    return stripe ? Rgba{180, 130, 50, 255} : Rgba{60, 40, 20, 255};
  });
  // Clock face: a round ivory dial in a dark rim, with twelve hour marks (those at 12, 3, 6 and 9
  // wider) and a small hub, transparent outside the rim; 12 o'clock at the top of the picture.
  ok &= Write(folder, "clock_face.png", 256, 256, [](float u, float v) {
    const float x = u - 0.5f, y = 0.5f - v;
    const float d = std::hypot(x, y);
    if (d > 0.5f) return Rgba{0, 0, 0, 0};
    const Rgba rim{40, 50, 70, Byte((0.5f - d) * 256.0f)};  // one texel of soft edge
    if (d > 0.46f) return rim;
    const Rgba dark{30, 30, 40, 255};
    if (d < 0.03f) return dark;
    if (d > 0.36f && d < 0.43f) {
      // Distance from the nearest hour's ray.
      const float turn = std::atan2(x, y) / 6.2831855f * 12.0f;
      const float hour = std::round(turn);
      const float across = std::fabs(turn - hour) * 6.2831855f / 12.0f * d;
      const bool quarter = static_cast<int>(hour + 12.0f) % 3 == 0;
      if (across < (quarter ? 0.014f : 0.007f)) return dark;
    }
    return Rgba{245, 236, 212, 255};
  });
  // Clock hands: one hand filling the picture, its width across u and its length along v, the tip at
  // the top (v 0, pointing along +z on the clock's mesh) and the pivot near v 0.84; both hands use
  // it, each stretched to its own length. Opaque and dark, the tip tapering to a point.
  ok &= Write(folder, "clock_hands.png", 16, 128, [](float u, float v) {
    const float half = v < 0.2f ? 0.1f + 0.4f * v / 0.2f : 0.5f;
    return Rgba{30, 30, 40, Byte((half - std::fabs(u - 0.5f)) * 16.0f + 0.5f)};
  });
  // Glass ball highlight, blended over the whole ball quad: a soft white reflection of a window high on
  // the left and a thin glint along the lower right rim; transparent elsewhere.
  ok &= Write(folder, "ball_highlight.png", 256, 256, [](float u, float v) {
    const float x = u - 0.5f, y = v - 0.5f;
    const float d = std::hypot(x, y);
    if (d > 0.5f) return Rgba{255, 255, 255, 0};
    const float sx = (x + 0.2f) / 0.15f, sy = (y + 0.22f) / 0.1f;
    const float spot = std::exp(-(sx * sx + sy * sy) * 1.5f);
    const float rim = std::exp(-std::pow((d - 0.465f) / 0.018f, 2.0f)) * std::max(0.0f, (x + y) * 1.6f);
    return Rgba{255, 255, 255, Byte(0.85f * spot + 0.6f * rim)};
  });
  // Glass ball shading, blended over the ball quad: the glass darkens towards its rim and more so at
  // the bottom, where the stand shadows it; transparent in the middle and outside the ball.
  ok &= Write(folder, "ball_shading.png", 256, 256, [](float u, float v) {
    const float x = u - 0.5f, y = v - 0.5f;
    const float d = std::hypot(x, y) / 0.5f;
    if (d > 1.0f) return Rgba{0, 0, 0, 0};
    const float edge = std::pow(d, 6.0f) * 0.75f;
    const float bottom = std::max(0.0f, y) * 0.5f * d;
    return Rgba{8, 12, 24, Byte(edge + bottom)};
  });
  // Glass ball stand, drawn below the ball on a quad about two and a half times as wide as high: a
  // turned wooden base, a narrow collar at the top that holds the ball flaring to a wide foot, lit from
  // the left; transparent around it.
  ok &= Write(folder, "ball_stand.png", 512, 206, [](float u, float v) {
    const float half = v < 0.25f ? 0.2f : (v < 0.8f ? 0.2f + 0.25f * (v - 0.25f) / 0.55f : 0.48f);
    const float across = (u - 0.5f) / half;
    if (std::fabs(across) > 1.0f || v > 0.97f) return Rgba{0, 0, 0, 0};
    const float light = 0.55f + 0.35f * std::cos((across + 0.35f) * 1.4f) - (v < 0.25f ? 0.1f : 0.0f);
    const float grain = 0.06f * std::sin(v * 140.0f + across * 3.0f);
    const bool groove = (v > 0.24f && v < 0.27f) || (v > 0.78f && v < 0.81f);
    const float k = (groove ? 0.5f : 1.0f) * (light + grain);
    return Rgba{Byte(0.45f * k), Byte(0.27f * k), Byte(0.13f * k), 255};
  });
  // Preview of a sound item: a dark loudspeaker with three sound waves to its right on a light tile.
  ok &= Write(folder, "sound_preview.png", 64, 64, [](float u, float v) {
    const float x = u - 0.5f, y = v - 0.5f;
    const Rgba ink{40, 48, 64, 255};
    if (std::fabs(y) < 0.1f && x > -0.34f && x < -0.2f) return ink;                     // magnet
    if (x >= -0.2f && x < 0.0f && std::fabs(y) < 0.1f + (x + 0.2f) * 1.2f) return ink;  // cone
    const float d = std::hypot(x + 0.05f, y);
    const bool ahead = x > 0.05f && std::fabs(y) < (x + 0.05f) * 0.9f;
    for (float r : {0.16f, 0.26f, 0.36f})
      if (ahead && std::fabs(d - r) < 0.025f) return ink;
    return Rgba{226, 232, 240, 255};
  });
  return ok ? 0 : 1;
}
