#pragma once
// The sprite batch of a sprite constructor: ParticleGeomArray owns the sprites and one buffer of four
// 24-byte vertices per sprite (XYZ | DIFFUSE | TEX1, indices 0, 1, 2, 2, 1, 3 per quad), rebuilt every
// frame from the sprites' centres, axes, half extents, colours and texture ranges. Three render objects
// draw it:
//   SpriteArrayObj  the plain constructors: textured sprites with animated image frames and an
//                   optional second texture, drawn by the slide renderer (DS_SpriteArrayObj);
//   DS_GlowingObj   the glow constructors: the sprites drawn into a glow target with the constructor's
//                   effect, the target composited over the scene, then the sprites again;
//   DS_FXObj        the positioned effect constructors: the batch drawn with the constructor's own
//                   effect, whose parameters the constructor sets every frame.
//
// Vertex order of a sprite with centre c, axes A and B and half extents a and b: c - aA + bB,
// c - aA - bB, c + aA + bB, c + aA - bB; texture coordinates (u start, v end), (u start, v start),
// (u end, v end), (u end, v start).
#include <algorithm>
#include <limits>
#include <list>
#include <memory>

#include "core/media_callback.h"
#include "document/render_object.h"
#include "document/slide_budgets.h"
#include "document/sprite_array.h"
#include "render/dynamic_mesh_chunk.h"
#include "render/render_target_set.h"
#include "sprites/constructors/sprite_constructor.h"
#include "sprites/generators/texture_generator.h"

class ParticleGeomArray : public DynamicMeshChunk {
 public:
  ParticleGeomArray() = default;
  ParticleGeomArray(const ParticleGeomArray&) = delete;
  ParticleGeomArray& operator=(const ParticleGeomArray&) = delete;

  // Takes the owner, follows its sprite count from now on and makes its sprites.
  void Attach(DS_BaseSpriteProp* owner);
  // n sprites, or as many as the slide's particles have room for (SlideParticleShare): buffers for that many
  // quads (kept as they are for 0), new sprites at the end (initialised, then the owner's InitParticle), surplus
  // ones removed from the end.
  void SetSpriteCount(uint32_t n);
  // The owner's clocks at t, then its UpdateParticle for every sprite in order.
  void Advance(float t);
  // Rewrites the vertices from the sprites; nothing when the buffer does not match their count.
  void FillVertices();
  // Of the first `shown` sprites the buffer holds, those that the frame's draws show: the first that the slide's
  // fill has room for this frame (TakeSlideFillOf), counted in it, as the particle systems' quads are. Once a
  // frame, as its sprites are made.
  uint32_t FilledSprites(uint32_t shown) const;
  // The triangles to draw: those of FilledSprites(all the buffer holds).
  void KeepFilledSprites();

  DS_BaseSpriteProp* owner = nullptr;
  std::list<SpriteInstance> sprites;
  // The box of every vertex the last FillVertices wrote, known when it wrote all the sprites (none: empty).
  D3DXVECTOR3 boxLow{0, 0, 0}, boxHigh{0, 0, 0};
  bool boxKnown = false, boxEmpty = true;
  float frameStart = 0.0f;
  uint32_t frameIndex = 0;
  DS_FunLightCtrl<unsigned int, ParticleGeomArray> countListener;
  SlideParticleShare slideShare;  // the sprites' part of the slide's particles
};

class DS_FXObj : public DS_ABObj {
 public:
  // Takes the copy, makes its sprites and loads its effect.
  explicit DS_FXObj(std::unique_ptr<DS_StatBaseFXCtrl> item);

  void Draw(DS_2D_Light& renderer) override;
  void Advance(float total) override;

  DS_StatBaseFXCtrl& Constructor() { return static_cast<DS_StatBaseFXCtrl&>(*item); }

  ParticleGeomArray batch;
};

class SpriteArrayObj : public DS_SpriteArrayObj {
 public:
  // Takes the copy: texture link 1 by the texture kind (0 the link's textures, 1 its texture list, 2
  // its decoded image) as the animated image, then the sprites, then texture link 2's current
  // texture as the second texture when the link has a path.
  explicit SpriteArrayObj(std::unique_ptr<DS_ParticleSystemCtrl> item);

  DynamicMeshChunk& Batch() override { return batch; }
  int BlendMode() override { return Constructor().blendMode.value; }
  // The constructor's visible sprites that the slide's fill had room for as the frame's sprites were made
  // (all of them before the first step).
  unsigned int VisibleCount() override { return std::min(Constructor().GetVisibleCount(), filled_); }
  // Both restart the item, then clear every sprite's timers A to D.
  void OnSlideStart() override;
  void Restart() override;
  // The sprites, the image's frame, then the vertices (only on a new frame when the constructor
  // refreshes on image frames only); an animated image's used part as every sprite's texture range.
  void Advance(float total) override;
  void RefreshArea() override { Constructor().SyncAreaRect(); }
  int PlaceAt(int x, int y) override;
  // One rectangle per sprite around its four corners.
  bool AppendScreenRect(ScreenRectList& list) override;

  DS_BaseSpriteProp& Constructor() { return static_cast<DS_BaseSpriteProp&>(*item); }

  ParticleGeomArray batch;

 private:
  void ClearTimers();

  unsigned int filled_ = std::numeric_limits<unsigned int>::max();
};

class DS_GlowingObj : public DS_ABObj {
 public:
  static constexpr UINT kGlowTargetSize = 512;

  // Takes the copy, makes its sprites, loads its effect and textures and takes the glow targets (SharedTargets).
  explicit DS_GlowingObj(std::unique_ptr<DS_GlowEffectCtrl> item);

  // Ends the renderer's layer as the base does, noting when the capture stays in the off-screen pass and
  // passes are bounded (the scene may then be copied onto the target and the glow composed only where it
  // reaches); then draws.
  void Render(DS_2D_Light& renderer, int& captures) override;
  // The glow passes; nothing without the constructor's effect.
  void Draw(DS_2D_Light& renderer) override;
  // The scene behind while active; an object that cannot draw (no effect or no glow target) takes
  // none, so that the scene is not handed to a draw that would never give it back.
  int NeedsBackground() override;
  void Advance(float total) override;
  bool AppendScreenRect(ScreenRectList& list) override { return item && item->AppendScreenRect(list); }
  // The pixels of the current target (the glow target while it is drawn) that the sprites written last
  // cover, widened by a pixel; false when not known.
  bool GlowPixels(RECT& out) const;

  DS_GlowEffectCtrl& Constructor() { return static_cast<DS_GlowEffectCtrl&>(*item); }

  ParticleGeomArray batch;
  // The document's, which every glowing object shares (SharedTargets): the memo of what the last glow left
  // there is the set's.
  RenderTargetSet* glowTarget = nullptr;
  bool sceneBelow = false;  // set by Render for its draw
};
