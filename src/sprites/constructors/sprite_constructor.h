#pragma once
// The bases of the sprite constructors: scene items that show a fixed number of textured quads (their
// sprites) over an area of the slide and move them by rules of their own.
//   DS_ViewObjCtrl         the area as fractions of the scene size and in scene pixels, and a motion
//                          speed with its clock;
//   DS_BaseSpriteProp      the sprite properties (count, size, colour, transparency, blend, spin,
//                          ranges, texture links, frame strip, flips, animation speed and clock);
//   DS_ParticleSystemCtrl  what every concrete constructor is: a copy, a random point in the area and
//                          the per-sprite steps;
//   DS_FXParticleSystemCtrl, DS_BaseFXCtrl, DS_StatBaseFXCtrl
//                          an effect of its own, and a positioned constructor of a given size whose
//                          effect parameters the concrete class sets every frame (render object
//                          DS_FXObj, sprite_batch.h).
//
// Records (each begins with its class name and version; a reader reads the header of the record that
// follows without comparing the name):
//   DS_ViewObjCtrl (version 2): area rectangle (six i32); four f32 area fractions (left, right, top,
//     bottom); bool view flag; v >= 2: u32 motion speed; then a "DS_ABObj_Constructor" record.
//   DS_BaseSpriteProp (version 7): a whole "DS_ViewObjCtrl" record first; u32 sprite count; v < 3: u32
//     motion speed; u32 sprite size; u32 transparency percent; i32 blend mode; u32 colour; f32 spin
//     speed; f32 range minimum, maximum; f32 size factor minimum, maximum; v 1: a file-blob list and a
//     named file blob, v >= 2: texture links 1 and 2 (path, i64 id); u32 frame count B, f32 frame rate B,
//     u32 frame count, f32 frame rate; bool frame strip; v 1: a u32 vector, and the record ends; v >= 4:
//     i32 texture kind; v >= 5: i32 vertical flip, i32 horizontal flip; v >= 6: i32 refresh on image
//     frame only; v >= 7: u32 animation speed percent.
//   DS_FXParticleSystemCtrl (version 1): effect link, then a "DS_BaseSpriteProp" record.
//   DS_BaseFXCtrl (version 1): no fields, then a "DS_FXParticleSystemCtrl" record.
//   DS_StatBaseFXCtrl (version 2): f32 position x, y, z; v >= 2: u32 height, u32 width; then a
//     "DS_BaseFXCtrl" record.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/byte_blob.h"
#include "core/colour_param.h"
#include "core/media_param.h"
#include "core/scaled_param.h"
#include "document/doc_res_manager.h"
#include "document/file_link.h"
#include "document/scene_item.h"
#include "platform/math/d3dx_math.h"
#include "render/media_rectangle.h"
#include "render/quad_corners.h"

class DS_2D_Light;
class DS_IOF_Archive;
class DynamicMeshChunk;

