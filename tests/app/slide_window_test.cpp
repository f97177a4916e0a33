// The player holds what the slides near the screen need: the slide on screen and the one that shows next. Whole
// documents of many slides hold no more after some seconds of play than the same documents of a few slides; a
// slide that leaves the show's hold and comes back shows as it did the first time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/test_frames.h"
#include "archive_writer/records_classic.h"
#include "archive_writer/records_objects.h"
#include "archive_writer/records_particles.h"
#include "archive_writer/records_resources.h"
#include "document/document_fixture.h"
#include "document/render_object.h"
#include "document/slide_budgets.h"
#include "document/slide_show.h"
#include "platform/device/device.h"
#include "platform/device/present_count.h"
#include "platform/sys/clock.h"
#include "platform/sys/crt_rand.h"
#include "platform/sys/strings.h"
#include "render/device_values.h"
#include "sprites/constructors/sprite_constructor.h"

namespace {

namespace fs = std::filesystem;
namespace aw = archive_writer;
using aw::ArchiveWriter;

// The side of each slide's pictures.
constexpr uint32_t kSide = 256;
// The bytes of one such picture's texture.
constexpr uint64_t kPictureBytes = uint64_t{kSide} * kSide * 4;

// Slide k's own colour, opaque.
D3DCOLOR ColourOf(int k) {
  return 0xFF000000u | (static_cast<uint32_t>(40 + 50 * k) % 256) << 16 |
         (static_cast<uint32_t>(200 - 30 * k) % 256) << 8 | (static_cast<uint32_t>(90 + 70 * k) % 256);
}

std::vector<uint8_t> PictureOf(int k) {
  return fixtures::Png(fixtures::Picture{kSide, kSide, std::vector<D3DCOLOR>(size_t{kSide} * kSide, ColourOf(k))},
                       4);
}

std::u16string NameOf(const char* kind, int k) {
  return platform::Utf16FromUtf8(kind + std::to_string(k) + ".png");
}

GUID GuidOf(int k) {
  return GUID{0x5EED0000u + static_cast<uint32_t>(k), 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
}

// A slide of `seconds` without fades, its background slide k's own picture from the image table.
aw::SlideContainerRecord PictureSlide(int k, float seconds, aw::DocResManagerRecord& media) {
  aw::SlideContainerRecord slide = document_testing::Slide(0.0f, seconds, 0.0f);
  slide.renderer = document_testing::Renderer({NameOf("slide", k), 1});
  media.images.push_back({{NameOf("slide", k), 1}, {{PictureOf(k), 0.0f}}});
  return slide;
}

// A text whose picture is GUID image k of the document, drawn at the top left of the canvas; its time line shows
// it at once and fades it in over half a second.
aw::RecordWriter TextOfGuidPicture(int k) {
  return [k](ArchiveWriter& w) {
    aw::TextConstructorRecord text;
    text.picture = GuidOf(k);
    text.fx.position[0] = 40.0f;
    text.fx.position[1] = 30.0f;
    text.fx.width = 64;
    text.fx.height = 32;
    text.fx.sprites.colour = 0xFFFFFF;
    aw::RandomTimeLineRecord line;
    line.cycle = {0, 0, 1000, 1000, 50, 0};
    text.fx.sprites.view.base.data.timing = {1, 0, 0, line};
    aw::WriteStaticTextConstructor(w, text);
  };
}

aw::GuidImageEntry GuidPicture(int k) {
  aw::GuidImageEntry entry;
  entry.guid = GuidOf(k);
  entry.name = NameOf("guid", k);
  entry.flag = 1;
  entry.bytes.data = PictureOf(k);
  return entry;
}

// A fountain at the most particles a classic system keeps.
aw::RecordWriter FullFountain() {
  return [](ArchiveWriter& w) {
    aw::FountainRecord fountain;
    fountain.rate = 4000000000u;
    fountain.burst.range = 100000;
    fountain.burst.speed = 1;
    fountain.burst.base.appearance.particleSize = 8;
    aw::WriteFountain(w, fountain);
  };
}

// A tree of nodes at the most particles a tree keeps: a point group asking for 4e9 particles below its root.
aw::RecordWriter FullTree() {
  return [](ArchiveWriter& w) {
    aw::ParticleSystemRecord system;
    system.root = [](ArchiveWriter& root) {
      aw::RootNodeRecord record;
      record.node.children = {[](ArchiveWriter& node) {
        aw::EmitterNodeRecord group;
        group.physics = [](ArchiveWriter& physics) {
          aw::PointGroupRecord points;
          points.countPerParent = 4000000000u;
          aw::WritePointGroup(physics, points);
        };
        aw::WriteEmitterNode(node, group);
      }};
      aw::WriteRootNode(root, record);
    };
    aw::WriteParticleSystem(w, system);
  };
}

// A picture of noise, which PNG cannot make much smaller: stored in a project file, its bytes stay in the file.
std::vector<uint8_t> NoisePictureOf(int k) {
  constexpr uint32_t kNoiseSide = 64;
  fixtures::Picture picture{kNoiseSide, kNoiseSide, std::vector<D3DCOLOR>(size_t{kNoiseSide} * kNoiseSide)};
  uint32_t state = 0x9E3779B9u * static_cast<uint32_t>(k + 1);
  for (D3DCOLOR& texel : picture.pixels) {
    state = state * 1664525u + 1013904223u;
    texel = 0xFF000000u | (state >> 8);
  }
  return fixtures::Png(picture, 4);
}

// A rain whose old record stores its pictures itself: two frames, one whose bytes stay in the project file and a
// small one held in memory, and a second picture.
aw::RecordWriter RainOfItsOwnPictures(int k) {
  return [k](ArchiveWriter& w) {
    aw::SpritePropRecord rain;
    rain.spriteCount = 12;
    rain.spriteSize = 24;
    FileBlob noise;
    noise.name = NameOf("noise", k);
    noise.data = NoisePictureOf(k);
    FileBlob plain;
    plain.name = NameOf("drop", k);
    plain.data = fixtures::Png(fixtures::Picture{8, 8, std::vector<D3DCOLOR>(64, ColourOf(k))}, 4);
    rain.ownFrames = {noise, plain};
    rain.ownDurations = {0.1f, 0.1f};
    rain.frameCount = 2;
    rain.ownSecond = plain;
    aw::WriteRain(w, rain, 1);
  };
}

struct Document {
  aw::SlideShowRecord root;
  aw::DocResManagerRecord media;
};

class SlideWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetModuleSearchPath({fs::path(TESSAROLL_COMMON_RES_DLL).parent_path()});
    folder_ = fs::temp_directory_path() / ("tessaroll_window_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The document written to a file and opened in `program`.
  void Open(Program& program, const Document& document) {
    const aw::DocResManagerRecord media = document.media;
    const std::vector<uint8_t> bytes = document_testing::ProjectBytes(
        document.root, [media](ArchiveWriter& w) { aw::WriteDocResManager(w, media, 4); });
    const fs::path path = folder_ / "show.qtz";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const qvk_string project = platform::WideFromPath(path);
    program.Player().Framework().SetSleepFunction([](uint32_t) {});
    ASSERT_TRUE(program.CreateMainWindow(&project));
  }

  // Texture memory the device holds, the copies it keeps beside it included.
  static uint64_t TextureBytes(Program& program) {
    const platform::DeviceMemory memory = program.Player().Framework().GetDevice()->MemoryInUse();
    return memory.textureBytes + memory.cpuBytes;
  }
  // The live particles of every slide.
  static uint64_t Particles(Program& program) {
    uint64_t particles = 0;
    for (const auto& slide : program.Player().Document()->slides) particles += slide->Budgets()->liveParticles;
    return particles;
  }

  platform::ManualClock clock_{64.0};
  platform::ScopedClock scopedClock_{clock_};
  fs::path folder_;
};

// Each row's document of a few slides and of many, played past its last slide: what the player holds then is
// no more than with a few slides and one slide's worth more (the hold of the show is the slide on screen and the
// next; a slide that left it goes the frame after). The pictures rows also see each slide show its own picture.
TEST_F(SlideWindow, WhatTheShowHoldsDoesNotGrowWithItsSlides) {
  struct Row {
    const char* name;
    std::function<Document(int slides)> document;
    std::function<uint64_t(Program&)> held;
    uint64_t slide;            // what one slide holds, at most
    bool ownPictures = false;  // each slide shows its own picture over the whole window
  };
  constexpr float kSeconds = 0.2f;
  const Row rows[] = {
      {"a picture of its own on every slide",
       [](int slides) {
         Document d;
         for (int k = 0; k < slides; ++k) d.root.slides.push_back(PictureSlide(k, kSeconds, d.media));
         return d;
       },
       TextureBytes, 2 * kPictureBytes, true},
      {"GUID pictures, the slides' own and more that none shows",
       [](int slides) {
         Document d;
         for (int k = 0; k < slides; ++k) {
           d.root.slides.push_back(document_testing::Slide(0.0f, kSeconds, 0.0f));
           d.root.slides.back().items = {TextOfGuidPicture(k)};
           for (int extra = 0; extra < 3; ++extra) d.media.guidImages.push_back(GuidPicture(k + 1000 * extra));
         }
         return d;
       },
       TextureBytes, 2 * kPictureBytes},
      {"file table A, pictures that no slide shows",
       [](int slides) {
         Document d;
         for (int k = 0; k < slides; ++k) {
           d.root.slides.push_back(document_testing::Slide(0.0f, kSeconds, 0.0f));
           FileBlob blob;
           blob.name = NameOf("a", k);
           blob.data = PictureOf(k);
           d.media.tableA.push_back({{NameOf("a", k), 1}, {blob}});
         }
         return d;
       },
       TextureBytes, 2 * kPictureBytes},
      {"a particle system at its bound on every slide",
       [](int slides) {
         Document d;
         for (int k = 0; k < slides; ++k) {
           d.root.slides.push_back(document_testing::Slide(0.0f, kSeconds, 0.0f));
           d.root.slides.back().items = {FullFountain()};
         }
         return d;
       },
       Particles, kMaxParticlesPerSlide},
      {"two trees of nodes at their bound on every slide",
       [](int slides) {
         Document d;
         for (int k = 0; k < slides; ++k) {
           d.root.slides.push_back(document_testing::Slide(0.0f, kSeconds, 0.0f));
           d.root.slides.back().items = {FullTree(), FullTree()};
         }
         return d;
       },
       Particles, kMaxParticlesPerSlide},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    uint64_t held[2] = {};
    const int counts[2] = {3, 8};
    for (int i = 0; i < 2; ++i) {
      Program program;
      Open(program, row.document(counts[i]));
      if (HasFatalFailure()) return;
      DS_SlideShow_Light& show = *program.Player().Document();
      // Frames of 0.125 s, two a slide, once round the show and on to its second slide.
      for (int frame = 0; frame < 2 * counts[i] + 4; ++frame) {
        app_testing::TestFrame(program, clock_, 0.125);
        if (row.ownPictures && show.FadeAlpha() == 0.0f) {
          const int current = show.CurrentSlideIndex();
          const std::vector<D3DCOLOR> pixels = app_testing::BackBuffer(program);
          const size_t middle = size_t{BackBufferHeight / 2} * BackBufferWidth + BackBufferWidth / 2;
          EXPECT_EQ(pixels[middle] & 0xFFFFFF, ColourOf(current) & 0xFFFFFF)
              << "frame " << frame << ", slide " << current;
        }
      }
      EXPECT_EQ(show.CurrentSlideIndex(), 1);
      held[i] = row.held(program);
    }
    EXPECT_LE(held[1], held[0] + row.slide) << "a few slides held " << held[0] << ", many " << held[1];
  }
}

// A slide shows its first frames as it did the first time when it comes back after the show let go of it: its
// picture, its text's GUID picture and the text's time line, which fades it in, all made again from the record.
TEST_F(SlideWindow, ASlideThatComesBackShowsAsItDidTheFirstTime) {
  Document document;
  for (int k = 0; k < 4; ++k) {
    document.root.slides.push_back(PictureSlide(k, 0.6f, document.media));
    document.root.slides.back().items = {TextOfGuidPicture(k)};
    aw::GuidImageEntry text = GuidPicture(k);
    text.bytes.data = fixtures::Png(fixtures::Picture{16, 8, std::vector<D3DCOLOR>(16 * 8, 0xFFFFFFFF)}, 4);
    document.media.guidImages.push_back(std::move(text));
  }
  Program program;
  Open(program, document);
  if (HasFatalFailure()) return;
  DS_SlideShow_Light& show = *program.Player().Document();
  // The frames of each of slide 1's first two turns (frames of 0.125 s, exact in the clock's floats), and whether
  // the show let go of the slide in between.
  std::vector<std::vector<uint64_t>> turns;
  bool letGo = false;
  for (int frame = 0, previous = -1; frame < 80; ++frame) {
    app_testing::TestFrame(program, clock_, 0.125);
    const int current = show.CurrentSlideIndex();
    if (current == 1) {
      if (previous != 1) turns.emplace_back();
      uint64_t hash = 0xCBF29CE484222325ull;
      for (D3DCOLOR c : app_testing::BackBuffer(program)) hash = (hash ^ (c & 0xFFFFFF)) * 0x100000001B3ull;
      turns.back().push_back(hash);
    } else if (turns.size() == 1) {
      letGo = letGo || !show.slides[1]->IsHeld();
    } else if (turns.size() == 2) {
      break;
    }
    previous = current;
  }
  EXPECT_TRUE(letGo) << "the show kept slide 1 while others showed";
  ASSERT_EQ(turns.size(), 2u);
  ASSERT_GE(turns[0].size(), 4u);
  EXPECT_NE(turns[0][0], turns[0][3]) << "the text fades in";
  EXPECT_EQ(turns[1], turns[0]);
}

// Objects of one item GUID on two slides (a slide copied, say) come and go with their slides in any order: the
// GUID finds a live object of that GUID whenever a slide holds one, whichever slide the show let go of first, and
// nothing once none does.
TEST_F(SlideWindow, AGuidSharedBySlidesFindsAnObjectWhileASlideHoldsOne) {
  const GUID shared{0x5A4ED, 7, 7, {7, 7, 7, 7, 7, 7, 7, 7}};
  Document document;
  for (int k = 0; k < 4; ++k) {
    document.root.slides.push_back(document_testing::Slide(0.0f, 0.25f, 0.0f));
    if (k == 1 || k == 2) {
      document.root.slides.back().items = {[shared](ArchiveWriter& w) {
        aw::TextConstructorRecord text;
        text.text = u"shared";
        text.fx.sprites.view.base.data.guid = shared;
        aw::WriteStaticTextConstructor(w, text);
      }};
    }
  }
  Program program;
  Open(program, document);
  if (HasFatalFailure()) return;
  DS_SlideShow_Light& show = *program.Player().Document();
  bool letGoOfTheFirstWhileTheSecondShowed = false;
  for (int frame = 0; frame < 40; ++frame) {
    app_testing::TestFrame(program, clock_, 0.125);
    // The objects of that GUID the slides hold now.
    std::vector<const DS_ABObj*> live;
    for (const auto& slide : show.slides) {
      for (const DS_SafePtr<DS_ABObj>& object : slide->objects) {
        if (object && object->item && object->item->guid == shared) live.push_back(object.Get());
      }
    }
    const DS_ABObj* const found = FindRenderObject(shared);
    if (live.empty()) {
      EXPECT_EQ(found, nullptr) << "frame " << frame;
    } else {
      EXPECT_TRUE(std::find(live.begin(), live.end(), found) != live.end())
          << "frame " << frame << ": the GUID finds "
          << (found != nullptr ? "an object no slide holds" : "nothing");
    }
    letGoOfTheFirstWhileTheSecondShowed =
        letGoOfTheFirstWhileTheSecondShowed || (show.CurrentSlideIndex() == 2 && !show.slides[1]->IsHeld());
  }
  EXPECT_TRUE(letGoOfTheFirstWhileTheSecondShowed);
}

// Slides whose old sprite records store their pictures themselves, played round and round: each time a slide comes
// back, the show reads its record again and makes those pictures again. What the document keeps is bounded by the
// file: its tables hold as many entries each time the show comes back to its first slide, and the rain draws its
// own pictures every time.
TEST_F(SlideWindow, TheDocumentsTablesHoldNoMoreAsTheShowGoesRound) {
  constexpr int kSlides = 4;
  Document document;
  for (int k = 0; k < kSlides; ++k) {
    document.root.slides.push_back(PictureSlide(k, 0.25f, document.media));
    document.root.slides.back().items = {RainOfItsOwnPictures(k)};
  }
  ASSERT_GE(NoisePictureOf(0).size(), StoredBytes::kLeftInFileBytes);
  Program program;
  Open(program, document);
  if (HasFatalFailure()) return;
  DS_SlideShow_Light& show = *program.Player().Document();
  DS_DocResManager& resources = *program.Player().DocumentResources();
  // The tables each time the first slide comes back (it was let go of meanwhile).
  std::vector<std::map<std::string, size_t>> turns;
  bool letGo = false;
  for (int frame = 0, previous = 0; frame < 400 && turns.size() < 4; ++frame) {
    app_testing::TestFrame(program, clock_, 0.125);
    const int current = show.CurrentSlideIndex();
    letGo = letGo || (current == 2 && !show.slides[0]->IsHeld());
    if (current == 0 && previous != 0) {
      turns.push_back(resources.TableSizes());
      // The rain's frames, made again from its record.
      const DS_SlideContainer& slide = *show.slides[0];
      ASSERT_EQ(slide.objects.size(), 1u);
      const auto* rain = dynamic_cast<const DS_ParticleSystemCtrl*>(slide.objects[0]->item.get());
      ASSERT_NE(rain, nullptr);
      EXPECT_EQ(rain->texture1.path, NameOf("noise", 0));
      const auto textures = resources.LinkTextureTable().find(rain->texture1.Key());
      ASSERT_NE(textures, resources.LinkTextureTable().end()) << "turn " << turns.size();
      ASSERT_EQ(textures->second.textures.size(), 2u);
      EXPECT_TRUE(textures->second.textures[0] && textures->second.textures[1]) << "turn " << turns.size();
    }
    previous = current;
  }
  EXPECT_TRUE(letGo) << "the show kept the first slide while others showed";
  ASSERT_EQ(turns.size(), 4u);
  for (size_t turn = 1; turn < turns.size(); ++turn) EXPECT_EQ(turns[turn], turns[0]) << "turn " << turn;
}

// A mesh of a quad, as a project stores it.
constexpr char kBodyQuadX[] = R"(xof 0303txt 0032
Mesh Quad {
 4;
 -1.0;1.0;0.0;, 1.0;1.0;0.0;, -1.0;-1.0;0.0;, 1.0;-1.0;0.0;;
 2;
 3;0,1,3;, 3;0,3,2;;
}
)";

// The key of slide k's own mesh in the document's file table B.
FileLinkKey BodyMeshOf(int k) {
  return {u"body.x", k + 1};
}

// Butterflies whose bodies are slide k's own mesh, stored in the document's file table B.
aw::RecordWriter ButterfliesOfTheirOwnMesh(int k, aw::DocResManagerRecord& media) {
  FileBlob mesh;
  mesh.name = u"body.x";
  mesh.data = std::vector<uint8_t>(kBodyQuadX, std::end(kBodyQuadX) - 1);
  media.tableB.push_back({{BodyMeshOf(k).first, BodyMeshOf(k).second}, {mesh}});
  return [k](ArchiveWriter& w) {
    w.ClassHeader(u"DS_ButterflyConstructor", 2);
    aw::WriteFileLink(w, {u"common_res.dll", 6});
    aw::WriteFileLink(w, {BodyMeshOf(k).first, BodyMeshOf(k).second});
    w.UInt(50).UInt(50).Float(1.0f);
    w.ClassHeader(u"DS_3D_Obj_Ctrl", 1).UInt(2).UInt(200);
    aw::WriteFileLink(w, {u"common_res.dll", 67});
    aw::WriteFileLink(w, {u"common_res.dll", 69});
    aw::WriteViewObj(w, aw::ViewObjRecord{});
  };
}

// A show of slides each with a mesh of its own played round: the document holds the meshes of the slides the show
// holds, not of every slide it has shown; a slide that comes back has its mesh made again.
TEST_F(SlideWindow, MeshesGoWithTheirSlides) {
  constexpr int kSlides = 4;
  Document document;
  for (int k = 0; k < kSlides; ++k) {
    document.root.slides.push_back(PictureSlide(k, 0.25f, document.media));
    document.root.slides.back().items = {ButterfliesOfTheirOwnMesh(k, document.media)};
  }
  Program program;
  Open(program, document);
  if (HasFatalFailure()) return;
  DS_SlideShow_Light& show = *program.Player().Document();
  const DS_DocResManager& resources = *program.Player().DocumentResources();
  int turns = 0, letGo = 0;
  for (int frame = 0, previous = 0; frame < 400 && turns < 3; ++frame) {
    app_testing::TestFrame(program, clock_, 0.125);
    for (int k = 0; k < kSlides; ++k) {
      const bool held = show.slides[k]->IsHeld();
      letGo += held ? 0 : 1;
      EXPECT_TRUE(held || !resources.MeshTable().contains(BodyMeshOf(k))) << "slide " << k << ", frame " << frame;
    }
    const int current = show.CurrentSlideIndex();
    if (current == 0 && previous != 0) {
      ++turns;
      const auto mesh = resources.MeshTable().find(BodyMeshOf(0));
      ASSERT_NE(mesh, resources.MeshTable().end()) << "turn " << turns;
      EXPECT_EQ(mesh->second.vertexCount, 4u) << "turn " << turns;
    }
    previous = current;
  }
  EXPECT_GT(letGo, 0) << "the show held every slide";
  EXPECT_EQ(turns, 3);
}

// A clock that moves on by `tick` at every reading besides the frames' own steps: the part of a build each frame
// gives ends after a few readings, so that a slide's build spans frames.
class TickingClock : public platform::ManualClock {
 public:
  TickingClock(double start, double tick) : platform::ManualClock(start), tick_(tick) {}
  double Seconds() override {
    Advance(tick_);
    return platform::ManualClock::Seconds();
  }

