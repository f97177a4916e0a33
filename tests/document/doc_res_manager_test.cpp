// The document resource manager: its record, where each kind of link finds its bytes (a module, the
// program's own resources, the project's tables, files), what is retried, and device loss.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive_writer/records_resources.h"
#include "core/archive.h"
#include "document/doc_res_manager.h"
#include "document/mesh_part.h"
#include "document/slide_budgets.h"
#include "platform/image/jpeg_planes.h"
#include "render/context_slots.h"
#include "resource_fixture.h"

namespace {

using archive_writer::ArchiveWriter;
using archive_writer::DocResManagerRecord;
using archive_writer::ImageFrameRecord;
using resource_testing::Dds;
using resource_testing::RawData;
using resource_testing::ResourceTest;
using resource_testing::SolidPng;

// The top level's texels, row after row (four bytes a texel); empty when the texture cannot be read.
std::vector<uint8_t> TopLevelTexels(IDirect3DTexture9* texture) {
  std::vector<uint8_t> bytes;
  D3DSURFACE_DESC desc;
  D3DLOCKED_RECT locked{};
  if (texture == nullptr || FAILED(texture->GetLevelDesc(0, &desc)) ||
      FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
    return bytes;
  for (uint32_t y = 0; y < desc.Height; ++y) {
    const auto* row = static_cast<const uint8_t*>(locked.pBits) + size_t{y} * locked.Pitch;
    bytes.insert(bytes.end(), row, row + size_t{desc.Width} * 4);
  }
  texture->UnlockRect(0);
  return bytes;
}

const char kEffectSource[] =
    "float4 Red() : COLOR0 { return float4(1.0, 0.0, 0.0, 1.0); }\n"
    "technique Main { pass P0 { PixelShader = compile ps_2_0 Red(); } }\n";

std::vector<uint8_t> EffectBytes() {
  return std::vector<uint8_t>(kEffectSource, kEffectSource + std::strlen(kEffectSource));
}

FileBlob NamedBlob(std::u16string name, std::vector<uint8_t> bytes) {
  FileBlob blob;
  blob.name = std::move(name);
  blob.data = std::move(bytes);
  return blob;
}

const GUID kImageGuid{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

// A manager made current as the loader makes it, reading `bytes` as a record of `version`.
class Manager : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    manager_ = std::make_unique<DS_DocResManager>();
    SetCurrentDocumentSlot(manager_.get());
  }
  void TearDown() override {
    manager_.reset();
    ResourceTest::TearDown();
  }
  // Reads the record body; true when the stream is still good afterwards.
  bool Read(const std::vector<uint8_t>& bytes, uint32_t version) {
    ResourceBuffer buffer;
    buffer.SetMemory(bytes);
    DS_IOF_Archive archive(&buffer);
    manager_->Read(archive, version);
    return !archive.stream->Failed();
  }
  bool Read(const DocResManagerRecord& record, uint32_t version) {
    ArchiveWriter w;
    archive_writer::WriteDocResManagerBody(w, record, version);
    return Read(w.Data(), version);
  }
  DS_DocResManager& manager() { return *manager_; }

  std::unique_ptr<DS_DocResManager> manager_;
};

DocResManagerRecord EveryTable() {
  DocResManagerRecord record;
  record.tableA = {
      {{u"one.png", 1}, {NamedBlob(u"one.png", SolidPng(3, 2, 0xFFFF0000))}},
      {{u"anim.png", 2},
       {NamedBlob(u"f1.png", SolidPng(2, 2, 0xFF00FF00)), NamedBlob(u"f2.png", SolidPng(6, 3, 0xFF0000FF))}}};
  record.durations = {{{u"anim.png", 2}, {0.25f, 0.5f}}};
  record.tableB = {{{u"one.png", 1}, {NamedBlob(u"other.png", {})}},
                   {{u"effect.fx", 3}, {NamedBlob(u"e.fx", EffectBytes())}}};
  ByteBlob guidBytes;
  guidBytes.data = SolidPng(4, 4, 0xFFFFFFFF);
  record.guidImages = {{kImageGuid, u"unused name", 1, guidBytes}};
  record.images = {{{u"table.png", 4}, {{SolidPng(5, 1, 0xFF000000), 0.1f}, {SolidPng(5, 1, 0xFFFFFFFF), 0.2f}}},
                   {{platform::GuidToString(kImageGuid), 0}, {{SolidPng(1, 1, 0xFF000000), 0.0f}}}};
  return record;
}

TEST_F(Manager, RecordVersions) {
  const DocResManagerRecord record = EveryTable();
  for (uint32_t version = 1; version <= 4; ++version) {
    SCOPED_TRACE(version);
    manager_ = std::make_unique<DS_DocResManager>();
    SetCurrentDocumentSlot(manager_.get());
    ASSERT_TRUE(Read(record, version));

    // Table A's files make their textures when first asked for; an entry of several frames takes its durations.
    const auto& textures = manager().LinkTextureTable();
    ASSERT_EQ(textures.count({u"anim.png", 2}), 1u);
    const LinkTextures& anim = textures.at({u"anim.png", 2});
    EXPECT_TRUE(anim.textures.empty());
    manager().GetLinkTextures(DS_ImageFileLink(u"anim.png", 2));
    ASSERT_EQ(anim.textures.size(), 2u);
    EXPECT_TRUE(anim.textures[0] && anim.textures[1]);
    EXPECT_EQ(anim.width, 6u);  // the last frame's size
    EXPECT_EQ(anim.durations, (std::vector<float>{0.25f, 0.5f}));
    EXPECT_TRUE(textures.at({u"one.png", 1}).durations.empty());

    // Table B adds keys; a key that table A filled keeps its list.
    const auto& files = manager().Files();
    EXPECT_EQ(files.at({u"one.png", 1}).front().name, u"one.png");
    EXPECT_EQ(files.count({u"effect.fx", 3}), version >= 2 ? 1u : 0u);

    // GUID images too: their bytes are kept, and a texture made of them when first asked for.
    EXPECT_EQ(manager().TexturesByGuid().count(kImageGuid), 0u);
    EXPECT_EQ(manager().GetTextureByGuid(kImageGuid) != nullptr, version >= 3);
    const auto& images = manager().ImageBytes();
    EXPECT_EQ(images.count({u"table.png", 4}), version >= 4 ? 1u : 0u);
    if (version >= 3) {
      // The GUID image's bytes stay when the image table holds the same key.
      const ImageFrameList& guidFrames = images.at({platform::GuidToString(kImageGuid), 0});
      ASSERT_EQ(guidFrames.size(), 1u);
      EXPECT_EQ(guidFrames[0].bytes.Size(), record.guidImages[0].bytes.data.Size());
    }
  }
}

TEST_F(Manager, HandWrittenVersionOneRecord) {
  // Table A: one entry ("m.dll", 5) with a record naming resource 5 of "m.dll" (no bytes, no name);
  // durations: one entry ("m.dll", 5) with one value 0.5.
  const std::vector<uint8_t> bytes = {
      1,    0,    0,    0,                                               // table A count
      0xFF, 0xFE, 0xFF, 5, 'm',  0,    '.',  0, 'd', 0, 'l', 0, 'l', 0,  // path
      5,    0,    0,    0, 0,    0,    0,    0,                          // id
      1,    0,    0,    0,                                               // blob count
      5,    0,    0,    0,                                               // resource id
      0xFF, 0xFE, 0xFF, 5, 'm',  0,    '.',  0, 'd', 0, 'l', 0, 'l', 0,  // module name
      0,    0,    0,    0, 0xFF, 0xFE, 0xFF, 0,                          // no bytes, no name
      1,    0,    0,    0,                                               // duration count
      0xFF, 0xFE, 0xFF, 5, 'm',  0,    '.',  0, 'd', 0, 'l', 0, 'l', 0, 5,
      0,    0,    0,    0, 0,    0,    0,    1, 0,   0, 0,   0, 0,   0, 0x3F};
  ASSERT_TRUE(Read(bytes, 1));
  const FileLinkKey key{u"m.dll", 5};
  ASSERT_EQ(manager().Files().at(key).size(), 1u);
  EXPECT_EQ(manager().Files().at(key)[0].moduleName, u"m.dll");
  EXPECT_EQ(manager().Files().at(key)[0].resourceId, 5u);
  EXPECT_EQ(manager().FrameDurations().at(key), std::vector<float>{0.5f});
  EXPECT_EQ(manager().GetLinkTextures(DS_ImageFileLink(u"m.dll", 5)).textures.size(), 1u);
}

TEST_F(Manager, MalformedRecordsStopWithTheStreamFailed) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t version;
  };
  ArchiveWriter hugeFrame;
  hugeFrame.ULong(0).ULong(0).ULong(0).ULong(0).ULong(1).WString(u"x").Int64(0).ULong(1).Int(1).ULong(0x7FFFFFFF);
  ArchiveWriter truncatedGuid;
  truncatedGuid.ULong(0).ULong(0).ULong(0).ULong(2).Guid(kImageGuid);
  const Case cases[] = {
      {"table A count", {0xFF, 0xFF, 0xFF, 0xFF}, 4},
      {"blob count", {1, 0, 0, 0, 0xFF, 0xFE, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF}, 4},
      {"frame size", hugeFrame.Data(), 4},
      {"GUID images", truncatedGuid.Data(), 4},
      {"empty", {}, 1},
  };
  for (const Case& c : cases) {
    manager_ = std::make_unique<DS_DocResManager>();
    EXPECT_FALSE(Read(c.bytes, c.version)) << c.what;
    EXPECT_TRUE(manager().ImageBytes().empty()) << c.what;
  }
}

