#pragma once
// The drawing nodes of particle trees that draw sprites and trails:
//
//   QVK_PSTree_Leaf    every particle its geometry makes from the particles handed to it, drawn as a
//                      textured sprite (pivot, stretch, atlas cell, colour from its colour list), with
//                      an optional glow: the sprites drawn again into a blur surface, blurred and laid
//                      over the scene (draw mode 1) or screened over the scene drawn so far (mode 2,
//                      which ends the renderer's layer first)
//   QVK_PSTree_Trace   a ribbon of trail points behind every particle of the level above
//   QVK_PartyBalloon   sprites lit by two light maps, in one pass
//
// A leaf makes particles only when they are handed to it; it keeps its children list but neither
// feeds, advances nor draws children.
//
// Records (class name, u32 version, fields, then the base record; the player only reads them):
//   QVK_PSTree_Leaf (v5): the glow effect link; v2: the texture parameter (source by class name, u32
//     frame speed raw, i32 frame mode), v1: a named-file-link record that becomes a resource-id source,
//     then the same two values; i32 flip vertical, i32 flip horizontal, u32 size (silently); the colour
//     list; i32 blend mode, i32 draw mode; u32 glow strength (silently); u32 glow colour; glow
//     brightness raw (by the reader rule); i32 glow passes; v3: the stretch block (v4: the stretch graph
//     first; value and jitter raws; u32 direction degrees); v5: pivot x and y raws (older: 50 and 50);
//     the node record.
//   QVK_PSTree_Trace (v1): f32 point lifetime; size and opacity envelopes; the leaf record.
//   QVK_PartyBalloon (v1): the two light-map opacity raws; the leaf record.
#include <algorithm>
#include <cstdint>
#include <map>

#include "core/angle_param.h"
#include "core/colour_param.h"
#include "core/jitter_param.h"
#include "core/math_helpers.h"
#include "core/media_callback.h"
#include "document/blur_surface.h"
#include "document/texture_source.h"
#include "geometry/graph_param.h"
#include "particles/trees/quad_chunk.h"
#include "particles/trees/tree_node.h"
#include "render/dynamic_mesh_chunk.h"
#include "render/vertex_formats.h"

// The colour of a leaf's or a ribbon's vertex: the alpha byte, then red, green and blue, each truncated and
// kept to 8 bits. An opacity swung below 0 is transparent, not a wrapped, nearly opaque byte; above 255 it
// is 255.
inline D3DCOLOR PackVertexColour(float alpha, const D3DXVECTOR3& colour) {
  const auto byte = [](float v) { return static_cast<uint32_t>(static_cast<int32_t>(v)) & 0xFFu; };
  const uint32_t a = alpha > 0.0f ? std::min<uint32_t>(static_cast<uint32_t>(alpha), 255u) : 0u;
  return (a << 24) | (byte(colour.x) << 16) | (byte(colour.y) << 8) | byte(colour.z);
}

// The box of the vertices a node wrote for this frame's draw, in the draw's own space; empty when nothing or
// something off every finite place was written (the box then bounds nothing).
struct TreeVertexBox {
  D3DXVECTOR3 low{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 high{0.0f, 0.0f, 0.0f};
  bool empty = true;

  // The box of `count` vertices; empty when there are none or one of them is not finite.
  static TreeVertexBox Of(const ParticleVertex24* vertices, int64_t count);
};

// The pixels of a width x height viewport at the origin that the box [low, high] of a draw with world `world`
// can touch under the current render context, widened by `pad` pixels and held to the viewport; false without
// a context, or when a corner lies behind the eye or off every finite place.
bool TreeBoxPixels(const D3DXVECTOR3& low, const D3DXVECTOR3& high, const D3DXMATRIX& world, float width,
                   float height, float pad, RECT* out);
// The pixels of a width x height viewport that the part `part` of a target of partWidth x partHeight pixels
// covers where the renderer lays that target over its canvas quad (GetMeshNode), widened by `pad` pixels.
bool TreeTargetPartPixels(DS_2D_Light& renderer, const RECT& part, float partWidth, float partHeight, float width,
                          float height, float pad, RECT* out);

class QVK_PSTree_Leaf : public QVK_PSTree_Node {
 public:
  // A glow laid over the scene (draw mode 1) blurs and lays its colour only where its sprites can reach; off,
  // its passes cover the whole targets (the same pixels: tests compare both ways).
  static inline bool boundGlow = true;

