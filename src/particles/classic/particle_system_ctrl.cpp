/*
 * Runs a particle system from its stored record to its draw calls. CreateRenderObj clones the
 * item, wraps the clone in a render object, attaches it and pre-runs it. Each frame the render
 * object passes the time to the controller, which steps the particles, lets the derived class emit
 * and writes quads into the render object's layers; Render then draws the counted quads. The
 * controller and the render object point at each other, and the render object owns the controller.
 * Layers, quad counts and lit runs are parallel lists indexed by layer, and limits on live
 * particles and slide budgets bound the work.
 */
#include "particles/classic/particle_system_ctrl.h"

#include <algorithm>
#include <limits>

#include "core/archive.h"
#include "core/param_read.h"
#include "document/slide_budgets.h"
#include "document/slide_renderer.h"
#include "platform/sys/termination_requests.h"
#include "render/buffer_lock.h"
#include "render/context_slots.h"
#include "render/device_values.h"
#include "render/empty_draws.h"
#include "render/render_context.h"
#include "render/vertex_formats.h"

// ---- QVK_ParticleSystemCtrl -------------------------------------------------------------------------------

QVK_ParticleSystemCtrl::QVK_ParticleSystemCtrl() {
  speed.Configure(0.01f, 0.0f, 100);
}

// The slide share is left out of the list and starts fresh, so the copy does not take over the
// source's share.
QVK_ParticleSystemCtrl::QVK_ParticleSystemCtrl(const QVK_ParticleSystemCtrl& other)
    : DS_ABObj_Constructor(other), appearance(other.appearance), speed(other.speed), particles(other.particles) {}

QVK_ParticleSystemCtrl::~QVK_ParticleSystemCtrl() {
  // The callbacks go first because OnTextureChanged walks the particle list that the next line
  // releases.
  callbacks.Clear();
  ReleaseRoutineParticleList(particles);
}

void QVK_ParticleSystemCtrl::Reset() {
  // A clone starts with the particle handles of its source, so this also drops what was copied
  // from the stored item.
  if (timing.KindIndex() != 0) {
    ReleaseRoutineParticleList(particles);
    return;
  }
  // The time is summed in single precision and the prewarm time asked again before every comparison,
  // so 5 s make 51 steps. A prewarm time that is not a number (or none) runs nothing, and no pre-run
  // takes more than kMaxPrewarmSteps steps or kMaxPrewarmWork particle steps.
  if (!(GetPrewarmTime() > 0.0f)) return;
  float t = 0.0f;
  int steps = 0;
  size_t work = 0;
  do {
    // Checked on every step, since a pre-run may take hundreds of steps before the first frame.
    platform::EndOnTerminationRequest();
    StepParticles(0.1f);
    // Adds the live count after each step, so the bound follows the real cost. A system that holds
    // 10000 particles from its first step stops after 50 steps, when the sum reaches 500000.
    work += particles.size();
    t += 0.1f;
    ++steps;
  } while (GetPrewarmTime() > t && steps < kMaxPrewarmSteps && work < kMaxPrewarmWork);
}

std::unique_ptr<DS_ABObj> QVK_ParticleSystemCtrl::CreateRenderObj() {
  std::unique_ptr<QVK_ParticleSystemCtrl> copy = Clone();
  if (!copy) return nullptr;
  // The plain pointer is taken before the clone moves into the render object, which owns it from
  // then on.
  QVK_ParticleSystemCtrl* running = copy.get();
  auto object = std::make_unique<QVK_ParticleSystemMech>(std::move(copy));
  running->Attach(object.get());
  // Reset comes after Attach because the pre-run already emits, and derived classes prepare what
  // emission needs, such as a rebuilt path, in their Attach.
  running->Reset();
  return object;
}

void QVK_ParticleSystemCtrl::NotePictures() const {
  appearance.NotePictures();
}

int QVK_ParticleSystemCtrl::GetGlowPassCount() {
  return appearance.glowMode.value == 2 ? 1 : 0;
}

void QVK_ParticleSystemCtrl::Attach(QVK_ParticleSystemMech* object) {
  renderObject = object;
  appearance.objectClass = RecordClassName(typeid(*this));
  appearance.LoadTextures();
  appearance.SetupEffect();
  // Clearing before connecting keeps a repeated attach from registering the texture callback
  // twice.
  callbacks.Clear();
  callbacks.Connect(this, &QVK_ParticleSystemCtrl::OnTextureChanged, appearance.texture);
}

