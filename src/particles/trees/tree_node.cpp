/*
 * Takes a particle tree from its stored record to the drawn frame. Reading builds the nodes and
 * sets their owners; rendering works on a clone of the root, which shares the nodes and the root
 * particle with the item it came from. Each frame the root turns object time into a step,
 * refreshes its particle and advances the nodes, which pass particles down and return how many
 * draw records they need. The records are then resized and filled. Drawing walks the nodes again
 * in the same last-to-first order, and both walks must move the running index alike for a node to
 * find its own record.
 */
#include "particles/trees/tree_node.h"

#include <algorithm>

#include "core/archive.h"
#include "core/math_helpers.h"
#include "core/param_read.h"
#include "document/slide_renderer.h"
#include "render/context_slots.h"
#include "render/render_context.h"

namespace {

// The name and version are dropped but must be consumed, since the node's fields follow directly
// in the stream.
void SkipHeader(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  archive.ReadClassHeader(name, version);
}

// A count, then that many node records by class name appended to `children` (null where the class is
// unknown), each then owned by `owner`.
void ReadChildren(DS_IOF_Archive& archive, QVK_SmartVectorPtr<QVK_PSTree_Node>& children,
                  QVK_PSTree_Node_Parent* owner) {
  const size_t before = children.value.size();
  ReadItemVector(archive, children);
  // As appending while reading does: the last element appended is selected and the listeners told.
  if (children.value.size() != before) {
    children.selected.SetValue(static_cast<int>(children.value.size() - 1));
    children.NotifyListeners(nullptr);
  }
  // Runs over the whole list, so nodes held before this read get `owner` as well.
  for (const TreeNodeHandle& child : children.value) {
    if (child) child->SetOwner(owner);
  }
}

// The nodes of the subtree under `node`, itself included.
size_t NodeCount(const QVK_PSTree_Node& node) {
  // Stems count too, although they take no record themselves, which makes this an upper bound: a
  // stem with two leaves gives 3.
  size_t count = 1;
  for (const TreeNodeHandle& child : node.children.value) {
    if (child) count += NodeCount(*child);
  }
  return count;
}

const ParticleVector& NoParticles() {
  // Static because Particles() returns a reference, which has to outlive the call.
  static const ParticleVector none;
  return none;
}

}  // namespace

// ---- QVK_PSTree_Node ------------------------------------------------------------------------------------

QVK_PSTree_Node::~QVK_PSTree_Node() = default;

const ParticleVector& QVK_PSTree_Node::Particles() const {
  return geometry ? geometry->particles : NoParticles();
}

// The replacements come through the owner: a root feeds its root particle, a node all the
// particles it holds. Without an owner the old particles are marked and nothing new is made.
void QVK_PSTree_Node::Restart() {
  if (geometry) {
    for (const ParticleHandle& particle : geometry->particles) {
      if (particle) particle->SetFlag(QVK_Particle::kDead);
    }
  }
  if (owner != nullptr) owner->FeedChild(*this);
}

void QVK_PSTree_Node::ReceiveParticles(const ParticleVector& particles) {
  for (const ParticleHandle& particle : particles) ReceiveParticle(particle);
}

// Passes down only what this parent has just given rise to, not the geometry's older particles.
// Each node has its own received_, so the list stays as it is while the children work through it.
// A node without a geometry, or one that makes nothing, ends the feed for its subtree.
void QVK_PSTree_Node::ReceiveParticle(const ParticleHandle& parent) {
  if (!geometry) return;
  received_.clear();
  geometry->EmitForParent(received_, parent);
  if (received_.empty()) return;
  for (const TreeNodeHandle& child : children.value) {
    if (child) child->ReceiveParticles(received_);
  }
}

void QVK_PSTree_Node::PrepareResources() {
  for (const TreeNodeHandle& child : children.value) {
    if (child) child->PrepareResources();
  }
}

// The search compares addresses, not text, and the list keeps the pointer itself, so a name has to
// outlive the list, as a string literal does.
void AddTechnique(std::vector<const char*>& techniques, const char* name) {
  if (name != nullptr && std::find(techniques.begin(), techniques.end(), name) == techniques.end())
    techniques.push_back(name);
}

void QVK_PSTree_Node::AddTechniques(std::vector<const char*>& techniques, bool layerBehind) const {
  for (const TreeNodeHandle& child : children.value) {
    if (child) child->AddTechniques(techniques, layerBehind);
  }
}

void QVK_PSTree_Node::ClearParticles() {
  if (geometry) geometry->ClearParticles();
  for (const TreeNodeHandle& child : children.value) {
    if (child) child->ClearParticles();
  }
}

