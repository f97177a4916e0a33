#pragma once
// The classic particle system: QVK_ParticleSystemCtrl, the scene item every classic system derives
// from, and QVK_ParticleSystemMech, the render object it builds.
//
// The controller owns the live particles of the classic engine (QVK_RoutineParticle), the appearance
// block that turns them into quads, and a speed factor. Every frame it advances its clock, steps the
// live particles, asks the concrete class for this frame's new particles (EmitParticles), spreads
// those over the frame (the k-th of n new particles is stepped by k x dt / n) and rebuilds the quads of
// layer 0 of its render object. A slide's build clones the stored item, wraps the clone in a render
// object, attaches it (textures, effect, glow targets, the texture callback) and resets it: on the
// continuous time line the system is pre-run in steps of 0.1 s for its prewarm time.
//
// Record of the base (every classic record ends with it; the player only reads):
//   "QVK_ParticleSystemCtrl", u32 version (written 5);
//   v5: int appearance version (written 11), wide shape name, appearance block;
//   v1-4: the older appearance layout: u32 n and n image links; v1-2 int shape index, v3-4 u32 n and n
//         ints (the first counts, none means -1); effect link; uint animation speed (notify); uint
//         particle size; u32 first colour; uint opacity (notify); v2-4 three ints (play backwards, flip
//         vertically, flip horizontally);
//   v4+: uint speed percent (notify);
//   then the "DS_ABObj_Constructor" record (name, version, body).
#include <cstdint>
#include <memory>
#include <vector>

#include "core/media_callback.h"
#include "core/scaled_param.h"
#include "document/render_object.h"
#include "document/scene_item.h"
#include "document/slide_budgets.h"
#include "particles/kernel/routine_particle.h"
#include "particles/classic/mesh_layers.h"
#include "particles/classic/particle_appearance.h"

class DS_2D_Light;
class DS_IOF_Archive;
class QVK_ParticleSystemMech;

class QVK_ParticleSystemCtrl : public DS_ABObj_Constructor {
 public:
  // The largest pre-run: 600 steps of 0.1 s.
  static constexpr int kMaxPrewarmSteps = 600;
  // The most particle steps a pre-run takes (the live particles summed over its steps): an ordinary
  // system of some hundred particles pre-runs its 5 s in some thousands; a long pre-run of a system at its
  // live bound ends here, after a fraction of a second, rather than holding the first frame for seconds.
  static constexpr size_t kMaxPrewarmWork = 500000;
  // The most live particles one classic system keeps: a stored rate, count or lifetime that would keep
  // more alive (4e9 a second, a burst of 2^31) emits no more until some die. Far more than a screen can
  // show apart, and well above what an ordinary project's rates and lifetimes keep alive (some hundreds
  // to a few thousand), while each step over this many stays a small part of a frame.
  static constexpr int kMaxLiveParticles = 10000;
  // The most particles one emission step makes; a stored count or rate beyond it spreads its particles
  // over later steps.
  static constexpr int kMaxEmitPerStep = kMaxLiveParticles;

  QVK_ParticleSystemCtrl();
  // Copies the item, the appearance block, the speed with its clock and the particle handles (shared);
  // the copy is not attached to a render object and has no callbacks.
  QVK_ParticleSystemCtrl(const QVK_ParticleSystemCtrl& other);
  QVK_ParticleSystemCtrl& operator=(const QVK_ParticleSystemCtrl&) = delete;
  // Detaches the callbacks and releases every particle.
  ~QVK_ParticleSystemCtrl() override;

  // Empties the particle list on a time line other than the continuous one; otherwise pre-runs the
  // system for its prewarm time.
  void Reset() override;
  int GetKind() override { return 8; }
  // A render object around a clone of this item, the clone attached and reset.
  std::unique_ptr<DS_ABObj> CreateRenderObj() override;
  // The appearance's pictures; a kind with more blocks adds theirs in the order its Attach loads them.
  void NotePictures() const override;

  // 1 when the appearance glows over the scene behind (glow mode 2), else 0.
  virtual int GetGlowPassCount();
  // Binds the render object, loads the textures, resolves the effect and listens to the texture link.
  // Subclasses call it first and then size the layers they draw into.
  virtual void Attach(QVK_ParticleSystemMech* renderObject);
  // One frame at the object's time `time` (seconds).
  virtual void Advance(float time);
  // Draws the appearance's layer 0; in glow mode 2 the renderer's layer is ended first, so that the
  // glow can blend with the scene drawn so far. `captures` is the renderer's capture count.
  virtual void Render(DS_2D_Light& renderer, int& captures);
  virtual std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const = 0;
  // This step's new particles: the concrete class makes them, appends them to the particle list and
  // returns those the base is to spread over the frame.
  virtual RoutineParticleList EmitParticles(float dt) = 0;
  virtual float GetPrewarmTime() { return 5.0f; }

