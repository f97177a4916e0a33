/*
 * Turns a list of points into a ribbon of textured quads and draws the finished layer.
 * SetRibbonStartEdges gives the first point its edges; for a later point, one of the three append
 * functions works out the edges and writes the quad back to the point before. Each append
 * therefore relies on edges the previous point already carries. SetupLineResources has to run
 * before DrawLineLayer, which needs the effect and, for blend mode 1, the offscreen surface.
 */
#include "particles/classic/line_ribbon.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/archive.h"
#include "core/param_read.h"
#include "document/slide_renderer.h"
#include "particles/classic/particle_appearance.h"
#include "particles/classic/particle_system_ctrl.h"
#include "render/d3d_helpers.h"
#include "render/device_values.h"
#include "render/render_context.h"
#include "render/vertex_formats.h"

namespace {

// A mitre is at most this many half widths long: sqrt(1 - f^2) never falls below its inverse.
constexpr float kMitreLimit = 4.0f;

void SetEdges(LineRibbonPoint& point, float halfWidth, const D3DXVECTOR3& across) {
  point.left = D3DXVECTOR3(point.position.x + halfWidth * across.x, point.position.y + halfWidth * across.y,
                           point.position.z);
  point.right = D3DXVECTOR3(point.position.x - halfWidth * across.x, point.position.y - halfWidth * across.y,
                            point.position.z);
  point.edged = 1.0f;
}

// A quarter turn in the xy plane. The z part is dropped, so a direction leaning into depth gives a
// vector shorter than 1 and a narrower ribbon: (0.6, 0, 0.8) becomes (0, 0.6, 0).
D3DXVECTOR3 Across(const D3DXVECTOR3& direction) {
  return D3DXVECTOR3(-direction.y, direction.x, 0.0f);
}

// The segment from `from` to `to` and its length.
float Segment(const LineRibbonPoint& from, const LineRibbonPoint& to, D3DXVECTOR3& d) {
  d = D3DXVECTOR3(to.position.x - from.position.x, to.position.y - from.position.y,
                  to.position.z - from.position.z);
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

void WriteVertex(ParticleVertex24& vertex, const D3DXVECTOR3& at, uint32_t colour, float u, float v) {
  vertex.x = at.x;
  vertex.y = at.y;
  vertex.z = at.z;
  vertex.color = colour;
  vertex.u = u;
  vertex.v = v;
}

}  // namespace

uint8_t EncodeRibbonChannel(float c) {
  if (c >= 1.0f) return 255;
  if (!(c > 0.0f)) return 0;
  return static_cast<uint8_t>(c * 255.0f + 0.5f);
}

// For example {1, 0.5, 0, 1} packs to 0xFFFF8000, since 0.5 x 255 + 0.5 truncates to 128.
uint32_t EncodeRibbonColour(const float (&rgba)[4]) {
  return (static_cast<uint32_t>(EncodeRibbonChannel(rgba[3])) << 24) |
         (static_cast<uint32_t>(EncodeRibbonChannel(rgba[0])) << 16) |
         (static_cast<uint32_t>(EncodeRibbonChannel(rgba[1])) << 8) | EncodeRibbonChannel(rgba[2]);
}

// The growing part is tested first, so it wins where the two ranges overlap. For t from 0 up, a >
// t also means that a is not zero when it divides. With a = 0.2 and s = 0.5, t = 0.1 gives 0.5 x
// 0.5 + 0.5 = 0.75.
float EnvelopeFactor(float a, float b, float s, float e, float t) {
  if (a > t) return t / a * (1.0f - s) + s;
  if (t > b) {
    if (!(b < 1.0f)) return e;
    return (1.0f - t) / (1.0f - b) * (1.0f - e) + e;
  }
  return 1.0f;
}

float EnvelopeFactor(const QuadScaleBlock& envelope, float t) {
  return EnvelopeFactor(envelope.growUntil.result, envelope.shrinkFrom.result, envelope.startScale.result,
                        envelope.endScale.result, t);
}

LineWidthBlock::LineWidthBlock() {
  width.Configure(1.0f, 0.0f, 0);
}

void LineWidthBlock::Assign(const LineWidthBlock& other) {
  envelope.Assign(other.envelope);
  width.SetValue(other.width.value);
}

// The archive is read in sequence, so the width must come first although the struct declares the
// envelope first.
void ReadLineWidthBlock(DS_IOF_Archive& archive, LineWidthBlock& block) {
  ReadAndNotify(archive, block.width);
  ReadQuadScaleBlock(archive, block.envelope);
}

void SetRibbonStartEdges(LineRibbonPoint& point, float width) {
  SetEdges(point, width * 0.5f, Across(point.direction));
}

// Neither point's edged flag is tested here: both must have their edges already, and out must have
// room for four vertices. The order fits the layer's index pattern 0, 1, 2 and 2, 1, 3, whose two
// triangles share the diagonal from vertex 1 to vertex 2.
void WriteRibbonQuad(ParticleVertex24* out, const LineRibbonPoint& previous, const LineRibbonPoint& next) {
  const uint32_t newColour = EncodeRibbonColour(next.colour);
  const uint32_t oldColour = EncodeRibbonColour(previous.colour);
  WriteVertex(out[0], next.left, newColour, 1.0f, next.v);
  WriteVertex(out[1], previous.left, oldColour, 1.0f, previous.v);
  WriteVertex(out[2], next.right, newColour, 0.0f, next.v);
  WriteVertex(out[3], previous.right, oldColour, 0.0f, previous.v);
}

void AppendRibbonQuadMitred(ParticleVertex24* out, const LineRibbonPoint& previous, float width,
                            LineRibbonPoint& next) {
  D3DXVECTOR3 d;
  const float length = Segment(previous, next, d);
  if (length > 0.0f) {
    const D3DXVECTOR3 across = Across(next.direction);
    // The sine of the angle between the segment and the point's own direction, when both lie in
    // the xy plane: 0 for a straight run, 1 or -1 for a square turn.
    const float f = (d.x * across.x + d.y * across.y) / length;
    // The inner max keeps rounding from handing sqrt a negative number. For width 10, a 45 degree
    // difference gives 5 / 0.707 = 7.07 as the half width; at 90 degrees the cosine is held at
    // 0.25 and the half width at 20.
    const float cosine = std::max(std::sqrt(std::max(0.0f, 1.0f - f * f)), 1.0f / kMitreLimit);
    SetEdges(next, width * 0.5f / cosine, across);
  } else {
    // Colour and v are copied along with the edges, so a caller that passes next as the following
    // call's previous goes on from valid edges.
    next = previous;
  }
  WriteRibbonQuad(out, previous, next);
}

void AppendRibbonQuadAlongSegment(ParticleVertex24* out, const LineRibbonPoint& previous, float width,
                                  LineRibbonPoint& next) {
  D3DXVECTOR3 d;
  const float length = Segment(previous, next, d);
  if (length > 0.0f) {
    next.direction = D3DXVECTOR3(d.x / length, d.y / length, d.z / length);
    SetEdges(next, width * 0.5f, Across(next.direction));
  } else {
    next = previous;
  }
  WriteRibbonQuad(out, previous, next);
}

// No length is measured, so a point that repeats the previous position still keeps its own edges,
// colour and v.
void AppendRibbonQuadFlat(ParticleVertex24* out, const LineRibbonPoint& previous, float width,
                          LineRibbonPoint& next) {
  SetEdges(next, width * 0.5f, Across(next.direction));
  WriteRibbonQuad(out, previous, next);
}

// Uses the raw width, not the scaled or enveloped one, so the tiling does not change as the line
// narrows. A raw width of 0 returns 0, which a caller must not divide by.
float LineRepeatLength(const ParticleAppearance& line, const LineWidthBlock& width) {
  const float raw = static_cast<float>(width.width.value);
  const LoadedImage* image = line.FirstImage();
  return image != nullptr ? raw * image->aspect : raw;
}

void SetupLineResources(ParticleAppearance& line, QVK_PrerenderSurface& surface, std::u16string objectClass) {
  // The flag and the class are set before SetupEffect because the effect request reads both:
  // drawsLine decides which techniques the effect must have.
  line.drawsLine = true;
  line.objectClass = std::move(objectClass);
  line.SetupEffect();
  const D3DSURFACE_DESC desc = GetBackBufferDesc();
  surface.width = desc.Width;
  surface.height = desc.Height;
  surface.OnResetDevice();
}

void DrawLineLayer(ParticleAppearance& line, QVK_PrerenderSurface& surface, QVK_ParticleSystemMech& renderObject,
                   int layer, DS_2D_Light& renderer, int& captures) {
  line.RefreshEffect();
  // Glow mode 2 composes over the scene behind, so that scene is captured before DrawGlow reads it
  // as the layer texture.
  if (line.glowMode.value == 2) renderer.EndLayer(captures, false);
  line.DrawGlow(renderObject, layer, renderer);
  // Every blend mode above 0 was counted as reading the scene behind (LineGlowPassCount): the capture is
  // taken here whatever follows, over the scene drawn so far. Only mode 1 has a draw of its own (the
  // multiply); the others draw as mode 0.
  if (line.blendMode.value > 0) renderer.EndLayer(captures, false);
  const LoadedImage* image = line.FirstImage();
  // This exit comes after both captures, so the EndLayer calls match what LineGlowPassCount
  // counted even when the line has nothing to draw.
  if (!line.effect || image == nullptr) return;
  ID3DXEffect* effect = line.effect.Get();
  if (line.blendMode.value != 1) {
    effect->SetTexture("Texture0", image->CurrentFrame());
    renderObject.DrawLayer(effect, "BlendNormal", layer, false, true);
    return;
  }
  IDirect3DDevice9* device = CurrentDevice();
  surface.savedTarget.Reset();
  surface.savedDepthStencil.Reset();
  bool bound = false;
  if (device != nullptr && surface.texture) {
    device->GetRenderTarget(0, &surface.savedTarget);
    device->GetDepthStencilSurface(&surface.savedDepthStencil);
    SurfaceRef level;
    if (SUCCEEDED(surface.texture->GetSurfaceLevel(0, &level)) &&
        SUCCEEDED(device->SetRenderTarget(0, level.Get()))) {
      // Direct3D 9 expects a depth buffer to fit the render target's size and multisampling; with
      // none bound, the scene's buffer cannot conflict with the surface.
      device->SetDepthStencilSurface(nullptr);
      bound = true;
    }
  }
  // Without its surface the line cannot be multiplied: nothing is drawn rather than drawing it over
  // the scene.
  if (!bound) {
    // A kept reference to a device surface would make a later device reset fail.
    surface.savedTarget.Reset();
    surface.savedDepthStencil.Reset();
    return;
  }
  // SetRenderTarget resets the viewport to the whole target, so the view is pushed after the
  // surface is bound and popped once the scene's target is back.
  renderer.PushView(surface.width, surface.height, DS_RenderContext::kDirect);
  // Alpha starts at 0, so pixels the line does not touch count as uncovered in the multiply.
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
  // The multiply reads the line's coverage from the surface's alpha, which the scene's own draws leave
  // unwritten: the line is drawn into its surface with alpha writes on.
  DWORD colourWrites = 0;
  device->GetRenderState(D3DRS_COLORWRITEENABLE, &colourWrites);
  device->SetRenderState(D3DRS_COLORWRITEENABLE, colourWrites | D3DCOLORWRITEENABLE_ALPHA);
  effect->SetTexture("Texture0", image->CurrentFrame());
  renderObject.DrawLayer(effect, "BlendNormal", layer, false, true);
  device->SetRenderState(D3DRS_COLORWRITEENABLE, colourWrites);
  if (surface.savedTarget) device->SetRenderTarget(0, surface.savedTarget.Get());
  // Set even when null, which restores a scene that had no depth buffer. Render target 0 cannot be
  // null, hence the test before it.
  device->SetDepthStencilSurface(surface.savedDepthStencil.Get());
  surface.savedTarget.Reset();
  surface.savedDepthStencil.Reset();
  renderer.PopView();
  const TextureRef* background = renderer.GetLayerTexture();
  effect->SetTexture("Background", background != nullptr ? background->Get() : nullptr);
  const TextureRef lineTexture = surface.texture;
  // The surface can be sampled only now that it is no longer the render target.
  effect->SetTexture("Texture0", lineTexture.Get());
  effect->SetTechnique("BlendMultiplay");
  renderer.DrawMesh(renderer.GetMeshNode(), effect);
}

// The result runs from 0 to 3. The first two terms mirror the EndLayer conditions in DrawLineLayer
// and must change together with them.
int LineGlowPassCount(const ParticleAppearance& line, bool showParticles, const ParticleAppearance& particles) {
  int n = line.blendMode.value > 0 ? 1 : 0;
  if (line.glowMode.value == 2) ++n;
  if (showParticles && particles.glowMode.value == 2) ++n;
  return n;
}
