/*
 * Turns curve particles into textured ribbon triangles and draws them with an optional inner glow.
 * The curve physics keeps the stripes, pairs of a curve particle and its points, which drawing
 * reads back. PrepareDraw must run before Draw: it expands the points into ribbon_, writes
 * vertices and indices to a mesh record, and leaves in drawn_ the box that limits the inner glow.
 * Draw takes its record by the same running index, paints the ribbons and then lays the blurred
 * mask over them. The inner glow's effect is loaded again when the set of techniques it needs
 * changes.
 */
#include "particles/trees/curve_node.h"

#include <algorithm>
#include <cmath>

#include "core/archive.h"
#include "core/param_read.h"
#include "document/held_pass.h"
#include "document/slide_renderer.h"
#include "geometry/stripe_mesh.h"
#include "platform/sys/crt_rand.h"
#include "render/context_slots.h"
#include "render/render_context.h"
#include "render/scissor_scope.h"

namespace {

// The extra blur pass pairs of the inner glow.
constexpr int kInnerGlowPasses = 3;

// A graph read by class name, installed when the class is known.
void ReadGraph(DS_IOF_Archive& archive, QVK_CustomGraph& param) {
  std::unique_ptr<QVK_VGraph> graph = archive.ReadObject<QVK_VGraph>();
  if (graph) param.SetGraph(DS_SafePtr<QVK_VGraph>(std::move(graph)));
}

}  // namespace

QVK_PSTree_Curve::QVK_PSTree_Curve() {
  const DS_SafePtr<QVK_PtclSys_Physics> fractal(new QVK_PtclSysPhys_FractalCurv());
  // Selector and physics share one object, and ReadBody keeps the same pairing, with key 1 for the
  // fractal curve.
  selector.Select(1, fractal);
  physics = fractal;
}

QVK_PSTree_Curve::~QVK_PSTree_Curve() = default;

QVK_PtclSysPhys_Curves* QVK_PSTree_Curve::Curves() const {
  return dynamic_cast<QVK_PtclSysPhys_Curves*>(physics.Get());
}

void QVK_PSTree_Curve::Restart() {
  QVK_PtclSysPhys_Curves* curves = Curves();
  if (curves == nullptr) return;
  for (StripePair& stripe : curves->stripes) {
    if (!stripe.particle) continue;
    QVK_Particle& curve = *stripe.particle;
    // Emptied first, so that the steps attached below do not join those of the previous build.
    curve.transforms.clear();
    curves->AttachPointTransforms(curve);
    stripe.points = curves->BuildCurve(curve);
  }
}

void QVK_PSTree_Curve::ReceiveParticles(const ParticleVector& particles) {
  if (!physics) return;
  // created_ is scratch shared with Advance: emptied before use, so the loop meets just the curves
  // of this call, and again afterwards, so that no handle in it keeps a curve alive.
  created_.clear();
  physics->Spawn(created_, &particles);
  for (const ParticleHandle& curve : created_) {
    // The step is given the address of colours, so this node must outlive its curves; the random
    // number is drawn anew for each curve.
    AppendTransform(*curve, new PtclTr_Color(&colours, platform::RandUnit()));
    RandomAtlasCell(*curve);
  }
  created_.clear();
}

int QVK_PSTree_Curve::Advance(float dt, const ParticleVector&) {
  if (physics) physics->Advance(created_, nullptr, dt);
  created_.clear();
  return 1;
}

void QVK_PSTree_Curve::ClearParticles() {
  if (physics) physics->Clear();
  // The particles the geometry made for the parents handed over one by one are never drawn: they go too,
  // so that restarts do not pile them up.
  if (geometry) geometry->ClearParticles();
  for (const TreeNodeHandle& child : children.value) {
    if (child) child->ClearParticles();
  }
}

void QVK_PSTree_Curve::LoadTextures() {
  // The base class loads first, so the cells below are picked with the new images in place.
  QVK_PSTree_Leaf::LoadTextures();
  if (QVK_PtclSysPhys_Curves* curves = Curves()) {
    for (const StripePair& stripe : curves->stripes) {
      if (stripe.particle) RandomAtlasCell(*stripe.particle);
    }
  }
}

void QVK_PSTree_Curve::PrepareResources() {
  QVK_PSTree_Leaf::PrepareResources();
  // The targets have to be settled before LoadCurveEffect, because InnerGlowModes looks at them to
  // decide which techniques to ask for.
  innerGlow.OnViewportChanged();
  LoadCurveEffect();
}

