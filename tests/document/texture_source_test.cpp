// Texture sources and frame animation: the records of the six kinds, the parameter that loads,
// premultiplies and animates their images, and the frame steps.
#include <gtest/gtest.h>

#include <cstring>
#include <typeinfo>

#include "archive_writer/records_resources.h"
#include "core/archive.h"
#include "document/doc_res_manager.h"
#include "document/texture_source.h"
#include "read_back.h"
#include "render/context_slots.h"
#include "resource_fixture.h"

namespace {

using archive_writer::ArchiveWriter;
using archive_writer::TextureSourceRecord;
using document_testing::ReadBack;
using resource_testing::Dds;
using resource_testing::ResourceTest;
using resource_testing::SolidPng;

// Drives LoadedImage directly, with no device, by feeding it clock times and comparing the frame
// index and the start time it settles on. A step sets the start to the old start plus the old
// frame's duration, not to the current clock, so late calls do not make the animation drift.
TEST(FrameSteps, Table) {
  struct Case {
    const char* what;
    std::vector<float> durations;
    bool backward;
    // Times passed in order to the same image; index and start are the values expected after the
    // last of them.
    std::vector<float> clock;
    int index;
    float start;
  };
  // In the wrapping case, 0.15 passes the end of frame 0 at 0.1, so frame 1 starts at 0.1. 0.16 is
  // still inside it, and 0.35 passes its end at 0.1 + 0.2, giving frame 0 with start 0.3. A clock
  // of 5.0 still moves one frame, because a call does not catch up on missed ones. A clock behind
  // the start (0.05 against 0.1) keeps the frame and moves the start back to 0.05, so the
  // animation does not freeze until the old time returns.
  const Case cases[] = {
      {"first step", {0.1f, 0.2f}, false, {0.15f}, 1, 0.1f},
      {"same frame", {0.1f, 0.2f}, false, {0.15f, 0.16f}, 1, 0.1f},
      {"wraps", {0.1f, 0.2f}, false, {0.15f, 0.16f, 0.35f}, 0, 0.3f},
      {"one frame per call", {0.1f, 0.1f, 0.1f}, false, {5.0f}, 1, 0.1f},
      {"backward wraps to the last", {0.1f, 0.1f, 0.1f}, true, {0.15f}, 2, 0.1f},
      {"clock went back", {0.1f, 0.2f}, false, {0.15f, 0.05f}, 1, 0.05f},
      {"no durations", {}, false, {3.0f}, 0, 0.0f},
  };
  for (const Case& c : cases) {
    LoadedImage image;
    image.durations = c.durations;
    // The frames are null textures, one per duration; indices and times are what is compared here,
    // so nothing has to be loaded.
    image.frames.resize(c.durations.size());
    for (const float now : c.clock) c.backward ? image.UpdateBackward(now) : image.Update(now);
    EXPECT_EQ(image.current, c.index) << c.what;
    EXPECT_FLOAT_EQ(image.start, c.start) << c.what;
  }
}

TEST(FrameSteps, LinkTexturesRestartAtTheClock) {
  LinkTextures textures;
  textures.durations = {0.1f, 0.2f};
  AdvanceFrameIndex(textures, 0.15f);
  EXPECT_EQ(textures.current, 1);
  EXPECT_FLOAT_EQ(textures.start, 0.15f);  // the new frame starts now, not at the old start + d
  // Frame 1 began at 0.15 and lasts 0.2, so at 0.3 it has run for 0.15 and stays. At 0.36 it has
  // run for 0.21 and wraps to 0. Under the LoadedImage rule it would have begun at 0.1 and been
  // due at about 0.3.
  AdvanceFrameIndex(textures, 0.3f);
  EXPECT_EQ(textures.current, 1);
  AdvanceFrameIndex(textures, 0.36f);
  EXPECT_EQ(textures.current, 0);
  // More durations than textures: the index may pass the textures; there is then no current one.
  textures.current = 1;
  EXPECT_EQ(textures.CurrentTexture(), nullptr);
  // With no durations there is nothing to step through: the index must stay 0 however far the
  // clock runs, and the lookup with size must give a null texture.
  LinkTextures empty;
  AdvanceFrameIndex(empty, 1.0f);
  EXPECT_EQ(empty.current, 0);
  EXPECT_FALSE(GetTextureWithSize(empty).texture);
}

// Fixture for sources that are read from archives and loaded: the source classes are registered
// and an empty document is current, so a test can fill document_ with images of its own.
class TextureSources : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    // ReadObject creates a source from the class name in the record, so the names must be
    // registered before a test reads one.
    RegisterTextureSourceClasses();
    document_ = std::make_unique<DS_DocResManager>();
    // The slot is handed a plain pointer; document_ remains the owner and has to outlive the
    // loading done in a test.
    SetCurrentDocumentSlot(document_.get());
  }
  void TearDown() override {
    // The document goes before the base fixture is taken down, the reverse of the order in SetUp.
    document_.reset();
    ResourceTest::TearDown();
  }

  // A parameter read from a source record of the given links.
  std::unique_ptr<QVK_AlerterTextureSRC> Alerter(const TextureSourceRecord& record, uint32_t speedRaw = 100) {
    ArchiveWriter w;
    // The speed is written as a raw whole number in hundredths, so the default of 100 reads back
    // as a speed of 1.
    archive_writer::WriteAlerterTextureSource(w, record, speedRaw, 0);
    auto alerter = std::make_unique<QVK_AlerterTextureSRC>();
    ReadBack(w.Data(), [&](DS_IOF_Archive& archive) { alerter->Read(archive); });
    return alerter;
  }

  std::unique_ptr<DS_DocResManager> document_;
};

