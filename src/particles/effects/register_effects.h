#pragma once
// Registers the motion laws and particle effects in the engine-item registry.
void RegisterParticleEffectsClasses();
