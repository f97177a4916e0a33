// Projects that each store one enormous count, rate or pass number in a record of one family (2^31 - 1 or
// 4e9, as a damaged or hostile file may): each loads, builds its slide and plays frames with the value held
// to its bound, which the rows check as counts of what the object (or the slide's renderer) keeps.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/test_frames.h"
#include "archive_writer/records_audio.h"
#include "archive_writer/records_classic.h"
#include "archive_writer/records_lights.h"
#include "archive_writer/records_nodes.h"
#include "archive_writer/records_objects.h"
#include "archive_writer/records_particles.h"
#include "archive_writer/records_ptree.h"
#include "archive_writer/records_sprites.h"
#include "audio/sound_items.h"
#include "document/audio_file.h"
#include "document/doc_res_manager.h"
#include "document/document_fixture.h"
#include "document/project_loader.h"
#include "document/register_classes.h"
#include "document/slide_budgets.h"
#include "document/slide_container.h"
#include "document/slide_show.h"
#include "document/timing.h"
#include "geometry/control_points.h"
#include "geometry/register_classes.h"
#include "lights/matrix_code_light.h"
#include "objects/meshes/falling.h"
#include "objects/meshes/object_array.h"
#include "particles/classic/brownian.h"
#include "particles/classic/burst_fountain_smoke.h"
#include "particles/classic/emission.h"
#include "particles/classic/field_system.h"
#include "particles/classic/particle_path.h"
#include "particles/classic/particle_system_ctrl.h"
#include "particles/classic/rain_on_glass.h"
#include "particles/classic/rays_of_light.h"
#include "particles/classic/shooting_line.h"
#include "particles/classic/stream_smoke_vortex.h"
#include "particles/classic/through_space.h"
#include "particles/nodes/node_tree_system.h"
#include "particles/nodes/picture_node.h"
#include "particles/nodes/stripe_line_node.h"
#include "particles/register_classes.h"
#include "particles/sources/line_physics.h"
#include "particles/trees/leaf.h"
#include "particles/trees/tree_node.h"
#include "platform/sys/clock.h"
#include "platform/sys/strings.h"
#include "render/context_slots.h"
#include "render/render_context.h"
#include "render/time_context.h"
#include "sprites/constructors/sprite_batch.h"
#include "sprites/constructors/sprite_constructor.h"
#include "sprites/generators/airbrush.h"
#include "sprites/generators/falling_stars.h"
#include "sprites/generators/fireworks.h"
#include "sprites/generators/image_animations.h"
#include "sprites/generators/lightning.h"
#include "sprites/generators/particle_generator.h"
#include "sprites/generators/particles_obj.h"
#include "sprites/generators/positioned_smoke_plants.h"
#include "sprites/register_classes.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's count of the bytes its allocator holds for the program (its header does not come with GCC).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

namespace fs = std::filesystem;
namespace aw = archive_writer;
using aw::ArchiveWriter;
using aw::RecordWriter;

constexpr uint32_t kHuge = 4000000000u;
constexpr uint32_t kHugeSigned = INT_MAX;

// A view of the whole canvas, so that every system is placed as a user's would be.
aw::ControllerRecord Base() {
  aw::ControllerRecord base;
  base.appearance.particleSize = 8;
  return base;
}

template <class T>
T* ItemOf(DS_ABObj& object) {
  return dynamic_cast<T*>(object.item.get());
}

template <class T>
T* GeneratorOf(DS_ABObj& object) {
  auto* particles = dynamic_cast<DS_ParticlesObj*>(&object);
  return particles != nullptr ? dynamic_cast<T*>(particles->generator) : nullptr;
}

// What a row's object keeps of the huge value; -1 when the object is not of the expected kind.
using Measure = std::function<long long(DS_ABObj&)>;

template <class T>
Measure ClassicParticles() {
  return [](DS_ABObj& object) -> long long {
    T* system = ItemOf<T>(object);
    return system != nullptr ? static_cast<long long>(system->particles.size()) : -1;
  };
}

// What a row's slide keeps of the huge value, for values its renderer holds.
using SlideMeasure = std::function<long long(DS_SlideContainer&)>;

struct Row {
  const char* family;
  RecordWriter item;
  Measure measure;
  long long bound;
  // What the object must keep at least: 1, or the bound itself where the frames fill it.
  long long least = 1;
  // Frames of 0.2 s played before the count is read.
  int frames = 8;
  // A slide renderer and the document's pictures, and what the slide keeps, for a value a renderer holds.
  RecordWriter renderer = {};
  RecordWriter media = {};
  SlideMeasure slideMeasure = {};
  // The slide's items in place of the one item, for the budgets of a slide as a whole.
  std::vector<RecordWriter> items = {};
};

// A time line that shows its item at once, for `shown` hundredths of a second, without fades or hidden
// time between: a volley or a trace at the first frame, and a cycle of that length.
aw::SmartTimingRecord ShownAtOnce(uint32_t shown) {
  aw::RandomTimeLineRecord line;
  line.cycle = {0, 0, shown, shown, 0, 0};
  return {1, 0, 0, line};
}

// The "DS_ParticleOriginGenerator" record (version 2) of `origin`, its "DS_StaticGenerator" record and the
// textured generator's, as every positioned generator ends.
void WriteOriginGenerator(ArchiveWriter& w, const aw::OriginGeneratorRecord& origin) {
  w.ClassHeader(u"DS_ParticleOriginGenerator", 2);
  w.UInt(origin.lifetime).UInt(origin.rate).UInt(origin.secondCount).UInt(origin.sector).UInt(origin.spread);
  w.UInt(origin.speed);
  w.ClassHeader(u"DS_StaticGenerator", 1);
  w.Float(origin.position[0]).Float(origin.position[1]).Float(origin.position[2]);
  aw::WriteTexGenerator(w, origin.base);
}

aw::FountainRecord HugeFountain() {
  aw::FountainRecord fountain;
  fountain.rate = kHuge;
  fountain.burst.range = 100000;  // they live long
  fountain.burst.speed = 1;
  fountain.burst.base = Base();
  return fountain;
}

// A smoke generator of puffs at 4e9 a second living 4,000 s, pre-run for five seconds at attach.
void WriteHugeSmoke(ArchiveWriter& w) {
  aw::OriginGeneratorRecord puffs;
  puffs.rate = kHuge;
  puffs.lifetime = 100000;
  puffs.secondCount = 10;
  puffs.position = {230, 200, 0};
  w.ClassHeader(u"DS_Smoke", 1).UInt(50);
  WriteOriginGenerator(w, puffs);
}

// The "DS_3D_Obj_Ctrl" record of a mesh object of `count` instances.
void WriteMeshObject(ArchiveWriter& w, uint32_t count, const aw::LinkRecord& texture, const aw::LinkRecord& mesh) {
  w.ClassHeader(u"DS_3D_Obj_Ctrl", 1).UInt(count).UInt(200);
  aw::WriteFileLink(w, texture);
  aw::WriteFileLink(w, mesh);
  aw::WriteViewObj(w, aw::ViewObjRecord{});
}

constexpr char kQuadX[] = R"(xof 0303txt 0032
Mesh Quad {
 4;
 -1.0;1.0;0.0;, 1.0;1.0;0.0;, -1.0;-1.0;0.0;, 1.0;-1.0;0.0;;
 2;
 3;0,1,3;, 3;0,3,2;;
}
)";

// "QVK_ShootingLine" (version 2) with shots fired at intervals of `interval` seconds along a path of 350
// units, at 1,000 units a second, each drawing a line of `lineLength`.
void WriteShootingLine(ArchiveWriter& w, float interval, uint32_t lineLength) {
  w.ClassHeader(u"QVK_ShootingLine", 2);
  aw::WriteSplinePoints(w, {{{50, 100, 0}, {}, {}}, {{400, 100, 0}, {}, {}}});
  w.Int(11).WString(u"");
  aw::WriteAppearance(w, aw::AppearanceRecord{}, 11);
  // Intervals, speed, sideways offset, line length, width and its envelope, wiggle, show particles, two
  // kept values.
  w.Float(interval).Float(interval).UInt(1000).UInt(12).UInt(lineLength);
  w.UInt(6).UInt(0).UInt(100).UInt(0).UInt(0);
  w.UInt(3).Int(1).Float(0.0f).Float(0.0f);
  aw::WriteControllerBase(w, Base());
}

