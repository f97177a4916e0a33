// A project file written over in place while the show plays (another file copied onto its name, or its bytes
// overwritten where they lie): every place the document keeps a picture, a mesh or an effect source gives none of
// the new bytes, each says one line, and the objects draw without them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive_writer/records_resources.h"
#include "core/archive.h"
#include "document/mesh_part.h"
#include "document/register_classes.h"
#include "objects/meshes/falling.h"
#include "renderer_fixture.h"
#include "scene_fixture.h"
#include "sprites/constructors/flow_rain.h"
#include "sprites/constructors/sprite_batch.h"

namespace {

namespace fs = std::filesystem;
using archive_writer::ArchiveWriter;
using renderer_testing::RendererTest;

// Bytes enough to stay in the file, of no kind in particular.
std::vector<uint8_t> Filler(uint8_t value) {
  return std::vector<uint8_t>(2 * StoredBytes::kLeftInFileBytes, value);
}

FileBlob Blob(std::u16string name, std::vector<uint8_t> bytes) {
  FileBlob blob;
  blob.name = std::move(name);
  blob.data = std::move(bytes);
  return blob;
}

constexpr GUID kGuid{0x1234ABCD, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

// The document's tables with a photograph (or a mesh, or an effect's source) in every place, `seed` making them
// differ from one file to another.
std::vector<uint8_t> Tables(uint32_t seed) {
  archive_writer::DocResManagerRecord record;
  record.tableA.push_back({{u"flake.png", 1}, {Blob(u"flake.png", fixtures::NoisePng(64, seed))}});
  record.tableB.push_back({{u"tree.x", 1}, {Blob(u"tree.x", Filler(static_cast<uint8_t>(seed)))}});
  record.tableB.push_back({{u"wave.fx", 1}, {Blob(u"wave.fx", Filler(static_cast<uint8_t>(seed + 1)))}});
  archive_writer::GuidImageEntry guid;
  guid.guid = kGuid;
  guid.name = u"text";
  guid.bytes.data = fixtures::NoisePng(64, seed + 2);
  record.guidImages.push_back(guid);
  // An animation of two frames.
  record.images.push_back(
      {{u"anim.png", 1}, {{fixtures::NoisePng(64, seed + 3), 0.5f}, {fixtures::NoisePng(64, seed + 4), 0.5f}}});
  // What an item's own record stores stands after the tables.
  ArchiveWriter w;
  archive_writer::WriteDocResManagerBody(w, record);
  std::vector<uint8_t> bytes = w.TakeData();
  const std::vector<uint8_t> own = fixtures::NoisePng(64, seed + 5);
  bytes.insert(bytes.end(), own.begin(), own.end());
  return bytes;
}

class ChangedProjectFileTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    if (HasFatalFailure()) return;
    RegisterDocumentClasses();
    folder_ = fs::temp_directory_path() / ("tessaroll_changed_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    file_.reset();
    fs::remove_all(folder_);
    RendererTest::TearDown();
  }

  // The document reads its tables from a file of its own (which it keeps open), written a while ago.
  void ReadTablesFromAFile(const std::vector<uint8_t>& bytes) {
    path_ = folder_ / "show.qtz";
    Write(bytes, std::ios::trunc);
    const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
    ResourceBuffer buffer;
    ASSERT_TRUE(buffer.OpenFile(path_));
    file_ = buffer.File();
    DS_IOF_Archive archive(&buffer);
    manager_->Read(archive, 4);
    ASSERT_FALSE(archive.stream->Failed());
    ownOffset_ = archive.stream->Position();
    ownSize_ = static_cast<uint32_t>(bytes.size() - ownOffset_);
  }
  void Write(const std::vector<uint8_t>& bytes, std::ios::openmode mode) {
    std::fstream(path_, std::ios::binary | std::ios::out | mode)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // The picture an item's own record stores, where it lies in the file.
  FileBlob OwnPicture() const {
    FileBlob blob;
    blob.name = u"own.png";
    blob.data = StoredBytes::InFile(file_, ownOffset_, ownSize_);
    return blob;
  }

  fs::path folder_, path_;
  std::shared_ptr<const platform::KeptFile> file_;
  uint64_t ownOffset_ = 0;
  uint32_t ownSize_ = 0;
};

const std::string kLost = StoredBytes::kLostReason;

TEST_F(ChangedProjectFileTest, EveryStoragePlaceGivesALineAndNothingOfTheNewBytes) {
  if (HasFatalFailure()) return;
  const std::vector<uint8_t> original = Tables(1);
  // Another version of the project, longer than the one that plays, and the same bytes each changed.
  std::vector<uint8_t> other = Tables(100);
  other.insert(other.end(), 5000, 0x42);
  std::vector<uint8_t> sameSize = original;
  for (size_t i = 64; i < sameSize.size(); ++i) sameSize[i] ^= 0x5A;

  struct Way {
    const char* name;
    std::vector<uint8_t> bytes;
    std::ios::openmode mode;
  };
  const Way ways[] = {{"another file copied over it", other, std::ios::trunc},
                      {"its bytes overwritten in place", sameSize, std::ios::in}};

  // Each place: what asks for its bytes (true when it got what they hold), and the line it gives.
  struct Place {
    const char* name;
    std::function<bool()> ask;
    std::string line;
  };
  const auto sprite = [this](auto configure) {
    DS_RainConstructor item;
    item.spriteCount.value = 2;
    configure(item);
    DS_SafePtr<DS_ABObj> object(item.CreateRenderObj());
    auto* array = dynamic_cast<SpriteArrayObj*>(object.Get());
    if (array == nullptr) return true;
    array->AdvanceTime(0.0f);
    Frame({object});
    return array->image.CurrentFrame() != nullptr;
  };
  const Place places[] = {
      {"file table A (a sprite's texture)",
       [&] { return sprite([](DS_RainConstructor& item) { item.texture1 = DS_ImageFileLink(u"flake.png", 1); }); },
       "DS_RainConstructor: picture \"flake.png\": " + kLost + "; drawn without it"},
      {"the image table, an animation (a sprite's picture)",
       [&] {
         return sprite([](DS_RainConstructor& item) {
           item.texture1 = DS_ImageFileLink(u"anim.png", 1);
           item.textureKind = 2;
         });
       },
       "DS_RainConstructor: picture \"anim.png\": " + kLost + "; drawn without it"},
      {"an item's own picture record (an old sprite's)",
       [&] { return sprite([&](DS_RainConstructor& item) { item.legacyBlobs = {OwnPicture()}; }); },
       "DS_RainConstructor: picture \"own.png\": " + kLost + "; drawn without it"},
      {"a GUID picture", [&] { return manager_->GetTextureByGuid(kGuid) != nullptr; },
       "GUID image \"" + platform::Utf8FromUtf16(platform::GuidToString(kGuid)) + "\": " + kLost +
           "; drawn without it"},
      {"file table B (a mesh)",
       [&] {
         DS_MeshPart part;
         part.LoadMesh(DS_FileLink3(u"tree.x", 1));
         return part.vertexCount != 0;
       },
       "Mesh \"tree.x\": " + kLost + "; drawn without it"},
      {"file table B (an effect's source)",
       [&] { return static_cast<bool>(manager_->GetEffect(DS_HLSLEffectFile(u"wave.fx", 1))); },
       "Effect \"wave.fx\": " + kLost + "; drawn without it"},
      {"an item's own mesh record",
       [&] {
         DS_3D_in_2D_array_Constructor item;
         item.meshData = OwnPicture();
         DS_SafePtr<DS_ABObj> object(item.CreateRenderObj());
         return static_cast<DS_3D_in_2D_array&>(*object).mesh.vertexCount != 0;
       },
       "DS_3D_in_2D_array_Constructor: mesh of its own \"own.png\": " + kLost + "; drawn without it"},
  };

  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    renderer_.reset();  // a document of its own for each way
    manager_ = std::make_unique<DS_DocResManager>();
    SetCurrentDocumentSlot(manager_.get());
    StartSlide(fixtures::Picture{kWidth, kHeight, std::vector<D3DCOLOR>(kWidth * kHeight, 0xFF000000)});
    ReadTablesFromAFile(original);
    if (HasFatalFailure()) return;
    Write(way.bytes, way.mode);
    for (const Place& place : places) {
      SCOPED_TRACE(place.name);
      testing::internal::CaptureStderr();
      const bool made = place.ask();
      const std::string errors = testing::internal::GetCapturedStderr();
      EXPECT_FALSE(made);
      EXPECT_EQ(errors, place.line + "\n");
    }
  }
}

}  // namespace
