#pragma once
// The particle tree's curve node: a curve physics (straight, fractal, random or Perlin curves) makes a
// curve particle with a line of points from every particle handed to the node, and the node draws each
// curve as a textured ribbon whose width and opacity follow profiles along the curve. Besides the
// leaf's glow it has an inner glow: the ribbons are captured into a mask, blurred and laid over the
// scene inside the mask in the inner-glow colour.
//
// Ribbons: every point of a curve gives four vertices (the mitre corner, the centre, and the corners of
// the incoming and outgoing offset lines), and every segment five triangles, so that the inner side of
// each turn is mitred and the outer side bevelled. The curve's coordinates are scaled by the profile
// length T and shifted so that the pivot sits at the curve particle; the visible part runs from the
// curve particle's visible start to its visible end (distances along the curve, as fractions of its
// length when the lengths are normalised).
//
// Profiles (ProfileAt): a curve's profile length is split into a start, a middle and an end section
// with a graph each; a section of length 0 contributes the factor 1.
//
// Record QVK_PSTree_Curve (v4), then the leaf record: v2: i32 key and the physics record by class name
// (v1: the physics record alone, under key 1 for a fractal curve, else 2); u32 middle, end and start
// lengths (silently); three width graphs and three opacity graphs (middle, end, start) by class name;
// v2: u32 width; v3: i32 normalise lengths (silently); v4: u32 inner-glow strength, u32 inner-glow colour
// (silently), inner-glow opacity raw (by the reader rule).
#include <cstdint>
#include <vector>

#include "core/colour_param.h"
#include "core/handle_params.h"
#include "particles/sources/line_physics.h"
#include "particles/trees/leaf.h"
#include "render/buffer_lock.h"
#include "render/vertex_formats.h"

// A plain array of 32-bit indices, written as the ribbon builder writes a locked index buffer.
struct IndexArray {
  uint32_t* data = nullptr;
  uint32_t count = 0;
  uint32_t Count() const { return count; }
  void Set(uint32_t i, uint32_t value) const { data[i] = value; }
};

// The three graphs of a profile: middle, end and start section.
struct ProfileGraphs {
  QVK_CustomGraph middle;
  QVK_CustomGraph end;
  QVK_CustomGraph start;
};

class QVK_PSTree_Curve : public QVK_PSTree_Leaf {
 public:
  QVK_PSTree_Curve();
  ~QVK_PSTree_Curve() override;

  // Every curve gets a new shape (its curve particle keeps its colour and cell).
  void Restart() override;
  // The physics makes a curve from every particle, each with its colour step and a random atlas cell.
  void ReceiveParticles(const ParticleVector& particles) override;
  // The physics steps its curves; one record.
  int Advance(float dt, const ParticleVector& parents) override;
  // The ribbons of every curve into the record at `index`.
  void PrepareDraw(QVK_PtclSys_Mesh& mesh, int& index) override;
  void Draw(QVK_PtclSys_Mesh& mesh, int& index, ID3DXEffect* effect, DS_2D_Light& renderer,
            int& captures) override;
  // As the leaf's, then the inner glow's targets and effect.
  void PrepareResources() override;
  // The ribbons repeat their picture along the curve.
  bool RepeatsAlongV() const override { return true; }
  // The curve effect for the passes the inner glow draws: "InnerGlowFirstStep", the blur's first pair
  // ("GaussianBlurVFirst", "GaussianBlurH"), "GaussianBlurV" where its targets draw more, and
  // "MaskedNormalEffect"; none while the inner glow is off (strength 0) or has no targets. Asked for again when
  // those change.
  void LoadCurveEffect();
  // What the inner glow's passes follow: 0 without an inner glow drawn, 1 with the first pair of blur passes
  // only, 2 with more.
  int InnerGlowModes() const;
  // The physics' curves go, then every child's particles.
  void ClearParticles() override;
  // The leaf's, then a random atlas cell for every curve particle.
  void LoadTextures() override;
  bool BindHolder(QVK_PSTreeHolder& holder) override;
  bool Accept(QVK_PSTreeVisitor& visitor) override { return visitor.Curve(*this); }

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  // The width or opacity factor at distance s along a curve whose curve particle is `curve`.
  float ProfileAt(float s, const QVK_Particle& curve, const ProfileGraphs& graphs) const;
  // The curve physics in use, or null.
  QVK_PtclSysPhys_Curves* Curves() const;

  // Writes the ribbons of every curve of the physics, in its order: vertices into `vertices` (room for
  // `vertexCapacity`), triangle indices through `indices` (an IndexLock or an IndexArray). Adds the
  // vertices and triangles written to the two counts.
  template <class Indices>
  void WriteCurves(ParticleVertex24* vertices, int64_t vertexCapacity, const Indices& indices,
                   int64_t& vertexCount, int64_t& triangleCount);

  // The vertices and triangles a curve of n points needs.
  static int64_t VerticesFor(size_t n) { return n >= 2 ? 4 * static_cast<int64_t>(n) : 0; }
  static int64_t TrianglesFor(size_t n) { return n >= 2 ? 5 * (static_cast<int64_t>(n) - 1) : 0; }

  MediaParamT<unsigned int> middleLength{0};
  MediaParamT<unsigned int> endLength{0};
  MediaParamT<unsigned int> startLength{0};
  ProfileGraphs widthProfile;
  ProfileGraphs opacityProfile;
  MediaParamT<unsigned int> width{40};
  MediaParamT<int> normaliseLengths{1};
  // Whether the inner glow's passes are held to the area its ribbons can reach (the same pixels either way;
  // off only to compare against passes over the whole targets).
  bool boundInnerGlow = true;
  // Its strength is the inner-glow strength (percent; 0 is off), its colour the inner-glow colour.
  QVK_InnerGlowEffect innerGlow;
  QVK_T_CustomSelector<int, QVK_PtclSys_Physics> selector;
  DS_HLSLEffectFile curveEffectLink{u"common_res.dll", 202};
  DS_SafePtr<QVK_PtclSys_Physics> physics;
  EffectRef curveEffect;
  int innerGlowModes = -1;  // InnerGlowModes when the curve effect was asked for

 private:
  // A point of a curve as the ribbon builder sees it.
  struct RibbonPoint {
    D3DXVECTOR3 position;
    D3DXVECTOR3 normalIn;
    D3DXVECTOR3 normalOut;
    D3DXVECTOR3 mitre;
    float length = 0.0f;
    int side = 1;  // 0 when the point's normals were turned to the other side
  };

  // The points of one curve with their normals, mitres and lengths; false for fewer than two points.
  bool BuildRibbonPoints(const QVK_PtclSysPhys_Points& points);
  // Writes one curve's ribbon at the running vertex base; the vertices and triangles written.
  template <class Indices>
  void WriteRibbon(const QVK_Particle& curve, ParticleVertex24* vertices, int64_t vertexCapacity,
                   const Indices& indices, int64_t& vertexBase, int64_t& triangleCount);
  // The inner glow: the record captured into the mask, its inverted coverage blurred, the colour laid over
  // the scene inside the mask.
  void DrawInnerGlow(DynamicMeshChunk& record, ID3DXEffect* effect, DS_2D_Light& renderer);

  // The box of the vertices PrepareDraw wrote (in the record's own space); empty when it wrote none.
  TreeVertexBox drawn_;
  std::vector<RibbonPoint> ribbon_;  // the points of the curve being written (kept to reuse its storage)
  ParticleVector created_;           // the curve particles the physics made in the current call
};