// The classic particle systems: each pre-runs and steps its particles.
std::vector<Row> ClassicRows() {
  std::vector<Row> rows;
  const long long live = QVK_ParticleSystemCtrl::kMaxLiveParticles;
  rows.push_back({"fountain rate", [](ArchiveWriter& w) { aw::WriteFountain(w, HugeFountain()); },
                  ClassicParticles<QVK_FontainPtclSys>(), live});
  rows.push_back({"burst count",
                  [](ArchiveWriter& w) {
                    aw::BurstRecord burst = HugeFountain().burst;
                    burst.count = kHugeSigned;
                    aw::WriteBurst(w, burst);
                  },
                  ClassicParticles<QVK_BurstPtclSys>(), live});
  rows.push_back({"smoke preset rate",
                  [](ArchiveWriter& w) {
                    aw::WritePreset(
                        w, u"DS_PtclSmoke", 1, [](ArchiveWriter& own) { own.UInt(0).UInt(50); },
                        [](ArchiveWriter& nested) { aw::WriteFountain(nested, HugeFountain()); });
                  },
                  ClassicParticles<QVK_FontainPtclSys>(), live});
  rows.push_back({"stream rate",
                  [](ArchiveWriter& w) {
                    aw::StreamRecord stream;
                    stream.rate = kHuge;
                    stream.lifetime = 100000;
                    stream.quad = aw::RectQuad(200, 200, 230, 107);
                    stream.base = Base();
                    aw::WriteStream(w, stream);
                  },
                  ClassicParticles<DS_StreamPtclSys>(), live});
  rows.push_back({"vortex rate",
                  [](ArchiveWriter& w) {
                    aw::VortexRecord vortex;
                    vortex.rate = kHuge;
                    vortex.range = 100000;
                    vortex.base = Base();
                    aw::WriteVortex(w, vortex);
                  },
                  ClassicParticles<QVK_VortexPtclSys>(), live});
  rows.push_back({"rain on glass rate",
                  [](ArchiveWriter& w) {
                    aw::RainRecord rain;
                    rain.rate = kHuge;
                    rain.quad = aw::RectQuad(200, 200, 230, 107);
                    rain.base = Base();
                    aw::WriteRain(w, rain);
                  },
                  ClassicParticles<DS_RainOnGlass>(), live});
  rows.push_back({"particle path rate",
                  [](ArchiveWriter& w) {
                    w.ClassHeader(u"QVK_ParticlePath", 1);
                    aw::WriteSplinePoints(w, {{{50, 100, 0}, {}, {}}, {{400, 100, 0}, {}, {}}});
                    w.UInt(kHuge).UInt(1).UInt(30).UInt(20).Int(0);
                    w.UInt(100).UInt(10).UInt(20).UInt(30).UInt(70);
                    aw::WriteControllerBase(w, Base());
                  },
                  ClassicParticles<QVK_ParticlePath>(), live});
  rows.push_back({"through-space birth rate",
                  [](ArchiveWriter& w) {
                    // Birth rate, birth rectangle, roll speed, roll direction, centre, reverse, flight speed.
                    w.ClassHeader(u"QVK_ThroughSpaceCtrl", 3).UInt(kHuge);
                    for (const float corner : aw::RectQuad(400, 200, 230, 107)) w.Float(corner);
                    w.UInt(1).Int(0).Float(230).Float(107).Float(0).Bool(false).UInt(100);
                    aw::WriteControllerBase(w, Base());
                  },
                  ClassicParticles<QVK_ThroughSpaceCtrl>(), live, live});
  rows.push_back({"particle trace count",
                  [](ArchiveWriter& w) {
                    // A trace of 4e9 points a half-second cycle along the path, each living 1,000 s: the
                    // shown steps of some cycles fill the live particles.
                    w.ClassHeader(u"QVK_ParticleTrace", 1);
                    aw::WriteSplinePoints(w, {{{50, 100, 0}, {}, {}}, {{400, 100, 0}, {}, {}}});
                    w.UInt(kHuge).UInt(100000).UInt(4).UInt(9);
                    aw::ControllerRecord base = Base();
                    base.item.data.timing = ShownAtOnce(50);
                    aw::WriteControllerBase(w, base);
                  },
                  ClassicParticles<QVK_ParticleTrace>(), live, live, 16});
  rows.push_back({"shooting line interval",
                  [](ArchiveWriter& w) { WriteShootingLine(w, 1e-30f, 100); },
                  ClassicParticles<QVK_ShootingLine>(), live});
  rows.push_back({"shooting line length",
                  // A shot every 0.1 ms, each with a line whose tail never leaves the path.
                  [](ArchiveWriter& w) { WriteShootingLine(w, 1e-4f, kHuge); },
                  [](DS_ABObj& object) -> long long {
                    auto* shooting = ItemOf<QVK_ShootingLine>(object);
                    return shooting != nullptr ? static_cast<long long>(shooting->lines.size()) : -1;
                  },
                  static_cast<long long>(QVK_ShootingLine::kMaxLines),
                  static_cast<long long>(QVK_ShootingLine::kMaxLines)});
  rows.push_back({"rays of light count",
                  [](ArchiveWriter& w) {
                    aw::RaysRecord rays;
                    rays.count = kHuge;
                    rays.beam = aw::RectQuad(200, 200, 230, 107);
                    rays.base = Base();
                    aw::WriteRays(w, rays);
                  },
                  ClassicParticles<DS_RayOfLight>(), DS_RayOfLight::kMaxRays});
  rows.push_back({"brownian count",
                  [](ArchiveWriter& w) {
                    aw::BrownianRecord brownian;
                    brownian.count = kHuge;
                    brownian.region = aw::RectQuad(400, 200, 230, 107);
                    brownian.base = Base();
                    aw::WriteBrownian(w, brownian);
                  },
                  ClassicParticles<QVK_BrownAnimation>(), QVK_BrownAnimation::kMaxCount});
  rows.push_back({"firefly trail rate",
                  [](ArchiveWriter& w) {
                    aw::TracerRecord trail;
                    trail.rate = kHuge;
                    trail.lifetime = 100000;
                    aw::BrownianRecord brownian;
                    brownian.count = 10;
                    brownian.region = aw::RectQuad(400, 200, 230, 107);
                    brownian.base = Base();
                    aw::WriteFirefly(w, trail, brownian);
                  },
                  [](DS_ABObj& object) -> long long {
                    auto* firefly = ItemOf<QVK_Firefly>(object);
                    return firefly != nullptr ? static_cast<long long>(firefly->trail.particles.size()) : -1;
                  },
                  static_cast<long long>(QVK_ParticleTracer::kMaxTrailParticles)});
  rows.push_back({"classic glow passes",
                  [](ArchiveWriter& w) {
                    aw::FountainRecord fountain;
                    fountain.burst.base = Base();
                    fountain.burst.base.appearance.glowMode = 1;
                    fountain.burst.base.appearance.glowPasses = kHugeSigned;
                    aw::WriteFountain(w, fountain);
                  },
                  // Every frame blurs the glow: the frames were drawn, with its passes held to kMaxBlurPasses.
                  ClassicParticles<QVK_FontainPtclSys>(), live});
  return rows;
}

