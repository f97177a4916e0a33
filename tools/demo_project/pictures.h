#pragma once
// The demo project's pictures, painted from formulas (nothing is taken from elsewhere) and encoded as
// PNG. Each has fine detail on purpose, so that a wrong fit, filter or camera offset shows.
#include <cstdint>
#include <string>
#include <vector>

namespace demo_project {

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> png;
};

// 16:9 dawn: a sky gradient, a rising sun with rays, layered hills and a fine star field.
Picture PaintDawn(int width, int height);
// A square mask for the effects slide: white, transparent over the upper part of the picture and opaque
// over the lower part, with a soft edge between (the effect applies where it is opaque).
Picture PaintLowerHalfMask(int size);
// 4:3 map: parchment tones, a fine grid and a ring marker at each of `markers` (pixel positions).
Picture PaintMap(int width, int height, const std::vector<std::pair<float, float>>& markers);
// 16:9 night: a deep blue sky with a crescent moon and stars over a dark shore and still water.
Picture PaintNight(int width, int height);
// A square particle sprite with alpha: a white disc whose edge fades out softly.
Picture PaintSpark(int size);
// The stroke of a lightning bolt, repeated along its length: white and opaque along the middle row,
// fading out towards the top and bottom edges.
Picture PaintBolt(int width, int height);
// The stroke of a line look, repeated along the line (v) and stretched across it (u): white, opaque over the
// middle half of its width and fading out softly towards the left and right edges, the same on every row but
// the last, which is clear: a joint too fine to see where the picture repeats, and a line that does not repeat
// its picture shows nothing past its first picture.
Picture PaintStroke(int width, int height);
// The glow of an electric arc, laid out as the arc's own picture is: the arc's segments take the upper or
// the lower half across (v) and the middle 61 % along (u), the first and last segment an end as well. Each
// half is white along its middle row, fading out softly towards its edges; along u it fades out over the
// ends only, so that the segments' glows join into one soft band that thins out at the arc's two ends.
Picture PaintArcGlow(int width, int height);

// The three pictures of a balloon: its body (light grey, for the vertex colour to tint) and two light
// maps (a highlight and a rim light) on the same outline.
enum class BalloonLayer { kBody, kHighlight, kRim };
Picture PaintBalloon(int width, int height, BalloonLayer layer);

// A butterfly's wing as the module's wing mesh maps it (u from the hinge outwards, v from the front edge
// back): orange cells between black veins, a black border with white spots; opaque.
Picture PaintWing(int size);
// An autumn leaf filling the picture, its stalk at the bottom and its tip at the top: red and orange
// shading to yellow along the midrib, with veins; transparent around its outline.
Picture PaintLeaf(int size);

// Capital letters and spaces in a 5 x 7 lettering of our own, its dots `scale` pixels apart and joined by
// smooth strokes one dot wide, white on a transparent picture; other characters are left blank. `width` is at
// least the lettering's. Paint it at about the size it shows at: magnified, any picture of letters blurs.
Picture PaintLettering(const std::u16string& text, int scale, int width, int height);
// A glyph sheet of 16 x 16 cells of cellWidth x cellHeight pixels, the cell of character code c in column
// c mod 16 of row c / 16: the capital letters of PaintLettering, their dots `scale` pixels apart, white on
// transparent and centred in their cells; the other cells are blank.
Picture PaintGlyphSheet(int cellWidth, int cellHeight, int scale);
// A picture of one colour (ARGB), transparent or not.
Picture PaintSolid(int width, int height, uint32_t argb);

}  // namespace demo_project
