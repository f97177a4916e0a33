#pragma once
// The trace node: the trails that particles leave behind, drawn as bands whose width follows the trail
// points' sizes and whose colour is the node's trace colour faded by the points' opacities. It is a
// picture node (texture 228 of "common_res.dll" by default, effect, options, children) whose own
// particles are not drawn, and at the same time the node option "Trace": while its switch is on it
// traces every particle it makes (and, when switched on, those of its parent node at once), keeps a
// record and draws; while it is off it draws nothing and counts nothing.
//
// A trace-line physics (registered under "QVK_PtclSysPhys_TraceLine") keeps the trails. Mode 1 (the
// player's) meshes each trail around a straight-skeleton offset; any other mode writes a simple band of
// four vertices per trail point.
//
// Record "QVK_PtclSysNode_Trace" (version 2): the trace-line physics record; u32 trace colour (stored
// directly); i32 option tag (dropped); i32 enabled; wide-string option name; then the picture record.
// The mode is not stored.
#include <cstdint>

#include "core/colour_param.h"
#include "core/media_callback.h"
#include "core/media_param.h"
#include "core/safe_ptr.h"
#include "geometry/skeleton_offset.h"
#include "particles/kernel/node_options.h"
#include "particles/nodes/picture_node.h"
#include "particles/sources/line_physics.h"

// The trail picture of trace nodes: image resource 228 of "common_res.dll".
inline constexpr int32_t kTraceImageId = 228;

class QVK_PtclSysNode_Trace : public QVK_PtclSysNode_Picture, public QVK_PtclSys_Option {
 public:
  QVK_PtclSysNode_Trace();
  ~QVK_PtclSysNode_Trace() override;

  // The picture's reset, then the trails cleared.
  void Reset() override;
  // The picture's advance; then, while tracing, the trails follow their particles (one record, with the
  // radial glow's and the children's records as for every picture node).
  int Advance(float dt, const ParticleVector* parents) override;
  // Only the inherited age; the particle is traced while the switch is on.
  void AttachTransforms(const ParticleHandle& particle) override;
  bool Accept(QVK_PtclSysNodeVisitor& visitor) override { return visitor.Picture(*this); }
  bool Accept(QVK_PtclSysOptionVisitor& visitor) override { return visitor.Trace(*this); }

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  DS_SafePtr<QVK_PtclSysPhys_TraceLine> traceLine;
  SmartCOLORREF traceColour;
  MediaParamT<int> mode{1};
  MediaCallbackSet callbacks;

 protected:
  bool TakesRecords() const override { return IsEnabled(); }
  void BuildOwnRecord(QVK_PtclSys_Obj& object, DynamicMeshChunk& chunk) override;
  // The node writes its own record, which never shows the layer behind.
  bool ShowsLayerBehind() const override { return false; }

 private:
  // The switch changed: on, every particle of an emitting parent node is traced; off, the node resets.
  void OnEnabledChanged();
  void BuildMeshes(DynamicMeshChunk& chunk);
  void BuildSimpleBands(DynamicMeshChunk& chunk);
  // The trail colour of a point: the trace colour with alpha min(1, opacity x its parent's chain).
  D3DCOLOR PointColour(const QVK_Particle& point) const;

  QVK_StraightSkeletonOffset offsetter_;  // one for every trail of a frame
  ParticleVector none_;                   // what the physics' Advance reports (nothing)
  std::vector<D3DXVECTOR3> points_;       // one trail's positions in the simple mode
};
