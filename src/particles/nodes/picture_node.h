#pragma once
// Picture nodes: emitting nodes whose particles are drawn as textured quads, one per particle, sized
// by the node's picture size and the particle's scale, turned by the particle's world matrix, tinted by
// the node's colour and the particle's colour and opacity, cut from a cell of a texture atlas and drawn
// with an effect (306 of "common_res.dll" unless the record names another), with the node's options
// (node_options.h).
//
//   QVK_PtclSysNode_Picture        the picture node
//   QVK_PtclSysNodePic_TexDynamic  loads its texture again whenever the texture source changes; the
//                                  base of the line nodes
//   QVK_PtclSysNodePic_Explode     fragments of one picture (exploding-picture physics)
//   QVK_PtclSysNodePic_2DText      letters of a text, each a clipped glyph cell
//   QVK_PtclSysNode_Blank          an emitter with the picture's fields that draws nothing itself
//   QVK_PtclSysEffect_Rotation     the node's own rotation, copied onto every particle
//
// Draw records: a visible node takes, in this order, the children's records when they lie beneath it
// (childrenOnTop 0), its own record, its radial glow's record when that is enabled, and the children's
// records when they lie on top (childrenOnTop 1); with any other childrenOnTop the children are stepped
// but neither built nor drawn, and not counted. An invisible node (visible 0) takes only its children's.
// Advance counts, BuildGeometry fills and Draw draws this same sequence for every kind derived from the
// picture node, which replace only how the node's own record is filled. A node whose picture has no
// frame still takes its records (and its children still draw); it only draws nothing of its own, and its
// glow does not ask for the background.
//
// Record "QVK_PtclSysNode_Picture" (version 13; versions 1 to 13 read): effect link (wide path, i64);
// texture source (object record, u32 frame speed raw, i32 direction); u32 size (stored directly); i32
// flip vertical; i32 flip horizontal; colour (below 6 an old colour-list block, dropped; from 6 u32
// COLORREF stored directly and u32 transparency); 4..9 the glow block; from 5 i32 additive; 7..9 the
// radial block; 9 the shadow block; from 10 i32 options flag (dropped) and the option set; from 11 the
// rotation ("QVK_PtclSysEffect_Rotation" header dropped, u32 angle raw, u32 jitter raw, then the
// effect base record with its own header), i32 atlas loop; from 12 i32 children on top; 13 i32 visible;
// then the base: version 1 a physics record (points family) and the node record, later the emitter
// record. "QVK_PtclSysNodePic_TexDynamic", "..._Explode", "..._2DText" (version 1): no fields, then the
// picture record; "QVK_PtclSysNode_Blank" (version 1): the emitter record.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/jitter_param.h"
#include "core/media_callback.h"
#include "core/media_param.h"
#include "document/doc_res_manager.h"
#include "document/file_link.h"
#include "document/texture_source.h"
#include "particles/effects/effect.h"
#include "particles/kernel/node_options.h"
#include "particles/kernel/quad_writer.h"
#include "particles/nodes/ptcl_node.h"
#include "render/pixel_bounds.h"
#include "render/texture_repeat.h"

class DynamicMeshChunk;

// The picture quads' effect resource of "common_res.dll".
inline constexpr int32_t kPictureEffectId = 306;

class QVK_PtclSysEffect_Rotation : public QVK_ParticlSystem_Effect {
 public:
  // Angle 0, jitter 0; no random phase drawn.
  QVK_PtclSysEffect_Rotation();
  // Shares the angle pair and draws the copy's own phase r = rand() / 32767.
  QVK_PtclSysEffect_Rotation(const QVK_PtclSysEffect_Rotation& other);

  // Turns the particle about z by -(angle + jitter x (2r - 1)).
  bool Apply(const EffectClock& clock, QVK_Particle& particle) override;
  QVK_ParticlSystem_Effect* CreateInstance() const override { return MakeInstance(*this); }

  // The inline record: its header (dropped), the pair, the effect base record.
  void ReadRecord(DS_IOF_Archive& archive);

  DS_SafePtr<AngleJitterPair> angle;
  float phase = 0.0f;
};

class QVK_PtclSysNode_Picture : public QVK_PtclSysNode_Emitter {
 public:
  // A constant point group as physics; the defaults of every field.
  QVK_PtclSysNode_Picture();
  ~QVK_PtclSysNode_Picture() override;

