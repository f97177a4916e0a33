#include "demo_project/demo_project.h"

#include "archive_writer/records_document.h"
#include "archive_writer/records_fx.h"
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
// The mask of the effects slide's waves, stored as a GUID image.
constexpr GUID kWaterMaskGuid = {0x7A3C51E2, 0x4D0B, 0x4F6A, {0x8E, 0x12, 0x5B, 0x90, 0x3C, 0x6D, 0x21, 0xF4}};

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

// "Effects": the dawn again, its lower half rippling under waves through a mask, and a fire burning on
// the hills in front.
SlideContainerRecord EffectsSlide() {
  SlideContainerRecord slide;
  slide.name = u"Effects";
  slide.fadeIn = 1.0f;
  slide.fadeOut = 1.0f;
  slide.show = 6.0f;
  SlideRendererRecord renderer;
  renderer.background = kDawnLink;
  renderer.camera.mode = 0;
  slide.renderer = Renderer(renderer);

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
  // Corners 0 to 3: top left, bottom left, top right, bottom right (x, y, z).
  const float left = 0.18f * kDawnWidth, right = 0.42f * kDawnWidth;
  const float top = 0.62f * kDawnHeight, bottom = 0.98f * kDawnHeight;
  fire.tail.fx.region = {left, top, 0, left, bottom, 0, right, top, 0, right, bottom, 0};
  fire.tail.fx.item.name = u"Campfire";

  // The slide draws its items from the last to the first: the waves first, the fire over them.
  slide.items = {[fire](ArchiveWriter& w) { WriteFire(w, fire); },
                 [waves](ArchiveWriter& w) { WriteWaves(w, waves); }};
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
  GuidImageEntry mask;
  mask.guid = kWaterMaskGuid;
  mask.name = u"water_mask.png";
  mask.bytes.name = u"water_mask.png";
  mask.bytes.data = PaintLowerHalfMask(256).png;
  media.guidImages.push_back(std::move(mask));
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
  project.root.slides = {DawnSlide(), PathSlide(), ModuleSlide(), EffectsSlide()};
  project.root.audio = {Music()};
  const DocResManagerRecord media = Media();
  project.manager = [&media](ArchiveWriter& w) { WriteDocResManager(w, media, 4); };
  return MakeProject(project);
}

}  // namespace demo_project
