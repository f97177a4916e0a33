#pragma once
// Registers the concrete sprite constructors under their class names in the scene-object registry.
void RegisterSpriteConstructorClasses();
