#include "particles/trees/leaf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "core/archive.h"
#include "core/param_read.h"
#include "document/held_pass.h"
#include "document/resource_module.h"
#include "document/slide_budgets.h"
#include "document/slide_renderer.h"
#include "particles/sources/physics.h"
#include "particles/sources/source_transforms.h"
#include "platform/image/d3dx_image.h"
#include "platform/sys/crt_rand.h"
#include "render/buffer_lock.h"
#include "render/context_slots.h"
#include "render/pixel_bounds.h"
#include "render/render_context.h"
#include "render/scissor_scope.h"
#include "render/vertex_formats.h"

namespace {

// The filter a leaf's pictures are decoded with.
constexpr DWORD kLeafFilter = D3DX_DEFAULT;

// The opacity a particle is drawn with: its own times its parent chain's, at most 1.
float DrawnOpacity(const QVK_Particle& particle) {
  const float chain = particle.parent ? particle.parent->GetWorldParam2() : 1.0f;
  return std::min(1.0f, particle.opacity * chain);
}

// Starts loading the cache lines of a particle's record that the sprite writer reads (a hint: a null
// record is harmless). Always inlined, or the compiler takes it for a function without effects and drops
// its calls.
[[gnu::always_inline]] inline void PrefetchRecord(const QVK_Particle* particle) {
  if (particle == nullptr) return;
  // The record's first lines, from its flags to the end of its scale matrix (particle.h).
  const char* end = reinterpret_cast<const char*>(&particle->scale + 1);
  for (const char* line = reinterpret_cast<const char*>(particle); line < end; line += 64)
    __builtin_prefetch(line);
  __builtin_prefetch(end - 1);
}

// The three bytes of a COLORREF as floats in 0..1: red, green, blue.
void ColourrefFloats(uint32_t colour, float* out) {
  out[0] = static_cast<float>(colour & 0xFF) / 255.0f;
  out[1] = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
  out[2] = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
}

// The tree's drawing effect is our own module's, whose glow composite leaves the target as it is where the
// blurred capture is transparent black: the root above `node` links the module's tree effect.
bool DrawsWithOwnTreeEffect(const QVK_PSTree_Node_Parent& node) {
  const QVK_PSTree_Node_Parent* top = &node;
  while (top->owner != nullptr) top = top->owner;
  const auto* root = dynamic_cast<const QVK_PSTree_Root*>(top);
  if (root == nullptr) return false;
  const DS_HLSLEffectFile& link = root->effectLink;
  return IsOwnResourceModule(link.path) && link.ResourceId() == 185;
}

// The record draws the first of its `quads` sprites from `vertices` that the slide's fill has room for this
// frame, as the particle systems' quads do.
void KeepFilledQuads(DynamicMeshChunk& record, const ParticleVertex24* vertices, int64_t quads) {
  const size_t kept = TakeSlideFill(vertices, static_cast<size_t>(quads));
  record.primCount = static_cast<int>(std::min<int64_t>(2 * static_cast<int64_t>(kept), record.primCount));
}

}  // namespace

// ---- Bounds of a draw ------------------------------------------------------------------------------------

TreeVertexBox TreeVertexBox::Of(const ParticleVertex24* vertices, int64_t count) {
  TreeVertexBox box;
  for (int64_t i = 0; i < count; ++i) {
    const D3DXVECTOR3 v(vertices[i].x, vertices[i].y, vertices[i].z);
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return TreeVertexBox{};
    box.low =
        box.empty ? v : D3DXVECTOR3(std::min(box.low.x, v.x), std::min(box.low.y, v.y), std::min(box.low.z, v.z));
    box.high = box.empty
                   ? v
                   : D3DXVECTOR3(std::max(box.high.x, v.x), std::max(box.high.y, v.y), std::max(box.high.z, v.z));
    box.empty = false;
  }
  return box;
}

bool TreeBoxPixels(const D3DXVECTOR3& low, const D3DXVECTOR3& high, const D3DXMATRIX& world, float width,
                   float height, float pad, RECT* out) {
  const DS_RenderContext* context = CurrentRenderContext();
  if (context == nullptr) return false;
  D3DXMATRIX m;
  context->GetWorldViewProjection(&m, world);
  PixelBounds bounds;
  bounds.viewport.Width = static_cast<DWORD>(width);
  bounds.viewport.Height = static_cast<DWORD>(height);
  if (!bounds.Add(m, low, high)) return false;
  out->left = static_cast<LONG>(std::floor(std::clamp(bounds.left - pad, 0.0f, width)));
  out->top = static_cast<LONG>(std::floor(std::clamp(bounds.top - pad, 0.0f, height)));
  out->right = static_cast<LONG>(std::ceil(std::clamp(bounds.right + pad, 0.0f, width)));
  out->bottom = static_cast<LONG>(std::ceil(std::clamp(bounds.bottom + pad, 0.0f, height)));
  return true;
}