  QVK_PSTree_Leaf();
  ~QVK_PSTree_Leaf() override;

  int GetGlowPassCount() override { return drawMode.value == 2 ? 1 : 0; }
  // The geometry's particles for `parent`, each with its colour step; nothing is passed on.
  void ReceiveParticle(const ParticleHandle& parent) override;
  // The texture's frames move on, then the particles are stepped; one record.
  int Advance(float dt, const ParticleVector& parents) override;
  // One sprite per particle into the record at `index`.
  void PrepareDraw(QVK_PtclSys_Mesh& mesh, int& index) override;
  void Draw(QVK_PtclSys_Mesh& mesh, int& index, ID3DXEffect* effect, DS_2D_Light& renderer,
            int& captures) override;
  // Texture changes reload the frames; frames loaded; the glow surface sized to the viewport; the glow
  // effect resolved.
  void PrepareResources() override;
  // Its blend technique and, drawing a glow, the glow's composition ("DrawGlowNormal"; over the scene behind,
  // with a layer texture to read it from, "DrawGlowScreen"); then the children's.
  void AddTechniques(std::vector<const char*>& techniques, bool layerBehind) const override;
  // The glow effect for the blur passes the glow draws with (none without a glow), asked for again when the
  // draw mode or the passes drawn change.
  void LoadGlowEffect();
  // What the glow's blur passes follow: 0 without a glow drawn, 1 with the first pair of passes only, 2 with
  // more (those drawn on the glow surface's targets: fewer on shrunk ones).
  int GlowEffectModes() const;
  // Whether the node draws a glow: a glow draw mode (1 or 2) and the glow surface's targets to capture and
  // blur in.
  virtual bool DrawsGlow() const;
  // Whether the node's record repeats its picture along its length (v past 1), as trails and curves do: their
  // draws have the picture wrap along v. A leaf's sprites show it once, read clamped.
  virtual bool RepeatsAlongV() const { return false; }
  // The addressing of the node's record draws, by RepeatsAlongV.
  DynamicMeshChunk::Repeat RecordRepeat() const;
  // The frames again, the atlas grid copied into the geometry and a random atlas cell for every particle.
  virtual void LoadTextures();

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  // Reads a whole leaf record (header and fields), as the derived kinds' readers do last.
  void ReadLeafRecord(DS_IOF_Archive& archive);

  // Writes four vertices per particle of `particles` into `out` (which holds 4 x their count): the
  // sprite's corners in the order (-w, +h), (-w, -h), (+w, +h), (+w, -h), placed at the particle and
  // through its world matrix, with its colour and its atlas cell's texture coordinates.
  void WriteSprites(const ParticleVector& particles, ParticleVertex24* out) const;

  // The blend technique: "BlendNormal", "BlendNormal_AlphaPM" (premultiplied texture) or "BlendSum"
  // (blend mode 1); a blend mode without a technique blends normally.
  const char* BlendTechnique() const;
  // The texture's first image (the sprite picture), or null when it has none.
  const LoadedImage* FirstImage() const;
  // Height / width of a sprite's cell: the first image's aspect times columns / rows (1 without an
  // image).
  float CellAspect() const;
  // The texture source says its pictures carry premultiplied alpha.
  bool Premultiplied() const;

