#pragma once
// Registers the classes of the geometry subsystem (shapes, graphs, figures, gradients) in their
// registries. Called once at start-up; calling it again changes nothing.
void RegisterGeometryClasses();