bool TreeTargetPartPixels(DS_2D_Light& renderer, const RECT& part, float partWidth, float partHeight, float width,
                          float height, float pad, RECT* out) {
  const float w = static_cast<float>(renderer.GetTargetWidth()),
              h = static_cast<float>(renderer.GetTargetHeight());
  if (!(w > 0.0f && h > 0.0f && partWidth > 0.0f && partHeight > 0.0f)) return false;
  const D3DXVECTOR3 low(static_cast<float>(part.left) / partWidth * w,
                        static_cast<float>(part.top) / partHeight * h, 0.0f);
  const D3DXVECTOR3 high(static_cast<float>(part.right) / partWidth * w,
                         static_cast<float>(part.bottom) / partHeight * h, 0.0f);
  return TreeBoxPixels(low, high, renderer.GetMeshNode().world, width, height, pad, out);
}

// ---- QVK_PSTree_Leaf ------------------------------------------------------------------------------------

QVK_PSTree_Leaf::QVK_PSTree_Leaf() {
  glowBrightness.Configure(0.02f, 0.0f, 0);
  stretch.value.Configure(0.01f, 0.0f, 100);
  pivotX.Configure(0.01f, -0.5f, 50);
  pivotY.Configure(0.01f, -0.5f, 50);
}

QVK_PSTree_Leaf::~QVK_PSTree_Leaf() {
  callbacks.Clear();
}

const LoadedImage* QVK_PSTree_Leaf::FirstImage() const {
  return texture.images.empty() ? nullptr : &texture.images.front();
}

float QVK_PSTree_Leaf::CellAspect() const {
  const LoadedImage* image = FirstImage();
  const float aspect = image != nullptr ? image->aspect : 1.0f;
  const int columns = geometry ? std::max(geometry->atlasColumns, 1) : 1;
  const int rows = geometry ? std::max(geometry->atlasRows, 1) : 1;
  return aspect * static_cast<float>(columns) / static_cast<float>(rows);
}

bool QVK_PSTree_Leaf::Premultiplied() const {
  const QVK_TextureSRC* source = texture.value.Get();
  return source != nullptr && source->premultiplied;
}

const char* QVK_PSTree_Leaf::BlendTechnique() const {
  if (blendMode.value == 1) return "BlendSum";
  return Premultiplied() ? "BlendNormal_AlphaPM" : "BlendNormal";
}

void QVK_PSTree_Leaf::RandomAtlasCell(QVK_Particle& particle) const {
  const int columns = geometry ? std::max(geometry->atlasColumns, 1) : 1;
  const int rows = geometry ? std::max(geometry->atlasRows, 1) : 1;
  particle.atlasCell[0] = 1.0f / static_cast<float>(columns);
  particle.atlasCell[1] = 1.0f / static_cast<float>(rows);
  particle.atlasCell[2] = static_cast<float>(platform::Rand() % columns) / static_cast<float>(columns);
  particle.atlasCell[3] = static_cast<float>(platform::Rand() % rows) / static_cast<float>(rows);
}

void QVK_PSTree_Leaf::ReceiveParticle(const ParticleHandle& parent) {
  if (!geometry) return;
  received_.clear();
  // Each particle's colour transform is built in the memory the geometry set aside just after that
  // particle's own transforms; its random position is still drawn after the whole batch.
  geometry->tails.clear();
  geometry->tailBytes = sizeof(PtclTr_Color);
  geometry->EmitForParent(received_, parent);
  geometry->tailBytes = 0;
  std::vector<void*>& tails = geometry->tails;
  for (size_t i = 0; i < received_.size(); ++i) {
    void* memory =
        i < tails.size() ? std::exchange(tails[i], nullptr) : AllocateParticleMemory(sizeof(PtclTr_Color));
    // Made from the pool as PtclTr_Color's own operator new would, so its operator delete frees it.
    AppendTransform(*received_[i], ::new (memory) PtclTr_Color(&colours, platform::RandUnit()));
  }
  for (void* memory : tails) {
    if (memory != nullptr) FreeParticleMemory(memory, sizeof(PtclTr_Color));
  }
  tails.clear();
}

int QVK_PSTree_Leaf::Advance(float dt, const ParticleVector&) {
  texture.Advance(dt);
  if (geometry) geometry->UpdateParticles(dt);
  return 1;
}

void QVK_PSTree_Leaf::LoadTextures() {
  texture.LoadFrames(kLeafFilter);
  if (!geometry) return;
  const QVK_TextureSRC* source = texture.value.Get();
  // A source reports at least one column and one row; a grid of none counts as one cell.
  geometry->atlasColumns = source != nullptr ? static_cast<int>(std::max<uint32_t>(source->columns, 1)) : 1;
  geometry->atlasRows = source != nullptr ? static_cast<int>(std::max<uint32_t>(source->rows, 1)) : 1;
  for (const ParticleHandle& particle : geometry->particles) {
    if (particle) RandomAtlasCell(*particle);
  }
}

