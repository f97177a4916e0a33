/*
 * Runs a picture node through its frame: Advance moves the particles and returns how many draw
 * records the subtree needs, BuildGeometry fills those records with quads, and Draw sends them out
 * with shadow and glow. Build and draw walk the tree with a running index into `drawRecords`, so
 * both must take the same records in the same order, and the count must cover them. Prepare comes
 * first, since it loads the effect and the texture that the other steps use. The derived nodes at
 * the end change how the quads are laid out, how particles are set up or what is counted.
 */
#include "particles/nodes/picture_node.h"

#include <algorithm>

#include "core/archive.h"
#include "core/class_registry.h"
#include "core/param_read.h"
#include "document/pictures_ahead.h"
#include "document/resource_module.h"
#include "document/slide_budgets.h"
#include "document/slide_renderer.h"
#include "particles/kernel/transforms.h"
#include "particles/nodes/node_tree_system.h"
#include "particles/sources/point_physics.h"
#include "platform/sys/crt_rand.h"
#include "render/context_slots.h"
#include "render/dynamic_mesh_chunk.h"
#include "render/empty_draws.h"
#include "render/render_context.h"

namespace {

// D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR: pictures are resampled smoothly.
constexpr DWORD kPictureFilter = 0x70004;

// The techniques of the quads: the family ("BlendNormal" or "BlendSum"), with "_PMTexture" when the
// second texture is the picture itself rather than the layer behind.
const char* QuadTechnique(bool additive, bool projected) {
  if (projected) return additive ? "BlendSum" : "BlendNormal";
  return additive ? "BlendSum_PMTexture" : "BlendNormal_PMTexture";
}

constexpr const char* kCaptureTechnique = "BlendNormal_AlphaPM";

}  // namespace

// The index moves on even when no record exists at it, so a short list costs single nodes their
// drawing without shifting the records of the nodes after them.
DynamicMeshChunk* TakeRecord(QVK_PtclSys_Obj& object, int& index) {
  const int at = index++;
  if (at < 0 || static_cast<size_t>(at) >= object.drawRecords.size()) return nullptr;
  return &object.drawRecords[static_cast<size_t>(at)];
}

// ---- rotation effect ------------------------------------------------------------------------------------

QVK_PtclSysEffect_Rotation::QVK_PtclSysEffect_Rotation() : angle(new AngleJitterPair()) {}

// A copy draws its own random phase instead of taking the source's. AttachTransforms builds a
// rotation transform from the node's rotation for every particle, and equal phases would remove
// the variation between them.
QVK_PtclSysEffect_Rotation::QVK_PtclSysEffect_Rotation(const QVK_PtclSysEffect_Rotation& other)
    : QVK_ParticlSystem_Effect(other), angle(other.angle), phase(platform::RandUnit()) {}

bool QVK_PtclSysEffect_Rotation::Apply(const EffectClock&, QVK_Particle& particle) {
  if (angle) ApplyRotationEffect(particle, angle->value.result, angle->jitter.result, phase);
  return true;
}

// Two versions lie in this record: the first is read just to move past it, the second belongs to
// the base part and is handed to its reader.
void QVK_PtclSysEffect_Rotation::ReadRecord(DS_IOF_Archive& archive) {
  ReadHeaderVersion(archive);
  ReadAngleJitterPair(archive, angle);
  ReadBase(archive, ReadHeaderVersion(archive));
}

// ---- picture node ---------------------------------------------------------------------------------------

QVK_PtclSysNode_Picture::QVK_PtclSysNode_Picture() {
  physics = DS_SafePtr<QVK_PtclSysPhys_Points>(new QVK_PtclSysPhys_ConstPntGroup());
}

QVK_PtclSysNode_Picture::~QVK_PtclSysNode_Picture() = default;

void QVK_PtclSysNode_Picture::Prepare(QVK_PtclSys_Constructor& system) {
  QVK_PtclSys_Node::Prepare(system);
  // The options' targets first: the effect is asked for the captures of those drawn.
  options.Prepare();
  LoadEffect();
  LoadPictureTexture();
}

