// The records of the shader effects: every class read by class name at every version it knows and at a
// version above the newest (read as the newest), its version conversions, and one record of each
// record family (plain, centre, line, tilted plane, direction) against bytes written out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive_writer/records_fx.h"
#include "core/archive.h"
#include "core/resource_buffer.h"
#include "document/register_classes.h"
#include "fx/blur.h"
#include "fx/colour_effects.h"
#include "fx/directional_effects.h"
#include "fx/distortion_effects.h"
#include "fx/effect_class_names.h"
#include "fx/fire.h"
#include "fx/fx_record_bytes.h"
#include "fx/layer_effects.h"
#include "fx/lighting_effects.h"
#include "fx/line_effects.h"
#include "fx/radial_effects.h"
#include "fx/register_classes.h"
#include "fx/waves.h"

namespace {

using namespace archive_writer;

using archive_test::kSentinel;
// Most tests build a record struct, let an archive writer turn it into bytes, read those bytes
// back as an object and compare its fields with the raw numbers times the class's scales.
// FxRecords holds that path: Read writes and adds a sentinel, ReadBytes reads and casts, and
// ExpectTail checks the base part that Tail supplied. The classes must be registered before an
// object can be read by name, which happens once for the suite. The last tests skip the writers
// and build the bytes by hand, so a mistake made alike in writer and reader would still show.
const GUID kMask{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kSource{0xCAFEBABE, 0x1111, 0x2222, {8, 7, 6, 5, 4, 3, 2, 1}};
// Being larger than the versions in the tests, it also falls into the newest branch of
// expectations such as v >= 3.
constexpr uint32_t kNewer = 7;  // a version above every class's newest

class FxRecords : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. Both the reading by class name and the direct
  // registry lookups below depend on these registrations.
  static void SetUpTestSuite() {
    RegisterDocumentClasses();
    RegisterFxClasses();
  }

  // The FX record every case ends with: values that differ from every default.
  static FxTail Tail(uint32_t fxVersion = 4) {
    // The base record has a version of its own, separate from the version of the class record
    // around it, so a test can vary one and hold the other.
    FxTail tail;
    tail.fxVersion = fxVersion;
    FxBaseRecord& fx = tail.fx;
    fx.speed = 60;
    fx.mode = 2;
    fx.maskGuid = kMask;
    fx.maskName = u"mask.png";
    fx.maskFlag = false;
    fx.effect = {u"common_res.dll", 4321};
    fx.zoom = 80;
    // Fills the four corners as x, y, z in turn with 10, 20 and so on up to 120. The last float is
    // the z of corner 3, which ExpectTail compares with 120: a region read short or shifted would
    // miss it.
    for (int i = 0; i < 12; ++i) fx.region[static_cast<size_t>(i)] = 10.0f * static_cast<float>(i + 1);
    fx.storedInt = -9;
    fx.angle = 25;
    fx.item.name = u"effect";
    return tail;
  }

  // Reads the object record that `write` writes, checks that exactly its bytes were read (a sentinel
  // follows it) and answers it as a T (null when it is not one).
  template <class T>
  static std::unique_ptr<T> Read(const std::function<void(ArchiveWriter&)>& write) {
    ArchiveWriter w;
    write(w);
    // The sentinel sits directly behind the record. A reader that takes a field too few or too
    // many leaves the stream elsewhere, and the next number is then not the sentinel.
    w.UInt(kSentinel);
    return ReadBytes<T>(w.TakeData());
  }
  template <class T>
  static std::unique_ptr<T> ReadBytes(const std::vector<uint8_t>& bytes) {
    // The archive is given a pointer to this buffer, so the buffer is declared first and is
    // destroyed after it.
    ResourceBuffer buffer;
    buffer.SetMemory(bytes);
    DS_IOF_Archive archive(&buffer);
    // The result has only the common base type here, because the class is chosen by the name
    // stored in the bytes; the cast further down checks that it was the expected one.
    std::unique_ptr<DS_ABObj_Constructor> item = archive.ReadSceneObject();
    // Starts at zero so that a read which delivers nothing cannot pass for the sentinel.
    uint32_t sentinel = 0;
    archive.stream->ReadUInt(sentinel);
    EXPECT_FALSE(archive.stream->Failed());
    EXPECT_EQ(sentinel, kSentinel) << "the record was not read to its end";
    // The cast is made while item still owns the object. If the class is wrong, or nothing was
    // read, the result is null and item cleans up; ownership moves to the typed pointer only after
    // the cast has succeeded. Callers must therefore test the answer before using it.
    T* typed = dynamic_cast<T*>(item.get());
    if (typed == nullptr) return nullptr;
    item.release();
    return std::unique_ptr<T>(typed);
  }

  // The base part read from Tail(fxVersion).
  static void ExpectTail(const DS_FX_Constructor& fx, uint32_t fxVersion = 4) {
    EXPECT_EQ(fx.speed.value, 60u);
    // The scale of the speed differs between classes (0.02 for water, 0.04 for blur, 0.1 for
    // saturation), so the result is compared with the object's own scale. This proves that value
    // and result agree; the scale itself is checked in the tests of those classes.
    EXPECT_FLOAT_EQ(fx.speed.result, 60.0f * fx.speed.scale);
    EXPECT_EQ(fx.mode.value, 2);
    EXPECT_EQ(fx.maskGuid, kMask);
    EXPECT_EQ(fx.maskName, u"mask.png");
    EXPECT_EQ(fx.maskFlag, 0);
    EXPECT_EQ(fx.effectLink.path, u"common_res.dll");
    EXPECT_EQ(fx.name, u"effect");
    // The zoom came with base version 2. A version 1 record leaves the default of 50, although
    // Tail put 80 in the struct.
    EXPECT_EQ(fx.zoom.value, fxVersion >= 2 ? 80u : 50u);
    EXPECT_FLOAT_EQ(fx.zoom.result, static_cast<float>(fx.zoom.value) * fx.zoom.scale);
    // The region and the stored integer came with base version 3; below that both stay zero.
    EXPECT_EQ(fx.region.corners[3].value.z, fxVersion >= 3 ? 120.0f : 0.0f);
    EXPECT_EQ(fx.storedInt.value, fxVersion >= 3 ? -9 : 0);
    EXPECT_EQ(fx.angle.value, fxVersion >= 4 ? 25u : 0u);
    // The angle came with base version 4. Stored 25 gives 25 * 0.06283186, about 1.5708.
    EXPECT_FLOAT_EQ(fx.angle.result, fxVersion >= 4 ? 25.0f * 0.06283186f : 0.0f);
  }
};

// ---- the base record ------------------------------------------------------------------------------------

TEST_F(FxRecords, BaseRecordOfEveryVersionKeepsTheDefaultsOfFieldsItLacks) {
  // Only the base version changes in this loop; the waves record around it is written at the
  // writer's default version.
  for (const uint32_t fxVersion : {1u, 2u, 3u, 4u, kNewer}) {
    SCOPED_TRACE(fxVersion);
    WavesRecord r;
    r.tail = Tail(fxVersion);
    auto fx = Read<DS_WavesFX>([&](ArchiveWriter& w) { WriteWaves(w, r); });
    ASSERT_TRUE(fx);
    ExpectTail(*fx, fxVersion);
    // ExpectTail compares only the path of the effect link, so the id is checked here.
    EXPECT_EQ(fx->effectLink.id, 4321);
  }
}

// Reads into an object that already has an angle, which needs the header and body to be read by
// hand instead of through Read, since that makes a new object.
TEST_F(FxRecords, ABaseRecordBelowVersionFourSetsTheAngleToZero) {
  WavesRecord r;
  r.tail = Tail(3);
  ArchiveWriter w;
  WriteWaves(w, r);
  DS_WavesFX fx;
  // A new object has the angle 0 anyway, so only a start at 25 can show that reading an older base
  // record resets the angle rather than leaving it alone.
  fx.angle.SetValue(25);
  ResourceBuffer buffer;
  const std::vector<uint8_t> bytes = w.TakeData();
  buffer.SetMemory(bytes);
  DS_IOF_Archive archive(&buffer);
  qvk_string name;
  uint32_t version = 0;
  // The header must be read before the body: it moves the stream past the class name and gives the
  // version that ReadBody needs to know which fields follow.
  ASSERT_TRUE(archive.ReadClassHeader(name, version));
  fx.ReadBody(archive, version);
  EXPECT_EQ(fx.angle.value, 0u);
  // Value and result are separate fields, so both must have been reset: clearing the value alone
  // would leave the angle in use at about 1.5708.
  EXPECT_EQ(fx.angle.result, 0.0f);
}

TEST_F(FxRecords, EveryEffectClassIsRegisteredButTheUnderwaterEffectIsNot) {
  const auto& registry = FamilyRegistry<DS_ABObj_Constructor>();
  // Goes through the shared name list, so a name added there without a registered reader fails
  // here with that name in the message.
  for (const char16_t* name : fx_testing::kEffectClassNames) {
    const auto* reader = registry.Find(name);
    ASSERT_NE(reader, nullptr) << platform::Utf8FromUtf16(name);
    const auto object = reader->CreateDefault();
    const auto* fx = dynamic_cast<const DS_FX_Constructor*>(object.get());
    ASSERT_NE(fx, nullptr);
    // The default object must report the name it was found under; otherwise two names could lead
    // to one class without notice.
    EXPECT_EQ(fx->ClassName(), std::u16string_view(name));
  }
  // Its record is read by whoever owns the effect, through ReadClassHeader and ReadBody, as the
  // underwater test below does. Reading it as a scene object by name is not expected to work.
  EXPECT_EQ(registry.Find(u"DS_UnderwaterFX"), nullptr);
}

// ---- the kinds drawn now ------------------------------------------------------------------------------------

TEST_F(FxRecords, Waves) {
  // The raw numbers differ from one another, so two fields read in the wrong order show up as
  // wrong values.
  WavesRecord r{70, 90, 30, 1, Tail()};
  for (const uint32_t v : {1u, kNewer}) {
    auto fx = Read<DS_WavesFX>([&](ArchiveWriter& w) { WriteWaves(w, r, v); });
    ASSERT_TRUE(fx);
    // 70 * 0.00025 is 0.0175. The wave length also has an offset: 90 * 0.0005 + 0.001 is 0.046, so
    // a stored zero would still give 0.001.
    EXPECT_FLOAT_EQ(fx->amplitude.result, 70 * 0.00025f);
    EXPECT_FLOAT_EQ(fx->waveLength.result, 90 * 0.0005f + 0.001f);
    EXPECT_EQ(fx->directionDegrees.value, 30u);
    EXPECT_EQ(fx->reverse.value, 1);
    ExpectTail(*fx);
  }
}

// Takes the owner's path: header first, then the body into an object the caller made. There is no
// sentinel here, so only the stream's failure flag and the field values tell whether the body was
// read rightly.
TEST_F(FxRecords, UnderwaterIsReadByItsOwnerThroughItsBody) {
  UnderwaterRecord r{70, 90, Tail()};
  ArchiveWriter w;
  WriteUnderwater(w, r);
  const std::vector<uint8_t> bytes = w.TakeData();
  ResourceBuffer buffer;
  buffer.SetMemory(bytes);
  DS_IOF_Archive archive(&buffer);
  qvk_string name;
  uint32_t version = 0;
  ASSERT_TRUE(archive.ReadClassHeader(name, version));
  EXPECT_EQ(name, u"DS_UnderwaterFX");
  DS_UnderwaterFX fx;
  fx.ReadBody(archive, version);
  EXPECT_FALSE(archive.stream->Failed());
  // The scales are not those of DS_WavesFX: the amplitude has half its factor (70 gives 0.00875),
  // and the wave length four times its factor with the same offset (90 gives 0.181).
  EXPECT_FLOAT_EQ(fx.amplitude.result, 70 * 0.000125f);
  EXPECT_FLOAT_EQ(fx.waveLength.result, 90 * 0.002f + 0.001f);
  ExpectTail(fx);
}

TEST_F(FxRecords, Water) {
  WaterRecord r{1, 2, 3, 4, 50, 60, 70, 0x00102030, {u"water.png", 5}, Tail()};
  for (const uint32_t v : {1u, kNewer}) {
    auto fx = Read<DS_WaterFX>([&](ArchiveWriter& w) { WriteWater(w, r, v); });
    ASSERT_TRUE(fx);
    // The four parameters have four different factors: raw 1, 2, 3 and 4 become 0.0001, 0.002,
    // 0.00075 and 0.003. Exchanging two of them would change the results.
    EXPECT_FLOAT_EQ(fx->p1.result, 0.0001f);
    EXPECT_FLOAT_EQ(fx->p2.result, 0.002f);
    EXPECT_FLOAT_EQ(fx->p3.result, 0.00075f);
    EXPECT_FLOAT_EQ(fx->p4.result, 0.003f);
    EXPECT_EQ(fx->flowDegrees.value, 50u);
    EXPECT_FLOAT_EQ(fx->shadows.result, 0.6f);
    EXPECT_FLOAT_EQ(fx->lightHeight.result, 7.0f);
    EXPECT_EQ(fx->colour.value, 0x00102030u);
    EXPECT_EQ(fx->bumpLink.path, u"water.png");
    EXPECT_EQ(fx->bumpLink.id, 5);
    // ExpectTail accepts whatever scale the object has, so the water's own speed scale is pinned
    // here; speed 60 then gives 1.2.
    EXPECT_FLOAT_EQ(fx->speed.scale, 0.02f);
    ExpectTail(*fx);
  }
}

TEST_F(FxRecords, Blur) {
  BlurRecord r{12, 3, Tail()};
  for (const uint32_t v : {1u, kNewer}) {
    auto fx = Read<DS_BlureFX>([&](ArchiveWriter& w) { WriteBlur(w, r, v); });
    ASSERT_TRUE(fx);
    EXPECT_EQ(fx->radius.value, 12u);
    EXPECT_EQ(fx->waveKind.value, 3);
    // Pins the blur's own speed scale, with which the stored speed of 60 gives 2.4.
    EXPECT_FLOAT_EQ(fx->speed.scale, 0.04f);
    ExpectTail(*fx);
  }
}

TEST_F(FxRecords, FireOfEveryVersion) {
  FireRecord r;
  // Negative numbers, from -1 down to -12, cannot be mistaken for the positive region that Tail
  // puts into the base part.
  for (int i = 0; i < 12; ++i) r.region[static_cast<size_t>(i)] = -1.0f - static_cast<float>(i);
  r.colourA = 0x00112233;
  r.colourB = 0x00445566;
  r.storedInt = 5;
  r.pattern = {u"p.png", 1};
  r.noise = {u"n.png", 2};
  // Differs both from the fire's own integer 5 and from the -9 in Tail, so the check below shows
  // which of the three reached the base field.
  r.baseStoredInt = 77;
  r.density = 150;
  r.brightness = 30;
  r.patternScale = 200;
  r.tail = Tail(2);  // a fire of version 2 came with a base record that had no region
  for (const uint32_t v : {1u, 2u, 3u, kNewer}) {
    SCOPED_TRACE(v);
    auto fx = Read<DS_FireFX>([&](ArchiveWriter& w) { WriteFire(w, r, v); });
    ASSERT_TRUE(fx);
    // The base part is checked field by field because ExpectTail does not suit a version 2 fire:
    // the fire record itself then supplies the region and the stored integer, where ExpectTail
    // would expect zeros for a base record of version 2.
    EXPECT_EQ(fx->speed.value, 60u);
    EXPECT_EQ(fx->maskGuid, kMask);
    EXPECT_EQ(fx->name, u"effect");
    // A version 1 fire brings none of the values set above for these fields, so the object shows
    // its defaults, such as pattern 93 and noise 8. The remaining checks are for the values from
    // the record and are skipped.
    if (v == 1) {
      EXPECT_EQ(fx->colourA.value, 0x0000FFFFu);
      EXPECT_EQ(fx->colourB.value, 0x000000FFu);
      EXPECT_EQ(fx->patternLink.id, 93);
      EXPECT_EQ(fx->noiseLink.id, 8);
      EXPECT_FLOAT_EQ(fx->density.result, 0.0f);
      EXPECT_FLOAT_EQ(fx->brightness.result, 0.3f);
      continue;
    }
    EXPECT_EQ(fx->colourA.value, 0x00112233u);
    EXPECT_EQ(fx->colourB.value, 0x00445566u);
    EXPECT_EQ(fx->fireInt.value, 5);
    EXPECT_EQ(fx->patternLink.path, u"p.png");
    EXPECT_EQ(fx->noiseLink.path, u"n.png");
    // Stored 150 gives a density of 0.5, 30 a brightness of 0.6 and 200 a pattern scale of 2.0.
    EXPECT_FLOAT_EQ(fx->density.result, 0.5f);
    EXPECT_FLOAT_EQ(fx->brightness.result, 0.6f);
    EXPECT_FLOAT_EQ(fx->patternScale.result, 2.0f);
    // Only version 2 carries the region and the base's stored integer itself.
    EXPECT_EQ(fx->region.corners[0].value.x, v == 2 ? -1.0f : 0.0f);
    // From version 3 on the integer is left to the base record. That one is written at version 2,
    // which lacks it, so the field stays 0.
    EXPECT_EQ(fx->storedInt.value, v == 2 ? 77 : 0);
  }
}

// ---- the kinds drawn later: their records --------------------------------------------------------------------

TEST_F(FxRecords, PatternBrushAndItsSecondName) {
  PatternBrushRecord r{{u"tile.png", 3}, 1, 1, 45, 50, 20, 30, Tail()};
  for (const uint32_t v : {1u, kNewer}) {
    auto plain = Read<DS_PatternBrush>([&](ArchiveWriter& w) { WritePatternBrush(w, r, v); });
    // The second name has two version arguments in its writer; both follow v, so they rise
    // together.
    auto second = Read<DS_PatternBrushC>([&](ArchiveWriter& w) { WritePatternBrushC(w, r, v, v); });
    // Both objects are checked through the plain brush's type. A failed read gives a null pointer,
    // which the assertion inside the loop catches before it is used; the unique pointers keep the
    // objects alive for the loop.
    for (DS_PatternBrush* fx : {plain.get(), static_cast<DS_PatternBrush*>(second.get())}) {
      ASSERT_NE(fx, nullptr);
      EXPECT_EQ(fx->pattern.path, u"tile.png");
      EXPECT_EQ(fx->flipVertical.value, 1);
      EXPECT_EQ(fx->flipHorizontal.value, 1);
      EXPECT_EQ(fx->rotation.value, 45u);
      EXPECT_FLOAT_EQ(fx->size.result, 0.5f);
      // The horizontal offset changes its sign on reading and the vertical one does not: 20
      // becomes -0.2 and 30 becomes 0.3.
      EXPECT_FLOAT_EQ(fx->offsetX.result, -0.2f);
      EXPECT_FLOAT_EQ(fx->offsetY.result, 0.3f);
      ExpectTail(*fx);
    }
  }
  // The copy for rendering of the second name is a plain pattern brush.
  auto second = Read<DS_PatternBrushC>([&](ArchiveWriter& w) { WritePatternBrushC(w, r); });
  ASSERT_TRUE(second);
  // The copy reports the plain name, so code that works on copies cannot tell by class name which
  // of the two was stored.
  EXPECT_EQ(second->Clone()->ClassName(), u"DS_PatternBrush");
}

TEST_F(FxRecords, BackgroundCopyBeforeAndAfterItsSource) {
  BackgroundCopyRecord r{{1, 2, 3, 4, 64, -5}, 1, 0, kSource, Tail()};
  for (const uint32_t v : {1u, 2u, kNewer}) {
    auto fx = Read<DS_BackgroundCopy>([&](ArchiveWriter& w) { WriteBackgroundCopy(w, r, v); });
    ASSERT_TRUE(fx);
    EXPECT_EQ(fx->placement.bottom.value, 4);
    EXPECT_EQ(fx->placement.extra1.value, 64);
    EXPECT_EQ(fx->placement.extra2.value, -5);
    EXPECT_EQ(fx->addOneToV.value, 1);
    // The source came with version 2. An older record leaves the null GUID, although the struct
    // has one set.
    EXPECT_EQ(fx->source.value, v >= 2 ? kSource : GUID_NULL);
    ExpectTail(*fx);
  }
}

TEST_F(FxRecords, EraseLayerTakesItsModeFromTheBaseRecord) {
  // The constructor sets mode 2, which is also the mode in Tail.
  EXPECT_EQ(DS_EraseLayerFX().mode.value, 2);
  EraseLayerRecord r{1, Tail()};
  // With Tail's mode 2 a reader that ignored the stored mode would pass unnoticed; 0 differs from
  // the default. ExpectTail is not called afterwards because it expects 2.
  r.tail.fx.mode = 0;
  auto fx = Read<DS_EraseLayerFX>([&](ArchiveWriter& w) { WriteEraseLayer(w, r); });
  ASSERT_TRUE(fx);
  EXPECT_EQ(fx->invert.value, 1);
  EXPECT_EQ(fx->mode.value, 0);
}

TEST_F(FxRecords, LightEffects) {
  LightRecord light{70, 2, Tail()};
  for (const uint32_t v : {1u, kNewer}) {
    auto fx = Read<DS_LightFX>([&](ArchiveWriter& w) { WriteLight(w, light, v); });
    ASSERT_TRUE(fx);
    EXPECT_FLOAT_EQ(fx->strength.result, 0.7f);
    EXPECT_EQ(fx->flicker.value, 2);
    ExpectTail(*fx);
  }
  // Blend 3 of the oldest records meant the sum, drawn by effect 190.
  Light2Record second{30, 1, 3, 0x00ABCDEF, 1, Tail()};
  // The same struct is written at each version, so the differences below come from the version
  // alone.
  for (const uint32_t v : {1u, 2u, 3u, kNewer}) {
    SCOPED_TRACE(v);
    auto fx = Read<DS_LightFX_II>([&](ArchiveWriter& w) { WriteLight2(w, second, v); });
    ASSERT_TRUE(fx);
    EXPECT_FLOAT_EQ(fx->strength.result, 0.3f);
    EXPECT_EQ(fx->flicker.value, 1);
    // In a version 1 record the stored 3 becomes blend 4 and the effect id 4321 is replaced by
    // 190. From version 2 on both are taken as stored.
    EXPECT_EQ(fx->blend.value, v < 2 ? 4 : 3);
    EXPECT_EQ(fx->effectLink.id, v < 2 ? 190 : 4321);
    EXPECT_EQ(fx->colour.value, 0x00ABCDEFu);
    // The mode selector came with version 3; earlier records leave it at 0.
    EXPECT_EQ(fx->modeSelector.value, v >= 3 ? 1 : 0);
  }
  // The last member is the version of the light record held inside, kept at 1 while the version of
  // the wave record around it changes.
  LightWaveRecord wave{{1, 2, 3}, {4, 5, 6}, 40, 1, second, 1};
  for (const uint32_t v : {1u, 2u, kNewer}) {
    SCOPED_TRACE(v);
    auto fx = Read<DS_LightWaveFX>([&](ArchiveWriter& w) { WriteLightWave(w, wave, v); });
    ASSERT_TRUE(fx);
    EXPECT_EQ(fx->pointB.value.z, 6.0f);
    EXPECT_EQ(fx->waveWidth.value, 40u);
    EXPECT_EQ(fx->oneWay.value, v >= 2 ? 1 : 0);
    // The light record is read with its own version, 1 here.
    EXPECT_EQ(fx->effectLink.id, 190);
    // Even with the newest wave record the blend is converted from 3 to 4, since the conversion
    // goes by the inner version.
    EXPECT_EQ(fx->blend.value, 4);
    EXPECT_FLOAT_EQ(fx->speed.scale, 0.02f);
  }
}

TEST_F(FxRecords, ColourEffects) {
  ColorShiftRecord shift{1, 10, 20, 30, 40, Tail()};
  for (const uint32_t v : {1u, kNewer}) {
    auto fx = Read<DS_ColorShiftFX>([&](ArchiveWriter& w) { WriteColorShift(w, shift, v); });
    ASSERT_TRUE(fx);
    EXPECT_EQ(fx->waveKind.value, 1);
    EXPECT_FLOAT_EQ(fx->hueAmplitude.result, 0.05f);
    EXPECT_FLOAT_EQ(fx->hueOffset.result, 0.2f);
    // Both changes follow raw / 100 - 1: 30 gives -0.7 and 40 gives -0.6. The hue fields have
    // plain factors, 10 giving 0.05 and 20 giving 0.2.
    EXPECT_FLOAT_EQ(fx->saturationChange.result, -0.7f);
    EXPECT_FLOAT_EQ(fx->valueChange.result, -0.6f);
    ExpectTail(*fx);
  }
  SaturationWaveRecord sweep{3, 40, 80, 90, 25, Tail()};
  for (const uint32_t v : {1u, kNewer}) {
    auto wave = Read<DS_SaturationWaveFX>([&](ArchiveWriter& w) { WriteSaturationWave(w, sweep, v); });
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->waveKind.value, 3);
    EXPECT_FLOAT_EQ(wave->amount.result, 0.8f);
    EXPECT_EQ(wave->sweep.value, 90u);
    EXPECT_NEAR(wave->sweep.direction.y, 1.0f, 1e-6f);  // the vectors follow the stored degrees
    EXPECT_EQ(wave->bandWidth.value, 25u);
    ExpectTail(*wave);
    // The uniform saturation is written from the same struct as the wave, so the band width must
    // arrive in both classes.
    auto uniform = Read<DS_SaturationFX>([&](ArchiveWriter& w) { WriteSaturation(w, sweep, v); });
    ASSERT_TRUE(uniform);
    EXPECT_EQ(uniform->bandWidth.value, 25u);
    EXPECT_FLOAT_EQ(uniform->speed.scale, 0.1f);
  }
  // The saturation effect's copy for rendering stays a saturation effect.
  EXPECT_EQ(DS_SaturationFX().bandWidth.value, 0u);
  // The cast gives null if the copy is of another class. Both temporaries live until the end of
  // the statement, so the pointer is valid while it is compared.
  EXPECT_NE(dynamic_cast<DS_SaturationFX*>(DS_SaturationFX().Clone().get()), nullptr);

