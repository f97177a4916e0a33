/*
 * Gathers the particle library's registrations behind one call, which runs the kernel's first,
 * then the sources', effects', classic systems' and trees'.
 */
#include "particles/register_classes.h"

#include "particles/effects/register_effects.h"
#include "particles/nodes/register_nodes.h"
#include "particles/sources/register_sources.h"
#include "particles/classic/register_classic.h"
#include "particles/trees/register_trees.h"

void RegisterParticleClasses() {
  RegisterParticleKernelClasses();
  RegisterParticleSourcesClasses();
  RegisterParticleEffectsClasses();
  RegisterClassicParticleSystems();
  RegisterParticleTreeClasses();
}