TEST_F(Manager, ImagesFromEverySource) {
  WriteModule("mgr_images.dll", {Dds(9, SolidPng(3, 2, 0xFF336699)),
                                 Dds(10, archive_writer::MakeImagePackage({{SolidPng(2, 2, 0xFF000000), 0.1f},
                                                                           {SolidPng(2, 2, 0xFFFFFFFF), 0.3f}}))});
  const std::filesystem::path file = ModuleFolder() / "mgr_file.png";
  {
    const auto png = SolidPng(7, 3, 0xFF00FF00);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  }
  ASSERT_TRUE(Read(EveryTable(), 4));

  struct Case {
    const char* what;
    DS_FileLink3 link;
    size_t frames;
    uint32_t imageWidth;
  };
  const Case cases[] = {
      {"module image", DS_FileLink3(u"mgr_images.dll", 9), 1, 3},
      {"module package", DS_FileLink3(u"mgr_images.dll", 10), 2, 2},
      {"real module", DS_FileLink3(u"common_res.dll", 5), 1, 800},
      {"program fallback", DS_FileLink3(u"absent_module.dll", 5), 1, 800},
      {"image table", DS_FileLink3(u"table.png", 4), 2, 5},
      {"GUID image", DS_FileLink3(platform::GuidToString(kImageGuid), 0), 1, 4},
      {"file", DS_FileLink3(platform::WideFromPath(file), 0), 1, 7},
      {"nothing", DS_FileLink3(u"absent_module.dll", 4242), 0, 0},
      {"file not in the tables", DS_FileLink3(u"C:\\nowhere\\x.png", 1), 0, 0},
  };
  for (const Case& c : cases) {
    const LoadedImage image = manager().GetImage(c.link, D3DX_FILTER_NONE);
    EXPECT_EQ(image.frames.size(), c.frames) << c.what;
    EXPECT_EQ(image.imageWidth, c.imageWidth) << c.what;
    for (const TextureRef& frame : image.frames) EXPECT_TRUE(frame) << c.what;
  }
  const LoadedImage package = manager().GetImage(DS_FileLink3(u"mgr_images.dll", 10), D3DX_FILTER_NONE);
  EXPECT_EQ(package.durations, (std::vector<float>{0.1f, 0.3f}));
  // Decoded images are shared: the same texture for every request.
  EXPECT_EQ(manager().GetImage(DS_FileLink3(u"mgr_images.dll", 9), 1).frames[0].Get(),
            manager().GetImage(DS_FileLink3(u"mgr_images.dll", 9), 1).frames[0].Get());
}

