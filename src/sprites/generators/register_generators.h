#pragma once
// Registers the sprite generators under their class names in the scene-object registry.
void RegisterSpriteGeneratorClasses();