void QVK_PSTree_Leaf::PrepareResources() {
  callbacks.Clear();
  callbacks.Connect(this, &QVK_PSTree_Leaf::LoadTextures, texture);
  LoadTextures();
  glowSurface.OnViewportChanged();
  LoadGlowEffect();
}

bool QVK_PSTree_Leaf::DrawsGlow() const {
  return (drawMode.value == 1 || drawMode.value == 2) && glowSurface.HasTargets();
}

int QVK_PSTree_Leaf::GlowEffectModes() const {
  // The passes beyond the first pair are those the blur draws on its targets, fewer on shrunk ones.
  return DrawsGlow() ? (glowSurface.PassesAtScale(glowPasses.value) > 0 ? 2 : 1) : 0;
}

DynamicMeshChunk::Repeat QVK_PSTree_Leaf::RecordRepeat() const {
  return RepeatsAlongV() ? DynamicMeshChunk::Repeat::kAlongV : DynamicMeshChunk::Repeat::kNone;
}

void QVK_PSTree_Leaf::LoadGlowEffect() {
  glowEffectModes = GlowEffectModes();
  glowEffect.Reset();
  // The first vertical pass, a horizontal one, then pairs of vertical and horizontal passes.
  DS_DocResManager* document = CurrentDocument();
  if (document != nullptr && glowEffectModes != 0) {
    glowEffect = document->GetEffect(
        glowEffectLink, {u"QVK_PSTree_Leaf",
                         {"GaussianBlurVFirst", "GaussianBlurH", glowEffectModes == 2 ? "GaussianBlurV" : nullptr},
                         false,
                         RecordClassName(typeid(*this))});
  }
  glowSurface.effect = glowEffect.Get();
}

void QVK_PSTree_Leaf::AddTechniques(std::vector<const char*>& techniques, bool layerBehind) const {
  AddTechnique(techniques, BlendTechnique());
  if (DrawsGlow())
    AddTechnique(techniques, drawMode.value == 2 && layerBehind ? "DrawGlowScreen" : "DrawGlowNormal");
  QVK_PSTree_Node::AddTechniques(techniques, layerBehind);
}

void QVK_PSTree_Leaf::PrepareDraw(QVK_PtclSys_Mesh& mesh, int& index) {
  glowBox_ = TreeVertexBox{};
  DynamicMeshChunk* record = mesh.Record(index++);
  if (record == nullptr) return;
  const ParticleVector& particles = Particles();
  const int64_t n = static_cast<int64_t>(particles.size());
  if (!quads_.Prepare(*record, n)) return;
  VertexLock locked(*record);
  // A buffer that cannot be written keeps what it held.
  if (!locked || locked.Count(static_cast<int>(4 * n)) < 4 * n) return;
  ParticleVertex24* vertices = locked.As<ParticleVertex24>(0);
  WriteSprites(particles, vertices);
  if (drawMode.value == 1 || drawMode.value == 2) glowBox_ = TreeVertexBox::Of(vertices, 4 * n);
  KeepFilledQuads(*record, vertices, n);
}

namespace {

// Four floats side by side: a matrix row, or one value for each of a sprite's four corners. Every lane does
// exactly the scalar operations, in the same order (no contraction), so the results are the same bits.
using LeafSpriteLanes = float __attribute__((vector_size(16)));
using LeafSpriteMask = int32_t __attribute__((vector_size(16)));

LeafSpriteLanes LeafSpriteSplat(float v) {
  return LeafSpriteLanes{v, v, v, v};
}

LeafSpriteLanes LeafSpriteRow(const D3DXMATRIX& m, int row) {
  LeafSpriteLanes lanes;
  std::memcpy(&lanes, m.m[row], sizeof(lanes));
  return lanes;
}

// Row `a` times the matrix whose rows are `rows`: D3DXMatrixMultiply's sum, term by term, for one row.
LeafSpriteLanes LeafSpriteRowTimes(LeafSpriteLanes a, const LeafSpriteLanes (&rows)[4]) {
  return ((LeafSpriteSplat(a[0]) * rows[0] + LeafSpriteSplat(a[1]) * rows[1]) + LeafSpriteSplat(a[2]) * rows[2]) +
         LeafSpriteSplat(a[3]) * rows[3];
}

// The four points (x, y, z) through D3DXVec3TransformCoord with the matrix whose rows are `rows`. A point
// whose w comes out as exactly 1 divides by nothing: x / 1 is x.
[[gnu::always_inline]] inline void LeafSpriteTransformCoord(LeafSpriteLanes& x, LeafSpriteLanes& y,
                                                            LeafSpriteLanes& z, const LeafSpriteLanes (&rows)[4]) {
  const auto column = [&](int j) {
    return ((LeafSpriteSplat(rows[0][j]) * x + LeafSpriteSplat(rows[1][j]) * y) +
            LeafSpriteSplat(rows[2][j]) * z) +
           LeafSpriteSplat(rows[3][j]);
  };
  LeafSpriteLanes nx = column(0), ny = column(1), nz = column(2);
  const LeafSpriteLanes norm = column(3);
  const LeafSpriteMask notOne = norm != LeafSpriteSplat(1.0f);
  if ((notOne[0] | notOne[1] | notOne[2] | notOne[3]) != 0) {
    nx /= norm;
    ny /= norm;
    nz /= norm;
  }
  x = nx;
  y = ny;
  z = nz;
}

}  // namespace

