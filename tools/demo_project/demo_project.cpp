#include "demo_project/demo_project.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "archive_writer/records_classic.h"
#include "archive_writer/records_document.h"
#include "archive_writer/records_fx.h"
#include "archive_writer/records_lights.h"
#include "archive_writer/records_nodes.h"
#include "archive_writer/records_objects.h"
#include "archive_writer/records_particles.h"
#include "archive_writer/records_ptree.h"
#include "archive_writer/records_resources.h"
#include "archive_writer/records_scene.h"
#include "archive_writer/records_sprites.h"
#include "demo_project/music.h"
#include "demo_project/pictures.h"
#include "platform/sys/guid.h"

namespace demo_project {
namespace {

using namespace archive_writer;

// The map picture is stored as a GUID image; its link is the GUID's braced text with id 0.
constexpr GUID kMapGuid = {0x5E1D3A70, 0x2B6C, 0x4E1F, {0x9A, 0x41, 0x7C, 0x03, 0xD2, 0x88, 0x16, 0xB5}};
const LinkRecord kDawnLink{u"demo\\dawn.png", 1};
const LinkRecord kNightLink{u"demo\\night.png", 1};
const LinkRecord kSparkLink{u"demo\\spark.png", 1};
// The line looks' stroke: opaque along its centre line across, the same along its length but for its clear
// last row.
const LinkRecord kStrokeLink{u"demo\\stroke.png", 1};
// Pictures of letters that are drawn scaled to their size on the canvas (the sprites' word and glyphs, the link's
// lettering) are painted at this many times that size: the 800 x 600 canvas of the slides with text shows 1.8
// times larger on a 1920 x 1080 screen, and letters magnified further blur.
constexpr int kLetteringDetail = 2;
// The sheet the typed word's letters are cut from (16 x 16 cells by character code), each cell the picture of a
// letter 32 x 48 on the canvas.
const LinkRecord kGlyphsLink{u"demo\\glyphs.png", 1};
constexpr int kGlyphCellWidth = 32 * kLetteringDetail, kGlyphCellHeight = 48 * kLetteringDetail;
constexpr GUID kSparksGuid = {0x7A3C51E2, 0x94D0, 0x4B8F, {0xA2, 0x5E, 0x13, 0x6C, 0xF0, 0x48, 0x2D, 0x91}};
// The mask of the effects slide's waves, stored as a GUID image.
constexpr GUID kWaterMaskGuid = {0x7A3C51E2, 0x4D0B, 0x4F6A, {0x8E, 0x12, 0x5B, 0x90, 0x3C, 0x6D, 0x21, 0xF4}};
// The sprite generators' pictures, in the file table (their textures are made when the project is read).
const LinkRecord kStarSpriteLink{u"demo\\star.png", 7};
const LinkRecord kBoltLink{u"demo\\bolt.png", 8};
// The electric arcs' glow, laid out as the arc picture of the resource module.
const LinkRecord kArcGlowLink{u"demo\\arc_glow.png", 11};
// The garden's pictures, in the file table: the butterflies' wings and the falling leaf.
const LinkRecord kWingLink{u"demo\\wing.png", 9};
const LinkRecord kLeafLink{u"demo\\leaf.png", 10};
const LinkRecord kBalloonLinks[3] = {
    {u"demo\\balloon.png", 3}, {u"demo\\balloon_light.png", 4}, {u"demo\\balloon_rim.png", 5}};
// The title's pictures: its lettering, a blank text-effect picture and a blank background; the
// link's lettering is a GUID image.
const LinkRecord kTitleLink{u"demo\\title.png", 1};
const LinkRecord kTitleEffectLink{u"demo\\title_effect.png", 1};
const LinkRecord kTitleBackLink{u"demo\\title_back.png", 1};
constexpr GUID kReplayGuid = {0x7A31C4E2, 0x51D0, 0x4B8E, {0x8F, 0x22, 0x6D, 0x14, 0xA9, 0x3B, 0x70, 0xC5}};
constexpr int kTitleWidth = 512, kTitleHeight = 64;
constexpr int kReplayWidth = 256, kReplayHeight = 32;

RecordWriter Renderer(SlideRendererRecord renderer) {
  return [renderer](ArchiveWriter& w) { WriteSlideRenderer(w, renderer, 3); };
}

// A slide of `show` seconds between fades of `fade` seconds each, over `background` with the camera still.
SlideContainerRecord StillSlide(std::u16string name, const LinkRecord& background, float fade, float show) {
  SlideContainerRecord slide;
  slide.name = std::move(name);
  slide.fadeIn = fade;
  slide.fadeOut = fade;
  slide.show = show;
  SlideRendererRecord renderer;
  renderer.background = background;
  slide.renderer = Renderer(renderer);
  return slide;
}

// "Dawn": the 16:9 picture from the image table, drifting at random under a 120 % zoom.
SlideContainerRecord DawnSlide() {
  SlideContainerRecord slide;
  slide.name = u"Dawn";
  slide.fadeIn = 1.0f;
  slide.fadeOut = 1.0f;
  slide.show = 5.0f;
  SlideRendererRecord renderer;
  renderer.background = kDawnLink;
  renderer.camera.mode = 1;
  renderer.camera.zoom = 120;
  renderer.camera.speed = 50;
  renderer.camera.viewWidth = kDawnWidth * 4 / 5;
  renderer.camera.viewHeight = kDawnHeight * 4 / 5;
  slide.renderer = Renderer(renderer);
  return slide;
}

// "Path": the 4:3 map (letterboxed in a wide window), the camera travelling between its markers.
SlideContainerRecord PathSlide() {
  SlideContainerRecord slide;
  slide.name = u"Path";
  slide.fadeIn = 1.0f;
  slide.fadeOut = 1.0f;
  slide.show = 6.0f;
  SlideRendererRecord renderer;
  renderer.background = {platform::GuidToString(kMapGuid), 0};
  renderer.camera.mode = 2;
  renderer.camera.viewWidth = kMapWidth * 4 / 5;
  renderer.camera.viewHeight = kMapHeight * 4 / 5;
  for (const PathStop& stop : PathStops()) {
    CameraPointRecord point;
    point.x = stop.x;
    point.y = stop.y;
    point.time = stop.time;
    point.zoom = stop.zoom;
    renderer.camera.path.push_back(point);
  }
  slide.renderer = Renderer(renderer);
  return slide;
}

// "Module": the default background of the resource module (the program's own copy when the module is
// missing), a still camera and slow fades.
SlideContainerRecord ModuleSlide() {
  return StillSlide(u"Module", {u"common_res.dll", 5}, 2.0f, 5.0f);
}

// A sector shape record about the origin: radius, full turn.
void WriteRing(ArchiveWriter& w, uint32_t radius) {
  w.ClassHeader(u"QVK_VGeom2D_Sector", 1).UInt(radius).UInt(0).UInt(0).UInt(360);
  w.ClassHeader(u"QVK_VGeom2D_Figure", 1).Float(0.0f).Float(0.0f).Float(0.0f);
  w.ClassHeader(u"QVK_VGeom2D", 1);
}

// The texture source of a picture the document stores.
TextureSourceRecord PictureSource(const LinkRecord& link) {
  TextureSourceRecord source;
  source.links.name = link.path;
  source.links.links = {link};
  return source;
}

// Sparks burst from a ring around the anchor and fly out, added to the scene with a warm outer glow
// (linear dodge over the scene behind), while long rays turn slowly around them.
RecordWriter SparksSystem() {
  PictureNodeRecord sparks;
  sparks.texture = PictureSource(kSparkLink);
  sparks.size = 28;
  sparks.colour = 0x0060D0FF;  // warm white
  sparks.additive = 1;
  sparks.options.glow.option.enabled = 1;
  sparks.options.glow.blendMode = 3;
  sparks.options.glow.colour = 0x000080FF;  // orange
  sparks.options.glow.brightness = 60;
  sparks.emitter.node.name = u"sparks";
  FigureSourceRecord source;
  source.source.rate = 45;
  source.source.active = 1.0f;
  source.source.maxAge = {{}, 25, 30};  // 2.5 s, less up to 30 percent
  source.source.base.shape = [](ArchiveWriter& w) { WriteRing(w, 24); };
  RadialLawRecord law;
  law.centreSpeed = {{}, 140, 50};
  source.motionLaw = [law](ArchiveWriter& w) { WriteRadialLaw(w, law); };
  sparks.emitter.physics = [source](ArchiveWriter& w) { WriteFigureSource(w, source); };

  LineNodeRecord rays;
  rays.picture.texture = PictureSource({u"common_res.dll", 228});
  rays.picture.colour = 0x0080C0FF;
  rays.picture.transparency = 55;
  rays.picture.additive = 1;
  rays.picture.rotation.jitter = 180;  // every ray its own direction
  rays.picture.emitter.node.name = u"rays";
  PointGroupRecord eight;
  eight.countPerParent = 8;
  rays.picture.emitter.physics = [eight](ArchiveWriter& w) { WritePointGroup(w, eight); };
  SegmentRecord ray;
  ray.length = 300;
  ray.width = {{}, 14, 0};
  rays.segments = {ray};

  RootNodeRecord root;
  root.node.name = u"burst";
  root.physics = [](ArchiveWriter& w) {
    RootPointRecord anchor;
    anchor.position[0] = 0.5f * kDawnWidth;
    anchor.position[1] = 0.45f * kDawnHeight;
    anchor.spinSpeed = 40;
    WriteRootPoint(w, anchor);
  };
  root.node.children = {[rays](ArchiveWriter& w) { WriteLineNode(w, rays); },
                        [sparks](ArchiveWriter& w) { WritePictureNode(w, sparks); }};
  ParticleSystemRecord system;
  system.root = [root](ArchiveWriter& w) { WriteRootNode(w, root); };
  system.item.name = u"Sparks";
  system.item.data.guid = kSparksGuid;
  return [system](ArchiveWriter& w) { WriteParticleSystem(w, system); };
}

// A time line that shows an item from `start` to `end` seconds of its slide, fading in and out over
// `fade` seconds.
SmartTimingRecord Shown(float start, float end, float fade) {
  SmartTimingRecord timing;
  timing.kind = 2;
  ManualTimeLineRecord line;
  line.period = 6000;  // longer than the slide: the interval comes once
  line.intervals = {{start, end, start + fade, end - fade}};
  timing.timeLine = line;
  return timing;
}

// "Effects": the dawn again, its lower half rippling under waves through a mask, and a fire burning on
// the hills in front; then a band of golden light sweeps across, rings of ripples spread on the water,
// and the day turns to night.
SlideContainerRecord EffectsSlide() {
  SlideContainerRecord slide = StillSlide(u"Effects", kDawnLink, 1.0f, 14.0f);

  WavesRecord waves;
  waves.amplitude = 24;   // 0.006 of the picture's height
  waves.waveLength = 60;  // 0.031
  waves.direction = 90;   // travelling up the picture, towards the horizon
  waves.tail.fx.speed = 25;
  waves.tail.fx.mode = 1;
  waves.tail.fx.maskGuid = kWaterMaskGuid;
  waves.tail.fx.effect = {u"common_res.dll", 77};
  waves.tail.fx.item.name = u"Ripples";

  FireRecord fire;
  fire.patternScale = 50;  // the flame pattern twice across the region
  fire.brightness = 20;
  fire.tail.fx.speed = 50;
  fire.tail.fx.effect = {u"common_res.dll", 92};
  // Corners 0 to 3: top left, bottom left, top right, bottom right (x, y, z). The flames stand on the region's
  // bottom edge at their brightest: it is the picture's, so that they rise from below the screen.
  const float left = 0.18f * kDawnWidth, right = 0.42f * kDawnWidth;
  const float top = 0.62f * kDawnHeight, bottom = static_cast<float>(kDawnHeight);
  fire.tail.fx.region = {left, top, 0, left, bottom, 0, right, top, 0, right, bottom, 0};
  fire.tail.fx.item.name = u"Campfire";

  // A band of golden light sweeping to and fro across the picture (the light's strength follows its
  // fade, so it comes and goes with its time line).
  LightWaveRecord glow;
  glow.a = {0.1f * kDawnWidth, 0.3f * kDawnHeight, 0.0f};
  glow.b = {0.9f * kDawnWidth, 0.3f * kDawnHeight, 0.0f};
  glow.width = 220;
  glow.light.flicker = 1;  // the triangle wave
  glow.light.strength = 45;
  glow.light.colour = 0x0040C8FF;
  glow.light.tail.fx.speed = 50;  // 1.0
  glow.light.tail.fx.effect = {u"common_res.dll", 190};
  glow.light.tail.fx.item.name = u"Glow";
  glow.light.tail.fx.item.data.guid = {
      0x6C10D500, 0x2E1A, 0x4C3B, {0x91, 0x0D, 0x5E, 0x21, 0x7B, 0x44, 0x0A, 0x01}};
  glow.light.tail.fx.item.data.timing = Shown(2.5f, 9.0f, 1.5f);

  // Rings spreading from a point on the water.
  RadialWaveRecord rings;
  rings.amplitude = 16;    // 0.004
  rings.wavelength = 250;  // 0.026
  rings.centre = {0.66f * kDawnWidth, 0.8f * kDawnHeight, 0.0f};
  rings.tail.fx.speed = 20;
  rings.tail.fx.mode = 1;
  rings.tail.fx.maskGuid = kWaterMaskGuid;
  rings.tail.fx.effect = {u"common_res.dll", 103};
  rings.tail.fx.item.name = u"Rings";
  rings.tail.fx.item.data.guid = {0x6C10D500, 0x2E1A, 0x4C3B, {0x91, 0x0D, 0x5E, 0x21, 0x7B, 0x44, 0x0A, 0x02}};
  rings.tail.fx.item.data.timing = Shown(5.0f, 12.0f, 1.0f);

  // Night falls: darker, bluer and greyer as the item fades in.
  DayToNightRecord night;
  night.multiply = 0x00A06050;  // keeps blue best
  night.hue = 225;
  night.saturation = 70;
  night.brightness = 35;
  night.desaturation = 40;
  night.tail.fx.mode = 1;
  night.tail.fx.effect = {u"common_res.dll", 424};
  night.tail.fx.item.name = u"Night";
  night.tail.fx.item.data.guid = {0x6C10D500, 0x2E1A, 0x4C3B, {0x91, 0x0D, 0x5E, 0x21, 0x7B, 0x44, 0x0A, 0x03}};
  night.tail.fx.item.data.timing = Shown(10.0f, 16.0f, 3.0f);

  // The slide draws its items from the last to the first: night over everything, the fire over the
  // rings and waves, the light first.
  slide.items = {
      [night](ArchiveWriter& w) { WriteDayToNight(w, night); }, [fire](ArchiveWriter& w) { WriteFire(w, fire); },
      [rings](ArchiveWriter& w) { WriteRadialWave(w, rings); },
      [waves](ArchiveWriter& w) { WriteWaves(w, waves); }, [glow](ArchiveWriter& w) { WriteLightWave(w, glow); }};
  return slide;
}

// "Sparks": a node-tree particle system over the night picture.
SlideContainerRecord SparksSlide() {
  SlideContainerRecord slide = StillSlide(u"Sparks", kNightLink, 1.0f, 8.0f);
  slide.items = {SparksSystem()};
  return slide;
}

// The look the classic systems of the demo share: the soft spark, drawn with the particle effect of
// the resource module.
AppearanceRecord SparkLook(uint32_t size) {
  AppearanceRecord look;
  look.texture.name = u"spark.png";
  look.texture.links = {kSparkLink};
  look.texture.second = kSparkLink;
  look.effect = {u"common_res.dll", 410};
  look.particleSize = size;
  return look;
}

// The look of the lines' ribbons: the spark's look with the stroke picture, which the ribbon repeats along its
// length, so that a line reads as one solid line rather than a string of sparks.
AppearanceRecord StrokeLook(uint32_t size) {
  AppearanceRecord look = SparkLook(size);
  look.texture.name = u"stroke.png";
  look.texture.links = {kStrokeLink};
  look.texture.second = kStrokeLink;
  return look;
}

ControllerRecord Controller(std::u16string name, AppearanceRecord look) {
  ControllerRecord base;
  base.appearance = std::move(look);
  base.item.name = std::move(name);
  return base;
}

// A fountain arcing over the water: light blue drops rising, slowing under gravity and falling back.
RecordWriter Fountain() {
  AppearanceRecord look = SparkLook(14);
  look.colours.colours = {0xFFE0C0, 0xFFFFFF};
  look.colours.mode = 1;
  look.colours.transparency = 20;
  look.blendMode = 1;
  look.shrinkFrom = 70, look.endScale = 30, look.sizeVariation = 40;
  look.fadeInUntil = 5, look.fadeOutFrom = 80;
  look.flags = 0x1;  // gravity
  look.gravityDirection = 1;
  look.gravity = 40;
  FountainRecord fountain;
  fountain.rate = 400;
  fountain.burst.point = {300.0f, 470.0f, 0.0f};
  fountain.burst.speed = 60, fountain.burst.range = 640, fountain.burst.direction = 90, fountain.burst.spread = 30;
  fountain.burst.radius = 4;
  fountain.burst.base = Controller(u"Fountain", look);
  return [fountain](ArchiveWriter& w) { WriteFountain(w, fountain); };
}

// A fire: embers drawn from a disc towards a point above it, accelerating upwards, yellow to red to
// smoke over their lives, turning, with an orange glow.
RecordWriter Fire() {
  AppearanceRecord look = SparkLook(48);
  look.colours.colours = {0x40E0FF, 0x2080FF, 0x1020C0, 0x101010};
  look.colours.mode = 2;
  look.colours.transparency = 30;
  look.blendMode = 1;
  look.growUntil = 20, look.startScale = 30, look.shrinkFrom = 50, look.endScale = 10, look.sizeVariation = 30;
  look.fadeInUntil = 10, look.fadeOutFrom = 40;
  look.orientation = 2, look.spinDirection = 2, look.spinSpeed = 20;
  look.glowMode = 1, look.glowStrength = 60, look.glowColour = 0x0060FF, look.glowBrightness = 100;
  look.gravity = 20;  // the fire's upward push
  FountainRecord fountain;
  fountain.rate = 300;
  fountain.burst.point = {660.0f, 470.0f, 0.0f};
  fountain.burst.speed = 8, fountain.burst.range = 40, fountain.burst.direction = 90, fountain.burst.spread = 50;
  fountain.burst.mode = 1, fountain.burst.radius = 28;
  fountain.burst.base = Controller(u"Fire", look);
  return [fountain](ArchiveWriter& w) {
    WritePreset(
        w, u"DS_PtclFire", 1, [](ArchiveWriter& o) { o.Int(0).UInt(0).UInt(0).UInt(0); },
        [&fountain](ArchiveWriter& o) { WriteFountain(o, fountain); });
  };
}

// Faint moonlight falling in rays that widen towards the water.
RecordWriter Moonlight() {
  AppearanceRecord look = SparkLook(1);
  look.colours.colours = {0xFFF0E0};
  look.colours.transparency = 70;
  look.blendMode = 1;
  RaysRecord rays;
  rays.beam = RectQuad(400.0f, static_cast<float>(kNightHeight), 200.0f, kNightHeight / 2.0f);
  rays.beam[0] = 120.0f;  // a narrow start edge at the top
  rays.beam[6] = 280.0f;
  rays.count = 7;
  rays.lifetime = 60, rays.lifetimeSpread = 40, rays.width = 40, rays.widthSpread = 50;
  rays.drift = 100, rays.driftSpread = 50, rays.endWidth = 40;
  rays.startFade = 30, rays.endFade = 40, rays.sideFade = 30;
  rays.base = Controller(u"Moonlight", look);
  return [rays](ArchiveWriter& w) { WriteRays(w, rays); };
}

// "Classic": a night shore with a fountain, a fire and moonlight, the classic particle systems.
SlideContainerRecord ClassicSlide() {
  SlideContainerRecord slide = StillSlide(u"Classic", kNightLink, 1.0f, 8.0f);
  slide.items = {Moonlight(), Fountain(), Fire()};
  return slide;
}

// A line that grows over the slide's fade-in along an arc over the water, with a spark at its head.
RecordWriter GrowingLine() {
  GrowingLineRecord line;
  line.width = 10;
  line.widthEnvelope.growUntil = 30;  // a thin head
  line.path = {{{120.0f, 420.0f, 0.0f}, {120.0f, -200.0f, 0.0f}, {}},
               {{840.0f, 420.0f, 0.0f}, {}, {-120.0f, -200.0f, 0.0f}}};
  line.line = StrokeLook(10);
  line.line.colours.colours = {0xFFD0A0};
  line.base = Controller(u"Growing line", SparkLook(24));
  line.base.appearance.colours.colours = {0xFFFFFF};
  line.base.appearance.blendMode = 1;
  return [line](ArchiveWriter& w) { WriteGrowingLine(w, line); };
}

// A line that waves like a whip from its start on the left.
RecordWriter WavingLine() {
  WavingLineRecord line;
  line.width = 6;
  line.amplitude = 40;
  line.secondMode = 1;
  line.points = {200.0f, 120.0f, 0.0f, 760.0f, 120.0f, 0.0f};
  line.line = StrokeLook(6);
  line.line.colours.colours = {0xA0E0FF};
  line.base = Controller(u"Waving line", SparkLook(16));
  line.base.appearance.blendMode = 1;
  return [line](ArchiveWriter& w) { WriteWavingLine(w, line); };
}

// Fireflies wandering over the shore with short trails.
RecordWriter Fireflies() {
  TracerRecord trail;
  trail.appearance = SparkLook(6);
  trail.appearance.colours.colours = {0x40FFC0};
  trail.appearance.blendMode = 1;
  trail.appearance.fadeOutFrom = 30;
  trail.rate = 100, trail.lifetime = 60, trail.trailSize = 100, trail.drift = 5;
  BrownianRecord flies;
  flies.count = 12;
  flies.speed = 10;  // 0.4 of the wandering speed
  flies.turnRate = 50;
  flies.steeringTime = 40;
  flies.region = RectQuad(700.0f, 200.0f, 480.0f, 380.0f);
  flies.base = Controller(u"Fireflies", SparkLook(14));
  flies.base.appearance.colours.colours = {0x80FFE0};
  flies.base.appearance.blendMode = 1;
  return [trail, flies](ArchiveWriter& w) { WriteFirefly(w, trail, flies); };
}

// "Lines": a growing line and a waving line over the night, with fireflies.
SlideContainerRecord LinesSlide() {
  SlideContainerRecord slide = StillSlide(u"Lines", kNightLink, 1.0f, 6.0f);
  slide.fadeIn = 2.0f;  // the growing line grows over the fade-in
  slide.items = {Fireflies(), WavingLine(), GrowingLine()};
  return slide;
}

// The time line the word types itself in and out by: hidden half a second, typed in over two seconds,
// shown four, gone in one.
constexpr RandomCycleRecord kTypingCycle{50, 50, 400, 400, 200, 100};

// The word that types itself in on the "Letters" slide, laid out in cells of a 16 x 16 glyph sheet
// (letter pictures 32 wide and 48 high, advancing by 34).
constexpr char16_t kWord[] = u"TESSAROLL";

TextRecord TypedWord() {
  TextRecord text;
  text.text.text.value = kWord;
  text.text.font.size.value = 48;
  text.text.font.colour.value = 0x40C0FF;
  text.appearOrder = 0;
  text.disappearOrder = 0;
  // Glyph places are about the shape's centre: the line is centred on it.
  constexpr float kAdvance = 34.0f;
  TextGlyphLayout line;
  float x = -0.5f * kAdvance * static_cast<float>(std::char_traits<char16_t>::length(kWord));
  for (const char16_t* c = kWord; *c != 0; ++c) {
    TextGlyph glyph;
    glyph.code = *c;
    glyph.placement[0] = x;
    glyph.placement[1] = -24.0f;
    glyph.placement[2] = 32.0f;
    glyph.placement[3] = 48.0f;
    glyph.flag = true;
    line.glyphs.push_back(glyph);
    x += kAdvance;
  }
  line.lineValues[0] = kAdvance * static_cast<float>(line.glyphs.size());
  line.lineValues[1] = 48.0f;
  text.lines.push_back(line);
  for (const char16_t* c = kWord; *c != 0; ++c) {
    const float column = static_cast<float>(*c % 16), row = static_cast<float>(*c / 16);
    text.cells.push_back({*c, column / 16.0f, (column + 1.0f) / 16.0f, row / 16.0f, (row + 1.0f) / 16.0f});
  }
  SlideTypingRecord slide;
  slide.angle = 90;
  slide.distance = 60;
  slide.base.duration = 40;
  text.appearEffect = [slide](ArchiveWriter& w) { WriteSlideTyping(w, slide); };
  text.disappearEffect = [](ArchiveWriter& w) { WriteFadeTyping(w, {30}); };
  text.timeLine = [](ArchiveWriter& w) { WriteTimeLine(w, RandomTimeLineRecord{kTypingCycle}); };
  text.group.base.shape = [](ArchiveWriter& w) { WriteRectShape(w, 420, 120); };
  return text;
}

// Sparks that wander over the canvas, pulsing in size and turning as they fly.
SwarmRecord Sparks() {
  SwarmRecord swarm;
  swarm.travel = 50;
  swarm.headingRate = 20;
  swarm.nest.group.countPerParent = 60;
  swarm.nest.group.base.shape = [](ArchiveWriter& w) { WriteRectShape(w, 600, 340); };
  return swarm;
}

// "3D" in block letters cut from a 5 x 7 grid, a seventh of a letter's height to the cell, extruded and lit
// from the upper left: the word swings about its upright axis while each letter hops in turn.
ExtrudedTextRecord ExtrudedWord() {
  constexpr float kCell = 1.0f / 7.0f;
  ExtrudedTextRecord word;
  std::vector<std::array<std::array<float, 3>, 4>> regions;
  word.depth = 40;  // 0.161 of the letters' height
  word.mesh = BlockLetters(u"3D", kCell, word.depth * 0.004f + 0.001f, &regions);
  word.letterRegions = regions;
  const float width = regions.back()[3][0];
  word.region = {{{0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {width, 0.0f, 0.0f}, {width, 1.0f, 0.0f}}};
  word.position = {400.0f, 470.0f, 0.0f};
  word.ambient = 70;
  word.lightAngle1 = 60;
  word.lightAngle2 = 60;
  word.rotationAxis = 1;
  word.textKind = 3;  // swing
  word.textAmplitude = 30;
  word.textSpeed = 10;
  word.letterKind = 1;  // hop
  word.letterLoop = 1;
  word.letterAmplitude = 20;
  word.letterDelay = 150;
  word.letterPeriod = 5;  // a second
  word.text.text = u"3D";
  word.text.size = 72;
  word.text.colour.colour = 0x30C0FF;
  word.base.name = u"3D";
  return word;
}

// "Letters": a node-tree particle system over the module background: its word types itself in letter
// by letter while a swarm of sparks wanders round it; below, an extruded word swings and hops. The word's
// letters are drawn by a 2D-text node from the glyph sheet, the sparks by a picture node.
SlideContainerRecord LettersSlide() {
  SlideContainerRecord slide = StillSlide(u"Letters", {u"common_res.dll", 5}, 1.0f, 6.0f);

  PictureNodeRecord word;
  word.texture = PictureSource(kGlyphsLink);
  word.emitter.node.name = u"word";
  const TextRecord text = TypedWord();
  word.emitter.physics = [text](ArchiveWriter& w) { WriteText(w, text); };

  PictureNodeRecord sparks;
  sparks.texture = PictureSource(kSparkLink);
  sparks.size = 20;
  sparks.colour = 0x00FFD890;  // pale blue
  sparks.additive = 1;
  sparks.emitter.node.name = u"sparks";
  const SwarmRecord swarm = Sparks();
  sparks.emitter.physics = [swarm](ArchiveWriter& w) { WriteSwarm(w, swarm); };
  PulsationEffectRecord pulse;
  pulse.timeFunc.frequency = 100;
  pulse.timeFunc.amplitude = 40;
  pulse.timeFunc.randomPhase = 1;
  SpinEffectRecord spin;
  spin.speed = 180;
  spin.jitter = 50;
  spin.mode = 2;
  sparks.emitter.node.effects = {[pulse](ArchiveWriter& w) { WritePulsationEffect(w, pulse); },
                                 [spin](ArchiveWriter& w) { WriteSpinEffect(w, spin); }};

  RootNodeRecord root;
  RootPointRecord anchor;
  anchor.position[0] = 320.0f;
  anchor.position[1] = 240.0f;
  root.physics = [anchor](ArchiveWriter& w) { WriteRootPoint(w, anchor); };
  root.node.name = u"letters";
  root.node.children = {[word](ArchiveWriter& w) { WritePictureVariant(w, u"QVK_PtclSysNodePic_2DText", word); },
                        [sparks](ArchiveWriter& w) { WritePictureNode(w, sparks); }};
  ParticleSystemRecord system;
  system.root = [root](ArchiveWriter& w) { WriteRootNode(w, root); };
  system.item.name = u"Letters";
  // The random time line is the one the text lends its owner, so that the word is typed.
  system.item.data.timing.kind = 1;
  system.item.data.timing.timeLine = RandomTimeLineRecord{kTypingCycle};
  slide.items.push_back([system](ArchiveWriter& w) { WriteParticleSystemBuilder(w, system); });
  const ExtrudedTextRecord word3d = ExtrudedWord();
  slide.items.push_back([word3d](ArchiveWriter& w) { WriteExtrudedText(w, word3d); });
  return slide;
}

// --- "Trees": particle trees over the dawn picture ---

// The module's band picture, opaque along its centre line: what trails and ribbons repeat along their length.
TextureSourceRecord Band() {
  TextureSourceRecord source;
  source.className = u"QVK_ResIDTex";
  source.links.links = {{u"common_res.dll", 228}};
  return source;
}

// A picture source of `links` for a drawing node.
TextureSourceRecord Pictures(std::vector<LinkRecord> links) {
  TextureSourceRecord source;
  source.className = u"QVK_ImgFileTex";
  source.links.links = std::move(links);
  return source;
}

// A rectangle figure of width x height around the emission point.
RecordWriter RectFigure(uint32_t width, uint32_t height) {
  return [width, height](ArchiveWriter& w) {
    w.ClassHeader(u"QVK_VFigure_Rect", 1).UInt(width).UInt(height);
    w.ClassHeader(u"QVK_VFigure", 1).Float(0.0f).Float(0.0f).Float(0.0f);
  };
}

// One sprite per parent particle, fading in and out over its parent's life.
RecordWriter OneSprite() {
  return [](ArchiveWriter& w) { WritePointGeometry(w, GeometryRecord{}); };
}

// A fountain of sparks: a sector emitter throwing sparks in every direction, falling under gravity; each
// spark a glowing sprite that leaves a fading trail.
RecordWriter SparkFountain() {
  SectorEmitterRecord emitter;
  emitter.direction = 270;
  emitter.spread = 360;
  emitter.forces.gravityMode = 1;
  emitter.forces.gravity = 12;
  emitter.forces.dragMode = 3;
  emitter.forces.drag = 40;
  emitter.emitter.lifetime = 2.5f;
  emitter.emitter.count = 30;
  emitter.emitter.duration = 1.0f;
  emitter.emitter.speed = 220;
  emitter.emitter.speedJitter = 60;
  emitter.emitter.geometry.opacityEnvelope.m = {0, 0, 100, 100, 0, 40, 1};

  LeafRecord spark;
  spark.texture = Pictures({kSparkLink});
  spark.size = 24;
  spark.colours.colours = {0x80D0FF, 0x2060FF};  // COLORREFs: pale yellow to orange
  spark.colours.mode = 1;
  spark.blendMode = 1;
  spark.drawMode = 1;
  spark.glowStrength = 40;
  spark.glowColour = 0x2080FF;
  spark.glowBrightness = 80;
  spark.glowPasses = 1;
  spark.node.geometry = OneSprite();

  TreeTraceRecord trail;
  trail.lifetime = 0.4f;
  trail.leaf.texture = Band();
  trail.leaf.size = 10;
  trail.leaf.colours.colours = {0x40A0FF, 0x0020A0};
  trail.leaf.colours.mode = 1;
  trail.leaf.blendMode = 1;
  trail.leaf.node.geometry = [](ArchiveWriter& w) { WriteTraceGeometry(w, GeometryRecord{}); };

  TreeNodeRecord stem;
  stem.name = u"fountain";
  stem.geometry = [emitter](ArchiveWriter& w) { WriteSectorEmitter(w, emitter); };
  stem.children = {[trail](ArchiveWriter& w) { WriteTreeTrace(w, trail); },
                   [spark](ArchiveWriter& w) { WriteLeaf(w, spark); }};
  return [stem](ArchiveWriter& w) { WriteStem(w, stem); };
}

// Lightning: three points across the sky, each the start of a flickering fractal ribbon with a blue inner
// glow.
RecordWriter Lightning() {
  GroupSourceRecord points;
  points.rows = 1;
  points.columns = 3;
  points.figure = RectFigure(420, 0);

  FractalCurveRecord fractal;
  fractal.depth = 5;
  fractal.displacement = 60;
  fractal.changeSpeed = 100;
  CurveNodeRecord curve;
  curve.physics = [fractal](ArchiveWriter& w) { WriteFractalCurve(w, fractal); };
  curve.middleLength = 220;
  curve.width = 14;
  curve.innerStrength = 30;
  curve.innerColour = 0xFF8040;
  curve.leaf.texture = Band();
  curve.leaf.colours.colours = {0xFFE0C0};
  curve.leaf.blendMode = 1;
  curve.leaf.node.geometry = OneSprite();

  TreeNodeRecord stem;
  stem.name = u"lightning";
  stem.geometry = [points](ArchiveWriter& w) { WriteGroupSource(w, points); };
  stem.children = {[curve](ArchiveWriter& w) { WriteCurveNode(w, curve); }};
  return [stem](ArchiveWriter& w) { WriteStem(w, stem); };
}

// Party balloons rising from below the picture, each of its own colour, lit by its two light maps.
RecordWriter Balloons() {
  RectEmitterRecord emitter;
  emitter.direction = 90;  // up the picture
  emitter.spread = 20;
  emitter.emitter.lifetime = 9.0f;
  emitter.emitter.count = 4;
  emitter.emitter.duration = 1.0f;
  emitter.emitter.pause = 1.0f;  // four balloons every two seconds
  emitter.emitter.speed = 70;
  emitter.emitter.speedJitter = 40;
  emitter.emitter.figure = RectFigure(800, 0);
  emitter.emitter.geometry.position[1] = 330.0f;
  emitter.emitter.geometry.offsetXModulation = {15, 8, 0};

  BalloonRecord balloon;
  balloon.lightMap1 = 80;
  balloon.lightMap2 = 50;
  balloon.leaf.texture = Pictures({kBalloonLinks[0], kBalloonLinks[1], kBalloonLinks[2]});
  balloon.leaf.size = 70;
  balloon.leaf.colours.colours = {0x3020E0, 0xE06020, 0x20C0F0, 0x40B030, 0xD040B0};
  balloon.leaf.colours.mode = 2;  // one of the list, picked at random
  balloon.leaf.colours.randomPick = 1;
  balloon.leaf.pivotY = 90;
  balloon.leaf.node.geometry = OneSprite();

  TreeNodeRecord stem;
  stem.name = u"balloons";
  stem.geometry = [emitter](ArchiveWriter& w) { WriteRectEmitter(w, emitter); };
  stem.children = {[balloon](ArchiveWriter& w) { WriteBalloon(w, balloon); }};
  return [stem](ArchiveWriter& w) { WriteStem(w, stem); };
}

// "Trees": the dawn picture held still, a preset fountain of sparks with trails, lightning drawn as
// ribbons, and balloons rising in front.
SlideContainerRecord TreesSlide() {
  SlideContainerRecord slide = StillSlide(u"Trees", kDawnLink, 1.0f, kTreesShow);

  // Positions in canvas pixels: the picture's size.
  PresetRecord fountain;
  fountain.root.item.name = u"fountain";
  fountain.root.position[0] = 0.5f * kDawnWidth;
  fountain.root.position[1] = 0.55f * kDawnHeight;
  fountain.root.children = {SparkFountain()};
  TreeRootRecord lightning;
  lightning.item.name = u"lightning";
  lightning.position[0] = 0.5f * kDawnWidth;
  lightning.position[1] = 0.3f * kDawnHeight;
  lightning.children = {Lightning()};
  TreeRootRecord balloons;
  balloons.item.name = u"balloons";
  balloons.position[0] = 0.5f * kDawnWidth;
  balloons.position[1] = 0.5f * kDawnHeight;
  balloons.children = {Balloons()};
  slide.items = {[lightning](ArchiveWriter& w) { WriteTreeRoot(w, lightning); },
                 [fountain](ArchiveWriter& w) { WritePreset(w, fountain); },
                 [balloons](ArchiveWriter& w) { WriteTreeRoot(w, balloons); }};
  return slide;
}

// "Title": the module's background with the player's name in flat text that opens from its centre,
// with a shadow, a spark walking under it, and a link that plays the show again from its first slide.
SlideContainerRecord TitleSlide() {
  SlideContainerRecord slide = StillSlide(u"Title", {u"common_res.dll", 5}, 1.0f, 8.0f);

  FlatTextRecord title;
  const float left = 400.0f - kTitleWidth / 2.0f, top = 240.0f - kTitleHeight / 2.0f;
  const float right = left + kTitleWidth, bottom = top + kTitleHeight;
  title.region = {{{left, top, 0.0f}, {left, bottom, 0.0f}, {right, top, 0.0f}, {right, bottom, 0.0f}}};
  title.pictures.links = {kTitleLink, kTitleEffectLink, kTitleBackLink};
  title.shadow = {1, {0x302010, 40}, 5};
  title.shadowDirection = 315;
  title.fadeIn = 8;
  title.fadeOut = 1;
  title.timeLine = RandomTimeLineRecord{{0, 0, 100000, 100000, 200, 100}};
  title.text.text = u"TESSAROLL";
  title.text.colour = {0x60E0FF, 0};  // warm yellow
  title.text.verticalAlignment = title.text.horizontalAlignment = 1;
  title.base.name = u"Title";
  title.base.data.timing.kind = 1;
  title.base.data.timing.timeLine = RandomTimeLineRecord{{0, 0, 100000, 100000, 200, 100}};

  TextConstructorRecord replay;
  replay.text = u"REPLAY";
  replay.picture = kReplayGuid;
  replay.pictureName = u"replay.png";
  replay.fx.position[0] = 400.0f;
  replay.fx.position[1] = 400.0f;
  replay.fx.width = kReplayWidth;
  replay.fx.height = kReplayHeight;
  replay.fx.sprites.colour = 0xFFC080;  // light blue
  replay.fx.sprites.view.base.name = u"Replay";

  // A spark walking to and fro under the name.
  PathObjectRecord walker;
  walker.travelSpeed = 30;  // 3 pixels a frame
  walker.points = {{250.0f, 320.0f, 0.0f}, {550.0f, 320.0f, 0.0f}};
  walker.base.appearance.texture.links = {kSparkLink};
  walker.base.appearance.particleSize = 50;
  walker.base.appearance.blendMode = 1;
  walker.base.item.name = u"Walker";

  slide.items = {[title](ArchiveWriter& w) { WriteFlatText(w, title); },
                 [walker](ArchiveWriter& w) { WritePathObject(w, walker); },
                 [replay](ArchiveWriter& w) { WriteTextLinkConstructor(w, 0, replay); }};
  return slide;
}

// The generators' shared settings: a picture, an effect of the resource module and a name.
SpriteGeneratorRecord GeneratorBase(std::u16string name, const LinkRecord& picture, const LinkRecord& effect) {
  SpriteGeneratorRecord base;
  base.images = {picture};
  base.effect = effect;
  base.item.name = std::move(name);
  return base;
}

// Stars over the night sky that rest and now and then flash, added to the sky through their mask.
RecordWriter Stars(const LinkRecord& effect = {u"common_res.dll", 420}) {
  TwinklingStarsRecord stars;
  stars.speed = 50;
  stars.size = 28;
  for (int i = 0; i < 40; ++i) {
    AirBrushDab dab;
    const float fx = std::fmod(static_cast<float>(i) * 0.618034f, 1.0f);
    const float fy = std::fmod(static_cast<float>(i) * 0.754878f, 1.0f);
    dab.position = {40.0f + fx * 880.0f, 30.0f + fy * 220.0f, 0.0f};
    dab.channels[1] = 0.4f + 0.6f * std::fmod(static_cast<float>(i) * 0.381966f, 1.0f);  // size
    dab.channels[2] = 0.8f;                                                              // opacity
    stars.dabs.push_back(dab);
  }
  stars.base = GeneratorBase(u"Stars", kStarSpriteLink, effect);
  stars.base.primaryColour = 0x00FFF0E0;
  stars.base.blendMode = 3;  // added to the sky
  return [stars](ArchiveWriter& w) { WriteTwinklingStars(w, stars); };
}

// Rockets rising from the shore one after another, trailing sparks that drift apart and fade.
RecordWriter Fireworks(const LinkRecord& effect = {u"common_res.dll", 421}) {
  FireworkRecord firework;
  firework.rockets = 3;
  firework.spriteSize = 20;
  firework.launchSpeed = 40;  // 160 units per second
  firework.glowFactor = 60;   // glows 3.4 times a core
  firework.origin.position = {300.0f, 330.0f, 0.0f};
  firework.origin.base = GeneratorBase(u"Fireworks", kStarSpriteLink, effect);
  SpriteGeneratorRecord& base = firework.origin.base;
  base.primaryColour = 0x0090E0FF;    // warm white cores
  base.secondaryColour = 0x002060FF;  // orange glows
  base.trailEnabled = 1;
  base.trailLifetime = 90;  // 0.9 s
  base.trailRate = 15;      // 31 sparks a second behind each rocket
  base.trailSize = 15;
  base.trailSpeed = 12;
  return [firework](ArchiveWriter& w) { WriteFirework(w, firework); };
}

// A bolt striking the far shore now and then, each flash of another shape.
RecordWriter LightningBolt(const LinkRecord& effect = {u"common_res.dll", 421}) {
  LightningRecord bolt;
  bolt.start = {700.0f, 0.0f, 0.0f};
  bolt.end = {780.0f, 330.0f, 0.0f};
  bolt.passes = 5;
  bolt.coreWidth = 4;
  bolt.glowWidth = 28;
  bolt.displacement = 45;
  bolt.branches = 3, bolt.subBranches = 2, bolt.twigs = 2;
  bolt.varyShapes = 1;
  bolt.base = GeneratorBase(u"Lightning", kBoltLink, effect);
  bolt.base.primaryColour = 0x00FFFFFF;
  bolt.base.secondaryColour = 0x00FF9070;  // blue glow
  RandomTimeLineRecord flashes;
  flashes.cycle = {60, 160, 20, 50, 5, 40};  // dark 0.6 to 1.6 s, lit 0.2 to 0.5 s
  bolt.base.item.data.timing.kind = 1;
  bolt.base.item.data.timing.timeLine = flashes;
  return [bolt](ArchiveWriter& w) { WriteLightning(w, bolt); };
}

// "Sprites": twinkling stars, fireworks and lightning over the night shore, the sprite generators.
SlideContainerRecord SpritesSlide() {
  SlideContainerRecord slide = StillSlide(u"Sprites", kNightLink, 1.0f, 8.0f);
  slide.items = {Stars(), Fireworks(), LightningBolt()};
  return slide;
}

// The sprite properties the nature slide's constructors share: a picture, a count, a size, a colour
// (COLORREF), an opacity pulse rate and range, additive blending and a name.
SpritePropRecord NatureSprites(std::u16string name, uint32_t count, uint32_t size, uint32_t colour, float spin,
                               float low, float high) {
  SpritePropRecord sprites;
  sprites.spriteCount = count;
  sprites.spriteSize = size;
  sprites.colour = colour;
  sprites.spinSpeed = spin;
  sprites.range[0] = low;
  sprites.range[1] = high;
  sprites.sizeFactor[0] = 0.5f;
  sprites.blendMode = 1;
  sprites.texture1 = kSparkLink;
  sprites.view.base.name = std::move(name);
  return sprites;
}

// An electric arc across the sky from (150, 120) to (650, 200) with the sprite properties `arc`, drawn through
// `effect`.
RecordWriter DischargeArc(const SpritePropRecord& arc, const LinkRecord& effect) {
  return [arc, effect](ArchiveWriter& w) {
    w.ClassHeader(u"DS_DischargeFXConstructor", 1).Float(150.0f).Float(120.0f).Float(0.0f);
    w.Float(650.0f).Float(200.0f).Float(0.0f).UInt(30).Int(1).UInt(60).UInt(50);
    w.ClassHeader(u"DS_GlowEffectCtrl", 1).ULong(0x0099FF).UInt(80);
    w.ClassHeader(u"DS_FXParticleSystemCtrl", 1).WString(effect.path).Int64(effect.id);
    WriteSpriteProp(w, arc);
  };
}

// "Nature": rain slanting down through god rays at dawn, sparkles over the water and an electric arc
// across the sky, the sprite constructors.
SlideContainerRecord NatureSlide() {
  SlideContainerRecord slide = StillSlide(u"Nature", kDawnLink, 1.0f, 8.0f);
  const SpritePropRecord rain = NatureSprites(u"Rain", 80, 24, 0xFFE0C0, 1.0f, 0.3f, 0.9f);
  const SpritePropRecord rays = NatureSprites(u"Rays", 5, 60, 0x80E0FF, 0.2f, 0.1f, 0.4f);
  SpritePropRecord sparkles = NatureSprites(u"Sparkles", 30, 16, 0xFFFFFF, 0.8f, 0.0f, 1.0f);
  sparkles.view.fractions[2] = 0.6f;  // over the lower part only
  SpritePropRecord arc = NatureSprites(u"Arc", 12, 40, 0xFFFFCC, 0.0f, 0.0f, 1.0f);
  arc.texture2 = kArcGlowLink;  // the glow
  slide.items = {[rain](ArchiveWriter& w) {
                   WriteRain(w, rain);
                 },
                 [rays](ArchiveWriter& w) {
                   w.ClassHeader(u"DS_GodRayConstructor", 1).UInt(70);
                   WriteSpriteProp(w, rays);
                 },
                 [sparkles](ArchiveWriter& w) {
                   w.ClassHeader(u"DS_SparkleConstructor", 1);
                   WriteSpriteProp(w, sparkles);
                 },
                 DischargeArc(arc, {u"common_res.dll", 97})};
  return slide;
}

// The garden's leaf: a rectangle folded along its midrib (the sides bent back by a quarter unit), 1.2 by 2
// units, its faces wound both ways so that both sides show as it tumbles; the picture gives the outline.
constexpr char kLeafX[] = R"(xof 0303txt 0032
Mesh Leaf {
 12;
 -0.6;1.0;0.25;, 0.0;1.0;0.0;, 0.6;1.0;0.25;, -0.6;-1.0;0.25;, 0.0;-1.0;0.0;, 0.6;-1.0;0.25;,
 -0.6;1.0;0.25;, 0.0;1.0;0.0;, 0.6;1.0;0.25;, -0.6;-1.0;0.25;, 0.0;-1.0;0.0;, 0.6;-1.0;0.25;;
 8;
 3;0,1,4;, 3;0,4,3;, 3;1,2,5;, 3;1,5,4;,
 3;6,10,7;, 3;6,9,10;, 3;7,11,8;, 3;7,10,11;;
 MeshTextureCoords {
  12;
  0.0;0.0;, 0.5;0.0;, 1.0;0.0;, 0.0;1.0;, 0.5;1.0;, 1.0;1.0;,
  0.0;0.0;, 0.5;0.0;, 1.0;0.0;, 0.0;1.0;, 0.5;1.0;, 1.0;1.0;;
 }
}
)";

// The "DS_3D_Obj_Ctrl" record of a mesh object: its count, size, texture and mesh, then its view.
void WriteMeshObject(ArchiveWriter& w, uint32_t count, uint32_t size, const LinkRecord& texture,
                     const LinkRecord& mesh, const ViewObjRecord& view) {
  w.ClassHeader(u"DS_3D_Obj_Ctrl", 1).UInt(count).UInt(size);
  WriteFileLink(w, texture);
  WriteFileLink(w, mesh);
  WriteViewObj(w, view);
}

// A module the authoring product ships and we do not: projects made with it name its ids.
const LinkRecord kAuthoringEffect{u"authoring_res.dll", 9999};
const LinkRecord kMissingId{u"common_res.dll", 9999};

// "Stand-ins": what a project made against another resource module shows here. Every object names effects,
// pictures or meshes our module lacks (ids it does not hold, or a module we do not ship) and draws with its
// class's own: stars through their mask, a bolt with its glow, an arc, a fire with its own flame pattern and
// noise, and a clock with its own mesh, face and hands.
SlideContainerRecord StandInsSlide() {
  SlideContainerRecord slide = StillSlide(u"Stand-ins", kNightLink, 1.0f, 8.0f);
  FireRecord fire;
  fire.pattern = kMissingId;
  fire.noise = {u"authoring_res.dll", 8};
  fire.patternScale = 50;
  fire.brightness = 20;
  fire.tail.fx.speed = 50;
  fire.tail.fx.effect = kAuthoringEffect;
  const float left = 0.05f * kNightWidth, right = 0.3f * kNightWidth;
  const float top = 0.55f * kNightHeight, bottom = static_cast<float>(kNightHeight);  // as the campfire's
  fire.tail.fx.region = {left, top, 0, left, bottom, 0, right, top, 0, right, bottom, 0};
  fire.tail.fx.item.name = u"Borrowed fire";
  SpritePropRecord arc = NatureSprites(u"Borrowed arc", 12, 40, 0xFFFFCC, 0.0f, 0.0f, 1.0f);
  arc.texture2 = kArcGlowLink;
  ViewObjRecord clockView;
  clockView.base.name = u"Borrowed clock";
  slide.items = {[fire](ArchiveWriter& w) { WriteFire(w, fire); }, Stars(kMissingId),
                 LightningBolt(kAuthoringEffect), DischargeArc(arc, kMissingId),
                 [clockView](ArchiveWriter& w) {
                   // Centred at (780, 380), 220 pixels across.
                   w.ClassHeader(u"DS_ClockConstructor", 1).Int(0).Int(0).Int(0).Int(0).Int(780).Int(380);
                   WriteFileLink(w, {u"common_res.dll", 9998});
                   WriteMeshObject(w, 1, 220, kMissingId, {u"authoring_res.dll", 70}, clockView);
                 }};
  return slide;
}

// "Garden": a clock showing the local time in the sky, butterflies over the meadow and autumn leaves
// tumbling down, the mesh objects.
SlideContainerRecord GardenSlide() {
  SlideContainerRecord slide = StillSlide(u"Garden", kDawnLink, 1.0f, 8.0f);
  ViewObjRecord clockView;
  clockView.base.name = u"Clock";
  ViewObjRecord flightView;
  flightView.fractions[0] = 0.15f;  // the butterflies keep to the middle of the meadow
  flightView.fractions[1] = 0.75f;
  flightView.fractions[2] = 0.35f;
  flightView.fractions[3] = 0.85f;
  flightView.viewFlag = true;
  flightView.base.name = u"Butterflies";
  ItemBaseRecord leavesBase;
  leavesBase.name = u"Leaves";
  slide.items = {[clockView](ArchiveWriter& w) {
                   // Centred at (820, 130), 200 pixels across.
                   w.ClassHeader(u"DS_ClockConstructor", 1).Int(0).Int(0).Int(0).Int(0).Int(820).Int(130);
                   WriteFileLink(w, {u"common_res.dll", 72});
                   WriteMeshObject(w, 1, 200, {u"common_res.dll", 71}, {u"common_res.dll", 70}, clockView);
                 },
                 [flightView](ArchiveWriter& w) {
                   w.ClassHeader(u"DS_ButterflyConstructor", 2);
                   WriteFileLink(w, {u"common_res.dll", 6});
                   WriteFileLink(w, {u"common_res.dll", 68});
                   w.UInt(50).UInt(50).Float(1.0f);
                   WriteMeshObject(w, 3, 200, kWingLink, {u"common_res.dll", 69}, flightView);
                 },
                 [leavesBase](ArchiveWriter& w) {
                   FileBlob leaf;
                   leaf.moduleName = u"demo\\leaf.x";  // no module: the stored bytes
                   leaf.name = u"demo\\leaf.x";
                   leaf.data = std::vector<uint8_t>(kLeafX, kLeafX + sizeof(kLeafX) - 1);
                   w.ClassHeader(u"DS_3D_in_2D_array_Constructor", 2).WString(u"Leaves").UInt(14);
                   w.Blob(leaf);
                   WriteFileLink(w, kLeafLink);
                   w.Int(1);                                         // lit
                   w.Int(2).UInt(150).UInt(35).UInt(164).UInt(100);  // light: version, ambient, angles, intensity
                   w.ULong(0xFFFFFF);                                // white
                   // Size, speed, sway, sway frequency, spin and direction (down and a little to the right).
                   w.UInt(48).UInt(30).UInt(50).UInt(20).UInt(100).UInt(290);
                   WriteItemBase(w, leavesBase);
                 }};
  return slide;
}

DocResManagerRecord Media() {
  DocResManagerRecord media;
  std::vector<std::pair<float, float>> markers;
  for (const PathStop& stop : PathStops()) markers.emplace_back(stop.x, stop.y);
  GuidImageEntry map;
  map.guid = kMapGuid;
  map.name = u"map.png";
  map.bytes.name = u"map.png";
  map.bytes.data = PaintMap(kMapWidth, kMapHeight, markers).png;
  media.guidImages.push_back(std::move(map));
  ImageTableEntry dawn;
  dawn.key = kDawnLink;
  dawn.frames.push_back({PaintDawn(kDawnWidth, kDawnHeight).png, 0.0f});
  media.images.push_back(std::move(dawn));
  ImageTableEntry night;
  night.key = kNightLink;
  night.frames.push_back({PaintNight(kNightWidth, kNightHeight).png, 0.0f});
  media.images.push_back(std::move(night));
  // The spark serves both ways: as a picture (particle looks and nodes read the image table) and as the link
  // textures the sprite constructors take their picture through (file table A).
  const std::vector<uint8_t> sparkPng = PaintSpark(64).png;
  ImageTableEntry spark;
  spark.key = kSparkLink;
  spark.frames.push_back({sparkPng, 0.0f});
  media.images.push_back(std::move(spark));
  FileBlob sparkFile;
  sparkFile.name = u"spark.png";
  sparkFile.data = sparkPng;
  media.tableA.push_back({kSparkLink, {sparkFile}});
  // The line looks' stroke, read by the particle looks through the image table.
  ImageTableEntry lineStroke;
  lineStroke.key = kStrokeLink;
  lineStroke.frames.push_back({PaintStroke(32, 32).png, 0.0f});
  media.images.push_back(std::move(lineStroke));
  ImageTableEntry glyphs;
  glyphs.key = kGlyphsLink;
  glyphs.frames.push_back({PaintGlyphSheet(kGlyphCellWidth, kGlyphCellHeight, 5 * kLetteringDetail).png, 0.0f});
  media.images.push_back(std::move(glyphs));
  const BalloonLayer layers[3] = {BalloonLayer::kBody, BalloonLayer::kHighlight, BalloonLayer::kRim};
  for (int i = 0; i < 3; ++i) {
    ImageTableEntry picture;
    picture.key = kBalloonLinks[i];
    picture.frames.push_back({PaintBalloon(96, 128, layers[i]).png, 0.0f});
    media.images.push_back(std::move(picture));
  }
  FileBlob star;
  star.name = u"star.png";
  star.data = PaintSpark(32).png;
  media.tableA.push_back({kStarSpriteLink, {star}});
  FileBlob stroke;
  stroke.name = u"bolt.png";
  stroke.data = PaintBolt(32, 32).png;
  media.tableA.push_back({kBoltLink, {stroke}});
  FileBlob arcGlow;
  arcGlow.name = u"arc_glow.png";
  arcGlow.data = PaintArcGlow(64, 64).png;
  media.tableA.push_back({kArcGlowLink, {arcGlow}});
  FileBlob wing;
  wing.name = u"wing.png";
  wing.data = PaintWing(128).png;
  media.tableA.push_back({kWingLink, {wing}});
  FileBlob leaf;
  leaf.name = u"leaf.png";
  leaf.data = PaintLeaf(64).png;
  media.tableA.push_back({kLeafLink, {leaf}});
  GuidImageEntry mask;
  mask.guid = kWaterMaskGuid;
  mask.name = u"water_mask.png";
  mask.bytes.name = u"water_mask.png";
  mask.bytes.data = PaintLowerHalfMask(256).png;
  media.guidImages.push_back(std::move(mask));
  // Flat text shows its picture a texel to a canvas unit: the title's lettering is its region's size (a larger
  // picture would show only its middle).
  const Picture title = PaintLettering(u"TESSAROLL", 8, kTitleWidth, kTitleHeight);
  media.images.push_back({kTitleLink, {{title.png, 0.0f}}});
  media.images.push_back({kTitleEffectLink, {{PaintSolid(4, 4, 0x00000000).png, 0.0f}}});
  media.images.push_back({kTitleBackLink, {{PaintSolid(4, 4, 0x00000000).png, 0.0f}}});
  GuidImageEntry replay;
  replay.guid = kReplayGuid;
  replay.name = u"replay.png";
  replay.bytes.name = u"replay.png";
  const Picture replayLettering = PaintLettering(u"REPLAY", 4 * kLetteringDetail, kReplayWidth * kLetteringDetail,
                                                 kReplayHeight * kLetteringDetail);
  replay.bytes.data = replayLettering.png;
  media.guidImages.push_back(std::move(replay));
  return media;
}

// The light slides: each a still picture drawn through one light kind.
SlideRendererRecord Background(const LinkRecord& link) {
  SlideRendererRecord renderer;
  renderer.background = link;
  return renderer;
}

// "Flames": a band of flames along the bottom of the night picture, the slide seen through a heat shimmer.
SlideContainerRecord FlameSlide() {
  SlideContainerRecord slide = StillSlide(u"Flames", kNightLink, 1.0f, 6.0f);
  FlameLightRecord light;
  light.flameOffset = 20;
  light.fire.tail.fx.speed = 50;
  light.fire.tail.fx.effect = {u"common_res.dll", 92};
  light.base = Background(kNightLink);
  slide.renderer = [light](ArchiveWriter& w) { WriteFlameLight(w, light); };
  return slide;
}

// "Underwater": the dawn picture waving as if seen from under water.
SlideContainerRecord UnderwaterSlide() {
  SlideContainerRecord slide = StillSlide(u"Underwater", kDawnLink, 1.0f, 6.0f);
  UnderwaterLightRecord light;
  light.effect.amplitude = 80;
  light.effect.tail.fx.speed = 50;
  light.effect.tail.fx.effect = {u"common_res.dll", 88};
  light.base = Background(kDawnLink);
  slide.renderer = [light](ArchiveWriter& w) { WriteUnderwaterLight(w, light); };
  return slide;
}

// "Lake": the lower third of the dawn picture mirrored as a tinted lake.
SlideContainerRecord LakeSlide() {
  SlideContainerRecord slide = StillSlide(u"Lake", kDawnLink, 1.0f, 6.0f);
  LakeLightRecord light;
  light.waterLine = 33;
  light.base = Background(kDawnLink);
  slide.renderer = [light](ArchiveWriter& w) { WriteLakeLight(w, light); };
  return slide;
}

// "Glass ball": the night picture inside a swinging glass ball over a dusk gradient.
SlideContainerRecord GlassBallSlide() {
  SlideContainerRecord slide = StillSlide(u"Glass ball", kNightLink, 1.0f, 6.0f);
  GlassBallLightRecord light;
  light.size = 80;
  light.topColour = 0x00402010;
  light.bottomColour = 0x00A06030;
  light.base = Background(kNightLink);
  slide.renderer = [light](ArchiveWriter& w) { WriteGlassBallLight(w, light); };
  return slide;
}

// "Matrix code": green glyphs raining over the night picture, bright where they are written.
SlideContainerRecord MatrixCodeSlide() {
  SlideContainerRecord slide = StillSlide(u"Matrix code", kNightLink, 1.0f, 6.0f);
  MatrixCodeLightRecord light;
  light.cellSize = 14;
  light.density = 60;
  light.glyphColour = 0x0030D040;
  light.highlightColour = 0x00E0FFE0;
  light.transparency = 10;
  light.base = Background(kNightLink);
  slide.renderer = [light](ArchiveWriter& w) { WriteMatrixCodeLight(w, light); };
  return slide;
}

// "Water rings": drops falling on water over the night picture, lit from above: three drops a second, deep
// enough and refracting strongly enough that their rings bend the moon and the stars and catch the light.
SlideContainerRecord WaterRingSlide() {
  SlideContainerRecord slide = StillSlide(u"Water rings", kNightLink, 1.0f, 6.0f);
  WaterRingLightRecord light;
  light.dropRate = 180;
  light.dropStrength = 400;  // 2.9 units deep
  light.refraction = 200;
  light.base = Background(kNightLink);
  slide.renderer = [light](ArchiveWriter& w) { WriteWaterRingLight(w, light); };
  return slide;
}

// The playlist's one track: the tune, stored in the project and played again each time it ends.
AudioFileRecord Music() {
  AudioFileRecord track;
  track.label = u"Theme";
  track.file.name = u"demo\\theme.flac";
  track.file.data = TuneFlac();
  return track;
}

}  // namespace

std::vector<PathStop> PathStops() {
  return {{400.0f, 300.0f, 2.0f, 100}, {250.0f, 200.0f, 3.0f, 150}, {560.0f, 380.0f, 4.0f, 120}};
}

std::vector<uint8_t> BuildDemoProject() {
  ProjectRecord project;
  project.root.slides = {DawnSlide(),       PathSlide(),   SparksSlide(),    ModuleSlide(),     EffectsSlide(),
                         ClassicSlide(),    LinesSlide(),  LettersSlide(),   TreesSlide(),      FlameSlide(),
                         UnderwaterSlide(), LakeSlide(),   GlassBallSlide(), MatrixCodeSlide(), WaterRingSlide(),
                         SpritesSlide(),    NatureSlide(), StandInsSlide(),  GardenSlide(),     TitleSlide()};
  project.root.audio = {Music()};
  const DocResManagerRecord media = Media();
  project.manager = [&media](ArchiveWriter& w) { WriteDocResManager(w, media, 4); };
  return MakeProject(project);
}

}  // namespace demo_project
