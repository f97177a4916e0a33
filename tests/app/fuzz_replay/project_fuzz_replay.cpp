// Runs the project fuzz entry point without libFuzzer over the kept corpus: every project of the folders
// given and every input that once failed (tests/data/fuzz/project_fuzz-*.bin). A crash, a sanitizer
// report or a hang fails the run. The entry point's mode (with or without a headless device) comes from
// the environment (fuzz/project_fuzz.cpp); ctest replays without a device, the device mode is run by hand.
//
//   project_fuzz_replay [--write-seeds DIR] [--expect OUTCOMES] [--report KEYS] FOLDER...
// --write-seeds writes the seed projects into DIR (the corpus kept in tests/data/project_corpus) and
// exits: the demo project and one small project per family of records, made by the archive writer.
// --expect checks each input's outcome against OUTCOMES (tests/data/project_outcomes.txt), a line per input:
// its file name, a tab, then "loads" (the whole project is read) or "refused at byte N" (the load stops with
// the loader's error at that byte). An input with no line, a line with no input, or another outcome fails
// the run: a seed that no longer loads, or a fault input refused elsewhere than it was, is a change to see.
// --report KEYS says for each input whether it loaded, and which of the registered class names listed in
// KEYS (tests/data/registry_keys.txt) the inputs reach: those stored before the byte where the load
// stopped.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive_writer/records_audio.h"
#include "archive_writer/records_classic.h"
#include "archive_writer/records_document.h"
#include "archive_writer/records_fx.h"
#include "archive_writer/records_lights.h"
#include "archive_writer/records_nodes.h"
#include "archive_writer/records_particles.h"
#include "archive_writer/records_objects.h"
#include "archive_writer/records_ptree.h"
#include "archive_writer/records_sprites.h"
#include "demo_project/demo_project.h"
#include "core/class_registry.h"
#include "document/project_loader.h"
#include "geometry/figure.h"
#include "geometry/graph.h"
#include "geometry/shape.h"

// The entry point is linked in from the fuzz target, and C linkage keeps its name the one
// libFuzzer expects. This file ignores its return value: what a load did is read afterwards
// through LastLoadFailure().
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace archive_writer;

// A project of one slide that holds `items` in front of `renderer` (none: the plain slide renderer).
Bytes OneSlideProject(std::vector<RecordWriter> items, RecordWriter renderer = nullptr,
                      std::vector<AudioFileRecord> audio = {}) {
  ProjectRecord project;
  SlideContainerRecord slide;
  slide.name = u"seed";
  slide.items = std::move(items);
  // A null renderer is assigned like any other, so the slide's writer is then empty, whatever
  // default the record came with.
  slide.renderer = std::move(renderer);
  project.root.slides.push_back(std::move(slide));
  // The sound tracks belong to the project's root, not to the slide, so items on the slide and
  // tracks are filled in separately.
  project.root.audio = std::move(audio);
  return MakeProject(project);
}

// Record is named by the caller and Writer is deduced from the lambda. The lambdas are needed
// where a writer's name has several signatures: WritePreset is called in this file both with a
// record and with a name, a version and two functions, so its bare name would not say which one is
// meant.
template <typename Record, typename Writer>
RecordWriter Default(Writer write) {
  // The record is made anew each time the writer runs, so a writer can serve in several projects
  // and every one gets the same default bytes.
  return [write](ArchiveWriter& w) { write(w, Record{}); };
}

// One default record for each slide effect. Some writers share a record type, such as
// WritePatternBrush and WritePatternBrushC, so the writer and not the record decides which class
// is stored. The position in this list becomes the number in the seed's file name: the two pattern
// brushes are 00 and 01, the bump is 30. A new entry in the middle therefore renames every seed
// behind it, and the outcome lines kept by file name no longer fit; add at the end.
std::vector<RecordWriter> EffectItems() {
  return {
      Default<PatternBrushRecord>([](ArchiveWriter& w, const PatternBrushRecord& r) { WritePatternBrush(w, r); }),
      Default<PatternBrushRecord>([](ArchiveWriter& w, const PatternBrushRecord& r) { WritePatternBrushC(w, r); }),
      Default<BackgroundCopyRecord>([](ArchiveWriter& w, const BackgroundCopyRecord& r) { WriteBackgroundCopy(w, r); }),
      Default<EraseLayerRecord>([](ArchiveWriter& w, const EraseLayerRecord& r) { WriteEraseLayer(w, r); }),
      Default<LightRecord>([](ArchiveWriter& w, const LightRecord& r) { WriteLight(w, r); }),
      Default<Light2Record>([](ArchiveWriter& w, const Light2Record& r) { WriteLight2(w, r); }),
      Default<LightWaveRecord>([](ArchiveWriter& w, const LightWaveRecord& r) { WriteLightWave(w, r); }),
      Default<ColorShiftRecord>([](ArchiveWriter& w, const ColorShiftRecord& r) { WriteColorShift(w, r); }),
      Default<SaturationWaveRecord>([](ArchiveWriter& w, const SaturationWaveRecord& r) { WriteSaturationWave(w, r); }),
      Default<SaturationWaveRecord>([](ArchiveWriter& w, const SaturationWaveRecord& r) { WriteSaturation(w, r); }),
      Default<WavesRecord>([](ArchiveWriter& w, const WavesRecord& r) { WriteWaves(w, r); }),
      Default<WaterRecord>([](ArchiveWriter& w, const WaterRecord& r) { WriteWater(w, r); }),
      Default<BlurRecord>([](ArchiveWriter& w, const BlurRecord& r) { WriteBlur(w, r); }),
      Default<MoveRecord>([](ArchiveWriter& w, const MoveRecord& r) { WriteMove(w, r); }),
      Default<WaterfallRecord>([](ArchiveWriter& w, const WaterfallRecord& r) { WriteWaterfall(w, r); }),
      Default<FireRecord>([](ArchiveWriter& w, const FireRecord& r) { WriteFire(w, r); }),
      Default<CloudRecord>([](ArchiveWriter& w, const CloudRecord& r) { WriteCloud(w, r); }),
      Default<ExpandRecord>([](ArchiveWriter& w, const ExpandRecord& r) { WriteExpand(w, r); }),
      Default<RadialWaveRecord>([](ArchiveWriter& w, const RadialWaveRecord& r) { WriteRadialWave(w, r); }),
      Default<RotationRecord>([](ArchiveWriter& w, const RotationRecord& r) { WriteRotation(w, r); }),
      Default<BendRecord>([](ArchiveWriter& w, const BendRecord& r) { WriteBend(w, r); }),
      Default<PerspectiveRecord>([](ArchiveWriter& w, const PerspectiveRecord& r) { WritePerspective(w, r); }),
      Default<TurnRecord>([](ArchiveWriter& w, const TurnRecord& r) { WriteTurn(w, r); }),
      Default<StretchRecord>([](ArchiveWriter& w, const StretchRecord& r) { WriteStretch(w, r); }),
      Default<CausticRecord>([](ArchiveWriter& w, const CausticRecord& r) { WriteCaustic(w, r); }),
      Default<DayToNightRecord>([](ArchiveWriter& w, const DayToNightRecord& r) { WriteDayToNight(w, r); }),
      Default<VardakLinearRecord>([](ArchiveWriter& w, const VardakLinearRecord& r) { WriteVardakLinear(w, r); }),
      Default<VardakRadialRecord>([](ArchiveWriter& w, const VardakRadialRecord& r) { WriteVardakRadial(w, r); }),
      Default<VardakVorticalRecord>(
          [](ArchiveWriter& w, const VardakVorticalRecord& r) { WriteVardakVortical(w, r); }),
      Default<HeatDistortionRecord>(
          [](ArchiveWriter& w, const HeatDistortionRecord& r) { WriteHeatDistortion(w, r); }),
      Default<BumpRecord>([](ArchiveWriter& w, const BumpRecord& r) { WriteBump(w, r); }),
  };
}

// Fountain and Spray are plain functions so that the presets below can pass them by name as the
// nested system.
void Fountain(ArchiveWriter& w) {
  WriteFountain(w, FountainRecord{});
}
void Spray(ArchiveWriter& w) {
  WriteSpray(w, SprayRecord{});
}
RecordWriter Preset(std::u16string name, uint32_t version, std::function<void(ArchiveWriter&)> own,
                    std::function<void(ArchiveWriter&)> nested) {
  // Everything is captured by copy because the writer runs only when the project is made, long
  // after the arguments of this call are gone. A preset without fields of its own passes nullptr
  // for `own`.
  return [=](ArchiveWriter& w) { WritePreset(w, name, version, own, nested); };
}

