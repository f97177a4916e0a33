#pragma once
// Ribbons of the line controllers: a strip of textured, coloured quads that follows a list of points,
// each point with its own width and colour. A ribbon is written into one layer of the controller's
// render object, four 24-byte vertices per quad; quad k joins point k (previous) and point k + 1 (new):
//   vertex 0 new left edge,  new colour,      u 1, new v
//   vertex 1 previous left,  previous colour, u 1, previous v
//   vertex 2 new right edge, new colour,      u 0, new v
//   vertex 3 previous right, previous colour, u 0, previous v
// u runs across the ribbon and v along it (distance / repeat length), so the line's image keeps its
// aspect ratio at the nominal width and tiles along the line.
//
// Each line controller carries a second ParticleAppearance for the line itself, with an offscreen
// surface: blend mode 1 draws the line into that surface and multiplies the scene behind by it.
#include <cstdint>
#include <string>

#include "core/param_groups.h"
#include "core/scaled_param.h"
#include "platform/math/d3dx_math.h"
#include "render/losable.h"

class DS_2D_Light;
class DS_IOF_Archive;
class ParticleAppearance;
class QVK_ParticleSystemMech;
struct ParticleVertex24;

// A point of a ribbon, built and consumed within one frame.
struct LineRibbonPoint {
  D3DXVECTOR3 position{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 direction{1.0f, 0.0f, 0.0f};     // unit; the edges lie along (-y, x, 0) of it
  D3DXVECTOR3 left{0.0f, 0.0f, 0.0f};          // position + half width x perpendicular
  D3DXVECTOR3 right{0.0f, 0.0f, 0.0f};         // position - half width x perpendicular
  float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // red, green, blue, alpha in 0..1
  float v = 0.0f;
  float edged = 0.0f;  // 1 once the edges are computed
};

// A colour channel as a byte: 255 from 1 up, 0 from 0 down (and for NaN), else c x 255 rounded.
uint8_t EncodeRibbonChannel(float c);
// The point's colour as a D3DCOLOR (alpha, red, green, blue from the high byte down).
uint32_t EncodeRibbonColour(const float (&rgba)[4]);

// The width and opacity profile of a line at t in 0..1: a grow-until fraction, b shrink-from fraction,
// s start scale, e end scale; t / a x (1 - s) + s while t < a, (1 - t) / (1 - b) x (1 - e) + e while
// t > b, else 1. A shrink that starts at 1 holds the end scale past it.
float EnvelopeFactor(float a, float b, float s, float e, float t);
float EnvelopeFactor(const QuadScaleBlock& envelope, float t);

// The width of a line with its profile: the envelope, then the nominal width (scale 1, raw 0).
struct LineWidthBlock {
  LineWidthBlock();
  void Assign(const LineWidthBlock& other);
  // Width at t along the line.
  float At(float t) const { return width.result * EnvelopeFactor(envelope, t); }

  QuadScaleBlock envelope;
  UINTSclaleTo<float> width;
};
// The width raw (notify), then the four envelope raws.
void ReadLineWidthBlock(DS_IOF_Archive& archive, LineWidthBlock& block);

// The first point of a ribbon: edges square to its own direction, `width` apart.
void SetRibbonStartEdges(LineRibbonPoint& point, float width);
// The new point's edges by a mitre: the half width is measured across the incoming segment, so a turn
// keeps the ribbon's width; a mitre is never longer than four half widths (a point turned square to its
// segment would have none). A segment of zero length makes `next` a copy of `previous` (the quad is
// degenerate). Writes the quad's four vertices.
void AppendRibbonQuadMitred(ParticleVertex24* out, const LineRibbonPoint& previous, float width,
                            LineRibbonPoint& next);
// The new point's direction becomes that of the segment, its edges square to it; a segment of zero
// length makes `next` a copy of `previous`. Writes the quad.
void AppendRibbonQuadAlongSegment(ParticleVertex24* out, const LineRibbonPoint& previous, float width,
                                  LineRibbonPoint& next);
// The new point's edges square to its own direction. Writes the quad.
void AppendRibbonQuadFlat(ParticleVertex24* out, const LineRibbonPoint& previous, float width,
                          LineRibbonPoint& next);
// The four vertices of the quad between two edged points.
void WriteRibbonQuad(ParticleVertex24* out, const LineRibbonPoint& previous, const LineRibbonPoint& next);

// The texture repeat length: the width raw x the height-to-width ratio of the line's first image;
// the width raw without an image.
float LineRepeatLength(const ParticleAppearance& line, const LineWidthBlock& width);

// Marks the line appearance as drawing a line for an object of `objectClass`, asks for its effect, then makes
// its offscreen surface at the back buffer's size.
void SetupLineResources(ParticleAppearance& line, QVK_PrerenderSurface& surface, std::u16string objectClass);
// Draws one line layer: the effect asked for again when the line's modes changed (RefreshEffect), its glow, then
// the layer with "BlendNormal" (blend mode 0) or, for blend mode 1, into the surface and from there over the scene
// with "BlendMultiplay". Other modes draw as 0.
void DrawLineLayer(ParticleAppearance& line, QVK_PrerenderSurface& surface, QVK_ParticleSystemMech& renderObject,
                   int layer, DS_2D_Light& renderer, int& captures);
// Passes that need the scene behind: 1 for a line with blend mode above 0, 1 for a line glow blended
// with the scene, 1 for shown particles whose glow is blended with the scene.
int LineGlowPassCount(const ParticleAppearance& line, bool showParticles, const ParticleAppearance& particles);
