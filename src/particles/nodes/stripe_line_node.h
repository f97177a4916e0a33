#pragma once
// Stripe-line nodes: one band for each particle of the node, shaped by a curve physics that keeps, for
// each of those particles, a line of particles in a line space (x from 0 to 1 along the line, y the
// sideways displacement that makes it fractal, random or noisy). Every frame each line is mapped into
// the scene (straight and scaled by the physics' size group, or wrapped along the u or v of the parent
// node's shape), cut to its visible range (clip mode 1: the range follows the particle's scale x),
// given a width and an alpha per point from the physics' groups, offset into a band with the straight
// skeleton and meshed into the node's record. Everything else is the picture node's.
//
//   QVK_PtclSysNode_StripeLine   the base
//   QVK_PtclSysNode_FractalLine, _RandomLine, _PerlinLine   with the curve physics registered under
//                                "QVK_PtclSysPhys_FractalCurv", "_RandomCurv", "_PerlinCurv"
//
// Records: "QVK_PtclSysNode_StripeLine" (version 3): from 2 i32 clip mode; from 3 i32 map mode; then the
// "QVK_PtclSysNodePic_TexDynamic" record. The three kinds (version 1): the curve physics' record (its
// class name and version, then its fields read by the node's own physics), then the stripe-line record.
#include <cstdint>
#include <vector>

#include "core/class_registry.h"
#include "core/media_param.h"
#include "core/safe_ptr.h"
#include "geometry/skeleton_offset.h"
#include "particles/nodes/picture_node.h"
#include "particles/sources/line_physics.h"

class QVK_PtclSysNode_StripeLine : public QVK_PtclSysNodePic_TexDynamic {
 public:
  // A point of a band, in the scene.
  struct LineVertex {
    D3DXVECTOR3 position;
    float colour[4];  // r, g, b, a, nominally 0..1
    float width;
  };
  static_assert(sizeof(LineVertex) == 32);
  struct LineEntry {
    DS_SafePtr<QVK_StraightSkeletonOffset> offsetter;
    std::vector<LineVertex> vertices;
  };

  // The curve physics, or null when its kind is not registered.
  virtual QVK_PtclSysPhys_Curves* GetLinePhysics() const = 0;

  // The picture's steps, then the particle gets its own line.
  void AttachTransforms(const ParticleHandle& particle) override;
  // The picture node's reset, and the lines go with the particles they belonged to, so that the particles made
  // next get lines of their own.
  void Reset() override;
  // The lines move, are mapped and cut anew, then the picture node's advance.
  int Advance(float dt, const ParticleVector* parents) override;
  bool AcceptCategory(QVK_PtclSysNodeVisitor& visitor) override { return visitor.LineCategory(*this); }

  // Maps, cuts and offsets every line of the physics into `lines`.
  void RebuildLines();

  // The stripe-line record after its header.
  void ReadStripeLineBody(DS_IOF_Archive& archive, uint32_t version);
  // The curve physics' record (header and fields, read by this node's physics), then the stripe-line
  // record. A node without physics cannot follow the record: the archive is marked failed.
  void ReadLineNodeBody(DS_IOF_Archive& archive);

  MediaParamT<int> clipMode{0};
  MediaParamT<int> mapMode{0};
  std::vector<LineEntry> lines;  // the first `lineCount` are this frame's
  size_t lineCount = 0;

 protected:
  void BuildOwnRecord(QVK_PtclSys_Obj& object, DynamicMeshChunk& chunk) override;
  // The node writes its own record, which never shows the layer behind.
  bool ShowsLayerBehind() const override { return false; }

 private:
  struct Frame;
  // Appends the mapped, cut vertices of one line to `entry` and offsets them.
  void BuildLine(const StripePair& line, const Frame& frame, const D3DXVECTOR3& scale, const float colour[4],
                 LineEntry& entry);

  ParticleVector spawned_;  // the one particle a new line is made for; and what the physics reports
  ParticleVector made_;
};

// The colour of a band vertex: the node's red, green, blue and opacity (each 0..1) times the vertex's
// colour, x 255, each channel held to 0..255 and truncated.
D3DCOLOR PackStripeLineColour(const float node[4], const float vertex[4]);

// A stripe-line node holding the curve physics registered under a given name.
class QVK_StripeLineOwner : public QVK_PtclSysNode_StripeLine {
 public:
  explicit QVK_StripeLineOwner(std::u16string_view physicsName)
      : linePhysics(CreateObjectByName<QVK_PtclSysPhys_Curves>(physicsName)) {}

  QVK_PtclSysPhys_Curves* GetLinePhysics() const override { return linePhysics.Get(); }
  void ReadBody(DS_IOF_Archive& archive, uint32_t version) { ReadLineNodeBody(archive); }

  DS_SafePtr<QVK_PtclSysPhys_Curves> linePhysics;
};

class QVK_PtclSysNode_FractalLine : public QVK_StripeLineOwner {
 public:
  QVK_PtclSysNode_FractalLine() : QVK_StripeLineOwner(u"QVK_PtclSysPhys_FractalCurv") {}
  bool Accept(QVK_PtclSysNodeVisitor& visitor) override { return visitor.FractalLine(*this); }
};

class QVK_PtclSysNode_RandomLine : public QVK_StripeLineOwner {
 public:
  QVK_PtclSysNode_RandomLine() : QVK_StripeLineOwner(u"QVK_PtclSysPhys_RandomCurv") {}
  bool Accept(QVK_PtclSysNodeVisitor& visitor) override { return visitor.RandomLine(*this); }
};

class QVK_PtclSysNode_PerlinLine : public QVK_StripeLineOwner {
 public:
  QVK_PtclSysNode_PerlinLine() : QVK_StripeLineOwner(u"QVK_PtclSysPhys_PerlinCurv") {}
  bool Accept(QVK_PtclSysNodeVisitor& visitor) override { return visitor.PerlinLine(*this); }
};