// A classic system: its own fields (from its class header on), then the controller record.
RecordWriter Controlled(std::function<void(ArchiveWriter&)> own) {
  // The order is the archive's layout: the derived class first, what it is built on last. Here
  // `own` must begin with its class header and stop exactly where the controller record starts,
  // since nothing in this function marks the border between the two.
  return [own](ArchiveWriter& w) {
    own(w);
    WriteControllerBase(w, ControllerRecord{});
  };
}
// The full record of a shooting line without the controller part. It is used twice: directly as an
// item, and behind the header of QVK_Tears, which adds no field of its own before it.
void ShootingBody(ArchiveWriter& w) {
  w.ClassHeader(u"QVK_ShootingLine", 2).ULong(0).Int(11).WString(u"");
  // The 11 passed here repeats the Int written just before the empty string. The sliding line
  // further down pairs the two in the same way, so change them together.
  WriteAppearance(w, AppearanceRecord{}, 11);
  w.Float(0.25f).Float(2.0f).UInt(80).UInt(12).UInt(100);
  w.UInt(6).UInt(0).UInt(100).UInt(0).UInt(0);
  w.UInt(3).Int(1).Float(0.0f).Float(0.0f);
}

// Three groups in one list. The first systems are spelled out field by field and closed by
// Controlled, the next ones come from default records of the archive writer, and the presets wrap
// a nested fountain, spray or stream. As in the other lists, the position gives the seed its
// number: the first preset, DS_PtclFire, is seed-classic-19.
std::vector<RecordWriter> ClassicItems() {
  return {
      Controlled([](ArchiveWriter& w) {
        w.ClassHeader(u"QVK_ThroughSpaceCtrl", 2).UInt(50);
        // Twelve floats in a row, all zero. The loop count is part of the layout: one turn more or
        // less moves each field behind it.
        for (int i = 0; i < 12; ++i) w.Float(0.0f);
        w.UInt(100).Int(1).Float(1.0f).Float(2.0f).Float(3.0f).Bool(true).UInt(70);
      }),
      Controlled([](ArchiveWriter& w) {
        w.ClassHeader(u"QVK_FieldPtclSys", 1).UInt(150).UInt(40);
        w.ULong(2).Float(1.0f).Float(2.0f).Float(3.0f).Float(4.0f).Float(5.0f).Float(6.0f);
        w.UInt(45).UInt(10).UInt(30);
      }),
      Controlled([](ArchiveWriter& w) {
        w.ClassHeader(u"QVK_ParticlePath", 1).ULong(0).UInt(50).UInt(30).UInt(20).UInt(15).Int(1);
        w.UInt(100).UInt(10).UInt(20).UInt(30).UInt(70);
      }),
      Controlled([](ArchiveWriter& w) {
        w.ClassHeader(u"QVK_ParticleTrace", 1).ULong(0).UInt(11).UInt(150).UInt(4).UInt(9);
      }),
      Controlled([](ArchiveWriter& w) {
        // Three class headers follow each other, from the derived class to the ones below it, each
        // with its own fields right behind it. Controlled then adds the controller record as the
        // fourth part.
        w.ClassHeader(u"QVK_SlidingLine", 1).UInt(50).Int(1);
        w.ClassHeader(u"QVK_StaticLineCtrl", 1).UInt(6);
        // Two equal runs of four numbers, where the shooting line writes just one such run after
        // its 6.
        for (int i = 0; i < 2; ++i) w.UInt(0).UInt(100).UInt(0).UInt(0);
        w.ClassHeader(u"QVK_LineCtrl", 2).ULong(0).Int(0).Int(11).WString(u"");
        WriteAppearance(w, AppearanceRecord{}, 11);
        w.Float(0.0f).Float(0.0f);
      }),
      Controlled(ShootingBody),
      Controlled([](ArchiveWriter& w) {
        // A header alone is a complete part: the class adds nothing, and the shooting line's own
        // header follows at once.
        w.ClassHeader(u"QVK_Tears", 1);
        ShootingBody(w);
      }),
      Default<BurstRecord>([](ArchiveWriter& w, const BurstRecord& r) { WriteBurst(w, r); }),
      Default<FountainRecord>([](ArchiveWriter& w, const FountainRecord& r) { WriteFountain(w, r); }),
      Default<SplashRecord>([](ArchiveWriter& w, const SplashRecord& r) { WriteSplash(w, r); }),
      Default<SprayRecord>([](ArchiveWriter& w, const SprayRecord& r) { WriteSpray(w, r); }),
      Default<StreamRecord>([](ArchiveWriter& w, const StreamRecord& r) { WriteStream(w, r); }),
      Default<VortexRecord>([](ArchiveWriter& w, const VortexRecord& r) { WriteVortex(w, r); }),
      Default<RainRecord>([](ArchiveWriter& w, const RainRecord& r) { WriteRain(w, r); }),
      Default<RaysRecord>([](ArchiveWriter& w, const RaysRecord& r) { WriteRays(w, r); }),
      Default<GrowingLineRecord>([](ArchiveWriter& w, const GrowingLineRecord& r) { WriteGrowingLine(w, r); }),
      Default<WavingLineRecord>([](ArchiveWriter& w, const WavingLineRecord& r) { WriteWavingLine(w, r); }),
      Default<BrownianRecord>([](ArchiveWriter& w, const BrownianRecord& r) { WriteBrownian(w, r); }),
      [](ArchiveWriter& w) { WriteFirefly(w, TracerRecord{}, BrownianRecord{}); },
      // The presets: their own fields, then the system they set up.
      Preset(u"DS_PtclFire", 1, [](ArchiveWriter& o) { o.Int(-4).UInt(1).UInt(2).UInt(3); }, Fountain),
      Preset(u"DS_WaterJet", 0, nullptr, Fountain),
      Preset(u"DS_LightBeams", 7, nullptr, Fountain),
      Preset(u"DS_PtclSmoke", 1, [](ArchiveWriter& o) { o.UInt(17).UInt(80); }, Fountain),
      Preset(u"DS_PtclFireStream", 1, [](ArchiveWriter& o) { o.UInt(44); }, Fountain),
      Preset(u"DS_PtclFog", 1, [](ArchiveWriter& o) { o.UInt(5); }, Spray),
      Preset(u"DS_BokehLights", 1, [](ArchiveWriter& o) { o.Int(-6); }, Spray),
      Preset(u"DS_PtclSmoke3", 1, [](ArchiveWriter& o) { o.UInt(7); }, Spray),
      Preset(u"DS_Shimmer", 1, nullptr, Spray),
      Preset(u"DS_PtclSmoke2", 1, [](ArchiveWriter& o) { o.UInt(3).UInt(4).Int(-5); },
             [](ArchiveWriter& w) { WriteStream(w, StreamRecord{}); }),
  };
}

// Text and object items. Default calls its writer with the archive and the record alone, so
// writers that want one more argument, such as WriteTextLink with its 0 or WriteScrollingTex with
// its 1, get it inside the lambda. StaticTextRecord serves three classes and TextConstructorRecord
// two; the writer picks the class.
std::vector<RecordWriter> ObjectItems() {
  return {
      Default<FlatTextRecord>([](ArchiveWriter& w, const FlatTextRecord& r) { WriteFlatText(w, r); }),
      Default<ExtrudedTextRecord>([](ArchiveWriter& w, const ExtrudedTextRecord& r) { WriteExtrudedText(w, r); }),
      Default<TextConstructorRecord>(
          [](ArchiveWriter& w, const TextConstructorRecord& r) { WriteStaticTextConstructor(w, r); }),
      Default<TextConstructorRecord>(
          [](ArchiveWriter& w, const TextConstructorRecord& r) { WriteTextLinkConstructor(w, 0, r); }),
      Default<ScrollingTextRecord>(
          [](ArchiveWriter& w, const ScrollingTextRecord& r) { WriteScrollingTextConstructor(w, r); }),
      Default<StaticObjectRecord>([](ArchiveWriter& w, const StaticObjectRecord& r) { WriteStaticObject(w, r); }),
      Default<PathObjectRecord>([](ArchiveWriter& w, const PathObjectRecord& r) { WritePathObject(w, r); }),
      Default<StaticTextRecord>([](ArchiveWriter& w, const StaticTextRecord& r) { WriteStaticText(w, r); }),
      Default<StaticTextRecord>([](ArchiveWriter& w, const StaticTextRecord& r) { WriteScrollingTex(w, 1, r); }),
      Default<StaticTextRecord>([](ArchiveWriter& w, const StaticTextRecord& r) { WriteTextLink(w, 0, r); }),
  };
}

