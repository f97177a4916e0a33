/*
 * Computes pictures pixel by pixel and returns each as its size plus PNG bytes encoded in memory.
 * Some painters hand a function from pixel centre to colour to a shared loop, which fills a byte
 * buffer and encodes it; others fill an RGBA buffer themselves. Colours stay floats, nominally 0
 * to 1, until they are clamped and rounded to bytes. Lettering goes from a dot table to strokes
 * between neighbouring dots, and from there to coverage in the alpha channel. Nothing is kept
 * between calls and the noise is a fixed hash, so equal arguments paint equal pixels.
 */
#include "demo_project/pictures.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace demo_project {
namespace {

constexpr float kPi = 3.14159265f;

// Channels nominally run 0 to 1; a sum or difference may leave that range, as Byte clamps at the
// end.
struct Colour {
  float r, g, b;
};

// Clamping t lets callers pass a raw ramp or distance: below 0 gives a, above 1 gives b, and
// nothing is extrapolated.
Colour Mix(Colour a, Colour b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

uint8_t Byte(float value) {
  return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// The write callback for stb_image_write; context is the byte vector to fill. It appends, so the
// PNG comes out whole however many pieces it is delivered in.
void AppendPng(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

// Paints every pixel through `pixel` (x, y in pixels, at pixel centres) and encodes an opaque PNG.
Picture Paint(int width, int height, const std::function<Colour(float, float)>& pixel) {
  // The cast comes first so that the whole product is computed in size_t and not in int.
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Colour c = pixel(x + 0.5f, y + 0.5f);
      uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = Byte(c.r);
      p[1] = Byte(c.g);
      p[2] = Byte(c.b);
    }
  }
  Picture picture{width, height, {}};
  // The last argument is the row stride in bytes; rows are packed without padding.
  stbi_write_png_to_func(AppendPng, &picture.png, width, height, 3, rgb.data(), width * 3);
  return picture;
}

// Colour is not multiplied by alpha, so a painter can keep it white while only the alpha fades.
struct Texel {
  float r, g, b, a;
};

// Paints every pixel through `pixel` and encodes a PNG with straight alpha.
Picture PaintTransparent(int width, int height, const std::function<Texel(float, float)>& pixel) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Texel t = pixel(x + 0.5f, y + 0.5f);
      uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = Byte(t.r);
      p[1] = Byte(t.g);
      p[2] = Byte(t.b);
      p[3] = Byte(t.a);
    }
  }
  Picture picture{width, height, {}};
  stbi_write_png_to_func(AppendPng, &picture.png, width, height, 4, rgba.data(), width * 4);
  return picture;
}

// A cheap hash of a lattice point to 0..1, for stars and texture.
float Hash(int x, int y) {
  // Unsigned arithmetic wraps by definition, so the hash is the same on every platform; the low 16
  // bits over 65535 include both 0 and 1.
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

}  // namespace