  // The four stored colour parts are made up and do not belong to hue 200, saturation 50 and
  // brightness 75. This lets the checks below tell a colour kept from the record from one worked
  // out anew.
  DayToNightRecord night{0x00102030, 200, 50, 75, {0.1f, 0.2f, 0.3f, 0.4f}, 100, Tail()};
  for (const uint32_t v : {1u, kNewer}) {
    auto fx = Read<DS_DayToNight>([&](ArchiveWriter& w) { WriteDayToNight(w, night, v); });
    ASSERT_TRUE(fx);
    EXPECT_EQ(fx->multiplyColour.value, 0x00102030u);
    EXPECT_EQ(fx->softLight.hue.value, 200u);
    EXPECT_EQ(fx->softLight.colour[3], 0.4f);  // as stored
    EXPECT_FLOAT_EQ(fx->desaturation.result, 1.0f);
    ExpectTail(*fx);
    // The copy derives its soft-light colour from hue, saturation and brightness.
    SmartColorHSB derived;
    // Serves as the reference: the copy must arrive at the same colour from the same three
    // numbers, while the object that was read keeps the stored one.
    derived.SetHSB(200, 50, 75);
    const auto copy = fx->Clone();
    EXPECT_EQ(static_cast<DS_DayToNight&>(*copy).softLight.colour, derived.colour);
  }
}