// The speed's clock turns the object's time into a scaled step for the particles, while the
// appearance gets the time unscaled. The quads are built last, so the frame already shows this
// step's new particles.
void QVK_ParticleSystemCtrl::Advance(float time) {
  const float step = speed.Tick(time);
  appearance.Advance(time);
  StepParticles(step);
  if (renderObject != nullptr) appearance.BuildQuads(particles, *renderObject, appearance.particleSize.value, 0);
}

void QVK_ParticleSystemCtrl::Render(DS_2D_Light& renderer, int& captures) {
  if (appearance.glowMode.value == 2) renderer.EndLayer(captures, false);
  if (renderObject != nullptr) appearance.Draw(*renderObject, 0, renderer);
}

// The live particles are updated before the new ones are made, so a new particle is not aged by
// the whole step. Five returned particles in a step of 0.1 s get 0, 0.02, 0.04, 0.06 and 0.08 s.
// An empty list never reaches the division by n.
void QVK_ParticleSystemCtrl::StepParticles(float dt) {
  UpdateRoutineParticles(particles, dt);
  const RoutineParticleList fresh = EmitParticles(dt);
  const float n = static_cast<float>(fresh.size());
  float k = 0.0f;
  for (const RoutineParticleHandle& particle : fresh) {
    particle->Update(k * dt / n);
    k += 1.0f;
  }
  // The slide learns what the system holds after the step, particles that died included.
  slideShare.Room(particles.size());
}

// Takes the smallest of the four limits. A request for 500 with 9800 live and slide room for 150
// yields 150, since the system's own room would be 200. A negative n comes back negative, so
// callers should use the result as a loop bound and not as a size.
int QVK_ParticleSystemCtrl::LimitEmission(int n) {
  const size_t live = particles.size();
  const int room = live < size_t{kMaxLiveParticles} ? kMaxLiveParticles - static_cast<int>(live) : 0;
  const size_t slideRoom = slideShare.Room(live);
  // Bounded before the cast, because the slide's room is a size_t that an int may not hold.
  const int inSlide = static_cast<int>(std::min(slideRoom, size_t{kMaxLiveParticles}));
  return std::min({n, kMaxEmitPerStep, room, inSlide});
}

void QVK_ParticleSystemCtrl::OnTextureChanged() {
  appearance.LoadTextures();
  for (const RoutineParticleHandle& particle : particles) appearance.DrawAtlasCell(*particle);
}

void QVK_ParticleSystemCtrl::BuildImageSizedQuads(const RoutineParticleList& list, float scale) {
  const LoadedImage* image = appearance.FirstImage();
  if (renderObject == nullptr) return;
  QVK_ParticleSystemMech& object = *renderObject;
  if (image == nullptr) {
    // Without an image the old count has to go, or the layer would still draw the quads of an
    // earlier frame.
    if (!object.quadCounts.empty()) object.quadCounts[0] = 0;
    return;
  }
  const float w = static_cast<float>(image->imageWidth) * scale;
  const float h = static_cast<float>(image->imageHeight) * scale;
  // This has to precede the lock below, as it may replace the layer's buffers and takes a lock of
  // its own to write the texture coordinates.
  object.PrepareLayer(0, static_cast<unsigned int>(list.size()), image, appearance);
  if (object.layers.empty()) return;
  VertexLock lock(object.layers[0]);
  if (!lock) return;
  // The list size is bounded so that four vertices per particle cannot overflow an int. Dividing
  // the lock's count by 4 again leaves whole quads only, and the loop stops there even if the list
  // is longer.
  const int quads =
      lock.Count(4 * static_cast<int>(std::min<size_t>(list.size(), std::numeric_limits<int>::max() / 4))) / 4;
  auto* vertices = lock.As<ParticleVertex24>(0);
  int i = 0;
  for (const RoutineParticleHandle& particle : list) {
    if (i >= quads) break;
    const D3DXVECTOR3& p = particle->position;
    // An image of 64 x 32 at scale 1 and a size weight of 0.5 gives half extents of 16 and 8, so a
    // quad of 32 x 16.
    const float hw = w * particle->sizeWeight / 2.0f;
    const float hh = h * particle->sizeWeight / 2.0f;
    ParticleVertex24* quad = vertices + 4 * i;
    // The corners run left, left, right, right, with the larger y first in each pair.
    // WriteLayerUVs uses the same order, so the two must change together.
    const float xs[4] = {p.x - hw, p.x - hw, p.x + hw, p.x + hw};
    const float ys[4] = {p.y + hh, p.y - hh, p.y + hh, p.y - hh};
    for (int k = 0; k < 4; ++k) {
      quad[k].x = xs[k];
      quad[k].y = ys[k];
      quad[k].z = p.z;
    }
    FillQuadColor(object, particle->opacityWeight, quad);
    ++i;
  }
  // The layer draws the first quads that the slide's fill has room for this frame.
  const size_t drawn = TakeSlideFill(vertices, static_cast<size_t>(i));
  // The count is only ever lowered here, because PrepareLayer may already have set it to 0 for a
  // layer without usable buffers.
  if (!object.quadCounts.empty())
    object.quadCounts[0] = std::min(object.quadCounts[0], static_cast<unsigned int>(drawn));
}

