/*
 * Ties each class name found in stored records to the type that reads it; trees can be read by
 * class name only once this has run.
 */
#include "particles/trees/register_trees.h"

#include "core/class_registry.h"
#include "particles/trees/curve_node.h"
#include "particles/trees/leaf.h"
#include "particles/trees/tree_node.h"

void RegisterParticleTreeClasses() {
  RegisterReader<QVK_PSTree_Root>(u"QVK_PSTree_Root");
  RegisterReader<QVK_PtclSysPreset>(u"QVK_PtclSysPreset");
  RegisterReader<QVK_PSTree_Stem>(u"QVK_PSTree_Stem");
  RegisterReader<QVK_PSTree_Leaf>(u"QVK_PSTree_Leaf");
  RegisterReader<QVK_PSTree_Trace>(u"QVK_PSTree_Trace");
  RegisterReader<QVK_PSTree_Curve>(u"QVK_PSTree_Curve");
  RegisterReader<QVK_PartyBalloon>(u"QVK_PartyBalloon");
}
