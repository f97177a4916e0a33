#pragma once
// Particle geometries: the particle source of one node of a particle tree. A geometry turns the
// particles of the level above (the parents) into the node's own particles, either once when a parent
// is handed to the node (EmitForParent) or a few per step of each parent (Emit); it gives every new
// particle its start values and its steps, and keeps every particle it made, in creation order.
//
//   QVK_PtclSys_Geometry   the base: size, opacity, their swings and envelopes, spin; the particle list
//   QVK_PtclSys_Source     a geometry with a figure to place its particles on
//   QVK_PSGeometry_Point   one companion per parent, following it and dying with it
//   QVK_PSGeometry_Trace   a trail of points left behind a moving parent
//   QVK_PSGeometry_Swarm   a swarm of wanderers in a rectangle around each parent
//   QVK_PSSource_Group     a grid (or a random cloud) on the figure, with a phase wave across the grid
// The timed emitters are in sources/emitters.h.
//
// The base initialisation of a particle (InitParticle) draws, in this order: its atlas cell (column,
// then row), the phases of its four swings (each at build time, with the noise seed after it) and the
// three values of its spin.
//
// Records (class name, u32 version, fields, then the base record; the player only reads them):
//   QVK_PtclSys_Geometry (v1): name; position (3 floats, silently); size and opacity modulation
//     blocks; size amount and spread raws, opacity value and jitter raws (by the reader rule); size and
//     opacity envelopes; offset x and y modulation blocks; the spin group.
//   QVK_PtclSys_Source (v1): the figure by class name (installed with notification); the geometry.
//   QVK_PSGeometry_Point, QVK_PSGeometry_Trace (v1): no fields; the geometry.
//   QVK_PSGeometry_Swarm (v1): u32 count (silently); speed, retarget and reach raws (by the rule);
//     u32 width, height (silently); the geometry.
//   QVK_PSSource_Group (v1): u32 rows, columns (silently); i32 layout; row and column phase raws (by the
//     rule); the source.
#include <cstdint>

#include "core/iof_item.h"
#include "core/jitter_param.h"
#include "core/media_param.h"
#include "core/param_groups.h"
#include "core/scaled_param.h"
#include "geometry/figure.h"
#include "particles/kernel/modulation.h"
#include "particles/kernel/particle.h"
#include "platform/math/d3dx_math.h"
#include "platform/sys/strings.h"

class DS_IOF_Archive;

class QVK_PtclSys_Geometry : public QVK_IOF_Item {
 public:
  QVK_PtclSys_Geometry();
  QVK_PtclSys_Geometry(const QVK_PtclSys_Geometry&) = delete;
  QVK_PtclSys_Geometry& operator=(const QVK_PtclSys_Geometry&) = delete;
  ~QVK_PtclSys_Geometry() override;

  // The initialisation every particle of the geometry gets (see the file comment); the group starts
  // its swings at its current phase instead.
  virtual void InitParticle(QVK_Particle& particle);
  // Appends to `out` (and to the particle list) the particles `parent` gets once, when it is handed to
  // the node; none here.
  virtual void EmitForParent(ParticleVector& out, const ParticleHandle& parent) {}
  // Appends to `out` (and to the particle list) the particles `parent` gives birth to during a step of
  // dt seconds; none here.
  virtual void Emit(ParticleVector& out, float dt, const ParticleHandle& parent) {}
  // Releases every particle of the list and empties it.
  void ClearParticles();
  // Steps every particle and erases the dead ones, keeping the survivors' order.
  void UpdateParticles(float dt);

  // A new particle below `parent` at the geometry's position, initialised (by the virtual
  // InitParticle) and appended to the list.
  ParticleHandle NewParticle(const ParticleHandle& parent);
  // How many more particles the geometry may hold.
  size_t Room() const;

  // Reads a whole geometry record (header and fields), as every geometry's reader does last.
  void ReadGeometryRecord(DS_IOF_Archive& archive);

  // While non-zero, EmitForParent sets aside this many bytes of the particles' pool right after each
  // particle it hands out, once that particle's own transforms are made, in `tails` (one per particle
  // handed out, in order). A node that appends a transform to every particle of the batch afterwards
  // builds it there, next to the particle's other transforms, so that a step reads them as one stream.
  size_t tailBytes = 0;
  std::vector<void*> tails;