// Layers are painted back to front, each over the last: sky, rays, glow, sun, stars, hills.
// Changing the order changes what hides what.
Picture PaintDawn(int width, int height) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float sunX = 0.62f * w, sunY = 0.58f * h, sunR = 0.07f * h;
  return Paint(width, height, [=](float x, float y) {
    const float v = y / h;
    // The ramp is steeper than the picture: it stays at the dark blue down to v = 0.07 and reaches
    // full orange at about v = 0.79, both ends held by the clamp in Mix.
    Colour c = Mix({0.05f, 0.06f, 0.22f}, {0.98f, 0.62f, 0.35f}, v * 1.4f - 0.1f);
    const float dx = x - sunX, dy = y - sunY, d = std::sqrt(dx * dx + dy * dy);
    // Rays: a fine angular pattern fading with distance.
    const float angle = std::atan2(dy, dx);
    // 48 must stay a whole number: atan2 jumps from pi to -pi on the sun's left, and only whole
    // periods meet there without a seam.
    const float rays = 0.5f + 0.5f * std::cos(angle * 48.0f);
    c = Mix(c, {1.0f, 0.85f, 0.55f}, rays * std::exp(-d / (4.0f * sunR)) * 0.35f);
    // The glow is full at the sun's centre and still exp(-0.8), about 0.45, at its rim, which
    // softens the step from the disc to the sky.
    c = Mix(c, {1.0f, 0.95f, 0.75f}, std::exp(-d / sunR * 0.8f));
    if (d < sunR) c = {1.0f, 0.97f, 0.85f};
    // Stars in the upper sky: single bright pixels.
    if (v < 0.35f && Hash(static_cast<int>(x), static_cast<int>(y)) > 0.9985f)
      c = Mix(c, {1.0f, 1.0f, 1.0f}, 1.0f - v / 0.35f);
    // Three hill layers, nearer ones darker, with a fine ridge texture.
    const Colour hills[3] = {{0.35f, 0.25f, 0.38f}, {0.2f, 0.15f, 0.25f}, {0.08f, 0.07f, 0.12f}};
    // Far to near, so a nearer hill overwrites those behind it. The far ridge passes the sun's
    // column at about 0.63 h, above the sun's lower edge at 0.65 h, so the sun appears to sit
    // behind the hills.
    for (int layer = 0; layer < 3; ++layer) {
      const float base = (0.66f + 0.1f * layer) * h;
      // The bracket is at least -0.15, so a ridge can dip slightly below its base. Adding layer to
      // the phase and to the frequency keeps the three outlines from running parallel.
      const float ridge = base - (0.05f + 0.02f * layer) * h *
                                     (1.0f + std::sin(x / w * kPi * (3.0f + 2.0f * layer) + layer) +
                                      0.15f * std::sin(x / w * kPi * 40.0f));
      if (y > ridge) c = Mix(hills[layer], {0.0f, 0.0f, 0.0f}, (y - ridge) / h * 0.8f);
    }
    return c;
  });
}

// Only the alpha varies; the colour stays white in every row. The alpha is 0 down to 45 % of the
// height, 255 from 55 %, and a smoothstep between them, with one half at the middle.
Picture PaintLowerHalfMask(int size) {
  std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4, 255);
  for (int y = 0; y < size; ++y) {
    const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(size);
    const float t = std::clamp((v - 0.45f) / 0.1f, 0.0f, 1.0f);
    const uint8_t alpha = Byte(t * t * (3.0f - 2.0f * t));
    for (int x = 0; x < size; ++x) rgba[(static_cast<size_t>(y) * size + x) * 4 + 3] = alpha;
  }
  Picture picture{size, size, {}};
  stbi_write_png_to_func(AppendPng, &picture.png, size, size, 4, rgba.data(), size * 4);
  return picture;
}

// Markers are in this picture's own pixels. They are painted last, over the grid and contours, and
// where two overlap the later one in the list wins.
Picture PaintMap(int width, int height, const std::vector<std::pair<float, float>>& markers) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // Capturing markers by reference is sound because Paint has called the function for the last
  // time before it returns.
  return Paint(width, height, [=, &markers](float x, float y) {
    // Integer division gives each 3 by 3 block of pixels one hash value, so the paper grain is
    // coarser than single pixels.
    const float grain = Hash(static_cast<int>(x) / 3, static_cast<int>(y) / 3) * 0.06f;
    Colour c = Mix({0.93f, 0.86f, 0.7f}, {0.78f, 0.66f, 0.48f}, std::hypot(x / w - 0.5f, y / h - 0.5f) * 1.6f);
    c = {c.r - grain, c.g - grain, c.b - grain};
    // Coastline-like contours.
    const float field = std::sin(x * 0.021f) * std::cos(y * 0.017f) + 0.5f * std::sin((x + y) * 0.011f);
    if (std::fabs(std::fmod(field * 6.0f + 12.0f, 1.0f) - 0.5f) < 0.04f) c = Mix(c, {0.45f, 0.35f, 0.25f}, 0.6f);
    // Fine grid every 25 pixels, stronger every 100.
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    // The wide grid is tested first, because every multiple of 100 is also a multiple of 25 and
    // would otherwise get the weaker tint.
    if (ix % 100 == 0 || iy % 100 == 0)
      c = Mix(c, {0.3f, 0.25f, 0.2f}, 0.5f);
    else if (ix % 25 == 0 || iy % 25 == 0)
      c = Mix(c, {0.4f, 0.33f, 0.25f}, 0.2f);
    for (const auto& [mx, my] : markers) {
      const float d = std::hypot(x - mx, y - my);
      // A solid dot of radius 4, then a ring between radii 12 and 16, with the map left visible in
      // the gap.
      if (d < 4.0f)
        c = {0.7f, 0.05f, 0.05f};
      else if (std::fabs(d - 14.0f) < 2.0f)
        c = {0.75f, 0.1f, 0.08f};
    }
    return c;
  });
}

