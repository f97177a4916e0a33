// The light kinds' records read through the light registry from bytes laid out by hand from the record
// tables, at each version whose layout differs, every record ending in the plain renderer's record.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/class_registry.h"
#include "core/resource_buffer.h"
#include "document/register_classes.h"
#include "fx/fx_record_bytes.h"
#include "fx/register_classes.h"
#include "lights/light_kinds.h"
#include "lights/register_classes.h"

namespace {

using archive_test::kSentinel;
// The same GUID as the text in the lake record below. The last two groups of the text, 0102 and
// 030405060708, are the eight single bytes 1 to 8 here, so the two must be changed together.
const GUID kGuid{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

// Passing the class to its own base lets the inherited writers return Bytes&, so LightBase can
// follow them in one chain. It goes last, just before Done, because a light's own fields come
// before its base record.
class Bytes : public fx_records::FxBytesOf<Bytes> {
 public:
  // The plain renderer's record, version 2: its background link ("bg.png", 9).
  Bytes& LightBase() { return Text(u"DS_2D_Light").U32(2).Link(u"bg.png", 9); }
};

class LightRecords : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite. A record starts with its class name, and the
  // reader has to find that name registered to create the object.
  static void SetUpTestSuite() {
    RegisterDocumentClasses();
    RegisterFxClasses();
    RegisterLightsClasses();
  }

  // Reads one light record, checks that exactly its bytes were read and that it ended in the base
  // record, and answers it as a T.
  template <class T>
  static std::unique_ptr<T> Read(const std::vector<uint8_t>& bytes) {
    // Declared before the archive, which is given its address, so the buffer is destroyed after
    // it.
    ResourceBuffer buffer;
    buffer.SetMemory(bytes);
    DS_IOF_Archive archive(&buffer);
    std::unique_ptr<DS_2D_Light> light = archive.ReadObject<DS_2D_Light>();
    // The sentinel is expected right after the record. A reader that takes too few or too many
    // bytes leaves the stream in the wrong place, and this read then returns something else. That
    // catches a field missing from a version's layout even if no test looks at its value.
    uint32_t sentinel = 0;
    archive.stream->ReadUInt(sentinel);
    EXPECT_FALSE(archive.stream->Failed());
    EXPECT_EQ(sentinel, kSentinel) << "the record was not read to its end";
    // The checks in here are EXPECTs because gtest's ASSERT macros can only be used in functions
    // that return void. A null light must therefore be skipped by hand.
    if (light) {
      EXPECT_EQ(light->imageLink.path, u"bg.png");
      EXPECT_EQ(light->imageLink.id, 9);
    }
    // A null light and a light of another kind both give null here, which the callers' ASSERT_TRUE
    // reports before they use the pointer. In the second case `light` still owns the object and
    // deletes it on return.
    T* typed = dynamic_cast<T*>(light.get());
    if (typed == nullptr) return nullptr;
    // Ownership moves only after the cast has succeeded. `typed` points to the same object, so the
    // pointer that release returns is not needed.
    light.release();
    return std::unique_ptr<T>(typed);
  }
};

TEST_F(LightRecords, EveryKindIsRegisteredAndMadeByDefault) {
  for (const char16_t* name : {u"DS_2D_Light", u"DS_FlameLight", u"DS_GlassBallLight", u"DS_MatrixCodeLight",
                               u"FakeUndervater", u"FakeLake2D", u"DS_WaterRingLight"}) {
    // The names are those the records are stored under, odd spellings such as FakeUndervater
    // included; changing one would leave saved records of that kind without a reader.
    const auto* reader = GetLightRegistry().Find(name);
    ASSERT_NE(reader, nullptr);
    EXPECT_NE(reader->CreateDefault(), nullptr);
  }
}

// The fire settings sit inside the light's record as a record of their own, with class name,
// version and base part, and the light's base record follows. The reader must finish the inner
// record exactly, or the base record would be read from the wrong place.
TEST_F(LightRecords, FlameVersion2CarriesAWholeFireRecord) {
  auto light = Read<DS_FlameLight>(Bytes()
                                       .Text(u"DS_FlameLight")
                                       .U32(2)
                                       .I32(0)    // flames on
                                       .I32(1)    // distortion on
                                       .U32(100)  // flame offset
                                       .Link(u"bump.png", 3)
                                       .Link(u"shimmer.dll", 4)
                                       .U32(100)  // distortion speed
                                       .U32(50)   // strength
                                       .U32(0)    // bump scale
                                       .Text(u"DS_FireFX")
                                       .U32(3)
                                       .U32(0x00112233)  // colour A
                                       .U32(0x00445566)  // colour B
                                       .I32(5)
                                       .Link(u"pattern.png", 1)
                                       .Link(u"noise.png", 2)
                                       .U32(30)  // density
                                       .U32(40)  // brightness
                                       .U32(50)  // pattern scale
                                       .FxBase()
                                       .LightBase()
                                       .Done());
  ASSERT_TRUE(light);
  EXPECT_EQ(light->flamesOn.value, 0);
  EXPECT_EQ(light->distortionOn.value, 1);
  EXPECT_EQ(light->flameOffset.value, 100u);
  EXPECT_EQ(light->distortion.bumpImage.path, u"bump.png");
  EXPECT_EQ(light->distortion.effectLink.id, 4);
  // `value` keeps the stored number and `result` the converted one. The scales differ by field: a
  // speed of 100 and a strength of 50 both become 0.1, while a bump scale of 0 becomes 1.0 because
  // it counts down from 1.
  EXPECT_FLOAT_EQ(light->distortion.speed.result, 0.1f);
  EXPECT_FLOAT_EQ(light->distortion.strength.result, 0.1f);
  EXPECT_FLOAT_EQ(light->distortion.bumpScale.result, 1.0f);
  EXPECT_EQ(light->fire->colourA.value, 0x00112233u);
  EXPECT_EQ(light->fire->noiseLink.path, u"noise.png");
  EXPECT_FLOAT_EQ(light->fire->patternScale.result, 0.5f);
  EXPECT_EQ(light->fire->speed.value, 75u);
}

// Version 1 has no inner fire record. Its fire speed stands between the flame offset and the bump
// link, and two more links follow the distortion numbers. Their contents are not kept, but they
// must still be read to reach the base record.
TEST_F(LightRecords, FlameVersion1CarriesTheFireSpeedAndTwoSkippedLinks) {
  auto light = Read<DS_FlameLight>(Bytes()
                                       .Text(u"DS_FlameLight")
                                       .U32(1)
                                       .I32(1)
                                       .I32(0)
                                       .U32(7)
                                       .U32(80)  // fire speed
                                       .Link(u"bump.png", 3)
                                       .Link(u"shimmer.dll", 4)
                                       .U32(10)
                                       .U32(20)
                                       .U32(30)
                                       .Link(u"a.png", 1)
                                       .Link(u"b.png", 2)
                                       .LightBase()
                                       .Done());
  ASSERT_TRUE(light);
  EXPECT_EQ(light->fire->speed.value, 80u);
  EXPECT_EQ(light->flameOffset.value, 7u);
  // The stored scale lowers the result by 0.009 per step: 30 gives 1 - 0.27 = 0.73.
  EXPECT_FLOAT_EQ(light->distortion.bumpScale.result, 1.0f - 0.009f * 30);
}

// Both versions have the same layout; only the meaning of the rotation speed differs. A stored 33
// becomes 55 when it comes from version 1 and stays 33 from version 2.
TEST_F(LightRecords, GlassBallConvertsTheVersion1RotationSpeed) {
  for (const uint32_t version : {1u, 2u}) {
    SCOPED_TRACE(version);
    auto light = Read<DS_GlassBallLight>(Bytes()
                                             .Text(u"DS_GlassBallLight")
                                             .U32(version)
                                             .Link(u"h.png", 1)
                                             .Link(u"s.png", 2)
                                             .Link(u"st.png", 3)
                                             .Link(u"bd.png", 4)
                                             .U32(33)  // rotation speed
                                             .I32(-20)
                                             .I32(30)  // ball offset
                                             .U32(80)  // size
                                             .U32(10)  // bulge
                                             .I32(0)
                                             .I32(1)
                                             .I32(1)
                                             .I32(1)
                                             .I32(2)  // highlight, shading, stand, backdrop mode, motion
                                             .U32(0x000000FF)
                                             .U32(0x00FF0000)
                                             .LightBase()
                                             .Done());
    ASSERT_TRUE(light);
    EXPECT_EQ(light->rotationSpeed.value, version == 1 ? 55u : 33u);
    // The result has to be worked out from the converted value: 0.03 × 55 = 1.65 for version 1,
    // against 0.99 for version 2. Computing it before the conversion would make old records turn
    // too slowly.
    EXPECT_FLOAT_EQ(light->rotationSpeed.result, 0.03f * static_cast<float>(light->rotationSpeed.value));
    EXPECT_EQ(light->backdropImage.path, u"bd.png");
    EXPECT_EQ(light->ballOffset.value, (LightPoint{-20, 30}));
    EXPECT_EQ(light->ballSize.value, 80u);
    EXPECT_EQ(light->bulge.value, 10u);
    EXPECT_EQ(light->highlightOn.value, 0);
    EXPECT_EQ(light->motion.value, 2);
    EXPECT_EQ(light->bottomColour.value, 0x00FF0000u);
  }
}

// Each step adds one field at the end of the kind's own part: version 2 the glyph image link,
// version 3 the glyphs-in-front switch. Version 7 checks that a number above 3 is read with the
// version 3 layout.
TEST_F(LightRecords, MatrixCodeFieldsByVersion) {
  for (const uint32_t version : {1u, 2u, 3u, 7u}) {
    SCOPED_TRACE(version);
    Bytes bytes;
    bytes.Text(u"DS_MatrixCodeLight").U32(version).U32(8).U32(40).U32(5).I32(1).I32(1).I32(0);
    bytes.U32(0x0000FF00).U32(0x00FFFFFF).U32(25);
    if (version >= 2) bytes.Link(u"glyphs.png", 12);
    if (version >= 3) bytes.I32(1);
    auto light = Read<DS_MatrixCodeLight>(bytes.LightBase().Done());
    ASSERT_TRUE(light);
    EXPECT_EQ(light->cellSize.value, 8u);
    EXPECT_EQ(light->density.value, 40u);
    EXPECT_EQ(light->glitchCount.value, 5u);
    EXPECT_EQ(light->backgroundMode.value, 1);
    EXPECT_EQ(light->startMode.value, 0);
    EXPECT_EQ(light->highlightColour.value, 0x00FFFFFFu);
    // The record stores how transparent the glyphs are in percent, and the result is what remains:
    // 1 - 25 / 100 = 0.75.
    EXPECT_FLOAT_EQ(light->transparency.result, 0.75f);
    // A field that the version does not carry keeps its default: image id 40 before version 2, and
    // glyphs behind before version 3.
    EXPECT_EQ(light->glyphImage.id, version >= 2 ? 12 : 40);
    EXPECT_EQ(light->glyphsInFront.value, version >= 3 ? 1 : 0);
  }
}

// Version 1 is a single speed on a scale twice as fine. The halving is an integer division, so 7
// becomes 3. Version 2 replaces it with an inner DS_UnderwaterFX record, which ends in its own
// base part before the light's base record begins.
TEST_F(LightRecords, UnderwaterVersion1HalvesTheSpeedAndVersion2ReadsAWholeEffect) {
  auto old = Read<FakeUndervater>(Bytes().Text(u"FakeUndervater").U32(1).U32(7).LightBase().Done());
  ASSERT_TRUE(old);
  EXPECT_EQ(old->effect->speed.value, 3u);

  auto light = Read<FakeUndervater>(Bytes()
                                        .Text(u"FakeUndervater")
                                        .U32(2)
                                        .Text(u"DS_UnderwaterFX")
                                        .U32(1)
                                        .U32(80)  // amplitude
                                        .U32(20)  // wave length
                                        .FxBase()
                                        .LightBase()
                                        .Done());
  ASSERT_TRUE(light);
  EXPECT_EQ(light->effect->amplitude.value, 80u);
  EXPECT_EQ(light->effect->waveLength.value, 20u);
  // Neither speed nor mode is among the effect's own two fields written above.
  EXPECT_EQ(light->effect->speed.value, 75u);
  EXPECT_EQ(light->effect->mode.value, 1);
}

// Version 2 puts ten numbers in front of the bump image; the image itself, as GUID text, name and
// flag byte, has the same form in both versions. Version 1 records leave those ten settings at
// their defaults.
TEST_F(LightRecords, LakeVersion1HoldsOnlyTheBumpImage) {
  for (const uint32_t version : {1u, 2u}) {
    SCOPED_TRACE(version);
    Bytes bytes;
    bytes.Text(u"FakeLake2D").U32(version);
    if (version >= 2) {
      // The first row starts with the bump tiling, where 200 gives 2.0, and the speed, where 100
      // gives 2.0. The second row holds bump amplitude, shore height, reflection size and tint
      // colour, stored as they are.
      bytes.U32(200).U32(100).U32(0).U32(50).U32(100).U32(0);  // tiling .. tint fade
      bytes.U32(40).U32(0).I32(3).U32(0x00123456);
    }
    bytes.Text(u"{12345678-9ABC-DEF0-0102-030405060708}").Text(u"bump").U8(0);
    auto light = Read<FakeLake2D>(bytes.LightBase().Done());
    ASSERT_TRUE(light);
    EXPECT_EQ(light->bumpGuid, kGuid);
    EXPECT_EQ(light->bumpName, u"bump");
    EXPECT_EQ(light->bumpFlag, 0);
    if (version >= 2) {
      EXPECT_FLOAT_EQ(light->bumpTiling.result, 2.0f);
      EXPECT_FLOAT_EQ(light->speed.result, 2.0f);
      // The stored 50 is a percentage. Without it, version 1 falls back to a water line of 0.375,
      // which is also one of the shares the lake layout test uses.
      EXPECT_FLOAT_EQ(light->WaterLine(), 0.5f);
      EXPECT_FLOAT_EQ(light->tintOpacity.result, 0.8f);
      EXPECT_EQ(light->bumpAmplitude.value, 40u);
      EXPECT_EQ(light->shoreHeight.value, 0u);
      EXPECT_EQ(light->reflectionSize.value, 3);
      EXPECT_EQ(light->tintColour.value, 0x00123456u);
    } else {
      EXPECT_FLOAT_EQ(light->WaterLine(), 0.375f);
      EXPECT_EQ(light->tintColour.value, 0x00408000u);
    }
  }
}

// The mode is the one field both versions share, but its place differs: it is the whole of version
// 1 and the last field of version 2. A drop strength of 50 after reading version 1 is the default.
TEST_F(LightRecords, WaterRingVersion1HoldsOnlyTheMode) {
  auto old = Read<DS_WaterRingLight>(Bytes().Text(u"DS_WaterRingLight").U32(1).I32(1).LightBase().Done());
  ASSERT_TRUE(old);
  EXPECT_EQ(old->mode.value, 1);
  EXPECT_EQ(old->dropStrength.value, 50u);

  // The first six numbers run from 1 to 6, so a reader that shifts or swaps the speed or the
  // refraction shows up as a wrong value.
  auto light = Read<DS_WaterRingLight>(Bytes()
                                           .Text(u"DS_WaterRingLight")
                                           .U32(2)
                                           .U32(1)
                                           .U32(2)
                                           .U32(3)
                                           .U32(4)
                                           .U32(5)
                                           .U32(6)
                                           .U32(60)  // drop rate
                                           .U32(50)  // shininess
                                           .U32(10)  // sharpness
                                           .I32(0)
                                           .LightBase()
                                           .Done());
  ASSERT_TRUE(light);
  EXPECT_EQ(light->speed.value, 1u);
  EXPECT_EQ(light->refraction.value, 6u);
  // Each of these has its own scale: a drop rate of 60 gives 1.0, a shininess of 50 gives 0.5 and
  // a sharpness of 10 gives 8.0.
  EXPECT_FLOAT_EQ(light->dropRate.result, 1.0f);
  EXPECT_FLOAT_EQ(light->shininess.result, 0.5f);
  EXPECT_FLOAT_EQ(light->sharpness.result, 8.0f);
  EXPECT_EQ(light->mode.value, 0);
}

// The edge starts at 128 and doubles with each step, so size 1 gives 256 and size 4 gives 2048.
// The record can hold any signed number, so sizes below 0 count as 0 and sizes above 4 as 4. The
// value is set directly because the limit applies when the edge is asked for.
TEST_F(LightRecords, ReflectionSizeIsKeptWithinTheTextureSizesThatExist) {
  FakeLake2D lake;
  for (const auto& [size, edge] : {std::pair{-3, 128}, {0, 128}, {1, 256}, {4, 2048}, {40, 2048}}) {
    lake.reflectionSize.value = size;
    EXPECT_EQ(lake.ReflectionEdge(), edge) << size;
  }
}

}  // namespace