// A sprite constructor: its own fields (`own`, from its class header on), then the sprite record.
RecordWriter SpriteConstructor(std::function<void(ArchiveWriter&)> own) {
  // Closes each constructor with a default sprite record, the counterpart of Controlled for the
  // classic systems. The constructors below thus list only what differs between them.
  return [own](ArchiveWriter& w) {
    own(w);
    WriteSpriteProp(w, SpritePropRecord{});
  };
}
// An effect constructor: its own fields, then the effect link and the sprite record.
RecordWriter FxConstructor(std::function<void(ArchiveWriter&)> own) {
  return [own](ArchiveWriter& w) {
    own(w);
    // The link stands between the constructor's own fields and the sprite record. Because it is
    // written here, an effect constructor passed to SpriteConstructor instead would lack it, and
    // the sprite record would begin too early.
    w.ClassHeader(u"DS_FXParticleSystemCtrl", 1).WString(u"common_res.dll").Int64(423);
    WriteSpriteProp(w, SpritePropRecord{});
  };
}
// Used in three places: as a constructor of its own, and as the base part behind the headers of
// DS_FlowerConstructor and DS_DischargeConstructor. A change to its fields changes all three seeds
// and the slide that holds every sprite item.
void StaticObject(ArchiveWriter& w) {
  w.ClassHeader(u"DS_StatObjConstructor", 2).Int(10).Int(50).Int(20).Int(80).Int(30).Int(50).UInt(45);
}

// A sprite generator: its own fields (from its class header on), then the textured generator record.
RecordWriter Generator(std::function<void(ArchiveWriter&)> own) {
  // Closes each generator with the textured generator record. The generators chain their base
  // parts themselves inside `own`, so the depth of the chain can differ from one to the next.
  return [own](ArchiveWriter& w) {
    own(w);
    WriteTexGenerator(w, SpriteGeneratorRecord{});
  };
}
// The last base part of the smoke, plant, radial rays, animated font and static animation
// generators. It has to come after their other parts, directly before the textured record that
// Generator adds.
void StaticGenerator(ArchiveWriter& w) {
  w.ClassHeader(u"DS_StaticGenerator", 1).Float(5).Float(6).Float(0);
}
void SingleRect(ArchiveWriter& w) {
  w.ClassHeader(u"DS_SingleRectGN", 2);
  // Four corners of three floats each: (0, 2, 0), (1, 2, 0), (2, 2, 0) and (3, 2, 0). The first
  // float equals the corner's index, so it shows in a dump which corner one is looking at.
  for (int corner = 0; corner < 4; ++corner) w.Float(static_cast<float>(corner)).Float(2).Float(0);
}

// Generators first, then sprite constructors, then the two effect constructors, then the classes
// that have a default record in the archive writer. The generators take the numbers 00 to 10, and
// the constructors begin at 11 with DS_FlowConstructor.
std::vector<RecordWriter> SpriteItems() {
  return {
      Generator([](ArchiveWriter& w) {
        w.ClassHeader(u"DS_FallingStars", 1).UInt(10).UInt(50).UInt(90).UInt(16).UInt(25).UInt(100).UInt(50).UInt(50);
        // The index picks the coordinates: its half gives the first and its parity the second. The
        // corners come out as (0, 0), (0, 50), (100, 0), (100, 50), which goes side by side and
        // not round the edge.
        for (int corner = 0; corner < 4; ++corner)
          w.Float(corner < 2 ? 0.0f : 100.0f).Float(corner % 2 ? 50.0f : 0.0f).Float(0);
      }),
      Generator([](ArchiveWriter& w) {
        w.ClassHeader(u"DS_CustomAirBrush", 1).WString(u"brush.png").Int64(3).UInt(100);
        // DS_AirBrush is the base part of three generators in this list, written with two numbers
        // each time. Each of them puts its own header and fields in front.
        w.ClassHeader(u"DS_AirBrush", 3).UInt(16).UInt(0);
      }),
      Generator([](ArchiveWriter& w) {
        w.ClassHeader(u"DS_Bling", 2).UInt(100).UInt(150).UInt(50).UInt(25).UInt(30);
        w.ClassHeader(u"DS_AirBrush", 3).UInt(8).UInt(0);
      }),
      Generator([](ArchiveWriter& w) {
        w.ClassHeader(u"DS_Aurora", 1).UInt(120).UInt(10).UInt(50).UInt(99).UInt(20).UInt(150).UInt(0);
        w.UInt(30).UInt(8).UInt(9).UInt(90);
        w.ClassHeader(u"DS_AirBrush", 3).UInt(8).UInt(0);
      }),
      Generator([](ArchiveWriter& w) {
        w.ClassHeader(u"DS_Smoke", 1).UInt(75);
        // The smoke has the origin generator and the static generator below it, so its record is a
        // chain of three headers before the textured record.
        w.ClassHeader(u"DS_ParticleOriginGenerator", 2).UInt(50).UInt(10).UInt(3).UInt(90).UInt(30).UInt(100);
        StaticGenerator(w);
      }),
      Generator([](ArchiveWriter& w) {
        w.ClassHeader(u"DS_Plant", 1).UInt(100).UInt(10).UInt(500).UInt(250);
        // The rectangle comes before the static generator, here and in the static animation.
        // Swapping the two calls would still compile and write as many bytes, but with the headers
        // in the wrong places.
        SingleRect(w);
        StaticGenerator(w);
      }),
      Generator([](ArchiveWriter& w) {
        w.ClassHeader(u"DS_RadialRays", 1).UInt(100).UInt(10).UInt(4).Int(0).Int(1).UInt(77);
        w.UInt(50).UInt(50).Int(2).UInt(100).UInt(50);
        StaticGenerator(w);
      }),
      Generator([](ArchiveWriter& w) {
        w.ClassHeader(u"DS_AnimatedFont", 1).WString(u"Hi").UInt(200).UInt(50).UInt(1).UInt(2).UInt(3).Int(1);
        // The 2 is followed by two entries, one for each letter of the text "Hi": the character, a
        // file name and an Int64. Another letter would need an entry of its own and a 3 here. The
        // line below has the same form, with a 1 before its single entry.
        w.UInt(2).Short(u'H').WString(u"h.dds").Int64(1).Short(u'i').WString(u"i.dds").Int64(2);
        w.UInt(1).WString(u"common_res.dll").Int64(11);
        StaticGenerator(w);
      }),
      Generator([](ArchiveWriter& w) {
        w.ClassHeader(u"DS_StaticAnimation", 1).UInt(150).Int(1);
        SingleRect(w);
        StaticGenerator(w);
      }),
      Generator([](ArchiveWriter& w) {
        w.ClassHeader(u"DS_PathAnimtion", 2).UInt(10).UInt(50).Int(2).Int(1).Int(0).UInt(200);
        w.ClassHeader(u"DS_PathGenerator", 1).UInt(2).Float(0).Float(0).Float(0).Float(300).Float(0).Float(0);
      }),
      Generator([](ArchiveWriter& w) {
        w.ClassHeader(u"DS_BrownAnimation", 2).UInt(7).UInt(50).UInt(25).UInt(10).UInt(5).UInt(300);
        w.ClassHeader(u"DS_ParticleRctRgnGenerator", 1);
        // The same corner scheme as for the falling stars, with other values: (10, 20), (10, 80),
        // (90, 20), (90, 80).
        for (int corner = 0; corner < 4; ++corner)
          w.Float(corner < 2 ? 10.0f : 90.0f).Float(corner % 2 == 0 ? 20.0f : 80.0f).Float(0);
      }),
      SpriteConstructor([](ArchiveWriter& w) {
        w.ClassHeader(u"DS_FlowConstructor", 1).UInt(90).UInt(2).UInt(8).Float(40.0f);
      }),
      SpriteConstructor([](ArchiveWriter& w) {
        w.ClassHeader(u"DS_RainConstructor", 1);
        // The flow constructor is stored here with 2 in its header and one Int more at the end
        // than in the item above, which has 1 in its header. The two items together cover both
        // layouts, so do not make them alike.
        w.ClassHeader(u"DS_FlowConstructor", 2).UInt(270).UInt(0).UInt(0).Float(900.0f).Int(5);
      }),
      SpriteConstructor([](ArchiveWriter& w) { w.ClassHeader(u"DS_FishConstructor", 1).Float(120.0f).Float(30.0f); }),
      SpriteConstructor([](ArchiveWriter& w) {
        // ClassHeader returns the writer, so two headers can be chained. The bird and the ghost
        // add no field of their own to the fish constructor's two floats.
        w.ClassHeader(u"DS_BirdConstructor", 1).ClassHeader(u"DS_FishConstructor", 1).Float(120.0f).Float(30.0f);
      }),
      SpriteConstructor([](ArchiveWriter& w) {
        w.ClassHeader(u"DS_GhostConstructor", 1).ClassHeader(u"DS_FishConstructor", 1).Float(10.0f).Float(20.0f);
      }),
      SpriteConstructor([](ArchiveWriter& w) { w.ClassHeader(u"DS_GodRayConstructor", 1).UInt(100); }),
      SpriteConstructor([](ArchiveWriter& w) { w.ClassHeader(u"DS_SparkleConstructor", 1); }),
      SpriteConstructor([](ArchiveWriter& w) { w.ClassHeader(u"DS_FogConstructor", 1).Float(7.0f).Float(9.0f); }),
      SpriteConstructor([](ArchiveWriter& w) { w.ClassHeader(u"DS_LightingConstructor", 2).UInt(30).UInt(60); }),
      SpriteConstructor([](ArchiveWriter& w) { w.ClassHeader(u"DS_GrassConstructor", 1).Float(5.0f); }),
      SpriteConstructor([](ArchiveWriter& w) {
        w.ClassHeader(u"DS_FlowerConstructor", 1).Float(2.5f);
        StaticObject(w);
      }),
      SpriteConstructor(StaticObject),
      SpriteConstructor([](ArchiveWriter& w) {
        w.ClassHeader(u"DS_DischargeConstructor", 1);
        StaticObject(w);
      }),
      FxConstructor([](ArchiveWriter& w) {
        w.ClassHeader(u"DS_DischargeFXConstructor", 1).Float(1).Float(2).Float(3).Float(400).Float(300).Float(0);
        w.UInt(20).Int(0).UInt(50).UInt(30);
        // The glow part must stay last in this function, as FxConstructor continues with the
        // effect link behind it.
        w.ClassHeader(u"DS_GlowEffectCtrl", 1).UInt(0x00FF00).UInt(40);
      }),
      FxConstructor([](ArchiveWriter& w) {
        w.ClassHeader(u"DS_ExplosionConstructor", 3).UInt(30).UInt(20).UInt(10).UInt(90).UInt(100);
        w.UInt(77).Int(0).UInt(0x0000FF);
        // The explosion has two more parts below it, and the last of them, DS_BaseFXCtrl, is a
        // bare header. After it come the link and the sprite record from FxConstructor.
        w.ClassHeader(u"DS_StatBaseFXCtrl", 2).Float(320).Float(240).Float(0).UInt(64).UInt(32);
        w.ClassHeader(u"DS_BaseFXCtrl", 1);
      }),
      Default<TwinklingStarsRecord>([](ArchiveWriter& w, const TwinklingStarsRecord& r) { WriteTwinklingStars(w, r); }),
      Default<FireworkRecord>([](ArchiveWriter& w, const FireworkRecord& r) { WriteFirework(w, r); }),
      Default<LightningRecord>([](ArchiveWriter& w, const LightningRecord& r) { WriteLightning(w, r); }),
  };
}