// The sprite generators, the sprite constructors and the mesh objects.
std::vector<Row> OtherRows() {
  std::vector<Row> rows;
  rows.push_back({"fireworks trail rate",
                  [](ArchiveWriter& w) {
                    aw::FireworkRecord fireworks;
                    fireworks.rockets = 1000;
                    fireworks.origin.position = {230, 200, 0};
                    fireworks.origin.base.trailEnabled = 1;
                    fireworks.origin.base.trailRate = kHuge;
                    fireworks.origin.base.trailLifetime = 100000;
                    aw::WriteFirework(w, fireworks);
                  },
                  [](DS_ABObj& object) -> long long {
                    auto* fireworks = GeneratorOf<DS_Firework>(object);
                    return fireworks != nullptr ? static_cast<long long>(fireworks->trails.size()) : -1;
                  },
                  static_cast<long long>(DS_ParticleGenerator::kMaxTrailParticles)});
  rows.push_back({"fireworks volley",
                  [](ArchiveWriter& w) {
                    // One volley at the first frame, its rockets flying for the ten seconds of the cycle.
                    aw::FireworkRecord fireworks;
                    fireworks.rockets = kHuge;
                    fireworks.origin.position = {230, 200, 0};
                    fireworks.origin.base.item.data.timing = ShownAtOnce(1000);
                    aw::WriteFirework(w, fireworks);
                  },
                  [](DS_ABObj& object) -> long long {
                    auto* fireworks = GeneratorOf<DS_Firework>(object);
                    return fireworks != nullptr ? static_cast<long long>(fireworks->primary.size()) : -1;
                  },
                  DS_Firework::kMaxVolley, DS_Firework::kMaxVolley});
  // Stored stars, a thousand more than a layer draws: the list keeps what the layer draws.
  rows.push_back({"twinkling stars' stored dabs",
                  [](ArchiveWriter& w) {
                    aw::TwinklingStarsRecord stars;
                    stars.dabs.resize(DS_ParticlesObj::kMaxLayerSprites + 1000);
                    for (size_t i = 0; i < stars.dabs.size(); ++i)
                      stars.dabs[i].position = {static_cast<float>(i % 460), static_cast<float>(i % 215), 0};
                    aw::WriteTwinklingStars(w, stars);
                  },
                  [](DS_ABObj& object) -> long long {
                    auto* stars = GeneratorOf<DS_TwinklingStars>(object);
                    return stars != nullptr ? static_cast<long long>(stars->dabs.size()) : -1;
                  },
                  DS_ParticlesObj::kMaxLayerSprites, DS_ParticlesObj::kMaxLayerSprites});
  // A generator's stored particles, a thousand more than a layer draws.
  rows.push_back({"a generator's stored particles",
                  [](ArchiveWriter& w) {
                    aw::TwinklingStarsRecord stars;
                    stars.base.particles.resize(DS_ParticlesObj::kMaxLayerSprites + 1000);
                    for (size_t i = 0; i < stars.base.particles.size(); ++i)
                      stars.base.particles[i] = {static_cast<float>(i % 460), static_cast<float>(i % 215), 0};
                    aw::WriteTwinklingStars(w, stars);
                  },
                  [](DS_ABObj& object) -> long long {
                    auto* stars = GeneratorOf<DS_TwinklingStars>(object);
                    return stars != nullptr ? static_cast<long long>(stars->primary.size()) : -1;
                  },
                  DS_ParticlesObj::kMaxLayerSprites, DS_ParticlesObj::kMaxLayerSprites});
  rows.push_back({"smoke rate", WriteHugeSmoke,
                  [](DS_ABObj& object) -> long long {
                    auto* smoke = GeneratorOf<DS_Smoke>(object);
                    return smoke != nullptr ? static_cast<long long>(smoke->origins.size()) : -1;
                  },
                  static_cast<long long>(DS_ParticleOriginGenerator::kMaxParticles),
                  static_cast<long long>(DS_ParticleOriginGenerator::kMaxParticles)});
  rows.push_back({"radial rays count",
                  [](ArchiveWriter& w) {
                    // Length, width, count, image index, random, seed, length variation, speed, rotation
                    // mode, fade floor, swing amplitude.
                    w.ClassHeader(u"DS_RadialRays", 1).UInt(200).UInt(10).UInt(kHuge).Int(0).Int(1).UInt(77);
                    w.UInt(50).UInt(50).Int(0).UInt(100).UInt(50);
                    w.ClassHeader(u"DS_StaticGenerator", 1).Float(230).Float(200).Float(0);
                    aw::WriteTexGenerator(w, aw::SpriteGeneratorRecord{});
                  },
                  [](DS_ABObj& object) -> long long {
                    auto* particles = dynamic_cast<DS_ParticlesObj*>(&object);
                    if (particles == nullptr || GeneratorOf<DS_RadialRays>(object) == nullptr) return -1;
                    return static_cast<long long>(particles->SpriteCount(0));
                  },
                  DS_RadialRays::kMaxRays, DS_RadialRays::kMaxRays});
  rows.push_back({"falling stars rate",
                  [](ArchiveWriter& w) {
                    // Speed, rate, direction, size, glow factor, show, fade-in and fade-out times: stars at
                    // 8e7 a second, each shining for 1,000 s; then the rectangle.
                    w.ClassHeader(u"DS_FallingStars", 1).UInt(10).UInt(kHuge).UInt(90).UInt(16).UInt(25);
                    w.UInt(100000).UInt(50).UInt(50);
                    for (const float corner : aw::RectQuad(400, 200, 230, 107)) w.Float(corner);
                    aw::WriteTexGenerator(w, aw::SpriteGeneratorRecord{});
                  },
                  [](DS_ABObj& object) -> long long {
                    auto* stars = GeneratorOf<DS_FallingStars>(object);
                    return stars != nullptr ? static_cast<long long>(stars->primary.size()) : -1;
                  },
                  static_cast<long long>(DS_FallingStars::kMaxStars),
                  static_cast<long long>(DS_FallingStars::kMaxStars)});
  rows.push_back({"sprite wanderers count",
                  [](ArchiveWriter& w) {
                    // Count, size, speed, change interval, steering time, animation speed; the region.
                    w.ClassHeader(u"DS_BrownAnimation", 2).UInt(kHuge).UInt(50).UInt(25).UInt(10).UInt(5).UInt(100);
                    w.ClassHeader(u"DS_ParticleRctRgnGenerator", 1);
                    for (const float corner : aw::RectQuad(400, 200, 230, 107)) w.Float(corner);
                    aw::WriteTexGenerator(w, aw::SpriteGeneratorRecord{});
                  },
                  [](DS_ABObj& object) -> long long {
                    auto* wanderers = GeneratorOf<DS_BrownAnimation>(object);
                    return wanderers != nullptr ? static_cast<long long>(wanderers->primary.size()) : -1;
                  },
                  static_cast<long long>(DS_BrownAnimation::kMaxParticles),
                  static_cast<long long>(DS_BrownAnimation::kMaxParticles)});
  rows.push_back({"sprite rain count",
                  [](ArchiveWriter& w) {
                    aw::SpritePropRecord rain;
                    rain.spriteCount = kHuge;
                    rain.spriteSize = 8;
                    aw::WriteRain(w, rain);
                  },
                  [](DS_ABObj& object) -> long long {
                    auto* rain = ItemOf<DS_BaseSpriteProp>(object);
                    return rain != nullptr ? static_cast<long long>(rain->spriteCount.value) : -1;
                  },
                  DS_BaseSpriteProp::kMaxSprites});
  rows.push_back({"butterfly count",
                  [](ArchiveWriter& w) {
                    w.ClassHeader(u"DS_ButterflyConstructor", 2);
                    aw::WriteFileLink(w, {u"common_res.dll", 6});
                    aw::WriteFileLink(w, {u"common_res.dll", 68});
                    w.UInt(50).UInt(50).Float(1.0f);
                    WriteMeshObject(w, kHuge, {u"common_res.dll", 67}, {u"common_res.dll", 69});
                  },
                  [](DS_ABObj& object) -> long long {
                    auto* butterflies = dynamic_cast<DS_3DObjArray*>(&object);
                    return butterflies != nullptr ? static_cast<long long>(butterflies->instances.size()) : -1;
                  },
                  DS_3DObjArray::kMaxInstances});
  rows.push_back({"falling leaves count",
                  [](ArchiveWriter& w) {
                    FileBlob mesh;
                    mesh.moduleName = u"quad.x";
                    mesh.name = u"quad.x";
                    mesh.data = std::vector<uint8_t>(kQuadX, kQuadX + sizeof(kQuadX) - 1);
                    w.ClassHeader(u"DS_3D_in_2D_array_Constructor", 2).WString(u"Leaves").UInt(kHuge);
                    w.Blob(mesh);
                    aw::WriteFileLink(w, {u"common_res.dll", 6});
                    w.Int(0);
                    w.Int(2).UInt(150).UInt(35).UInt(164).UInt(100);
                    w.ULong(0xFFFFFF);
                    w.UInt(48).UInt(30).UInt(50).UInt(20).UInt(100).UInt(290);
                    aw::WriteItemBase(w, aw::ItemBaseRecord{});
                  },
                  [](DS_ABObj& object) -> long long {
                    auto* leaves = dynamic_cast<DS_3D_in_2D_array*>(&object);
                    return leaves != nullptr ? static_cast<long long>(leaves->copies.size()) : -1;
                  },
                  DS_3D_in_2D_array_Constructor::kMaxInstances});
  return rows;
}

