#pragma once
// ParticleAppearance: the look of classic particles. Every classic controller embeds one (the trail of
// the firefly carries a second): the texture (an image list with frame animation and one atlas grid),
// the colour list and its opacity, size and opacity over a particle's life, random variation, spin and
// initial angle, harmonic or noise modulation of size, opacity and placement, optional gravity and air
// resistance, the effect and blend technique, and a glow drawn from a blurred copy of the particles.
//
// It gives new particles their per-particle state (InitParticle), turns the live particles into the
// quads of a layer of the render object every frame (BuildQuads) and draws that layer (Draw).
//
// Particle fields it uses (QVK_RoutineParticle): size weight = the particle's own size value, opacity
// weight = its own opacity value, angle weight = its spin value; multiplier 1 scales the size, 2 the
// opacity, 4 and 5 place the quad along and across the direction of motion.
//
// Record (no class name: the owner's record gives its version, written 11):
//   1  v1-6: u32 n, n image links (the first also becomes the texture link's own link);
//      v7+: the named-file-link record
//   2  effect link;  3 animation speed raw (notify);  4-6 play backwards, flip v, flip h (int);
//   7  particle size (uint);  8 v1-10: u32 first colour, uint opacity raw (notify); v11+: colour list
//   v2+: 9 grow until, shrink from, fade in until, fade out from (notify); 10 size and opacity
//        variation (notify); 11 spin direction (int); 12 spin speed (notify); 13 spin jitter (uint);
//        14 blend mode (int)
//   v3+: 15 start scale, end scale, start opacity, start opacity again (notify)
//   v4+: 16 orientation (int), initial angle, angle spread (uint); older: orientation 2 when the spin
//        speed is not 0, else 0
//   v5+: 17 glow mode (int), blur strength (uint), glow colour (u32), brightness (notify), blur passes
//   v6+: 18 blur effect link (discarded);  v8+: 19 opacity and size modulation
//   v9+: 20 flags (u32), gravity direction (int), gravity, air resistance (notify)
//   v10+: 21 wiggle along and across modulation
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/colour_param.h"
#include "core/media_param.h"
#include "core/param_groups.h"
#include "core/scaled_param.h"
#include "document/blur_surface.h"
#include "document/doc_res_manager.h"
#include "document/file_link.h"
#include "document/loaded_image.h"
#include "particles/kernel/modulation.h"
#include "particles/kernel/node_options.h"  // kBlurEffectId, the blur effect of every glow
#include "particles/kernel/routine_particle.h"

class DS_2D_Light;
class DS_IOF_Archive;
class IPR_ConstantAge;
class QVK_ParticleSystemMech;
struct ParticleVertex24;

// The resource id of the player's own classic particle effect in "common_res.dll": what an appearance
// draws with when the effect its record names is missing or lacks the techniques it needs.
inline constexpr int32_t kClassicParticleEffectId = 410;
// The name under which "common_res.dll" holds that effect for the resource manager's fallback by class.
inline constexpr char16_t kClassicParticleEffectClass[] = u"ParticleAppearance";

class ParticleAppearance {
 public:
  // Flag bits.
  static constexpr uint32_t kGravityOn = 0x1;      // gravity and air resistance
  static constexpr uint32_t kDefaultFilter = 0x2;  // images decoded with the default filter
  static constexpr uint32_t kOwnSize = 0x4;        // the size factor is the particle's own size value
  static constexpr uint32_t kOwnOpacity = 0x8;     // the opacity factor is its own opacity value
  static constexpr uint32_t kWiggle = 0x10;        // the wiggle modulations are attached

  // The newest record version.
  static constexpr int kVersion = 11;

  ParticleAppearance();
  // Copies every stored value (scaled parameters with their scale and offset, their results
  // recomputed from the raw values); images, effects and glow targets start empty.
  ParticleAppearance(const ParticleAppearance& other);
  ParticleAppearance& operator=(const ParticleAppearance&) = delete;
  ~ParticleAppearance();

  // Copies every stored value of `other`, telling the listeners of each value that changes.
  void Assign(const ParticleAppearance& other);

  void Read(DS_IOF_Archive& archive, int version);

  // Decodes every image of the texture list through the current document.
  void LoadTextures();
  // The filter LoadTextures decodes with under `flags`: the default one with kDefaultFilter, else none.
  static DWORD TextureFilter(uint32_t flags);
  // Notes the pictures LoadTextures will decode (NotePictureAhead), once the flags are those it will decode with
  // (`addedFlags` those its owner adds before then). Its owner calls it from its NotePictures, once the whole
  // record is read: an owner may hand the pictures to another block after reading them.
  void NotePictures(uint32_t addedFlags = 0) const;
  // Resolves the effect (falling back to the player's own particle effect), makes the glow targets for
  // the current viewport and resolves the blur effect.
  void SetupEffect();
  // Advances the animation and spin clocks to `time` and moves the frame animation of every image.
  void Advance(float time);
  // Once the effect has been asked for: asks for it again when what the block draws with has changed since
  // (the blend mode, the glow mode, whether the glow has its targets). Draw and DrawLineLayer call it first,
  // so that a block whose clocks its controller never advances (a line's, a firefly trail's, the rays') follows
  // its modes too.
  void RefreshEffect();

  // Per-particle set-up: atlas cell, age controller, colour routine, own size and opacity values, spin
  // value, initial angle, modulations, gravity and air resistance.
  void InitParticle(QVK_RoutineParticle& particle, const RoutineHandle& ageController) const;
  // The atlas cell {1/c, 1/r, (rand() mod c)/c, (rand() mod r)/r} of the texture's grid (the column drawn
  // first); a grid side of 0 counts as 1.
  void DrawAtlasCell(QVK_RoutineParticle& particle) const;

