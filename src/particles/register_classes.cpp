#include "particles/register_classes.h"

#include "particles/effects/register_classes.h"
#include "particles/nodes/register_classes.h"
#include "particles/sources/register_classes.h"
#include "particles/systems/register_systems.h"
#include "particles/trees/register_classes.h"

void RegisterParticleClasses() {
  RegisterParticleKernelClasses();
  RegisterParticleSourcesClasses();
  RegisterParticleEffectsClasses();
  RegisterClassicParticleSystems();
  RegisterParticleTreeClasses();
}