// Gives 0 when no inner glow can be made, 1 when no extra blur pass is left at the current scale
// and 2 when at least one is. The number stands for the set of techniques required, so Draw can
// compare it with the stored one to learn whether the effect must be loaded again.
int QVK_PSTree_Curve::InnerGlowModes() const {
  if (innerGlow.strength.value == 0 || !innerGlow.HasTargets() || !innerGlow.targetC) return 0;
  return innerGlow.PassesAtScale(kInnerGlowPasses) > 0 ? 2 : 1;
}

void QVK_PSTree_Curve::LoadCurveEffect() {
  innerGlowModes = InnerGlowModes();
  // Dropped before the test, so that without a document or a usable glow the pointer stored at the
  // end is null and DrawInnerGlow returns early.
  curveEffect.Reset();
  DS_DocResManager* document = CurrentDocument();
  if (document != nullptr && innerGlowModes != 0) {
    curveEffect = document->GetEffect(curveEffectLink,
                                      {u"QVK_PSTree_Curve",
                                       {"InnerGlowFirstStep", "GaussianBlurVFirst", "GaussianBlurH",
                                        innerGlowModes == 2 ? "GaussianBlurV" : nullptr, "MaskedNormalEffect"},
                                       false,
                                       RecordClassName(typeid(*this))});
  }
  innerGlow.effect = curveEffect.Get();
}

bool QVK_PSTree_Curve::BindHolder(QVK_PSTreeHolder& holder) {
  holder.objects.clear();
  holder.target = this;
  holder.flag = false;
  return holder.Bind(*this);
}

// The start and end sections keep their stored lengths while the middle takes up whatever
// lineBlock[1] adds or removes. With start 20, middle 60, end 20 and a factor of 2, total is 200
// and mid 160: s = 0.05 gives x = 10 and reads the start graph at 0.5, s = 0.5 gives x = 100 and
// reads the middle graph at 80 / 160 = 0.5, and s = 0.95 gives x = 190 and reads the end graph at
// 10 / 20 = 0.5.
float QVK_PSTree_Curve::ProfileAt(float s, const QVK_Particle& curve, const ProfileGraphs& graphs) const {
  const float start = static_cast<float>(startLength.value);
  const float end = static_cast<float>(endLength.value);
  const float middle = static_cast<float>(middleLength.value);
  const float total = (middle + end + start) * curve.lineBlock[1];
  const float x = total * s;
  const float mid = total - start - end;
  // A section of no length has nothing to shape: it contributes the factor 1.
  auto startAt = [&](float v) { return start > 0.0f ? graphs.start.Graph().ValueAt(v) : 1.0f; };
  auto endAt = [&](float v) { return end > 0.0f ? graphs.end.Graph().ValueAt(v) : 1.0f; };
  // On a curve too short for a middle the two end sections overlap, so their factors are
  // multiplied. With start 20, middle 0, end 20 and a factor of 0.5, total is 20 and mid -20:
  // halfway along, x = 10 and both graphs are read at 0.5. A zero length may be divided by here,
  // but the lambdas then ignore their argument.
  if (mid <= 0.0f) return startAt(x / start) * endAt((x - start - mid) / end);
  if (x < start) return startAt(x / start);
  if (x - start <= mid) return graphs.middle.Graph().ValueAt((x - start) / mid);
  return endAt((x - start - mid) / end);
}

