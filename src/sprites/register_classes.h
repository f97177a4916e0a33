#pragma once
// Registers the sprite generators and constructors of subsystem 10 in the scene-object registry (the
// bases register nothing of their own). Called once at start-up; calling it again changes nothing.
void RegisterSpritesClasses();