TEST_F(Manager, DecodedScalesFollowTheFilter) {
  WriteModule("mgr_scales.dll", {Dds(1, SolidPng(3, 2, 0xFF000000)), Dds(2, SolidPng(3, 2, 0xFF000000))});
  const LoadedImage padded = manager().GetImage(DS_FileLink3(u"mgr_scales.dll", 1), D3DX_FILTER_NONE);
  EXPECT_EQ(padded.textureWidth, 4u);
  EXPECT_EQ(padded.textureHeight, 2u);
  EXPECT_FLOAT_EQ(padded.uScale, 0.75f);
  EXPECT_FLOAT_EQ(padded.vScale, 1.0f);
  EXPECT_FLOAT_EQ(padded.aspect, 2.0f / 3.0f);
  const LoadedImage stretched =
      manager().GetImage(DS_FileLink3(u"mgr_scales.dll", 2), D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR);
  EXPECT_EQ(stretched.textureWidth, 4u);
  EXPECT_FLOAT_EQ(stretched.uScale, 1.0f);
}

TEST_F(Manager, GifLinksComeOnlyFromTheImageTableAsDxt1) {
  const std::filesystem::path gifFile = ModuleFolder() / "real_file.gif";
  {
    const auto png = SolidPng(4, 4, 0xFF00FF00);
    std::ofstream(gifFile, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  }
  EXPECT_TRUE(manager().GetImage(DS_FileLink3(platform::WideFromPath(gifFile), 0), 1).frames.empty());

  DocResManagerRecord record;
  record.images = {{{u"anim.GIF", 1}, {{SolidPng(4, 4, 0x80FF0000), 0.1f}}}};
  ASSERT_TRUE(Read(record, 4));
  const LoadedImage image = manager().GetImage(DS_FileLink3(u"anim.GIF", 1), D3DX_FILTER_NONE);
  ASSERT_EQ(image.frames.size(), 1u);
  D3DSURFACE_DESC desc;
  ASSERT_EQ(image.frames[0]->GetLevelDesc(0, &desc), D3D_OK);
  EXPECT_EQ(desc.Format, D3DFMT_DXT1);
}

TEST_F(Manager, ImageWithoutBytesIsFetchedAgainLater) {
  const std::filesystem::path file = ModuleFolder() / "arrives_later.png";
  const DS_FileLink3 link(platform::WideFromPath(file), 0);
  EXPECT_TRUE(manager().GetImage(link, 1).frames.empty());
  {
    const auto png = SolidPng(2, 2, 0xFF000000);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  }
  EXPECT_EQ(manager().GetImage(link, 1).frames.size(), 1u);
}

// An image started ahead (its first frame decoded on a worker) is the one GetImage makes without it, decoded once:
// its frames, durations, sizes and first texels. Started for another filter than GetImage asks, the image is made
// for the filter asked. An image decoded already, a link without stored bytes and a ".gif" link start nothing.
TEST_F(Manager, ImagesStartedAheadAreTheOnesMadeAtOnceAndDecodedOnce) {
  const auto photo = fixtures::Jpeg(fixtures::Smooth(300, 200), 90);
  DocResManagerRecord record;
  record.images = {{{u"photo.jpg", 1}, {{photo, 0.1f}, {SolidPng(3, 2, 0xFF00FF00), 0.2f}}},
                   {{u"reference.jpg", 2}, {{photo, 0.0f}}},
                   {{u"filtered.jpg", 3}, {{photo, 0.0f}}},
                   {{u"anim.gif", 4}, {{photo, 0.0f}}}};
  ASSERT_TRUE(Read(record, 4));
  const LoadedImage reference = manager().GetImage(DS_FileLink3(u"reference.jpg", 2), D3DX_DEFAULT);
  ASSERT_EQ(reference.frames.size(), 1u);
  const std::vector<uint8_t> referenceTexels = TopLevelTexels(reference.frames[0].Get());
  ASSERT_FALSE(referenceTexels.empty());

  const DS_FileLink3 link(u"photo.jpg", 1);
  uint64_t decodes = platform::JpegPlanes::DecodeCount();
  manager().PrepareImage(link, D3DX_DEFAULT);
  const LoadedImage image = manager().GetImage(link, D3DX_DEFAULT);
  EXPECT_EQ(platform::JpegPlanes::DecodeCount() - decodes, 1u);
  ASSERT_EQ(image.frames.size(), 2u);
  EXPECT_TRUE(image.frames[1]);
  EXPECT_EQ(image.durations, (std::vector<float>{0.1f, 0.2f}));
  EXPECT_EQ(image.textureWidth, reference.textureWidth);
  EXPECT_EQ(image.textureHeight, reference.textureHeight);
  EXPECT_EQ(image.imageWidth, 3u);  // the last frame that decoded
  EXPECT_TRUE(TopLevelTexels(image.frames[0].Get()) == referenceTexels);

  const DS_FileLink3 filtered(u"filtered.jpg", 3);
  manager().PrepareImage(filtered, D3DX_FILTER_NONE);
  const LoadedImage asked = manager().GetImage(filtered, D3DX_DEFAULT);
  ASSERT_EQ(asked.frames.size(), 1u);
  EXPECT_EQ(asked.uScale, 1.0f);
  EXPECT_TRUE(TopLevelTexels(asked.frames[0].Get()) == referenceTexels);

  decodes = platform::JpegPlanes::DecodeCount();
  manager().PrepareImage(link, D3DX_DEFAULT);
  manager().PrepareImage(DS_FileLink3(u"missing.jpg", 9), D3DX_DEFAULT);
  manager().PrepareImage(DS_FileLink3(u"anim.gif", 4), D3DX_DEFAULT);
  manager().DropPreparedImages();
  EXPECT_EQ(platform::JpegPlanes::DecodeCount(), decodes);
  EXPECT_EQ(manager().GetImage(DS_FileLink3(u"missing.jpg", 9), D3DX_DEFAULT).frames.size(), 0u);
}

// While the manager lends, an image started ahead whose worker decodes it is answered at once by a small stand-in
// with the sizes the finished image will have; finishing waits for the worker and puts in its place the image
// that GetImage makes at once of the same bytes (sizes, durations and texels), decoded once, and answers whether
// the sizes held. A damaged JPEG (its header promising a picture its data does not hold) is lent too and ends as
// the one made at once; a PNG and a JPEG asked unfiltered (placed in a larger texture), which no worker decodes,
// are never lent.
TEST_F(Manager, ImagesLentWhileTheyDecodeBecomeTheOnesMadeAtOnce) {
  const auto photo = fixtures::Jpeg(fixtures::Smooth(300, 200), 90);
  std::vector<uint8_t> damaged = photo;
  for (size_t i = damaged.size() / 2; i < damaged.size(); ++i) damaged[i] = static_cast<uint8_t>(i * 37);
  const auto png = SolidPng(5, 3, 0xFF204080);
  struct Case {
    const char* name;
    const std::vector<uint8_t>* bytes;
    DWORD filter;
    bool lent;
  } cases[] = {{"photo", &photo, D3DX_DEFAULT, true},
               {"photo kept unfiltered", &photo, D3DX_FILTER_NONE, false},
               {"damaged", &damaged, D3DX_DEFAULT, true},
               {"png", &png, D3DX_DEFAULT, false}};
  // Each case its own pair of links (an image is decoded once per link): one lent, one made at once.
  DocResManagerRecord record;
  for (uint32_t id = 1; const Case& c : cases) {
    record.images.push_back({{u"lent.jpg", id}, {{*c.bytes, 0.25f}}});
    record.images.push_back({{u"reference.jpg", id}, {{*c.bytes, 0.25f}}});
    ++id;
  }
  ASSERT_TRUE(Read(record, 4));
  const auto sameSizes = [](const LoadedImage& a, const LoadedImage& b) {
    return a.imageWidth == b.imageWidth && a.imageHeight == b.imageHeight && a.textureWidth == b.textureWidth &&
           a.textureHeight == b.textureHeight && a.uScale == b.uScale && a.vScale == b.vScale &&
           a.aspect == b.aspect;
  };
  for (uint32_t id = 1; const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LoadedImage reference = manager().GetImage(DS_FileLink3(u"reference.jpg", id), c.filter);
    const DS_FileLink3 link(u"lent.jpg", id);
    ++id;
    const uint64_t decodes = platform::JpegPlanes::DecodeCount();
    manager().PrepareImage(link, c.filter);
    manager().LendStandInImages(true);
    const LoadedImage lent = manager().GetImage(link, c.filter);
    manager().LendStandInImages(false);
    ASSERT_EQ(manager().HasLentImages(), c.lent);
    ASSERT_EQ(lent.frames.size(), 1u);
    EXPECT_EQ(lent.durations, (std::vector<float>{0.25f}));
    if (c.lent) {
      D3DSURFACE_DESC standIn;
      ASSERT_TRUE(lent.frames[0]);
      ASSERT_EQ(lent.frames[0]->GetLevelDesc(0, &standIn), D3D_OK);
      EXPECT_LE(standIn.Width, 16u);
      EXPECT_LE(standIn.Height, 16u);
      EXPECT_EQ(lent.imageWidth, 300u);
      EXPECT_EQ(lent.imageHeight, 200u);
      EXPECT_EQ(manager().FinishLentImages(), sameSizes(lent, reference));
      EXPECT_FALSE(manager().HasLentImages());
    }
    const LoadedImage finished = manager().GetImage(link, c.filter);
    EXPECT_TRUE(sameSizes(finished, reference));
    EXPECT_EQ(finished.durations, reference.durations);
    ASSERT_EQ(finished.frames.size(), reference.frames.size());
    EXPECT_EQ(static_cast<bool>(finished.frames[0]), static_cast<bool>(reference.frames[0]));
    EXPECT_TRUE(TopLevelTexels(finished.frames[0].Get()) == TopLevelTexels(reference.frames[0].Get()));
    if (c.lent && c.bytes == &photo) {
      EXPECT_TRUE(sameSizes(lent, reference));
      EXPECT_EQ(platform::JpegPlanes::DecodeCount() - decodes, 1u);
    }
    manager().DropPreparedImages();
  }
}

// A manager that goes while an image lent to a build still decodes (a termination request in the first slide's
// build ends the document there) waits for the decoder before the bytes it reads go: under the address
// sanitizer a decoder reading freed bytes fails the test.
TEST_F(Manager, AManagerThatGoesWhileALentImageDecodesWaitsForItsDecoderFirst) {
  DocResManagerRecord record;
  record.images.push_back({{u"lent.jpg", 1}, {{fixtures::Jpeg(fixtures::Smooth(2400, 1600), 90), 0.0f}}});
  ASSERT_TRUE(Read(record, 4));
  const DS_FileLink3 link(u"lent.jpg", 1);
  manager().PrepareImage(link, D3DX_DEFAULT);
  manager().LendStandInImages(true);
  const LoadedImage lent = manager().GetImage(link, D3DX_DEFAULT);
  manager().LendStandInImages(false);
  ASSERT_TRUE(manager().HasLentImages());
  manager_.reset();
}

TEST_F(Manager, FramesThatDoNotDecodeKeepTheirSlots) {
  ImageFrameList frames(3);
  frames[0].bytes = SharedBytes::Adopt({'n', 'o', 'p', 'e'});
  frames[1].bytes = SharedBytes::Adopt(SolidPng(3, 2, 0xFF000000));
  frames[1].duration = 0.5f;
  frames[2].bytes = SharedBytes::Adopt({'b', 'a', 'd'});
  LoadedImage image;
  DS_DocResManager::DecodeFrames(image, frames, false, D3DX_FILTER_NONE);
  ASSERT_EQ(image.frames.size(), 3u);
  EXPECT_FALSE(image.frames[0]);
  EXPECT_TRUE(image.frames[1]);
  EXPECT_EQ(image.durations[1], 0.5f);
  EXPECT_EQ(image.textureWidth, 4u);  // from the first frame that has a texture
  EXPECT_FLOAT_EQ(image.uScale, 0.75f);

  LoadedImage none;
  DS_DocResManager::DecodeFrames(none, ImageFrameList(2), false, D3DX_FILTER_NONE);
  EXPECT_EQ(none.frames.size(), 2u);
  EXPECT_EQ(none.textureWidth, 0u);
  EXPECT_EQ(none.uScale, 1.0f);
  EXPECT_EQ(none.aspect, 1.0f);
}

TEST_F(Manager, LinkTexturesAndTextureLists) {
  FileBlob listed1, listed2;
  listed1.name = u"a.png";
  listed1.data = SolidPng(2, 2, 0xFF000000);
  listed2.name = u"b.png";
  listed2.data = SolidPng(6, 2, 0xFF000000);
  WriteModule("mgr_lists.dll", {Dds(3, SolidPng(3, 3, 0xFF000000)),
                                Dds(4, archive_writer::MakeTextureListResource({0.1f, 0.2f}, {listed1, listed2})),
                                Dds(5, {1, 2, 3})});

  const LinkTextures single = manager().GetLinkTextures(DS_FileLink3(u"mgr_lists.dll", 3));
  ASSERT_EQ(single.textures.size(), 1u);
  EXPECT_TRUE(single.textures[0]);
  EXPECT_EQ(single.width, 3u);
  EXPECT_EQ(manager().GetLinkTextures(DS_FileLink3(u"mgr_lists.dll", 3)).textures[0].Get(),
            single.textures[0].Get());

  // A missing module gives an empty slot (no fall back on the program's resources here).
  const LinkTextures missing = manager().GetLinkTextures(DS_FileLink3(u"absent_lists.dll", 5));
  ASSERT_EQ(missing.textures.size(), 1u);
  EXPECT_FALSE(missing.textures[0]);
  EXPECT_EQ(missing.width, 800u);
  // A file link not stored by the document gives an empty entry.
  EXPECT_TRUE(manager().GetLinkTextures(DS_FileLink3(u"loose.png", 1)).textures.empty());

  const LinkTextures list = manager().GetTextureList(DS_FileLink3(u"mgr_lists.dll", 4));
  ASSERT_EQ(list.textures.size(), 2u);
  EXPECT_TRUE(list.textures[0] && list.textures[1]);
  EXPECT_EQ(list.width, 6u);
  EXPECT_EQ(list.durations, (std::vector<float>{0.1f, 0.2f}));
  EXPECT_EQ(manager().Files().at({u"mgr_lists.dll", 4}).size(), 2u);
  // A resource that is not a texture list gives nothing.
  EXPECT_TRUE(manager().GetTextureList(DS_FileLink3(u"mgr_lists.dll", 5)).textures.empty());
}

TEST_F(Manager, EffectsFromModulesProjectBytesOrNowhere) {
  WriteModule("mgr_effects.dll", {RawData(202, EffectBytes())});
  const EffectRef fromModule = manager().GetEffect(DS_HLSLEffectFile(u"mgr_effects.dll", 202));
  ASSERT_TRUE(fromModule);
  EXPECT_EQ(manager().GetEffect(DS_HLSLEffectFile(u"mgr_effects.dll", 202)).Get(), fromModule.Get());
  // The built resource module's effects compile.
  EXPECT_TRUE(manager().GetEffect(DS_HLSLEffectFile(u"common_res.dll", 306)));

  // Bytes the project stored under the key serve when the module lacks the resource.
  DocResManagerRecord record;
  FileBlob stored;
  stored.resourceId = 999;
  stored.moduleName = u"mgr_effects.dll";
  stored.data = EffectBytes();
  record.tableB = {{{u"mgr_effects.dll", 999}, {stored}}};
  ASSERT_TRUE(Read(record, 2));
  EXPECT_TRUE(manager().GetEffect(DS_HLSLEffectFile(u"mgr_effects.dll", 999)));

  // Found nowhere: null, and tried again on the next request.
  const DS_HLSLEffectFile late(u"late_effects.dll", 202);
  EXPECT_FALSE(manager().GetEffect(late));
  WriteModule("late_effects.dll", {RawData(202, EffectBytes())});
  EXPECT_TRUE(manager().GetEffect(late));
}

TEST_F(Manager, GuidImagesAndTheirTargets) {
  const GUID twoFrames{0xAAAA, 1, 2, {3}};
  DocResManagerRecord record = EveryTable();
  record.images.push_back({{platform::GuidToString(twoFrames), 0},
                           {{SolidPng(2, 2, 0xFF000000), 0}, {SolidPng(2, 2, 0xFF000000), 0}}});
  ASSERT_TRUE(Read(record, 4));
  IDirect3DTexture9* texture = manager().GetTextureByGuid(kImageGuid);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(manager().GetTextureByGuid(twoFrames), nullptr);  // only a single frame makes a texture
  EXPECT_EQ(manager().GetTextureByGuid(GUID{9}), nullptr);

  RenderTargetSet& set = manager().GetRenderTargetByGuid(kImageGuid);
  EXPECT_EQ(set.width, 512u);
  EXPECT_EQ(set.height, 512u);
  ASSERT_TRUE(set.Current());
  EXPECT_EQ(&manager().GetRenderTargetByGuid(kImageGuid), &set);
  RenderTargetSet& unfilled = manager().GetRenderTargetByGuid(GUID{9});
  EXPECT_EQ(unfilled.width, 512u);

  // Loss releases the targets; reset makes them again at their size.
  manager().OnLostDevice();
  EXPECT_FALSE(set.Current());
  manager().OnResetDevice();
  ASSERT_TRUE(set.Current());
  D3DSURFACE_DESC desc;
  ASSERT_EQ(set.Current()->GetLevelDesc(0, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, 512u);
}

// What is made of the document's bytes is held by the slides that ask for it, their texels counted in each: held
// by two slides, it stays until both let go, then goes (the next slide to ask makes it again); what is asked for
// with no slide open is held for good.
TEST_F(Manager, SlidesHoldWhatIsMadeForThemUntilTheyLetGo) {
  ASSERT_TRUE(Read(EveryTable(), 4));
  const DS_ImageFileLink table(u"table.png", 4), tableA(u"one.png", 1), kept(u"anim.png", 2);
  // The picture, a table-A texture, the GUID image and its targets, asked for by `slide`; the picture's first
  // frame.
  const auto ask = [&](const std::shared_ptr<SlideCounts>& slide) {
    const SlideBudgetScope open(slide);
    const LoadedImage image = manager().GetImage(table, D3DX_FILTER_NONE);
    manager().GetLinkTextures(tableA);
    manager().GetTextureByGuid(kImageGuid);
    manager().GetRenderTargetByGuid(kImageGuid);
    return image.frames.empty() ? TextureRef() : image.frames[0];
  };
  const auto first = std::make_shared<SlideCounts>(), second = std::make_shared<SlideCounts>();
  const TextureRef made = ask(first);
  ASSERT_TRUE(made);
  EXPECT_GT(first->texels, 0u);
  EXPECT_EQ(ask(second).Get(), made.Get());
  EXPECT_GE(second->texels, first->texels) << "a slide that holds what another made takes its texels too";
  manager().GetLinkTextures(kept);  // no slide open
  const auto held = [&] {
    return std::vector<bool>{manager().TexturesByGuid().count(kImageGuid) == 1,
                             !manager().LinkTextureTable().at(tableA.Key()).textures.empty(),
                             !manager().LinkTextureTable().at(kept.Key()).textures.empty()};
  };
  manager().LetGoOf(*first);
  EXPECT_EQ(held(), (std::vector<bool>{true, true, true}));
  manager().LetGoOf(*second);
  EXPECT_EQ(held(), (std::vector<bool>{false, false, true}));
  // Made again for the next slide that asks, a picture of its own.
  const auto third = std::make_shared<SlideCounts>();
  const TextureRef again = ask(third);
  ASSERT_TRUE(again);
  EXPECT_NE(again.Get(), made.Get());
  EXPECT_EQ(held(), (std::vector<bool>{true, true, true}));
}

// The bytes read for a picture from a file or a module go when the last slide that holds the picture lets go of
// it, whether the picture was made at once or started ahead; the document's own stay. A show of many such pictures
// holds no more of their bytes after each slide than before the first.
TEST_F(Manager, TheBytesReadForAPictureGoWhenItsSlideLetsGoOfIt) {
  ASSERT_TRUE(Read(EveryTable(), 4));
  WriteModule("mgr_let_go.dll", {Dds(9, SolidPng(3, 2, 0xFF336699))});
  std::vector<DS_FileLink3> links = {DS_FileLink3(u"mgr_let_go.dll", 9)};
  for (int k = 0; k < 3; ++k) {
    const std::filesystem::path file = ModuleFolder() / ("let_go_" + std::to_string(k) + ".png");
    const auto png = SolidPng(5 + k, 3, 0xFF00FF00);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    links.emplace_back(platform::WideFromPath(file), 0);
  }
  const DS_FileLink3 own(u"table.png", 4);
  const auto keysWithBytes = [this] {
    std::set<FileLinkKey> keys;
    for (const auto& [key, frames] : manager().ImageBytes()) {
      if (!frames.empty()) keys.insert(key);
    }
    return keys;
  };
  const std::set<FileLinkKey> before = keysWithBytes();
  ASSERT_TRUE(before.contains(own.Key()));
  for (const bool ahead : {false, true}) {
    for (const DS_FileLink3& link : links) {
      SCOPED_TRACE(testing::Message() << platform::Utf8FromUtf16(link.path) << (ahead ? ", started ahead" : ""));
      const auto slide = std::make_shared<SlideCounts>();
      {
        const SlideBudgetScope open(slide);
        EXPECT_EQ(manager().GetImage(own, D3DX_DEFAULT).frames.size(), 2u);
        if (ahead) {
          EXPECT_TRUE(manager().PrepareImage(link, D3DX_DEFAULT));
        }
        EXPECT_EQ(manager().GetImage(link, D3DX_DEFAULT).frames.size(), 1u);
      }
      EXPECT_TRUE(keysWithBytes().contains(link.Key())) << "held while the slide holds the picture";
      manager().LetGoOf(*slide);
      EXPECT_EQ(keysWithBytes(), before);
      EXPECT_FALSE(manager().DecodedImages().contains(link.Key()));
    }
  }
}

TEST_F(Manager, ImageLinksMadeForOldRecords) {
  FileBlob blob = NamedBlob(u"old.png", SolidPng(3, 3, 0xFF000000));
  const DS_ImageFileLink link = manager().MakeImageLink(blob);
  EXPECT_EQ(link.path, u"old.png");
  const LinkTextures entry = manager().GetLinkTextures(link);
  ASSERT_EQ(entry.textures.size(), 1u);
  EXPECT_TRUE(entry.textures[0]);
  EXPECT_EQ(manager().Files().at(link.Key()).size(), 1u);

  const std::vector<FileBlob> frames = {NamedBlob(u"seq.png", SolidPng(2, 2, 0xFF000000)),
                                        NamedBlob(u"seq2.png", SolidPng(4, 2, 0xFF000000))};
  const DS_ImageFileLink sequence = manager().MakeImageLinkFromEntry(frames, {0.1f, 0.1f});
  const LinkTextures sequenceEntry = manager().GetLinkTextures(sequence);
  EXPECT_EQ(sequenceEntry.textures.size(), 2u);
  EXPECT_EQ(sequenceEntry.width, 4u);
  EXPECT_EQ(sequenceEntry.durations.size(), 2u);
  EXPECT_EQ(manager().MakeImageLinkFromEntry({}, {}).path, u"");
}

const char kTriangleX[] = R"(xof 0303txt 0032
Mesh {
 3;
 0;0;0;, 0;1;0;, 1;1;0;;
 1;
 3;0,1,2;;
}
)";

// What is made of the project's own bytes for a slide goes when the slide lets go, as its pictures do: a mesh, an
// effect of a stored source, and the resource cache's textures of records' own bytes (their module lacking the
// resource, or missing) and of a file read by name. A module's effect is kept. Slide after slide, the tables hold
// no more than before the first.
TEST_F(Manager, MeshesEffectsAndRecordTexturesGoWithTheirSlide) {
  WriteModule("mgr_kept.dll", {RawData(4, EffectBytes())});
  const std::filesystem::path file = ModuleFolder() / "by_name.png";
  const auto png = SolidPng(3, 2, 0xFF00FF00);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  const auto moduleRecord = [&png](std::u16string module, uint32_t id) {
    FileBlob blob;
    blob.moduleName = std::move(module);
    blob.resourceId = id;
    blob.data = png;
    return blob;
  };
  DocResManagerRecord record;
  record.tableA = {{{u"record.png", 1}, {moduleRecord(u"mgr_kept.dll", 77)}},
                   {{u"absent.png", 1}, {moduleRecord(u"mgr_absent.dll", 5)}},
                   {{u"file.png", 1}, {NamedBlob(platform::WideFromPath(file), {})}}};
  record.tableB = {
      {{u"effect.fx", 3}, {NamedBlob(u"e.fx", EffectBytes())}},
      {{u"mesh.x", 1}, {NamedBlob(u"mesh.x", std::vector<uint8_t>(kTriangleX, std::end(kTriangleX) - 1))}}};
  ASSERT_TRUE(Read(record, 4));
  const auto sizes = [this] {
    const std::map<std::string, size_t> all = manager().TableSizes();
    std::map<std::string, size_t> some;
    for (const char* name : {"meshes", "effects", "cache.moduleTextures", "cache.recordTextures",
                             "cache.missingModuleTextures", "cache.fileTextures"})
      some[name] = all.contains(name) ? all.at(name) : 0;
    return some;
  };
  std::map<std::string, size_t> expected = sizes();
  ++expected["effects"];  // the module's
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const auto slide = std::make_shared<SlideCounts>();
    {
      const SlideBudgetScope open(slide);
      EXPECT_TRUE(manager().GetEffect(DS_HLSLEffectFile(u"effect.fx", 3)));
      EXPECT_TRUE(manager().GetEffect(DS_HLSLEffectFile(u"mgr_kept.dll", 4)));
      DS_MeshPart part;
      part.LoadMesh(DS_MeshFile(u"mesh.x", 1));
      EXPECT_EQ(part.vertexCount, 3);
      for (const char16_t* name : {u"record.png", u"absent.png", u"file.png"})
        EXPECT_NE(manager().GetLinkTextures(DS_FileLink3(name, 1)).CurrentTexture(), nullptr);
    }
    manager().LetGoOf(*slide);
    EXPECT_EQ(sizes(), expected);
  }
}

