#pragma once
// Registers the physics of the node-tree particle systems in the engine-item registry.
void RegisterParticleSourcesClasses();