  // The children, then the effect, the picture and the options.
  void Prepare(QVK_PtclSys_Constructor& system) override;
  // The emitter's reset, then the picture's frames rewound.
  void Reset() override;
  int Advance(float dt, const ParticleVector* parents) override;
  void BuildGeometry(QVK_PtclSys_Obj& object, int& index) override;
  void Draw(QVK_PtclSys_Obj& object, int& index, DS_2D_Light& renderer, int& captures) override;
  int GetGlowPassCount() override;
  QVK_PtclSysOptions* GetOptions() override { return &options; }
  bool AcceptCategory(QVK_PtclSysNodeVisitor& visitor) override { return visitor.PictureCategory(*this); }
  bool Accept(QVK_PtclSysNodeVisitor& visitor) override { return visitor.Picture(*this); }
  // The emitter's steps, then the inherited age, a copy of the rotation, the atlas cell or animation,
  // the parent-relative flag and the background matrix.
  void AttachTransforms(const ParticleHandle& particle) override;

  // Loads the picture's frames, premultiplies them, and derives the size (when 0) and the cell aspect.
  void LoadPictureTexture();
  // The effect of the link for the techniques the quads draw with: the family of the blend ("BlendNormal",
  // additive "BlendSum") over the layer behind when the quads show it (ShowsLayerBehind), else with the
  // picture's own colours ("BlendNormal_PMTexture", "BlendSum_PMTexture"), and with a shadow or a glow drawn
  // their capture ("BlendNormal_AlphaPM"); the class's own when the link gives none that offers them all, the
  // line of it naming the node's own class.
  void LoadEffect();
  // The blend, the shadow, the glow and whether the quads show the layer behind: what those techniques
  // depend on.
  int EffectModes() const {
    return (additive.value != 0 ? 1 : 0) | (DrawsShadow() ? 2 : 0) | (DrawsGlow() ? 4 : 0) |
           (ShowsLayerBehind() ? 8 : 0);
  }
  // Whether the shadow, and the glow, are drawn: on, with their blur's targets to capture in.
  bool DrawsShadow() const { return options.shadow.IsEnabled() && options.shadow.blur.HasTargets(); }
  bool DrawsGlow() const { return options.glow.IsEnabled() && options.glow.blur.HasTargets(); }
  // Whether the node's quads show the layer behind them: one of its effects marks every particle it steps for
  // the background texture (each particle is stepped as soon as it is made, so every quad drawn is marked).
  // Nodes whose own record is written otherwise (lines, traces, letters) never do.
  virtual bool ShowsLayerBehind() const;
  // The first image has a frame to draw.
  bool HasFrame() const;
  // The quads' shared values for this frame.
  PictureQuadLayout Layout() const;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  // Reads a whole picture record (header and fields), as the derived kinds' readers do last.
  void ReadPictureRecord(DS_IOF_Archive& archive);

  QVK_AlerterTextureSRC texture;
  MediaParamT<unsigned int> size{0};
  MediaParamT<int> flipVertical{0};
  MediaParamT<int> flipHorizontal{0};
  SmartCOLORREF colour;
  MediaParamT<int> additive{0};
  MediaParamT<int> visible{1};
  QVK_PtclSysEffect<QVK_PtclSysEffect_Rotation> rotation;
  MediaParamT<int> atlasLoop{1};
  MediaParamT<int> childrenOnTop{0};
  DS_HLSLEffectFile effectFile{u"common_res.dll", kPictureEffectId};
  EffectRef effect;
  int effectModes = 0;  // EffectModes when the effect was asked for
  D3DXVECTOR3 quadAxisX{1.0f, 0.0f, 0.0f};
  D3DXVECTOR3 quadAxisY{0.0f, 1.0f, 0.0f};
  bool backgroundProjected = false;
  QVK_PtclSysOptions options;
  int optionsFlag = 1;

