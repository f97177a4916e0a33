#pragma once
// Registers every shader-effect class (the 31 scene-item kinds of the 2D effects) in the scene-object
// registry under its class name. Called once at start-up; calling it again changes nothing.
void RegisterFxClasses();