void QVK_PtclSysNode_Picture::LoadEffect() {
  // Remembered so that DrawOwnRecord can tell when the modes have changed since and load the
  // effect again.
  effectModes = EffectModes();
  DS_DocResManager* document = CurrentDocument();
  // The capture technique is asked for just when a shadow or glow will draw with it. Without a
  // document the effect stays empty, and DrawOwnRecord then draws nothing.
  const bool captured = DrawsShadow() || DrawsGlow();
  effect = document != nullptr
               ? document->GetEffect(effectFile, {u"QVK_PtclSysNode_Picture",
                                                  {QuadTechnique(additive.value != 0, ShowsLayerBehind()),
                                                   captured ? kCaptureTechnique : nullptr},
                                                  false,
                                                  RecordClassName(typeid(*this))})
               : EffectRef();
}

bool QVK_PtclSysNode_Picture::ShowsLayerBehind() const {
  for (const DS_SafePtr<QVK_ParticlSystem_Effect>& entry : effects.value) {
    if (entry && entry->MarksBackgroundProjection()) return true;
  }
  return false;
}

void QVK_PtclSysNode_Picture::LoadPictureTexture() {
  const QVK_TextureSRC* source = texture.value.Get();
  if (source == nullptr) return;
  texture.LoadFrames(kPictureFilter);
  texture.MarkTextures();
  // Without its first picture the node draws none of its quads: said once, as for every missing resource.
  DS_DocResManager* document = CurrentDocument();
  if (document != nullptr && !source->links.empty() && !HasFrame())
    document->ReportMissingPicture(RecordClassName(typeid(*this)), source->links.front(),
                                   "the node draws none of its own quads");
  if (texture.images.empty()) return;
  const LoadedImage& first = texture.images.front();
  const uint32_t columns = std::max<uint32_t>(source->columns, 1);
  const uint32_t rows = std::max<uint32_t>(source->rows, 1);
  // A size of 0 means "take it from the picture": an image 512 wide with 4 columns gives 128, the
  // width of one cell. A size already set is kept.
  if (size.value == 0) size.SetValue(first.imageWidth / columns);
  // Height of a cell relative to its width: 4 columns, 2 rows and an aspect of 0.5 give 1, a
  // square cell.
  quadAxisY.y = static_cast<float>(columns) * first.aspect / static_cast<float>(rows);
}

bool QVK_PtclSysNode_Picture::HasFrame() const {
  return !texture.images.empty() && texture.images.front().CurrentFrame() != nullptr;
}

// The clock and the raw time go back together with the images' own state, so that the picture
// restarts along with the particles.
void QVK_PtclSysNode_Picture::Reset() {
  QVK_PtclSysNode_Emitter::Reset();
  texture.clock = 0.0f;
  texture.rawTime = 0.0f;
  for (LoadedImage& image : texture.images) image.Reset();
}

int QVK_PtclSysNode_Picture::AdvancePicture(float dt, const ParticleVector* parents) {
  // A hidden node stops its picture clock and its sorting, but the emitter below still advances,
  // because its children may be visible. The sort runs before that advance and so works on the
  // particles as they stood before this step.
  if (visible.value != 0) {
    texture.Advance(dt);
    if (physics && IsDepthSorted()) physics->SortParticlesByDepth();
  }
  return QVK_PtclSysNode_Emitter::Advance(dt, parents);
}

// Has to match what BuildGeometry and Draw take: one record for the quads, one for the halos if
// enabled, and the children's. With 3 child records and halos on that makes 5; a hidden node
// passes on the 3.
int QVK_PtclSysNode_Picture::CountRecords(int childRecords) const {
  if (visible.value == 0) return childRecords;
  return 1 + (options.radialGlow.IsEnabled() ? 1 : 0) + (ChildrenDrawn() ? childRecords : 0);
}

int QVK_PtclSysNode_Picture::Advance(float dt, const ParticleVector* parents) {
  // The subtree is advanced even if the node takes no records, so its particles keep moving while
  // the count is 0.
  const int children = AdvancePicture(dt, parents);
  return TakesRecords() ? CountRecords(children) : 0;
}