// A stem whose geometry is each of the tree geometries and emitters.
std::vector<RecordWriter> TreeGeometries() {
  // Only the bare geometries are listed; TreeItems builds the stem and the root round each. The
  // first two share GeometryRecord and differ in the writer alone.
  return {
      Default<GeometryRecord>([](ArchiveWriter& w, const GeometryRecord& r) { WritePointGeometry(w, r); }),
      Default<GeometryRecord>([](ArchiveWriter& w, const GeometryRecord& r) { WriteTraceGeometry(w, r); }),
      Default<SwarmGeometryRecord>([](ArchiveWriter& w, const SwarmGeometryRecord& r) { WriteSwarmGeometry(w, r); }),
      Default<GroupSourceRecord>([](ArchiveWriter& w, const GroupSourceRecord& r) { WriteGroupSource(w, r); }),
      Default<PointEmitterRecord>([](ArchiveWriter& w, const PointEmitterRecord& r) { WritePointEmitter(w, r); }),
      Default<CircularEmitterRecord>(
          [](ArchiveWriter& w, const CircularEmitterRecord& r) { WriteCircularEmitter(w, r); }),
      Default<SectorEmitterRecord>([](ArchiveWriter& w, const SectorEmitterRecord& r) { WriteSectorEmitter(w, r); }),
      Default<RectEmitterRecord>([](ArchiveWriter& w, const RectEmitterRecord& r) { WriteRectEmitter(w, r); }),
      Default<FieldEmitterRecord>([](ArchiveWriter& w, const FieldEmitterRecord& r) { WriteFieldEmitter(w, r); }),
      Default<StreamEmitterRecord>([](ArchiveWriter& w, const StreamEmitterRecord& r) { WriteStreamEmitter(w, r); }),
      Default<LineEmitterRecord>([](ArchiveWriter& w, const LineEmitterRecord& r) { WriteLineEmitter(w, r); }),
      Default<PathEmitterRecord>([](ArchiveWriter& w, const PathEmitterRecord& r) { WritePathEmitter(w, r); }),
  };
}

// Particle trees: a root with one node of each kind, a stem on each geometry, and a preset.
std::vector<RecordWriter> TreeItems() {
  // The order sets the numbers: 00 to 11 are one tree for each geometry, 12 is the tree with all
  // kinds of node, 13 to 15 are the curves and 16 is the preset.
  std::vector<RecordWriter> items;
  for (const RecordWriter& geometry : TreeGeometries()) {
    TreeRootRecord root;
    TreeNodeRecord stem;
    stem.geometry = geometry;
    // The stem gets a leaf, so that the tree goes on below the geometry under test: root, stem,
    // leaf.
    stem.children = {Default<LeafRecord>([](ArchiveWriter& w, const LeafRecord& r) { WriteLeaf(w, r); })};
    // The stem is captured by copy, and so is the root on the next line. Both are locals of one
    // turn of the loop and are gone when the project is written.
    root.children = {[stem](ArchiveWriter& w) { WriteStem(w, stem); }};
    items.push_back([root](ArchiveWriter& w) { WriteTreeRoot(w, root); });
  }
  // One root with five children side by side, so a load that fails in one of them never gets to
  // those behind it. The trees made above keep their stems apart for that reason.
  TreeRootRecord root;
  root.children = {
      Default<TreeNodeRecord>([](ArchiveWriter& w, const TreeNodeRecord& r) { WriteStem(w, r); }),
      Default<LeafRecord>([](ArchiveWriter& w, const LeafRecord& r) { WriteLeaf(w, r); }),
      Default<TreeTraceRecord>([](ArchiveWriter& w, const TreeTraceRecord& r) { WriteTreeTrace(w, r); }),
      Default<BalloonRecord>([](ArchiveWriter& w, const BalloonRecord& r) { WriteBalloon(w, r); }),
      Default<CurveNodeRecord>([](ArchiveWriter& w, const CurveNodeRecord& r) { WriteCurveNode(w, r); }),
  };
  items.push_back([root](ArchiveWriter& w) { WriteTreeRoot(w, root); });
  // A curve node on each kind of curve.
  for (const RecordWriter& physics : std::vector<RecordWriter>{
           Default<LineCurveRecord>([](ArchiveWriter& w, const LineCurveRecord& r) { WriteLineCurve(w, r); }),
           Default<RandomCurveRecord>([](ArchiveWriter& w, const RandomCurveRecord& r) { WriteRandomCurve(w, r); }),
           Default<PerlinCurveRecord>([](ArchiveWriter& w, const PerlinCurveRecord& r) { WritePerlinCurve(w, r); }),
       }) {
    TreeRootRecord curved;
    CurveNodeRecord curve;
    curve.physics = physics;
    curved.children = {[curve](ArchiveWriter& w) { WriteCurveNode(w, curve); }};
    items.push_back([curved](ArchiveWriter& w) { WriteTreeRoot(w, curved); });
  }
  // This is the WritePreset that takes a record, a different overload from the one the classic
  // presets use.
  items.push_back(Default<PresetRecord>([](ArchiveWriter& w, const PresetRecord& r) { WritePreset(w, r); }));
  return items;
}

