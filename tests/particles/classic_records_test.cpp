// The records of the classic systems: every registered class read by class name at its newest and
// every older version (written with the archive writer), and one record of each family against bytes
// written out by hand from the record tables.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "archive_writer/records_classic.h"
#include "classic_test_util.h"
#include "core/archive_test_util.h"
#include "core/class_registry.h"
#include "particles/classic/burst_fountain_smoke.h"
#include "particles/classic/rain_on_glass.h"
#include "particles/classic/rays_of_light.h"
#include "particles/classic/splash_spray_smoke.h"
#include "particles/classic/stream_smoke_vortex.h"

namespace {

using archive_writer::ArchiveWriter;
using classic_test::ReadItem;
using classic_test::Written;

// Feeds serialized particle records to the readers and checks the fields of the objects that come
// back. Most tests fill an archive_writer record struct, turn it into bytes through Written and
// read it with ReadItem, so writer and reader are tested against each other; the later tests spell
// the bytes out, which catches a mistake both sides share. Records nest: class name, version, own
// fields, then the parent's record, ending with the common base. In the checks, `value` is the
// stored number and `result` is that number after its class's scaling.
const char16_t* const kClassicKeys[] = {
    u"QVK_BurstPtclSys",  u"QVK_FontainPtclSys", u"DS_PtclFire",       u"DS_WaterJet",      u"DS_LightBeams",
    u"DS_PtclSmoke",      u"DS_PtclFireStream",  u"QVK_SplashPtclSys", u"QVK_SprayPtclSys", u"DS_PtclFog",
    u"DS_BokehLights",    u"DS_PtclSmoke3",      u"DS_Shimmer",        u"DS_StreamPtclSys", u"DS_PtclSmoke2",
    u"QVK_VortexPtclSys", u"DS_RainOnGlass",     u"DS_RayOfLight"};

// Starts from the key list above and looks outwards to the registry, the text file and a created
// object, so a newly added class is covered only once its key is in that list.
TEST(ClassicRegistration, EveryKeyIsRegisteredAndOneThatArchivesHold) {
  RegisterClassicParticleSystems();
  RegisterClassicParticleSystems();  // a second call changes nothing
  std::set<std::string> listed;
  std::ifstream in(TESSAROLL_SOURCE_DIR "/tests/data/registry_keys.txt");
  // If the file cannot be opened the loop body never runs and the set stays empty, so every
  // listed.contains check below fails instead of passing silently.
  for (std::string line; std::getline(in, line);) {
    const std::string prefix = "SceneObjectRegistry\t";
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test;
    // what follows the tab is kept as the key.
    if (line.rfind(prefix, 0) == 0) listed.insert(line.substr(prefix.size()));
  }
  for (const char16_t* key : kClassicKeys) {
    const std::string name = platform::Utf8FromUtf16(key);
    EXPECT_NE(GetSceneObjectRegistry().Find(key), nullptr) << name;
    EXPECT_TRUE(listed.contains(name)) << name;
    std::unique_ptr<DS_ABObj_Constructor> item = CreateObjectByName<DS_ABObj_Constructor>(key);
    // ASSERT rather than EXPECT, because the next check dereferences the object.
    ASSERT_NE(item, nullptr) << name;
    EXPECT_EQ(item->GetKind(), 8);
  }
}

// Makes the common tail for the records below. The particle size of 21 is a marker: the base is
// read last, so finding 21 and the name again shows that the fields before it took up the right
// number of bytes. The base version stays at the writer's default, and tests of old layouts
// override it.
archive_writer::ControllerRecord Base(std::u16string name) {
  archive_writer::ControllerRecord base;
  base.item.name = std::move(name);
  base.appearance.particleSize = 21;
  return base;
}

// Writes one and the same burst at each version. The expectations switch on the version number, so
// a field that a version does not carry must come back at its default and not at the value set
// here.
TEST(ClassicRecords, BurstsAndFountainsOfEveryVersion) {
  archive_writer::BurstRecord b;
  b.point = {5.0f, 6.0f, 7.0f};
  // The numbers differ from one another so that two swapped fields show up in the checks.
  b.count = 9, b.speed = 10, b.range = 80, b.cone = 1, b.direction = 45, b.spread = 12;
  b.gravity = 4, b.gravityUpward = 0, b.mode = 1, b.radius = 33;
  b.base = Base(u"burst");
  for (uint32_t version = 1; version <= 4; ++version) {
    SCOPED_TRACE(testing::Message() << "burst version " << version);
    // records of the versions with gravity fields end with the old base layout, which carries neither
    // gravity nor curves (a newer base record would overwrite what the old fields set)
    b.base.version = version <= 3 ? 4 : 5;
    auto burst = ReadItem<QVK_BurstPtclSys>(Written([&](ArchiveWriter& w) { WriteBurst(w, b, version); }));
    ASSERT_TRUE(burst);
    EXPECT_EQ(burst->emitter.point.value, D3DXVECTOR3(5.0f, 6.0f, 7.0f));
    EXPECT_EQ(burst->count.value, 9u);
    // Raw speed is scaled by 4: 10 becomes 40.
    EXPECT_FLOAT_EQ(burst->particleSpeed.result, 40.0f);
    EXPECT_EQ(burst->range.value, 80u);
    EXPECT_EQ(burst->sector.value, 45u);
    EXPECT_EQ(burst->sector.spread.value, 12u);
    // versions 1-3 carry the gravity, 2 and later the mode and radius, 1 and 2 set the curve
    const ParticleAppearance& a = burst->appearance;
    // Raw gravity is scaled by 5: 4 becomes 20. Version 4 does not carry the field, so the result
    // stays 0 although the struct still holds 4.
    EXPECT_FLOAT_EQ(a.gravity.result, version <= 3 ? 20.0f : 0.0f);
    // The stored flag has the opposite sense to the field it fills: gravityUpward 0 is read as
    // gravityDirection 1. In version 4 the 0 is just the untouched default.
    EXPECT_EQ(a.gravityDirection.value, version <= 3 ? 1 : 0);
    EXPECT_EQ(a.flags & ParticleAppearance::kGravityOn, version <= 3 ? 1u : 0u);
    EXPECT_EQ(burst->emissionMode.value, version >= 2 ? 1 : 0);
    EXPECT_EQ(burst->startRadius.value, version >= 2 ? 33u : 0u);
    // Versions 1 and 2 give the opacity curve fixed points at 10 and 60. From version 3 on it
    // keeps 0 and 100, the values of a curve nobody has set.
    EXPECT_EQ(a.opacityCurve.growUntil.value, version <= 2 ? 10u : 0u);
    EXPECT_EQ(a.opacityCurve.shrinkFrom.value, version <= 2 ? 60u : 100u);
    EXPECT_EQ(a.particleSize.value, 21u);
    EXPECT_EQ(burst->name, u"burst");
  }
  archive_writer::FountainRecord f;
  f.rate = 40;
  f.burst = b;
  // The loop above left b.base.version at 5. It has to go back to 4 here, since a newer base
  // record would overwrite the gravity and curve that a version 1 fountain sets.
  f.burst.base.version = 4;
  for (uint32_t version : {1u, 2u}) {
    SCOPED_TRACE(testing::Message() << "fountain version " << version);
    auto fountain = ReadItem<QVK_FontainPtclSys>(Written([&](ArchiveWriter& w) { WriteFountain(w, f, version); }));
    ASSERT_TRUE(fountain);
    // Raw rates are multiplied by 0.2, so 40 gives 8.
    EXPECT_FLOAT_EQ(fountain->counter.rate.result, 8.0f);
    EXPECT_FLOAT_EQ(fountain->particleSpeed.result, 40.0f);
    EXPECT_EQ(fountain->sector.value, 45u);
    // the first fountains have no count, mode or radius, but gravity and the old curve
    EXPECT_EQ(fountain->count.value, version == 1 ? 0u : 9u);
    EXPECT_EQ(fountain->startRadius.value, version == 1 ? 0u : 33u);
    EXPECT_FLOAT_EQ(fountain->appearance.gravity.result, version == 1 ? 20.0f : 0.0f);
    EXPECT_EQ(fountain->appearance.opacityCurve.shrinkFrom.value, version == 1 ? 60u : 100u);
    EXPECT_EQ(fountain->name, u"burst");
  }
}

// Each preset wraps a complete fountain record: its own name, version and fields come first, then
// the fountain written by the shared callback. Wrong handling of a preset's own fields would
// therefore also garble the rate or name read after them.
TEST(ClassicRecords, FountainPresetsKeepTheirOwnFields) {
  archive_writer::FountainRecord f;
  f.rate = 300;
  f.burst.base = Base(u"preset");
  auto fountain = [&f](ArchiveWriter& w) { WriteFountain(w, f); };
  // The own fields are one signed number followed by three unsigned ones. Checking the first and
  // the last of them pins the order and the count.
  auto fire = ReadItem<DS_PtclFire>(Written([&](ArchiveWriter& w) {
    archive_writer::WritePreset(
        w, u"DS_PtclFire", 1, [](ArchiveWriter& o) { o.Int(-4).UInt(1).UInt(2).UInt(3); }, fountain);
  }));
  ASSERT_TRUE(fire);
  EXPECT_EQ(fire->storedInt.value, -4);
  EXPECT_EQ(fire->stored[2].value, 3u);
  // The usual factor of 0.2 applies to a preset as well: 300 x 0.2 = 60.
  EXPECT_FLOAT_EQ(fire->counter.rate.result, 60.0f);
  // the version of a preset's own record is not looked at: the water jet writes 0
  auto jet = ReadItem<DS_WaterJet>(
      Written([&](ArchiveWriter& w) { archive_writer::WritePreset(w, u"DS_WaterJet", 0, nullptr, fountain); }));
  ASSERT_TRUE(jet);
  EXPECT_EQ(jet->name, u"preset");
  auto beams = ReadItem<DS_LightBeams>(
      Written([&](ArchiveWriter& w) { archive_writer::WritePreset(w, u"DS_LightBeams", 7, nullptr, fountain); }));
  ASSERT_TRUE(beams);
  auto smoke = ReadItem<DS_PtclSmoke>(Written([&](ArchiveWriter& w) {
    archive_writer::WritePreset(
        w, u"DS_PtclSmoke", 1, [](ArchiveWriter& o) { o.UInt(17).UInt(80); }, fountain);
  }));
  ASSERT_TRUE(smoke);
  EXPECT_EQ(smoke->stored.value, 17u);
  EXPECT_FLOAT_EQ(smoke->wind.result, 300.0f);  // 80 x 10 - 500
  auto stream = ReadItem<DS_PtclFireStream>(Written([&](ArchiveWriter& w) {
    archive_writer::WritePreset(
        w, u"DS_PtclFireStream", 1, [](ArchiveWriter& o) { o.UInt(44); }, fountain);
  }));
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->stored.value, 44u);
  // copies keep the own fields and the wind's scale
  std::unique_ptr<QVK_ParticleSystemCtrl> copy = smoke->Clone();
  // Clone returns a pointer to the base class, and the static_cast relies on the copy having the
  // same class as the original.
  EXPECT_FLOAT_EQ(static_cast<DS_PtclSmoke&>(*copy).wind.result, 300.0f);
  EXPECT_EQ(static_cast<DS_PtclSmoke&>(*copy).stored.value, 17u);
}

