#pragma once
// DS_TexParticleGenerator: the textured base of every sprite generator. It adds the images the sprites
// show (each link one image, or with `imagePackages` each link a multi-image "DDS" package), the HLSL
// effect, two colours, the blend mode by which a masked generator is composed over the scene, texture
// flips, and a mask GUID drawn when the generator is made. Its masks are drawn into targets that every generator
// shares (MaskTargets).
//
// Record "DS_TexParticleGenerator" (written 3), after its class name and version:
//   u32 n and n image links; the effect link (wide path, 64-bit id); primary colour (u32, silent) and
//   transparency (uint, notify); secondary colour and transparency likewise; int blend mode (silent);
//   v2+: int flip vertical, int flip horizontal (silent; older records 0);
//   v3+: int image packages (older records leave it 0);
//   then the "DS_ParticleGenerator" record.
#include <array>
#include <cstdint>
#include <vector>

#include "core/colour_param.h"
#include "core/media_param.h"
#include "document/doc_res_manager.h"
#include "document/file_link.h"
#include "document/loaded_image.h"
#include "platform/sys/guid.h"
#include "render/render_target_set.h"
#include "render/tiled_rects.h"
#include "sprites/generators/particle_generator.h"

class DS_2D_Light;

// The current document's render-target set keyed `use`, of w x h (made at that size when it is not): the targets
// that every object drawing a mask of that use shares. Such an object clears what it draws there, draws, and
// composes it in the same draw, so that one set serves them all; the set keeps the memo of what the last draw
// left (RenderTargetSet::Memo). A set of each object's own took a target's memory for every object drawn, which
// an idle slide's rehearsal draws too: 20,000 twinkling stars ahead of a still slide, 3 GB in 40 s and growing.
// Null without a document.
RenderTargetSet* SharedTargets(const GUID& use, uint32_t w, uint32_t h);
// The targets of the sprite generators' masks, of the back buffer's size.
RenderTargetSet* MaskTargets();

// The renderer's mesh node (the canvas) drawn with `effect`, which samples a maskWidth x maskHeight mask
// with texture coordinates 0..1 over the canvas. Given `mask`, the mask's pixels that can be other than
// transparent black, the draw is held to the target's pixels whose filtered samples can reach them
// (nothing when it is empty): for effects that leave a pixel as it was where the mask is transparent
// black. Without `mask`, or when those pixels are not known, the whole node is drawn.
// Given `maskParts` as well (disjoint pixels of the mask that hold `mask`'s non-transparent ones, finished),
// the draw is held to the pixels each part's samples can reach, one draw per part of the target (which never
// holds a pixel twice, so that a blending composition is drawn once on each), falling back to `mask` alone
// when those are too many.
void DrawComposition(DS_2D_Light& renderer, ID3DXEffect* effect, const RECT* mask, uint32_t maskWidth,
                     uint32_t maskHeight, const TiledRects* maskParts = nullptr);
// Draws the renderer's mesh node (as DrawComposition draws it) with the effect's "CopyScene" technique,
// which gives the scene texture's sample unchanged: what a composition that replaces the target gives where
// its masks are transparent black, to the same bit, so that composition can then be held to its masks'
// pixels. The effect's textures must already be set; its current technique is put back. False, drawing
// nothing, when the effect has no such technique.
bool CopySceneToTarget(DS_2D_Light& renderer, ID3DXEffect* effect);
// True when `effect` has a technique of that name.
bool EffectHasTechnique(ID3DXEffect* effect, const char* name);

class DS_TexParticleGenerator : public DS_ParticleGenerator {
 public:
  DS_TexParticleGenerator();
  // Every field: parameters, images, texture records (references shared), effect, target set, mask
  // GUID and render object.
  DS_TexParticleGenerator(const DS_TexParticleGenerator& other);
  ~DS_TexParticleGenerator() override = default;

  // The first image link with the packages flag; none when there are no images.
  PreviewImage GetPreviewImage() override;
  // Loads the textures of every image link (packages or single images) and the effect, through the
  // current document (none when the link names nothing; the class's own when it names an effect we
  // do not have). Concrete generators call it first, then size their layers.
  void AttachRenderObj(DS_ParticlesObj* renderObject) override;
  // The pictures AttachRenderObj asks for: each image link's textures, or its package's frames.
  void NotePictures() const override;
  // Screen and colour-dodge composition of the mask read the scene behind. A generator without the effect
  // or the mask's targets to compose with (and those that never make a mask: the smoke, the plant, the
  // animated font, the image animations) draws its sprites straight onto the scene and reads nothing.
  bool NeedsBackground() override {
    return (blendMode.value == 1 || blendMode.value == 2) && effect && targets != nullptr;
  }

