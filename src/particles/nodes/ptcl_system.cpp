/*
 * Turns a scene item that holds a particle node tree into a render object and runs that object
 * frame by frame. CreateRenderObj clones the item, gives the copy to the object and attaches it,
 * which prepares the tree and spawns its first particles. From then on Advance steps the tree and
 * refills the batches in drawRecords, and Render hands those batches back to the nodes in the same
 * index order. Clones copy the root pointer and not the nodes, so they all act on one tree.
 */
#include "particles/nodes/ptcl_system.h"

#include <algorithm>
#include <cassert>

#include "core/archive.h"
#include "core/param_read.h"
#include "document/timing.h"
#include "particles/sources/point_physics.h"

// --- item ---

QVK_PtclSys_Constructor::QVK_PtclSys_Constructor() : root(new QVK_PtclSysNode_Root(0.0f, 0.0f, 0.0f)) {
  // A raw 100 at scale 0.01 gives a factor of 1.0, so stepTime equals the capped frame time.
  speed.Configure(0.01f, 0.0f, 100);
}

QVK_PtclSys_Constructor::QVK_PtclSys_Constructor(const QVK_PtclSys_Constructor&) = default;

QVK_PtclSys_Constructor::~QVK_PtclSys_Constructor() = default;

std::unique_ptr<QVK_PtclSys_Constructor> QVK_PtclSys_Constructor::Clone() const {
  return std::make_unique<QVK_PtclSys_Constructor>(*this);
}

// The tally scope opens before the first node call, so particles made while the tree is prepared
// or spawned count too. The null argument is harmless because the root spawns its children from
// its own anchor.
void QVK_PtclSys_Constructor::Attach() {
  if (!root) return;
  const TreeParticleScope counted(tally);
  root->Prepare(*this);
  root->Spawn(nullptr);
}

void QVK_PtclSys_Constructor::Reset() {
  if (!root) return;
  const TreeParticleScope counted(tally);
  root->Reset();
  root->Spawn(root->ParentParticles());
  if (root->physics) root->physics->Refresh();
}

// The raw pointer is taken before the move, which empties `copy`. Attach runs once the object
// already owns the item.
std::unique_ptr<DS_ABObj> QVK_PtclSys_Constructor::CreateRenderObj() {
  std::unique_ptr<QVK_PtclSys_Constructor> copy = Clone();
  QVK_PtclSys_Constructor* attached = copy.get();
  auto object = std::make_unique<QVK_PtclSys_Obj>(std::move(copy));
  attached->Attach();
  return object;
}

// A missing root is reported only at the end, after speed and base have been read. A version 1
// record holds no speed and keeps the constructor's 100 percent.
bool QVK_PtclSys_Constructor::ReadFields(DS_IOF_Archive& archive, uint32_t version) {
  root = DS_SafePtr<QVK_PtclSysNode_Root>(archive.ReadObject<QVK_PtclSysNode_Root>());
  if (version >= 2) ReadAndNotify(archive, speed);
  qvk_string baseName;
  uint32_t baseVersion = 0;
  if (archive.ReadClassHeader(baseName, baseVersion)) ReadBase(archive, baseVersion);
  return static_cast<bool>(root);
}

// CreateRenderObj clones through this virtual, so the copy inside the render object stays a
// builder.
std::unique_ptr<QVK_PtclSys_Constructor> QVK_PtclSys_Builder::Clone() const {
  return std::make_unique<QVK_PtclSys_Builder>(*this);
}

// --- readers ---

std::unique_ptr<DS_ABObj_Constructor> QVK_PtclSysReader::ReadNew(DS_IOF_Archive& archive, uint32_t version) const {
  auto item = std::make_unique<QVK_PtclSys_Constructor>();
  // Every operation of the system goes through its root: without one the item is not made (the rest of
  // its record has been read, so what follows in the archive stays in step).
  if (!item->ReadFields(archive, version)) return nullptr;
  return item;
}

