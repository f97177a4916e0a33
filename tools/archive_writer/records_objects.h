#pragma once
// Record writers of the text, mesh and single-object scene items, each the mirror of its reader field
// by field.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive_writer/archive_writer.h"
#include "archive_writer/records_classic.h"
#include "archive_writer/records_resources.h"
#include "archive_writer/records_scene.h"
#include "archive_writer/records_timing.h"

namespace archive_writer {

struct ColourRecord {
  uint32_t colour = 0xFFFFFF;  // COLORREF
  uint32_t transparency = 0;   // percent
};

// The inline text-colour bundle: enabled, colour with its transparency, amount.
struct TextColorRecord {
  int32_t enabled = 0;
  ColourRecord colour;
  uint32_t amount = 0;
};

// The inline text bundle (version 2): text, font bundle (version 1), alignments.
struct TextParamsRecord {
  std::u16string text;
  std::u16string face = u"Arial";
  uint32_t size = 32;
  int32_t style1 = 0, style2 = 0;
  ColourRecord colour;
  int32_t verticalAlignment = 0, horizontalAlignment = 0, third = 0;
};
void WriteTextParams(ArchiveWriter& w, const TextParamsRecord& record);

struct FlatTextRecord {
  LinkRecord effect{u"common_res.dll", 199};
  // Corners A, B, C, D (A and D opposite).
  std::array<std::array<float, 3>, 4> region{};
  TextColorRecord layer1, layer2, shadow;
  uint32_t stored1 = 0;
  uint32_t shadowDirection = 0;  // degrees
  NamedFileLinkRecord pictures;  // text, text effect, background
  int32_t fillByPicture = 0;
  NamedFileLinkRecord fillPicture;
  uint32_t fillScale = 100, speed = 100;
  ColourRecord colour1, colour2;
  uint32_t stored2 = 0, stored3 = 0;
  int32_t fadeIn = 0, fadeOut = 0;
  TimeLineRecord timeLine = RandomTimeLineRecord{};
  TextParamsRecord text;
  ItemBaseRecord base;
};

// "QVK_2DTex", version 1, its fields, then "QVK_Text" version 1 with the text bundle and the
// "DS_ABObj_Constructor" record.
void WriteFlatText(ArchiveWriter& w, const FlatTextRecord& record);

// A text mesh as the extruded text stores it: position, normal (24-byte vertices) and 16-bit indices,
// one attribute per face (letter i is attribute i, from 1). Faces wind counter-clockwise seen from the
// front (+z) in y-up units, the front face of the letters at z = 0 and their backs at z = -depth.
struct TextMeshRecord {
  static constexpr uint32_t kFvf = 0x012;  // position and normal
  static constexpr uint32_t kStride = 24;

  uint32_t options = 0x220;  // managed buffers
  uint32_t fvf = kFvf;
  uint32_t stride = kStride;
  std::vector<uint8_t> vertices;
  std::vector<uint16_t> indices;
  std::vector<uint32_t> attributes;