TEST_F(FxRecords, MoveConvertsItsOldRecords) {
  MoveRecord r{0, 7, 40, 90, Tail()};
  for (const uint32_t v : {1u, 2u, 3u, kNewer}) {
    SCOPED_TRACE(v);
    auto fx = Read<DS_MoveFX>([&](ArchiveWriter& w) { WriteMove(w, r, v); });
    ASSERT_TRUE(fx);
    EXPECT_EQ(fx->amount.value, 40u);
    EXPECT_EQ(fx->directionDegrees.value, 90u);
    // Records below version 3 get wave kind 3. The struct holds 0, so the two cases cannot be
    // confused.
    EXPECT_EQ(fx->waveKind.value, v < 3 ? 3 : 0);
    // Version 1 has one amount for both ways.
    EXPECT_EQ(fx->backward.value, v < 2 ? 40u : 7u);
    // For version 1 the backward movement takes over the amount's result as well as its raw 40.
    // Later versions scale their own number: 7 * 0.0002 is 0.0014.
    EXPECT_FLOAT_EQ(fx->backward.result, v < 2 ? fx->amount.result : 7 * 0.0002f);
    EXPECT_TRUE(fx->QueryFlag36());
    ExpectTail(*fx);
  }
}

TEST_F(FxRecords, WaterfallAndClouds) {
  WaterfallRecord fall{10, 4, 20, 30, 40, {u"noise.png", 9}, 0x00FF0000, 1, 25, 270, Tail()};
  for (const uint32_t v : {1u, kNewer}) {
    auto fx = Read<DS_WaterfallFX>([&](ArchiveWriter& w) { WriteWaterfall(w, fall, v); });
    ASSERT_TRUE(fx);
    // The opacity runs backwards: a stored 10 gives 0.9.
    EXPECT_FLOAT_EQ(fx->layerOpacity.result, 0.9f);
    EXPECT_EQ(fx->layerCount.value, 4u);
    EXPECT_FLOAT_EQ(fx->noiseAmount.result, 0.002f);
    EXPECT_FLOAT_EQ(fx->threshold.result, 0.96f);
    EXPECT_EQ(fx->noiseImage.path, u"noise.png");
    EXPECT_EQ(fx->hide.value, 1);
    EXPECT_FLOAT_EQ(fx->amount.result, 0.1f);
    EXPECT_EQ(fx->directionDegrees.value, 270u);
    ExpectTail(*fx);
  }
  CloudRecord cloud{1, 2, {u"c.png", 1}, {u"d.png", 2}, 10, 20, 50, 4, 30, 1, 10, 50, 5, 90, Tail()};
  for (const uint32_t v : {1u, kNewer}) {
    auto fx = Read<DS_CloudFX>([&](ArchiveWriter& w) { WriteCloud(w, cloud, v); });
    ASSERT_TRUE(fx);
    EXPECT_EQ(fx->colour2.value, 2u);
    EXPECT_EQ(fx->secondImage.path, u"d.png");
    EXPECT_FLOAT_EQ(fx->threshold.result, 1.2f);
    EXPECT_FLOAT_EQ(fx->perspectiveS.result, 2.0f);
    EXPECT_FLOAT_EQ(fx->perspectiveH.result, 1.0f);
    EXPECT_FLOAT_EQ(fx->perspectiveV.result, 0.3f);
    EXPECT_EQ(fx->perspectiveFlip.value, 1);
    EXPECT_FLOAT_EQ(fx->perspectiveFifth.result, 2.0f);
    EXPECT_FLOAT_EQ(fx->perspectiveSixth.result, 0.5f);
    // The clouds have their own zoom scale, which ExpectTail would accept unseen: 80 * 0.008 is
    // 0.64.
    EXPECT_FLOAT_EQ(fx->zoom.result, 80 * 0.008f);
    ExpectTail(*fx);
  }
}