// --- node-tree particle systems ---

// A system whose root holds `children`.
RecordWriter System(std::vector<RecordWriter> children) {
  // Nests from the inside out: the children go into the root node, the root node becomes a writer,
  // and that writer goes into the system. Nothing is written until the outermost writer runs.
  RootNodeRecord root;
  root.node.children = std::move(children);
  ParticleSystemRecord system;
  system.root = [root](ArchiveWriter& w) { WriteRootNode(w, root); };
  return [system](ArchiveWriter& w) { WriteParticleSystem(w, system); };
}

// A picture node that emits through `physics` and applies `effects` to its particles.
RecordWriter PictureNode(RecordWriter physics, std::vector<RecordWriter> effects = {}) {
  PictureNodeRecord picture;
  // Both arguments replace what the record had. With nullptr the physics is an empty writer, and
  // without effects the list is empty; neither falls back to a default of the record.
  picture.emitter.physics = std::move(physics);
  picture.emitter.node.effects = std::move(effects);
  return [picture](ArchiveWriter& w) { WritePictureNode(w, picture); };
}

// For the seeds in which the motion law alone varies. Where a caller wants to change the source
// further, Kinematic below returns the record instead of a finished writer.
RecordWriter SourceWithLaw(RecordWriter law) {
  FigureSourceRecord source;
  source.motionLaw = std::move(law);
  return [source](ArchiveWriter& w) { WriteFigureSource(w, source); };
}

// ParticleSystems calls this twice, once for a node that holds all the effects and once for a
// system per effect. The order of the list is thus both the order on that first node and the
// numbering of the seeds 01 to 24. Several writers share EffectBaseRecord, VibrationEffectRecord
// or ColourEffectRecord and differ only in the class they store.
std::vector<RecordWriter> ParticleEffects() {
  return {
      Default<OrientationEffectRecord>(
          [](ArchiveWriter& w, const OrientationEffectRecord& r) { WriteOrientationEffect(w, r); }),
      Default<EffectBaseRecord>([](ArchiveWriter& w, const EffectBaseRecord& r) { WriteAlignToSourceEffect(w, r); }),
      Default<EffectBaseRecord>([](ArchiveWriter& w, const EffectBaseRecord& r) { WriteNailToSourceEffect(w, r); }),
      Default<GravitationEffectRecord>(
          [](ArchiveWriter& w, const GravitationEffectRecord& r) { WriteGravitationEffect(w, r); }),
      Default<DragEffectRecord>([](ArchiveWriter& w, const DragEffectRecord& r) { WriteDragEffect(w, r); }),
      Default<PulsationEffectRecord>(
          [](ArchiveWriter& w, const PulsationEffectRecord& r) { WritePulsationEffect(w, r); }),
      Default<TimeFuncRecord>([](ArchiveWriter& w, const TimeFuncRecord& r) { WriteSwingingEffect(w, r); }),
      Default<VibrationEffectRecord>(
          [](ArchiveWriter& w, const VibrationEffectRecord& r) { WriteVibrationEffect(w, r); }),
      Default<VibrationEffectRecord>(
          [](ArchiveWriter& w, const VibrationEffectRecord& r) { WriteDeformationEffect(w, r); }),
      Default<StretchEffectRecord>([](ArchiveWriter& w, const StretchEffectRecord& r) { WriteStretchEffect(w, r); }),
      Default<AngleBaseEffectRecord>(
          [](ArchiveWriter& w, const AngleBaseEffectRecord& r) { WriteAngleBaseEffect(w, r); }),
      Default<AngleDynEffectRecord>(
          [](ArchiveWriter& w, const AngleDynEffectRecord& r) { WriteAngleDynEffect(w, r); }),
      Default<SpinEffectRecord>([](ArchiveWriter& w, const SpinEffectRecord& r) { WriteSpinEffect(w, r); }),
      Default<ColourEffectRecord>([](ArchiveWriter& w, const ColourEffectRecord& r) { WriteColorDEffect(w, r); }),
      Default<ColourEffectRecord>([](ArchiveWriter& w, const ColourEffectRecord& r) { WriteColorVEffect(w, r); }),
      Default<ColourGradientEffectRecord>(
          [](ArchiveWriter& w, const ColourGradientEffectRecord& r) { WriteColourGradientEffect(w, r); }),
      Default<EffectBaseRecord>([](ArchiveWriter& w, const EffectBaseRecord& r) { WriteBgTexEffect(w, r); }),
      Default<ScrollTexEffectRecord>(
          [](ArchiveWriter& w, const ScrollTexEffectRecord& r) { WriteScrollTexEffect(w, r); }),
      Default<VariatorEffectRecord>(
          [](ArchiveWriter& w, const VariatorEffectRecord& r) { WriteVariatorEffect(w, r); }),
      Default<GraphEffectRecord>([](ArchiveWriter& w, const GraphEffectRecord& r) { WriteGraphEffect(w, r); }),
      Default<GradientEffectRecord>(
          [](ArchiveWriter& w, const GradientEffectRecord& r) { WriteGradientEffect(w, r); }),
      Default<ClockTimeEffectRecord>(
          [](ArchiveWriter& w, const ClockTimeEffectRecord& r) { WriteClockTimeEffect(w, r); }),
      Default<ClockHandEffectRecord>(
          [](ArchiveWriter& w, const ClockHandEffectRecord& r) { WriteClockHandEffect(w, r); }),
      Default<MotionLawEffectRecord>(
          [](ArchiveWriter& w, const MotionLawEffectRecord& r) { WriteMotionLawEffect(w, r); }),
  };
}

// VectorLawRecord appears twice, for the vector law and the normal law. In ParticleSystems each
// law ends up in a figure source on a picture node of its own.
std::vector<RecordWriter> MotionLaws() {
  return {
      Default<KinematicLawRecord>([](ArchiveWriter& w, const KinematicLawRecord& r) { WriteKinematicLaw(w, r); }),
      Default<RadialLawRecord>([](ArchiveWriter& w, const RadialLawRecord& r) { WriteRadialLaw(w, r); }),
      Default<VectorLawRecord>([](ArchiveWriter& w, const VectorLawRecord& r) { WriteVectorLaw(w, r); }),
      Default<VectorLawRecord>([](ArchiveWriter& w, const VectorLawRecord& r) { WriteNormalLaw(w, r); }),
      Default<SpiralLawRecord>([](ArchiveWriter& w, const SpiralLawRecord& r) { WriteSpiralLaw(w, r); }),
      Default<TunnelLawRecord>([](ArchiveWriter& w, const TunnelLawRecord& r) { WriteTunnelLaw(w, r); }),
      Default<LoopLawRecord>([](ArchiveWriter& w, const LoopLawRecord& r) { WriteLoopLaw(w, r); }),
      Default<VelocityFieldLawRecord>(
          [](ArchiveWriter& w, const VelocityFieldLawRecord& r) { WriteVelocityFieldLaw(w, r); }),
  };
}