// Sends a record of each kind through the archive, then clones the result. The fields particular
// to a kind are checked on the clone, so one comparison covers both the reading and the copying.
TEST_F(TextureSources, RecordsOfEveryKind) {
  archive_writer::NamedFileLinkRecord links;
  links.name = u"Glow";
  links.links = {{u"common_res.dll", 5}};
  links.columns = 2;
  archive_writer::TextFields text;
  text.text = u"Hello";
  text.face = u"Serif";
  text.size = 40;
  text.transparency = 25;
  text.colourEnabled = 1;
  text.layerAmount = 3;
  // The first three kinds carry no fields beyond the shared links; the other three add their own.
  // The polygon's numbers differ from one another, so a swapped pair would show, and the negative
  // values show that the sign survives.
  const TextureSourceRecord records[] = {
      {u"QVK_ImgFileTex", {}, links},
      {u"QVK_ResIDTex", {}, links},
      {u"QVK_CustomTexure", {}, links},
      {u"QVK_SoftCircleTex", archive_writer::SoftCircleFields{10, 20, -3}, links},
      {u"QVK_PolygonTex", archive_writer::PolygonFields{5, 6, 250, 7, -8}, links},
      {u"QVK_TextTexure", text, links},
  };
  for (const TextureSourceRecord& record : records) {
    SCOPED_TRACE(platform::Utf8FromUtf16(record.className));
    ArchiveWriter w;
    archive_writer::WriteTextureSource(w, record);
    std::unique_ptr<QVK_TextureSRC> source;
    ReadBack(w.Data(), [&](DS_IOF_Archive& archive) {
      source = archive.ReadObject<QVK_TextureSRC>();
      // Checked while the archive is still open: a reader that asks for more than the record holds
      // would fail the stream even if the object looked right.
      EXPECT_FALSE(archive.stream->Failed());
    });
    ASSERT_TRUE(source);
    EXPECT_EQ(source->name.value, u"Glow");
    ASSERT_EQ(source->links.size(), 1u);  // the fresh GUID link was replaced
    EXPECT_EQ(source->links[0].id, 5);
    EXPECT_EQ(source->columns, 2u);

    const std::unique_ptr<QVK_TextureSRC> clone = source->Clone();
    const QVK_TextureSRC& cloned = *clone;
    const QVK_TextureSRC& original = *source;
    // typeid on a reference to a polymorphic type gives the dynamic type, so a Clone that returned
    // a base object or a sibling kind fails here.
    EXPECT_EQ(typeid(cloned), typeid(original));
    EXPECT_EQ(clone->links[0].path, u"common_res.dll");
    EXPECT_EQ(clone->IsGenerated(), source->IsGenerated());
    if (auto* polygon = dynamic_cast<QVK_PolygonTex*>(clone.get())) {
      EXPECT_EQ(polygon->secondValue.value, 6u);
      EXPECT_EQ(polygon->scaledValue.value, 250u);
      // This scaled value has a factor of one: raw 250 gives 250.0, whereas the alerter's speed
      // turns raw 250 into 2.5.
      EXPECT_FLOAT_EQ(polygon->scaledValue.result, 250.0f);
      EXPECT_EQ(polygon->fifthValue.value, -8);
    }
    if (auto* circle = dynamic_cast<QVK_SoftCircleTex*>(clone.get())) {
      EXPECT_EQ(circle->thirdValue.value, -3);
    }
    if (auto* textSource = dynamic_cast<QVK_TextTexure*>(clone.get())) {
      EXPECT_EQ(textSource->text.value, u"Hello");
      EXPECT_EQ(textSource->font.face.value, u"Serif");
      EXPECT_EQ(textSource->font.size.value, 40u);
      // The record's transparency arrives in opacity as the same number: 25 stays 25 and is not
      // turned into 75.
      EXPECT_EQ(textSource->font.colour.opacity.value, 25u);
      EXPECT_EQ(textSource->colour.enabled.value, 1);
      EXPECT_EQ(textSource->colour.amount.value, 3u);
    }
  }
  // Which kinds the authoring side drew itself.
  EXPECT_FALSE(QVK_ImgFileTex().IsGenerated());
  EXPECT_FALSE(QVK_ResIDTex().QueryFlag6());
  EXPECT_TRUE(QVK_SoftCircleTex().IsGenerated());
}