void QVK_PSTree_Node::FeedChild(QVK_PSTree_Node& child) {
  child.ReceiveParticles(Particles());
}

// The reads follow the order of the fields in the record and must not be swapped. Each child is a
// whole record in turn, so one call consumes the entire subtree.
void QVK_PSTree_Node::ReadNodeRecord(DS_IOF_Archive& archive) {
  SkipHeader(archive);
  archive.stream->ReadWString(name);
  geometry = DS_SafePtr<QVK_PtclSys_Geometry>(archive.ReadObject<QVK_PtclSys_Geometry>());
  ReadChildren(archive, children, this);
}

// ---- QVK_PSTree_Stem ------------------------------------------------------------------------------------

int QVK_PSTree_Stem::GetGlowPassCount() {
  int sum = 0;
  for (const TreeNodeHandle& child : children.value) {
    if (child) sum += child->GetGlowPassCount();
  }
  return sum;
}

// The order matters: new particles reach the children before UpdateParticles steps them, so the
// children receive them as emitted, and the later Advance passes old and new together. Without a
// geometry nothing is emitted and the children advance with an empty parent list, yet their
// records still count.
int QVK_PSTree_Stem::Advance(float dt, const ParticleVector& parents) {
  created_.clear();
  if (geometry) {
    for (const ParticleHandle& parent : parents) geometry->Emit(created_, dt, parent);
  }
  if (!created_.empty()) {
    for (const TreeNodeHandle& child : children.value) {
      if (child) child->ReceiveParticles(created_);
    }
  }
  if (geometry) geometry->UpdateParticles(dt);
  int records = 0;
  const ParticleVector& own = Particles();
  for (const TreeNodeHandle& child : children.value) {
    if (child) records += child->Advance(dt, own);
  }
  return records;
}

void QVK_PSTree_Stem::PrepareDraw(QVK_PtclSys_Mesh& mesh, int& index) {
  // Must match the order in Draw, since a record belongs to a node only through the running index.
  for (auto it = children.value.rbegin(); it != children.value.rend(); ++it) {
    if (*it) (*it)->PrepareDraw(mesh, index);
  }
}

void QVK_PSTree_Stem::Draw(QVK_PtclSys_Mesh& mesh, int& index, ID3DXEffect* effect, DS_2D_Light& renderer,
                           int& captures) {
  for (auto it = children.value.rbegin(); it != children.value.rend(); ++it) {
    if (*it) (*it)->Draw(mesh, index, effect, renderer, captures);
  }
}

void QVK_PSTree_Stem::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadNodeRecord(archive);
}

// ---- QVK_PSTree_Root ------------------------------------------------------------------------------------

QVK_PSTree_Root::QVK_PSTree_Root() : rootParticle(new QVK_Particle()) {
  // Raw values are percentages: a size or speed of 100 gives 0.01 * 100 + 0 = 1, and a
  // translucency of 25 gives 1 - 0.25 = 0.75 opacity.
  size.Configure(0.01f, 0.0f, 100);
  translucency.Configure(-0.01f, 1.0f, 0);
  speed.Configure(0.01f, 0.0f, 100);
  rootParticle->Reset();
  rootList_.push_back(rootParticle);
}

QVK_PSTree_Root::QVK_PSTree_Root(const QVK_PSTree_Root& other)
    : DS_ABObj_Constructor(other),
      QVK_PSTree_Node_Parent(other),
      effectLink(other.effectLink),
      position(other.position),
      children(other.children),
      resetFlag(other.resetFlag),
      size(other.size),
      translucency(other.translucency),
      storedInt(other.storedInt),
      speed(other.speed),
      lastStep(other.lastStep),
      elapsed(other.elapsed),
      lastTime(other.lastTime),
      rootParticle(other.rootParticle),
      loadedEffect(other.loadedEffect),
      layerBehind(other.layerBehind),
      effectTechniques(other.effectTechniques) {
  // The list is rebuilt around the shared root particle, so what one root writes into that
  // particle the other sees too. The tally and the gathered techniques start afresh.
  rootList_.push_back(rootParticle);
}

QVK_PSTree_Root::~QVK_PSTree_Root() = default;

std::unique_ptr<QVK_PSTree_Root> QVK_PSTree_Root::Clone() const {
  return std::make_unique<QVK_PSTree_Root>(*this);
}

std::unique_ptr<DS_ABObj> QVK_PSTree_Root::CreateRenderObj() {
  std::unique_ptr<QVK_PSTree_Root> clone = Clone();
  // Taken before the clone moves into the mesh, which owns it from then on.
  QVK_PSTree_Root* attached = clone.get();
  auto mesh = std::make_unique<QVK_PtclSys_Mesh>(std::move(clone));
  attached->renderObject = mesh.get();
  attached->Attach();
  return mesh;
}

