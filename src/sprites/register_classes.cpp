/*
 * Registers the sprite classes at start-up, through one call for each kind.
 */
#include "sprites/register_classes.h"

#include "sprites/constructors/register_constructors.h"
#include "sprites/generators/register_generators.h"

void RegisterSpritesClasses() {
  RegisterSpriteGeneratorClasses();
  RegisterSpriteConstructorClasses();
}