// A default-made source points at a picture nobody has stored yet: one link whose path is a GUID
// string and whose id is 0, with secondPath equal to it.
TEST_F(TextureSources, NewSourceNamesAFreshGuidImage) {
  const QVK_ImgFileTex source;
  ASSERT_EQ(source.links.size(), 1u);
  GUID parsed;
  EXPECT_TRUE(platform::GuidFromString(source.links[0].path, parsed));
  EXPECT_EQ(source.links[0].id, 0);
  EXPECT_EQ(source.secondPath, source.links[0].path);
  // A second source must get another GUID, or two new sources would name the same document image.
  EXPECT_NE(QVK_ImgFileTex().links[0].path, source.links[0].path);

  QVK_AlerterTextureSRC alerter;
  alerter.SetValue(DS_SafePtr<QVK_TextureSRC>(new QVK_ImgFileTex()));
  alerter.LoadFrames(D3DX_FILTER_NONE);
  // A link that finds no picture still takes its place in images, as an entry without frames, so
  // indices into images keep matching indices into links.
  ASSERT_EQ(alerter.images.size(), 1u);
  EXPECT_TRUE(alerter.images[0].frames.empty());  // the document holds no such GUID image
  // Indices past the end and below zero give an image without frames, so callers need no range
  // check of their own.
  EXPECT_TRUE(alerter.GetImage(1).frames.empty());
  EXPECT_TRUE(alerter.GetImage(-1).frames.empty());
}