TEST_F(FxRecords, RadialEffectsAndTheirConversions) {
  const Point3 centre{100.0f, 50.0f, 0.0f};
  ExpandRecord expand{60, 20, 1, centre, Tail()};
  BendRecord bend{60, 20, 30, 1, centre, Tail()};
  for (const uint32_t v : {1u, 2u, kNewer}) {
    SCOPED_TRACE(v);
    auto e = Read<DS_ExpandFX>([&](ArchiveWriter& w) { WriteExpand(w, expand, v); });
    auto b = Read<DS_BendFX>([&](ArchiveWriter& w) { WriteBend(w, bend, v); });
    ASSERT_TRUE(e && b);
    // Version 1 gives each class its own fixed wave kind, 3 for expand and 4 for bend. The 1 in
    // the structs is used from version 2 on.
    EXPECT_EQ(e->waveKind.value, v < 2 ? 3 : 1);
    EXPECT_EQ(b->waveKind.value, v < 2 ? 4 : 1);
    // The same raw 60 means different amounts: 0.3 for the expand and 0.6 for the bend.
    EXPECT_FLOAT_EQ(e->forward.result, 0.3f);
    EXPECT_FLOAT_EQ(b->bend.result, 0.6f);
    EXPECT_EQ(e->centre.value.x, 100.0f);
    EXPECT_EQ(b->centre.value.y, 50.0f);
    ExpectTail(*e);
    ExpectTail(*b);
  }
  RadialWaveRecord radial{70, 80, 90, 1, centre, Tail()};
  for (const uint32_t v : {1u, 2u, 3u, kNewer}) {
    auto fx = Read<DS_RadialWaveFX>([&](ArchiveWriter& w) { WriteRadialWave(w, radial, v); });
    ASSERT_TRUE(fx);
    // Version 1 leaves amplitude, aspect and reverse at their defaults, while the centre and the
    // base part arrive from version 1 on. No expectation changes between versions 2 and 3.
    EXPECT_EQ(fx->amplitude.value, v >= 2 ? 70u : 50u);
    EXPECT_FLOAT_EQ(fx->aspect.result, v >= 2 ? 115.0f : 75.0f);
    EXPECT_EQ(fx->reverse.value, v >= 2 ? 1 : 0);
    EXPECT_EQ(fx->centre.value.x, 100.0f);
    ExpectTail(*fx);
  }
  RotationRecord rotation{500, 30, 1, 1, 90, centre, Tail()};
  for (const uint32_t v : {1u, 2u, kNewer}) {
    auto fx = Read<DS_RotationFX>([&](ArchiveWriter& w) { WriteRotation(w, rotation, v); });
    ASSERT_TRUE(fx);
    EXPECT_FLOAT_EQ(fx->ellipseRatio.result, 0.5f);
    EXPECT_EQ(fx->axisAngle.value, 30u);
    EXPECT_EQ(fx->fixedAngle.value, v >= 2 ? 1 : 0);
    // Stored degrees become radians: 90 gives 1.5707963. Version 1 has no start angle and leaves
    // 0.
    EXPECT_FLOAT_EQ(fx->startAngle.result, v >= 2 ? 1.5707963f : 0.0f);
    ExpectTail(*fx);
  }
}