  // The class whose own effect in "common_res.dll" the generator draws with when its effect link names
  // an effect we do not have, and the techniques it draws with in its blend mode: the mask and its
  // composition over the scene here; generators that draw otherwise say so.
  virtual EffectRequest OwnEffect() const {
    return {u"DS_TexParticleGenerator", {"BlendMask", CompositionTechnique()}};
  }
  // OwnEffect, naming the generator's own class.
  EffectRequest EffectAsked() const;
  // The technique that composes the mask over the scene in the blend mode ("CommonTex", "Blend_ScreenTex",
  // "Blend_ColorDodgeTex", "Blend_SumTex"); null for a mode without one (the effect keeps its technique).
  const char* CompositionTechnique() const;
  // The effect asked for again when the blend mode has changed since it was asked for (the techniques the
  // generator draws with follow the mode).
  void RefreshEffect() override;

  // Takes the current document's mask targets (MaskTargets), which every generator shares.
  void PrepareRenderTarget();
  using MaskMemo = RenderTargetSet::Memo;
  // Clears render target 0, a mask, to `colour`: when nothing wrote to it since the draw noted in `memo`, only
  // the pixels that draw wrote, else the whole target.
  static void ClearMask(MaskMemo& memo, D3DCOLOR colour);
  // After the sprites are drawn into render target 0: `written` (null when not known) into the memo, with
  // `parts` (finished; null or failed when not known) the disjoint pixels within it that the sprites reach.
  static void NoteMask(MaskMemo& memo, const RECT* written, const TiledRects* parts = nullptr);
  // Layer 0 of the render object with texture `texture`: through the mask target and composed over the
  // scene by the blend mode when there is an effect (and a target set), else straight onto the scene.
  void DrawMasked(DS_2D_Light& renderer, DS_ParticlesObj* object, IDirect3DTexture9* texture);
  // Layers 0 to `lastLayer` into the mask target (cleared to transparent white), layer i with image i
  // (a layer without its image is left out); nothing without the effect or the target set. The caller composes the
  // mask afterwards.
  void DrawJoinedLayers(int lastLayer, DS_2D_Light& renderer, DS_ParticlesObj* object);
  // The mask target over the scene with the technique of the blend mode (a mode outside 0..3 keeps the
  // effect's current technique). `covered`, when given, holds the mask's pixels that its sprites can have
  // written (the rest transparent black): the compositions that then leave a pixel as it was draw only
  // where those reach.
  // `parts` (finished, or empty), the same pixels sprite by sprite, holds the draw closer.
  void ComposeMask(DS_2D_Light& renderer, const RECT* covered = nullptr, const TiledRects* parts = nullptr);

  // Layer 0 straight onto the scene with image 0 on texture stage 0: through the effect when there is
  // one (its "Sprites" technique with image 0 as its sprite texture; an effect without that technique
  // draws with its current one), else with the renderer's alpha blending.
  void DrawStraight(DS_2D_Light& renderer, DS_ParticlesObj* object);

  // The current frame of image i; null when there is no such image or frame.
  IDirect3DTexture9* ImageTexture(size_t i) const;

  // The record of `version`, then the "DS_ParticleGenerator" record.
  void ReadTexGenerator(DS_IOF_Archive& archive, uint32_t version);
  // The nested record of a subclass record: class name (not compared) and version, then ReadTexGenerator.
  void ReadTexGeneratorRecord(DS_IOF_Archive& archive);

  std::vector<DS_ImageFileLink> images;
  DS_HLSLEffectFile effectLink;
  SmartCOLORREF primaryColour;
  SmartCOLORREF secondaryColour;
  MediaParamT<int> blendMode{0};  // 0 plain, 1 screen, 2 colour dodge, 3 sum
  MediaParamT<int> flipVertical{0};
  MediaParamT<int> flipHorizontal{0};
  int32_t imagePackages = 0;
  std::vector<LinkTextures> textures;  // one per image link, filled at attach
  EffectRef effect;
  int effectBlendMode = 0;             // the blend mode the effect was asked for
  RenderTargetSet* targets = nullptr;  // the document's, shared (MaskTargets)
  GUID maskGuid;
  qvk_string maskName;
  uint8_t maskFlag = 1;
  DS_ParticlesObj* renderObject = nullptr;  // not owned
  // The mask's pixels the sprites of the last masked draw reach, sprite by sprite (storage kept between
  // frames).
  TiledRects maskParts;
};
