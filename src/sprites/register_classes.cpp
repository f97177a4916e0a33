#include "sprites/register_classes.h"

void RegisterSpritesClasses() {}