void QVK_PSTree_Leaf::WriteSprites(const ParticleVector& particles, ParticleVertex24* out) const {
  static_assert(sizeof(ParticleVertex24) == 24, "a sprite's four vertices are six runs of 16 bytes");
  // The stretch axis: turned to the direction, stretched, turned back.
  const D3DXMATRIX& turn = stretchDirection.rotation;
  D3DXMATRIX back;
  D3DXMatrixTranspose(&back, &turn);
  const float s = static_cast<float>(size.value);
  const float a = CellAspect();
  D3DXMATRIX pivot;
  D3DXMatrixTranslation(&pivot, -s * pivotX.result, -s * a * pivotY.result, 0.0f);
  const D3DXMATRIX pivotTurned = pivot * turn;
  // pivotTurned x S(k, 1, 1) x back, row i: (pivotTurned[i][0] k) back[0] + pivotTurned[i][l] back[l] for
  // l = 1..3, summed in that order. The last three terms are the same for every sprite.
  const LeafSpriteLanes backRows[4] = {LeafSpriteRow(back, 0), LeafSpriteRow(back, 1), LeafSpriteRow(back, 2),
                                       LeafSpriteRow(back, 3)};
  LeafSpriteLanes fixedTerms[4][3];
  for (int i = 0; i < 4; ++i) {
    for (int l = 1; l < 4; ++l) fixedTerms[i][l - 1] = LeafSpriteSplat(pivotTurned.m[i][l]) * backRows[l];
  }
  const float halfWidth = s / 2.0f;
  const float halfHeight = s * a / 2.0f;
  // The corners (-w, +h), (-w, -h), (+w, +h), (+w, -h), one to a lane.
  const LeafSpriteLanes cornerX = {-halfWidth, -halfWidth, halfWidth, halfWidth};
  const LeafSpriteLanes cornerY = {halfHeight, -halfHeight, halfHeight, -halfHeight};
  const LeafSpriteLanes cornerZ = {0.0f, 0.0f, 0.0f, 0.0f};
  const LoadedImage* image = FirstImage();
  const float extentU = image != nullptr ? image->uScale : 1.0f;
  const float extentV = image != nullptr ? image->vScale : 1.0f;
  LeafSpriteLanes us = {0.0f, 0.0f, extentU, extentU};
  LeafSpriteLanes vs = {extentV, 0.0f, extentV, 0.0f};
  if (flipHorizontal.value != 0) us = LeafSpriteSplat(extentU) - us;
  if (flipVertical.value != 0) vs = LeafSpriteSplat(extentV) - vs;
  const float opacityByte = static_cast<float>(colours.opacity.result);
  const float jitter = stretch.jitter.result;
  const float stretchValue = stretch.value.result;
  const QVK_VGraph& overLife = stretchOverLife.Graph();

  const QVK_Particle* lastParent = nullptr;
  float parentOpacity = 1.0f;
  D3DXVECTOR3 parentAt(0.0f, 0.0f, 0.0f);
  const size_t n = particles.size();
  char* to = reinterpret_cast<char*>(out);
  for (size_t i = 0; i < n; ++i) {
    // The step read every record, and a large node's records have left the cache since: ask for the
    // handle's block and the record of particles a little ahead, so that their misses overlap this work.
    if (i + 16 < n) particles[i + 16].PrefetchBlock();
    if (i + 8 < n) PrefetchRecord(particles[i + 8].Get());
    const QVK_Particle& p = *particles[i];
    // The parent's opacity and position, asked once for a run of particles of one parent: nothing changes
    // them while the sprites are written.
    const QVK_Particle* parent = p.parent.Get();
    if (parent != lastParent) {
      lastParent = parent;
      parentOpacity = parent != nullptr ? parent->GetWorldParam2() : 1.0f;
      parentAt = parent != nullptr ? parent->GetWorldPosition() : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    }
    const float alpha = std::min(1.0f, p.opacity * parentOpacity) * opacityByte;
    unsigned int hint = 1;
    const float k = overLife.ValueAt(p.normalisedAge, &hint) * stretchValue *
                    (jitter + (1.0f - jitter) * platform::RandUnit());
    // m = pivotTurned x S(k, 1, 1) x back x rotation.
    const LeafSpriteLanes rotationRows[4] = {LeafSpriteRow(p.rotation, 0), LeafSpriteRow(p.rotation, 1),
                                             LeafSpriteRow(p.rotation, 2), LeafSpriteRow(p.rotation, 3)};
    LeafSpriteLanes m[4];
    for (int r = 0; r < 4; ++r) {
      const LeafSpriteLanes stretchedBack =
          ((LeafSpriteSplat(pivotTurned.m[r][0] * k) * backRows[0] + fixedTerms[r][0]) + fixedTerms[r][1]) +
          fixedTerms[r][2];
      m[r] = LeafSpriteRowTimes(stretchedBack, rotationRows);
    }
    // QVK_Particle::GetWorldPosition with the parent's share from above.
    D3DXVECTOR3 at =
        p.HasFlag(QVK_Particle::kParentRelative) && parent != nullptr ? parentAt + p.position : p.position;
    at += p.TurnedOffset();
    const D3DCOLOR colour = PackVertexColour(alpha, p.colour);
    // Each corner through m, placed at the particle, then through the particle's scaling.
    LeafSpriteLanes x = cornerX, y = cornerY, z = cornerZ;
    LeafSpriteTransformCoord(x, y, z, m);
    x += LeafSpriteSplat(at.x);
    y += LeafSpriteSplat(at.y);
    z += LeafSpriteSplat(at.z);
    const LeafSpriteLanes scaleRows[4] = {LeafSpriteRow(p.scale, 0), LeafSpriteRow(p.scale, 1),
                                          LeafSpriteRow(p.scale, 2), LeafSpriteRow(p.scale, 3)};
    LeafSpriteTransformCoord(x, y, z, scaleRows);
    const LeafSpriteLanes u = LeafSpriteSplat(p.atlasCell[0]) * us + LeafSpriteSplat(p.atlasCell[2]);
    const LeafSpriteLanes v = LeafSpriteSplat(p.atlasCell[1]) * vs + LeafSpriteSplat(p.atlasCell[3]);
    float colourBits;
    std::memcpy(&colourBits, &colour, sizeof(colourBits));
    const LeafSpriteLanes c = LeafSpriteSplat(colourBits);
    // The lanes laid out as four whole vertices (x y z colour u v), written in six runs of 16 bytes.
    const LeafSpriteLanes xy01 = __builtin_shufflevector(x, y, 0, 4, 1, 5);
    const LeafSpriteLanes xy23 = __builtin_shufflevector(x, y, 2, 6, 3, 7);
    const LeafSpriteLanes zc01 = __builtin_shufflevector(z, c, 0, 4, 1, 5);
    const LeafSpriteLanes zc23 = __builtin_shufflevector(z, c, 2, 6, 3, 7);
    const LeafSpriteLanes uv01 = __builtin_shufflevector(u, v, 0, 4, 1, 5);
    const LeafSpriteLanes uv23 = __builtin_shufflevector(u, v, 2, 6, 3, 7);
    const LeafSpriteLanes runs[6] = {
        __builtin_shufflevector(xy01, zc01, 0, 1, 4, 5), __builtin_shufflevector(uv01, xy01, 0, 1, 6, 7),
        __builtin_shufflevector(zc01, uv01, 2, 3, 6, 7), __builtin_shufflevector(xy23, zc23, 0, 1, 4, 5),
        __builtin_shufflevector(uv23, xy23, 0, 1, 6, 7), __builtin_shufflevector(zc23, uv23, 2, 3, 6, 7)};
    std::memcpy(to, runs, sizeof(runs));
    to += sizeof(runs);
  }
}