namespace {

// The old appearance layout of controller records of versions 1 to 4.
void ReadOldAppearance(DS_IOF_Archive& archive, uint32_t version, ParticleAppearance& appearance) {
  DS_IOF_Virtual& in = *archive.stream;
  DS_NamedFileLinkData& links = appearance.texture.value;
  ReadImageFileLinkVector(archive, links.links);
  // The first image is also the texture link's own; a record without images leaves it as it was.
  if (!links.links.empty()) {
    links.secondPath = links.links.front().path;
    links.secondId = links.links.front().id;
  }
  int32_t shapeIndex = -1;
  if (version <= 2) {
    in.ReadInt(shapeIndex);
  } else {
    const uint32_t count = ReadCount(archive, 4);
    // All the stored indices are read though only the first is kept, because the fields after them
    // start where the list ends.
    for (uint32_t i = 0; i < count && !in.Failed(); ++i) {
      int32_t index = -1;
      in.ReadInt(index);
      if (i == 0) shapeIndex = index;
    }
  }
  ReadFileLink(archive, appearance.effectFile);
  ReadAndNotify(archive, appearance.animationSpeed);
  in.ReadUInt(appearance.particleSize.value);
  appearance.particleSize.value = BoundedSpriteSize(appearance.particleSize.value);
  // Old records hold a single colour. It replaces the first entry of the colour list and leaves
  // later entries alone; an empty list gains one entry.
  uint32_t first = appearance.FirstColour();
  in.ReadULong(first);
  std::vector<uint32_t>& colours = appearance.colours.colours.value;
  if (colours.empty()) {
    colours.push_back(first);
  } else {
    colours.front() = first;
  }
  ReadAndNotify(archive, appearance.colours.opacity);
  if (version >= 2) {
    in.ReadInt(appearance.playBackwards.value);
    in.ReadInt(appearance.flipVertically.value);
    in.ReadInt(appearance.flipHorizontally.value);
  }
  // A failed stream may have left the shape index unread, so the name is not touched then. An
  // index without an old shape name also keeps the present one.
  if (in.Failed()) return;
  if (const char16_t* name = OldShapeName(shapeIndex)) appearance.shapeName.SetValue(name);
}

}  // namespace

// Versions below 4 have no speed field and keep the constructor's 100 percent. The nested base
// record follows in every version, and its body is read with the version from its own header.
void QVK_ParticleSystemCtrl::ReadBase(DS_IOF_Archive& archive, uint32_t version) {
  DS_IOF_Virtual& in = *archive.stream;
  if (version >= 5) {
    int32_t appearanceVersion = 0;
    in.ReadInt(appearanceVersion);
    in.ReadWString(appearance.shapeName.value);
    appearance.Read(archive, appearanceVersion);
  } else {
    ReadOldAppearance(archive, version, appearance);
  }
  if (version >= 4) ReadAndNotify(archive, speed);
  qvk_string name;
  uint32_t baseVersion = 0;
  if (archive.ReadClassHeader(name, baseVersion)) DS_ABObj_Constructor::ReadBase(archive, baseVersion);
}