bool QVK_PSTree_Curve::BuildRibbonPoints(const QVK_PtclSysPhys_Points& line) {
  const ParticleVector& points = line.particles;
  const size_t n = points.size();
  if (n < 2) return false;
  // The buffer is reused from curve to curve and resize keeps old contents, so every field of a
  // point has to be set again in this function.
  ribbon_.resize(n);
  for (size_t j = 0; j < n; ++j) {
    ribbon_[j].position = points[j] ? points[j]->GetWorldPosition() : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    ribbon_[j].side = 1;
  }
  ribbon_[0].length = 0.0f;
  // A segment of no length keeps the normal of the segment before it (the first such one: across +x).
  D3DXVECTOR3 normal(0.0f, -1.0f, 0.0f);
  for (size_t j = 0; j + 1 < n; ++j) {
    const D3DXVECTOR3 step = ribbon_[j + 1].position - ribbon_[j].position;
    const float d = D3DXVec3Length(&step);
    ribbon_[j + 1].length = ribbon_[j].length + d;
    // The normal is the unit direction turned a quarter, from +x towards -y: a step of (3, 4) has
    // d = 5 and gives (0.8, -0.6).
    if (d > 0.0f) normal = D3DXVECTOR3(step.y / d, -step.x / d, 0.0f);
    ribbon_[j].normalOut = normal;
    ribbon_[j + 1].normalIn = normal;
  }
  const float total = ribbon_[n - 1].length;
  // The total is tested because points that all coincide would divide 0 by 0. Lengths of 0, 30 and
  // 120 become 0, 0.25 and 1.
  if (normaliseLengths.value != 0 && total > 0.0f) {
    for (RibbonPoint& point : ribbon_) point.length /= total;
  }
  for (size_t j = 1; j + 1 < n; ++j) {
    RibbonPoint& p = ribbon_[j];
    const RibbonPoint& before = ribbon_[j - 1];
    const RibbonPoint& after = ribbon_[j + 1];
    p.mitre = -p.normalIn;
    if (p.normalIn != p.normalOut) {
      D3DXVECTOR3 corner;
      // The corner is where the two edges, each shifted by its own normal, meet; the mitre is its
      // reflection through the point. For (0, 0), (1, 0), (1, 1) the normals are (0, -1) and (1,
      // 0), the shifted edges meet at (2, -1), and the mitre is (-1, 1). Its length of about 1.41
      // keeps the ribbon's edges parallel to the segments. When no intersection is found, the
      // plain opposite of the incoming normal stays.
      if (IntersectLines2D(before.position + p.normalIn, p.position + p.normalIn, p.position + p.normalOut,
                           after.position + p.normalOut, &corner)) {
        p.mitre = p.position - corner;
      }
    }
  }
  for (size_t j = 1; j + 1 < n; ++j) {
    RibbonPoint& p = ribbon_[j];
    const D3DXVECTOR3& a = ribbon_[j - 1].position;
    const D3DXVECTOR3& b = ribbon_[j + 1].position;
    // The sign tells which way the line turns. For (0, 0), (1, 0), (1, 1) it is 1 and nothing
    // changes; with (1, -1) as the last point it is -1, so the normals move to the outer side and
    // side becomes 0.
    const float cross = (p.position.x - a.x) * (b.y - a.y) - (p.position.y - a.y) * (b.x - a.x);
    // The mitre always lies on the inner side of the turn.
    if (cross < 0.0f) {
      p.normalIn = -p.normalIn;
      p.normalOut = -p.normalOut;
      p.mitre = -p.mitre;
      p.side = 0;
    }
  }
  // An end point touches one segment, so both of its normals are made equal and its mitre is their
  // plain opposite. The loops above skip the ends, so their side stays 1.
  ribbon_[0].normalIn = ribbon_[0].normalOut;
  ribbon_[0].mitre = -ribbon_[0].normalOut;
  ribbon_[n - 1].normalOut = ribbon_[n - 1].normalIn;
  ribbon_[n - 1].mitre = -ribbon_[n - 1].normalIn;
  return true;
}