  // A flat quad of corners c[0..3] (counter-clockwise seen from where `normal` points), two faces.
  void AddQuad(const std::array<std::array<float, 3>, 4>& c, const std::array<float, 3>& normal,
               uint32_t attribute);
  // A box from `low` to `high` with its six faces turned outwards.
  void AddBox(const std::array<float, 3>& low, const std::array<float, 3>& high, uint32_t attribute);
  uint32_t VertexCount() const { return static_cast<uint32_t>(vertices.size() / stride); }
};
// u32 face count, u32 vertex count, u32 options, u32 format, u32 bytes per vertex, then the blocks.
void WriteTextMesh(ArchiveWriter& w, const TextMeshRecord& mesh);

// Letters cut from cells of a 5 x 7 grid, one box per filled cell, for the letters A, D, E, L, O, R, S, T
// and 3 (others are left out); each letter its own attribute, from 1, a cell `cell` wide and high and
// `depth` deep, letters 6 cells apart starting at x = 0 with their bottom row at y = 0. `regions` gets
// each letter's region (corners A, B, C, D; A the low corner).
TextMeshRecord BlockLetters(std::u16string_view word, float cell, float depth,
                            std::vector<std::array<std::array<float, 3>, 4>>* regions = nullptr);

struct ExtrudedTextRecord {
  std::array<float, 3> position{};
  uint32_t depth = 0;
  uint32_t lightVersion = 2;
  uint32_t ambient = 64, lightAngle1 = 90, lightAngle2 = 90, intensity = 100;
  int32_t rotationAxis = 1, textKind = 0;
  uint32_t textAmplitude = 0, textSpeed = 1;
  int32_t letterKind = 0, letterLoop = 0;
  uint32_t letterAmplitude = 0, letterSpeed = 100, letterDelay = 0, letterPeriod = 0;
  TextMeshRecord mesh;
  std::array<std::array<float, 3>, 4> region{};  // corners A, B, C, D
  std::vector<std::array<std::array<float, 3>, 4>> letterRegions;
  uint32_t arcAngle = 0;  // version 2
  int32_t arcSide = 0;    // version 2
  TextParamsRecord text;
  ItemBaseRecord base;
};
// "QVK_3DTex", `version` (1 or 2), its fields, then "QVK_Text" version 1 with the text bundle and the
// "DS_ABObj_Constructor" record.
void WriteExtrudedText(ArchiveWriter& w, const ExtrudedTextRecord& record, uint32_t version = 2);

// --- sprite constructors ---

struct ViewObjRecord {
  int32_t left = 0, right = 0, top = 0, bottom = 0, extra1 = 0, extra2 = 0;  // area rectangle
  float fractions[4] = {0.0f, 1.0f, 0.0f, 1.0f};                             // left, right, top, bottom
  bool viewFlag = false;
  uint32_t motionSpeed = 50;
  ItemBaseRecord base;
};
// "DS_ViewObjCtrl", `version` (1 or 2), its fields, then the "DS_ABObj_Constructor" record.
void WriteViewObj(ArchiveWriter& w, const ViewObjRecord& record, uint32_t version = 2);

struct SpritePropRecord {
  ViewObjRecord view;
  uint32_t spriteCount = 1;
  uint32_t ownMotionSpeed = 50;  // versions 1 and 2
  uint32_t spriteSize = 0;
  uint32_t transparency = 0;
  int32_t blendMode = 0;
  uint32_t colour = 0xFFFFFF;
  float spinSpeed = 0.0f;
  float range[2] = {0.0f, 1.0f};
  float sizeFactor[2] = {1.0f, 1.0f};
  LinkRecord texture1, texture2;  // version 2 on
  // Version 1 stores its pictures itself: the frames of the first (with their durations) and a second.
  std::vector<FileBlob> ownFrames;
  FileBlob ownSecond;
  std::vector<float> ownDurations;
  uint32_t frameCountB = 1;
  float frameRateB = 0.0f;
  uint32_t frameCount = 1;
  float frameRate = 0.0f;
  bool frameStrip = false;
  int32_t textureKind = 0;
  int32_t verticalFlip = 0, horizontalFlip = 0, refreshOnFrame = 0;
  uint32_t animationSpeed = 100;
};
// "DS_BaseSpriteProp", `version` (1 to 7), then the fields that version carries.
void WriteSpriteProp(ArchiveWriter& w, const SpritePropRecord& record, uint32_t version = 7);
// A rain item ("DS_RainConstructor" v1): its flow of version 4 falling at direction 285 and speed 500 without
// wobble, rotate mode 1, its four bound controls (v1) all 0, then `sprites` (a record of `spriteVersion`).
void WriteRain(ArchiveWriter& w, const SpritePropRecord& sprites, uint32_t spriteVersion = 7);

struct StatFxRecord {
  float position[3] = {0.0f, 0.0f, 0.0f};
  uint32_t height = 0, width = 0;
  LinkRecord effect{u"common_res.dll", 200};
  SpritePropRecord sprites;
};
// "DS_StatBaseFXCtrl" version 2, then "DS_BaseFXCtrl" version 1, then "DS_FXParticleSystemCtrl"
// version 1 with the effect link and the sprite record.
void WriteStatFx(ArchiveWriter& w, const StatFxRecord& record);

struct TextConstructorRecord {
  int32_t integerA = 0, integerB = 0;
  std::u16string text;
  int32_t fontHeight = 32;
  uint32_t fontWeight = 700;
  int32_t italic = 0;
  std::u16string face = u"Arial";
  GUID picture{};                                           // version 3
  std::u16string pictureName;                               // version 3
  bool flag = true;                                         // version 3
  uint32_t fadeIn = 0, fadeOut = 0, shown = 0, hidden = 0;  // version 1, milliseconds
  StatFxRecord fx;
};
// "DS_StaticTextConstructor", `version` (1 to 3), then the fields that version carries.
void WriteStaticTextConstructor(ArchiveWriter& w, const TextConstructorRecord& record, uint32_t version = 3);
// "DS_TextLinkConstructor" version 1, the target slide, then the static text record.
void WriteTextLinkConstructor(ArchiveWriter& w, uint32_t targetSlide, const TextConstructorRecord& record);

struct ScrollingTextRecord {
  uint32_t period = 0;
  int32_t direction = 0;
  float verticalDivisor = 1.0f, horizontalDivisor = 1.0f;  // version 2
  TextConstructorRecord text;
};
// "DS_ScrollingTextConstructor", `version` (1 or 2), its fields, then the static text record.
void WriteScrollingTextConstructor(ArchiveWriter& w, const ScrollingTextRecord& record, uint32_t version = 2);

// --- single objects ---

struct StaticObjectRecord {
  uint32_t rotationSpeed = 1;  // raw, x 0.4 degrees per second
  int32_t rotationDirection = 0;
  std::array<std::array<float, 3>, 4> quad{};  // corners A, B, C, D
  ControllerRecord base;
};
// "QVK_StaticObject" version 1, its fields, "QVK_SingleParticle" version 1 with the quad, then the
// "QVK_ParticleSystemCtrl" record.
void WriteStaticObject(ArchiveWriter& w, const StaticObjectRecord& record);

struct PathObjectRecord {
  uint32_t travelSpeed = 1;  // raw, x 0.1 scene pixels per frame
  int32_t orientationMode = 0;
  std::vector<std::array<float, 3>> points;
  ControllerRecord base;
};
// "QVK_SigleObjectPath" version 1, its fields, "QVK_ParticlePathCtrl" version 1 with the points, then
// the "QVK_ParticleSystemCtrl" record.
void WritePathObject(ArchiveWriter& w, const PathObjectRecord& record);

struct StaticTextRecord {
  std::u16string text1, text2;
  uint32_t unsigned1 = 0;
  int32_t int1 = 0, int2 = 0;
  uint32_t colour1 = 0;
  int32_t int3 = 0, int4 = 0, int5 = 0;
  uint32_t colour2 = 0;
  uint32_t unsigned2 = 0, unsigned3 = 0;
  int32_t int6 = 0;
  uint32_t colour3 = 0;
  uint32_t unsigned4 = 0;
  int32_t shadowOn = 0;
  ColourRecord shadowColour{0, 0};
  uint32_t shadowDistance = 0, shadowDirection = 0;
  ColourRecord colour4{0, 0}, colour5{0, 0};
  uint32_t unsigned5 = 0, unsigned6 = 0;
  StaticObjectRecord object;
};
// "DS_StaticText" version 1, its fields, then the "QVK_StaticObject" record.
void WriteStaticText(ArchiveWriter& w, const StaticTextRecord& record);
// "DS_ScrollingTex" version 1, the direction, then the static text record.
void WriteScrollingTex(ArchiveWriter& w, int32_t direction, const StaticTextRecord& record);
// "DS_TextLink" version 1, the target slide, then the static text record.
void WriteTextLink(ArchiveWriter& w, uint32_t targetSlide, const StaticTextRecord& record);

}  // namespace archive_writer