  qvk_string name;
  MediaParamT<D3DXVECTOR3> position;
  QVK_JitterParam size;  // amount in percent
  QVK_ModulationPrm sizeModulation;
  QVK_ModulationPrm opacityModulation;
  JitterPair opacity;  // 1 - translucency percent / 100
  SevenScalePrm sizeEnvelope;
  SevenScalePrm opacityEnvelope;
  QVK_ModulationPrm offsetXModulation;  // depth in scene units
  QVK_ModulationPrm offsetYModulation;
  GeometryCurveParams spin;
  ParticleVector particles;
  int atlasColumns = 1;
  int atlasRows = 1;
  int nestingCount = 0;

 protected:
  // The base initialisation with every swing starting at `phase`, or at a random phase when null.
  void InitParticleAt(QVK_Particle& particle, const float* phase);
  // Makes room for `more` particles at the end of the list.
  void Reserve(size_t more);
  // Appends `particle` to `out`, after setting aside its tail when tailBytes asks for one.
  void HandOut(ParticleVector& out, ParticleHandle particle);
};

class QVK_PtclSys_Source : public QVK_PtclSys_Geometry {
 public:
  // Reads a whole source record (header, figure, geometry).
  void ReadSourceRecord(DS_IOF_Archive& archive);

  QVK_CustomFigure figure;
};

class QVK_PSGeometry_Point : public QVK_PtclSys_Geometry {
 public:
  // One particle at the geometry's position relative to the parent, taking the parent's age, sized and
  // faded by the envelopes over it, and dying with the parent.
  void EmitForParent(ParticleVector& out, const ParticleHandle& parent) override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
};

class QVK_PSGeometry_Trace : public QVK_PtclSys_Geometry {
 public:
  // Units a parent moves from the second-to-last point before a new point is left behind.
  static constexpr float kSpacing = 10.0f;
  // Seconds a trail point lives.
  static constexpr float kPointLifetime = 2.0f;

  // The trail's last point follows the parent; once the parent is kSpacing or more from the point
  // before it, a new point is appended (and returned).
  void Emit(ParticleVector& out, float dt, const ParticleHandle& parent) override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
};

class QVK_PSGeometry_Swarm : public QVK_PtclSys_Geometry {
 public:
  QVK_PSGeometry_Swarm();

  // `count` wanderers spread over the rectangle around the geometry's position, relative to the
  // parent and dying with it.
  void EmitForParent(ParticleVector& out, const ParticleHandle& parent) override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<unsigned int> count{0};
  UINTSclaleTo<float> speed;           // factor of the wandering's displacement
  UINTSclaleTo<float> retargetRate;    // new headings per second
  UINTSclaleTo<float> reachTime;       // seconds to reach a new heading
  MediaParamT<unsigned int> width{0};  // the rectangle around the position
  MediaParamT<unsigned int> height{0};
};

class QVK_PSSource_Group : public QVK_PtclSys_Source {
 public:
  QVK_PSSource_Group();

  // The base initialisation, every swing starting at the current phase.
  void InitParticle(QVK_Particle& particle) override;
  // rows x columns particles relative to the parent and dying with it: at the centres of a grid over
  // the figure (layout 0), or at random points of it. Nothing without a figure.
  void EmitForParent(ParticleVector& out, const ParticleHandle& parent) override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  // The phase of grid cell i: its row's share of the row phase plus its column's share of the column
  // phase (radians).
  float PhaseOf(uint64_t i) const;

  // The most particles one parent gets: the first this many cells of a grid in row order. A grid of
  // a hundred by a hundred is a large one; a stored 2^31 rows would otherwise fill the node's whole
  // particle budget from the first parent, every time a parent is born.
  static constexpr uint64_t kMaxGroupCells = 32768;

  MediaParamT<unsigned int> rows{0};
  MediaParamT<unsigned int> columns{0};
  MediaParamT<int> layout{0};       // 0 grid, otherwise random points
  UINTSclaleTo<float> rowPhase;     // degrees, as radians
  UINTSclaleTo<float> columnPhase;  // degrees, as radians
  float currentPhase = 0.0f;
};