// Expands each visible point of ribbon_ to four vertices, in the order inner edge, centre, outer
// edge of the incoming segment, outer edge of the outgoing one, and joins neighbouring points with
// five triangles. Cutting the visible range moves points of ribbon_ itself, so BuildRibbonPoints
// has to run again before the next call.
template <class Indices>
void QVK_PSTree_Curve::WriteRibbon(const QVK_Particle& curve, ParticleVertex24* vertices, int64_t vertexCapacity,
                                   const Indices& indices, int64_t& vertexBase, int64_t& triangleCount) {
  const size_t n = ribbon_.size();
  const float pivot = static_cast<float>(pivotX.value) / 100.0f;
  // The sum is formed in 64 bits, so three large stored lengths cannot wrap before the conversion
  // to float.
  const float profile =
      static_cast<float>(middleLength.value + uint64_t{endLength.value} + startLength.value) * curve.lineBlock[1];
  const LoadedImage* image = FirstImage();
  const float widthValue = static_cast<float>(width.value);
  const float repeat = CellAspect() * widthValue * curve.lineBlock[0];
  const float visibleStart = curve.lineBlock[2];
  const float visibleEnd = curve.lineBlock[3];

  // g becomes the first point at or beyond the visible start. If the whole ribbon lies before it,
  // both counters stay as they were.
  size_t g = 0;
  while (g < n && ribbon_[g].length < visibleStart) ++g;
  if (g == n) return;
  // Shortens the segment that ends at point j so that it stops at length `to`. Between lengths 0.2
  // and 0.4, a cut at 0.25 gives t = 0.25, a quarter of the way along. The point is moved rather
  // than a new one inserted, so the vertex count never exceeds four per point.
  auto moveBack = [this](size_t j, float to) {
    if (j == 0) {
      ribbon_[0].length = to;
      return;
    }
    RibbonPoint& p = ribbon_[j];
    const RibbonPoint& before = ribbon_[j - 1];
    const float span = p.length - before.length;
    const float t = span > 0.0f ? (to - before.length) / span : 0.0f;
    p.position = before.position + (p.position - before.position) * t;
    p.length = to;
  };
  if (g > 0) moveBack(g, visibleStart);

  const float uExtent = image != nullptr ? image->uScale : 1.0f;
  const float cellWidth = curve.atlasCell[0];
  const float cellU = curve.atlasCell[2];
  const float chain = curve.parent ? curve.parent->GetWorldParam2() : 1.0f;
  const float curveOpacity = std::min(1.0f, curve.opacity * chain);
  const float opacityByte = static_cast<float>(colours.opacity.result);
  const D3DXVECTOR3 at = curve.GetWorldPosition();

  int64_t written = 0;
  int previousSide = 1;
  for (size_t j = g; j < n; ++j) {
    // A point is written with all four vertices or not at all; when the room runs out the ribbon
    // ends early.
    if (vertexBase + 4 * (written + 1) > vertexCapacity) break;
    bool last = false;
    if (ribbon_[j].length > visibleEnd) {
      moveBack(j, visibleEnd);
      last = true;
    }
    const RibbonPoint& p = ribbon_[j];
    // The pivot is a fraction of the profile length: with pivotX 50 and a profile length of 200, a
    // point at x = 0.5 lands at 0 and one at x = 1 lands at 100.
    const D3DXVECTOR3 centre((p.position.x - pivot) * profile, p.position.y * profile, p.position.z * profile);
    // Half the width, because the corners lie on both sides of the centre.
    const float h = ProfileAt(p.length, curve, widthProfile) * widthValue * curve.lineBlock[0] * 0.5f;
    const D3DXVECTOR3 corners[4] = {centre + p.mitre * h, centre, centre + p.normalIn * h,
                                    centre + p.normalOut * h};
    float a = cellU;
    const float m = cellWidth * uExtent * 0.5f + cellU;
    float b = cellWidth * uExtent + cellU;
    // The inner edge changes sides with the turn, so u is swapped to keep the image from flipping
    // across the ribbon. With a cell width of 0.5, a uScale of 1 and an offset of 0.25, the inner
    // edge gets 0.25 and the outer 0.75 for side 1, and the reverse for side 0; the centre keeps
    // 0.5.
    if (p.side == 0) std::swap(a, b);
    const float us[4] = {a, m, b, b};
    // One image repeat covers `repeat` units of length, which follows the width and the cell's
    // aspect. A width of 0 would divide by zero, so v is then held at 0.
    const float v = repeat != 0.0f ? p.length * profile / repeat : 0.0f;
    const float opacity = std::min(1.0f, ProfileAt(p.length, curve, opacityProfile) * curveOpacity);
    const D3DCOLOR colour = PackVertexColour(opacity * opacityByte, curve.colour);
    ParticleVertex24* out = vertices + vertexBase + 4 * written;
    for (int c = 0; c < 4; ++c) {
      // The order matters: rotation acts about the curve's own origin, then the world position is
      // added, and the scale comes last, so it acts on the placement too.
      const D3DXVECTOR3 placed = TransformedPoint(TransformedPoint(corners[c], curve.rotation) + at, curve.scale);
      out[c].x = placed.x;
      out[c].y = placed.y;
      out[c].z = placed.z;
      out[c].color = colour;
      out[c].u = us[c];
      out[c].v = v;
    }
    if (written > 0) {
      // l is the previous point's first vertex and l + 4 this point's. The first two triangles
      // fill the inner half of the segment, the next two the outer half from the previous outgoing
      // corner to this incoming one, and the fifth closes the outer gap at this bend. When the
      // side changes, this point's inner corner lies across the ribbon, so l + 4 and l + 6 trade
      // places to keep the strips from crossing.
      const auto l = static_cast<uint32_t>(vertexBase + 4 * (written - 1));
      const bool same = previousSide == p.side;
      const uint32_t triangles[5][3] = {{l, same ? l + 4 : l + 6, l + 5},
                                        {l, l + 1, l + 5},
                                        {l + 1, l + 5, same ? l + 6 : l + 4},
                                        {l + 1, l + 3, same ? l + 6 : l + 4},
                                        {l + 6, l + 5, l + 7}};
      for (const auto& triangle : triangles) {
        const auto first = static_cast<uint32_t>(3 * triangleCount);
        // Tested before writing, so a short index buffer ends on a whole triangle.
        if (first + 3 > indices.Count()) break;
        for (int k = 0; k < 3; ++k) indices.Set(first + static_cast<uint32_t>(k), triangle[k]);
        ++triangleCount;
      }
    }
    previousSide = p.side;
    ++written;
    if (last) break;
  }
  // Moved on only after the ribbon is complete, since the indices above count from it; the next
  // curve continues in the same buffer.
  vertexBase += 4 * written;
}

