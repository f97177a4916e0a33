#pragma once
// QVK_SingleParticle: the abstract classic controller that draws exactly one textured quad, whose four
// corners are a MediaQuad of the controller (with the corner order of MediaQuad::SetRect: 0 upper left,
// 1 lower left, 2 upper right, 3 lower right). Its texture and look come from the appearance block and
// it is drawn through the render object like any classic system. The static objects and the text
// objects derive from it and supply the construction, the record, the per-frame step (which writes the
// quad's colours) and the colours themselves.
#include "core/media_quad.h"
#include "particles/classic/particle_system_ctrl.h"

class QVK_SingleParticle : public QVK_ParticleSystemCtrl {
 public:
  QVK_SingleParticle() = default;
  QVK_SingleParticle(const QVK_SingleParticle&) = default;

  // The base attach, one layer prepared for one quad, then UpdateQuad.
  void Attach(QVK_ParticleSystemMech* object) override;
  // Writes the corners into layer 0 (vertex 0 = corner 1, 1 = corner 0, 2 = corner 3, 3 = corner 2;
  // colours untouched) and rewrites its texture coordinates; nothing without a layer or a lockable
  // buffer.
  virtual void UpdateQuad();

  MediaQuad quad;
};