TEST_F(FxRecords, LineEffectsAndTheirConversions) {
  const Point3 centre{10.0f, 20.0f, 0.0f};
  // Version 1 stored an old direction in place of the wave kind and one amount.
  struct Case {
    // The row gives what goes into the record (version and third) and what must come out: a is the
    // forward amount, c the backward amount and kind the wave kind.
    uint32_t version;
    // Takes the place of the wave kind in the record. In a version 1 row it is read as the old
    // direction.
    int32_t third;
    uint32_t a, c;
    int kind;
  } cases[] = {{1, 0, 50, 0, 3}, {1, 1, 0, 50, 3}, {1, 5, 50, 50, 3},
               {2, 2, 50, 0, 2}, {3, 2, 50, 9, 2}, {kNewer, 2, 50, 9, 2}};
  // In version 1 the single amount of 50 goes forward for direction 0, backward for 1 and both
  // ways for 5, with wave kind 3 throughout. Version 2 keeps the stored kind but still gives
  // backward 0, although the struct holds 9; from version 3 on the 9 arrives.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    PerspectiveRecord r{50, 3, c.third, 9, 45, centre, Tail()};
    auto fx = Read<DS_PerspectiveFX>([&](ArchiveWriter& w) { WritePerspective(w, r, c.version); });
    ASSERT_TRUE(fx);
    EXPECT_EQ(fx->forward.value, c.a);
    EXPECT_EQ(fx->backward.value, c.c);
    EXPECT_FLOAT_EQ(fx->backward.result, static_cast<float>(c.c) * 0.002f);
    EXPECT_EQ(fx->waveKind.value, c.kind);
    EXPECT_FLOAT_EQ(fx->gain.result, 30.0f);
    EXPECT_EQ(fx->direction.value, 45u);
    EXPECT_EQ(fx->centre.value.y, 20.0f);
    ExpectTail(*fx);
  }
  TurnRecord turn{10, 20, 0, 30, 200, 60, centre, Tail()};
  for (const uint32_t v : {1u, 2u, kNewer}) {
    SCOPED_TRACE(v);
    auto fx = Read<DS_TurnFX>([&](ArchiveWriter& w) { WriteTurn(w, turn, v); });
    ASSERT_TRUE(fx);
    // From version 2 on the ranges are scaled by 0.004: 10 gives 0.04 and 20 gives 0.08. Version 1
    // ignores both numbers and the wave kind, and leaves 0.2, 0.2 and kind 3.
    EXPECT_FLOAT_EQ(fx->backwardRange.result, v >= 2 ? 0.04f : 0.2f);
    EXPECT_FLOAT_EQ(fx->forwardRange.result, v >= 2 ? 0.08f : 0.2f);
    EXPECT_EQ(fx->waveKind.value, v >= 2 ? 0 : 3);
    EXPECT_FLOAT_EQ(fx->tilt.result, 30 * 0.017453292f);
    EXPECT_FLOAT_EQ(fx->k1.result, 2.0f);
    // The plane record stores tilt, k1, direction and centre but no k2, so this checks what the
    // object holds without a stored number for it.
    EXPECT_FLOAT_EQ(fx->k2.result, 0.8f);
    EXPECT_EQ(fx->direction.value, 60u);
    ExpectTail(*fx);
  }
  StretchRecord stretch{2, 10, 20, 120, centre, Tail()};
  for (const uint32_t v : {1u, kNewer}) {
    auto fx = Read<DS_StretchFX>([&](ArchiveWriter& w) { WriteStretch(w, stretch, v); });
    ASSERT_TRUE(fx);
    EXPECT_EQ(fx->waveKind.value, 2);
    EXPECT_FLOAT_EQ(fx->backward.result, 0.2f);
    EXPECT_EQ(fx->direction.value, 120u);
    ExpectTail(*fx);
  }
  // The number 20 before the last three values is the tilt and 150 is k1; both belong to the plane
  // record that the newer versions hold inside.
  CausticRecord caustic{40, 100, 300, 0x00010203, 3, 1, 50, 20, 150, 80, centre, Tail()};
  for (const uint32_t v : {1u, 2u, kNewer}) {
    SCOPED_TRACE(v);
    auto fx = Read<DS_CausticFX>([&](ArchiveWriter& w) { WriteCaustic(w, caustic, v); });
    ASSERT_TRUE(fx);
    EXPECT_FLOAT_EQ(fx->brightness.result, 10.0f);
    EXPECT_FLOAT_EQ(fx->scaleY.result, 3.0f);
    EXPECT_EQ(fx->blendMode.value, 3);
    EXPECT_EQ(fx->layerMode.value, 1);
    EXPECT_FLOAT_EQ(fx->power.result, 3.5f);
    // Version 1 ends with a line record: tilt and k1 keep their defaults.
    EXPECT_EQ(fx->tilt.value, v >= 2 ? 20u : 0u);
    // The direction is found in the line record as well as in the plane record, so the next check
    // is the same for both versions.
    EXPECT_FLOAT_EQ(fx->k1.result, v >= 2 ? 1.5f : 1.0f);
    EXPECT_EQ(fx->direction.value, 80u);
    ExpectTail(*fx);
  }
}

