/*
 * Registers a reader for each of four motion laws, under a UTF-16 string equal to the class name.
 */
#include "particles/effects/register_classes.h"

#include "core/class_registry.h"
#include "particles/effects/motion_law.h"

void RegisterParticleEffectsClasses() {
  RegisterReader<QVK_PtclSysMLaw_Kinematic>(u"QVK_PtclSysMLaw_Kinematic");
  RegisterReader<QVK_PtclSysMLaw_Vector>(u"QVK_PtclSysMLaw_Vector");
  RegisterReader<QVK_PtclSysMLaw_Normal>(u"QVK_PtclSysMLaw_Normal");
  RegisterReader<QVK_PtclSysMLaw_Radial>(u"QVK_PtclSysMLaw_Radial");
}