// --- node trees, particle trees, the matrix code and the field ---

// The particles a node-tree system keeps alive, its lines' points counted.
long long NodeTreeParticles(DS_ABObj& object) {
  auto* system = ItemOf<QVK_PtclSys_Constructor>(object);
  return system != nullptr ? static_cast<long long>(system->tally.Live()) : -1;
}

// The lines of a node-tree system whose first node below the root is a stripe-line node: -1 unless every
// line has at most kMaxLinePoints points.
long long StripeLines(DS_ABObj& object) {
  auto* system = ItemOf<QVK_PtclSys_Constructor>(object);
  if (system == nullptr || !system->root || system->root->children.value.empty()) return -1;
  auto* node = dynamic_cast<QVK_PtclSysNode_StripeLine*>(system->root->children.value[0].Get());
  const QVK_PtclSysPhys_Curves* lines = node != nullptr ? node->GetLinePhysics() : nullptr;
  if (lines == nullptr) return -1;
  for (const StripePair& line : lines->stripes) {
    if (!line.points || line.points->particles.size() > kMaxLinePoints) return -1;
  }
  return static_cast<long long>(lines->stripes.size());
}

// A node-tree system of `nodes` below its root.
RecordWriter NodeTree(std::vector<RecordWriter> nodes) {
  return [nodes](ArchiveWriter& w) {
    aw::ParticleSystemRecord system;
    system.root = [nodes](ArchiveWriter& root) {
      aw::RootNodeRecord record;
      record.node.children = nodes;
      aw::WriteRootNode(root, record);
    };
    aw::WriteParticleSystem(w, system);
  };
}

// An emitter node making `perParent` particles for each particle of its parent, with `children` below.
RecordWriter PointGroupNode(uint32_t perParent, std::vector<RecordWriter> children = {}) {
  return [perParent, children](ArchiveWriter& w) {
    aw::EmitterNodeRecord node;
    node.physics = [perParent](ArchiveWriter& physics) {
      aw::PointGroupRecord group;
      group.countPerParent = perParent;
      aw::WritePointGroup(physics, group);
    };
    node.node.children = children;
    aw::WriteEmitterNode(w, node);
  };
}

// A stripe-line node of `className` drawing a line of `linePhysics` for each of `perParent` particles.
RecordWriter StripeLineNode(std::u16string className, uint32_t perParent, RecordWriter linePhysics) {
  return [className, perParent, linePhysics](ArchiveWriter& w) {
    aw::StripeLineNodeRecord node;
    node.className = className;
    node.linePhysics = linePhysics;
    node.picture.emitter.physics = [perParent](ArchiveWriter& physics) {
      aw::PointGroupRecord group;
      group.countPerParent = perParent;
      aw::WritePointGroup(physics, group);
    };
    aw::WriteStripeLineNode(w, node);
  };
}

// A field of `slots` positions over the canvas with `fill` percent kept alive for 1,000 s each.
RecordWriter Field(uint32_t slots, uint32_t fill) {
  return [slots, fill](ArchiveWriter& w) {
    w.ClassHeader(u"QVK_FieldPtclSys", 1).UInt(100000).UInt(fill).UInt(slots);
    for (uint32_t i = 0; i < slots; ++i)
      w.Float(static_cast<float>(i % 460)).Float(static_cast<float>(i / 460 % 215)).Float(0.0f);
    w.UInt(90).UInt(30).UInt(5);
    aw::WriteControllerBase(w, Base());
  };
}

std::vector<Row> TreeLightAndFieldRows() {
  std::vector<Row> rows;
  const long long perTree = static_cast<long long>(kMaxParticlesPerTree);
  rows.push_back({"particle tree source group rows",
                  [](ArchiveWriter& w) {
                    // A group of 2^31 - 1 rows under the root, and another under each of its particles: either
                    // level alone would fill the tree.
                    auto group = [](ArchiveWriter& g) {
                      aw::GroupSourceRecord record;
                      record.rows = kHugeSigned;
                      record.columns = 1;
                      aw::WriteGroupSource(g, record);
                    };
                    aw::LeafRecord leaf;
                    leaf.size = 4;
                    leaf.node.geometry = group;
                    aw::TreeNodeRecord stem;
                    stem.geometry = group;
                    stem.children = {[leaf](ArchiveWriter& l) { aw::WriteLeaf(l, leaf); }};
                    aw::TreeRootRecord root;
                    root.children = {[stem](ArchiveWriter& n) { aw::WriteStem(n, stem); }};
                    aw::WriteTreeRoot(w, root);
                  },
                  [](DS_ABObj& object) -> long long {
                    auto* tree = ItemOf<QVK_PSTree_Root>(object);
                    return tree != nullptr ? static_cast<long long>(tree->tally.Live()) : -1;
                  },
                  perTree, perTree});
  rows.push_back(
      {"node tree point groups",
       // Three nodes below the root, each asking for 4e9 particles per parent.
       NodeTree({PointGroupNode(kHuge), PointGroupNode(kHuge), PointGroupNode(kHuge, {PointGroupNode(kHuge)})}),
       NodeTreeParticles, perTree, perTree});
  rows.push_back({"track points per parent", NodeTree({[](ArchiveWriter& w) {
                    aw::EmitterNodeRecord node;
                    node.className = u"QVK_PtclSysNode_Track";
                    node.physics = [](ArchiveWriter& physics) {
                      aw::TrackRecord track;
                      track.group.countPerParent = kHugeSigned;
                      aw::WriteTrack(physics, track);
                    };
                    aw::WriteTrackNode(w, node);
                  }}),
                  NodeTreeParticles, perTree, perTree});
  // A hundred lines of 2^31 - 1 subdivisions: as many lines of kMaxLinePoints points as the tree has room for
  // beside the hundred particles they belong to.
  const long long fractalLines = (perTree - 100) / (kMaxLinePoints + 1);
  rows.push_back({"fractal line depth",
                  NodeTree({StripeLineNode(u"QVK_PtclSysNode_FractalLine", 100,
                                           [](ArchiveWriter& w) {
                                             aw::FractalCurveRecord fractal;
                                             fractal.depth = kHugeSigned;
                                             aw::WriteFractalCurve(w, fractal);
                                           })}),
                  StripeLines, fractalLines, fractalLines});
  rows.push_back({"noise line octaves",
                  NodeTree({StripeLineNode(u"QVK_PtclSysNode_PerlinLine", 3,
                                           [](ArchiveWriter& w) {
                                             aw::PerlinCurveRecord perlin;
                                             perlin.octaves = kHugeSigned;
                                             perlin.baseNodes = kHugeSigned;
                                             aw::WritePerlinCurve(w, perlin);
                                           })}),
                  StripeLines, 3, 3});
  rows.push_back({"field slots", Field(QVK_FieldPtclSys::kMaxSlots, 100), ClassicParticles<QVK_FieldPtclSys>(),
                  QVK_ParticleSystemCtrl::kMaxLiveParticles, QVK_ParticleSystemCtrl::kMaxLiveParticles});
  rows.push_back({"field fill", Field(1000, kHuge), ClassicParticles<QVK_FieldPtclSys>(), 1000, 1000});
  Row matrix{"matrix code cell size", {}, {}, MatrixGrid::kMaxCells, MatrixGrid::kMaxCells * 3 / 4};
  matrix.renderer = [](ArchiveWriter& w) {
    aw::MatrixCodeLightRecord light;
    light.cellSize = 1;
    light.base.background = {u"bg.png", 1};
    light.base.camera.mode = 0;
    aw::WriteMatrixCodeLight(w, light);
  };
  matrix.media = document_testing::Media({{u"bg.png", 1920, 1080, 0xFF204060}});
  matrix.slideMeasure = [](DS_SlideContainer& slide) -> long long {
    auto* light = dynamic_cast<DS_MatrixCodeLight*>(&slide.Renderer());
    if (light == nullptr || !light->grid) return -1;
    const MatrixGrid& grid = *light->grid;
    // The glyphs still cover the picture, and every cell has its quad.
    if (int64_t{grid.columns} * grid.cellSize < 1920 || int64_t{grid.rows} * grid.cellSize < 1080) return -1;
    if (light->quadCount != grid.columns * grid.rows) return -1;
    return light->quadCount;
  };
  rows.push_back(std::move(matrix));
  return rows;
}

