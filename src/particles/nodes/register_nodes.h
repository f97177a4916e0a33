#pragma once
// Registers the node-tree particle system, its nodes and the group in their registries.
void RegisterParticleKernelClasses();
