#pragma once
// Registers the text, mesh and single-object scene items of subsystem 11 in the scene-object registry.
// Called once at start-up; calling it again changes nothing.
void RegisterObjectsClasses();
