// Embedded files: renaming, parsing from memory, and loading a file blob from a resource module
// through the installed lookup.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "archive_writer/archive_writer.h"
#include "core/byte_blob.h"

namespace {

// Checks what happens to a blob's bytes when it is renamed, parsed or loaded. Parsing is tested on
// records made by the archive writer, whole and cut short. Loading goes through a process-wide
// lookup function, which a fake installs for its own lifetime and answers from a map that each
// case fills.
TEST(ByteBlob, ANewNameDropsTheBytesAnEqualOneKeepsThem) {
  ByteBlob blob;
  blob.name = u"a.wav";
  blob.data = {1, 2, 3};
  blob.SetName(u"a.wav");
  EXPECT_EQ(blob.Size(), 3u);
  blob.SetName(u"b.wav");
  EXPECT_TRUE(blob.Empty());
  EXPECT_EQ(blob.name, u"b.wav");
}

TEST(ByteBlob, ParseFromMemoryConsumesTheRecordOrNothing) {
  archive_writer::ArchiveWriter w;
  ByteBlob stored;
  stored.data = {4, 5, 6};
  stored.name = u"x";
  // The record takes 13 bytes: a size of 4, data of 3, markers of 3, a count of 1 and a name of 2.
  // The extra byte shows that parsing stops at the record's end.
  w.Blob(stored).UChar(0xEE);
  std::vector<uint8_t> bytes = w.TakeData();

  ByteBlob parsed;
  EXPECT_EQ(parsed.ParseFromMemory(bytes), bytes.size() - 1);
  EXPECT_EQ(parsed, stored);

  ByteBlob untouched;
  untouched.name = u"keep";
  // Five bytes hold the size, which promises three data bytes, and just one of them. The result 0
  // means failure, and the old name must survive it.
  EXPECT_EQ(untouched.ParseFromMemory(std::span(bytes).first(5)), 0u);
  EXPECT_EQ(untouched.name, u"keep");
  EXPECT_TRUE(untouched.Empty());
}

// A fake module layer: (module, id, type name or number, access) -> bytes.
class FakeModules {
 public:
  using Key = std::tuple<std::u16string, uint16_t, std::u16string, core::ModuleAccess>;
  // The lambda captures this, so the object must stay where it is while installed. The spans it
  // returns point into the map's vectors and last only as long as those entries.
  FakeModules() {
    core::SetResourceLookup([this](std::u16string_view module, uint16_t id, core::ResourceType type,
                                   core::ModuleAccess access) -> std::optional<std::span<const uint8_t>> {
      const auto it = resources.find({std::u16string(module), id, TypeText(type), access});
      if (it == resources.end()) return std::nullopt;
      return std::span<const uint8_t>(it->second);
    });
  }
  // Uninstalls the lookup, which would otherwise keep a dangling pointer to this object for the
  // next test.
  ~FakeModules() { core::SetResourceLookup({}); }

  // Folds both kinds of resource type into one key text: a type with an empty name and number 10
  // becomes "#10".
  static std::u16string TypeText(core::ResourceType type) {
    return type.name.empty() ? u"#" + platform::Utf16FromUtf8(std::to_string(type.number)) : qvk_string(type.name);
  }

  std::map<Key, std::vector<uint8_t>> resources;
};

TEST(FileBlob, LoadFromModuleSearchesDdsThenRawDataThenThePlainLoader) {
  struct Case {
    const char* what;
    FakeModules::Key where;
    bool found;
  };
  // Each row plants a single resource, so it shows whether that one place is searched at all. Raw
  // data counts in the cached module but not in the one loaded by name.
  const std::vector<Case> cases = {
      {"DDS in the cached module", {u"common_res.dll", 7, u"DDS", core::ModuleAccess::Cached}, true},
      {"raw data in the cached module", {u"common_res.dll", 7, u"#10", core::ModuleAccess::Cached}, true},
      {"DDS in the module loaded by name", {u"common_res.dll", 7, u"DDS", core::ModuleAccess::LoadByName}, true},
      {"raw data only through the plain loader",
       {u"common_res.dll", 7, u"#10", core::ModuleAccess::LoadByName},
       false},
      {"another id", {u"common_res.dll", 8, u"DDS", core::ModuleAccess::Cached}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeModules modules;
    modules.resources[c.where] = {0xAB, 0xCD};
    FileBlob blob;
    blob.moduleName = u"common_res.dll";
    blob.resourceId = 0x10007;  // only the low 16 bits name the resource
    // Old contents make both outcomes visible: a hit replaces them, a miss leaves them as they
    // were.
    blob.data = {1};
    EXPECT_EQ(blob.LoadFromModule(), c.found);
    EXPECT_EQ(blob.data, c.found ? std::vector<uint8_t>({0xAB, 0xCD}) : std::vector<uint8_t>({1}));
  }
}

TEST(FileBlob, LoadFromModuleWithoutALookupFindsNothing) {
  core::SetResourceLookup({});
  FileBlob blob;
  blob.moduleName = u"common_res.dll";
  EXPECT_FALSE(blob.LoadFromModule());
}

}  // namespace
