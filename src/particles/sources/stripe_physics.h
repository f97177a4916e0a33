#pragma once
// Physics that hold stripes instead of a flat list of particles: each stripe pairs one particle with a
// points physics holding the particles of a line drawn for it, in line order. The trace node draws the
// trails of a trace line; the stripe-line nodes draw the lines of a curve physics.
//
//   QVK_PtclSysPhys_PntStripes  the stripes, oldest first
//   QVK_PtclSysPhys_TraceLine   a trail behind every particle a trace node asks it to trace
//   QVK_PtclSysPhys_Curves      one line per particle of a stripe-line node, laid out in a line space
//                               (x from 0 to 1 along the line, y the sideways displacement), with the
//                               size, width and alpha groups the node shapes its bands by
//
// This file holds what the drawing nodes rely on. How the concrete kinds move their points, and their
// records, belong to the kinds themselves; a drawing node holds whichever kind is registered under its
// default name.
#include <cstdint>
#include <vector>

#include "core/safe_ptr.h"
#include "geometry/graph_param.h"
#include "particles/sources/physics.h"

struct StripePair {
  ParticleHandle particle;                    // the traced particle, or the line's anchor; may be empty
  DS_SafePtr<QVK_PtclSysPhys_Points> points;  // the stripe's own particles, in line order
};

class QVK_PtclSysPhys_PntStripes : public QVK_PtclSys_Physics {
 public:
  // Releases every stripe; the particles are not marked dead.
  void Clear() override { stripes.clear(); }

  void AppendStripe(const ParticleHandle& particle, const DS_SafePtr<QVK_PtclSysPhys_Points>& points);
  // Erases the stripe at `position`, keeping the order of the rest; nothing outside the vector.
  void EraseStripe(size_t position);

  std::vector<StripePair> stripes;
};

class QVK_PtclSysPhys_TraceLine : public QVK_PtclSysPhys_PntStripes {
 public:
  // Appends a stripe {particle, a new empty points physics} that collects the particle's trail.
  void StartTrace(const ParticleHandle& particle);
};

class QVK_PtclSysPhys_Curves : public QVK_PtclSysPhys_PntStripes {
 public:
  // The groups the stripe-line nodes read every frame: the size of a line (a percentage when the line
  // is wrapped onto a shape), and the width and alpha along it.
  virtual const JitterGraphPrm& LineSize() const = 0;
  virtual const JitterGraphPrm& LineWidth() const = 0;
  virtual const JitterGraphPrm& LineAlpha() const = 0;
  // Reads this kind's own record fields for `version` (its class name and version already read) and the
  // base records after them, as its registered reader does.
  virtual void ReadFields(DS_IOF_Archive& archive, uint32_t version) = 0;
};