void QVK_ParticleSystemCtrl::ReadBaseRecord(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  if (archive.ReadClassHeader(name, version)) ReadBase(archive, version);
}

float QVK_ParticleSystemCtrl::TimeLineAlpha() const {
  return timing.CurrentAlpha();
}

int QVK_ParticleSystemCtrl::TimeLineState() const {
  return timing.CurrentState();
}

void QVK_ParticleSystemCtrl::ViewportSize(float* width, float* height) {
  *width = *height = 0.0f;
  if (const DS_RenderContext* context = CurrentRenderContext()) {
    *width = context->viewWidth;
    *height = context->viewHeight;
  }
}

// ---- QVK_ParticleSystemMech --------------------------------------------------------------------------------

QVK_ParticleSystemMech::QVK_ParticleSystemMech(std::unique_ptr<QVK_ParticleSystemCtrl> ownedController)
    : DS_ABObj(std::move(ownedController)), controller(static_cast<QVK_ParticleSystemCtrl*>(item.get())) {}

QVK_ParticleSystemMech::~QVK_ParticleSystemMech() {
  std::vector<unsigned int>().swap(quadCounts);
  FreeMeshChunkVector(layers);
}

void QVK_ParticleSystemMech::Render(DS_2D_Light& renderer, int& captures) {
  if (controller != nullptr) controller->Render(renderer, captures);
}

int QVK_ParticleSystemMech::NeedsBackground() {
  if (active == 0 || controller == nullptr) return 0;
  return controller->GetGlowPassCount();
}

void QVK_ParticleSystemMech::Advance(float total) {
  if (controller != nullptr) controller->Advance(total);
}

int QVK_ParticleSystemMech::GetKind() {
  return controller != nullptr ? controller->GetKind() : 0;
}

// Buffers grow only on demand: with a capacity of 200 triangles, 80 quads need 160 and keep them,
// while 120 need 240 and have them made again. The triangle count is 64 bits wide so that doubling
// n cannot wrap.
void QVK_ParticleSystemMech::PrepareLayer(uint8_t layer, unsigned int n, const LoadedImage* image,
                                          const ParticleAppearance& appearance) {
  if (layer >= layers.size()) return;
  MeshChunk& chunk = layers[layer];
  const uint64_t wanted = 2 * uint64_t{n};
  if (wanted > static_cast<uint64_t>(chunk.PrimitiveCapacity())) {
    chunk.vb.Reset();
    // A quad takes six indices, so this bound keeps the index count within an int.
    if (n <= static_cast<unsigned int>(std::numeric_limits<int>::max() / 6)) {
      chunk.BuildQuadIndices(static_cast<int>(n));
    } else {
      chunk.CreateBuffers(0, 0);  // more quads than a buffer holds: none
    }
  }
  // Written on every call, even when the buffers are kept, since the image or the flips may differ
  // from the last call.
  WriteLayerUVs(layer, image, appearance);
  if (layer < quadCounts.size()) {
    const bool held = chunk.vb && chunk.ib && wanted <= static_cast<uint64_t>(chunk.PrimitiveCapacity());
    quadCounts[layer] = held ? n : 0;
  }
  // The runs described the previous quads; until new ones are noted, DrawLayer draws every counted
  // quad.
  if (layer < litRuns.size()) litRuns[layer].Forget();
}

void QVK_ParticleSystemMech::WriteLayerUVs(uint8_t layer, const LoadedImage* image,
                                           const ParticleAppearance& appearance) {
  if (layer >= layers.size()) return;
  MeshChunk& chunk = layers[layer];
  VertexLock lock(chunk);
  if (!lock) return;
  const float u = image != nullptr ? image->uScale : 1.0f;
  const float v = image != nullptr ? image->vScale : 1.0f;
  float left = 0.0f, right = u, bottom = v, top = 0.0f;
  if (appearance.flipHorizontally.value != 0) std::swap(left, right);
  if (appearance.flipVertically.value != 0) std::swap(bottom, top);
  // Two triangles share four vertices, so the vertex count is twice the triangle capacity: 200
  // triangles make 400 vertices or 100 quads. Covering the whole capacity leaves no quad without
  // coordinates when the count changes.
  const int quads = lock.Count(2 * chunk.PrimitiveCapacity()) / 4;
  auto* vertices = lock.As<ParticleVertex24>(0);
  for (int i = 0; i < quads; ++i) {
    ParticleVertex24* quad = vertices + 4 * i;
    quad[0].u = left, quad[0].v = bottom;
    quad[1].u = left, quad[1].v = top;
    quad[2].u = right, quad[2].v = bottom;
    quad[3].u = right, quad[3].v = top;
  }
}