template <class Indices>
void QVK_PSTree_Curve::WriteCurves(ParticleVertex24* vertices, int64_t vertexCapacity, const Indices& indices,
                                   int64_t& vertexCount, int64_t& triangleCount) {
  QVK_PtclSysPhys_Curves* curves = Curves();
  if (curves == nullptr) return;
  for (const StripePair& stripe : curves->stripes) {
    if (!stripe.particle || !stripe.points || !BuildRibbonPoints(*stripe.points)) continue;
    WriteRibbon(*stripe.particle, vertices, vertexCapacity, indices, vertexCount, triangleCount);
  }
}

// The template is defined in this source file, so the two index types it serves are instantiated
// here for callers elsewhere.
template void QVK_PSTree_Curve::WriteCurves<IndexLock>(ParticleVertex24*, int64_t, const IndexLock&, int64_t&,
                                                       int64_t&);
template void QVK_PSTree_Curve::WriteCurves<IndexArray>(ParticleVertex24*, int64_t, const IndexArray&, int64_t&,
                                                        int64_t&);

void QVK_PSTree_Curve::PrepareDraw(QVK_PtclSys_Mesh& mesh, int& index) {
  // Cleared before any early return, so a failed preparation leaves an empty box, which
  // DrawInnerGlow treats as no limit, rather than the box of an earlier frame.
  drawn_ = glowBox_ = TreeVertexBox{};
  DynamicMeshChunk* record = mesh.Record(index++);
  if (record == nullptr) return;
  QVK_PtclSysPhys_Curves* curves = Curves();
  // These are sizes to reserve: stripes that are skipped or cut to their visible range later write
  // less.
  int64_t vertices = 0, triangles = 0;
  if (curves != nullptr) {
    for (const StripePair& stripe : curves->stripes) {
      const size_t n = stripe.points ? stripe.points->particles.size() : 0;
      vertices += VerticesFor(n);
      triangles += TrianglesFor(n);
    }
  }
  if (!EnsureChunkCapacity24(*record, vertices, triangles)) return;
  int64_t vertexBase = 0, triangleCount = 0;
  {
    VertexLock lockedVertices(*record);
    if (!lockedVertices) {
      EnsureChunkCapacity24(*record, 0, 0);
      return;
    }
    IndexLock lockedIndices(record->ib.Get(), record->indexLock);
    if (!lockedIndices) {
      EnsureChunkCapacity24(*record, 0, 0);
      return;
    }
    const int64_t capacity = lockedVertices.Count(static_cast<int>(vertices));
    ParticleVertex24* written = lockedVertices.As<ParticleVertex24>(0);
    WriteCurves(written, capacity, lockedIndices, vertexBase, triangleCount);
    // A box it cannot hold (a vertex off every finite place) leaves the glows unlimited.
    drawn_ = TreeVertexBox::Of(written, vertexBase);
    // The box is taken from the written vertices while the vertex lock is still held, because
    // `written` points into the locked buffer.
    glowBox_ = drawn_;
  }
  // The counts come from what was written, not from what was reserved, so unused room is not
  // drawn.
  record->vertexCount = static_cast<int>(vertexBase);
  record->primCount = static_cast<int>(triangleCount);
}