// The technique list is renewed even when there is no current document; the effect loaded earlier
// then stays in place. The class name comes from the dynamic type, so a preset asks under its own.
void QVK_PSTree_Root::LoadEffect() {
  effectTechniques.clear();
  for (const TreeNodeHandle& child : children.value) {
    if (child) child->AddTechniques(effectTechniques, layerBehind);
  }
  if (DS_DocResManager* document = CurrentDocument())
    loadedEffect = document->GetEffect(
        effectLink, {u"QVK_PSTree_Root", effectTechniques, false, RecordClassName(typeid(*this))});
}

void QVK_PSTree_Root::Attach() {
  if (keepGuid == 0) {
    if (const DS_RenderContext* context = CurrentRenderContext()) {
      const DS_RenderContext::Size viewport = context->Viewport();
      // A 1920 x 1080 viewport puts the tree at (960, 540, 0).
      position.Assign(D3DXVECTOR3(viewport.width * 0.5f, viewport.height * 0.5f, 0.0f));
    }
  }
  const TreeParticleScope counted(tally);
  for (const TreeNodeHandle& child : children.value) {
    if (!child) continue;
    child->PrepareResources();
    child->ReceiveParticle(rootParticle);
    // The nodes are shared with the item this root was cloned from, so ownership moves here and a
    // later Restart is fed by this root.
    child->SetOwner(this);
  }
  LoadEffect();
}

void QVK_PSTree_Root::FeedChild(QVK_PSTree_Node& child) {
  const TreeParticleScope counted(tally);
  child.ReceiveParticle(rootParticle);
}

// All subtrees are emptied before the first is fed, and the age goes back to 0 in between, so new
// particles come from a root particle of age 0. The clock is left alone: elapsed and lastTime keep
// their values.
void QVK_PSTree_Root::Reset() {
  if (resetFlag.value == 0) return;
  const TreeParticleScope counted(tally);
  for (const TreeNodeHandle& child : children.value) {
    if (child) child->ClearParticles();
  }
  rootParticle->age = 0.0f;
  for (const TreeNodeHandle& child : children.value) {
    if (child) child->ReceiveParticle(rootParticle);
  }
}

float QVK_PSTree_Root::Tick(float t) {
  // Stays true while elapsed has not grown, as with a speed of 0. At speed 1, first frames at 0.05
  // and 0.10 return 0 and 0.05, while lastStep is 0.05 both times.
  const bool starting = elapsed == 0.0f;
  // Time running backwards gives a step of 0: from lastTime 3 to t 1, lastTime drops to 1 and d is
  // 0. A jump forwards is cut to kMaxStep.
  lastTime = std::min(lastTime, t);
  const float d = std::min(t - lastTime, MediaSpeedParam::kMaxStep);
  lastTime = t;
  const float step = speed.result * d;
  elapsed += step;
  lastStep = step;
  // The first step that is not 0 only starts the clock: particles move from the next frame on.
  return starting ? 0.0f : step;
}

void QVK_PSTree_Root::Advance(float t, QVK_PtclSys_Mesh& mesh) {
  techniques_.clear();
  for (const TreeNodeHandle& child : children.value) {
    if (child) child->AddTechniques(techniques_, layerBehind);
  }
  if (techniques_ != effectTechniques) LoadEffect();
  const float step = Tick(t);
  // Filled in before the nodes advance, because the first level emits from this particle.
  QVK_Particle& root = *rootParticle;
  root.position = position.value;
  root.opacity = translucency.result;
  root.scale = ScalingAboutPoint(position.value, size.result, size.result, size.result);
  int needed = 0;
  const TreeParticleScope counted(tally);
  for (const TreeNodeHandle& child : children.value) {
    if (child) needed += child->Advance(step, rootList_);
  }
  // Aged only after the nodes have advanced, so they see its age at the start of the step.
  root.age += step;
  // Resizing can move the records, so a pointer from Record() must not be kept across frames.
  mesh.records.resize(static_cast<size_t>(std::max(needed, 0)));
  int index = 0;
  for (auto it = children.value.rbegin(); it != children.value.rend(); ++it) {
    if (*it) (*it)->PrepareDraw(mesh, index);
  }
}