void QVK_PtclSysNode_Picture::AttachTransforms(const ParticleHandle& handle) {
  QVK_PtclSysNode_Emitter::AttachTransforms(handle);
  if (!handle) return;
  QVK_Particle& particle = *handle;
  if (InheritsParentAge()) AppendTransform(particle, new PtclTr_InheritAge());
  AppendTransform(particle, new QVK_PtclSysEffect<QVK_PtclSysEffect_Rotation>(
                                static_cast<const QVK_PtclSysEffect_Rotation&>(rotation)));
  const QVK_TextureSRC* source = texture.value.Get();
  // Multiplied in 64 bits, since two large 32-bit counts could wrap to a small product. A single
  // cell needs no atlas handling.
  if (source != nullptr && !texture.images.empty() && uint64_t{source->columns} * source->rows > 1) {
    const int columns = static_cast<int>(std::max<uint32_t>(source->columns, 1));
    const int rows = static_cast<int>(std::max<uint32_t>(source->rows, 1));
    // Mode 0 animates through the cells and is given the addresses of the node's speed and loop
    // values. Mode 1 picks one random cell for the particle here, column first and then row. Other
    // modes leave the atlas index as it was.
    if (source->atlasMode.value == 0) {
      AppendTransform(particle,
                      new PtclTr_TexAtlasAnimation(columns, rows, &texture.speed.result, &atlasLoop.value));
    } else if (source->atlasMode.value == 1) {
      const int column = platform::Rand() % columns;
      const int row = platform::Rand() % rows;
      particle.atlasIndex[0] = static_cast<float>(column);
      particle.atlasIndex[2] = static_cast<float>(row);
    }
  }
  particle.SetFlag(QVK_Particle::kParentRelative);
  // Taken after the transforms are appended and the flag is set, so it is computed from the
  // particle as this method leaves it.
  particle.background = particle.ComputeWorldMatrix();
}

PictureQuadLayout QVK_PtclSysNode_Picture::Layout() const {
  PictureQuadLayout layout;
  const float s = static_cast<float>(size.value);
  layout.size = s;
  layout.axisX = quadAxisX;
  layout.axisY = quadAxisY;
  layout.flipHorizontal = flipHorizontal.value != 0;
  layout.flipVertical = flipVertical.value != 0;
  layout.colorref = colour.value;
  layout.opacity = colour.opacity.result;
  const QVK_TextureSRC* source = texture.value.Get();
  const float columns = source != nullptr ? static_cast<float>(source->columns) : 1.0f;
  const float rows = source != nullptr ? static_cast<float>(source->rows) : 1.0f;
  const D3DXVECTOR3 origin = source != nullptr ? source->origin.value : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  if (!texture.images.empty()) {
    const LoadedImage& first = texture.images.front();
    // A picture without width has no pixels to place its origin by.
    if (first.imageWidth > 0) {
      // Units per image pixel. Size 128, an image 512 wide and 4 columns give 0.25; an origin x of
      // 10 then becomes 10 units in `centre`, which is scaled by the columns, and 2.5 in
      // `projectedCentre`, which is not.
      const float perPixel = s / static_cast<float>(first.imageWidth);
      layout.centre = D3DXVECTOR3(columns * origin.x, rows * origin.y, origin.z) * perPixel;
      layout.projectedCentre = origin * perPixel;
    }
    // Texture step of one cell: 4 columns and a uScale of 1 give 0.25. The counts are not raised
    // to 1 here, hence the test against 0.
    layout.du = columns > 0.0f ? first.uScale / columns : 0.0f;
    layout.dv = rows > 0.0f ? first.vScale / rows : 0.0f;
  } else {
    layout.du = columns > 0.0f ? 1.0f / columns : 0.0f;
    layout.dv = rows > 0.0f ? 1.0f / rows : 0.0f;
  }
  // Without a render context the canvas size keeps the layout's initial values.
  if (const DS_RenderContext* context = CurrentRenderContext()) {
    const DS_RenderContext::Size viewport = context->Viewport();
    layout.canvasWidth = viewport.width;
    layout.canvasHeight = viewport.height;
  }
  return layout;
}

// The qualified call goes straight to the node base, past this class's own BuildGeometry, which
// would otherwise call itself without end.
void QVK_PtclSysNode_Picture::BuildChildren(QVK_PtclSys_Obj& object, int& index) {
  QVK_PtclSys_Node::BuildGeometry(object, index);
}

void QVK_PtclSysNode_Picture::DrawChildren(QVK_PtclSys_Obj& object, int& index, DS_2D_Light& renderer,
                                           int& captures) {
  QVK_PtclSys_Node::Draw(object, index, renderer, captures);
}

