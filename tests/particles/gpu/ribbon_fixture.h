// Tree nodes the drawing tests build their ribbons from: one straight curve node and a stem that gives the node
// under it exactly one particle.
#pragma once

#include <utility>

#include "particles/sources/geometry.h"
#include "particles/sources/line_physics.h"
#include "particles/trees/curve_node.h"
#include "particles/trees/tree_node.h"

namespace ribbon_testing {

// A curve node that draws one straight white ribbon, 40 units long and 10 wide, per particle of its parent; its
// texture and glow are left to the caller.
inline QVK_PSTree_Curve* StraightWhiteRibbon() {
  auto* curve = new QVK_PSTree_Curve();
  auto* line = new QVK_PtclSysPhys_LineCurv();
  line->segmentCount.value = 4;
  line->curveFactor2Prm.value.SetValue(1);
  line->opacityOverAgePrm.value.SetValue(1);
  curve->selector.Select(1, DS_SafePtr<QVK_PtclSys_Physics>(line));
  curve->physics = curve->selector.entries[1];
  curve->middleLength.value = 40;
  curve->width.value = 10;
  curve->colours.colours.value = {0xFFFFFF};
  return curve;
}

// A stem whose geometry is a single particle at the root, with `child` under it.
inline QVK_PSTree_Stem* StemOfOneParticle(TreeNodeHandle child) {
  auto* stem = new QVK_PSTree_Stem();
  auto* single = new QVK_PSSource_Group();
  single->size.SetValue(100);
  single->rows.value = single->columns.value = 1;
  stem->geometry = DS_SafePtr<QVK_PtclSys_Geometry>(single);
  stem->children.value.push_back(std::move(child));
  return stem;
}

}  // namespace ribbon_testing