// An old record's inline picture without a resource id shows its own bytes, even where the document's tables hold
// a picture of the same name under the number its link would otherwise take, or under small numbers as stored
// files number their entries.
TEST_F(Manager, AnOldRecordsOwnPictureIsNeverATablesPictureOfItsName) {
  const FileBlob own = NamedBlob(u"inline.png", SolidPng(5, 2, 0xFF00FF00));
  const int64_t next = DS_FileLink3(own).id + 1;  // the number the next such link takes as things were
  DocResManagerRecord record;
  for (const int64_t id : {int64_t{0}, int64_t{1}, int64_t{2}, next, next + 1})
    record.tableA.push_back({{u"inline.png", id}, {NamedBlob(u"inline.png", SolidPng(3, 3, 0xFFFF0000))}});
  ASSERT_TRUE(Read(record, 4));
  const TextureInfo ownPicture = CreateManagedTexture(own.data.Held(), D3DX_FILTER_TRIANGLE);
  const std::vector<uint8_t> expected = TopLevelTexels(ownPicture.texture.Get());
  ASSERT_FALSE(expected.empty());
  for (int k = 0; k < 2; ++k) {
    const DS_ImageFileLink link = manager().MakeImageLink(own);
    SCOPED_TRACE(testing::Message() << "link id " << link.id);
    const LinkTextures textures = manager().GetLinkTextures(link);
    ASSERT_EQ(textures.textures.size(), 1u);
    EXPECT_EQ(textures.width, 5u);
    EXPECT_EQ(TopLevelTexels(textures.textures[0].Get()), expected);
  }
  // The table's entries are as they were read.
  for (const int64_t id : {int64_t{1}, next})
    EXPECT_EQ(manager().GetLinkTextures(DS_ImageFileLink::FromKey({u"inline.png", id})).width, 3u) << id;
}