TEST_F(FxRecords, DistortionsAndBump) {
  const Point3 centre{30.0f, 40.0f, 0.0f};
  VardakLinearRecord linear{20, 50, 90, {5.0f, 6.0f, 7.0f}, 100, 180, Tail()};
  for (const uint32_t v : {1u, 2u, kNewer}) {
    SCOPED_TRACE(v);
    auto fx = Read<DS_VardakLinear>([&](ArchiveWriter& w) { WriteVardakLinear(w, linear, v); });
    ASSERT_TRUE(fx);
    EXPECT_EQ(fx->tilt.value, v >= 2 ? 20u : 0u);
    EXPECT_FLOAT_EQ(fx->factor.result, v >= 2 ? 0.5f : 1.0f);
    EXPECT_EQ(fx->lineDirection.value, v >= 2 ? 90u : 0u);
    EXPECT_EQ(fx->pivot.value.z, v >= 2 ? 7.0f : 0.0f);
    // The flag tells a missing pivot from one stored at the origin: after a version 1 record the
    // coordinates are zero in either case.
    EXPECT_EQ(fx->hasPivot, v >= 2);
    EXPECT_FLOAT_EQ(fx->amount.result, 0.2f);
    ExpectTail(*fx);
  }
  VardakRadialRecord radial{60, 1, centre, Tail()};
  for (const uint32_t v : {1u, 2u, kNewer}) {
    auto fx = Read<DS_VardakRadial>([&](ArchiveWriter& w) { WriteVardakRadial(w, radial, v); });
    ASSERT_TRUE(fx);
    EXPECT_FLOAT_EQ(fx->amplitude.result, 0.3f);
    // The orientation came with version 2; the amplitude and the centre are read from version 1
    // on.
    EXPECT_EQ(fx->orientation.value, v >= 2 ? 1 : 0);
    EXPECT_EQ(fx->centre.value.y, 40.0f);
    ExpectTail(*fx);
  }
  VardakVorticalRecord vortex{100, 30, 1, 20, centre, Tail()};
  for (const uint32_t v : {1u, kNewer}) {
    auto fx = Read<DS_VardakVortical>([&](ArchiveWriter& w) { WriteVardakVortical(w, vortex, v); });
    ASSERT_TRUE(fx);
    // The deformation and the amplitude both come out as 0.1, but from raw 100 and 20 with
    // different factors (0.001 and 0.005). If the two were exchanged, the results would be 0.02
    // and 0.5.
    EXPECT_FLOAT_EQ(fx->deformation.result, 0.1f);
    EXPECT_EQ(fx->ellipseAngle.value, 30u);
    EXPECT_EQ(fx->reverse.value, 1);
    EXPECT_FLOAT_EQ(fx->amplitude.result, 0.1f);
    ExpectTail(*fx);
  }
  HeatDistortionRecord heat{1000, 50, 100, 10, 150, 45, centre, Tail()};
  for (const uint32_t v : {1u, 2u, 3u, kNewer}) {
    SCOPED_TRACE(v);
    auto fx = Read<DS_HeatDistortion>([&](ArchiveWriter& w) { WriteHeatDistortion(w, heat, v); });
    ASSERT_TRUE(fx);
    EXPECT_FLOAT_EQ(fx->riseSpeed.result, 1.0f);
    EXPECT_FLOAT_EQ(fx->strength.result, 0.1f);
    EXPECT_FLOAT_EQ(fx->bumpScale.result, 0.1f);
    // Versions 1 and 2 carry no geometry: it stays unplaced, to be centred when loaded.
    EXPECT_EQ(fx->hasGeometry, v >= 3);
    EXPECT_EQ(fx->centre.value.x, v >= 3 ? 30.0f : 0.0f);
    EXPECT_EQ(fx->tilt.value, v >= 3 ? 10u : 0u);
    // Without geometry the direction is 90 and not 0, unlike the tilt and the centre.
    EXPECT_EQ(fx->direction.value, v >= 3 ? 45u : 90u);
    ExpectTail(*fx);
  }
  BumpRecord bump{0, 2, 50, {u"bump.png", 4}, 30, 60, 25, Tail()};
  for (const uint32_t v : {1u, kNewer}) {
    auto fx = Read<DS_BumpFX>([&](ArchiveWriter& w) { WriteBump(w, bump, v); });
    ASSERT_TRUE(fx);
    EXPECT_EQ(fx->animationKind.value, 0);
    EXPECT_EQ(fx->waveKind.value, 2);
    // A stored 50 gives an amount of 5.0, and below a stored 25 gives an animation speed of 0.5.
    EXPECT_FLOAT_EQ(fx->amount.result, 5.0f);
    EXPECT_EQ(fx->bumpImage.path, u"bump.png");
    EXPECT_EQ(fx->elevation.value, 30u);
    EXPECT_NEAR(fx->elevation.radians, 0.5235988f, 1e-6f);  // the angle's values follow
    EXPECT_EQ(fx->azimuth.value, 60u);
    EXPECT_FLOAT_EQ(fx->animationSpeed.result, 0.5f);
    ExpectTail(*fx);
  }
}