// Painted back to front: sky and stars, moon, shore, water. The stars fade to nothing at the
// horizon.
Picture PaintNight(int width, int height) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float horizon = 0.72f * h;
  const float moonX = 0.18f * w, moonY = 0.2f * h, moonR = 0.05f * h;
  return Paint(width, height, [=](float x, float y) {
    const float v = y / horizon;
    Colour c = Mix({0.01f, 0.02f, 0.08f}, {0.08f, 0.12f, 0.3f}, v);
    if (y < horizon && Hash(static_cast<int>(x), static_cast<int>(y)) > 0.998f)
      c = Mix(c, {0.9f, 0.9f, 1.0f}, 1.0f - v);
    // A crescent: the moon's disc less a disc shifted to the side.
    const float d = std::hypot(x - moonX, y - moonY), cut = std::hypot(x - moonX - 0.4f * moonR, y - moonY);
    c = Mix(c, {0.35f, 0.4f, 0.6f}, std::exp(-d / (2.0f * moonR)) * 0.5f);
    // Both discs have the same radius and the cut is shifted right by 0.4 of it, so the lit part
    // is on the left. At a height of 540 the radius is 27 and the crescent 10.8 pixels thick at
    // its widest.
    if (d < moonR && cut > moonR) c = {0.95f, 0.93f, 0.8f};
    // The shore: low hills, then the water mirroring the sky with fine ripples.
    const float shore =
        horizon - 0.04f * h * (1.0f + std::sin(x / w * kPi * 5.0f) * 0.6f + 0.2f * std::sin(x * 0.09f));
    // The waves in the shore line add up to 0.8 at most, so the bracket stays between 0.2 and 1.8
    // and the land never sinks below the horizon.
    if (y > shore && y <= horizon) c = {0.02f, 0.02f, 0.04f};
    if (y > horizon) {
      const float ripple = 0.5f + 0.5f * std::sin(y * 0.9f + std::sin(x * 0.05f) * 2.0f);
      // Replaces the colour outright, so nothing computed for the sky shows below the horizon.
      c = Mix({0.03f, 0.05f, 0.14f}, {0.0f, 0.01f, 0.03f}, (y - horizon) / (h - horizon));
      c = Mix(c, {0.1f, 0.14f, 0.3f}, ripple * 0.25f);
    }
    return c;
  });
}

// A white disc whose alpha falls from the centre to 0 on the inscribed circle. In the corners d
// exceeds 1 and the clamp keeps them transparent.
Picture PaintSpark(int size) {
  std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4);
  const float centre = static_cast<float>(size) / 2.0f;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const float d = std::hypot(x + 0.5f - centre, y + 0.5f - centre) / centre;
      const float a = std::clamp(1.0f - d, 0.0f, 1.0f);
      uint8_t* p = &rgba[(static_cast<size_t>(y) * size + x) * 4];
      p[0] = p[1] = p[2] = 255;
      p[3] = Byte(a * a * (3.0f - 2.0f * a));
    }
  }
  Picture picture{size, size, {}};
  stbi_write_png_to_func(AppendPng, &picture.png, size, size, 4, rgba.data(), size * 4);
  return picture;
}

