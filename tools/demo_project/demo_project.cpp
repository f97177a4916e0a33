#include "demo_project/demo_project.h"

#include "archive_writer/records_document.h"
#include "archive_writer/records_objects.h"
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

// "Title": the module's background with the player's name in flat text that opens from its centre,
// with a shadow, and a link that plays the show again from its first slide.
SlideContainerRecord TitleSlide() {
  SlideContainerRecord slide;
  slide.name = u"Title";
  slide.fadeIn = 1.0f;
  slide.fadeOut = 1.0f;
  slide.show = 8.0f;
  SlideRendererRecord renderer;
  renderer.background = {u"common_res.dll", 5};
  renderer.camera.mode = 0;
  slide.renderer = Renderer(renderer);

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

  slide.items = {[title](ArchiveWriter& w) { WriteFlatText(w, title); },
                 [replay](ArchiveWriter& w) { WriteTextLinkConstructor(w, 0, replay); }};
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
  media.images.push_back({kTitleLink, {{PaintLettering(u"TESSAROLL", 8, kTitleWidth, kTitleHeight).png, 0.0f}}});
  media.images.push_back({kTitleEffectLink, {{PaintSolid(4, 4, 0x00000000).png, 0.0f}}});
  media.images.push_back({kTitleBackLink, {{PaintSolid(4, 4, 0x00000000).png, 0.0f}}});
  GuidImageEntry replay;
  replay.guid = kReplayGuid;
  replay.name = u"replay.png";
  replay.bytes.name = u"replay.png";
  replay.bytes.data = PaintLettering(u"REPLAY", 4, kReplayWidth, kReplayHeight).png;
  media.guidImages.push_back(std::move(replay));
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
  project.root.slides = {DawnSlide(), PathSlide(), ModuleSlide(), TitleSlide()};
  project.root.audio = {Music()};
  const DocResManagerRecord media = Media();
  project.manager = [&media](ArchiveWriter& w) { WriteDocResManager(w, media, 4); };
  return MakeProject(project);
}

}  // namespace demo_project