std::unique_ptr<DS_ABObj_Constructor> QVK_PtclSysReader::CreateDefault() const {
  return std::make_unique<QVK_PtclSys_Constructor>();
}

std::unique_ptr<DS_ABObj_Constructor> QVK_PtclSysBuilderReader::ReadNew(DS_IOF_Archive& archive,
                                                                        uint32_t version) const {
  // The outer version goes unused; the nested header's version decides which fields are read.
  auto item = std::make_unique<QVK_PtclSys_Builder>();
  qvk_string name;
  uint32_t nestedVersion = 0;
  archive.ReadClassHeader(name, nestedVersion);
  if (!item->ReadFields(archive, nestedVersion)) return nullptr;
  return item;
}

std::unique_ptr<DS_ABObj_Constructor> QVK_PtclSysBuilderReader::CreateDefault() const {
  return std::make_unique<QVK_PtclSys_Builder>();
}

// --- render object ---

QVK_PtclSys_Obj::QVK_PtclSys_Obj(std::unique_ptr<QVK_PtclSys_Constructor> copy)
    : DS_ABObj(std::move(copy)), system(static_cast<QVK_PtclSys_Constructor*>(item.get())) {}

QVK_PtclSys_Obj::~QVK_PtclSys_Obj() {
  drawRecords.clear();
}

namespace {

// The nodes of the tree under `node`, itself included.
size_t NodeCount(const QVK_PtclSys_Node& node) {
  size_t count = 1;
  for (const auto& child : node.children.value) {
    if (child) count += NodeCount(*child);
  }
  return count;
}

}  // namespace

void QVK_PtclSys_Obj::Render(DS_2D_Light& renderer, int& captures) {
  if (!system->root) return;
  // Two batches a node at most (its quads and its halos).
  const auto batches = [&] { return 2 * NodeCount(*system->root); };
  DrawBatchesOrNoteEmpty(drawRecords, batches, [&] {
    int index = 0;
    system->root->Draw(*this, index, renderer, captures);
  });
}

int QVK_PtclSys_Obj::NeedsBackground() {
  if (active == 0 || !system->root) return 0;
  return system->root->GetGlowPassCount();
}

// The offset is replaced, not added to: a second call discards the first.
void QVK_PtclSys_Obj::SetPointer(float x, float y, float z) {
  if (QVK_PtclSysPhys_RootPnt* anchor = system->RootPhysics()) {
    anchor->offset[0] = x;
    anchor->offset[1] = y;
    anchor->offset[2] = z;
  }
}

void QVK_PtclSys_Obj::Advance(float total) {
  QVK_PtclSys_Constructor& s = *system;
  // When time runs back, the last time drops to `total` first, so the step is 0 and not negative.
  if (s.lastTime > total) s.lastTime = total;
  const float delta = total - s.lastTime;
  s.lastTime = total;
  // The cap comes before the speed. With a limit of 0.2, a gap of 0.5 s at speed 2 steps 0.4, and
  // the other 0.3 s is dropped because lastTime has already moved on.
  s.stepTime = s.speed.result * std::min(delta, MediaSpeedParam::kMaxStep);
  s.localTime += s.stepTime;
  if (!s.root) return;
  const float alpha = s.timing.CurrentAlpha();
  const TreeParticleScope counted(s.tally);
  const int needed = std::max(0, s.root->Advance(s.stepTime, nullptr));
  // Set after the step and before BuildGeometry, so the geometry built below sees this frame's
  // alpha.
  if (s.timing.timeMode.value == 1) {
    if (QVK_PtclSysPhys_RootPnt* anchor = s.RootPhysics()) {
      if (QVK_Particle* particle = anchor->Anchor()) particle->opacity = alpha;
    }
  }
  drawRecords.resize(static_cast<size_t>(needed));
  int index = 0;
  s.root->BuildGeometry(*this, index);
  // Every node fills exactly the records it counted, in the order it draws them.
  assert(index == needed);
}