  DS_HLSLEffectFile glowEffectLink{u"common_res.dll", 202};
  QVK_AlerterTextureSRC texture;
  MediaParamT<int> flipVertical{0};
  MediaParamT<int> flipHorizontal{0};
  MediaParamT<unsigned int> size{0};  // sprite width in scene units
  ColorListPrm colours;
  MediaParamT<int> blendMode{0};  // 0 normal, 1 additive
  MediaParamT<int> drawMode{0};   // 0 plain, 1 glow, 2 glow over the scene behind
  MediaParamT<uint32_t> glowColour{0};
  UINTSclaleTo<float> glowBrightness;
  MediaParamT<int> glowPasses{0};
  int glowEffectModes = -1;  // the draw mode and passes the glow effect was asked for (GlowEffectModes)
  JitterPair stretch;        // factor of the sprite along the stretch direction, with its jitter
  QVK_CustomGraph stretchOverLife;
  MediaDirection stretchDirection;
  UINTSclaleTo<float> pivotX;  // where the particle sits across the sprite: -0.5 left edge, 0.5 right
  UINTSclaleTo<float> pivotY;  // and down it: -0.5 top edge, 0.5 bottom
  MediaCallbackSet callbacks{this, false};
  QVK_BlurSurface glowSurface;  // its strength is the glow strength
  EffectRef glowEffect;

 protected:
  // The glow (draw modes 1 and 2): the record drawn into the glow surface, blurred, laid over the scene.
  void DrawGlow(DynamicMeshChunk& record, ID3DXEffect* effect, DS_2D_Light& renderer);
  // "Texture0" = the current frame of image `index` (no texture without one).
  void BindImage(ID3DXEffect* effect, const char* name, int index) const;
  // A random atlas cell for `particle` on the geometry's grid.
  void RandomAtlasCell(QVK_Particle& particle) const;
  // Reads the leaf's own fields.
  void ReadLeafFields(DS_IOF_Archive& archive, uint32_t version);

  QuadPattern quads_;
  // The box of the vertices this frame's record holds, for the glow's bounds (empty: unknown).
  TreeVertexBox glowBox_;
};

class QVK_PSTree_Trace : public QVK_PSTree_Leaf {
 public:
  // Units between the points a trail leaves behind.
  static constexpr float kSpacing = 5.0f;

  // A point added to the parent's trail.
  void ReceiveParticle(const ParticleHandle& parent) override;
  // The texture moves on; a point for every parent; every trail stepped; a trail that is empty and whose
  // parent is dead goes. One record.
  int Advance(float dt, const ParticleVector& parents) override;
  // One quad per pair of consecutive points of every trail.
  void PrepareDraw(QVK_PtclSys_Mesh& mesh, int& index) override;
  // The quads of every trail: one per pair of consecutive points.
  int64_t TrailQuads() const;
  // Writes those quads' vertices into `out` (which holds 4 x TrailQuads()).
  void WriteTrails(ParticleVertex24* out) const;
  // Every trail goes.
  void ClearParticles() override;
  // A trail repeats its picture along its length.
  bool RepeatsAlongV() const override { return true; }

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  // Adds a point for `parent` to its trail (see the class comment of the file).
  void AddPoint(const ParticleHandle& parent);

  MediaParamTB<float> pointLifetime{0.0f};
  SevenScalePrm sizeEnvelope;
  SevenScalePrm opacityEnvelope;
  // One trail per parent particle, oldest point first; a trail keeps its parent readable.
  std::map<ParticleHandle, ParticleVector> trails;
};

class QVK_PartyBalloon : public QVK_PSTree_Leaf {
 public:
  QVK_PartyBalloon();

  // The sprites with the balloon picture and its two light maps, through "PartyBalloon"; no glow.
  void Draw(QVK_PtclSys_Mesh& mesh, int& index, ID3DXEffect* effect, DS_2D_Light& renderer,
            int& captures) override;
  // "PartyBalloon" alone, then the children's.
  void AddTechniques(std::vector<const char*>& techniques, bool layerBehind) const override;
  // A balloon draws no glow, whatever its draw mode.
  bool DrawsGlow() const override { return false; }

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  UINTSclaleTo<float> lightMap1Opacity;  // weight of the second image
  UINTSclaleTo<float> lightMap2Opacity;  // weight of the third image
};