// --- budgets of a slide as a whole ---

// What the slide's objects keep together by `measure`; -1 when any is not of the expected kind.
SlideMeasure Summed(Measure measure) {
  return [measure](DS_SlideContainer& slide) -> long long {
    long long sum = 0;
    for (const auto& object : slide.objects) {
      const long long kept = object ? measure(*object) : -1;
      if (kept < 0) return -1;
      sum += kept;
    }
    return sum;
  };
}

// The texels of the frames of `images` that have a texture.
long long TexelsMade(const std::vector<LoadedImage>& images) {
  long long texels = 0;
  for (const LoadedImage& image : images) {
    for (const TextureRef& frame : image.frames) {
      D3DSURFACE_DESC desc;
      if (frame && SUCCEEDED(frame->GetLevelDesc(0, &desc))) texels += int64_t{desc.Width} * desc.Height;
    }
  }
  return texels;
}

// A resource-manager record whose image table holds, under (path, 1), `frames` frames of one `side` x `side`
// picture each.
RecordWriter FramedPictures(std::vector<std::u16string> paths, uint32_t side, int frames) {
  return [paths, side, frames](ArchiveWriter& w) {
    const std::vector<uint8_t> png =
        fixtures::Png(fixtures::Picture{side, side, std::vector<D3DCOLOR>(size_t{side} * side, 0xFF806040)}, 4);
    aw::DocResManagerRecord media;
    for (const std::u16string& path : paths) {
      aw::ImageTableEntry entry;
      entry.key = {path, 1};
      for (int i = 0; i < frames; ++i) entry.frames.push_back({png, 0.1f});
      media.images.push_back(std::move(entry));
    }
    aw::WriteDocResManager(w, media, 4);
  };
}

// A picture node of sprites `size` pixels across, `count` of them at the root's particle.
RecordWriter PictureNode(uint32_t size, uint32_t count) {
  return [size, count](ArchiveWriter& w) {
    aw::PictureNodeRecord node;
    node.size = size;
    node.emitter.physics = [count](ArchiveWriter& physics) {
      aw::PointGroupRecord group;
      group.countPerParent = count;
      aw::WritePointGroup(physics, group);
    };
    aw::WritePictureNode(w, node);
  };
}

RecordWriter Rain(uint32_t size, uint32_t count);

std::vector<Row> SlideBudgetRows() {
  std::vector<Row> rows;
  // Systems each at its own bound, which together would keep twice the slide's particles.
  const long long slideParticles = static_cast<long long>(kMaxParticlesPerSlide);
  Row trees{"node trees on one slide", {}, {}, slideParticles, slideParticles};
  trees.items.assign(2 * kMaxParticlesPerSlide / kMaxParticlesPerTree, NodeTree({PointGroupNode(kHuge)}));
  trees.slideMeasure = Summed(NodeTreeParticles);
  rows.push_back(std::move(trees));
  Row fountains{"fountains on one slide", {}, {}, slideParticles, slideParticles};
  fountains.items.assign(2 * kMaxParticlesPerSlide / QVK_ParticleSystemCtrl::kMaxLiveParticles + 1,
                         [](ArchiveWriter& w) { aw::WriteFountain(w, HugeFountain()); });
  fountains.slideMeasure = Summed(ClassicParticles<QVK_FontainPtclSys>());
  rows.push_back(std::move(fountains));
  Row smoke{"smoke generators on one slide", {}, {}, slideParticles, slideParticles};
  smoke.items.assign(2 * kMaxParticlesPerSlide / DS_ParticleOriginGenerator::kMaxParticles + 1, WriteHugeSmoke);
  smoke.slideMeasure = Summed([](DS_ABObj& object) -> long long {
    auto* generator = GeneratorOf<DS_Smoke>(object);
    return generator != nullptr ? static_cast<long long>(generator->origins.size()) : -1;
  });
  rows.push_back(std::move(smoke));
  Row rain{"sprite constructors on one slide", {}, {}, slideParticles, slideParticles};
  rain.items.assign(2 * kMaxParticlesPerSlide / DS_BaseSpriteProp::kMaxSprites + 1,
                    Rain(20, DS_BaseSpriteProp::kMaxSprites));
  rain.slideMeasure = Summed([](DS_ABObj& object) -> long long {
    auto* sprites = dynamic_cast<SpriteArrayObj*>(&object);
    return sprites != nullptr ? static_cast<long long>(sprites->batch.sprites.size()) : -1;
  });
  rows.push_back(std::move(rain));

  // A background of 17 frames of 2048 x 2048: the first 16 fill the image's texels.
  const long long imageTexels = static_cast<long long>(DS_DocResManager::kMaxImageTexels);
  Row frames{"frames of one image", {}, {}, imageTexels, imageTexels};
  frames.renderer = [](ArchiveWriter& w) {
    aw::SlideRendererRecord renderer;
    renderer.background = {u"frames.png", 1};
    renderer.camera.mode = 0;
    aw::WriteSlideRenderer(w, renderer, 3);
  };
  frames.media = FramedPictures({u"frames.png"}, 2048, 17);
  frames.slideMeasure = [](DS_SlideContainer&) -> long long {
    DS_DocResManager* document = CurrentDocument();
    return document != nullptr ? TexelsMade({document->GetImage({u"frames.png", 1}, D3DX_FILTER_NONE)}) : -1;
  };
  rows.push_back(std::move(frames));
  // Fountains each with a picture of 4096 x 4096 of its own, one more than the slide's texels hold: they fill
  // them but for less than a picture (the background takes its part).
  const long long slideTexels = static_cast<long long>(kMaxTexelsPerSlide);
  Row pictures{"pictures of one slide", {}, {}, slideTexels, slideTexels - 4096 * 4096};
  std::vector<std::u16string> paths;
  for (uint64_t i = 0; i <= kMaxTexelsPerSlide / (uint64_t{4096} * 4096); ++i) {
    paths.push_back(u"picture" + platform::Utf16FromUtf8(std::to_string(i)) + u".png");
    pictures.items.push_back([path = paths.back()](ArchiveWriter& w) {
      aw::FountainRecord fountain;
      fountain.burst.base = Base();
      fountain.burst.base.appearance.texture.links = {{path, 1}};
      aw::WriteFountain(w, fountain);
    });
  }
  pictures.media = FramedPictures(paths, 4096, 1);
  pictures.slideMeasure = Summed([](DS_ABObj& object) -> long long {
    auto* fountain = ItemOf<QVK_FontainPtclSys>(object);
    return fountain != nullptr ? TexelsMade(fountain->appearance.images) : -1;
  });
  rows.push_back(std::move(pictures));

  // A camera path of three times the points a list keeps.
  const long long points = kMaxControlPoints;
  Row camera{"camera path points", {}, {}, points, points};
  camera.renderer = [](ArchiveWriter& w) {
    aw::SlideRendererRecord renderer;
    renderer.camera.mode = 2;
    renderer.camera.path.resize(3 * kMaxControlPoints);
    for (size_t i = 0; i < renderer.camera.path.size(); ++i) renderer.camera.path[i].x = static_cast<float>(i % 400);
    aw::WriteSlideRenderer(w, renderer, 3);
  };
  camera.slideMeasure = [](DS_SlideContainer& slide) -> long long {
    return static_cast<long long>(slide.Renderer().camera.path.points.size());
  };
  rows.push_back(std::move(camera));

  // A fountain whose manual time line stores three times the intervals a line keeps, last first.
  const long long intervals = QVK_ManualTimeLine::kMaxIntervals;
  rows.push_back({"time line intervals",
                  [](ArchiveWriter& w) {
                    aw::ManualTimeLineRecord line;
                    for (uint32_t i = 3 * QVK_ManualTimeLine::kMaxIntervals; i > 0; --i) {
                      const float start = 0.01f * static_cast<float>(i);
                      line.intervals.push_back({start, start + 0.005f, start, start + 0.005f});
                    }
                    aw::FountainRecord fountain;
                    fountain.burst.base = Base();
                    fountain.burst.base.item.data.timing = {2, 0, 0, line};
                    aw::WriteFountain(w, fountain);
                  },
                  [](DS_ABObj& object) -> long long {
                    auto* line = object.item ? dynamic_cast<QVK_ManualTimeLine*>(object.item->timing.Current())
                                             : nullptr;
                    return line != nullptr ? static_cast<long long>(line->Intervals().size()) : -1;
                  },
                  intervals, intervals});

  // Sprites 2,000 pixels across over a canvas of 460 x 215, a thousand of them: each covers the whole canvas,
  // and the frame draws as many as its fill holds.
  const auto canvases = static_cast<long long>(kMaxFillCanvasesPerFrame);
  Row fill{"sprites of one frame", NodeTree({PictureNode(2000, 1000)}),
           [](DS_ABObj& object) -> long long {
             auto* tree = dynamic_cast<QVK_PtclSys_Obj*>(&object);
             if (tree == nullptr) return -1;
             long long quads = 0;
             for (const DynamicMeshChunk& record : tree->drawRecords) quads += record.primCount / 2;
             return quads;
           },
           canvases, canvases};
  fill.renderer = [](ArchiveWriter& w) {
    aw::SlideRendererRecord renderer;
    renderer.background = {u"bg.png", 1};
    renderer.camera.mode = 0;
    aw::WriteSlideRenderer(w, renderer, 3);
  };
  fill.media = document_testing::Media({{u"bg.png", 460, 215, 0xFF204060}});
  rows.push_back(std::move(fill));
  return rows;
}

