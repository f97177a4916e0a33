/*
 * Runs a tree of particle nodes, where the base node mostly forwards each call to its children and
 * the root, emitter and track kinds add a physics object that holds particles. Each frame Advance
 * steps the tree and returns the sum of its draw records; BuildGeometry and Draw then walk the
 * children in one shared order, moving a common index through those records. New particles travel
 * downwards: an emitter makes them, attaches their transforms and passes them to its children's
 * Spawn. Loading nests in the same way, each kind reading its own fields before the record of its
 * base.
 */
#include "particles/nodes/ptcl_node.h"

#include "core/archive.h"
#include "core/param_read.h"
#include "geometry/shape.h"
#include "particles/kernel/transforms.h"
#include "particles/sources/point_physics.h"

namespace {

// A count, then that many records of T's family appended to `list` as shared handles; entries whose
// class no registry holds, or that are not a T, are dropped. The list's selection then names its last
// entry and its listeners are told once.
template <class T>
void ReadSharedEntries(DS_IOF_Archive& archive, QVK_SmartVectorPtr<T>& list) {
  // With 2 entries held and 3 read, of which one resolves to null, the list ends at 4 and the
  // selection becomes 3. When nothing is added, the selection and the listeners are left alone.
  const size_t before = list.value.size();
  ReadCountedInto(archive, list.value, kMinObjectRecordBytes,
                  [&archive] { return DS_SafePtr<T>(archive.ReadObject<T>()); });
  // Nulls go only after the whole counted block is read, so the stream stays in step. The child
  // loops below call through each handle without a test and depend on this.
  std::erase_if(list.value, [](const DS_SafePtr<T>& entry) { return !entry; });
  if (list.value.size() == before) return;
  list.selected.SetValue(static_cast<int>(list.value.size()) - 1);
  list.NotifyListeners(nullptr);
}

D3DXMATRIX Translation(const D3DXVECTOR3& t) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, t.x, t.y, t.z);
  return m;
}

}  // namespace

// --- base ---

QVK_PtclSys_Node::~QVK_PtclSys_Node() {
  // The watch's callback captures this node, so it is dropped before anything else is torn down.
  shapeWatch.Clear();
  // Children are shared handles and may outlive this node, so their raw back pointer is cleared,
  // but only where it still names this node and not a later parent.
  for (const DS_SafePtr<QVK_PtclSys_Node>& child : children.value) {
    if (child && child->parent == this) child->parent = nullptr;
  }
}

void QVK_PtclSys_Node::ApplyNodeTransform(D3DXMATRIX& m) const {
  if (parent != nullptr) parent->ApplyNodeTransform(m);
}

void QVK_PtclSys_Node::ToNodeSpace(D3DXVECTOR3& p) const {
  if (parent != nullptr) parent->ToNodeSpace(p);
}

void QVK_PtclSys_Node::Prepare(QVK_PtclSys_Constructor& system) {
  for (const DS_SafePtr<QVK_PtclSys_Node>& child : children.value) child->Prepare(system);
}

void QVK_PtclSys_Node::Reset() {
  for (const DS_SafePtr<QVK_PtclSys_Node>& child : children.value) child->Reset();
}

void QVK_PtclSys_Node::Spawn(const ParticleVector* parents) {
  SpawnChildren(parents);
}

void QVK_PtclSys_Node::SpawnChildren(const ParticleVector* parents) {
  for (const DS_SafePtr<QVK_PtclSys_Node>& child : children.value) child->Spawn(parents);
}

// The base neither steps its children nor counts records; a kind that wants its children stepped
// calls AdvanceChildren itself.
int QVK_PtclSys_Node::Advance(float dt, const ParticleVector* parents) {
  return 0;
}

int QVK_PtclSys_Node::AdvanceChildren(float dt, const ParticleVector* parents) {
  int records = 0;
  for (const DS_SafePtr<QVK_PtclSys_Node>& child : children.value) records += child->Advance(dt, parents);
  return records;
}

// The last child goes first, and each moves the shared index on. With a first child taking 1
// record and a last child taking 2, the last uses 0 and 1 and the first uses 2. Draw must keep
// this order, or nodes would draw each other's records.
void QVK_PtclSys_Node::BuildGeometry(QVK_PtclSys_Obj& object, int& index) {
  for (auto it = children.value.rbegin(); it != children.value.rend(); ++it) (*it)->BuildGeometry(object, index);
}

void QVK_PtclSys_Node::Draw(QVK_PtclSys_Obj& object, int& index, DS_2D_Light& renderer, int& captures) {
  for (auto it = children.value.rbegin(); it != children.value.rend(); ++it)
    (*it)->Draw(object, index, renderer, captures);
}

int QVK_PtclSys_Node::GetGlowPassCount() {
  int passes = 0;
  for (auto it = children.value.rbegin(); it != children.value.rend(); ++it) passes += (*it)->GetGlowPassCount();
  return passes;
}

bool QVK_PtclSys_Node::IsDepthSorted() const {
  return parent != nullptr && parent->IsDepthSorted();
}