// Each version adds fields to the ones before, and an older record leaves the later ones at their
// present values: version 2 sets the reset flag but not size, translucency or speed. The base
// class record comes last, under its own header and version.
void QVK_PSTree_Root::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadFileLink(archive, effectLink);
  D3DXVECTOR3 p = position.value;
  archive.stream->ReadFloat(p.x);
  archive.stream->ReadFloat(p.y);
  archive.stream->ReadFloat(p.z);
  position.Assign(p);
  archive.stream->ReadInt(storedInt);
  if (version >= 2) archive.stream->ReadInt(resetFlag.value);
  if (version >= 3) {
    ReadAndNotify(archive, size);
    ReadAndNotify(archive, translucency);
  }
  if (version >= 4) ReadAndNotify(archive, speed);
  ReadChildren(archive, children, this);
  qvk_string baseName;
  uint32_t baseVersion = 0;
  if (archive.ReadClassHeader(baseName, baseVersion)) ReadBase(archive, baseVersion);
}

// ---- QVK_PtclSysPreset ----------------------------------------------------------------------------------

std::unique_ptr<QVK_PSTree_Root> QVK_PtclSysPreset::Clone() const {
  return std::make_unique<QVK_PtclSysPreset>(*this);
}

void QVK_PtclSysPreset::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  archive.stream->ReadUInt(storedValue);
  if (version >= 2) {
    values.clear();
    ReadCountedInto(archive, values, 4, [&archive] {
      float value = 0.0f;
      archive.stream->ReadFloat(value);
      return value;
    });
  }
  if (version >= 3) {
    parameters.clear();
    const uint32_t count = ReadCount(archive, 4);
    for (uint32_t i = 0; i < count && !archive.stream->Failed(); ++i) {
      unsigned int raw = 0;
      archive.stream->ReadUInt(raw);
      if (archive.stream->Failed()) break;
      // Values past the limit are still read, because the root record follows them: of 1500
      // stored, 1024 are kept and 476 passed over.
      if (parameters.size() < kMaxParameters) parameters.emplace_back(raw);
    }
  }
  qvk_string rootName;
  uint32_t rootVersion = 0;
  // The root record has its own version, which decides its fields independently of the preset's.
  if (archive.ReadClassHeader(rootName, rootVersion)) QVK_PSTree_Root::ReadBody(archive, rootVersion);
}

// ---- QVK_PtclSys_Mesh -----------------------------------------------------------------------------------

QVK_PtclSys_Mesh::QVK_PtclSys_Mesh(std::unique_ptr<QVK_PSTree_Root> clone)
    : DS_ABObj(std::move(clone)), root(static_cast<QVK_PSTree_Root*>(item.get())) {}

// The base still owns the clone while this body runs, so root can be used here. Its back pointer
// is cleared only when it names this mesh, leaving a newer render object's pointer intact.
QVK_PtclSys_Mesh::~QVK_PtclSys_Mesh() {
  records.clear();
  if (root != nullptr && root->renderObject == this) root->renderObject = nullptr;
}

DynamicMeshChunk* QVK_PtclSys_Mesh::Record(int index) {
  return index >= 0 && static_cast<size_t>(index) < records.size() ? &records[static_cast<size_t>(index)]
                                                                   : nullptr;
}

void QVK_PtclSys_Mesh::Advance(float total) {
  root->Advance(total, *this);
}

void QVK_PtclSys_Mesh::Render(DS_2D_Light& renderer, int& captures) {
  // What the nodes draw with can depend on whether the renderer has a layer texture.
  if (const bool layer = renderer.HasLayerTexture(); layer != root->layerBehind) {
    // Set first, because LoadEffect hands it to the nodes when gathering their techniques.
    root->layerBehind = layer;
    root->LoadEffect();
  }
  // Fetched after the possible reload, which may replace the effect.
  ID3DXEffect* effect = root->loadedEffect.Get();
  // A tree whose effect could not be made has nothing to draw with.
  if (effect == nullptr) return;
  // One batch a node at most.
  const auto nodes = [&] {
    size_t count = 0;
    for (const TreeNodeHandle& child : root->children.value) {
      if (child) count += NodeCount(*child);
    }
    return count;
  };
  DrawBatchesOrNoteEmpty(records, nodes, [&] {
    // Starts at 0 and repeats the walk that filled the records in the root's Advance, so each node
    // meets the record it prepared.
    int index = 0;
    for (auto it = root->children.value.rbegin(); it != root->children.value.rend(); ++it) {
      if (*it) (*it)->Draw(*this, index, effect, renderer, captures);
    }
  });
}

// The result is 0 for an inactive tree, whatever its nodes would ask for, and for one in which no
// node reports a glow pass.
int QVK_PtclSys_Mesh::NeedsBackground() {
  if (active == 0) return 0;
  int sum = 0;
  for (const TreeNodeHandle& child : root->children.value) {
    if (child) sum += child->GetGlowPassCount();
  }
  return sum;
}