// --- stored sprite sizes, and the fill of a frame's sprites ---

// A stored value of the item of kind `T` found by `value`; -1 when the object is not of that kind.
template <class T, class Value>
Measure Kept(Value value, bool generator = false) {
  return [value, generator](DS_ABObj& object) -> long long {
    T* item = generator ? GeneratorOf<T>(object) : ItemOf<T>(object);
    return item != nullptr ? static_cast<long long>(value(*item)) : -1;
  };
}

// A smoke generator of `rate` puffs a second of `unit` units, each living 4 s.
RecordWriter Smoke(uint32_t rate, uint32_t unit) {
  return [rate, unit](ArchiveWriter& w) {
    aw::OriginGeneratorRecord puffs;
    puffs.rate = rate;
    puffs.lifetime = 100;
    puffs.secondCount = unit;
    puffs.position = {230, 107, 0};
    w.ClassHeader(u"DS_Smoke", 1).UInt(50);
    WriteOriginGenerator(w, puffs);
  };
}

// Twinkling stars of `count` dabs of `size` spread over the canvas.
RecordWriter Stars(uint32_t size, size_t count) {
  return [size, count](ArchiveWriter& w) {
    aw::TwinklingStarsRecord stars;
    stars.size = size;
    stars.dabs.resize(count);
    for (size_t i = 0; i < count; ++i)
      stars.dabs[i].position = {static_cast<float>(i * 37 % 460), static_cast<float>(i * 53 % 215), 0};
    aw::WriteTwinklingStars(w, stars);
  };
}

// Rain of `count` sprites of `size`.
RecordWriter Rain(uint32_t size, uint32_t count) {
  return [size, count](ArchiveWriter& w) {
    aw::SpritePropRecord rain;
    rain.spriteCount = count;
    rain.spriteSize = size;
    aw::WriteRain(w, rain);
  };
}

// A particle tree whose one leaf draws `count` sprites of `size` about the root.
RecordWriter LeafTree(uint32_t size, uint32_t count) {
  return [size, count](ArchiveWriter& w) {
    aw::GroupSourceRecord group;
    group.rows = 1;
    group.columns = count;
    aw::LeafRecord leaf;
    leaf.size = size;
    leaf.node.geometry = [group](ArchiveWriter& g) { aw::WriteGroupSource(g, group); };
    aw::TreeRootRecord root;
    root.position[0] = 230;
    root.position[1] = 107;
    root.children = {[leaf](ArchiveWriter& l) { aw::WriteLeaf(l, leaf); }};
    aw::WriteTreeRoot(w, root);
  };
}

// The leaf below a particle tree's root.
const QVK_PSTree_Leaf* FirstLeaf(const QVK_PSTree_Root& tree) {
  return tree.children.value.empty() ? nullptr
                                     : dynamic_cast<const QVK_PSTree_Leaf*>(tree.children.value[0].Get());
}

// Every kind that stores the size of its sprites, each storing 4e9: the item keeps kMaxSpriteSize.
std::vector<Row> SpriteSizeRows() {
  const long long most = kMaxSpriteSize;
  std::vector<Row> rows;
  auto add = [&rows, most](const char* family, RecordWriter item, Measure measure) {
    rows.push_back({family, std::move(item), std::move(measure), most, most, 2});
  };
  add("twinkling stars' dab size", Stars(kHuge, 10),
      Kept<DS_TwinklingStars>([](const DS_TwinklingStars& g) { return g.size.value; }, true));
  add("smoke's size unit", Smoke(20, kHuge),
      Kept<DS_Smoke>([](const DS_Smoke& g) { return g.secondCount.value; }, true));
  add(
      "firework sprite size",
      [](ArchiveWriter& w) {
        aw::FireworkRecord fireworks;
        fireworks.spriteSize = kHuge;
        fireworks.origin.position = {230, 200, 0};
        aw::WriteFirework(w, fireworks);
      },
      Kept<DS_Firework>([](const DS_Firework& g) { return g.spriteSize.value; }, true));
  add(
      "falling star size",
      [](ArchiveWriter& w) {
        w.ClassHeader(u"DS_FallingStars", 1).UInt(10).UInt(10).UInt(90).UInt(kHuge).UInt(25);
        w.UInt(100).UInt(50).UInt(50);
        for (const float corner : aw::RectQuad(400, 200, 230, 107)) w.Float(corner);
        aw::WriteTexGenerator(w, aw::SpriteGeneratorRecord{});
      },
      Kept<DS_FallingStars>([](const DS_FallingStars& g) { return g.starSize.value; }, true));
  add(
      "bolt widths",
      [](ArchiveWriter& w) {
        aw::LightningRecord bolt;
        bolt.coreWidth = kHuge;
        bolt.glowWidth = kHuge;
        bolt.end = {400, 200, 0};
        aw::WriteLightning(w, bolt);
      },
      Kept<DS_LightningGN>([](const DS_LightningGN& g) { return std::max(g.coreWidth.value, g.glowWidth.value); },
                           true));
  add(
      "ray length and width",
      [](ArchiveWriter& w) {
        w.ClassHeader(u"DS_RadialRays", 1).UInt(kHuge).UInt(kHuge).UInt(10).Int(0).Int(0).UInt(77);
        w.UInt(50).UInt(50).Int(0).UInt(100).UInt(50);
        w.ClassHeader(u"DS_StaticGenerator", 1).Float(230).Float(107).Float(0);
        aw::WriteTexGenerator(w, aw::SpriteGeneratorRecord{});
      },
      Kept<DS_RadialRays>([](const DS_RadialRays& g) { return std::max(g.rayLength.value, g.rayWidth.value); },
                          true));
  add("constructor sprite size", Rain(kHuge, 10),
      Kept<DS_BaseSpriteProp>([](const DS_BaseSpriteProp& c) { return c.spriteSize.value; }));
  add("leaf size", LeafTree(kHuge, 10), Kept<QVK_PSTree_Root>([](const QVK_PSTree_Root& tree) {
        const QVK_PSTree_Leaf* leaf = FirstLeaf(tree);
        return leaf != nullptr ? static_cast<long long>(leaf->size.value) : -1;
      }));
  add(
      "classic particle size",
      [](ArchiveWriter& w) {
        aw::FountainRecord fountain;
        fountain.burst.base = Base();
        fountain.burst.base.appearance.particleSize = kHuge;
        aw::WriteFountain(w, fountain);
      },
      Kept<QVK_FontainPtclSys>([](const QVK_FontainPtclSys& f) { return f.appearance.particleSize.value; }));
  add("picture node size", NodeTree({PictureNode(kHuge, 10)}),
      Kept<QVK_PtclSys_Constructor>([](const QVK_PtclSys_Constructor& system) -> long long {
        const auto* node = system.root && !system.root->children.value.empty()
                               ? dynamic_cast<const QVK_PtclSysNode_Picture*>(system.root->children.value[0].Get())
                               : nullptr;
        return node != nullptr ? static_cast<long long>(node->size.value) : -1;
      }));
  return rows;
}

