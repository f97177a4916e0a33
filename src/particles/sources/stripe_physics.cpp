/*
 * Appends and erases stripes, where an erase outside the vector does nothing, and starts each
 * trace with a fresh, empty points physics so that no two traces share a trail.
 */
#include "particles/sources/stripe_physics.h"

void QVK_PtclSysPhys_PntStripes::AppendStripe(const ParticleHandle& particle,
                                              const DS_SafePtr<QVK_PtclSysPhys_Points>& points) {
  stripes.push_back({particle, points});
}

void QVK_PtclSysPhys_PntStripes::EraseStripe(size_t position) {
  if (position < stripes.size()) stripes.erase(stripes.begin() + static_cast<std::ptrdiff_t>(position));
}

void QVK_PtclSysPhys_TraceLine::StartTrace(const ParticleHandle& particle) {
  AppendStripe(particle, DS_SafePtr<QVK_PtclSysPhys_Points>(new QVK_PtclSysPhys_Points()));
}