TEST_F(TextureSources, AlerterReadsSpeedAndDirection) {
  TextureSourceRecord record;
  record.links.links = {{u"common_res.dll", 5}};
  const auto alerter = Alerter(record, 250);
  ASSERT_TRUE(alerter->value);
  EXPECT_EQ(alerter->speed.value, 250u);
  EXPECT_FLOAT_EQ(alerter->speed.result, 2.5f);
  EXPECT_EQ(alerter->direction.value, 0);

  // An unknown class leaves a handle without a source.
  ArchiveWriter w;
  // Just the class header is written, with no body: the name is not a registered one, so no object
  // is there to read further.
  w.ClassHeader(u"QVK_NoSuchTex", 1);
  QVK_AlerterTextureSRC unknown;
  ReadBack(w.Data(), [&](DS_IOF_Archive& archive) { unknown.Read(archive); });
  EXPECT_FALSE(unknown.value);
  // Loading without a source counts as success and leaves no images.
  EXPECT_TRUE(unknown.LoadFrames(1));
  EXPECT_TRUE(unknown.images.empty());
}

TEST_F(TextureSources, ClockIsCappedAndAtlasModeZeroRunsInRawUnits) {
  WriteModule("src_frames.dll", {Dds(1, archive_writer::MakeImagePackage({{SolidPng(2, 2, 0xFF000000), 0.1f},
                                                                          {SolidPng(2, 2, 0xFFFFFFFF), 0.1f}}))});
  TextureSourceRecord record;
  record.links.links = {{u"src_frames.dll", 1}};
  auto percent = Alerter(record);
  percent->LoadFrames(D3DX_FILTER_NONE);
  // A step of 0.5 reaches the clock as 0.2, while rawTime takes the full 0.5. At 0.2 the first
  // frame's 0.1 is over, so frame 1 shows.
  percent->Advance(0.5f);
  EXPECT_FLOAT_EQ(percent->clock, 0.2f);
  EXPECT_FLOAT_EQ(percent->rawTime, 0.5f);
  EXPECT_EQ(percent->images[0].current, 1);

  // The mode belongs to the source's links, not to the alerter, yet it changes how the alerter's
  // speed is read: the capped step of 0.2 times raw 100 gives 20, where the scaled speed of 1 gave
  // 0.2.
  record.links.atlasMode = 0;
  auto atlas = Alerter(record);
  atlas->LoadFrames(D3DX_FILTER_NONE);
  atlas->Advance(0.5f);
  EXPECT_FLOAT_EQ(atlas->clock, 20.0f);  // raw 100 taken as 100 per second

  atlas->direction.value = 1;
  const int before = atlas->images[0].current;
  atlas->Advance(0.1f);
  EXPECT_EQ(atlas->images[0].current, (before + 1) % 2);  // backward over two frames
}

// Reads the top left texel as a D3DCOLOR. It copies four bytes, so the texture must have a 32-bit
// format and be lockable.
D3DCOLOR FirstTexel(IDirect3DTexture9* texture) {
  D3DLOCKED_RECT locked;
  EXPECT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  D3DCOLOR texel;
  std::memcpy(&texel, locked.pBits, sizeof texel);
  texture->UnlockRect(0);
  return texel;
}

// Returns the premultiplied mark kept in the texture's private data. When there is none the call
// fails and tag keeps its 0, so 0 means unmarked.
uint16_t Tag(IDirect3DTexture9* texture) {
  uint16_t tag = 0;
  DWORD size = sizeof tag;
  texture->GetPrivateData(kPremultipliedTag, &tag, &size);
  return tag;
}