void QVK_PtclSysNode_Picture::BuildGeometry(QVK_PtclSys_Obj& object, int& index) {
  if (!TakesRecords()) return;
  // A hidden node takes no record, just as CountRecords counted none for it.
  if (visible.value == 0) {
    BuildChildren(object, index);
    return;
  }
  // Children built first get the lower record indices and are drawn beneath the quads; with
  // childrenOnTop 1 they follow. Draw repeats this order exactly.
  if (childrenOnTop.value == 0) BuildChildren(object, index);
  // Cleared before the own record is built, because an override such as the line node's need not
  // set them, and values from the last frame would otherwise steer this frame's drawing.
  backgroundProjected = false;
  boxedRecord_ = nullptr;
  if (DynamicMeshChunk* own = TakeRecord(object, index)) BuildOwnRecord(object, *own);
  if (options.radialGlow.IsEnabled()) {
    DynamicMeshChunk* halos = TakeRecord(object, index);
    const ParticleVector* particles = Particles();
    if (halos != nullptr) {
      static const ParticleVector kNone;
      // Called with an empty list when there are no particles, so the halo record is still rebuilt
      // and does not keep last frame's quads.
      options.radialGlow.BuildGeometry(*halos, particles != nullptr ? *particles : kNone,
                                       static_cast<float>(size.value));
    }
  }
  if (childrenOnTop.value == 1) BuildChildren(object, index);
}

void QVK_PtclSysNode_Picture::BuildOwnRecord(QVK_PtclSys_Obj&, DynamicMeshChunk& chunk) {
  const ParticleVector* particles = Particles();
  const size_t n = particles != nullptr ? particles->size() : 0;
  SizeQuadRecord(chunk, n);
  // Two triangles make a quad, so half the primitive count is the number of quads to lock.
  QuadLock lock(chunk, static_cast<size_t>(chunk.primCount / 2));
  if (!lock) return;
  backgroundProjected = WritePictureQuads(Layout(), *particles, lock.Quads(), lock.Quad(0));
  // The boxes below follow the number of quads KeepSlideFill reports, not the number of particles.
  const size_t drawn = KeepSlideFill(chunk, lock);
  if (!options.glow.IsEnabled()) return;
  // What the glow's capture will cover, while the quads are at hand.
  quadBoxes_.resize(drawn);
  for (size_t i = 0; i < quadBoxes_.size(); ++i) {
    const ParticleVertex32* quad = lock.Quad(i);
    // Starts from corner 0 and widens over the other three: corners (0,0), (10,0), (10,5) and
    // (0,5) give low (0,0) and high (10,5). The box stays in the record's own space; MarkGlowCells
    // applies the world matrix later.
    D3DXVECTOR3 low(quad[0].x, quad[0].y, quad[0].z), high = low;
    for (int k = 1; k < 4; ++k) {
      low = D3DXVECTOR3(std::min(low.x, quad[k].x), std::min(low.y, quad[k].y), std::min(low.z, quad[k].z));
      high = D3DXVECTOR3(std::max(high.x, quad[k].x), std::max(high.y, quad[k].y), std::max(high.z, quad[k].z));
    }
    quadBoxes_[i] = {low, high};
  }
  // Set last, so that the boxes count as valid for this very record and just after they are all
  // written.
  boxedRecord_ = &chunk;
}

// Marks the cells of a width by height target that the glow's quads can reach. False means the
// reach is unknown, and the caller then composes the glow without a cell limit; cells marked up to
// that point are not used.
bool QVK_PtclSysNode_Picture::MarkGlowCells(const DynamicMeshChunk& chunk, uint32_t width, uint32_t height) {
  // The boxes are projected with the plain world, view and projection matrices, so they are relied
  // on just for the built-in effect: an empty path or its resource id.
  const bool ownEffect = effectFile.path.empty() ||
                         (IsOwnResourceModule(effectFile.path) && effectFile.ResourceId() == kPictureEffectId);
  IDirect3DDevice9* device = CurrentDevice();
  const DS_RenderContext* context = CurrentRenderContext();
  D3DVIEWPORT9 viewport{};
  const UINT quads = chunk.DrawablePrimitives() / 2;
  // An empty batch of a frame gone through ahead (the device recording) covers no cell: its blur, held to none,
  // notes the states a held blur draws with once the batch fills.
  if (heldGlowBlur && ownEffect && quads == 0 && !SkipsEmptyDraw(true, device)) {
    glowCells_.Reset(width, height);
    return true;
  }
  // Quad i must be box i: the boxes have to come from this record, the record has to start at
  // index 0, and there must be at least as many boxes as quads. The viewport is read while the
  // capture is under way, so this call belongs between BeginCapture and Compose.
  if (!heldGlowBlur || !ownEffect || boxedRecord_ != &chunk || chunk.startIndex != 0 ||
      quadBoxes_.size() < quads || device == nullptr || context == nullptr ||
      FAILED(device->GetViewport(&viewport)))
    return false;
  D3DXMATRIX m;
  context->GetWorldViewProjection(&m, chunk.world);
  glowCells_.Reset(width, height);
  for (UINT i = 0; i < quads; ++i) {
    const auto& [low, high] = quadBoxes_[i];
    if (low == high) continue;  // a collapsed quad covers no pixel
    PixelBounds bounds;
    bounds.viewport = viewport;
    // One box that cannot be bounded gives up the whole limit, since leaving it out would cut a
    // visible part of the glow.
    if (!bounds.Add(m, low, high)) return false;
    // Two pixels more each way for the rasteriser's rounding and the half-pixel offset.
    glowCells_.Mark(bounds.Rect(2));
  }
  return true;
}