Picture PaintWing(int size) {
  const float s = static_cast<float>(size);
  return Paint(size, size, [s](float px, float py) {
    const float u = px / s, v = py / s;
    // Veins: rays from the hinge's middle (u 0, v 0.5) and one ring across them.
    const float angle = std::atan2(v - 0.5f, u + 0.05f);
    // Zero at each multiple of pi / 7, about 26 degrees, which puts seven veins into that range of
    // angles.
    const float ray = std::fabs(std::sin(angle * 7.0f));
    const float reach = std::hypot(u, (v - 0.5f) * 1.2f);
    const bool vein = ray < 0.08f || std::fabs(reach - 0.55f) < 0.012f;
    // Decided before the veins, so they end at the border. The picture is opaque: beyond the spots
    // the black runs on into the corners.
    const bool border = reach > 0.78f;
    const Colour black{0.06f, 0.04f, 0.03f};
    if (border) {
      const float spot = std::fabs(std::sin(angle * 9.0f + 0.5f));
      return reach < 0.86f && spot < 0.25f ? Colour{0.95f, 0.93f, 0.88f} : black;
    }
    if (vein) return black;
    return Mix(Colour{1.0f, 0.55f, 0.08f}, Colour{0.85f, 0.3f, 0.02f}, reach);
  });
}

// Works in a leaf frame, x from the midrib and t up from the stalk; the outline gives the alpha
// and the veins only tint the colour.
Picture PaintLeaf(int size) {
  const float s = static_cast<float>(size);
  return PaintTransparent(size, size, [s](float px, float py) {
    const float x = px / s * 2.0f - 1.0f;  // -1..1 across
    const float t = 1.0f - py / s;         // 0 at the stalk, 1 at the tip
    // The outline: widest a third of the way up, pointed at the tip, round at the base.
    const float width = 0.95f * std::sin(kPi * std::pow(std::clamp(t, 0.0f, 1.0f), 0.7f)) * (1.05f - 0.3f * t);
    const float edge = width - std::fabs(x);
    // The outline shrinks to nothing at the base, so the stalk is tested apart and gets full alpha
    // below.
    const bool stalk = t < 0.1f && std::fabs(x) < 0.04f;
    if (edge <= 0.0f && !stalk) return Texel{0, 0, 0, 0};
    const float rib = std::fabs(x) < 0.03f ? 1.0f : 0.0f;
    // Adding 8 keeps the value positive for fmod, as |x| * 5 is at most 5. Lines of equal value
    // climb as |x| grows, so the side veins slant upwards on both halves, an eighth of the height
    // apart.
    const float side = std::fmod(t * 8.0f - std::fabs(x) * 5.0f + 8.0f, 1.0f);
    const float vein = side < 0.08f ? 1.0f : 0.0f;
    // The floor of 0.05 keeps the division sound on the stalk, where the width nears 0.
    const Colour base =
        Mix(Colour{0.95f, 0.75f, 0.15f}, Colour{0.8f, 0.2f, 0.05f}, std::fabs(x) / std::max(width, 0.05f));
    const Colour c = Mix(base, Colour{0.55f, 0.3f, 0.08f}, std::max(rib, 0.6f * vein));
    // One unit of x is s / 2 pixels, so edge * s * 0.5 is the distance to the outline in pixels
    // and the rim fades over one pixel.
    return Texel{c.r, c.g, c.b, stalk ? 1.0f : std::clamp(edge * s * 0.5f, 0.0f, 1.0f)};
  });
}