void QVK_PSTree_Leaf::BindImage(ID3DXEffect* effect, const char* name, int index) const {
  const bool present = index >= 0 && static_cast<size_t>(index) < texture.images.size();
  effect->SetTexture(name, present ? texture.images[static_cast<size_t>(index)].CurrentFrame() : nullptr);
}

void QVK_PSTree_Leaf::DrawGlow(DynamicMeshChunk& record, ID3DXEffect* effect, DS_2D_Light& renderer) {
  if (GlowEffectModes() != glowEffectModes) LoadGlowEffect();
  if (!DrawsGlow()) return;
  // Without the blur effect, or without targets to capture and blur in (none the device gives), there is no
  // glow to make: composing from a target that does not exist would read no texture.
  if (glowSurface.effect == nullptr || !glowSurface.HasTargets()) return;
  BindImage(effect, "Texture0", 0);
  glowSurface.BeginCapture(renderer);
  record.DrawEffect24(effect, BlendTechnique(), RecordRepeat());
  // The capture's pixels the sprites can touch (their vertices' box, two pixels wider for the rasteriser's
  // rounding): the blur passes of our own blur effect, transparent black beyond their reach, are held to where
  // they can spread them.
  const float captureWidth = static_cast<float>(glowSurface.targetWidth);
  const float captureHeight = static_cast<float>(glowSurface.targetHeight);
  RECT drawn{};
  const bool boxed =
      boundGlow && LinksOwnEffect(glowEffectLink) && !glowBox_.empty && glowSurface.targetA &&
      TreeBoxPixels(glowBox_.low, glowBox_.high, record.world, captureWidth, captureHeight, 2.0f, &drawn);
  glowSurface.Blur(renderer, glowPasses.value, boxed ? &drawn : nullptr);
  effect->SetTexture("Texture0", glowSurface.targetA.Get());
  float colour[3];
  ColourrefFloats(glowColour.value, colour);
  effect->SetFloatArray("GlowColor", colour, 3);
  effect->SetFloat("GlowBrightness", glowBrightness.result);
  if (drawMode.value == 2 && renderer.HasLayerTexture()) {
    const TextureRef* layer = renderer.GetLayerTexture();
    effect->SetTexture("Background", layer != nullptr ? layer->Get() : nullptr);
    effect->SetTechnique("DrawGlowScreen");
    renderer.DrawMesh(renderer.GetMeshNode(), effect);
    return;
  }
  effect->SetTechnique("DrawGlowNormal");
  // Where the blurred capture is transparent black, our own tree effect's composite (the glow colour by the
  // coverage, added over the target scaled by one minus it) leaves the target as it is: it is held to the
  // scene's pixels whose reads can reach the blur's spread (a texel more for the bilinear reads). On a
  // capture it was handed, which holds the scene it drew there, it keeps that blending: replacing the target
  // would wipe the scene out. The other flags that change the blending would write outside the glow.
  IDirect3DDevice9* device = CurrentDevice();
  const bool ownEffect = DrawsWithOwnTreeEffect(*this);
  const OwnBlendingScope blending(renderer, ownEffect ? DS_2D_Light::kCaptureHanded : 0);
  D3DVIEWPORT9 viewport{};
  RECT scene{};
  bool bounded = boxed && device != nullptr && ownEffect && (renderer.flags & kFlagsThatChangeBlending) == 0 &&
                 KeepsTargetWhereTransparent(device) && SUCCEEDED(device->GetViewport(&viewport));
  if (bounded) {
    const LONG reach = QVK_BlurEffect::PassSpread(glowPasses.value) + 1;
    const RECT read{drawn.left - reach, drawn.top - reach, drawn.right + reach, drawn.bottom + reach};
    bounded = TreeTargetPartPixels(renderer, read, captureWidth, captureHeight, static_cast<float>(viewport.Width),
                                   static_cast<float>(viewport.Height), 2.0f, &scene);
    scene.left += static_cast<LONG>(viewport.X);
    scene.right += static_cast<LONG>(viewport.X);
    scene.top += static_cast<LONG>(viewport.Y);
    scene.bottom += static_cast<LONG>(viewport.Y);
  }
  const ScissorScope held(device, bounded ? &scene : nullptr);
  renderer.DrawMesh(renderer.GetMeshNode(), effect);
}