// Joins the axes of all effects: one that scrolls along U and one along V together make both wrap.
// Empty entries are skipped.
TextureRepeat QVK_PtclSysNode_Picture::ScrollAxes() const {
  TextureRepeat axes = TextureRepeat::kNone;
  for (const DS_SafePtr<QVK_ParticlSystem_Effect>& entry : effects.value) {
    if (entry) axes = axes | entry->WrapAxes();
  }
  return axes;
}

void QVK_PtclSysNode_Picture::Draw(QVK_PtclSys_Obj& object, int& index, DS_2D_Light& renderer, int& captures) {
  if (!TakesRecords()) return;
  if (visible.value == 0) {
    DrawChildren(object, index, renderer, captures);
    return;
  }
  if (childrenOnTop.value == 0) DrawChildren(object, index, renderer, captures);
  DynamicMeshChunk* own = TakeRecord(object, index);
  // Both records are taken before anything is drawn, in the order in which BuildGeometry filled
  // them.
  DynamicMeshChunk* halos = options.radialGlow.IsEnabled() ? TakeRecord(object, index) : nullptr;
  // A picture without a frame draws nothing of its own; its records stay taken, so that every node
  // after it meets the record it filled.
  if (HasFrame()) {
    if (own != nullptr) DrawOwnRecord(*own, renderer, captures);
    if (halos != nullptr) options.radialGlow.Draw(*halos);
  }
  if (childrenOnTop.value == 1) DrawChildren(object, index, renderer, captures);
}

