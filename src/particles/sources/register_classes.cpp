/*
 * Ties four particle physics classes to the names that archives store for them, the point group
 * under two names, so that a record's name selects the matching reader.
 */
#include "particles/sources/register_classes.h"

#include "core/class_registry.h"
#include "particles/sources/emitting_physics.h"
#include "particles/sources/point_physics.h"

void RegisterParticleSourcesClasses() {
  RegisterReader<QVK_PtclSysPhys_SourceFig>(u"QVK_PtclSysPhys_SourceFig");
  RegisterReader<QVK_PtclSysPhys_RootPnt>(u"QVK_PtclSysPhys_RootPnt");
  // Older archives store the point group under its former name.
  RegisterReader<QVK_PtclSysPhys_ConstPntGroup>({u"QVK_PtclSysPhys_ConstPntGroup", u"QVK_PtclSysPhys_PntCloud"});
  RegisterReader<QVK_PtclSysPhys_FixedSpots>(u"QVK_PtclSysPhys_FixedSpots");
}