// The x argument is unused, so each row is uniform. Squaring concentrates the light: halfway from
// the middle to the edge the alpha is 0.25.
Picture PaintBolt(int width, int height) {
  const float half = static_cast<float>(height) / 2.0f;
  return PaintTransparent(width, height, [half](float, float y) {
    const float d = std::abs(y - half) / half;
    const float a = std::clamp(1.0f - d, 0.0f, 1.0f);
    return Texel{1.0f, 1.0f, 1.0f, a * a};
  });
}

Picture PaintStroke(int width, int height) {
  const float half = static_cast<float>(width) / 2.0f;
  const float lastRow = static_cast<float>(height) - 1.0f;
  return PaintTransparent(width, height, [half, lastRow](float x, float y) {
    const float d = std::abs(x - half) / half;
    // Doubling before the clamp leaves the inner half of the width fully opaque and puts the whole
    // falloff into the outer half.
    const float a = std::clamp(2.0f * (1.0f - d), 0.0f, 1.0f);
    // y is a pixel centre, so only the last row, at height - 0.5, passes this test and becomes
    // transparent.
    return Texel{1.0f, 1.0f, 1.0f, y > lastRow ? 0.0f : a * a * (3.0f - 2.0f * a)};
  });
}

// Two equal horizontal bands, one in each half of the height, brightest at v = 0.25 and 0.75 and
// dark where they meet.
Picture PaintArcGlow(int width, int height) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  return PaintTransparent(width, height, [w, h](float x, float y) {
    const float v = y / h, u = x / w;
    const float across = std::abs(std::fmod(v, 0.5f) - 0.25f) / 0.25f;  // 0 on a half's middle row, 1 at its edges
    const float a = std::clamp(1.0f - across, 0.0f, 1.0f);
    // Both ends fade linearly over 19.5 % of the width, about 50 pixels of 256.
    const float ends = std::clamp(std::min(u, 1.0f - u) / 0.195f, 0.0f, 1.0f);
    return Texel{1.0f, 1.0f, 1.0f, a * a * (3.0f - 2.0f * a) * ends};
  });
}

// The three layers share one coverage as alpha, so they line up exactly when given the same size;
// only the colour differs.
Picture PaintBalloon(int width, int height, BalloonLayer layer) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  return PaintTransparent(width, height, [=](float x, float y) {
    // The body: an ellipse over the upper 85 %, narrowing to a knot at the bottom.
    const float u = (x - 0.5f * w) / (0.44f * w), v = (y - 0.42f * h) / (0.42f * h);
    // Only the lower half narrows, to 0.75 of the width at the body's lowest point. The taper
    // stays above 0.6 even at the picture's bottom, so dividing by it is sound.
    const float taper = 1.0f - 0.25f * std::max(v, 0.0f);
    const float r = std::hypot(u / taper, v);
    const float body = std::clamp((1.0f - r) * 0.5f * w, 0.0f, 1.0f);
    // Starts at 0.83 h, just above the body's end at 0.84 h, so no gap opens between them, and
    // widens downwards.
    const bool knot =
        std::fabs(x - 0.5f * w) < 0.04f * w + (y - 0.84f * h) * 0.2f && y > 0.83f * h && y < 0.9f * h;
    const float coverage = std::max(body, knot ? 1.0f : 0.0f);
    switch (layer) {
      case BalloonLayer::kBody: {
        // Light grey, darker towards the rim: the vertex colour tints it.
        const float shade = 0.95f - 0.35f * r * r;
        return Texel{shade, shade, shade, coverage};
      }
      case BalloonLayer::kHighlight: {
        // A bright spot up and to the left.
        const float d = std::hypot(u + 0.35f, v + 0.45f);
        // Multiplying by body rather than coverage keeps the knot black in this layer.
        const float spot = std::exp(-d * d * 18.0f) * body;
        return Texel{spot, spot, spot, coverage};
      }
      // Leaves the switch for the rim code below it.
      case BalloonLayer::kRim: break;
    }
    // A thin reflected light along the lower right rim.
    const float rim = std::clamp((r - 0.8f) * 5.0f, 0.0f, 1.0f) * std::clamp(u + v, 0.0f, 1.0f) * body * 0.6f;
    return Texel{rim, rim, rim, coverage};
  });
}