// Draws the ribbons into the mask, blurs it through the smaller set of targets, and lays the
// result over the scene in the glow colour. Draw has already bound the image, so the mask is drawn
// with the same texture as the visible ribbons.
void QVK_PSTree_Curve::DrawInnerGlow(DynamicMeshChunk& record, ID3DXEffect* effect, DS_2D_Light& renderer) {
  ID3DXEffect* glow = innerGlow.effect;
  // Without its effect or its targets there is no inner glow to make.
  if (glow == nullptr || !innerGlow.targetA || !innerGlow.targetB || !innerGlow.targetC) return;
  innerGlow.BeginMask(renderer);
  // The glow shows only inside the mask: the mask's pixels the ribbons can touch (their vertices' box, a
  // little wider for rounding), and the parts of the blur's targets and of the scene that they map to, the
  // blur's targets' part widened by a texel for the bilinear reads at either end; each pass and the first
  // step are held to what the passes after them read of that part.
  const float maskWidth = static_cast<float>(innerGlow.targetCWidth);
  const float maskHeight = static_cast<float>(innerGlow.targetCHeight);
  RECT maskPart{}, blurPart{}, scenePart{};
  // What our own effect gives beyond the mask's reach is known (transparent black); a project's may be anything.
  const bool ownEffect = LinksOwnEffect(curveEffectLink);
  bool bounded = boundInnerGlow && ownEffect && !drawn_.empty &&
                 TreeBoxPixels(drawn_.low, drawn_.high, record.world, maskWidth, maskHeight, 2.0f, &maskPart);
  record.DrawEffect24(effect, BlendTechnique(), RecordRepeat());
  renderer.PopView();
  if (bounded) {
    // Each pass draws the canvas quad over the whole of its target, so the mask's part scales to the blur's
    // targets by their sizes.
    constexpr float spread = 2.0f;
    // With a mask 800 wide and a blur target 200 wide, sx is 0.25: mask columns 100 to 301 become
    // 23 and 78 after the spread of 2 and the outward rounding. Clamping keeps the rectangle
    // inside the target.
    const float sx = static_cast<float>(innerGlow.targetWidth) / maskWidth;
    const float sy = static_cast<float>(innerGlow.targetHeight) / maskHeight;
    auto side = [](float v, float limit) { return static_cast<LONG>(std::clamp(v, 0.0f, limit)); };
    const float tw = static_cast<float>(innerGlow.targetWidth), th = static_cast<float>(innerGlow.targetHeight);
    blurPart.left = side(std::floor(static_cast<float>(maskPart.left) * sx - spread), tw);
    blurPart.top = side(std::floor(static_cast<float>(maskPart.top) * sy - spread), th);
    blurPart.right = side(std::ceil(static_cast<float>(maskPart.right) * sx + spread), tw);
    blurPart.bottom = side(std::ceil(static_cast<float>(maskPart.bottom) * sy + spread), th);
  }
  // The limit must be in place before the first step and is lifted after the blur, so that it does
  // not carry over to later passes.
  if (bounded) innerGlow.LimitPassesToRead(blurPart, kInnerGlowPasses);
  innerGlow.FirstStep(renderer);
  renderer.PushView(innerGlow.targetWidth, innerGlow.targetHeight, DS_RenderContext::kDirect);
  innerGlow.Blur(renderer, kInnerGlowPasses);
  innerGlow.UnlimitPasses();
  D3DVIEWPORT9 viewport{};
  IDirect3DDevice9* device = CurrentDevice();
  if (bounded && device != nullptr && SUCCEEDED(device->GetViewport(&viewport))) {
    bounded = TreeTargetPartPixels(renderer, maskPart, maskWidth, maskHeight, static_cast<float>(viewport.Width),
                                   static_cast<float>(viewport.Height), 2.0f, &scenePart);
    // The part is computed from the viewport's size alone, so the viewport's corner is added to
    // place it in the render target, where scissor rectangles are measured.
    scenePart.left += static_cast<LONG>(viewport.X);
    scenePart.right += static_cast<LONG>(viewport.X);
    scenePart.top += static_cast<LONG>(viewport.Y);
    scenePart.bottom += static_cast<LONG>(viewport.Y);
  } else {
    bounded = false;
  }
  const DS_RenderContext* context = CurrentRenderContext();
  const DS_RenderContext::Size canvas = context != nullptr ? context->Viewport() : DS_RenderContext::Size{};
  glow->SetTexture("Mask", innerGlow.targetC.Get());
  glow->SetTexture("Texture", innerGlow.targetA.Get());
  glow->SetFloat("TexW", static_cast<float>(static_cast<int>(canvas.width)));
  glow->SetFloat("TexH", static_cast<float>(static_cast<int>(canvas.height)));
  const uint32_t c = innerGlow.colour.value;
  // The lowest byte is the first component: 0x0080FF gives 1, about 0.5 and 0 for the three
  // colours.
  const float colour[4] = {static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                           static_cast<float>((c >> 16) & 0xFF) / 255.0f,
                           static_cast<float>(innerGlow.colour.opacity.result) / 255.0f};
  glow->SetFloatArray("Color", colour, 4);
  glow->SetTechnique("MaskedNormalEffect");
  // Our effect lays the glow colour over the target by the masked alpha, 0 outside the mask, which leaves the
  // target as it is there. It keeps that blending whatever the renderer's flags: replacing the target would
  // paint the glow colour over the ribbons and everything else the target holds, and a source blend of one
  // would add it everywhere.
  const OwnBlendingScope blending(renderer, ownEffect ? kFlagsThatChangeBlending : 0);
  // Cutting is allowed only where a transparent pixel would leave the target unchanged; otherwise
  // the cut would alter the picture. The blending scope is opened first, so this test is made with
  // it in force.
  const ScissorScope scissor(device, bounded && KeepsTargetWhereTransparent(device) ? &scenePart : nullptr);
  renderer.DrawMesh(renderer.GetMeshNode(), glow);
}

