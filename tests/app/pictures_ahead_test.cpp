// A slide makes the pictures its items' objects decode as they are made before it builds them, each with the
// filter the item's record noted for it: the object then finds its picture made. For every kind of item that
// decodes a picture so, and for pictures of the document's image table, of a resource module and of a file, the
// rows check that the item read from a project notes the picture, that the slide makes it in a part before the one
// that builds the object, and that it is the picture the object makes of it on its own.
// So are the pictures of file table A and GUID images (textures made of stored bytes rather than decoded images):
// a photograph there is made a band of rows a part, never whole within one part or frame.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive_writer/records_classic.h"
#include "archive_writer/records_fx.h"
#include "archive_writer/records_nodes.h"
#include "archive_writer/records_objects.h"
#include "archive_writer/records_particles.h"
#include "archive_writer/records_ptree.h"
#include "archive_writer/records_sprites.h"
#include "document/document_fixture.h"
#include "document/slide_container.h"
#include "fx/register_classes.h"
#include "geometry/register_classes.h"
#include "objects/register_classes.h"
#include "particles/classic/particle_appearance.h"
#include "particles/register_classes.h"
#include "platform/device/work_count.h"
#include "platform/image/d3dx_texture.h"
#include "platform/module/pe_builder.h"
#include "platform/sys/guid.h"
#include "platform/sys/strings.h"
#include "sprites/register_classes.h"