void QVK_PtclSysNode_Picture::DrawOwnRecord(DynamicMeshChunk& chunk, DS_2D_Light& renderer, int& captures) {
  if (EffectModes() != effectModes) LoadEffect();
  using Repeat = DynamicMeshChunk::Repeat;
  // A band repeats its picture along its length; an effect that scrolls the picture has it wrap along the axis
  // it scrolls, in both samplers, except in the shadow's capture.
  const Repeat band = RepeatsAlongBand() ? Repeat::kAlongV : Repeat::kNone;
  const Repeat scroll = ScrollAxes();
  const Repeat repeat = band | scroll;
  ID3DXEffect* quads = effect.Get();
  // Leaving here owes the renderer no EndLayer, as GetGlowPassCount counts no own pass without an
  // effect.
  if (quads == nullptr) return;
  // Relies on Draw having checked HasFrame; with an empty image list front() would be undefined.
  IDirect3DTexture9* frame = texture.images.front().CurrentFrame();
  quads->SetTexture("Texture0", frame);
  if (backgroundProjected) {
    const TextureRef* layer = renderer.GetLayerTexture();
    quads->SetTexture("Texture1", layer != nullptr ? layer->Get() : nullptr);
  } else {
    quads->SetTexture("Texture1", frame);
  }
  // Chosen by what the quad writer reported for this frame, so the technique agrees with the
  // texture just bound as "Texture1".
  const char* technique = QuadTechnique(additive.value != 0, backgroundProjected);

  QVK_PtclSysOption_Shadow& shadow = options.shadow;
  // Without a capture target the capture would land on the target being drawn: no shadow then.
  if (DrawsShadow()) {
    shadow.blur.BeginCapture(renderer);
    const D3DXMATRIX saved = chunk.world;
    const D3DXVECTOR3 offset = shadow.Offset();
    D3DXMATRIX moved;
    D3DXMatrixTranslation(&moved, offset.x, offset.y, offset.z);
    // The offset is multiplied in before the world matrix, so it is measured in the record's own
    // space and turns and scales with it.
    chunk.world = moved * saved;
    chunk.DrawEffect32(quads, kCaptureTechnique, band);
    chunk.world = saved * chunk.local;
    shadow.BlurAndCompose(renderer, shadow.blurPasses.value, shadow.colour.value, shadow.amount.result,
                          "DrawGlowNormal", false);
  }

  QVK_PtclSysOption_Glow& glow = options.glow;
  if (DrawsGlow()) {
    // A glow counted by GetGlowPassCount must end one layer whichever branch runs, as must the
    // uncaptured case below; otherwise the renderer's capture count would drift from the passes
    // announced.
    if (glow.CountsForBackground()) {
      // A glow over the background draws the whole canvas again: the scene need not be copied there first.
      if (glow.ComposeReplacesCanvas(renderer)) {
        renderer.EndLayerForReplace(captures);
      } else {
        renderer.EndLayer(captures, false);
      }
    }
    glow.blur.BeginCapture(renderer);
    chunk.DrawEffect32(quads, kCaptureTechnique, repeat, scroll);
    // Sparse quads (sparks, say) leave most of the capture transparent black: the blur is held to the cells
    // they can reach.
    const bool held = MarkGlowCells(chunk, glow.blur.targetWidth, glow.blur.targetHeight);
    glow.Compose(renderer, held ? &glowCells_ : nullptr);
  } else if (glow.CountsForBackground()) {
    // The capture this glow was counted for ends here all the same.
    renderer.EndLayer(captures, false);
  }

  chunk.DrawEffect32(quads, technique, repeat, scroll);
}

int QVK_PtclSysNode_Picture::GetGlowPassCount() {
  if (!TakesRecords()) return 0;
  const int children = ChildrenDrawn() ? QVK_PtclSys_Node::GetGlowPassCount() : 0;
  // Repeats the conditions under which Draw reaches the glow: visible, a frame at hand and an
  // effect loaded. With 2 passes from the children and a glow of its own the node reports 3.
  const bool ownGlow = visible.value != 0 && HasFrame() && effect && options.glow.CountsForBackground();
  return children + (ownGlow ? 1 : 0);
}

void QVK_PtclSysNode_Picture::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadFileLink(archive, effectFile);
  texture.Read(archive);
  archive.stream->ReadUInt(size.value);
  // Bounded right after reading, before the layout, the halos or the automatic size of
  // LoadPictureTexture use the value.
  size.value = BoundedSpriteSize(size.value);
  ReadAndNotify(archive, flipVertical);
  ReadAndNotify(archive, flipHorizontal);
  // Records before version 6 hold a colour list; it is read and dropped to bring the stream to the
  // next field, and the node keeps its default colour.
  if (version < 6) {
    ColorListPrm dropped;
    ReadColorListPrm(archive, dropped);
  } else {
    ReadSmartCOLORREF(archive, colour);
  }
  // The options moved about between versions: a version 8 record has glow, additive and radial
  // glow but no shadow, version 9 adds the shadow, and from 10 on one options record takes the
  // place of the three. The order of these reads is the order in the stream.
  if (version >= 4 && version <= 9) options.glow.Read(archive);
  if (version >= 5) ReadAndNotify(archive, additive);
  if (version >= 7 && version <= 9) options.radialGlow.Read(archive);
  if (version == 9) options.shadow.Read(archive);
  if (version >= 10) {
    ReadVersionInt(archive);  // the options flag
    options.Read(archive);
  }
  if (version >= 11) {
    rotation.ReadRecord(archive);
    ReadAndNotify(archive, atlasLoop);
  }
  if (version >= 12) ReadAndNotify(archive, childrenOnTop);
  if (version >= 13) ReadAndNotify(archive, visible);
  if (QVK_TextureSRC* source = texture.value.Get()) source->SetOwner(&texture);
  texture.NoteFrames(kPictureFilter);
  // The oldest records store the physics directly, followed by the plain node record; later ones
  // leave both to the emitter record. The shape is watched here because the physics object was
  // just replaced.
  if (version <= 1) {
    physics = DS_SafePtr<QVK_PtclSysPhys_Points>(archive.ReadObject<QVK_PtclSysPhys_Points>());
    if (QVK_VGeom2D* shape = GetShape()) WatchShape(shape);
    ReadNodeRecord(archive);
  } else {
    ReadEmitterRecord(archive);
  }
}