// Version 1 stores three phase lengths instead of a lifetime and curves. The reader has to convert
// them: the lifetime is their sum, and the two curve points are the ends of the first and second
// phase as percentages of that sum.
TEST(ClassicRecords, SplashPhasesOfTheFirstVersion) {
  // The first four members go into the record; the rest are the values expected after the
  // conversion.
  struct Case {
    uint32_t appear, stay, vanish;
    int32_t onSize;
    uint32_t lifetime, grow, shrink, fadeIn, fadeOut;
  };
  // For 50/100/50 the sum is 200, so the points are 50 x 100 / 200 = 25 and 150 x 100 / 200 = 75.
  // With onSize 1 they go to the size curve and with 0 to the opacity curve, while the other curve
  // stays at 0 and 100. For 10/10/10 they are 33 and 66, both rounded down.
  const Case cases[] = {
      {50, 100, 50, 1, 200, 25, 75, 0, 100},
      {50, 100, 50, 0, 200, 0, 100, 25, 75},
      {10, 10, 10, 1, 30, 33, 66, 0, 100},  // integer percentages
      {0, 0, 0, 1, 0, 0, 100, 0, 100},      // no phases: no life, and no division by zero
  };
  for (const Case& c : cases) {
    // A version 1 spray holds the same old splash fields, so both classes must arrive at the same
    // result.
    for (bool spray : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.appear << "/" << c.stay << "/" << c.vanish
                                      << (spray ? " spray" : " splash"));
      archive_writer::SprayRecord s;
      s.splash.appear = c.appear, s.splash.stay = c.stay, s.splash.vanish = c.vanish;
      s.splash.phasesOnSize = c.onSize;
      s.splash.sizeVariation = 30;
      s.splash.base = Base(u"old");
      s.splash.base.version = 4;  // the old layout of the appearance, which the conversion fills in
      // Held as a splash so that one set of checks serves both classes; this works because the
      // spray derives from the splash.
      std::unique_ptr<QVK_SplashPtclSys> item;
      if (spray) {
        item = ReadItem<QVK_SprayPtclSys>(Written([&](ArchiveWriter& w) { WriteSpray(w, s, 1); }));
      } else {
        item = ReadItem<QVK_SplashPtclSys>(Written([&](ArchiveWriter& w) { WriteSplash(w, s.splash, 1); }));
      }
      ASSERT_TRUE(item);
      EXPECT_EQ(item->lifetime.value, c.lifetime);
      const ParticleAppearance& a = item->appearance;
      EXPECT_EQ(a.sizeCurve.growUntil.value, c.grow);
      EXPECT_EQ(a.sizeCurve.shrinkFrom.value, c.shrink);
      EXPECT_EQ(a.opacityCurve.growUntil.value, c.fadeIn);
      EXPECT_EQ(a.opacityCurve.shrinkFrom.value, c.fadeOut);
      EXPECT_FLOAT_EQ(a.sizeVariation.result, 0.3f);
      // A converted splash gets a full circle of directions but no speed, so its particles get no
      // starting motion from these two fields.
      EXPECT_EQ(item->velocitySector.spread.value, 360u);
      EXPECT_EQ(item->particleSpeed.value, 0u);
      EXPECT_EQ(item->name, u"old");
    }
  }
}

