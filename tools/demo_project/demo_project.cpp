#include "demo_project/demo_project.h"

#include "archive_writer/records_classic.h"
#include "archive_writer/records_document.h"
#include "archive_writer/records_resources.h"
#include "archive_writer/records_scene.h"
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

RecordWriter Renderer(SlideRendererRecord renderer) {
  return [renderer](ArchiveWriter& w) { WriteSlideRenderer(w, renderer, 3); };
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
  SlideContainerRecord slide;
  slide.name = u"Module";
  slide.fadeIn = 2.0f;
  slide.fadeOut = 2.0f;
  slide.show = 5.0f;
  SlideRendererRecord renderer;
  renderer.background = {u"common_res.dll", 5};
  renderer.camera.mode = 0;
  slide.renderer = Renderer(renderer);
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
  SlideContainerRecord slide;
  slide.name = u"Classic";
  slide.fadeIn = 1.0f;
  slide.fadeOut = 1.0f;
  slide.show = 8.0f;
  SlideRendererRecord renderer;
  renderer.background = kNightLink;
  renderer.camera.mode = 0;
  slide.renderer = Renderer(renderer);
  slide.items = {Moonlight(), Fountain(), Fire()};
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
  ImageTableEntry spark;
  spark.key = kSparkLink;
  spark.frames.push_back({PaintSpark(64).png, 0.0f});
  media.images.push_back(std::move(spark));
  return media;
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
  project.root.slides = {DawnSlide(), PathSlide(), ModuleSlide(), ClassicSlide()};
  project.root.audio = {Music()};
  const DocResManagerRecord media = Media();
  project.manager = [&media](ArchiveWriter& w) { WriteDocResManager(w, media, 4); };
  return MakeProject(project);
}

}  // namespace demo_project