void QVK_PtclSysNode_Picture::ReadPictureRecord(DS_IOF_Archive& archive) {
  // The version is read first, then the picture's part. The qualified name picks this class's body
  // even for a derived node with a ReadBody of its own, such as the line node.
  QVK_PtclSysNode_Picture::ReadBody(archive, ReadHeaderVersion(archive));
}

// ---- texture-dynamic picture ----------------------------------------------------------------------------

QVK_PtclSysNodePic_TexDynamic::QVK_PtclSysNodePic_TexDynamic() {
  // A change of the texture parameter runs LoadPictureTexture again, which also refreshes the cell
  // proportions.
  textureWatch.Connect(static_cast<QVK_PtclSysNode_Picture*>(this), &QVK_PtclSysNode_Picture::LoadPictureTexture,
                       texture);
}

void QVK_PtclSysNodePic_TexDynamic::ReadTexDynamicRecord(DS_IOF_Archive& archive) {
  // This level has no fields of its own: its version is read to move past it, and the picture
  // record follows with its own version.
  ReadHeaderVersion(archive);
  ReadPictureRecord(archive);
}

// ---- exploding picture ----------------------------------------------------------------------------------

QVK_PtclSysNodePic_Explode::QVK_PtclSysNodePic_Explode() {
  // Replaces the point group that the picture node's constructor installed.
  physics = DS_SafePtr<QVK_PtclSysPhys_Points>(
      CreateObjectByName<QVK_PtclSysPhys_Points>(u"QVK_PtclSysPhys_ExplodingPic"));
}

void QVK_PtclSysNodePic_Explode::AttachTransforms(const ParticleHandle& handle) {
  QVK_PtclSysNode_Picture::AttachTransforms(handle);
  if (!handle) return;
  QVK_Particle& particle = *handle;
  const float x = particle.position.x;
  const float y = particle.position.y;
  // The position is first read as a place in the picture, with 0 at its middle: x 0.25 and size
  // 0.1 give the texture range 0.70 to 0.80. This has to happen before the position is rescaled
  // below.
  const float h = 0.5f * particle.size;
  particle.textureRect[0] = x + 0.5f - h;
  particle.textureRect[1] = x + 0.5f + h;
  particle.textureRect[2] = y + 0.5f - h;
  particle.textureRect[3] = y + 0.5f + h;
  const float s = static_cast<float>(size.value);
  // Turns the picture fraction into units: x 0.25 at size 200 and an x axis of 1 becomes 50. Depth
  // is left alone.
  particle.position = D3DXVECTOR3(x * s * quadAxisX.x, y * s * quadAxisY.y, particle.position.z);
}

// ---- 2D text --------------------------------------------------------------------------------------------

void QVK_PtclSysNodePic_2DText::Prepare(QVK_PtclSys_Constructor& system) {
  QVK_PtclSysNode_Picture::Prepare(system);
  // Bound after the base preparation, giving the physics access to the system's timing; a node
  // without physics skips it.
  if (physics) physics->Bind(&system.timing);
}

void QVK_PtclSysNodePic_2DText::BuildOwnRecord(QVK_PtclSys_Obj&, DynamicMeshChunk& chunk) {
  const ParticleVector* particles = Particles();
  const size_t n = particles != nullptr ? particles->size() : 0;
  SizeQuadRecord(chunk, n);
  QuadLock lock(chunk, static_cast<size_t>(chunk.primCount / 2));
  if (!lock) return;
  // No boxes are recorded for letters and `boxedRecord_` stays null from BuildGeometry, so a glow
  // over drawn letters is blurred without a cell limit.
  WriteLetterQuads(Layout(), *particles, lock.Quads(), lock.Quad(0));
  KeepSlideFill(chunk, lock);
}

// ---- blank ----------------------------------------------------------------------------------------------

int QVK_PtclSysNode_Blank::Advance(float dt, const ParticleVector* parents) {
  // Returns the children's count as it is, without CountRecords, so no record is reserved for
  // quads or halos of its own.
  return AdvancePicture(dt, parents);
}
