#pragma once
// The program's own resources, compiled into the executable as a PE resource image.
#include <cstdint>
#include <span>

namespace resources {

// The embedded PE image that holds the program's resources.
std::span<const uint8_t> ProgramResourceImage();

// Makes the embedded resources the program's own module (what a null module handle finds).
// Call once at start-up, before anything looks up a program resource.
void InstallProgramResources();

}  // namespace resources