// Nine emitter physics with default records, then two texts that carry the four typing effects.
// Figure sources are not listed, since the motion laws and the inner classes already bring them
// in.
std::vector<RecordWriter> Physics() {
  std::vector<RecordWriter> physics = {
      Default<PointGroupRecord>([](ArchiveWriter& w, const PointGroupRecord& r) { WritePointGroup(w, r); }),
      Default<FixedSpotsRecord>([](ArchiveWriter& w, const FixedSpotsRecord& r) { WriteFixedSpots(w, r); }),
      Default<LatticeRecord>([](ArchiveWriter& w, const LatticeRecord& r) { WriteLattice(w, r); }),
      Default<SwarmRecord>([](ArchiveWriter& w, const SwarmRecord& r) { WriteSwarm(w, r); }),
      Default<FlowRecord>([](ArchiveWriter& w, const FlowRecord& r) { WriteFlow(w, r); }),
      Default<TrackRecord>([](ArchiveWriter& w, const TrackRecord& r) { WriteTrack(w, r); }),
      Default<TrackRecord>([](ArchiveWriter& w, const TrackRecord& r) { WriteTrackPerspective(w, r); }),
      Default<CrawlingTextRecord>([](ArchiveWriter& w, const CrawlingTextRecord& r) { WriteCrawlingText(w, r); }),
      Default<ExplodingRecord>([](ArchiveWriter& w, const ExplodingRecord& r) { WriteExploding(w, r); }),
  };
  // Particle text with each typing effect.
  const std::vector<RecordWriter> typing = {
      Default<TypeEffectBaseRecord>([](ArchiveWriter& w, const TypeEffectBaseRecord& r) { WriteFadeTyping(w, r); }),
      Default<SlideTypingRecord>([](ArchiveWriter& w, const SlideTypingRecord& r) { WriteSlideTyping(w, r); }),
      Default<FlyTypingRecord>([](ArchiveWriter& w, const FlyTypingRecord& r) { WriteFlyTyping(w, r); }),
      Default<ZoomTypingRecord>([](ArchiveWriter& w, const ZoomTypingRecord& r) { WriteZoomTyping(w, r); }),
  };
  // Takes the effects in pairs: the first text appears with the fade and disappears with the
  // slide, the second appears with the fly and disappears with the zoom. Two texts thus cover four
  // classes. The list must keep an even length, because the last turn reads the entry at i + 1.
  for (size_t i = 0; i < typing.size(); i += 2) {
    TextRecord text;
    text.appearEffect = typing[i];
    text.disappearEffect = typing[i + 1];
    physics.push_back([text](ArchiveWriter& w) { WriteText(w, text); });
  }
  return physics;
}

// One node of each drawing kind.
std::vector<RecordWriter> Nodes() {
  // Three of these kinds share EmitterNodeRecord. The plain picture node is left out of the list,
  // as PictureNode makes it for nearly every other system.
  std::vector<RecordWriter> nodes = {
      Default<LineNodeRecord>([](ArchiveWriter& w, const LineNodeRecord& r) { WriteLineNode(w, r); }),
      Default<EmitterNodeRecord>([](ArchiveWriter& w, const EmitterNodeRecord& r) { WriteBlankNode(w, r); }),
      Default<EmitterNodeRecord>([](ArchiveWriter& w, const EmitterNodeRecord& r) { WriteEmitterNode(w, r); }),
      Default<EmitterNodeRecord>([](ArchiveWriter& w, const EmitterNodeRecord& r) { WriteTrackNode(w, r); }),
  };
  for (const char16_t* variant : {u"QVK_PtclSysNodePic_Explode", u"QVK_PtclSysNodePic_2DText"}) {
    // The name is copied into a string that the writer owns, so it does not depend on the loop
    // variable.
    const std::u16string name = variant;
    nodes.push_back([name](ArchiveWriter& w) { WritePictureVariant(w, name, PictureNodeRecord{}); });
  }
  const std::vector<std::pair<std::u16string, RecordWriter>> stripes = {
      {u"QVK_PtclSysNode_FractalLine",
       Default<FractalCurveRecord>([](ArchiveWriter& w, const FractalCurveRecord& r) { WriteFractalCurve(w, r); })},
      {u"QVK_PtclSysNode_RandomLine",
       Default<RandomCurveRecord>([](ArchiveWriter& w, const RandomCurveRecord& r) { WriteRandomCurve(w, r); })},
      {u"QVK_PtclSysNode_PerlinLine",
       Default<PerlinCurveRecord>([](ArchiveWriter& w, const PerlinCurveRecord& r) { WritePerlinCurve(w, r); })},
  };
  for (const auto& [name, physics] : stripes) {
    // Class name and line physics are set together from one table row, so each stripe class gets
    // the curve that stands beside it. The record is captured, not the bound names, and holds
    // copies of both.
    StripeLineNodeRecord stripe;
    stripe.className = name;
    stripe.linePhysics = physics;
    nodes.push_back([stripe](ArchiveWriter& w) { WriteStripeLineNode(w, stripe); });
  }
  TraceNodeRecord trace;
  // The trace line is a record inside the node and is set explicitly, so that the seed holds both
  // classes.
  trace.traceLine = Default<TraceLineRecord>([](ArchiveWriter& w, const TraceLineRecord& r) { WriteTraceLine(w, r); });
  nodes.push_back([trace](ArchiveWriter& w) { WriteTraceNode(w, trace); });
  return nodes;
}

// The record a default object of registered class `name` of `Family` writes of itself (shapes, graphs,
// figures and gradients write their own records).
template <typename Family>
RecordWriter SelfWritten(std::string name) {
  // The object is created when the project is written, not when this function is called, so the
  // class must be registered by then. For an unknown name CreateObjectByName gives null and
  // nothing is written: a misspelt name raises no error here, it only leaves the field out of the
  // seed. The report shows such a class as not held, if no other input has it.
  return [name](ArchiveWriter& w) {
    if (std::unique_ptr<Family> object = CreateObjectByName<Family>(name)) object->Write(w);
  };
}

// A figure source whose particles move by the kinematic law.
FigureSourceRecord Kinematic() {
  // Returned by value, so each caller can put a shape or a graph into its own copy.
  FigureSourceRecord source;
  source.motionLaw = [](ArchiveWriter& w) { WriteKinematicLaw(w, KinematicLawRecord{}); };
  return source;
}

// The classes that stand inside other records: each shape as a source's shape, each graph as its age
// graph, each figure as an emitter's figure, each gradient in a gradient effect, each texture source in a
// picture node, the depended time line as an item's timing.
std::vector<RecordWriter> InnerClasses() {
  // None of these classes can stand on a slide alone, so each is wrapped in the smallest item that
  // holds it. The numbers run in the order of the blocks: shapes 00 to 11, graphs 12 to 16,
  // figures 17 to 19, gradients 20 and 21, textures 22 to 26, then the time line and the older
  // point cloud.
  std::vector<RecordWriter> items;
  for (const char* shape : {"QVK_VGeom2D_BSpline", "QVK_VGeom2D_Polyline", "QVK_VGeom2D_Loop",
                            "QVK_VGeom2D_CubicSpline", "QVK_VGeom2D_LineSegment", "QVK_VGeom2D_Stripe",
                            "QVK_VGeom2D_Rect", "QVK_VGeom2D_Sector", "QVK_VGeom2D_Spiral", "QVK_VGeom2D_Sphere",
                            "QVK_VGeom2D_Freeform", "QVK_VGeom2D_Text"}) {
    FigureSourceRecord source = Kinematic();
    // Only the shape varies from seed to seed; law, source and picture node stay the same, so a
    // difference between two outcomes points to the shape.
    source.source.base.shape = SelfWritten<QVK_VGeom2D>(shape);
    items.push_back(System({PictureNode([source](ArchiveWriter& w) { WriteFigureSource(w, source); })}));
  }
  for (const char* graph : {"QVK_VGraph_Const", "QVK_VGraph_Line", "QVK_VGraph_QBezier", "QVK_VGraph_GradientLine",
                            "QVK_VGraph_StraightLine"}) {
    FigureSourceRecord source = Kinematic();
    source.source.maxAge.graph = SelfWritten<QVK_VGraph>(graph);
    items.push_back(System({PictureNode([source](ArchiveWriter& w) { WriteFigureSource(w, source); })}));
  }
  // Figures need a longer way than the shapes: figure, point emitter, stem, tree root. They are
  // the only items of this list that are trees and not node systems.
  for (const char* figure : {"QVK_VFigure_Rect", "QVK_VFigure_Sector", "QVK_VFigure_BSpline"}) {
    PointEmitterRecord emitter;
    emitter.emitter.figure = SelfWritten<QVK_VFigure>(figure);
    TreeRootRecord root;
    TreeNodeRecord stem;
    stem.geometry = [emitter](ArchiveWriter& w) { WritePointEmitter(w, emitter); };
    root.children = {[stem](ArchiveWriter& w) { WriteStem(w, stem); }};
    items.push_back([root](ArchiveWriter& w) { WriteTreeRoot(w, root); });
  }
  for (const char* gradient : {"QVK_VGradient_Linear", "QVK_VGradient_Circular"}) {
    GradientEffectRecord effect;
    effect.gradient = SelfWritten<QVK_VGradient>(gradient);
    // The picture node has an empty physics writer, and the gradient effect is its sole effect.
    items.push_back(System({PictureNode(nullptr, {[effect](ArchiveWriter& w) { WriteGradientEffect(w, effect); }})}));
  }
  // Each row has the class name and the fields that go with it. std::monostate marks the classes
  // without fields of their own in the record, so a name must not be moved to a row with another
  // kind of fields.
  for (const TextureSourceRecord& texture : {
           TextureSourceRecord{u"QVK_TextTexure", TextFields{u"Aa"}, {}},
           TextureSourceRecord{u"QVK_PolygonTex", PolygonFields{5, 50, 100, 0, 0}, {}},
           TextureSourceRecord{u"QVK_CustomTexure", std::monostate{}, {}},
           TextureSourceRecord{u"QVK_SoftCircleTex", SoftCircleFields{}, {}},
           TextureSourceRecord{u"QVK_ResIDTex", std::monostate{}, {}},
       }) {
    PictureNodeRecord picture;
    picture.texture = texture;
    items.push_back(System({[picture](ArchiveWriter& w) { WritePictureNode(w, picture); }}));
  }
  ParticleSystemRecord system;
  // The kind and the time line are set together: 2 goes with the depended time line. Change
  // neither without the other.
  system.item.data.timing.kind = 2;
  system.item.data.timing.timeLine = DependedTimeLineRecord{};
  items.push_back([system](ArchiveWriter& w) { WriteParticleSystem(w, system); });
  // The older name of the point group physics, which archives still hold.
  PointGroupRecord cloud;
  // Only the class name differs from the point group seed made from Physics(); the fields are the
  // same defaults. So the pair shows whether both names lead to a reader that takes the same
  // record.
  cloud.className = u"QVK_PtclSysPhys_PntCloud";
  items.push_back(System({PictureNode([cloud](ArchiveWriter& w) { WritePointGroup(w, cloud); })}));
  return items;
}

