#pragma once
// Lightning: a bolt from a start point to an end point, built by midpoint displacement, smoothed by
// corner cutting, tapered from start to end and decorated with up to three levels of branches. Each
// segment becomes a narrow core strip (primary colour, layer 0) and a wide glow strip (secondary colour,
// layer 1); layer 2 holds two glow-sized squares per bolt and branch, written only so that the object's
// screen rectangle covers the glow. The bolt is rebuilt whenever the time line leaves its hidden state;
// it grows from its start while fading in, flickers while shown and fades by the square of the alpha.
// It is drawn by the fireworks' two-target draw.
//
// Record "DS_StringGenerator" (written 1): start x, y, z, end x, y, z (floats), then the
// "DS_TexParticleGenerator" record.
// Record "DS_LightningGN" (written 2): uint core width, passes, displacement, seed, branch length,
// branch angle, taper, branches, sub-branches, twigs; v1 only: 7 uints of old timing (fade-in, fade-out,
// shown, hidden min, hidden max in milliseconds, two ignored); uint flicker, uint glow width, int vary
// shapes; then the "DS_StringGenerator" record. Scaled values notify, the others are stored silently.
#include <array>
#include <list>
#include <vector>

#include "sprites/generators/fireworks.h"
#include "sprites/generators/particles_obj.h"
#include "sprites/generators/texture_generator.h"

class DS_StringGenerator : public DS_TexParticleGenerator {
 public:
  DS_StringGenerator() = default;
  DS_StringGenerator(const DS_StringGenerator& other) = default;

  // The "DS_StringGenerator" record with its class name and version.
  void ReadStringRecord(DS_IOF_Archive& archive);

  MediaParamT<D3DXVECTOR3> start{D3DXVECTOR3(0, 0, 0)};
  MediaParamT<D3DXVECTOR3> end{D3DXVECTOR3(0, 0, 0)};
};

struct BoltPoint {
  D3DXVECTOR3 position{0, 0, 0};
  float width = 0.0f;  // width factor
  float fade = 0.0f;   // 1 at the start of the main bolt, 0 at its end
  std::list<BoltPoint> branches;
};
using BoltList = std::list<BoltPoint>;

struct BranchSlot {
  int point = -1;
  std::vector<BranchSlot> children;
};

class DS_LightningGN : public DS_StringGenerator {
 public:
  // The two-target draw's own effect: the glow mask and its composition.
  EffectRequest OwnEffect() const override { return {u"DS_LightningGN", {"BlendMask_Max", "Main"}}; }
  static constexpr char16_t kClassName[] = u"DS_LightningGN";
  // Stored counts beyond these would make bolts of millions of points (each pass doubles the points,
  // each branch slot adds a bolt): the builder uses at most this many passes and slots per level.
  static constexpr unsigned int kMaxPasses = 8;
  static constexpr unsigned int kMaxSlots = 64;

  DS_LightningGN();
  DS_LightningGN(const DS_LightningGN& other) = default;

  // The fireworks' two-target draw (cores and glows with image 0).
  void Draw(DS_2D_Light& renderer, DS_ParticlesObj* object) override;
  // Rebuilds the bolt at each appearance, then writes the sprites of all three layers.
  void Advance(float t, DS_ParticlesObj* object) override;
  // Textures and effect, a first bolt, the target set, three layers.
  void AttachRenderObj(DS_ParticlesObj* object) override;
  void Reset() override { clock = 0.0f; }
  // The composition reads the scene behind, whatever the blend mode: without the capture it would read
  // the target it draws into.
  bool NeedsBackground() override { return true; }
  bool DrawsOverScene() const override { return true; }
  bool FillsHandedTarget(const DS_ParticlesObj& object) const override { return TwoTargetsFill(*this, object); }
  std::unique_ptr<DS_ParticleGenerator> Clone() const override { return std::make_unique<DS_LightningGN>(*this); }

  // A new bolt from start to end; with vary shapes 0 the shared random sequence is first reseeded from
  // the seed (and left running from there).
  void BuildBolt();
  // Appends the bolt S..E to L: displaced `passes` times, corner-cut, widths from w x taper up to w,
  // fade positions from g down to 0, and a branch at each point a slot of V draws.
  void Subdivide(const D3DXVECTOR3& s, const D3DXVECTOR3& e, BoltList& list, int passes, float w,
                 std::vector<BranchSlot>& slots, float g);
  // The sprites of the bolt and its branches into the three scratch layers from the given counters.
  void WriteBoltSprites(const BoltList& list, std::array<unsigned int, 3>& counters, float u0);
  // The alpha of a point at fade position f under the time line's state.
  float NodeAlpha(float f) const;

  static unsigned int CountSegments(const BoltList& list);
  static unsigned int CountEnds(const BoltList& list);

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<unsigned int> coreWidth{0};
  MediaParamT<unsigned int> passes{0};
  UINTSclaleTo<float> displacement;  // raw x 0.004
  MediaParamT<unsigned int> seed{0};
  UINTSclaleTo<float> branchLength;  // raw x 0.01
  UINTSclaleTo<float> branchAngle;   // raw x pi / 200
  UINTSclaleTo<float> taper;         // 1 - raw x 0.01
  MediaParamT<unsigned int> branches{0};
  MediaParamT<unsigned int> subBranches{0};
  MediaParamT<unsigned int> twigs{0};
  UINTSclaleTo<float> flicker;  // raw x 0.01
  MediaParamT<unsigned int> glowWidth{0};
  MediaParamT<int> varyShapes{0};
  BoltList bolt;
  float clock = 0.0f;
  bool built = false;
  // The quads of layers 0 to 2 as the last Advance wrote them, kept so their storage is reused.
  std::array<std::vector<SpriteQuad>, 3> quads;

 private:
  struct Segment {
    SpriteQuad core, glow;
    float length;  // texture length before the image's aspect
  };
  Segment SegmentQuads(const BoltPoint& a, const BoltPoint& b) const;
  void Put(size_t layer, unsigned int& counter, const SpriteQuad& quad);
  float aspect_ = 1.0f;  // image 0's height / width
};