void QVK_PtclSys_Node::CollectControls(ControlList& controls, ControlNames& names) {
  for (auto it = children.value.rbegin(); it != children.value.rend(); ++it)
    (*it)->CollectControls(controls, names);
}

bool QVK_PtclSys_Node::WatchShape(QVK_VGeom2D* shape) {
  // Dropping the old watch first leaves at most one shape able to restart the node; a null shape
  // just ends the watching.
  shapeWatch.Clear();
  if (shape != nullptr) {
    // A changed shape restarts the subtree: Reset comes first so that particles made from the old
    // shape are gone before Spawn makes new ones from the parent's current particles.
    shape->WatchChanges(shapeWatch, [this] {
      Reset();
      Spawn(ParentParticles());
    });
  }
  return true;
}

void QVK_PtclSys_Node::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  archive.stream->ReadWString(name);
  ReadSharedEntries(archive, children);
  if (version >= 2) {
    // No template kind is registered: the name is consumed and the link stays empty.
    qvk_string templateName;
    archive.stream->ReadWString(templateName);
    ReadSharedEntries(archive, effects);
  }
  // Parents are linked only after both lists are read, so a child's own ReadBody cannot rely on
  // this link.
  for (const DS_SafePtr<QVK_PtclSys_Node>& child : children.value) child->parent = this;
}

// The node record carries its own header, so its version is independent of the derived kind's
// version.
void QVK_PtclSys_Node::ReadNodeRecord(DS_IOF_Archive& archive) {
  QVK_PtclSys_Node::ReadBody(archive, ReadHeaderVersion(archive));
}

// --- root ---

QVK_PtclSysNode_Root::QVK_PtclSysNode_Root(float x, float y, float z)
    : physics(new QVK_PtclSysPhys_RootPnt(x, y, z)) {}

QVK_PtclSysNode_Root::~QVK_PtclSysNode_Root() = default;

void QVK_PtclSysNode_Root::ApplyNodeTransform(D3DXMATRIX& m) const {
  QVK_PtclSys_Node::ApplyNodeTransform(m);
  // Ancestors have already been applied, and the product puts this translation after them. A root
  // at x 10 above an emitter centred at x 2 shifts by 12; ToNodeSpace subtracts the same 2 and 10
  // on the way up.
  if (physics) m = m * Translation(physics->PlacedPoint());
}

void QVK_PtclSysNode_Root::ToNodeSpace(D3DXVECTOR3& p) const {
  if (physics) p -= physics->PlacedPoint();
  QVK_PtclSys_Node::ToNodeSpace(p);
}

// The root ignores the particles it is given and starts its children from its own, or from null
// when it has no physics.
void QVK_PtclSysNode_Root::Spawn(const ParticleVector* parents) {
  SpawnChildren(GetParticles());
}

int QVK_PtclSysNode_Root::Advance(float dt, const ParticleVector* parents) {
  if (physics) {
    // The root's physics has no parents, and whatever it reports as created is discarded; the
    // children receive its whole particle list instead.
    ParticleVector none;
    physics->Advance(none, nullptr, dt);
  }
  return AdvanceChildren(dt, GetParticles());
}

// Controls and names are pushed in pairs, so an index means the same entry in both lists.
void QVK_PtclSysNode_Root::CollectControls(ControlList& controls, ControlNames& names) {
  if (physics) {
    controls.push_back(physics->size.chrono.value);
    names.push_back(u"Size");
    controls.push_back(physics->translucency.chrono.value);
    names.push_back(u"Translucency");
  }
  QVK_PtclSys_Node::CollectControls(controls, names);
}

ParticleVector* QVK_PtclSysNode_Root::GetParticles() const {
  return physics ? &physics->particles : nullptr;
}

void QVK_PtclSysNode_Root::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  // This replaces the physics made by the constructor, even with null if the read gives none,
  // hence the tests in the other methods.
  physics = DS_SafePtr<QVK_PtclSysPhys_RootPnt>(archive.ReadObject<QVK_PtclSysPhys_RootPnt>());
  ReadNodeRecord(archive);
}

void QVK_PtclSysNode_Root::ReadRootRecord(DS_IOF_Archive& archive) {
  QVK_PtclSysNode_Root::ReadBody(archive, ReadHeaderVersion(archive));
}

// --- emitter ---

QVK_PtclSysNode_Emitter::~QVK_PtclSysNode_Emitter() {
  // Cleared here as well as in the base, because the physics that the callback's Reset and Spawn
  // work on is destroyed before the base destructor runs.
  shapeWatch.Clear();
}

void QVK_PtclSysNode_Emitter::ApplyNodeTransform(D3DXMATRIX& m) const {
  QVK_PtclSys_Node::ApplyNodeTransform(m);
  if (const QVK_VGeom2D* shape = GetShape()) {
    D3DXVECTOR3 centre(0.0f, 0.0f, 0.0f);
    shape->GetCentre(&centre);
    m = m * Translation(centre);
  }
}