void QVK_PSTree_Leaf::Draw(QVK_PtclSys_Mesh& mesh, int& index, ID3DXEffect* effect, DS_2D_Light& renderer,
                           int& captures) {
  if (GetGlowPassCount() == 1) renderer.EndLayer(captures, false);
  DynamicMeshChunk* record = mesh.Record(index++);
  if (record == nullptr || effect == nullptr) return;
  DrawGlow(*record, effect, renderer);
  BindImage(effect, "Texture0", 0);
  record->DrawEffect24(effect, BlendTechnique(), RecordRepeat());
}

void QVK_PSTree_Leaf::ReadLeafFields(DS_IOF_Archive& archive, uint32_t version) {
  ReadFileLink(archive, glowEffectLink);
  if (version >= 2) {
    texture.Read(archive);
  } else {
    // Early leaves named their pictures directly: they become a source of module resources.
    DS_NamedFileLinkData data;
    ReadNamedFileLinkData(archive, data);
    texture.Assign(DS_SafePtr<QVK_TextureSRC>(new QVK_ResIDTex(data)));
    ReadAndNotify(archive, texture.speed);
    archive.stream->ReadInt(texture.direction.value);
  }
  archive.stream->ReadInt(flipVertical.value);
  archive.stream->ReadInt(flipHorizontal.value);
  archive.stream->ReadUInt(size.value);
  size.value = BoundedSpriteSize(size.value);
  ReadColorListPrm(archive, colours);
  archive.stream->ReadInt(blendMode.value);
  archive.stream->ReadInt(drawMode.value);
  archive.stream->ReadUInt(glowSurface.strength.value);
  archive.stream->ReadULong(glowColour.value);
  ReadAndNotify(archive, glowBrightness);
  archive.stream->ReadInt(glowPasses.value);
  if (version >= 3) {
    if (version >= 4) {
      std::unique_ptr<QVK_VGraph> graph = archive.ReadObject<QVK_VGraph>();
      if (graph) stretchOverLife.SetGraph(DS_SafePtr<QVK_VGraph>(std::move(graph)));
    }
    ReadAndNotify(archive, stretch.value);
    ReadAndNotify(archive, stretch.jitter);
    archive.stream->ReadUInt(stretchDirection.value);
    stretchDirection.Update();
  }
  if (version >= 5) {
    ReadAndNotify(archive, pivotX);
    ReadAndNotify(archive, pivotY);
  } else {
    pivotX.SetValue(50);
    pivotY.SetValue(50);
  }
}