TEST_F(TextureSources, PremultiplyTable) {
  struct Case {
    D3DCOLOR texel;
    D3DCOLOR expected;
  };
  // alpha / 256, truncated: full alpha takes 255 to 254.
  const Case cases[] = {{0xFFFF8001, 0xFFFE7F00}, {0x80C86432, 0x80643219}, {0x00FFFFFF, 0x00000000}};
  // For 0x80C86432 alpha is 128, so 200, 100 and 50 become 100, 50 and 25 (0x64, 0x32, 0x19), and
  // alpha itself stays 0x80. In the first case 128 x 255/256 is 127.5, cut to 0x7F, and 1 falls to
  // 0.
  for (const Case& c : cases) {
    platform::ComPtr<IDirect3DTexture9> texture = MakeTexture(1, 1, {c.texel});
    EXPECT_TRUE(PremultiplyTextureAlpha(texture.Get()));
    EXPECT_EQ(FirstTexel(texture.Get()), c.expected) << platform::testing::Hex(c.texel);
  }
  platform::ComPtr<IDirect3DTexture9> opaque;
  ASSERT_EQ(device().CreateTexture(1, 1, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &opaque, nullptr), D3D_OK);
  // False means nothing was premultiplied: the format has no alpha channel, or there is no
  // texture.
  EXPECT_FALSE(PremultiplyTextureAlpha(opaque.Get()));
  EXPECT_FALSE(PremultiplyTextureAlpha(nullptr));
}

// Two alerters on the same links get the same texture objects, so the record of what has been
// premultiplied must travel with the texture and not with the alerter.
TEST_F(TextureSources, SharedTexturesArePremultipliedOnce) {
  WriteModule("src_alpha.dll", {Dds(1, SolidPng(1, 1, 0x80FF0000)), Dds(2, SolidPng(1, 1, 0xFFFFFFFF, 3))});
  TextureSourceRecord record;
  record.links.links = {{u"src_alpha.dll", 1}, {u"src_alpha.dll", 2}};
  auto first = Alerter(record);
  auto second = Alerter(record);
  first->LoadFrames(D3DX_FILTER_NONE);
  second->LoadFrames(D3DX_FILTER_NONE);
  first->MarkTextures();
  // The second pass has to find the mark and leave the texels alone; multiplying again would take
  // red from 0x7F to 0x3F.
  second->MarkTextures();
  IDirect3DTexture9* shared = first->images[0].frames[0].Get();
  ASSERT_EQ(shared, second->images[0].frames[0].Get());
  EXPECT_EQ(FirstTexel(shared), 0x807F0000u);  // 255 x 128/256, once
  EXPECT_EQ(Tag(shared), 1);
  // An opaque picture without alpha (X8R8G8B8) is left untouched and unmarked, to be tried again.
  EXPECT_EQ(Tag(first->images[1].frames[0].Get()), 0);

  // A source that says its pictures are premultiplied only has them marked.
  WriteModule("src_premultiplied.dll", {Dds(1, SolidPng(1, 1, 0x80FF0000))});
  // A separate module is used because the texture from src_alpha.dll is already changed and
  // marked.
  record.links.links = {{u"src_premultiplied.dll", 1}};
  record.links.premultiplied = true;
  auto marked = Alerter(record);
  marked->LoadFrames(D3DX_FILTER_NONE);
  marked->MarkTextures();
  IDirect3DTexture9* untouched = marked->images[0].frames[0].Get();
  // The texel keeps its full red of 0xFF but carries the mark, so a later pass will not darken it.
  EXPECT_EQ(FirstTexel(untouched), 0x80FF0000u);
  EXPECT_EQ(Tag(untouched), 1);
}

TEST_F(TextureSources, Dxt1TexturesAreMarkedWithoutChange) {
  archive_writer::DocResManagerRecord table;
  table.images = {{{u"leaf.gif", 1}, {{SolidPng(4, 4, 0x80FF0000), 0.0f}}}};
  ArchiveWriter w;
  archive_writer::WriteDocResManagerBody(w, table, 4);
  // The picture is put in the current document's own image table, under the same path and id as
  // the link below, so no module is written for it. The version passed to Read must match the 4
  // the body was written with.
  ReadBack(w.Data(), [&](DS_IOF_Archive& archive) { document_->Read(archive, 4); });
  TextureSourceRecord record;
  record.links.links = {{u"leaf.gif", 1}};
  auto alerter = Alerter(record);
  alerter->LoadFrames(D3DX_FILTER_NONE);
  IDirect3DTexture9* texture = alerter->images[0].frames[0].Get();
  ASSERT_NE(texture, nullptr);
  // The result is true although the texels are not altered, unlike the false for X8R8G8B8, whose
  // textures stay unmarked.
  EXPECT_TRUE(PremultiplyTextureAlpha(texture));
  alerter->MarkTextures();
  EXPECT_EQ(Tag(texture), 1);
}