  // Updates the live particles by dt, then takes this step's new ones and spreads them over it.
  void StepParticles(float dt);
  // n limited to what one emission step makes, to the room left under kMaxLiveParticles and to the room
  // left in the slide's particles.
  int LimitEmission(int n);
  // The texture link changed: textures again, and every particle a new atlas cell.
  void OnTextureChanged();
  // The quad builder of the Brownian animation: each particle a quad of the first image's pixel size x
  // `scale` x its own size value, centred on its position, coloured by FillQuadColor with its own
  // opacity; no atlas cell, rotation or offset.
  void BuildImageSizedQuads(const RoutineParticleList& list, float scale);

  // Reads the base record of `version`, then the "DS_ABObj_Constructor" record.
  void ReadBase(DS_IOF_Archive& archive, uint32_t version);
  // The nested base record of a subclass record: its class name (not compared) and version, then
  // ReadBase with that version.
  void ReadBaseRecord(DS_IOF_Archive& archive);

  // The current time line's alpha (1 without one) and state (shown without one).
  float TimeLineAlpha() const;
  int TimeLineState() const;
  // The viewport size of the current render context; 0 x 0 without one.
  static void ViewportSize(float* width, float* height);
  // Attaches to `renderObject` with one layer; a system placed afresh (no kept GUID) then fits itself to
  // the viewport by `place(width, height)`.
  template <class Place>
  void AttachOneLayer(QVK_ParticleSystemMech* renderObject, Place&& place);

  ParticleAppearance appearance;
  MediaSpeedParam speed;  // raw percent at scale 0.01
  RoutineParticleList particles;
  // The system's part of its slide's particles (kMaxParticlesPerSlide).
  SlideParticleShare slideShare;
  QVK_ParticleSystemMech* renderObject = nullptr;  // not owned: the render object owns this copy
  MediaCallbackSet callbacks;
};

class QVK_ParticleSystemMech : public DS_ABObj {
 public:
  explicit QVK_ParticleSystemMech(std::unique_ptr<QVK_ParticleSystemCtrl> controller);
  // Frees the quad counts and the layers, then the item (the controller) goes with the base.
  ~QVK_ParticleSystemMech() override;

  void Render(DS_2D_Light& renderer, int& captures) override;
  // 0 while inactive, else the controller's glow pass count.
  int NeedsBackground() override;
  void Advance(float total) override;
  int GetKind() override;

  // Makes layer `layer` hold n quads (buffers re-made for n quads when 2n exceeds its capacity; they
  // never shrink), writes its default texture coordinates and records n as its quad count. A layer
  // whose buffers could not be made records no quads.
  void PrepareLayer(uint8_t layer, unsigned int n, const LoadedImage* image, const ParticleAppearance& appearance);
  // Default texture coordinates of every quad of the layer's capacity: (0, V), (0, 0), (U, V), (U, 0)
  // with the image's extents (1 without an image), flipped as the appearance says.
  void WriteLayerUVs(uint8_t layer, const LoadedImage* image, const ParticleAppearance& appearance);
  // The layer's quads through every pass of `technique`, with the render context's view and projection
  // and the layer's world matrix. Where `effectTintsAlpha` (the effect's alpha is its vertices' times its
  // picture's), a pass whose states keep the target under alpha 0 draws only the layer's lit runs. Where
  // `repeatAlongV` (a line's ribbon, whose v runs along the line past 1), every pass reads the picture of
  // sampler 0 wrapped along v, whatever the effect's sampler says; other quads read it as the effect says.
  void DrawLayer(ID3DXEffect* effect, const char* technique, int layer, bool effectTintsAlpha = false,
                 bool repeatAlongV = false);

  QVK_ParticleSystemCtrl* controller;
  std::vector<MeshChunk> layers;
  std::vector<unsigned int> quadCounts;
  // Per layer, the runs of its counted quads that are not transparent at every vertex, where the controller
  // noted them this frame (the others draw alpha 0 through an effect that tints its picture by them).
  std::vector<QuadRuns> litRuns;
};

// The first colour of the controller's appearance with alpha = opacity byte x k, into four vertices.
void FillQuadColor(const QVK_ParticleSystemMech& renderObject, float k, ParticleVertex24* quad);

// Sizes the render object's layer and quad-count lists to n entries.
void SizeLayers(QVK_ParticleSystemMech& renderObject, size_t n);

template <class Place>
void QVK_ParticleSystemCtrl::AttachOneLayer(QVK_ParticleSystemMech* renderObject, Place&& place) {
  QVK_ParticleSystemCtrl::Attach(renderObject);
  if (renderObject != nullptr) SizeLayers(*renderObject, 1);
  if (keepGuid == 0) {
    float w, h;
    ViewportSize(&w, &h);
    place(w, h);
  }
}