// Builds on the lists above and sets the numbers of the particle seeds: 00 has every effect on one
// node, 01 to 24 one effect each, 25 to 32 the motion laws, 33 to 43 the physics, 44 to 53 the
// nodes, 54 the builder and 55 the group. An entry added to one of the inner lists moves all
// blocks behind it.
std::vector<RecordWriter> ParticleSystems() {
  std::vector<RecordWriter> systems;
  systems.push_back(System({PictureNode(nullptr, ParticleEffects())}));
  for (const RecordWriter& effect : ParticleEffects()) systems.push_back(System({PictureNode(nullptr, {effect})}));
  for (const RecordWriter& law : MotionLaws()) systems.push_back(System({PictureNode(SourceWithLaw(law))}));
  for (const RecordWriter& physics : Physics()) systems.push_back(System({PictureNode(physics)}));
  for (const RecordWriter& node : Nodes()) systems.push_back(System({node}));
  ParticleSystemRecord builder;
  // The builder is written from the same record type as a system, here with its defaults, by
  // another writer.
  systems.push_back([builder](ArchiveWriter& w) { WriteParticleSystemBuilder(w, builder); });
  GroupRecord group;
  // The group's only member is a complete system with a picture node, so a system is read inside
  // another item.
  group.members = {System({PictureNode(nullptr)})};
  systems.push_back([group](ArchiveWriter& w) { WriteGroup(w, group); });
  return systems;
}

std::vector<RecordWriter> SoundItems() {
  return {
      Default<Mp3ItemRecord>([](ArchiveWriter& w, const Mp3ItemRecord& r) { WriteMp3Item(w, r); }),
      Default<WavItemRecord>([](ArchiveWriter& w, const WavItemRecord& r) { WriteWavItem(w, r); }),
  };
}

// Lights are slide renderers and not items, so they do not fit into the families: a slide has one
// renderer. They carry names instead of numbers, and the name becomes part of the file name.
std::vector<std::pair<std::string, RecordWriter>> Lights() {
  return {
      {"flame", Default<FlameLightRecord>([](ArchiveWriter& w, const FlameLightRecord& r) { WriteFlameLight(w, r); })},
      {"glass_ball",
       Default<GlassBallLightRecord>([](ArchiveWriter& w, const GlassBallLightRecord& r) { WriteGlassBallLight(w, r); })},
      {"matrix_code", Default<MatrixCodeLightRecord>(
                          [](ArchiveWriter& w, const MatrixCodeLightRecord& r) { WriteMatrixCodeLight(w, r); })},
      {"underwater", Default<UnderwaterLightRecord>(
                         [](ArchiveWriter& w, const UnderwaterLightRecord& r) { WriteUnderwaterLight(w, r); })},
      {"lake", Default<LakeLightRecord>([](ArchiveWriter& w, const LakeLightRecord& r) { WriteLakeLight(w, r); })},
      {"water_ring", Default<WaterRingLightRecord>(
                         [](ArchiveWriter& w, const WaterRingLightRecord& r) { WriteWaterRingLight(w, r); })},
  };
}

// The seed projects by file name.
std::map<std::string, Bytes> Seeds() {
  // The file name is the key, so two seeds of the same name would leave only the later one.
  std::map<std::string, Bytes> seeds;
  seeds["seed-demo.qtz"] = demo_project::BuildDemoProject();
  // Each family once as one slide of all its items, and each item alone: a small project reaches its
  // reader in few mutations.
  const std::vector<std::pair<std::string, std::vector<RecordWriter>>> families = {
      {"effects", EffectItems()}, {"classic", ClassicItems()}, {"objects", ObjectItems()},
      {"sprites", SpriteItems()}, {"trees", TreeItems()},      {"particles", ParticleSystems()},
      {"inner", InnerClasses()},
  };
  for (const auto& [family, items] : families) {
    // The list is copied here, not moved, because the loop below still takes each item from it.
    seeds["seed-" + family + ".qtz"] = OneSlideProject(items);
    for (size_t i = 0; i < items.size(); ++i) {
      // Adding 100 and dropping the first digit pads the number to two places: 7 gives "107" and
      // then "07", 30 gives "130" and then "30". It holds for up to 100 items in a family; index
      // 100 would give "200" and again "00", replacing the first seed. The largest family, the
      // particles, has 56.
      const std::string number = std::to_string(100 + i).substr(1);
      seeds["seed-" + family + "-" + number + ".qtz"] = OneSlideProject({items[i]});
    }
  }
  AudioFileRecord track;
  track.label = u"track";
  track.file.name = u"track.flac";
  // The data is just the marker that opens a FLAC stream, with no audio behind it. It fills the
  // track's data in the project and is not a playable file.
  track.file.data = {'f', 'L', 'a', 'C'};
  seeds["seed-sound.qtz"] = OneSlideProject(SoundItems(), nullptr, {track});
  // The slide has no items, so the light is all that this project tests.
  for (auto& [name, light] : Lights()) seeds["seed-light-" + name + ".qtz"] = OneSlideProject({}, light);
  return seeds;
}

// Reads the bytes unchanged: binary mode avoids line-end conversion, and the buffer iterators do
// not skip white space. A file that cannot be opened gives an empty vector, which is replayed as
// an input of no bytes.
Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Inputs of this target in `dir`: every file of a corpus folder, only this target's files among the
// kept findings of every target.
std::vector<fs::path> Inputs(const fs::path& dir) {
  std::vector<fs::path> files;
  // A path that is no folder yields no inputs and no error. With --expect this still comes to
  // light, as the lines of the missing inputs are counted as wrong.
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    // Subfolders are skipped and not searched.
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    if (name == "README.md") continue;
    // Findings are named after their target. "project_fuzz-1.bin" stays, "other_fuzz-1.bin" is
    // left out, and "seed-demo.qtz" stays because it has no "_fuzz-" in it.
    if (name.find("_fuzz-") != std::string::npos && name.rfind("project_fuzz-", 0) != 0) continue;
    files.push_back(entry.path());
  }
  // A directory is listed in no fixed order; sorting makes the replay and its messages the same
  // from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