namespace {

// Rows of the letters the demo writes, top to bottom, the leftmost dot the highest bit of five.
struct Glyph {
  char16_t letter;
  uint8_t rows[7];
};
constexpr Glyph kGlyphs[] = {
    {u'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {u'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {u'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {u'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {u'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {u'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {u'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}}, {u'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {u'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}}, {u'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {u'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {u'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {u'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
};

// Returns a pointer into the constant table, or null for a character that has no entry, which the
// caller must check.
const Glyph* FindGlyph(char16_t letter) {
  for (const Glyph& glyph : kGlyphs)
    if (glyph.letter == letter) return &glyph;
  return nullptr;
}

// Expects exactly width * height * 4 bytes, rows packed from the top.
Picture EncodeRgba(int width, int height, const std::vector<uint8_t>& rgba) {
  Picture picture{width, height, {}};
  stbi_write_png_to_func(AppendPng, &picture.png, width, height, 4, rgba.data(), width * 4);
  return picture;
}

// Anything outside the 5 by 7 grid counts as unset, so DrawGlyph can probe neighbours without
// range checks. Column 0 is shifted by 4 and so reads bit 0x10.
bool DotSet(const Glyph& glyph, int column, int row) {
  if (column < 0 || column >= 5 || row < 0 || row >= 7) return false;
  return ((glyph.rows[row] >> (4 - column)) & 1) != 0;
}

// The distance from (x, y) to the segment from (ax, ay) to (bx, by).
float SegmentDistance(float x, float y, float ax, float ay, float bx, float by) {
  const float dx = bx - ax, dy = by - ay;
  const float length2 = dx * dx + dy * dy;
  // The clamp holds the nearest point on the segment: for (5, 4) and the segment (0, 0) to (2, 0),
  // t is 2.5, cut to 1, and the distance is 5. A segment of no length, as for a lone dot, takes t
  // = 0 and avoids dividing by zero.
  const float t = length2 > 0.0f ? std::clamp(((x - ax) * dx + (y - ay) * dy) / length2, 0.0f, 1.0f) : 0.0f;
  return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

// Writes `glyph` into `rgba` (width x height), its top left dot's corner at (left, top), `dot` pixels from one
// dot to the next: strokes one dot wide with round ends join the dots that neighbour each other across or down,
// and those that touch at a corner with no dot beside both (a letter's rounded corners and slanted strokes), so
// that the letter keeps smooth edges at any size. Edges are anti-aliased over one pixel; white, the coverage in
// the alpha.
void DrawGlyph(std::vector<uint8_t>& rgba, int width, int height, const Glyph& glyph, float left, float top,
               float dot) {
  struct Stroke {
    float ax, ay, bx, by;
  };
  std::vector<Stroke> strokes;
  const auto centre = [&](int column, int row) {
    return std::pair{left + (static_cast<float>(column) + 0.5f) * dot,
                     top + (static_cast<float>(row) + 0.5f) * dot};
  };
  const auto join = [&](int c0, int r0, int c1, int r1) {
    const auto [ax, ay] = centre(c0, r0);
    const auto [bx, by] = centre(c1, r1);
    strokes.push_back({ax, ay, bx, by});
  };
  for (int row = 0; row < 7; ++row) {
    for (int column = 0; column < 5; ++column) {
      if (!DotSet(glyph, column, row)) continue;
      join(column, row, column, row);  // a dot alone still shows
      // Looks only right and down, so each neighbouring pair is joined once.
      if (DotSet(glyph, column + 1, row)) join(column, row, column + 1, row);
      if (DotSet(glyph, column, row + 1)) join(column, row, column, row + 1);
      for (const int side : {-1, 1}) {
        // If either dot beside the pair is set, the straight strokes already connect the two, and
        // a diagonal would fill in the corner.
        if (DotSet(glyph, column + side, row + 1) && !DotSet(glyph, column + side, row) &&
            !DotSet(glyph, column, row + 1))
          join(column, row, column + side, row + 1);
      }
    }
  }
  const float radius = 0.5f * dot;
  // The box has a pixel of margin for the soft edge and is clipped to the picture, so a glyph
  // partly or wholly outside writes nothing out of bounds.
  const int x0 = std::max(0, static_cast<int>(std::floor(left)) - 1);
  const int y0 = std::max(0, static_cast<int>(std::floor(top)) - 1);
  const int x1 = std::min(width, static_cast<int>(std::ceil(left + 5.0f * dot)) + 1);
  const int y1 = std::min(height, static_cast<int>(std::ceil(top + 7.0f * dot)) + 1);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
      float nearest = radius + 1.0f;
      for (const Stroke& s : strokes) nearest = std::min(nearest, SegmentDistance(px, py, s.ax, s.ay, s.bx, s.by));
      // With dot 8 the radius is 4: a distance of 3.5 gives full coverage, 4 gives half and 4.5
      // none.
      const uint8_t coverage = Byte(radius - nearest + 0.5f);
      uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      // Keeps the larger coverage, so overlapping glyphs don't add up, and a pixel with no
      // coverage stays untouched.
      if (coverage <= p[3]) continue;
      p[0] = p[1] = p[2] = 255;
      p[3] = coverage;
    }
  }
}

}  // namespace

Picture PaintLettering(const std::u16string& text, int scale, int width, int height) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4, 0);
  const int advance = 6 * scale;
  // Each letter takes five dots and a gap; adding scale drops the gap after the last one. Five
  // letters at scale 10 in 400 pixels span 290, so left is 55. Text that is too wide starts at 0
  // and is cut off on the right.
  const int left = std::max(0, (width - static_cast<int>(text.size()) * advance + scale) / 2);
  const int top = std::max(0, (height - 7 * scale) / 2);
  for (size_t i = 0; i < text.size(); ++i) {
    // A character without a glyph is skipped but still takes its place, so a space leaves a gap.
    if (const Glyph* glyph = FindGlyph(text[i])) {
      DrawGlyph(rgba, width, height, *glyph, static_cast<float>(left + static_cast<int>(i) * advance),
                static_cast<float>(top), static_cast<float>(scale));
    }
  }
  return EncodeRgba(width, height, rgba);
}

// The sheet is a 16 by 16 grid indexed by character code: 'A' is 65, so it goes to column 1, row
// 4. Cells without a glyph stay transparent.
Picture PaintGlyphSheet(int cellWidth, int cellHeight, int scale) {
  const int width = 16 * cellWidth, height = 16 * cellHeight;
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4, 0);
  const int inX = std::max(0, (cellWidth - 5 * scale) / 2), inY = std::max(0, (cellHeight - 7 * scale) / 2);
  for (const Glyph& glyph : kGlyphs) {
    const int left = (glyph.letter % 16) * cellWidth + inX, top = (glyph.letter / 16) * cellHeight + inY;
    DrawGlyph(rgba, width, height, glyph, static_cast<float>(left), static_cast<float>(top),
              static_cast<float>(scale));
  }
  return EncodeRgba(width, height, rgba);
}

Picture PaintSolid(int width, int height, uint32_t argb) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    // Reorders from alpha in the top byte to the R, G, B, A bytes of the buffer: 0x80FF0000
    // becomes 255, 0, 0, 128.
    rgba[i] = static_cast<uint8_t>(argb >> 16);
    rgba[i + 1] = static_cast<uint8_t>(argb >> 8);
    rgba[i + 2] = static_cast<uint8_t>(argb);
    rgba[i + 3] = static_cast<uint8_t>(argb >> 24);
  }
  return EncodeRgba(width, height, rgba);
}

}  // namespace demo_project