// ---- hand-written bytes, one record of each family ------------------------------------------------------------

class Bytes : public fx_records::FxBytesOf<Bytes> {};

// Checks the values that FxBase() puts into the hand-written records. They differ from those of
// Tail, and the angle of 50 gives about 3.1416.
void ExpectHandWrittenBase(const DS_FX_Constructor& fx) {
  EXPECT_EQ(fx.speed.value, 75u);
  EXPECT_EQ(fx.mode.value, 1);
  EXPECT_EQ(fx.maskGuid, kMask);
  EXPECT_EQ(fx.maskName, u"m");
  EXPECT_EQ(fx.maskFlag, 1);
  EXPECT_EQ(fx.effectLink.path, u"fx.dll");
  EXPECT_EQ(fx.effectLink.id, 66);
  EXPECT_FLOAT_EQ(fx.zoom.result, 0.8f);
  EXPECT_EQ(fx.region.corners[2].value.y, 2.0f);
  EXPECT_EQ(fx.storedInt.value, 8);
  EXPECT_FLOAT_EQ(fx.angle.result, 50 * 0.06283186f);
  EXPECT_EQ(fx.name, u"n");
}

// Shows the simplest layout: class name, version, the class's own fields, then the base record.
// ReadBytes expects the sentinel behind it, so the bytes from Done() must end with one.
TEST_F(FxRecords, HandWrittenWavesRecord) {
  auto fx = ReadBytes<DS_WavesFX>(Bytes()
                                      .Text(u"DS_WavesFX")
                                      .U32(1)
                                      .U32(100)  // amplitude raw
                                      .U32(20)   // wave length raw
                                      .U32(270)  // direction
                                      .I32(1)    // reverse
                                      .FxBase()
                                      .Done());
  ASSERT_TRUE(fx);
  // 100 * 0.00025 is 0.025, and 20 * 0.0005 + 0.001 is 0.011: the same scales as in the written
  // record above.
  EXPECT_FLOAT_EQ(fx->amplitude.result, 0.025f);
  EXPECT_FLOAT_EQ(fx->waveLength.result, 0.011f);
  EXPECT_EQ(fx->directionDegrees.value, 270u);
  EXPECT_EQ(fx->reverse.value, 1);
  ExpectHandWrittenBase(*fx);
}

