/*
 * Copies the four corners of a controller's quad into the vertices of render layer 0 and gives
 * that layer its texture coordinates, on attach and at each later UpdateQuad call.
 */
#include "particles/classic/single_particle.h"

#include "render/buffer_lock.h"
#include "render/vertex_formats.h"

void QVK_SingleParticle::Attach(QVK_ParticleSystemMech* object) {
  QVK_ParticleSystemCtrl::Attach(object);
  if (object == nullptr) return;
  SizeLayers(*object, 1);
  object->PrepareLayer(0, 1, appearance.FirstImage(), appearance);
  UpdateQuad();
}

void QVK_SingleParticle::UpdateQuad() {
  if (renderObject == nullptr || renderObject->layers.empty()) return;
  {
    // This block ends the lock object's life before WriteLayerUVs turns to the same layer.
    VertexLock lock(renderObject->layers[0]);
    if (!lock || lock.Count(4) < 4) return;
    auto* vertices = lock.As<ParticleVertex24>(0);
    static constexpr int kCornerOfVertex[4] = {1, 0, 3, 2};
    for (int k = 0; k < 4; ++k) {
      const D3DXVECTOR3& corner = quad.corners[kCornerOfVertex[k]].value;
      vertices[k].x = corner.x;
      vertices[k].y = corner.y;
      vertices[k].z = corner.z;
    }
  }
  renderObject->WriteLayerUVs(0, appearance.FirstImage(), appearance);
}