// Draws two triangles for each counted quad in every pass. A missing device or effect, or a layer
// out of range, draws nothing.
void QVK_ParticleSystemMech::DrawLayer(ID3DXEffect* effect, const char* technique, int layer,
                                       bool effectTintsAlpha, bool repeatAlongV) {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr || effect == nullptr || layer < 0 || static_cast<size_t>(layer) >= layers.size()) return;
  MeshChunk& chunk = layers[static_cast<size_t>(layer)];
  const unsigned int quads =
      static_cast<size_t>(layer) < quadCounts.size() ? quadCounts[static_cast<size_t>(layer)] : 0;
  // No particles draw nothing; while the device records a frame gone through ahead, the passes note the states
  // the layer will draw with once it fills.
  const bool empty = !chunk.vb || !chunk.ib || quads == 0;
  if (SkipsEmptyDraw(empty, device)) return;
  // A null pointer here means that all quads are drawn: the effect does not tint by vertex alpha,
  // or no runs are known for this layer.
  const QuadRuns* lit =
      effectTintsAlpha && static_cast<size_t>(layer) < litRuns.size() && litRuns[static_cast<size_t>(layer)].known
          ? &litRuns[static_cast<size_t>(layer)]
          : nullptr;
  if (DS_RenderContext* context = CurrentRenderContext()) {
    device->SetTransform(D3DTS_VIEW, &context->viewToScreen);
    device->SetTransform(D3DTS_PROJECTION, &context->projection);
    context->SetWorldTransform(chunk);
  }
  effect->SetTechnique(technique);
  // The passes set the sampler's addressing, which the technique's end puts back; the wrap set after them
  // is put back here, for an effect whose sampler leaves it as it was.
  DWORD addressV = D3DTADDRESS_WRAP;
  if (repeatAlongV) device->GetSamplerState(0, D3DSAMP_ADDRESSV, &addressV);
  UINT passes = 0;
  // Returning here needs no restoring of the addressing, because the wrap is set only inside the
  // passes.
  if (FAILED(effect->Begin(&passes, 0))) return;
  for (UINT pass = 0; pass < passes; ++pass) {
    // A pass that fails to begin is skipped without EndPass, and the remaining passes still run.
    if (FAILED(effect->BeginPass(pass))) continue;
    if (repeatAlongV) device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    device->SetIndices(chunk.ib.Get());
    device->SetFVF(ParticleVertex24::kFvf);
    device->SetStreamSource(0, chunk.vb.Get(), 0, sizeof(ParticleVertex24));
    if (empty) {
      NoteEmptyDraw(*device);
    } else if (lit != nullptr && ZeroAlphaKeepsTarget(*device)) {
      DrawQuadRuns(*device, D3DPT_TRIANGLELIST, static_cast<UINT>(chunk.vertexCount), 2 * quads, *lit);
    } else {
      device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, static_cast<UINT>(chunk.vertexCount), 0, 2 * quads);
    }
    effect->EndPass();
  }
  effect->End();
  if (repeatAlongV) device->SetSamplerState(0, D3DSAMP_ADDRESSV, addressV);
}

// Reads through the controller without a check, so the render object must have one. An opacity of
// 200 with a k of 0.5 gives an alpha of 100.
void FillQuadColor(const QVK_ParticleSystemMech& renderObject, float k, ParticleVertex24* quad) {
  const ParticleAppearance& appearance = renderObject.controller->appearance;
  SetQuadVertexColors(appearance.FirstColour(), static_cast<float>(appearance.colours.opacity.result) * k, quad);
}

// All three lists must get the same length, since one layer index serves them all. An attach has
// to call this before quads are built, because PrepareLayer ignores a layer that does not exist.
void SizeLayers(QVK_ParticleSystemMech& renderObject, size_t n) {
  ResizeMeshChunkVector(renderObject.layers, n);
  ResizeUIntVector(renderObject.quadCounts, n, 0);
  renderObject.litRuns.resize(n);
}