// The registered class names (tests/data/registry_keys.txt) that `bytes` holds as archive strings before
// `limit`, where the load stopped: the readers the input reached.
void NoteClasses(const Bytes& bytes, size_t limit, const std::vector<std::u16string>& keys,
                 std::set<std::u16string>& seen) {
  // The limit is cut to the input's size, so the end iterator cannot pass the last byte, whatever
  // number a failure text names.
  const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(std::min(limit, bytes.size()));
  for (const std::u16string& key : keys) {
    // The pattern is three marker bytes, the length in characters, then the characters in two
    // bytes each. "DS_Smoke" gives FF FE FF 08 44 00 53 00 and so on, 20 bytes in all. The length
    // byte keeps a name from matching the start of a longer one: "DS_PtclSmoke" has 12 there and
    // "DS_PtclSmoke2" has 13. One byte holds lengths up to 255, so longer names would not be
    // matched correctly.
    Bytes pattern = {0xFF, 0xFE, 0xFF, static_cast<uint8_t>(key.size())};
    for (char16_t c : key) {
      // Low byte first, the order in which the archive keeps its characters.
      pattern.push_back(static_cast<uint8_t>(c & 0xFF));
      pattern.push_back(static_cast<uint8_t>(c >> 8));
    }
    // The whole pattern must lie before the stop, so a name cut by it does not count. `seen`
    // gathers over all inputs and, being a set, counts a class once however many inputs hold it.
    if (std::search(bytes.begin(), end, pattern.begin(), pattern.end()) != end) seen.insert(key);
  }
}

// Where the last load stopped: the byte its failure names, the whole input when it loaded.
size_t LoadedUpTo(size_t size) {
  // This is the state of the most recent load, so it has to be read before the next input is run.
  const std::string& failure = LastLoadFailure();
  if (failure.empty()) return size;
  const std::string marker = "reading failed at byte ";
  const size_t at = failure.find(marker);
  // The digits right after the marker are the answer, and strtoull stops at the first other
  // character: "reading failed at byte 1234: x" gives 1234. A failure that names no byte gives 0,
  // so no class is counted for that input.
  return at == std::string::npos ? 0 : std::strtoull(failure.c_str() + at + marker.size(), nullptr, 10);
}

// What the last load did, as the outcomes file says it.
std::string Outcome() {
  // Gives the same words as the outcomes file, since main compares the two as whole strings.
  const std::string& failure = LastLoadFailure();
  if (failure.empty()) return "loads";
  const std::string marker = "reading failed at byte ";
  const size_t at = failure.find(marker);
  // A failure without a byte keeps its full text, so it matches only a line with exactly the same
  // text.
  if (at == std::string::npos) return "refused: " + failure;
  // The text around the number is dropped, so a reworded reason does not change the outcome while
  // the byte stays the same.
  return "refused at byte " + std::to_string(std::strtoull(failure.c_str() + at + marker.size(), nullptr, 10));
}

std::map<std::string, std::string> ExpectedOutcomes(const fs::path& file) {
  // Blank lines, lines that start with # and lines without a tab are skipped. The line is cut at
  // its first tab, and if a name occurs twice the later line wins. A file that cannot be opened
  // gives an empty map, which main treats as an error.
  std::map<std::string, std::string> outcomes;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const size_t tab = line.find('\t');
    if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
    outcomes[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return outcomes;
}

std::vector<std::u16string> RegistryKeys(const fs::path& file) {
  std::vector<std::u16string> keys;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const size_t tab = line.find('\t');
    if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
    // The class name is what follows the first tab; the column before it is not used here.
    const std::string key = line.substr(tab + 1);
    // Each byte becomes one 16-bit character, which is right for ASCII names. NoteClasses then
    // compares them with the archive's two-byte characters.
    keys.emplace_back(key.begin(), key.end());
  }
  return keys;
}

}  // namespace

// Reads the options, then replays every input of the folders in one process, in the order in which
// the folders were given. The exit code is 1 when an outcome is wrong or the outcomes file is
// empty, otherwise 0; a crash ends the process before it gets that far.
int main(int argc, char** argv) {
  std::vector<fs::path> dirs;
  bool report = false;
  fs::path keysFile;
  // Empty means that no outcomes were asked for, which is different from a file that holds none.
  std::optional<std::map<std::string, std::string>> expected;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Acts at once and returns, so folders and options around it have no effect. An option that
    // stands last without its value fails the test for a next argument and is taken for a folder,
    // as is any unknown word.
    if (arg == "--write-seeds" && i + 1 < argc) {
      LLVMFuzzerTestOneInput(nullptr, 0);  // registers every class: shapes and graphs are written by their own
      const fs::path dir = argv[++i];
      fs::create_directories(dir);
      // Existing files of the same name are overwritten, but others stay in the folder: a seed
      // that is no longer built has to be deleted by hand.
      for (const auto& [name, bytes] : Seeds()) {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      }
      return 0;
    } else if (arg == "--expect" && i + 1 < argc) {
      expected = ExpectedOutcomes(argv[++i]);
      // A wrong path gives an empty map as well. Stopping here reports the cause once, and not as
      // one complaint for each input.
      if (expected->empty()) {
        std::fprintf(stderr, "no outcomes in %s\n", argv[i]);
        return 1;
      }
    } else if (arg == "--report" && i + 1 < argc) {
      report = true;
      keysFile = argv[++i];
    } else {
      dirs.emplace_back(arg);
    }
  }

  const std::vector<std::u16string> keys = report ? RegistryKeys(keysFile) : std::vector<std::u16string>{};
  std::set<std::u16string> seen;
  size_t count = 0;
  int wrong = 0;
  std::set<std::string> replayed;
  // The inputs share one process, so what a load leaves behind in it is still there for the next
  // one. An input that fails only in the full run may depend on those before it.
  for (const fs::path& dir : dirs) {
    for (const fs::path& file : Inputs(dir)) {
      const Bytes bytes = ReadFile(file);
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      ++count;
      // Outcomes go by the bare file name. Inputs of the same name in two folders share one line
      // and must therefore have the same outcome.
      const std::string name = file.filename().string();
      replayed.insert(name);
      if (expected) {
        // Two ways to be wrong: the input has no line, or the line says something else. The run
        // goes on after either, so one replay lists all the differences.
        const auto line = expected->find(name);
        const std::string outcome = Outcome();
        if (line == expected->end()) {
          std::fprintf(stderr, "%s: %s, and the outcomes file has no line for it\n", name.c_str(),
                       outcome.c_str());
          ++wrong;
        } else if (line->second != outcome) {
          std::fprintf(stderr, "%s: %s where it %s\n", name.c_str(), outcome.c_str(), line->second.c_str());
          ++wrong;
        }
      }
      // The rest of the loop is for the report alone; the name was already noted and the outcome
      // checked above.
      if (!report) continue;
      const std::string& failure = LastLoadFailure();
      std::printf("%s: %s\n", file.filename().string().c_str(), failure.empty() ? "loads" : failure.c_str());
      // Has to follow the load of this same input, as the stop comes from the last load's failure.
      // If the load succeeded, the whole input is searched.
      NoteClasses(bytes, LoadedUpTo(bytes.size()), keys, seen);
    }
  }
  if (report) {
    // A class counts when its name stands in the part that was read, so the figure tells which
    // readers were reached and not that their records were valid.
    std::printf("registered class names whose records the inputs reach: %zu of %zu\n", seen.size(), keys.size());
    for (const std::u16string& key : keys)
      if (!seen.count(key)) std::printf("  not held: %s\n", std::string(key.begin(), key.end()).c_str());
  }
  if (expected) {
    // The check in the other direction: a line whose input was not replayed is wrong too, so
    // deleting an input or leaving out its folder cannot pass unnoticed. Replaying just some of
    // the folders with the full outcomes file fails for this reason.
    for (const auto& [name, outcome] : *expected) {
      if (!replayed.contains(name)) {
        std::fprintf(stderr, "%s: in the outcomes file (%s) but not replayed\n", name.c_str(), outcome.c_str());
        ++wrong;
      }
    }
  }
  std::printf("%zu inputs replayed\n", count);
  if (wrong > 0) std::fprintf(stderr, "%d inputs did not do what they must\n", wrong);
  // Without --expect nothing raises `wrong`, so a run that gets this far succeeds even when loads
  // were refused or no input was found.
  return wrong > 0 ? 1 : 0;
}
