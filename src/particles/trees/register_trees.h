#pragma once
// Registers the particle-tree scene items (root and preset) and tree nodes (stem, leaf, trace, curve,
// party balloon).
void RegisterParticleTreeClasses();