// A resource-id source made from a named list of links names exactly those images, with the list's
// atlas and origin and no GUID picture of its own. The built-in trace picture (image 228 of the
// resource module) loads through it: a band across the picture's width, opaque on its centre line and
// transparent at both sides, alike in every row.
TEST_F(TextureSources, ResourceSourceFromNamedLinksLoadsTheTraceBand) {
  DS_NamedFileLinkData data({DS_ImageFileLink(u"common_res.dll", 228)});
  data.columns = 2;
  data.origin.value = D3DXVECTOR3(1.0f, 2.0f, 0.0f);
  data.atlasMode.value = 1;
  const QVK_ResIDTex source(data);
  ASSERT_EQ(source.links.size(), 1u);
  EXPECT_EQ(source.links[0].path, u"common_res.dll");
  EXPECT_EQ(source.links[0].id, 228);
  EXPECT_EQ(source.columns, 2u);
  EXPECT_EQ(source.origin.value.y, 2.0f);
  EXPECT_EQ(source.atlasMode.value, 1);
  EXPECT_FALSE(source.IsGenerated());
  EXPECT_EQ(source.Clone()->links[0].id, 228);

  QVK_AlerterTextureSRC alerter;
  alerter.SetValue(DS_SafePtr<QVK_TextureSRC>(
      new QVK_ResIDTex(DS_NamedFileLinkData({DS_ImageFileLink(u"common_res.dll", 228)}))));
  alerter.LoadFrames(D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR);
  ASSERT_EQ(alerter.images.size(), 1u);
  const LoadedImage& image = alerter.images[0];
  ASSERT_EQ(image.frames.size(), 1u);
  IDirect3DTexture9* texture = image.frames[0].Get();
  ASSERT_NE(texture, nullptr);
  D3DSURFACE_DESC desc;
  ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
  // The columns sampled below are 0, 1/8, 1/4 and 1/2 of the width. From a width of 8 on they are
  // distinct (0, 1, 2 and 4); in a narrower picture the rising comparisons would read the same
  // column twice.
  ASSERT_GE(desc.Width, 8u);
  ASSERT_GE(desc.Height, 1u);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  // Gives the alpha byte of a texel, valid only while the texture is locked. Rows are found by
  // Pitch, which may be larger than the width times four.
  auto alpha = [&](UINT x, UINT y) {
    D3DCOLOR texel;
    std::memcpy(&texel, static_cast<const uint8_t*>(locked.pBits) + size_t{y} * locked.Pitch + size_t{x} * 4,
                sizeof texel);
    return texel >> 24;
  };
  // The limits allow the same slack at both ends of the range: at most 8 at the sides and at least
  // 247, which is 255 - 8, in the middle. The quarter column is compared with row 0 because its
  // exact value does not matter, just that rows agree.
  for (UINT y = 0; y < desc.Height; ++y) {
    EXPECT_LE(alpha(0, y), 8u) << y;
    EXPECT_LE(alpha(desc.Width - 1, y), 8u) << y;
    EXPECT_GE(alpha(desc.Width / 2, y), 247u) << y;
    EXPECT_EQ(alpha(desc.Width / 4, y), alpha(desc.Width / 4, 0)) << y;
  }
  // Rising from each side to the middle.
  EXPECT_LT(alpha(desc.Width / 8, 0), alpha(desc.Width / 4, 0));
  EXPECT_LT(alpha(desc.Width / 4, 0), alpha(desc.Width / 2, 0));
  texture->UnlockRect(0);
}

}  // namespace