void QVK_PSTree_Leaf::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadLeafFields(archive, version);
  texture.NoteFrames(kLeafFilter);
  ReadNodeRecord(archive);
}

void QVK_PSTree_Leaf::ReadLeafRecord(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  archive.ReadClassHeader(name, version);
  ReadBody(archive, version);
}

// ---- QVK_PSTree_Trace -----------------------------------------------------------------------------------

void QVK_PSTree_Trace::AddPoint(const ParticleHandle& parent) {
  if (!parent) return;
  ParticleVector& trail = trails[parent];
  const D3DXVECTOR3 c = parent->GetWorldPosition();
  float d = 0.0f;
  if (trail.size() >= 2) {
    const D3DXVECTOR3 gap = c - trail[trail.size() - 2]->GetWorldPosition();
    d = D3DXVec3Length(&gap);
    if (d < kSpacing) {
      // The last point follows the parent until the parent is far enough from the point before it.
      QVK_Particle& last = *trail.back();
      last.position = c;
      last.direction = parent->direction;
      last.velocity = parent->velocity;
      last.atlasCell[0] = d;
      return;
    }
  }
  ParticleHandle point(new QVK_Particle());
  point->Reset();
  AppendTransform(*point, new PtclTr_MaxAge(pointLifetime.value));
  AppendTransform(*point, new PtclTr_Color(&colours, platform::RandUnit()));
  AppendTransform(*point, new PtclTr_AgeTransform(QVK_Particle::kSize, &sizeEnvelope));
  AppendTransform(*point, new PtclTr_AgeTransform(QVK_Particle::kOpacity, &opacityEnvelope));
  const float u = parent->normalisedAge;
  const float sizeFactor = geometry ? EnvelopeAtBirth(geometry->sizeEnvelope, u) : 1.0f;
  const float opacityFactor = geometry ? EnvelopeAtBirth(geometry->opacityEnvelope, u) : 1.0f;
  AppendTransform(*point, new PtclTr_PrmMultiplicator(QVK_Particle::kSize, sizeFactor));
  AppendTransform(*point, new PtclTr_PrmMultiplicator(QVK_Particle::kOpacity, opacityFactor));
  point->position = c;
  point->direction = parent->direction;
  point->velocity = parent->velocity;
  point->atlasCell[0] = d;
  GrowFor(trail, 1);
  trail.push_back(std::move(point));
}

void QVK_PSTree_Trace::ReceiveParticle(const ParticleHandle& parent) {
  AddPoint(parent);
}

int QVK_PSTree_Trace::Advance(float dt, const ParticleVector& parents) {
  texture.Advance(dt);
  for (const ParticleHandle& parent : parents) AddPoint(parent);
  for (auto it = trails.begin(); it != trails.end();) {
    ParticleVector& trail = it->second;
    size_t kept = 0;
    for (size_t i = 0; i < trail.size(); ++i) {
      if (!trail[i] || !trail[i]->Update(dt)) continue;
      if (kept != i) trail[kept] = std::move(trail[i]);
      ++kept;
    }
    trail.erase(trail.begin() + static_cast<std::ptrdiff_t>(kept), trail.end());
    if (trail.empty() && it->first->IsDead()) {
      it = trails.erase(it);
    } else {
      ++it;
    }
  }
  return 1;
}

void QVK_PSTree_Trace::ClearParticles() {
  trails.clear();
}

int64_t QVK_PSTree_Trace::TrailQuads() const {
  int64_t quads = 0;
  for (const auto& [parent, trail] : trails) {
    if (trail.size() >= 2) quads += static_cast<int64_t>(trail.size()) - 1;
  }
  return quads;
}