// The centre is a record inside the record, with its own name and version. It stands after the
// class's fields and before the base, and its version 1 is independent of the outer 2.
TEST_F(FxRecords, HandWrittenCentreRecord) {
  auto fx = ReadBytes<DS_ExpandFX>(Bytes()
                                       .Text(u"DS_ExpandFX")
                                       .U32(2)
                                       .U32(40)  // forward raw
                                       .U32(10)  // backward raw
                                       .I32(2)   // wave kind
                                       .Text(u"DS_CentralBased")
                                       .U32(1)
                                       .F32(320)
                                       .F32(240)
                                       .F32(0)
                                       .FxBase()
                                       .Done());
  ASSERT_TRUE(fx);
  // Both ways share the factor 0.005: 40 gives 0.2 and 10 gives 0.05.
  EXPECT_FLOAT_EQ(fx->forward.result, 0.2f);
  EXPECT_FLOAT_EQ(fx->backward.result, 0.05f);
  EXPECT_EQ(fx->waveKind.value, 2);
  EXPECT_EQ(fx->centre.value.x, 320.0f);
  EXPECT_EQ(fx->centre.value.y, 240.0f);
  ExpectHandWrittenBase(*fx);
}

// The line record stores its direction first and then the three coordinates of the centre.
TEST_F(FxRecords, HandWrittenLineRecord) {
  auto fx = ReadBytes<DS_StretchFX>(Bytes()
                                        .Text(u"DS_StretchFX")
                                        .U32(1)
                                        .I32(1)   // wave kind
                                        .U32(30)  // A raw
                                        .U32(60)  // B raw
                                        .Text(u"DS_LineBased")
                                        .U32(1)
                                        .U32(90)  // direction
                                        .F32(5)
                                        .F32(6)
                                        .F32(7)
                                        .FxBase()
                                        .Done());
  ASSERT_TRUE(fx);
  EXPECT_EQ(fx->waveKind.value, 1);
  // A is the forward amount and B the backward one, each divided by 100, so the order of the two
  // fields matters.
  EXPECT_FLOAT_EQ(fx->forward.result, 0.3f);
  EXPECT_FLOAT_EQ(fx->backward.result, 0.6f);
  EXPECT_EQ(fx->direction.value, 90u);
  // The stored 90 degrees must also have set the direction vector, whose y is the sine of the
  // angle.
  EXPECT_NEAR(fx->direction.direction.y, 1.0f, 1e-6f);
  EXPECT_EQ(fx->centre.value.z, 7.0f);
  ExpectHandWrittenBase(*fx);
}

// The plane record puts tilt and k1 in front of the direction and centre that a line record holds.
TEST_F(FxRecords, HandWrittenTiltedPlaneRecord) {
  auto fx = ReadBytes<DS_TurnFX>(Bytes()
                                     .Text(u"DS_TurnFX")
                                     .U32(2)
                                     .U32(25)  // X raw
                                     .U32(75)  // Y raw
                                     .I32(4)   // wave kind
                                     .Text(u"DS_PerspectiveBased")
                                     .U32(1)
                                     .U32(60)   // tilt
                                     .U32(200)  // k1 raw
                                     .U32(180)  // direction
                                     .F32(1)
                                     .F32(2)
                                     .F32(3)
                                     .FxBase()
                                     .Done());
  ASSERT_TRUE(fx);
  // X is the backward range and Y the forward one, both times 0.004: 25 gives 0.1 and 75 gives
  // 0.3.
  EXPECT_FLOAT_EQ(fx->backwardRange.result, 0.1f);
  EXPECT_FLOAT_EQ(fx->forwardRange.result, 0.3f);
  EXPECT_EQ(fx->waveKind.value, 4);
  EXPECT_FLOAT_EQ(fx->tilt.result, 60 * 0.017453292f);
  EXPECT_FLOAT_EQ(fx->k1.result, 2.0f);
  EXPECT_EQ(fx->direction.value, 180u);
  EXPECT_EQ(fx->centre.value.x, 1.0f);
  ExpectHandWrittenBase(*fx);
}

// The fields of the movement are split: wave kind and backward amount are in the class's part, the
// forward amount and the direction in the direction record inside it.
TEST_F(FxRecords, HandWrittenDirectionRecord) {
  auto fx = ReadBytes<DS_MoveFX>(Bytes()
                                     .Text(u"DS_MoveFX")
                                     .U32(3)
                                     .I32(5)   // wave kind
                                     .U32(15)  // backward raw
                                     .Text(u"DS_DirectionBased")
                                     .U32(1)
                                     .U32(35)  // amount raw
                                     .U32(90)  // direction
                                     .FxBase()
                                     .Done());
  ASSERT_TRUE(fx);
  EXPECT_EQ(fx->waveKind.value, 5);
  // Both amounts use the factor 0.0002 although they come from different records: 15 gives 0.003
  // and 35 gives 0.007.
  EXPECT_FLOAT_EQ(fx->backward.result, 0.003f);
  EXPECT_FLOAT_EQ(fx->amount.result, 0.007f);
  EXPECT_EQ(fx->directionDegrees.value, 90u);
  ExpectHandWrittenBase(*fx);
}

}  // namespace