void QVK_PSTree_Curve::Draw(QVK_PtclSys_Mesh& mesh, int& index, ID3DXEffect* effect, DS_2D_Light& renderer,
                            int& captures) {
  if (drawMode.value == 2) renderer.EndLayer(captures, false);
  // The index advances even when nothing is drawn, which keeps the nodes that follow on their own
  // records.
  DynamicMeshChunk* record = mesh.Record(index++);
  if (record == nullptr || effect == nullptr) return;
  DrawGlow(*record, effect, renderer);
  BindImage(effect, "Texture0", 0);
  record->DrawEffect24(effect, BlendTechnique(), RecordRepeat());
  // Checked at every draw, because the strength, the targets or the scale may have changed since
  // the effect was loaded.
  if (InnerGlowModes() != innerGlowModes) LoadCurveEffect();
  if (innerGlow.strength.value > 0) DrawInnerGlow(*record, effect, renderer);
}

void QVK_PSTree_Curve::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  if (version >= 2) {
    int key = 0;
    archive.stream->ReadInt(key);
    const DS_SafePtr<QVK_PtclSys_Physics> read(archive.ReadObject<QVK_PtclSys_Physics>());
    selector.Select(key, read);
    physics = read;
  } else {
    const DS_SafePtr<QVK_PtclSys_Physics> read(archive.ReadObject<QVK_PtclSys_Physics>());
    // Older records store no key, so it is inferred from the class: 1 for a fractal curve, 2 for
    // anything else, including an object that could not be read.
    selector.Select(dynamic_cast<QVK_PtclSysPhys_FractalCurv*>(read.Get()) != nullptr ? 1 : 2, read);
    physics = read;
  }
  // The stored order is middle, end, start, here and for both sets of graphs, and the reads must
  // keep to it.
  archive.stream->ReadUInt(middleLength.value);
  archive.stream->ReadUInt(endLength.value);
  archive.stream->ReadUInt(startLength.value);
  ReadGraph(archive, widthProfile.middle);
  ReadGraph(archive, widthProfile.end);
  ReadGraph(archive, widthProfile.start);
  ReadGraph(archive, opacityProfile.middle);
  ReadGraph(archive, opacityProfile.end);
  ReadGraph(archive, opacityProfile.start);
  // Records before version 2 kept the width in their curve physics, which no longer stores it: such a
  // curve keeps the default width.
  if (version >= 2) archive.stream->ReadUInt(width.value);
  // A field that an older record lacks is not read at all, so it keeps its present value and the
  // leaf record still starts at the right byte.
  if (version >= 3) archive.stream->ReadInt(normaliseLengths.value);
  if (version >= 4) {
    archive.stream->ReadUInt(innerGlow.strength.value);
    archive.stream->ReadULong(innerGlow.colour.value);
    ReadAndNotify(archive, innerGlow.colour.opacity);
  }
  ReadLeafRecord(archive);
}