// One record struct serves every case here: its splash part alone first, then the whole spray
// inside each preset, and last the same numbers written as version 1.
TEST(ClassicRecords, SplashesSpraysAndTheirPresets) {
  archive_writer::SprayRecord s;
  s.rate = 100;
  // The arguments are width, height and centre. The x range is 60 ± 50 and the y range 40 ± 25, so
  // corner 0 is (10, 15) and corner 3 is (110, 65).
  s.splash.rectangle = archive_writer::RectQuad(100.0f, 50.0f, 60.0f, 40.0f);
  s.splash.point = {1.0f, 2.0f, 3.0f};
  s.splash.radius = 9, s.splash.direction = 180, s.splash.spread = 20, s.splash.shape = 1, s.splash.count = 14;
  s.splash.lifetime = 250, s.splash.velocityDirection = 270, s.splash.velocitySpread = 5, s.splash.speed = 100;
  s.splash.base = Base(u"spray");
  auto splash = ReadItem<QVK_SplashPtclSys>(Written([&](ArchiveWriter& w) { WriteSplash(w, s.splash, 2); }));
  ASSERT_TRUE(splash);
  EXPECT_EQ(splash->rectEmitter.rectangle.corners[3].value, D3DXVECTOR3(110.0f, 65.0f, 0.0f));
  EXPECT_EQ(splash->sectorEmitter.point.value, D3DXVECTOR3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(splash->sectorEmitter.radius.value, 9u);
  // Directions are stored in degrees and turned into a unit vector: 180 gives x = cos 180 = -1.
  // The tolerance absorbs the rounding of the trigonometry.
  EXPECT_NEAR(splash->sectorEmitter.sector.direction.x, -1.0f, 1e-6f);
  EXPECT_EQ(splash->emitterShape.value, 1);
  EXPECT_EQ(splash->count.value, 14u);
  // The splash lifetime is stored in hundredths of a second, so 250 is 2.5 s.
  EXPECT_FLOAT_EQ(splash->lifetime.result, 2.5f);
  // The sector's vector counts angles with y upwards: sin 270 = -1. The rain's PullDirection
  // further down gives +1 for the same angle because it is in screen terms, where y grows
  // downwards.
  EXPECT_NEAR(splash->velocitySector.direction.y, -1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(splash->particleSpeed.result, 100.0f);

  auto spray = [&s](ArchiveWriter& w) { WriteSpray(w, s); };
  // `own` writes the fields a preset adds before the spray record; it is empty for a preset that
  // adds none.
  struct Preset {
    const char16_t* name;
    std::function<void(ArchiveWriter&)> own;
  };
  const Preset presets[] = {{u"DS_PtclFog", [](ArchiveWriter& o) { o.UInt(5); }},
                            {u"DS_BokehLights", [](ArchiveWriter& o) { o.Int(-6); }},
                            {u"DS_PtclSmoke3", [](ArchiveWriter& o) { o.UInt(7); }},
                            {u"DS_Shimmer", nullptr}};
  for (const Preset& p : presets) {
    SCOPED_TRACE(platform::Utf8FromUtf16(p.name));
    auto item = ReadItem<QVK_SprayPtclSys>(
        Written([&](ArchiveWriter& w) { archive_writer::WritePreset(w, p.name, 1, p.own, spray); }));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->count.value, 14u);
    EXPECT_EQ(item->name, u"spray");
    // The casts look at the class that was really created, so they also check that the name in the
    // record led to the right type. The last branch accepts nothing but DS_Shimmer.
    if (auto* fog = dynamic_cast<DS_PtclFog*>(item.get())) {
      EXPECT_EQ(fog->stored.value, 5u);
      // The fog divides both raw numbers by 100, so 100 gives 1. The bokeh below reads the same
      // record with the usual factor of 0.2 and gets 20.
      EXPECT_FLOAT_EQ(fog->counter.rate.result, 1.0f);  // the fog's scales
      EXPECT_FLOAT_EQ(fog->particleSpeed.result, 1.0f);
    } else if (auto* bokeh = dynamic_cast<DS_BokehLights*>(item.get())) {
      EXPECT_EQ(bokeh->stored.value, -6);
      EXPECT_FLOAT_EQ(bokeh->counter.rate.result, 20.0f);
    } else if (auto* smoke = dynamic_cast<DS_PtclSmoke3*>(item.get())) {
      EXPECT_EQ(smoke->stored.value, 7u);
    } else {
      EXPECT_NE(dynamic_cast<DS_Shimmer*>(item.get()), nullptr);
    }
  }
  // a version 1 spray has the rectangle and the old phases, nothing of the sector
  auto old = ReadItem<QVK_SprayPtclSys>(Written([&](ArchiveWriter& w) { WriteSpray(w, s, 1); }));
  ASSERT_TRUE(old);
  EXPECT_EQ(old->rectEmitter.rectangle.corners[0].value, D3DXVECTOR3(10.0f, 15.0f, 0.0f));
  // The struct still holds a count of 14 and shape 1, but version 1 does not write them, so the
  // defaults must remain.
  EXPECT_EQ(old->count.value, 0u);
  EXPECT_EQ(old->emitterShape.value, 0);
}

TEST(ClassicRecords, StreamsVorticesRainAndRays) {
  archive_writer::StreamRecord s;
  s.rate = 50, s.quad = archive_writer::RectQuad(80.0f, 60.0f, 40.0f, 30.0f), s.lifetime = 300;
  // The two speed pairs differ on purpose: had the first one won, the speed would come out as 1 x
  // 2 = 2 and not 30 x 2 = 60.
  s.firstSpeed = 1, s.firstSpeedSpread = 2, s.speed = 30, s.speedSpread = 40, s.aimJitter = 250;
  s.base = Base(u"flow");
  auto stream = ReadItem<DS_StreamPtclSys>(Written([&](ArchiveWriter& w) { WriteStream(w, s); }));
  ASSERT_TRUE(stream);
  EXPECT_FLOAT_EQ(stream->counter.rate.result, 10.0f);
  // The corners run top left, bottom left, top right, bottom right with y downwards, so corner 1
  // has the smallest x and the largest y: 40 - 40 = 0 and 30 + 30 = 60.
  EXPECT_EQ(stream->quad.corners[1].value, D3DXVECTOR3(0.0f, 60.0f, 0.0f));
  EXPECT_FLOAT_EQ(stream->lifetime.result, 3.0f);
  EXPECT_FLOAT_EQ(stream->particleSpeed.result, 60.0f);  // the second copy of the pair counts
  // A spread is kept as the fraction left after taking it away: 1 - 40 / 100 = 0.6.
  EXPECT_FLOAT_EQ(stream->particleSpeed.jitter.result, 0.6f);
  // A raw jitter of 500 stands for 1, so 250 gives 0.5.
  EXPECT_FLOAT_EQ(stream->aimJitter.result, 0.5f);
  auto smoke2 = ReadItem<DS_PtclSmoke2>(Written([&](ArchiveWriter& w) {
    archive_writer::WritePreset(
        w, u"DS_PtclSmoke2", 1, [](ArchiveWriter& o) { o.UInt(3).UInt(4).Int(-5); },
        [&](ArchiveWriter& o) { WriteStream(o, s); });
  }));
  ASSERT_TRUE(smoke2);
  EXPECT_EQ(smoke2->stored[1].value, 4u);
  EXPECT_EQ(smoke2->storedInt.value, -5);
  EXPECT_FLOAT_EQ(smoke2->aimJitter.result, 0.5f);

  archive_writer::VortexRecord v;
  v.rate = 150, v.point = {4.0f, 5.0f, 0.0f}, v.radialSpeed = 7, v.angularSpeed = 30, v.turnDirection = 1;
  v.armDirection = 60, v.armSpread = 8, v.arms = 5, v.armRotation = 3, v.armSense = 1, v.range = 90;
  v.base = Base(u"swirl");
  auto vortex = ReadItem<QVK_VortexPtclSys>(Written([&](ArchiveWriter& w) { WriteVortex(w, v); }));
  ASSERT_TRUE(vortex);
  EXPECT_FLOAT_EQ(vortex->counter.rate.result, 30.0f);
  EXPECT_EQ(vortex->emitter.point.value, D3DXVECTOR3(4.0f, 5.0f, 0.0f));
  // Radial speed and arm rotation are doubled (7 to 14, 3 to 6), while the angular speed is
  // divided by 100 (30 to 0.3).
  EXPECT_FLOAT_EQ(vortex->radialSpeed.result, 14.0f);
  EXPECT_FLOAT_EQ(vortex->angularSpeed.result, 0.3f);
  EXPECT_EQ(vortex->turnDirection.value, 1);
  // cos 60 = 0.5, which shows that the arm direction has been turned into a vector and not just
  // stored.
  EXPECT_NEAR(vortex->armSector.direction.x, 0.5f, 1e-6f);
  EXPECT_EQ(vortex->armSector.spread.value, 8u);
  EXPECT_EQ(vortex->arms.value, 5u);
  EXPECT_FLOAT_EQ(vortex->armRotation.result, 6.0f);
  EXPECT_EQ(vortex->armRotationSense.value, 1);
  EXPECT_EQ(vortex->range.value, 90u);

  archive_writer::RainRecord r;
  r.rate = 25, r.quad = archive_writer::RectQuad(10.0f, 20.0f, 5.0f, 10.0f), r.gravity = 70, r.direction = 270;
  r.base = Base(u"pane");
  auto rain = ReadItem<DS_RainOnGlass>(Written([&](ArchiveWriter& w) { WriteRain(w, r); }));
  ASSERT_TRUE(rain);
  EXPECT_FLOAT_EQ(rain->counter.rate.result, 5.0f);
  EXPECT_EQ(rain->emitter.rectangle.corners[3].value, D3DXVECTOR3(10.0f, 20.0f, 0.0f));
  EXPECT_FLOAT_EQ(rain->glassGravity.result, 70.0f);
  // 270 degrees is a pull straight down the screen, hence a positive y.
  EXPECT_NEAR(rain->PullDirection().y, 1.0f, 1e-6f);
  EXPECT_EQ(rain->GetPrewarmTime(), 15.0f);

  archive_writer::RaysRecord y;
  y.beam = archive_writer::RectQuad(40.0f, 80.0f, 20.0f, 40.0f);
  y.count = 6, y.lifetime = 30, y.lifetimeSpread = 10, y.width = 12, y.widthSpread = 20, y.drift = 50;
  y.driftSpread = 30, y.endWidth = 40, y.startFade = 10, y.endFade = 20, y.sideFade = 30, y.kept = -9;
  y.base = Base(u"light");
  auto rays = ReadItem<DS_RayOfLight>(Written([&](ArchiveWriter& w) { WriteRays(w, y); }));
  ASSERT_TRUE(rays);
  EXPECT_EQ(rays->beam.corners[2].value, D3DXVECTOR3(40.0f, 0.0f, 0.0f));
  EXPECT_EQ(rays->rayCount.value, 6u);
  // Rays store their lifetime in tenths of a second, unlike the hundredths of splashes and
  // streams: 30 is 3 s.
  EXPECT_FLOAT_EQ(rays->lifetime.result, 3.0f);
  EXPECT_FLOAT_EQ(rays->lifetime.jitter.result, 0.9f);
  EXPECT_FLOAT_EQ(rays->width.result, 12.0f);
  EXPECT_FLOAT_EQ(rays->width.jitter.result, 0.8f);
  // Drift is divided by 5000: 50 gives 0.01.
  EXPECT_FLOAT_EQ(rays->drift.result, 0.01f);
  EXPECT_FLOAT_EQ(rays->drift.jitter.result, 0.7f);
  // The end width is a factor on the ray's width, 1 + raw / 20: 40 gives 3, and a raw 0 would
  // leave the width unchanged.
  EXPECT_FLOAT_EQ(rays->endWidth.result, 3.0f);
  EXPECT_FLOAT_EQ(rays->startFade.result, 0.1f);
  EXPECT_FLOAT_EQ(rays->endFade.result, 0.2f);
  // The side fade is divided by 200 where the start and end fades are divided by 100: 30 gives
  // 0.15, while 10 and 20 give 0.1 and 0.2.
  EXPECT_FLOAT_EQ(rays->sideFade.result, 0.15f);
  EXPECT_EQ(rays->kept.value, -9);
  EXPECT_EQ(rays->name, u"light");
}

// ---- Hand-written records ----------------------------------------------------------------------------------

using archive_test::Bytes;
using archive_test::Cat;
using archive_test::Le;

// Encodes a string as the archive holds it: three marker bytes, a length in UTF-16 units and then
// the units in little-endian order. The length is a single byte and the cast would wrap at 256, so
// only short strings may be passed.
Bytes Wide(std::u16string_view s) {
  return Cat({{0xFF, 0xFE, 0xFF, static_cast<uint8_t>(s.size())}, archive_test::U16le(s)});
}

// The base record of version 5 with a version 1 appearance block and a version 1 item record.
Bytes HandBase(std::u16string_view name) {
  // Field widths matter as much as order: the image count and the effect number take eight bytes,
  // the other numbers four. The item record with the name comes last, nested inside the base like
  // any parent record.
  return Cat({Wide(u"QVK_ParticleSystemCtrl"),
              Le<uint32_t>(5),
              Le<int32_t>(1),
              Wide(u"Sphere"),  // appearance version, shape name
              Le<uint32_t>(1),
              Wide(u"dot.png"),
              Le<int64_t>(2),  // one image
              Wide(u"common_res.dll"),
              Le<int64_t>(410),   // effect
              Le<uint32_t>(100),  // animation speed raw
              Le<int32_t>(0),
              Le<int32_t>(1),
              Le<int32_t>(0),    // backwards, flip v, flip h
              Le<uint32_t>(16),  // particle size
              Le<uint32_t>(0x00FF00),
              Le<uint32_t>(0),    // first colour, transparency
              Le<uint32_t>(100),  // speed percent
              Wide(u"DS_ABObj_Constructor"),
              Le<uint32_t>(1),
              Wide(name)});
}

// Checks the values fixed in HandBase, so the two have to be changed together. Since the base ends
// each record, a match also shows that the class's own fields were read with the right widths.
void ExpectHandBase(const QVK_ParticleSystemCtrl& item, std::u16string_view name) {
  EXPECT_EQ(item.appearance.shapeName.value, u"Sphere");
  EXPECT_EQ(item.appearance.texture.value.links.at(0).path, u"dot.png");
  // Of the three consecutive flags only this one is 1, so reading them in the wrong order would
  // show here.
  EXPECT_EQ(item.appearance.flipVertically.value, 1);
  EXPECT_EQ(item.appearance.particleSize.value, 16u);
  EXPECT_EQ(item.appearance.colours.colours.value.front(), 0x00FF00u);
  EXPECT_EQ(item.name, name);
}

// Three levels deep: the fog's own field, the spray's rate, then the splash fields, each level
// opening with its own class name and version.
TEST(ClassicRecordsByHand, Spray) {
  const Bytes bytes = Cat({
      Wide(u"DS_PtclFog"),
      Le<uint32_t>(1),
      Le<uint32_t>(12),  // own field
      Wide(u"QVK_SprayPtclSys"),
      Le<uint32_t>(2),
      Le<uint32_t>(300),
      Wide(u"QVK_SplashPtclSys"),
      Le<uint32_t>(2),
      Le<float>(0),
      Le<float>(0),
      Le<float>(0),
      Le<float>(0),
      Le<float>(8),
      Le<float>(0),  // rectangle
      Le<float>(4),
      Le<float>(0),
      Le<float>(0),
      Le<float>(4),
      Le<float>(8),
      Le<float>(0),
      Le<float>(1),
      Le<float>(2),
      Le<float>(0),  // sector point
      Le<uint32_t>(6),
      Le<uint32_t>(90),
      Le<uint32_t>(45),  // radius, direction, spread
      Le<int32_t>(1),
      Le<uint32_t>(3),    // shape, count
      Le<uint32_t>(120),  // lifetime: 1.2 s
      Le<uint32_t>(0),
      Le<uint32_t>(10),   // velocity direction, spread
      Le<uint32_t>(200),  // speed raw (the fog's scale: 2 per second)
      HandBase(u"mist"),
  });
  auto fog = ReadItem<DS_PtclFog>(bytes);
  ASSERT_TRUE(fog);
  EXPECT_EQ(fog->stored.value, 12u);
  // With the fog's divisor of 100 the stored 300 becomes 3 per second; the usual factor would give
  // 60.
  EXPECT_FLOAT_EQ(fog->counter.rate.result, 3.0f);
  EXPECT_EQ(fog->rectEmitter.rectangle.corners[3].value, D3DXVECTOR3(4.0f, 8.0f, 0.0f));
  EXPECT_EQ(fog->sectorEmitter.point.value, D3DXVECTOR3(1.0f, 2.0f, 0.0f));
  EXPECT_EQ(fog->sectorEmitter.radius.value, 6u);
  EXPECT_EQ(fog->sectorEmitter.sector.spread.value, 45u);
  EXPECT_EQ(fog->count.value, 3u);
  EXPECT_FLOAT_EQ(fog->lifetime.result, 1.2f);
  EXPECT_EQ(fog->velocitySector.spread.value, 10u);
  EXPECT_FLOAT_EQ(fog->particleSpeed.result, 2.0f);
  ExpectHandBase(*fog, u"mist");
}

TEST(ClassicRecordsByHand, RisingSmoke) {
  const Bytes bytes = Cat({
      Wide(u"DS_PtclSmoke2"), Le<uint32_t>(1),  Le<uint32_t>(8),
      Le<uint32_t>(9),        Le<int32_t>(-1),  Wide(u"DS_StreamPtclSys"),
      Le<uint32_t>(1),        Le<uint32_t>(75), Le<float>(0),
      Le<float>(0),           Le<float>(0),     Le<float>(0),
      Le<float>(9),           Le<float>(0),     Le<float>(3),
      Le<float>(0),           Le<float>(0),     Le<float>(3),
      Le<float>(9),           Le<float>(0),
      Le<uint32_t>(50),  // lifetime
      Le<uint32_t>(5),        Le<uint32_t>(6),  Le<uint32_t>(7),
      Le<uint32_t>(8),    // speed pair twice
      Le<uint32_t>(100),  // aim jitter
      HandBase(u"plume"),
  });
  auto smoke = ReadItem<DS_PtclSmoke2>(bytes);
  ASSERT_TRUE(smoke);
  EXPECT_EQ(smoke->stored[0].value, 8u);
  EXPECT_EQ(smoke->storedInt.value, -1);
  // 75 x 0.2 = 15: the rising smoke keeps the ordinary rate scale.
  EXPECT_FLOAT_EQ(smoke->counter.rate.result, 15.0f);
  EXPECT_EQ(smoke->quad.corners[3].value, D3DXVECTOR3(3.0f, 9.0f, 0.0f));
  EXPECT_FLOAT_EQ(smoke->lifetime.result, 0.5f);
  // Taken from the second pair, 7 x 2 = 14; the first pair would give 10. The jitter likewise
  // comes from the 8: 1 - 8 / 100 = 0.92.
  EXPECT_FLOAT_EQ(smoke->particleSpeed.result, 14.0f);
  EXPECT_FLOAT_EQ(smoke->particleSpeed.jitter.result, 0.92f);
  EXPECT_FLOAT_EQ(smoke->aimJitter.result, 0.2f);
  ExpectHandBase(*smoke, u"plume");
}

TEST(ClassicRecordsByHand, Vortex) {
  const Bytes bytes = Cat({
      Wide(u"QVK_VortexPtclSys"),
      Le<uint32_t>(1),
      Le<uint32_t>(100),
      Le<float>(7),
      Le<float>(8),
      Le<float>(0),  // point
      Le<uint32_t>(10),
      Le<uint32_t>(20),  // radial, angular
      Le<int32_t>(1),    // turn direction
      Le<uint32_t>(90),
      Le<uint32_t>(15),
      Le<uint32_t>(6),  // arm direction, spread, arms
      Le<uint32_t>(4),
      Le<int32_t>(0),     // arm rotation raw, sense
      Le<uint32_t>(120),  // range
      HandBase(u"whirl"),
  });
  auto vortex = ReadItem<QVK_VortexPtclSys>(bytes);
  ASSERT_TRUE(vortex);
  EXPECT_FLOAT_EQ(vortex->counter.rate.result, 20.0f);
  EXPECT_EQ(vortex->emitter.point.value, D3DXVECTOR3(7.0f, 8.0f, 0.0f));
  EXPECT_FLOAT_EQ(vortex->radialSpeed.result, 20.0f);
  // The raw 10 and 20 stand next to each other but scale differently: 10 x 2 = 20 for the radial
  // speed, 20 / 100 = 0.2 for the angular one.
  EXPECT_FLOAT_EQ(vortex->angularSpeed.result, 0.2f);
  EXPECT_EQ(vortex->arms.value, 6u);
  EXPECT_FLOAT_EQ(vortex->armRotation.result, 8.0f);
  EXPECT_EQ(vortex->range.value, 120u);
  ExpectHandBase(*vortex, u"whirl");
}

TEST(ClassicRecordsByHand, RainAndRays) {
  const Bytes pane = Cat({
      Wide(u"DS_RainOnGlass"),
      Le<uint32_t>(1),
      Le<uint32_t>(40),
      Le<float>(0),
      Le<float>(0),
      Le<float>(0),
      Le<float>(0),
      Le<float>(5),
      Le<float>(0),
      Le<float>(6),
      Le<float>(0),
      Le<float>(0),
      Le<float>(6),
      Le<float>(5),
      Le<float>(0),
      Le<uint32_t>(33),
      Le<uint32_t>(180),  // glass gravity, direction
      HandBase(u"window"),
  });
  auto rain = ReadItem<DS_RainOnGlass>(pane);
  ASSERT_TRUE(rain);
  EXPECT_FLOAT_EQ(rain->counter.rate.result, 8.0f);
  EXPECT_EQ(rain->emitter.rectangle.corners[3].value, D3DXVECTOR3(6.0f, 5.0f, 0.0f));
  EXPECT_FLOAT_EQ(rain->glassGravity.result, 33.0f);
  // 180 degrees pulls to the left, so this covers the x part of the direction where the earlier
  // rain record covered y.
  EXPECT_NEAR(rain->PullDirection().x, -1.0f, 1e-6f);
  ExpectHandBase(*rain, u"window");

  const Bytes light = Cat({
      Wide(u"DS_RayOfLight"), Le<uint32_t>(1),  Le<float>(0),     Le<float>(0),     Le<float>(0),
      Le<float>(0),           Le<float>(9),     Le<float>(0),     Le<float>(2),     Le<float>(0),
      Le<float>(0),           Le<float>(2),     Le<float>(9),     Le<float>(0),
      Le<uint32_t>(11),                                                              // ray count
      Le<uint32_t>(50),       Le<uint32_t>(25),                                      // lifetime amount, spread
      Le<uint32_t>(30),       Le<uint32_t>(0),                                       // width
      Le<uint32_t>(10),       Le<uint32_t>(50),                                      // drift
      Le<uint32_t>(60),       Le<uint32_t>(15), Le<uint32_t>(35), Le<uint32_t>(40),  // end width, fades
      Le<int32_t>(2),                                                                // kept
      HandBase(u"sun"),
  });
  auto rays = ReadItem<DS_RayOfLight>(light);
  ASSERT_TRUE(rays);
  EXPECT_EQ(rays->rayCount.value, 11u);
  EXPECT_FLOAT_EQ(rays->lifetime.result, 5.0f);
  // 1 - 25 / 100 = 0.75, next to a lifetime of 50 tenths = 5 s.
  EXPECT_FLOAT_EQ(rays->lifetime.jitter.result, 0.75f);
  EXPECT_FLOAT_EQ(rays->width.result, 30.0f);
  EXPECT_FLOAT_EQ(rays->drift.result, 0.002f);
  // 1 + 60 / 20 = 4 times the width at the end edge.
  EXPECT_FLOAT_EQ(rays->endWidth.result, 4.0f);
  EXPECT_FLOAT_EQ(rays->startFade.result, 0.15f);
  EXPECT_FLOAT_EQ(rays->endFade.result, 0.35f);
  // 40 / 200 = 0.2, half of what the divisor of the other two fades would give.
  EXPECT_FLOAT_EQ(rays->sideFade.result, 0.2f);
  EXPECT_EQ(rays->kept.value, 2);
  ExpectHandBase(*rays, u"sun");
}

}  // namespace