// The canvases' worth of pixels the slide's sprites covered in its last frame, whole ones.
long long FilledCanvases(DS_SlideContainer& slide) {
  const DS_RenderContext* context = CurrentRenderContext();
  if (context == nullptr) return -1;
  const DS_RenderContext::Size canvas = context->Viewport();
  return static_cast<long long>(
      slide.Budgets()->filledThisFrame / (static_cast<double>(canvas.width) * canvas.height) + 1e-6);
}

// Each kind that draws sprites, a thousand of them each larger than the canvas: the frame draws as many as its
// fill holds, nearly all of it.
std::vector<Row> FillRows() {
  const auto canvases = static_cast<long long>(kMaxFillCanvasesPerFrame);
  std::vector<Row> rows;
  auto add = [&rows, canvases](const char* family, RecordWriter item) {
    Row row{family, std::move(item), {}, canvases, canvases - 1, 4};
    row.slideMeasure = FilledCanvases;
    row.media = document_testing::Media({{u"sprite.png", 8, 8, 0xFFFFFFFF}});
    rows.push_back(std::move(row));
  };
  add("a generator's layer", Stars(2000, 1000));
  add("a smoke's puffs", Smoke(1000, 2000));
  add("a sprite constructor", Rain(2000, 1000));
  add("a tree's leaf", LeafTree(2000, 1000));
  add("a classic system", [](ArchiveWriter& w) {
    aw::FountainRecord fountain = HugeFountain();
    fountain.burst.base.appearance.particleSize = 2000;
    fountain.burst.base.appearance.texture.links = {{u"sprite.png", 1}};
    aw::WriteFountain(w, fountain);
  });
  add("a picture node", NodeTree({PictureNode(2000, 1000)}));
  return rows;
}

class HugeValues : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetModuleSearchPath({fs::path(TESSAROLL_COMMON_RES_DLL).parent_path()});
    folder_ = fs::temp_directory_path() / ("tessaroll_huge_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  platform::ManualClock clock_{1000.0};
  platform::ScopedClock scopedClock_{clock_};
  fs::path folder_;

  // Each row's project loaded and played for its frames of 0.2 s; what its one object keeps is checked.
  void PlayRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) PlayRow(row);
  }
  void PlayRow(const Row& row) {
    SCOPED_TRACE(row.family);
    aw::SlideShowRecord root;
    root.slides = {document_testing::Slide(0.5f, 10, 0.5f)};
    if (row.item) root.slides[0].items = {row.item};
    if (!row.items.empty()) root.slides[0].items = row.items;
    root.slides[0].renderer = row.renderer;
    const std::vector<uint8_t> bytes = document_testing::ProjectBytes(root, row.media);
    const fs::path path = folder_ / "huge.qtz";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const qvk_string project = platform::WideFromPath(path);
    Program program;
    program.Player().Framework().SetSleepFunction([](uint32_t) {});
    ASSERT_TRUE(program.CreateMainWindow(&project));
    // Eight frames are a second and a half: the item appears, is shown, and a time line starts over.
    for (int frame = 0; frame < row.frames; ++frame) app_testing::TestFrame(program, clock_, 0.2);
    DS_SlideShow_Light& show = *program.Player().Document();
    ASSERT_EQ(show.slides.size(), 1u);
    if (row.slideMeasure) {
      const long long kept = row.slideMeasure(*show.slides[0]);
      EXPECT_GE(kept, row.least);
      EXPECT_LE(kept, row.bound);
      return;
    }
    const RenderObjectList& objects = show.slides[0]->objects;
    ASSERT_EQ(objects.size(), 1u);
    const long long kept = row.measure(*objects[0]);
    EXPECT_GE(kept, row.least);
    EXPECT_LE(kept, row.bound);
  }
};

TEST_F(HugeValues, ClassicSystemsLoadAndPlayWithTheirValuesHeldToTheirBounds) {
  PlayRows(ClassicRows());
}

TEST_F(HugeValues, GeneratorsConstructorsAndMeshObjectsLoadAndPlayWithTheirValuesHeldToTheirBounds) {
  PlayRows(OtherRows());
}

TEST_F(HugeValues, NodeTreesParticleTreesTheMatrixCodeAndFieldsLoadAndPlayWithTheirValuesHeldToTheirBounds) {
  PlayRows(TreeLightAndFieldRows());
}

// Slides that repeat bounded things: their systems, pictures, points and sprites are held to the slide's
// budgets as a whole, each reached.
TEST_F(HugeValues, SlidesOfManySystemsPicturesPointsAndSpritesAreHeldToTheSlidesBudgets) {
  PlayRows(SlideBudgetRows());
}

// Stored sprite sizes of 4e9, in every kind that stores one: each is held to kMaxSpriteSize.
TEST_F(HugeValues, StoredSpriteSizesAreHeldToTheirBound) {
  PlayRows(SpriteSizeRows());
}

// A thousand sprites larger than the canvas, of each kind that draws sprites: the frame's fill counts each kind's,
// and is full, not more.
TEST_F(HugeValues, EveryKindOfSpriteCountsInTheFramesFill) {
  PlayRows(FillRows());
}

// The bytes of the regular files in `folder`.
uintmax_t BytesIn(const fs::path& folder) {
  uintmax_t bytes = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) bytes += entry.file_size();
  return bytes;
}