// One sprite of a constructor (the render object owns them).
struct SpriteInstance {
  D3DXVECTOR3 vectorA{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 vectorB{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 centre{100.0f, 100.0f, 0.0f};
  float sizeFactor = 1.0f;
  float classData[16] = {};
  float vStart = 0.0f, vEnd = 1.0f, uStart = 0.0f, uEnd = 1.0f;
  float halfWidth = 0.0f;
  float halfHeight = 0.0f;
  float aspect = 1.0f;
  D3DXVECTOR3 firstAxis{1.0f, 0.0f, 0.0f};
  D3DXVECTOR3 secondAxis{0.0f, 1.0f, 0.0f};
  float opacityFactor = 1.0f;
  float timerA = 0.0f, timerB = 0.0f;
  int state = -1;
  int counter = 0;
  float timerC = 0.0f, timerD = 0.0f;
  uint8_t flag = 0;
  uint32_t colour = 0;  // ARGB
  float signedRate = 0.0f;
};

class DS_ViewObjCtrl : public DS_ABObj_Constructor {
 public:
  DS_ViewObjCtrl() = default;
  DS_ViewObjCtrl(const DS_ViewObjCtrl& other);
  ~DS_ViewObjCtrl() override = default;

  // Motion clock back to the start; the animation clock is left as it is.
  void Reset() override;

  // The area's corners in the scene (x and y from the fractions and the scene size).
  virtual QuadCorners GetArea();
  virtual bool HitTest(float x, float y) { return false; }

  // Reads a whole "DS_ViewObjCtrl" record (class name and version included).
  void Read(DS_IOF_Archive& archive);
  // Each side of the area rectangle from its fraction of the scene size.
  void SyncAreaRect();
  // The motion clock at the object's time t: steps of |t - last| of at most 0.2 s, times the motion
  // speed x 0.02.
  void StepMotionClock(float t);

  MediaRectangle area;
  MediaParamT<unsigned int> motionSpeed{50};
  uint8_t viewFlag = 0;
  float left = 0.0f, right = 1.0f, top = 0.0f, bottom = 1.0f;
  float motionStep = 0.0f, motionTime = 0.0f;
  float lastMotionClock = 0.0f;
};

class DS_BaseSpriteProp : public DS_ViewObjCtrl {
 public:
  DS_BaseSpriteProp();
  DS_BaseSpriteProp(const DS_BaseSpriteProp& other);
  ~DS_BaseSpriteProp() override = default;

  // The rest of a "DS_BaseSpriteProp" record after its class name and version.
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  virtual void InitParticle(SpriteInstance& sprite) {}
  virtual void UpdateParticle(SpriteInstance& sprite) {}
  // (index + 1) mod frame count; a frame count of 0 counts as 1.
  virtual uint32_t NextFrame(uint32_t index) const;
  virtual uint32_t GetVisibleCount() const { return spriteCount.value; }
  // The colour with its alpha byte scaled by the time line's alpha.
  virtual uint32_t ApplyOpacity(uint32_t argb) const;

  // Both clocks at the object's time t (motion, then animation).
  void StepClocks(float t);
  // The frame count the strip and the aspect use: at least 1.
  uint32_t FrameCount() const { return frameCount != 0 ? frameCount : 1; }
  // A new sprite's fields as the constructor gives them (see SpriteInstance), before InitParticle.
  void InitSprite(SpriteInstance& sprite, float aspect) const;

  // The most sprites a constructor keeps, read as this many when a record stores more: every sprite is
  // moved and written every frame (and some kinds keep paths of as many points), so a stored count of
  // millions would take gigabytes; a rain or a meadow of a few thousand sprites is a dense one.
  static constexpr unsigned int kMaxSprites = 20000;
  MediaParamT<unsigned int> spriteCount{1};
  MediaParamT<unsigned int> spriteSize{0};
  OpacityParam transparency;
  MediaParamT<int> blendMode{0};
  SmartCOLORREF spriteColour;
  float spinSpeed = 0.0f;
  float rangeMin = 0.0f, rangeMax = 1.0f;
  float sizeMin = 1.0f, sizeMax = 1.0f;
  DS_ImageFileLink texture1, texture2;
  uint32_t frameCountB = 1;
  float frameRateB = 0.0f;
  uint32_t frameCount = 1;
  float frameRate = 0.0f;
  uint8_t frameStrip = 0;
  int textureKind = 0;  // 2: texture1 is a picture decoded with kPictureFilter
  static constexpr DWORD kPictureFilter = D3DX_DEFAULT;
  MediaParamT<int> verticalFlip{0}, horizontalFlip{0}, refreshOnFrame{0};
  std::vector<uint32_t> legacyVector;
  std::vector<FileBlob> legacyBlobs;
  FileBlob legacyNamedBlob;
  MediaSpeedParam animationSpeed;
  float animationStep = 0.0f, animationTime = 0.0f, lastAnimationClock = 0.0f;
  uint8_t exportBreak = 0;
};

class DS_ParticleSystemCtrl : public DS_BaseSpriteProp {
 public:
  virtual std::unique_ptr<DS_ParticleSystemCtrl> Clone() const = 0;
  // The legacy image converted, then a sprite array (SpriteArrayObj) around a copy.
  std::unique_ptr<DS_ABObj> CreateRenderObj() override;
  // The pictures the sprite array asks for: texture link 1 by the texture kind (a picture of kind 2 is noted as
  // the record is read), and texture link 2 when it names one.
  void NotePictures() const override;
  // An old record's image, converted (ConvertLegacyImage), and then its links noted as NotePictures notes them.
  void NoteDocumentPictures() override;
  // An image stored inline by a version-1 record becomes texture link 1 (its blobs and durations) and
  // texture link 2 (its named blob, when that holds data) through the document; nothing when texture
  // link 1 has a path. True when it converted one.
  bool ConvertLegacyImage();
  // A random point of the area: x from one draw, then y from a second; z 0.
  D3DXVECTOR3 RandomAreaPoint();
};

class DS_FXParticleSystemCtrl : public DS_ParticleSystemCtrl {
 public:
  DS_FXParticleSystemCtrl() = default;
  DS_FXParticleSystemCtrl(const DS_FXParticleSystemCtrl& other) = default;

  // Reads a whole "DS_FXParticleSystemCtrl" record.
  void ReadFxRecord(DS_IOF_Archive& archive);
  // The effect of the effect link from the current document; the class's own (OwnEffect) when the link
  // names an effect we do not have.
  virtual void LoadEffect();
  // The class whose own effect in "common_res.dll" stands in for an effect we do not have, and the
  // techniques the class draws with; no class here.
  virtual EffectRequest OwnEffect() const { return {}; }

  DS_HLSLEffectFile effectLink;
  EffectRef effect;
};

// An effect constructor drawn with a glow (DS_GlowingObj).
// Record "DS_GlowEffectCtrl", version 1: u32 glow colour, uint glow strength percent, then a
// "DS_FXParticleSystemCtrl" record.
class DS_GlowEffectCtrl : public DS_FXParticleSystemCtrl {
 public:
  DS_GlowEffectCtrl() { glowStrength.Configure(0.01f, 0.0f, 100); }
  DS_GlowEffectCtrl(const DS_GlowEffectCtrl& other) = default;

  // The rest of a "DS_GlowEffectCtrl" record after its class name and version.
  void ReadGlowBody(DS_IOF_Archive& archive, uint32_t version);
  // Reads a whole "DS_GlowEffectCtrl" record.
  void ReadGlowRecord(DS_IOF_Archive& archive);
  // The base loading for the blend mode, then the current textures of texture links 2 (the glow) and 1
  // (the sprites).
  void LoadEffect() override;
  // The glow into its target ("Blend_Max"), its composition over the scene by the blend mode ("Blend_Screen"
  // in mode 1, else "Blend_Normal"), then the sprites ("Common").
  EffectRequest OwnEffect() const override {
    return {u"DS_GlowEffectCtrl", {"Blend_Max", blendMode.value == 1 ? "Blend_Screen" : "Blend_Normal", "Common"}};
  }
  // Once a frame before the clocks; nothing here.
  virtual void PrepareFrame() {}
  // A DS_GlowingObj around a copy.
  std::unique_ptr<DS_ABObj> CreateRenderObj() override;
  // The textures of links 2 and 1 (LoadEffect).
  void NotePictures() const override;
  void NoteDocumentPictures() override {}

  SmartCOLORREF glowColour{0};
  UINTSclaleTo<float> glowStrength;
  int effectBlendMode = 0;  // the blend mode the effect was asked for
  TextureRef glowTexture;
  TextureRef spriteTexture;
};

class DS_BaseFXCtrl : public DS_FXParticleSystemCtrl {};

class DS_StatBaseFXCtrl : public DS_BaseFXCtrl {
 public:
  // Position at half the scene size.
  DS_StatBaseFXCtrl();
  DS_StatBaseFXCtrl(const DS_StatBaseFXCtrl& other) = default;

  // The fields after the "DS_StatBaseFXCtrl" header, then the "DS_BaseFXCtrl" and
  // "DS_FXParticleSystemCtrl" records.
  void ReadStatRecord(DS_IOF_Archive& archive, uint32_t version);
  // The base loading; an item not placed yet is centred on the scene and counts as placed.
  void LoadEffect() override;
  // Sets the effect's parameters for this frame; true when the render object is to draw the sprites
  // with the effect itself.
  virtual bool SetEffectParams(DS_2D_Light& renderer, DynamicMeshChunk& sprites) = 0;
  // A DS_FXObj around a copy.
  std::unique_ptr<DS_ABObj> CreateRenderObj() override;
  // The object draws no sprite array: what a kind draws with, it notes itself.
  void NotePictures() const override {}
  void NoteDocumentPictures() override {}

  MediaParamT<D3DXVECTOR3> position{D3DXVECTOR3(0.0f, 0.0f, 0.0f)};
  MediaParamT<unsigned int> height{0};
  MediaParamT<unsigned int> width{0};
};