 protected:
  // Whether the node's particles take their parent's normalised age at every step: only when its physics
  // keeps no age of its own, which the copy would overwrite.
  bool InheritsParentAge() const { return !physics || !physics->KeepsOwnAge(); }
  // Whether the node takes records at all this frame (a trace node only while tracing, a line node only
  // with segments).
  virtual bool TakesRecords() const { return true; }
  // Fills the node's own record.
  virtual void BuildOwnRecord(QVK_PtclSys_Obj& object, DynamicMeshChunk& chunk);
  // Whether the children are built and drawn (and so counted).
  bool ChildrenDrawn() const { return visible.value == 0 || childrenOnTop.value == 0 || childrenOnTop.value == 1; }
  // The picture's advance without its count: the frames, the depth sort, the emitter; returns the
  // children's records.
  int AdvancePicture(float dt, const ParticleVector* parents);
  // The records of this frame given the children's.
  int CountRecords(int childRecords) const;
  // The node's particles, or null without physics.
  const ParticleVector* Particles() const { return physics ? &physics->particles : nullptr; }
  // The children's records, last child first.
  void BuildChildren(QVK_PtclSys_Obj& object, int& index);
  void DrawChildren(QVK_PtclSys_Obj& object, int& index, DS_2D_Light& renderer, int& captures);
  // Shadow, glow and the quads of `chunk`.
  void DrawOwnRecord(DynamicMeshChunk& chunk, DS_2D_Light& renderer, int& captures);
  // The axes along which the node's effects scroll its picture (where it wraps).
  TextureRepeat ScrollAxes() const;
  // Whether the node's own record is a band that repeats its picture along its length (v past 1): a line's.
  // Quads and the other bands show their picture once, read clamped.
  virtual bool RepeatsAlongBand() const { return false; }
  // Marks in the glow's cells the pixels of the bound capture target (width x height) that `chunk`'s quads can
  // cover, from the boxes its record kept: false (nothing held) where the boxes are not this frame's record of
  // `chunk`, the quads go through an effect of a project's own (whose vertex stage may move them), or a box has
  // no bounds on the target.
  bool MarkGlowCells(const DynamicMeshChunk& chunk, uint32_t width, uint32_t height);

 public:
  // The glow's blur is held to the cells its capture can reach (tests compare it with the whole blur).
  static inline bool heldGlowBlur = true;

 private:
  // The boxes (low, high corners) of the quads the base record wrote this frame while the glow is on, and that
  // record (null when none were kept this frame).
  std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>> quadBoxes_;
  const DynamicMeshChunk* boxedRecord_ = nullptr;
  PixelCells glowCells_;
};

// The batch at `index` of the object's records (null past the end), and the index moved on.
DynamicMeshChunk* TakeRecord(QVK_PtclSys_Obj& object, int& index);

class QVK_PtclSysNodePic_TexDynamic : public QVK_PtclSysNode_Picture {
 public:
  // Watches the texture source: every change loads the picture again.
  QVK_PtclSysNodePic_TexDynamic();

  void ReadBody(DS_IOF_Archive& archive, uint32_t version) { ReadPictureRecord(archive); }
  // Reads a whole record of this kind (header and fields), as the line nodes' readers do last.
  void ReadTexDynamicRecord(DS_IOF_Archive& archive);

  MediaCallbackSet textureWatch;
};

class QVK_PtclSysNodePic_Explode : public QVK_PtclSysNode_Picture {
 public:
  // An exploding-picture physics (when that kind is registered) in place of the point group.
  QVK_PtclSysNodePic_Explode();

  // The picture's steps, then the fragment's piece of the picture and its place in the picture.
  void AttachTransforms(const ParticleHandle& particle) override;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version) { ReadPictureRecord(archive); }
};

class QVK_PtclSysNodePic_2DText : public QVK_PtclSysNode_Picture {
 public:
  // The picture's preparation, then the physics follows the item's timing.
  void Prepare(QVK_PtclSys_Constructor& system) override;
  // Letters get no steps from the node.
  void AttachTransforms(const ParticleHandle& particle) override {}
  bool ShowsLayerBehind() const override { return false; }

  void ReadBody(DS_IOF_Archive& archive, uint32_t version) { ReadPictureRecord(archive); }

 protected:
  void BuildOwnRecord(QVK_PtclSys_Obj& object, DynamicMeshChunk& chunk) override;
};

class QVK_PtclSysNode_Blank : public QVK_PtclSysNode_Picture {
 public:
  // The picture's work; only the children's records.
  int Advance(float dt, const ParticleVector* parents) override;
  void BuildGeometry(QVK_PtclSys_Obj& object, int& index) override {
    QVK_PtclSys_Node::BuildGeometry(object, index);
  }
  void Draw(QVK_PtclSys_Obj& object, int& index, DS_2D_Light& renderer, int& captures) override {
    QVK_PtclSys_Node::Draw(object, index, renderer, captures);
  }
  int GetGlowPassCount() override { return QVK_PtclSys_Node::GetGlowPassCount(); }

  // The emitter record after its header; the picture fields keep their defaults.
  void ReadBody(DS_IOF_Archive& archive, uint32_t version) { ReadEmitterRecord(archive); }
};
