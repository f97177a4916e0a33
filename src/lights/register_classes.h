#pragma once
// Registers the six light kinds in the light registry under their class names. Called once at
// start-up; calling it again changes nothing.
void RegisterLightsClasses();
