#include "demo_project/demo_project.h"

#include "archive_writer/records_document.h"
#include "archive_writer/records_ptree.h"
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
const LinkRecord kSparkLink{u"demo\\spark.png", 2};
const LinkRecord kBalloonLinks[3] = {
    {u"demo\\balloon.png", 3}, {u"demo\\balloon_light.png", 4}, {u"demo\\balloon_rim.png", 5}};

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

// --- "Sparks": particle trees over the dawn picture ---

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
RecordWriter Fountain() {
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

  TraceNodeRecord trail;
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
  stem.children = {[trail](ArchiveWriter& w) { WriteTraceNode(w, trail); },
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
  emitter.direction = 270;
  emitter.spread = 20;
  emitter.emitter.lifetime = 9.0f;
  emitter.emitter.count = 4;
  emitter.emitter.duration = 1.0f;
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

// "Sparks": the dawn picture held still, a preset fountain of sparks with trails, lightning drawn as
// ribbons, and balloons rising in front.
SlideContainerRecord SparksSlide() {
  SlideContainerRecord slide;
  slide.name = u"Sparks";
  slide.fadeIn = 1.0f;
  slide.fadeOut = 1.0f;
  slide.show = kSparksShow;
  SlideRendererRecord renderer;
  renderer.background = kDawnLink;
  renderer.camera.mode = 0;
  slide.renderer = Renderer(renderer);

  // Positions in canvas pixels: the picture's size.
  PresetRecord fountain;
  fountain.root.item.name = u"fountain";
  fountain.root.position[0] = 0.5f * kDawnWidth;
  fountain.root.position[1] = 0.55f * kDawnHeight;
  fountain.root.children = {Fountain()};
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
  ImageTableEntry spark;
  spark.key = kSparkLink;
  spark.frames.push_back({PaintSpark(64).png, 0.0f});
  media.images.push_back(std::move(spark));
  const BalloonLayer layers[3] = {BalloonLayer::kBody, BalloonLayer::kHighlight, BalloonLayer::kRim};
  for (int i = 0; i < 3; ++i) {
    ImageTableEntry picture;
    picture.key = kBalloonLinks[i];
    picture.frames.push_back({PaintBalloon(96, 128, layers[i]).png, 0.0f});
    media.images.push_back(std::move(picture));
  }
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
  project.root.slides = {DawnSlide(), PathSlide(), ModuleSlide(), SparksSlide()};
  project.root.audio = {Music()};
  const DocResManagerRecord media = Media();
  project.manager = [&media](ArchiveWriter& w) { WriteDocResManager(w, media, 4); };
  return MakeProject(project);
}

}  // namespace demo_project