  // Size and opacity factors of a particle (see the class comment of particle_appearance.cpp); the
  // second forms take the lifetime of the particle's age controller, already asked.
  float SizeFactor(const QVK_RoutineParticle& particle) const;
  float OpacityAt(const QVK_RoutineParticle& particle) const;
  float SizeFactor(const QVK_RoutineParticle& particle, float lifetime) const;
  float OpacityAt(const QVK_RoutineParticle& particle, float lifetime) const;

  // Writes the quads of `particles` into layer `layer` of the render object, `size` scene units wide.
  void BuildQuads(const RoutineParticleList& particles, QVK_ParticleSystemMech& renderObject, unsigned int size,
                  int layer) const;
  // The four vertices of one particle's quad: positions, colours and the atlas mapping of the texture
  // coordinates already in `quad`.
  void WriteQuad(const QVK_RoutineParticle& particle, float width, float height, ParticleVertex24* quad) const;

  // Glow (when on), then the layer with the blend technique.
  void Draw(QVK_ParticleSystemMech& renderObject, int layer, DS_2D_Light& renderer);
  void DrawGlow(QVK_ParticleSystemMech& renderObject, int layer, DS_2D_Light& renderer);
  // Whether the glow's blur passes and its plain composite are held to the pixels the glow can reach (on
  // unless a comparison turns it off: both ways draw the same pixels).
  static inline bool boundGlow = true;

  // "BlendNormal" for blend mode 0, "BlendSum" for 1; other modes draw as 0.
  const char* BlendTechnique() const;
  // True when the record's effect is the player's own particle effect (none named, or the module's), whose
  // colour is the picture tinted by the vertex colour, alpha too.
  bool DrawsWithOwnEffect() const;
  // The first image, or null when the texture list resolved to none.
  const LoadedImage* FirstImage() const { return images.empty() ? nullptr : &images.front(); }
  // The first colour of the colour list; white when the list is empty.
  uint32_t FirstColour() const;
  // The glow surface made by SetupEffect; null before.
  QVK_BlurSurface* GlowSurface() const { return glowSurface_.get(); }

  // --- Stored values, in record order ---
  MediaParamT<qvk_string> shapeName;
  DS_NamedFileLink texture;
  DS_HLSLEffectFile effectFile;
  MediaSpeedParam animationSpeed;  // scale 0.01, raw 1; its clock drives the frame animation
  MediaParamT<int> playBackwards;
  MediaParamT<int> flipVertically;
  MediaParamT<int> flipHorizontally;
  ColorListPrm colours;
  MediaParamT<unsigned int> particleSize;
  QuadScaleBlock sizeCurve;     // grow until, shrink from, start scale, end scale
  QuadScaleBlock opacityCurve;  // fade in until, fade out from, start opacity, end opacity (never stored)
  UINTSclaleTo<float> sizeVariation;
  UINTSclaleTo<float> opacityVariation;
  MediaParamT<int> spinDirection;  // 0 positive, 1 negative, 2 random per particle
  MediaSpeedParam spinSpeed;       // scale 0.05; its clock turns spinning particles
  QVK_JitterMediaPrm spinJitter;   // lower bound of the random spin magnitude
  MediaParamT<int> blendMode;
  MediaParamT<int> orientation;  // 0 upright, 1 along the velocity, 2 spinning
  MediaParamT<unsigned int> initialAngle;
  MediaParamT<unsigned int> initialAngleSpread;
  MediaParamT<int> glowMode;  // 0 none, 1 glow, 2 glow blended with the scene behind
  MediaParamT<unsigned int> glowStrength{50};
  SmartCOLORREF glowColour{0x00FFFF};
  UINTSclaleTo<float> glowBrightness;
  MediaParamT<int> glowBlurPasses{2};
  QVK_ModulationPrm opacityModulation;
  QVK_ModulationPrm sizeModulation;
  uint32_t flags = 0;
  MediaParamT<int> gravityDirection;  // 1 towards +y, 2 towards -y
  UINTSclaleTo<float> gravity;
  UINTSclaleTo<float> airResistance;
  QVK_ModulationPrm wiggleAlong;
  QVK_ModulationPrm wiggleAcross;

  // The block draws a line ribbon (DrawLineLayer), not particles: its own draw is "BlendNormal", through the
  // line's surface and "BlendMultiplay" in blend mode 1. Set by the line controllers.
  bool drawsLine = false;
  // The block's effect serves an owner that draws with techniques of its own (the static text): it is taken
  // as the link gives it, asked for no technique.
  bool effectAsItIs = false;
  // The class of the object the block draws for, named in the line of a fallback (set by its controller).
  std::u16string objectClass;

  // --- Made when attached ---
  std::vector<LoadedImage> images;
  EffectRef effect;
  EffectRef blurEffect;

 private:
  // Every technique this block draws with in its modes.
  std::vector<const char*> RequiredTechniques() const;
  // The effect for those techniques.
  void AskEffect();
  // Whether the glow is drawn: a glow mode, and targets to capture and blur in.
  bool DrawsGlow() const;
  // What those techniques depend on, each in a field of its own.
  struct EffectModes {
    int blend = 0;
    int glow = 0;
    bool glowDrawn = false;
    bool operator==(const EffectModes&) const = default;
  };
  EffectModes CurrentEffectModes() const { return {blendMode.value, glowMode.value, DrawsGlow()}; }
  EffectModes effectModes_;  // the modes when the effect was asked for

  std::unique_ptr<QVK_BlurSurface> glowSurface_;
};

// A shape name of the old controller records, by index; null for an index without one.
const char16_t* OldShapeName(int index);