namespace pictures_ahead_test {

namespace aw = archive_writer;
using aw::ArchiveWriter;
using aw::RecordWriter;

// A picture of a size that is no power of two either way: made at its own size or stretched over its texture,
// it gives other scales; with detail, so that filters that stretch it differently give other texels.
const aw::LinkRecord kPicture{u"odd.png", 1};
constexpr uint32_t kPictureWidth = 100, kPictureHeight = 60;
std::vector<uint8_t> PictureBytes() {
  return fixtures::Png(fixtures::Detailed(kPictureWidth, kPictureHeight), 4);
}

aw::TextureSourceRecord PictureSource() {
  aw::TextureSourceRecord source;
  source.links.links = {kPicture};
  return source;
}

// A classic system's base record whose appearance shows the picture with `flags`.
aw::ControllerRecord ShowingPicture(uint32_t flags) {
  aw::ControllerRecord base;
  base.appearance.particleSize = 8;
  base.appearance.texture.links = {kPicture};
  base.appearance.flags = flags;
  return base;
}

RecordWriter Fountain(const aw::ControllerRecord& base) {
  return [base](ArchiveWriter& w) {
    aw::FountainRecord fountain;
    fountain.burst.base = base;
    aw::WriteFountain(w, fountain);
  };
}

// A node-tree system with `node` below its root.
RecordWriter NodeSystem(const aw::PictureNodeRecord& node) {
  return [node](ArchiveWriter& w) {
    aw::ParticleSystemRecord system;
    system.root = [node](ArchiveWriter& root) {
      aw::RootNodeRecord record;
      record.node.children = {[node](ArchiveWriter& n) { aw::WritePictureNode(n, node); }};
      aw::WriteRootNode(root, record);
    };
    aw::WriteParticleSystem(w, system);
  };
}

RecordWriter FlatText(bool fill) {
  return [fill](ArchiveWriter& w) {
    aw::FlatTextRecord text;
    if (fill) {
      text.fillByPicture = 1;
      text.fillPicture.links = {kPicture};
    } else {
      text.pictures.links = {kPicture};
    }
    aw::WriteFlatText(w, text);
  };
}

struct Row {
  const char* kind;
  RecordWriter item;
  aw::LinkRecord picture = kPicture;  // the picture the item names
};

// The rows; the picture is also resource 1 of the module "pictures.dll" and the file "odd.png" of `media`.
std::vector<Row> Rows(const std::filesystem::path& media) {
  std::vector<Row> rows;
  aw::PictureNodeRecord pictureNode;
  pictureNode.texture = PictureSource();
  rows.push_back({"picture node", NodeSystem(pictureNode)});
  for (const char* name : {"pictures.dll", "odd.png"}) {
    const aw::LinkRecord link{platform::WideFromPath(media / name), 1};
    pictureNode.texture.links.links = {link};
    rows.push_back({link.path.ends_with(u".dll") ? "picture node, a module's picture" : "picture node, a file",
                    NodeSystem(pictureNode), link});
  }
  pictureNode.texture = PictureSource();
  aw::PictureNodeRecord radialGlow;
  radialGlow.options.radial.texture = PictureSource();
  rows.push_back({"picture node's radial glow", NodeSystem(radialGlow)});
  rows.push_back({"particle tree leaf", [](ArchiveWriter& w) {
                    aw::LeafRecord leaf;
                    leaf.texture = PictureSource();
                    aw::TreeNodeRecord stem;
                    stem.children = {[leaf](ArchiveWriter& l) { aw::WriteLeaf(l, leaf); }};
                    aw::TreeRootRecord root;
                    root.children = {[stem](ArchiveWriter& n) { aw::WriteStem(n, stem); }};
                    aw::WriteTreeRoot(w, root);
                  }});
  rows.push_back({"classic system", Fountain(ShowingPicture(0))});
  rows.push_back({"classic system, default filter", Fountain(ShowingPicture(ParticleAppearance::kDefaultFilter))});
  aw::ControllerRecord old = ShowingPicture(0);
  old.version = 4;
  rows.push_back({"classic system, old appearance record", Fountain(old)});
  // The line's pictures are stretched whatever its flags say.
  rows.push_back({"static line's line", [](ArchiveWriter& w) {
                    aw::GrowingLineRecord line;
                    line.path = {{{50, 100, 0}, {}, {}}, {{400, 100, 0}, {}, {}}};
                    line.line.texture.links = {kPicture};
                    aw::WriteGrowingLine(w, line);
                  }});
  // Version 1 keeps the trail's picture first among the fireflies' own: the trail decodes it with its flags.
  rows.push_back({"firefly trail, version 1", [](ArchiveWriter& w) {
                    aw::BrownianRecord fireflies;
                    fireflies.base = ShowingPicture(ParticleAppearance::kDefaultFilter);
                    fireflies.base.appearance.texture.links = {kPicture, {u"second.png", 1}};
                    w.ClassHeader(u"QVK_Firefly", 1);
                    aw::WriteTracer(w, aw::TracerRecord{});
                    aw::WriteBrownian(w, fireflies);
                  }});
  rows.push_back({"group member", [](ArchiveWriter& w) {
                    aw::GroupRecord group;
                    group.members = {Fountain(ShowingPicture(0))};
                    aw::WriteGroup(w, group);
                  }});
  rows.push_back({"2D text fill picture", FlatText(true)});
  rows.push_back({"2D text pictures", FlatText(false)});
  rows.push_back({"bump FX", [](ArchiveWriter& w) {
                    aw::BumpRecord bump;
                    bump.bump = kPicture;
                    aw::WriteBump(w, bump);
                  }});
  rows.push_back({"sprite constructor picture", [](ArchiveWriter& w) {
                    aw::SpritePropRecord rain;
                    rain.spriteCount = 4;
                    rain.spriteSize = 8;
                    rain.textureKind = 2;
                    rain.texture1 = kPicture;
                    aw::WriteRain(w, rain);
                  }});
  return rows;
}

// The project: one slide of the one item, and the picture (with detail, so that filters that stretch it
// differently give other texels) in the document's image table.
std::vector<uint8_t> Project(const RecordWriter& item) {
  aw::SlideShowRecord root;
  root.slides = {document_testing::Slide(1, 10, 1)};
  root.slides[0].items = {item};
  return document_testing::ProjectBytes(root, [](ArchiveWriter& w) {
    aw::DocResManagerRecord media;
    media.images.push_back({kPicture, {{PictureBytes(), 0.0f}}});
    aw::WriteDocResManager(w, media, 4);
  });
}

// The size of the top level of `texture` and a digest of its texels.
std::string Texels(IDirect3DTexture9* texture) {
  uint64_t digest = 14695981039346656037ull;
  D3DSURFACE_DESC desc{};
  D3DLOCKED_RECT locked{};
  if (texture == nullptr || FAILED(texture->GetLevelDesc(0, &desc)) ||
      FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
    return "no texture";
  for (uint32_t y = 0; y < desc.Height; ++y) {
    const auto* row = static_cast<const uint8_t*>(locked.pBits) + static_cast<ptrdiff_t>(y) * locked.Pitch;
    for (uint32_t i = 0; i < desc.Width * 4; ++i) digest = (digest ^ row[i]) * 1099511628211ull;
  }
  texture->UnlockRect(0);
  return std::to_string(desc.Width) + "x" + std::to_string(desc.Height) + ", texels " + std::to_string(digest);
}

// The picture `link` names as the document holds it: its sizes, its scales and a digest of its first frame's
// texels.
std::string Made(DS_DocResManager& document, const aw::LinkRecord& link) {
  const auto found = document.DecodedImages().find(DS_ImageFileLink(link.path, link.id).Key());
  if (found == document.DecodedImages().end() || found->second.frames.empty() || !found->second.frames[0])
    return "not made";
  const LoadedImage& image = found->second;
  return std::to_string(image.imageWidth) + "x" + std::to_string(image.imageHeight) + " in " +
         std::to_string(image.textureWidth) + "x" + std::to_string(image.textureHeight) + ", scales " +
         std::to_string(image.uScale) + " " + std::to_string(image.vScale) + ", " + Texels(image.frames[0].Get());
}

class PicturesAheadTest : public document_testing::DocumentTest {
 protected:
  static void SetUpTestSuite() {
    DocumentTest::SetUpTestSuite();
    RegisterGeometryClasses();
    RegisterParticleClasses();
    RegisterObjectsClasses();
    RegisterSpritesClasses();
    RegisterFxClasses();
  }
  // The picture as resource 1 of a resource module and as a file, in a folder of the test's own.
  void SetUp() override {
    DocumentTest::SetUp();
    media_ = std::filesystem::temp_directory_path() / ("tessaroll_pictures_ahead_" + std::to_string(::getpid()));
    std::filesystem::create_directories(media_);
    const auto write = [](const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    write(media_ / "pictures.dll",
          testing_pe::BuildImage(
              {testing_pe::Resource{std::u16string(u"DDS"), uint16_t{1}, 0x409, PictureBytes()}}, true));
    write(media_ / "odd.png", PictureBytes());
  }
  void TearDown() override {
    std::filesystem::remove_all(media_);
    DocumentTest::TearDown();
  }

  std::filesystem::path media_;
};

TEST_F(PicturesAheadTest, EachKindNotesThePictureItsObjectMakesWithTheFilterItMakesItWith) {
  for (const Row& row : Rows(media_)) {
    SCOPED_TRACE(row.kind);
    const DS_ImageFileLink picture(row.picture.path, row.picture.id);
    const std::vector<uint8_t> bytes = Project(row.item);
    // The object alone: its item noted nothing.
    std::unique_ptr<DS_SlideShow_Light> document = LoadProjectFromMemory(bytes, documentResources_);
    ASSERT_TRUE(document && document->slides.size() == 1 && document->slides[0]->items.size() == 1 &&
                document->slides[0]->items[0]);
    DS_ABObj_Constructor& item = *document->slides[0]->items[0];
    const auto noted = std::find_if(item.picturesAhead.begin(), item.picturesAhead.end(),
                                    [&](const PictureAhead& ahead) { return ahead.link.Key() == picture.Key(); });
    EXPECT_TRUE(noted != item.picturesAhead.end())
        << "the item notes no picture " << platform::Utf8FromUtf16(picture.path);
    item.picturesAhead.clear();
    document->slides[0]->Build();
    ASSERT_EQ(document->slides[0]->objects.size(), 1u);
    const std::string alone = Made(*documentResources_, row.picture);
    EXPECT_NE(alone.find(std::to_string(kPictureWidth) + "x" + std::to_string(kPictureHeight) + " in"),
              std::string::npos)
        << alone;
    // The slide making the picture first, with the filter noted, a part at a time (each waits a millisecond at
    // most for the worker): a part makes the picture before one builds the object.
    document = LoadProjectFromMemory(bytes, documentResources_);
    DS_SlideContainer& slide = *document->slides[0];
    bool madeBeforeTheObject = false;
    for (int part = 0; part < 60000 && !slide.IsBuilt(); ++part) {
      slide.BuildPart([] { return true; });
      madeBeforeTheObject |= slide.objects.empty() && Made(*documentResources_, row.picture) != "not made";
    }
    ASSERT_EQ(slide.objects.size(), 1u);
    EXPECT_TRUE(madeBeforeTheObject);
    EXPECT_EQ(Made(*documentResources_, row.picture), alone);
  }
}

// A photograph as a camera stores it, small enough for a test: a JPEG of light that varies smoothly over the
// picture with sensor grain on every pixel (so that it compresses as a photograph does, not as a flat drawing), of
// 1500 x 900 pixels: a texture of 2048 x 1024 texels, four bands.
constexpr uint32_t kPhotoWidth = 1500, kPhotoHeight = 900;
constexpr size_t kPhotoBands = 4;
const std::vector<uint8_t>& PhotoBytes() {
  static const std::vector<uint8_t> photo = [] {
    fixtures::Picture picture{kPhotoWidth, kPhotoHeight,
                              std::vector<D3DCOLOR>(size_t{kPhotoWidth} * kPhotoHeight)};
    uint32_t grain = 0x9E3779B9u;
    for (uint32_t y = 0; y < kPhotoHeight; ++y) {
      for (uint32_t x = 0; x < kPhotoWidth; ++x) {
        grain = grain * 1664525u + 1013904223u;
        const auto noisy = [&grain](uint32_t base, int shift) {
          const int value = static_cast<int>(base) + static_cast<int>((grain >> shift) & 0x3F) - 32;
          return static_cast<uint32_t>(std::clamp(value, 0, 255));
        };
        const uint32_t r = noisy(40 + x * 180 / kPhotoWidth, 8), g = noisy(60 + y * 150 / kPhotoHeight, 16);
        const uint32_t b = noisy(200 - (x + y) * 120 / (kPhotoWidth + kPhotoHeight), 24);
        picture.pixels[size_t{y} * kPhotoWidth + x] = 0xFF000000u | r << 16 | g << 8 | b;
      }
    }
    return fixtures::Jpeg(picture, 90);
  }();
  return photo;
}

constexpr GUID kPhotoGuid{0x70407040u, 7, 8, {1, 2, 3, 4, 5, 6, 7, 8}};
const aw::LinkRecord kPhotoInTableA{u"photo.jpg", 3};
// An animation of two frames of the photograph in the image table.
const aw::LinkRecord kPhotoAnimation{u"photos.anim", 1};

// A static text item (or a text link, to the first slide) whose picture is the photograph as a GUID image, drawn
// over the middle of the canvas and shown at once.
RecordWriter TextOfPhoto(bool link) {
  return [link](ArchiveWriter& w) {
    aw::TextConstructorRecord text;
    text.picture = kPhotoGuid;
    text.fx.position[0] = 230.0f;
    text.fx.position[1] = 107.0f;
    text.fx.width = 300;
    text.fx.height = 180;
    text.fx.sprites.colour = 0xFFFFFF;
    aw::RandomTimeLineRecord line;
    line.cycle = {0, 0, 1000, 1000, 0, 0};
    text.fx.sprites.view.base.data.timing = {1, 0, 0, line};
    if (link)
      aw::WriteTextLinkConstructor(w, 0, text);
    else
      aw::WriteStaticTextConstructor(w, text);
  };
}

// Rain whose drops show the photograph stored in file table A, or (`animation`) play the animation of the image
// table.
RecordWriter RainOfPhoto(bool animation = false) {
  return [animation](ArchiveWriter& w) {
    aw::SpritePropRecord rain;
    rain.spriteCount = 60;
    rain.spriteSize = 120;
    rain.colour = 0xFFFFFF;
    rain.transparency = 0;
    rain.texture1 = animation ? kPhotoAnimation : kPhotoInTableA;
    if (animation) {
      rain.textureKind = 2;
      rain.frameCount = 2;
      rain.frameRate = 2.0f;
    }
    aw::WriteRain(w, rain);
  };
}

// Two slides, the second showing `item` (none: nothing), and the photograph (or `picture`) as a GUID image, in
// file table A and as both frames of an animation in the image table.
std::vector<uint8_t> PhotoProject(const RecordWriter& item, const std::vector<uint8_t>& picture = PhotoBytes()) {
  aw::SlideShowRecord root;
  root.slides = {document_testing::Slide(0, 10, 0), document_testing::Slide(0, 10, 0)};
  if (item) root.slides[1].items = {item};
  return document_testing::ProjectBytes(root, [&picture](ArchiveWriter& w) {
    aw::DocResManagerRecord media;
    aw::GuidImageEntry guid;
    guid.guid = kPhotoGuid;
    guid.name = u"photo";
    guid.flag = 1;
    guid.bytes.data = picture;
    media.guidImages.push_back(std::move(guid));
    FileBlob blob;
    blob.name = kPhotoInTableA.path;
    blob.data = picture;
    media.tableA.push_back({kPhotoInTableA, {blob}});
    media.images.push_back({kPhotoAnimation, {{picture, 0.5f}, {picture, 0.5f}}});
    aw::WriteDocResManager(w, media, 4);
  });
}

// A photograph an item shows from a GUID image, from file table A or as a frame of an animation of the image table
// is read and decoded on workers while the slide before shows, and made into its texture a band of rows a part of
// the slide's build: no part of the build, and no frame of the slide's start, writes more than a band of texels
// (where the object once made the whole texture in one of them: an animation's later frames, once). The item then
// draws the picture as it was made at once: the texture is the one the same bytes make at once with the same
// filter, and the frame with the item is not the frame without it.
TEST_F(PicturesAheadTest, APhotographOfAGuidImageOrFileTableAIsMadeAheadABandAPart) {
  enum class Place { kGuid, kTableA, kAnimation };
  const struct Row {
    const char* kind;
    RecordWriter item;
    Place place;
  } rows[] = {
      {"static text, GUID image", TextOfPhoto(false), Place::kGuid},
      {"text link, GUID image", TextOfPhoto(true), Place::kGuid},
      {"rain, file table A", RainOfPhoto(), Place::kTableA},
      {"rain, animation of the image table", RainOfPhoto(true), Place::kAnimation},
  };
  // The second slide's frame a second into it; `during` sees each part of its build and each frame from its start.
  const auto play = [this](const RecordWriter& item, const std::function<void(const char* step)>& during) {
    std::unique_ptr<DS_SlideShow_Light> document = LoadProjectFromMemory(PhotoProject(item), documentResources_);
    if (!document || document->slides.size() != 2) {
      ADD_FAILURE() << "the project did not load";
      return std::vector<D3DCOLOR>{};
    }
    document->BuildNextSlide();
    float t = 0.0f;
    document->FrameMove(t);
    // Each part waits a millisecond at most for the workers.
    for (int part = 0; part < 60000 && !document->slides[1]->IsBuilt(); ++part) {
      document->BuildNextSlide([] { return true; });
      during("part of the build");
    }
    EXPECT_TRUE(document->slides[1]->IsBuilt());
    document->GoToSlide(1);
    for (int frame = 0; frame < 10; ++frame) {
      document->FrameMove(t += 0.1f);
      device_->BeginScene();
      device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
      document->Render(0);
      device_->EndScene();
      during("frame of the slide");
    }
    EXPECT_EQ(document->CurrentSlideIndex(), 1);
    return document_testing::BackBufferPixels(*device_);
  };
  // Texels a step writes that are the slide's own, not the item's (the renderer's): the bound a step keeps to,
  // when more than a band.
  uint64_t before = platform::DeviceWork().textureBytes, bound = platform::TextureFromFileAhead::kPartTexels * 4;
  const std::vector<D3DCOLOR> without = play({}, [&](const char*) {
    const uint64_t written = platform::DeviceWork().textureBytes - before;
    before += written;
    bound = std::max(bound, written);
  });
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    before = platform::DeviceWork().textureBytes;
    size_t writing = 0;
    const std::vector<D3DCOLOR> with = play(row.item, [&](const char* step) {
      const uint64_t written = platform::DeviceWork().textureBytes - before;
      before += written;
      EXPECT_LE(written, bound) << "a " << step << " wrote " << written;
      writing += written > 0;
    });
    DS_DocResManager& resources = *CurrentDocument();
    std::vector<IDirect3DTexture9*> made;
    DWORD filter = D3DX_FILTER_TRIANGLE;
    if (row.place == Place::kGuid) {
      const auto found = resources.TexturesByGuid().find(kPhotoGuid);
      if (found != resources.TexturesByGuid().end()) made = {found->second.Get()};
    } else if (row.place == Place::kTableA) {
      const auto found = resources.LinkTextureTable().find(DS_ImageFileLink(kPhotoInTableA.path, 3).Key());
      if (found != resources.LinkTextureTable().end()) made = {found->second.CurrentTexture()};
    } else {
      const DS_FileLink3 animation = DS_ImageFileLink(kPhotoAnimation.path, kPhotoAnimation.id);
      const auto found = resources.DecodedImages().find(animation.Key());
      if (found != resources.DecodedImages().end())
        for (const TextureRef& frame : found->second.frames) made.push_back(frame.Get());
      filter = D3DX_DEFAULT;  // the filter sprites decode their pictures with
    }
    EXPECT_GE(writing, kPhotoBands * std::max<size_t>(made.size(), 1));
    ASSERT_EQ(made.size(), row.place == Place::kAnimation ? 2u : 1u);
    const TextureInfo atOnce = CreateManagedTexture(PhotoBytes(), filter);
    for (IDirect3DTexture9* texture : made) {
      EXPECT_EQ(Texels(texture), Texels(atOnce.texture.Get()));
      EXPECT_EQ(Texels(texture).rfind("2048x1024", 0), 0u) << Texels(texture);
    }
    EXPECT_NE(with, without) << "the item drew nothing";
  }
}

// A project file written over while the show plays (another file copied onto its name, its bytes overwritten
// where they lie) before the slide of an item whose photograph it stores is first built: the slide starts the
// photograph ahead as ever, and the item draws without it, with one line, as the object's own request says it (the
// item's class, or the GUID image's), never a second from the slide's taking of what was made ahead.
TEST_F(PicturesAheadTest, APhotographLostBeforeItsSlideIsBuiltGivesOneLine) {
  const std::string lost = std::string(": ") + StoredBytes::kLostReason + "; drawn without it\n";
  const struct Row {
    const char* kind;
    RecordWriter item;
    std::string line;
  } rows[] = {
      {"rain, file table A", RainOfPhoto(), "DS_RainConstructor: picture \"photo.jpg\"" + lost},
      {"rain, animation of the image table", RainOfPhoto(true),
       "DS_RainConstructor: picture \"photos.anim\"" + lost},
      {"static text, GUID image", TextOfPhoto(false),
       "GUID image \"" + platform::Utf8FromUtf16(platform::GuidToString(kPhotoGuid)) + "\"" + lost},
  };
  const std::filesystem::path path = media_ / "changed.qtz";
  const auto write = [&path](const std::vector<uint8_t>& bytes, std::ios::openmode mode) {
    std::fstream(path, std::ios::binary | std::ios::out | mode)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    const std::vector<uint8_t> bytes = PhotoProject(row.item);
    // Another version of the show, its picture another; and the same bytes each changed.
    const std::vector<uint8_t> other = PhotoProject(row.item, PictureBytes());
    std::vector<uint8_t> sameSize = bytes;
    for (size_t i = 64; i < sameSize.size(); ++i) sameSize[i] ^= 0x5A;
    const struct Way {
      const char* name;
      const std::vector<uint8_t>& bytes;
      std::ios::openmode mode;
    } ways[] = {{"another file copied over it", other, std::ios::trunc},
                {"its bytes overwritten in place", sameSize, std::ios::in}};
    for (const Way& way : ways) {
      SCOPED_TRACE(way.name);
      write(bytes, std::ios::trunc);
      // Written a while ago: a write now moves the modification time, however coarse the file system's clock.
      const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
      std::unique_ptr<DS_SlideShow_Light> document =
          LoadProjectFile(platform::WideFromPath(path), documentResources_);
      ASSERT_TRUE(document && document->slides.size() == 2);
      document->BuildNextSlide();
      float t = 0.0f;
      document->FrameMove(t);
      ASSERT_FALSE(document->slides[1]->IsBuildStarted());
      write(way.bytes, way.mode);
      testing::internal::CaptureStderr();
      // Each part waits a millisecond at most for the workers.
      for (int part = 0; part < 60000 && !document->slides[1]->IsBuilt(); ++part)
        document->BuildNextSlide([] { return true; });
      document->GoToSlide(1);
      for (int frame = 0; frame < 3; ++frame) {
        document->FrameMove(t += 0.1f);
        device_->BeginScene();
        document->Render(0);
        device_->EndScene();
      }
      const std::string errors = testing::internal::GetCapturedStderr();
      EXPECT_TRUE(document->slides[1]->IsBuilt());
      EXPECT_EQ(document->CurrentSlideIndex(), 1);
      EXPECT_EQ(errors, row.line);
      document.reset();
      documentResources_.reset();
    }
  }
}

// Kinds beyond those above that draw a picture of file table A or a GUID image (an effect's bump picture, pattern
// or mask, a sprite generator's image): the slide makes it before the part that builds the object, and it is the
// texture the object makes of it on its own.
TEST_F(PicturesAheadTest, EachKindsPictureOfFileTableAOrAGuidImageIsMadeBeforeItsObject) {
  aw::WaterRecord water;
  water.bump = kPhotoInTableA;
  aw::WaterRecord masked;
  masked.tail.fx.maskGuid = kPhotoGuid;
  aw::PatternBrushRecord pattern;
  pattern.pattern = kPhotoInTableA;
  aw::TwinklingStarsRecord stars;
  stars.base.images = {kPhotoInTableA};
  stars.dabs.resize(3);
  const struct Row {
    const char* kind;
    RecordWriter item;
    bool guid;  // else the picture of file table A
  } rows[] = {
      {"water effect's bump picture", [water](ArchiveWriter& w) { aw::WriteWater(w, water); }, false},
      {"an effect's mask", [masked](ArchiveWriter& w) { aw::WriteWater(w, masked); }, true},
      {"pattern brush", [pattern](ArchiveWriter& w) { aw::WritePatternBrush(w, pattern); }, false},
      {"sprite generator's image", [stars](ArchiveWriter& w) { aw::WriteTwinklingStars(w, stars); }, false},
  };
  const std::vector<uint8_t> picture = PictureBytes();
  const std::string atOnce = Texels(CreateManagedTexture(picture, D3DX_FILTER_TRIANGLE).texture.Get());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    std::unique_ptr<DS_SlideShow_Light> document =
        LoadProjectFromMemory(PhotoProject(row.item, picture), documentResources_);
    ASSERT_TRUE(document && document->slides.size() == 2);
    DS_DocResManager& resources = *CurrentDocument();
    const auto made = [&]() -> std::string {
      if (row.guid) {
        const auto found = resources.TexturesByGuid().find(kPhotoGuid);
        return Texels(found != resources.TexturesByGuid().end() ? found->second.Get() : nullptr);
      }
      const auto found = resources.LinkTextureTable().find(DS_FileLink3(kPhotoInTableA.path, 3).Key());
      return Texels(found != resources.LinkTextureTable().end() ? found->second.CurrentTexture() : nullptr);
    };
    document->BuildNextSlide();
    document->FrameMove(0.0f);
    DS_SlideContainer& slide = *document->slides[1];
    bool madeBeforeTheObject = false;
    for (int part = 0; part < 60000 && !slide.IsBuilt(); ++part) {
      document->BuildNextSlide([] { return true; });
      madeBeforeTheObject |= slide.objects.empty() && made() != "no texture";
    }
    ASSERT_EQ(slide.objects.size(), 1u);
    EXPECT_TRUE(madeBeforeTheObject);
    EXPECT_EQ(made(), atOnce);
  }
}

}  // namespace pictures_ahead_test
