#pragma once
// Registers the classic particle systems (burst and fountain with the fountain presets, splash and
// spray with their presets, stream, rising smoke, vortex, rain on glass and rays of light) in the
// scene-object registry. Called once at start-up from the particle library's registration; calling it
// again changes nothing.
void RegisterClassicParticleSystems();
