// What the tests of the drawing nodes share: small stand-ins for the physics that feed trace and
// stripe-line nodes, and helpers that put nodes into a particle system.
#pragma once

#include <memory>

#include "core/archive.h"
#include "particles/nodes/ptcl_system.h"
#include "particles/sources/line_physics.h"

namespace drawing_testing {

template <class T>
T* AddChild(QVK_PtclSys_Node& parent, T* child) {
  parent.children.value.push_back(DS_SafePtr<QVK_PtclSys_Node>(child));
  child->parent = &parent;
  return child;
}

// The render object of `system` (prepared and spawned).
inline std::unique_ptr<QVK_PtclSys_Obj> MakeObject(QVK_PtclSys_Constructor& system) {
  std::unique_ptr<DS_ABObj> object = system.CreateRenderObj();
  return std::unique_ptr<QVK_PtclSys_Obj>(static_cast<QVK_PtclSys_Obj*>(object.release()));
}

// Trails: at every advance each living traced particle leaves a point (size 4) at its world position.
class TestTraceLine : public QVK_PtclSysPhys_TraceLine {
 public:
  void Advance(ParticleVector&, const ParticleVector*, float) override {
    for (StripePair& trail : stripes) {
      if (!trail.particle || trail.particle->IsDead()) continue;
      ParticleHandle point(new QVK_Particle(trail.particle->GetWorldPosition()));
      point->size = 4.0f;
      trail.points->particles.push_back(point);
    }
  }
  // The record's header only.
  void ReadBody(DS_IOF_Archive&, uint32_t) {}
};

// One straight line of `count` points from x = 0 to 1 per parent; the line's anchor is a child of
// its parent that dies with it. Size 100 (percent), width 4, alpha 1, constant graphs.
class TestCurves : public QVK_PtclSysPhys_Curves {
 public:
  TestCurves() {
    curveFactor2Prm.value.Configure(1.0f, 0.0f, 100);  // size
    curveFactor1Prm.value.Configure(1.0f, 0.0f, 4);    // width
    opacityOverAgePrm.value.Configure(0.01f, 0.0f, 100);
  }
  void Spawn(ParticleVector& created, const ParticleVector* parents) override {
    if (parents == nullptr) return;
    for (const ParticleHandle& parent : *parents) {
      ParticleHandle anchor = NewChildParticle(parent);
      anchor->SetFlag(QVK_Particle::kParentRelative);
      anchor->SetFlag(QVK_Particle::kDiesWithParent);
      DS_SafePtr<QVK_PtclSysPhys_Points> points(new QVK_PtclSysPhys_Points());
      for (unsigned i = 0; i < count; ++i) {
        const float x = count > 1 ? static_cast<float>(i) / static_cast<float>(count - 1) : 0.0f;
        points->particles.push_back(ParticleHandle(new QVK_Particle(D3DXVECTOR3(x, 0.0f, 0.0f))));
      }
      AppendStripe(anchor, points);
      created.push_back(anchor);
    }
  }
  void Advance(ParticleVector&, const ParticleVector*, float dt) override {
    for (size_t i = 0; i < stripes.size();) {
      if (!stripes[i].particle || !stripes[i].particle->Update(dt)) {
        EraseStripe(i);
      } else {
        ++i;
      }
    }
  }
  // Lines are made in Spawn, straight along x.
  DS_SafePtr<QVK_PtclSysPhys_Points> BuildCurve(QVK_Particle&) override {
    return DS_SafePtr<QVK_PtclSysPhys_Points>(new QVK_PtclSysPhys_Points());
  }
  size_t PointsPerLine() const override { return count; }
  // One u32: the point count.
  void ReadFields(DS_IOF_Archive& archive, uint32_t) override { archive.stream->ReadUInt(count); }

  unsigned count = 4;
};

}  // namespace drawing_testing