 private:
  double tick_;
};

// While the show waits for a jump's slide to be built, every frame presented is black over the whole window, not
// the last frame drawn before the jump.
TEST_F(SlideWindow, TheFramesOfAJumpsWaitAreBlack) {
  TickingClock ticking(64.0, 0.005);
  const platform::ScopedClock scoped(ticking);
  Document document;
  for (int k = 0; k < 4; ++k) document.root.slides.push_back(PictureSlide(k, 30.0f, document.media));
  // The jump's slide: a build of many items, some at each frame.
  for (int item = 0; item < 60; ++item) {
    document.root.slides[2].items.push_back([](ArchiveWriter& w) {
      aw::TextConstructorRecord text;
      text.text = u"x";
      text.fx.width = 16;
      text.fx.height = 16;
      aw::WriteStaticTextConstructor(w, text);
    });
  }
  Program program;
  Open(program, document);
  if (HasFatalFailure()) return;
  DS_SlideShow_Light& show = *program.Player().Document();
  for (int frame = 0; frame < 4; ++frame) app_testing::TestFrame(program, ticking, 0.1);
  const size_t middle = size_t{BackBufferHeight / 2} * BackBufferWidth + BackBufferWidth / 2;
  ASSERT_EQ(show.CurrentSlideIndex(), 0);
  ASSERT_EQ(app_testing::BackBuffer(program)[middle] & 0xFFFFFF, ColourOf(0) & 0xFFFFFF);
  show.GoToSlide(2);
  // Each frame that ends still waiting drew the wait.
  int waited = 0;
  for (int frame = 0; frame < 200 && show.WaitsForJump(); ++frame) {
    const uint64_t presents = platform::PresentCount();
    app_testing::TestFrame(program, ticking, 0.05);
    if (!show.WaitsForJump()) break;
    ++waited;
    EXPECT_EQ(platform::PresentCount(), presents + 1);
    const std::vector<D3DCOLOR> pixels = app_testing::BackBuffer(program);
    const size_t lit = static_cast<size_t>(
        std::count_if(pixels.begin(), pixels.end(), [](D3DCOLOR c) { return (c & 0xFFFFFF) != 0; }));
    EXPECT_EQ(lit, 0u) << "frame " << frame << " of the wait";
  }
  EXPECT_GE(waited, 2);
  ASSERT_FALSE(show.WaitsForJump());
  // The slide fades in once built.
  for (int frame = 0; frame < 4; ++frame) app_testing::TestFrame(program, ticking, 0.1);
  EXPECT_EQ(show.CurrentSlideIndex(), 2);
  EXPECT_EQ(app_testing::BackBuffer(program)[middle] & 0xFFFFFF, ColourOf(2) & 0xFFFFFF);
}

}  // namespace