// A hundred sound items of one sound on a slide, built and playing: those naming a file on disk play it where it
// is, and those embedding the same bytes share one copy, so that the sound items' folder holds no more than one
// copy whatever the count. Each item once wrote a copy of its own: a hundred items naming a file of 20 MB wrote
// 2 GB before the first frame.
TEST_F(HugeValues, SoundItemsOfOneSoundWriteOneCopyOfItAtMost) {
  const fs::path song = folder_ / "song.mp3";
  const std::vector<uint8_t> bytes(256 * 1024, 0x5A);
  std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const struct Case {
    const char* name;
    ByteBlob file;
    uintmax_t most;  // bytes the sound items' folder may gain
  } cases[] = {
      {"naming a file on disk", {platform::WideFromPath(song), {}}, 0},
      {"embedding its bytes", {u"C:\\music\\song.mp3", bytes}, bytes.size()},
  };
  constexpr size_t kItems = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Row row{c.name, {}, {}, 0};
    aw::Mp3ItemRecord item;
    item.file = c.file;
    row.items.assign(kItems, [item](ArchiveWriter& w) { aw::WriteMp3Item(w, item); });
    const fs::path& sounds = audio::SoundItemTempFolder();
    ASSERT_FALSE(sounds.empty());
    const uintmax_t before = BytesIn(sounds);
    row.slideMeasure = [&](DS_SlideContainer& slide) -> long long {
      EXPECT_EQ(slide.objects.size(), kItems);
      return static_cast<long long>(BytesIn(sounds) - before);
    };
    row.least = 0;
    row.bound = static_cast<long long>(c.most);
    row.frames = 2;
    PlayRow(row);
  }
}

// The glyph grid over a 4K picture with cells of a pixel: its cells raised until they are no more than the
// bound, still over the whole picture; an ordinary grid keeps its cells.
TEST(HugeValuesOfTheMatrixCode, ASmallCellOverALargePictureIsRaisedUntilTheGridFits) {
  MatrixCodeSettings settings{1, 20, 10, 0, 0, 1};
  for (const auto& [width, height] : {std::pair{3840, 2160}, std::pair{1 << 20, 1 << 20}, std::pair{1 << 20, 1}}) {
    const MatrixGrid grid(settings, width, height);
    EXPECT_LE(int64_t{grid.columns} * grid.rows, MatrixGrid::kMaxCells) << width << " x " << height;
    EXPECT_GE(int64_t{grid.columns} * grid.cellSize, width);
    EXPECT_GE(int64_t{grid.rows} * grid.cellSize, height);
    // The smallest cell that fits: one pixel less would make too many.
    const int64_t smaller = grid.cellSize - 1;
    EXPECT_TRUE(smaller < 1 || (width / smaller + 1) * (height / smaller + 1) > MatrixGrid::kMaxCells);
  }
  settings.cellSize = 16;
  const MatrixGrid ordinary(settings, 3840, 2160);
  EXPECT_EQ(ordinary.cellSize, 16);
  EXPECT_EQ(ordinary.columns, 241);
  EXPECT_EQ(ordinary.rows, 136);
}

// The noise lines of a node-tree line: base nodes and octaves beyond their bounds count as the bounds.
TEST(HugeValuesOfNoiseLines, BaseNodesAndOctavesAreHeldToTheirBounds) {
  QVK_PtclSysPhys_PerlinCurv perlin;
  for (const uint32_t value : {kHugeSigned, kHuge}) {
    perlin.baseNodes.value = value;
    perlin.octaveCount.value = value;
    const unsigned int octaves = perlin.Octaves();
    EXPECT_GE(octaves, 1u);
    EXPECT_LE(octaves, QVK_PtclSysPhys_PerlinCurv::kMaxPerlinOctaves);
    EXPECT_LE(perlin.NodesOf(octaves), QVK_PtclSysPhys_PerlinCurv::kMaxPerlinNodes);
  }
  // An ordinary line keeps its octaves.
  perlin.baseNodes.value = 4;
  perlin.octaveCount.value = 5;
  EXPECT_EQ(perlin.Octaves(), 5u);
  EXPECT_EQ(perlin.NodesOf(5), 17u * 4u);
}

// The heap the process holds now.
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// A particle tree as an author makes one: a stem throwing sparks, each drawn by a leaf.
void WriteSparkTree(ArchiveWriter& w) {
  aw::SectorEmitterRecord emitter;
  emitter.spread = 360;
  emitter.emitter.count = 30;
  aw::LeafRecord leaf;
  aw::TreeNodeRecord stem;
  stem.geometry = [emitter](ArchiveWriter& g) { aw::WriteSectorEmitter(g, emitter); };
  stem.children = {[leaf](ArchiveWriter& l) { aw::WriteLeaf(l, leaf); }};
  aw::TreeRootRecord root;
  root.children = {[stem](ArchiveWriter& n) { aw::WriteStem(n, stem); }};
  aw::WriteTreeRoot(w, root);
}

// Items of each kind, as a slide of thousands holds them whatever it shows: each takes the memory of its
// parameters (some hundreds, of some hundred bytes each with their undo controls) and sets none aside. A
// parameter once set aside over half a kilobyte for an undo history the player never records, and a slide of
// 20,000 particle trees took 2.6 GB.
TEST(IdleItems, EachHoldsItsParametersAndNoMemorySetAside) {
  RegisterGeometryClasses();
  RegisterChronoClasses();
  RegisterDocumentClasses();
  RegisterParticleClasses();
  RegisterSpritesClasses();
  struct Case {
    const char* kind;
    RecordWriter item;
  };
  const Case cases[] = {
      {"particle tree", WriteSparkTree},
      {"node tree", NodeTree({PictureNode(16, 10)})},
      {"classic system", [](ArchiveWriter& w) { aw::WriteFountain(w, aw::FountainRecord{}); }},
      {"sprite generator", Stars(20, 40)},
      {"sprite constructor", Rain(20, 80)},
  };
  constexpr size_t kItems = 200;
  constexpr size_t kMostBytesAnItem = 40 * 1024;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    aw::SlideShowRecord root;
    root.slides = {document_testing::Slide(0.5f, 10, 0.5f)};
    root.slides[0].items.assign(kItems, c.item);
    const std::vector<uint8_t> bytes = document_testing::ProjectBytes(root);
    std::unique_ptr<DS_DocResManager> document;
    LoadProjectFromMemory(bytes, document);  // what the first load makes once for the process
    const size_t before = HeapInUse();
    std::unique_ptr<DS_SlideShow_Light> show = LoadProjectFromMemory(bytes, document);
    const size_t after = HeapInUse();
    ASSERT_TRUE(show);
    ASSERT_EQ(show->slides.size(), 1u);
    ASSERT_EQ(show->slides[0]->items.size(), kItems);
    EXPECT_LE((after > before ? after - before : 0) / kItems, kMostBytesAnItem);
  }
}

// Ten thousand and one playlist tracks, and as many sound items, stored under one name: each gets a file of its
// own, numbered on from the last name given (an item once gave up after ten thousand tries, each a file
// opened).
TEST(HugeValuesOfNames, TracksAndSoundItemsOfOneNameEachGetAFileOfTheirOwn) {
  constexpr int kCopies = 10001;
  std::vector<DS_SafePtr<DS_AudioFile>> playlist;
  for (int i = 0; i < kCopies; ++i) {
    DS_SafePtr<DS_AudioFile> entry(new DS_AudioFile());
    entry->file.name = u"C:\\music\\huge-names.ogg";
    entry->file.data = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};  // bytes of its own
    playlist.push_back(entry);
  }
  document::ExtractPlaylist(playlist);
  std::set<qvk_string> tracks;
  for (const auto& entry : playlist) tracks.insert(entry->Path());
  EXPECT_EQ(tracks.size(), size_t{kCopies});
  const fs::path last = document::PrivateTempFolder() / ("huge-names-" + std::to_string(kCopies) + ".ogg");
  EXPECT_EQ(playlist.back()->Path(), platform::WideFromPath(last));
  EXPECT_TRUE(fs::is_regular_file(last));

  std::set<fs::path> sounds;
  const uint8_t bytes[] = {1, 2, 3};
  for (int i = 0; i < kCopies; ++i) {
    const fs::path path = audio::WriteSoundItemTempFile(u"D:\\huge-names.mp3", bytes);
    ASSERT_FALSE(path.empty()) << "item " << i;
    sounds.insert(path);
  }
  EXPECT_EQ(sounds.size(), size_t{kCopies});
  for (const fs::path& path : sounds) fs::remove(path);
  for (const qvk_string& path : tracks) fs::remove(platform::PathFromWide(path));
}

}  // namespace
