#pragma once
// Registers every class of the particle library: the kernel's, the sources', the effects' and the classic
// systems'. The program calls it at start-up beside the other subsystems' registrations.
void RegisterParticleClasses();