void QVK_PSTree_Trace::PrepareDraw(QVK_PtclSys_Mesh& mesh, int& index) {
  glowBox_ = TreeVertexBox{};
  DynamicMeshChunk* record = mesh.Record(index++);
  if (record == nullptr) return;
  const int64_t quads = TrailQuads();
  if (!quads_.Prepare(*record, quads)) return;
  VertexLock locked(*record);
  if (!locked || locked.Count(static_cast<int>(4 * quads)) < 4 * quads) return;
  ParticleVertex24* vertices = locked.As<ParticleVertex24>(0);
  WriteTrails(vertices);
  if (drawMode.value == 1 || drawMode.value == 2) glowBox_ = TreeVertexBox::Of(vertices, 4 * quads);
  KeepFilledQuads(*record, vertices, quads);
}

void QVK_PSTree_Trace::WriteTrails(ParticleVertex24* out) const {
  const float s = static_cast<float>(size.value);
  const LoadedImage* image = FirstImage();
  const float repeat = s * (image != nullptr ? image->aspect : 1.0f);
  const float opacityByte = static_cast<float>(colours.opacity.result);
  for (const auto& [parent, trail] : trails) {
    if (trail.size() < 2) continue;
    const float parentOpacity = DrawnOpacity(*parent);
    float v = 0.0f;
    for (size_t i = 0; i + 1 < trail.size(); ++i) {
      const QVK_Particle& e = *trail[i];
      const QVK_Particle& g = *trail[i + 1];
      const float widthE = e.size * s;
      const float widthG = g.size * s;
      const D3DXVECTOR3 normalE(-e.direction.y, e.direction.x, 0.0f);
      const D3DXVECTOR3 normalG(-g.direction.y, g.direction.x, 0.0f);
      const D3DXVECTOR3 atE = e.GetWorldPosition();
      const D3DXVECTOR3 atG = g.GetWorldPosition();
      const D3DXVECTOR3 corners[4] = {atG + normalG * widthG, atE + normalE * widthE, atG - normalG * widthG,
                                      atE - normalE * widthE};
      const float alphaE = opacityByte * DrawnOpacity(e) * parentOpacity;
      const float alphaG = opacityByte * DrawnOpacity(g) * parentOpacity;
      const D3DCOLOR colourE = PackVertexColour(alphaE, e.colour);
      const D3DCOLOR colourG = PackVertexColour(alphaG, e.colour);
      // A picture of no size repeats nowhere: the whole trail takes its first row.
      const float vG = repeat != 0.0f ? v + g.atlasCell[0] / repeat : v;
      const float us[4] = {1.0f, 1.0f, 0.0f, 0.0f};
      const float vs[4] = {vG, v, vG, v};
      const D3DCOLOR colourOf[4] = {colourG, colourE, colourG, colourE};
      for (int c = 0; c < 4; ++c) {
        const D3DXVECTOR3 corner = TransformedPoint(corners[c], parent->scale);
        ParticleVertex24& vertex = *out++;
        vertex.x = corner.x;
        vertex.y = corner.y;
        vertex.z = corner.z;
        vertex.color = colourOf[c];
        vertex.u = us[c];
        vertex.v = vs[c];
      }
      v = vG;
    }
  }
}

void QVK_PSTree_Trace::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadFloat(pointLifetime.value);
  ReadSevenScalePrm(archive, sizeEnvelope);
  ReadSevenScalePrm(archive, opacityEnvelope);
  ReadLeafRecord(archive);
}

// ---- QVK_PartyBalloon -----------------------------------------------------------------------------------

QVK_PartyBalloon::QVK_PartyBalloon() {
  lightMap1Opacity.Configure(0.01f, 0.0f, 0);
  lightMap2Opacity.Configure(0.01f, 0.0f, 0);
}

void QVK_PartyBalloon::AddTechniques(std::vector<const char*>& techniques, bool layerBehind) const {
  AddTechnique(techniques, "PartyBalloon");
  QVK_PSTree_Node::AddTechniques(techniques, layerBehind);
}

void QVK_PartyBalloon::Draw(QVK_PtclSys_Mesh& mesh, int& index, ID3DXEffect* effect, DS_2D_Light& renderer,
                            int& captures) {
  // A balloon draws no glow, but draw mode 2 still counts a layer for the slide to open: ending it here,
  // as a leaf does, brings the scene drawn so far back to the screen.
  if (GetGlowPassCount() == 1) renderer.EndLayer(captures, false);
  DynamicMeshChunk* record = mesh.Record(index++);
  if (record == nullptr || effect == nullptr) return;
  BindImage(effect, "Texture0", 0);
  BindImage(effect, "Texture1", 1);
  BindImage(effect, "Texture2", 2);
  const float weights[3] = {1.0f, lightMap1Opacity.result, lightMap2Opacity.result};
  effect->SetFloatArray("LightMapsOpacity", weights, 3);
  record->DrawEffect24(effect, "PartyBalloon");
}

void QVK_PartyBalloon::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadAndNotify(archive, lightMap1Opacity);
  ReadAndNotify(archive, lightMap2Opacity);
  ReadLeafRecord(archive);
}
