#include "demo_project/demo_project.h"

#include <string>

#include "archive_writer/records_document.h"
#include "archive_writer/records_particles.h"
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

// "Letters": a node-tree particle system over the module background: its word types itself in letter
// by letter while a swarm of sparks wanders round it.
SlideContainerRecord LettersSlide() {
  SlideContainerRecord slide;
  slide.name = u"Letters";
  slide.fadeIn = 1.0f;
  slide.fadeOut = 1.0f;
  slide.show = 6.0f;
  SlideRendererRecord renderer;
  renderer.background = {u"common_res.dll", 5};
  slide.renderer = Renderer(renderer);

  EmitterNodeRecord word;
  word.node.name = u"word";
  const TextRecord text = TypedWord();
  word.physics = [text](ArchiveWriter& w) { WriteText(w, text); };

  EmitterNodeRecord sparks;
  sparks.node.name = u"sparks";
  const SwarmRecord swarm = Sparks();
  sparks.physics = [swarm](ArchiveWriter& w) { WriteSwarm(w, swarm); };
  PulsationEffectRecord pulse;
  pulse.timeFunc.frequency = 100;
  pulse.timeFunc.amplitude = 40;
  pulse.timeFunc.randomPhase = 1;
  SpinEffectRecord spin;
  spin.speed = 180;
  spin.jitter = 50;
  spin.mode = 2;
  sparks.node.effects = {[pulse](ArchiveWriter& w) { WritePulsationEffect(w, pulse); },
                         [spin](ArchiveWriter& w) { WriteSpinEffect(w, spin); }};

  RootNodeRecord root;
  RootPointRecord anchor;
  anchor.position[0] = 320.0f;
  anchor.position[1] = 240.0f;
  root.physics = [anchor](ArchiveWriter& w) { WriteRootPoint(w, anchor); };
  root.node.name = u"letters";
  root.node.children = {[word](ArchiveWriter& w) { WriteEmitterNode(w, word); },
                        [sparks](ArchiveWriter& w) { WriteEmitterNode(w, sparks); }};
  ParticleSystemRecord system;
  system.root = [root](ArchiveWriter& w) { WriteRootNode(w, root); };
  system.item.name = u"Letters";
  // The random time line is the one the text lends its owner, so that the word is typed.
  system.item.data.timing.kind = 1;
  system.item.data.timing.timeLine = RandomTimeLineRecord{kTypingCycle};
  slide.items.push_back([system](ArchiveWriter& w) { WriteParticleSystemBuilder(w, system); });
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
  project.root.slides = {DawnSlide(), PathSlide(), ModuleSlide(), LettersSlide()};
  project.root.audio = {Music()};
  const DocResManagerRecord media = Media();
  project.manager = [&media](ArchiveWriter& w) { WriteDocResManager(w, media, 4); };
  return MakeProject(project);
}

}  // namespace demo_project