// A losable object that records the order of the calls it receives.
class RecordingLosable : public QVK_LosableObj {
 public:
  explicit RecordingLosable(std::vector<std::string>* log) : log_(log) {}
  void OnLostDevice() override { log_->push_back("lost " + platform::Utf8FromUtf16(Name())); }
  void OnResetDevice() override { log_->push_back("reset " + platform::Utf8FromUtf16(Name())); }

 private:
  std::vector<std::string>* log_;
};

TEST_F(Manager, LossAndResetReachEveryRegisteredObjectInNameOrder) {
  std::vector<std::string> log;
  RecordingLosable a(&log), b(&log);
  const std::string first = platform::Utf8FromUtf16(std::min(a.Name(), b.Name()));
  const std::string second = platform::Utf8FromUtf16(std::max(a.Name(), b.Name()));
  manager().OnResetDevice();
  manager().OnLostDevice();
  EXPECT_EQ(log,
            (std::vector<std::string>{"reset " + first, "reset " + second, "lost " + first, "lost " + second}));
}

TEST(ManagerLifetime, CurrentCacheAndDocumentNeverDangle) {
  EXPECT_EQ(CurrentDocument(), nullptr);
  EXPECT_EQ(&GetCurrentSceneFit(), &GetCurrentSceneFit());  // the default record
  auto older = std::make_unique<DS_DocResManager>();
  auto newer = std::make_unique<DS_DocResManager>();
  EXPECT_EQ(CurrentResourceCache(), &newer->ResourceCache());
  older.reset();
  EXPECT_EQ(CurrentResourceCache(), &newer->ResourceCache());
  SetCurrentDocumentSlot(newer.get());
  EXPECT_EQ(CurrentDocument(), newer.get());
  EXPECT_EQ(&GetCurrentSceneFit(), &newer->SceneFit());
  newer.reset();
  EXPECT_EQ(CurrentResourceCache(), nullptr);
  EXPECT_EQ(CurrentDocumentSlot(), nullptr);

  // With no cache, links resolve to nothing.
  DS_DocResManager orphan;
  SetCurrentResourceCache(nullptr);
  EXPECT_TRUE(orphan.GetLinkTextures(DS_FileLink3(u"common_res.dll", 5)).textures.empty());
  EXPECT_TRUE(orphan.GetTextureList(DS_FileLink3(u"common_res.dll", 5)).textures.empty());
}

}  // namespace