void QVK_PtclSysNode_Emitter::ToNodeSpace(D3DXVECTOR3& p) const {
  if (const QVK_VGeom2D* shape = GetShape()) {
    D3DXVECTOR3 centre(0.0f, 0.0f, 0.0f);
    shape->GetCentre(&centre);
    p -= centre;
  }
  QVK_PtclSys_Node::ToNodeSpace(p);
}

void QVK_PtclSysNode_Emitter::Reset() {
  if (physics) physics->Clear();
  QVK_PtclSys_Node::Reset();
}

void QVK_PtclSysNode_Emitter::Spawn(const ParticleVector* parents) {
  ParticleVector made;
  if (physics) physics->Spawn(made, parents);
  // Transforms are attached before the children spawn, so children start from particles whose
  // effects have already run once.
  for (const ParticleHandle& particle : made) AttachTransforms(particle);
  SpawnChildren(&made);
}

int QVK_PtclSysNode_Emitter::Advance(float dt, const ParticleVector* parents) {
  created_.clear();
  if (physics) physics->Advance(created_, parents, dt);
  for (const ParticleHandle& particle : created_) AttachTransforms(particle);
  // Only this frame's new particles are offered to the children as spawn parents; the
  // AdvanceChildren call below passes on the emitter's own parents, not its particles.
  SpawnChildren(&created_);
  created_.clear();  // the particles live on in the physics; no extra hold on them until the next frame
  return AdvanceChildren(dt, parents);
}

void QVK_PtclSysNode_Emitter::AttachTransforms(const ParticleHandle& particle) {
  if (!particle) return;
  QVK_Particle& p = *particle;
  AppendTransform(p, new PtclTr_EffectsVector(&effects.value, parent != nullptr ? parent->GetShape() : nullptr));
  // Every step now attached runs once at dt 0; a death reported here does not mark the particle.
  const uint32_t flags = p.flags;
  // The index and the copied handle keep the loop valid if a step appends to the list, and a
  // transform added that way is run too.
  for (size_t i = 0; i < p.transforms.size(); ++i) {
    const TransformHandle transform = p.transforms[i];
    if (!transform) continue;
    transform->Init(p);
    transform->Step(0.0f, p);
  }
  // Only the dead bit is restored; other flags set by the steps stay. A live particle marked dead
  // at dt 0 comes out live, while one that was dead beforehand stays dead.
  p.flags = (p.flags & ~QVK_Particle::kDead) | (flags & QVK_Particle::kDead);
  // Appended after the loop, so the motion step gets no Init or zero step here, and a flag set by
  // an effect in the loop can still keep it off.
  if (!p.HasFlag(QVK_Particle::kNoKinematic)) AppendTransform(p, new PtclTr_Kinematic());
}

// Sorting is inherited: one sorted ancestor is enough, whatever this emitter's physics needs.
bool QVK_PtclSysNode_Emitter::IsDepthSorted() const {
  if (parent != nullptr && parent->IsDepthSorted()) return true;
  return physics && physics->NeedsDepthSort();
}

void QVK_PtclSysNode_Emitter::CollectControls(ControlList& controls, ControlNames& names) {
  if (physics) physics->CollectControls(controls, names);
  QVK_PtclSys_Node::CollectControls(controls, names);
}

QVK_VGeom2D* QVK_PtclSysNode_Emitter::GetShape() const {
  return physics ? physics->Shape() : nullptr;
}

ParticleVector* QVK_PtclSysNode_Emitter::GetParticles() const {
  return physics ? &physics->particles : nullptr;
}

void QVK_PtclSysNode_Emitter::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  physics = DS_SafePtr<QVK_PtclSysPhys_Points>(archive.ReadObject<QVK_PtclSysPhys_Points>());
  // The shape belongs to the physics, so it can be watched only once that record is read.
  if (QVK_VGeom2D* shape = GetShape()) WatchShape(shape);
  ReadNodeRecord(archive);
}

void QVK_PtclSysNode_Emitter::ReadEmitterRecord(DS_IOF_Archive& archive) {
  QVK_PtclSysNode_Emitter::ReadBody(archive, ReadHeaderVersion(archive));
}

// --- track ---

QVK_PtclSysNode_Track::QVK_PtclSysNode_Track() {
  // Created through the class registry by name; the methods that use the physics test it for null.
  physics =
      DS_SafePtr<QVK_PtclSysPhys_Points>(CreateObjectByName<QVK_PtclSysPhys_Points>(u"QVK_PtclSysPhys_Track"));
}

int QVK_PtclSysNode_Track::Advance(float dt, const ParticleVector* parents) {
  created_.clear();
  if (physics) physics->Advance(created_, parents, dt);
  // Particles made during this step get no transforms and start no children; they are dropped from
  // the list, and the children are only advanced.
  created_.clear();
  return AdvanceChildren(dt, parents);
}

// The track adds no fields, so after its own header come the emitter's header and physics, then
// the node's header and fields.
void QVK_PtclSysNode_Track::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadEmitterRecord(archive);
}
