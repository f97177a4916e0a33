#pragma once
// ScaledTargets: an effect's own render-target set, kept through device losses and sized at every reset to
// the largest multiple of the back buffer (up to the render-target scale count) that the device can make.
#include <memory>

#include "render/losable.h"
#include "render/render_target_set.h"

class ScaledTargets : public QVK_LosableObj {
 public:
  void OnLostDevice() override { set.ReleaseTargets(); }
  // Tries n = scale count down to 1 times the back buffer; releases the targets when none can be made.
  void OnResetDevice() override;

  // For a copied effect: new targets holding the same textures, the same current one and the same size;
  // null when `other` is null.
  static std::unique_ptr<ScaledTargets> CopyOf(const ScaledTargets* other);

  RenderTargetSet set;
};
