/*
 * Builds small PE images in memory, opens them with ResourceModule and checks that resources and
 * strings come back by type, name and id. One list of sample resources feeds the lookups, the
 * truncations and the mutations. Damaged headers must be refused with ModuleFormatError, while an
 * image with a damaged directory must open and is judged by what Find returns. Further tests go
 * through the Win32-style calls, over the built resource DLL, the program's own resources and
 * files in a temporary folder. The program module and the search path outlast a test, so the tests
 * that set them put them back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/module/modules.h"
#include "platform/module/pe_builder.h"
#include "platform/module/pe_resources.h"
#include "resources/program_resources.h"

namespace {

using platform::ResourceId;
using platform::ResourceModule;
using testing_pe::BuildImage;
using testing_pe::Resource;

std::vector<uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

std::string Text(std::span<const uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Each row is type, name, language and bytes. The rows of type 6 are string blocks, and
// StringBlock takes the slot within the block, so slot 0 of block 2 is string 16, not string 0.
std::vector<Resource> SampleResources() {
  return {
      {uint16_t{10}, uint16_t{306}, 0x409, Bytes("effect source")},
      {u"DDS", uint16_t{5}, 0x409, Bytes("picture five")},
      {u"DDS", u"NAMED", 0x409, Bytes("named picture")},
      // Two languages: the first in the directory (the lower id) is the one served.
      {u"DDS", uint16_t{7}, 0x407, Bytes("german")},
      {u"DDS", uint16_t{7}, 0x409, Bytes("english")},
      {uint16_t{6}, uint16_t{1}, 0x409, testing_pe::StringBlock({{6, u"D3DX9_44"}, {7, u"460"}, {8, u"215"}})},
      {uint16_t{6}, uint16_t{2}, 0x409, testing_pe::StringBlock({{0, u"sixteen"}})},
  };
}

// The parameter is handed to BuildImage and picks the image format. Each test on this fixture runs
// once for PE32 and once for PE32+, and the results must be the same.
class HandBuiltModule : public ::testing::TestWithParam<bool> {};

TEST_P(HandBuiltModule, FindsResourcesByNumberAndNameInTheFirstLanguage) {
  const ResourceModule module(BuildImage(SampleResources(), GetParam()));

  struct Case {
    ResourceId type;
    ResourceId name;
    const char* expected;  // null: not found
  } cases[] = {
      {uint16_t{10}, uint16_t{306}, "effect source"},
      {u"DDS", uint16_t{5}, "picture five"},
      {u"dds", uint16_t{5}, "picture five"},  // names compare without ASCII case
      {u"DDS", u"#5", "picture five"},        // "#n" is the number n
      {u"DDS", u"named", "named picture"},
      {u"DDS", uint16_t{7}, "german"},
      {u"DDS", uint16_t{306}, nullptr},
      {uint16_t{10}, uint16_t{5}, nullptr},
      {u"PNG", uint16_t{5}, nullptr},
      {u"DDS", u"NAME", nullptr},  // a prefix is not the name
  };
  for (const Case& c : cases) {
    auto found = module.Find(c.type, c.name);
    if (c.expected == nullptr) {
      EXPECT_FALSE(found.has_value());
    } else {
      ASSERT_TRUE(found.has_value()) << c.expected;
      EXPECT_EQ(Text(*found), c.expected);
    }
  }
}

TEST_P(HandBuiltModule, ReadsStringTableSlotsOfEachBlock) {
  const ResourceModule module(BuildImage(SampleResources(), GetParam()));
  // An id splits into block id / 16 + 1 and slot id % 16: 6 is block 1, slot 6, and 40 is block 3,
  // slot 8.
  EXPECT_EQ(module.String(6), u"D3DX9_44");
  EXPECT_EQ(module.String(7), u"460");
  EXPECT_EQ(module.String(8), u"215");
  EXPECT_EQ(module.String(16), u"sixteen");     // block 2, slot 0
  EXPECT_EQ(module.String(9), u"");             // a present block's empty slot
  EXPECT_FALSE(module.String(40).has_value());  // block 3 is missing
}

TEST_P(HandBuiltModule, ListsEveryResourceOfATypeInItsFirstLanguage) {
  const ResourceModule module(BuildImage(SampleResources(), GetParam()));
  // The type has four rows in the sample but only three names, as number 7 comes in two languages;
  // one entry per name is expected.
  std::vector<std::string> pictures;
  for (const std::span<const uint8_t> data : module.AllOfType(u"DDS")) pictures.push_back(Text(data));
  // Named entries come first in a directory, then numbered ones by number.
  EXPECT_EQ(pictures, (std::vector<std::string>{"named picture", "picture five", "german"}));
  const auto effects = module.AllOfType(uint16_t{10});
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(Text(effects[0]), "effect source");
  EXPECT_TRUE(module.AllOfType(u"PNG").empty());
}

INSTANTIATE_TEST_SUITE_P(Pe32AndPe32Plus, HandBuiltModule, ::testing::Values(false, true));

// Every truncation of a valid image either fails to open or finds what it still holds whole.
TEST(MalformedModule, EveryTruncationFailsCleanly) {
  const auto image = BuildImage(SampleResources(), true);
  for (size_t length = 0; length < image.size(); ++length) {
    std::vector<uint8_t> cut(image.begin(), image.begin() + static_cast<ptrdiff_t>(length));
    try {
      const ResourceModule module(std::move(cut));
      auto found = module.Find(u"DDS", uint16_t{5});
      if (found) {
        EXPECT_EQ(Text(*found), "picture five");
      }
      (void)module.String(7);
      for (const std::span<const uint8_t> data : module.AllOfType(u"DDS")) {
        const std::string text = Text(data);
        EXPECT_TRUE(text == "named picture" || text == "picture five" || text == "german") << text;
      }
    } catch (const platform::ModuleFormatError&) {
    }
  }
}

TEST(MalformedModule, CorruptHeadersAreRejected) {
  // BuildImage fills in where it put the headers, so that the rows below can name most fields
  // without fixed offsets.
  testing_pe::Layout l;
  const auto good = BuildImage(SampleResources(), false, &l);
  struct Case {
    const char* what;
    uint32_t offset;
    uint32_t value;
    // Number of bytes to overwrite. Two-byte fields go through Put16, as a four-byte write would
    // spill into the field behind.
    int width;
  } cases[] = {
      {"no MZ", 0, 0x5A5A, 2},
      {"PE header past the end", 0x3C, 0xFFFFFFF0u, 4},
      {"wrong PE signature", l.peOffset, 0x00004551, 4},
      {"unknown optional magic", l.optionalHeader, 0x107, 2},
      {"optional header too small for its directories", l.peOffset + 20, 64, 2},
      {"section table past the end", l.peOffset + 6, 0xFFFF, 2},
      {"resource directory outside every section", l.resourceDirectoryEntry, 0x900000, 4},
      {"section data past the end of the file", l.sectionTable + 20, 0x7FFFFFF0u, 4},
  };
  for (const Case& c : cases) {
    auto bad = good;
    if (c.width == 2) {
      testing_pe::Put16(bad, c.offset, c.value);
    } else {
      testing_pe::Put32(bad, c.offset, c.value);
    }
    EXPECT_THROW(ResourceModule{std::move(bad)}, platform::ModuleFormatError) << c.what;
  }
}

TEST(MalformedModule, CorruptDirectoriesFindNothing) {
  testing_pe::Layout l;
  const std::vector<Resource> one = {{u"DDS", uint16_t{5}, 0x409, Bytes("five")}};
  const auto good = BuildImage(one, false, &l);
  // The builder lays one resource out as: root directory at 0, type directory at 24, name
  // directory at 48, the data entry at 72 and the type's name string at 88.
  const uint32_t rsrc = l.sectionRaw;
  // Shows that the undamaged image does hold the resource, so a miss below comes from the edit
  // alone.
  ASSERT_TRUE(ResourceModule(good).Find(u"DDS", uint16_t{5}).has_value());
  // A directory is a 16-byte header with 8-byte entries behind it, 24 bytes with one entry. The
  // second half of an entry is an offset whose top bit marks a subdirectory. So 24 + 16 + 4 is
  // where the type directory's entry keeps its offset, and 0x80000000 | 24 there leads back to the
  // same directory.
  struct Case {
    const char* what;
    uint32_t offset;
    uint32_t value;
    // True for the entry count row alone: the four bytes at 12 cover both counts, giving 65,535
    // named and 0 numbered entries, and the one real entry is still first.
    bool stillFound;
  } cases[] = {
      {"type entry points back at the root", rsrc + 16 + 4, 0x80000000u, false},
      {"name entry points back at its own directory", rsrc + 24 + 16 + 4, 0x80000000u | 24, false},
      {"language entry is a directory", rsrc + 48 + 16 + 4, 0x80000000u | 48, false},
      {"name entry is data, not a directory", rsrc + 24 + 16 + 4, 72, false},
      {"entry counts far beyond the section", rsrc + 12, 0xFFFF, true},
      {"subdirectory offset past the section", rsrc + 16 + 4, 0x8FFFFFF0u, false},
      {"type name string past the section", rsrc + 16, 0xFFFFFFF0u, false},
      {"data RVA outside every section", rsrc + 72, 0x7FFFFFFF, false},
      {"data size beyond its section", rsrc + 72 + 4, 0x10000000, false},
  };
  for (const Case& c : cases) {
    auto bad = good;
    testing_pe::Put32(bad, c.offset, c.value);
    // Stands outside any expectation of a throw: the headers are intact, so the image must open,
    // and the damage shows only in Find.
    const ResourceModule module(std::move(bad));
    auto found = module.Find(u"DDS", uint16_t{5});
    EXPECT_EQ(found.has_value(), c.stillFound) << c.what;
    if (found) {
      EXPECT_EQ(Text(*found), "five") << c.what;
    }
  }
}

TEST(MalformedModule, TruncatedStringBlockFindsNothing) {
  // Each slot is a 16-bit length and that many 16-bit characters, so an empty slot still takes two
  // bytes: nine lengths and `three` make 18 + 10 = 28.
  auto block = testing_pe::StringBlock({{3, u"three"}, {9, u"nine"}});
  block.resize(34);  // slots 0-8 take 28 bytes; slot 9 ("nine") needs 10 more
  const ResourceModule module(BuildImage({{uint16_t{6}, uint16_t{1}, 0x409, block}}, true));
  EXPECT_EQ(module.String(3), u"three");
  EXPECT_FALSE(module.String(9).has_value());
  // Slots have no index; a later one is reached only by walking past those before it, so the cut
  // inside slot 9 loses slot 15 too.
  EXPECT_FALSE(module.String(15).has_value());
}

// The resource module the build makes with the PE tools, and the program's own resources.
TEST(BuiltModules, CommonResHoldsItsImagesMeshesAndEffects) {
  HMODULE module = LoadLibraryExW(platform::WideFromPath(TESSAROLL_COMMON_RES_DLL), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE);
  ASSERT_NE(module, nullptr);

  for (uint16_t id : {5, 6, 71, 72}) {
    HRSRC picture = FindResourceW(module, MAKEINTRESOURCEW(id), u"DDS");
    ASSERT_TRUE(picture) << id;
    const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(module, picture)));
    ASSERT_GE(SizeofResource(module, picture), 8u) << id;
    // The first byte of a PNG signature is not a letter, so the comparison starts at the second.
    // The resource type is named DDS all the same.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes) + 1, 3), "PNG") << id;
  }

  const std::filesystem::path sources = std::filesystem::path(TESSAROLL_SOURCE_DIR) / "resources/common_res";
  HRSRC effect = FindResourceW(module, MAKEINTRESOURCEW(306), MAKEINTRESOURCEW(RT_RCDATA));
  ASSERT_TRUE(effect);
  const auto expectedEffect = ReadFile(sources / "effects/textured_quads.fx");
  EXPECT_EQ(std::vector<uint8_t>(effect.data, effect.data + effect.size), expectedEffect);

  const struct {
    uint16_t id;
    const char* file;
  } meshes[] = {{68, "meshes/butterfly_body.x"}, {69, "meshes/butterfly_wing.x"}, {70, "meshes/clock.x"}};
  for (const auto& m : meshes) {
    HRSRC mesh = FindResourceW(module, MAKEINTRESOURCEW(m.id), u"DDS");
    ASSERT_TRUE(mesh) << m.id;
    EXPECT_EQ(std::vector<uint8_t>(mesh.data, mesh.data + mesh.size), ReadFile(sources / m.file)) << m.id;
  }

  EXPECT_FALSE(FindResourceW(module, MAKEINTRESOURCEW(306), u"DDS"));
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(BuiltModules, ProgramResourcesServeTheNullModule) {
  // Clears what an earlier test may have installed, so that the miss checked next is real.
  platform::SetProgramModule(nullptr);
  EXPECT_FALSE(FindResourceW(nullptr, MAKEINTRESOURCEW(2), u"DDS"));

  resources::InstallProgramResources();
  char16_t buffer[260];
  ASSERT_EQ(LoadStringW(nullptr, 6, buffer, 260), 8);
  EXPECT_EQ(std::u16string(buffer), u"D3DX9_44");
  ASSERT_EQ(LoadStringW(nullptr, 7, buffer, 260), 3);
  EXPECT_EQ(std::u16string(buffer), u"460");
  ASSERT_EQ(LoadStringW(nullptr, 8, buffer, 3), 2);  // cut to the buffer, NUL-terminated
  EXPECT_EQ(std::u16string(buffer), u"21");
  EXPECT_EQ(LoadStringW(nullptr, 100, buffer, 260), 0);

  // Number 0 has to be found like the others, so a lookup may not take it for a missing name.
  for (uint16_t id : {0, 2, 5, 6, 228}) {
    HRSRC picture = FindResourceW(nullptr, MAKEINTRESOURCEW(id), u"DDS");
    ASSERT_TRUE(picture) << id;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(picture.data) + 1, 3), "PNG") << id;
  }
  platform::SetProgramModule(nullptr);
}

TEST(ModuleFiles, RelativeNamesUseTheSearchPathAndOnlyRegularFilesOpen) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("tessaroll_module_test_" + std::to_string(::getpid()));
  // A directory with a library's name, which must be refused below although the path exists. The
  // process id in the folder name keeps runs side by side apart.
  std::filesystem::create_directories(folder / "subfolder.dll");
  {
    const auto image = BuildImage(SampleResources(), false);
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is loaded.
    std::ofstream(folder / "mine.dll", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    std::ofstream(folder / "junk.dll", std::ios::binary) << "MZ not really";
  }
  platform::SetModuleSearchPath({folder});
  HMODULE mine = LoadLibraryExW(u"mine.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE);
  ASSERT_NE(mine, nullptr);
  EXPECT_TRUE(FindResourceW(mine, MAKEINTRESOURCEW(5), u"DDS"));
  FreeLibrary(mine);

  EXPECT_EQ(LoadLibraryExW(u"missing.dll", nullptr, 0), nullptr);
  EXPECT_EQ(LoadLibraryExW(u"junk.dll", nullptr, 0), nullptr);
  EXPECT_EQ(LoadLibraryExW(u"subfolder.dll", nullptr, 0), nullptr);
  // An absolute path to a device that never ends: reading it to the end like a file would not
  // return.
  EXPECT_EQ(LoadLibraryExW(u"/dev/zero", nullptr, 0), nullptr);
  EXPECT_EQ(LoadLibraryExW(u"", nullptr, 0), nullptr);
  // The search path would outlive the test, so it is reset before the folder goes.
  platform::SetModuleSearchPath({});
  std::filesystem::remove_all(folder);
}

}  // namespace

// The fuzz target's entry, run over deterministic mutations of valid images: byte flips, and 32-bit
// fields set to boundary values, anywhere in the headers and the resource section.
#include "platform/module/module_fuzz_target.h"

namespace {

TEST(ModuleFuzzSmoke, MutatedImagesNeverReadOutOfBounds) {
  std::vector<std::vector<uint8_t>> seeds = {BuildImage(SampleResources(), false),
                                             BuildImage(SampleResources(), true),
                                             ReadFile(TESSAROLL_COMMON_RES_DLL)};
  // ReadFile gives an empty vector for a file it cannot open, not an error, and an empty seed
  // would make bytes.size() - 4 below wrap round.
  ASSERT_FALSE(seeds.back().empty());
  // Inputs the fuzzer once found, kept as tests/data/fuzz/module_fuzz-<what>.bin, replay first.
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(TESSAROLL_SOURCE_DIR) / "tests/data/fuzz")) {
    if (entry.path().filename().string().rfind("module_fuzz-", 0) != 0) continue;
    const auto found = ReadFile(entry.path());
    FuzzModuleInput(found.data(), found.size());
  }
  // A fixed start value makes each run repeat the same edits, so a failure can be reproduced. The
  // generator wraps modulo 2^32, which is defined for unsigned numbers.
  uint32_t state = 12345;
  auto next = [&state] { return state = state * 1664525u + 1013904223u; };
  const uint32_t boundary[] = {0, 1, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0x80000010u, 16, 0x1000};
  // Each round edits one copy of the seed in place and puts the bytes it changed back after: a copy of the whole
  // seed a round would take most of the run (the resource module is some 700 KB).
  for (const auto& seed : seeds) {
    std::vector<uint8_t> bytes = seed;
    for (int round = 0; round < 3000; ++round) {
      const int edits = 1 + static_cast<int>(next() % 4);
      std::vector<size_t> edited;
      for (int e = 0; e < edits; ++e) {
        // Leaves room for the four bytes that Put32 writes and that the restore at the end of the
        // round copies.
        const size_t at = next() % (bytes.size() - 4);
        edited.push_back(at);
        if (next() % 2 == 0) {
          bytes[at] ^= static_cast<uint8_t>(1u << (next() % 8));
        } else {
          testing_pe::Put32(bytes, at, boundary[next() % std::size(boundary)]);
        }
      }
      // Cut short: the reader gets the first bytes alone (FuzzModuleInput copies what it is given).
      const size_t size = next() % 8 == 0 ? next() % bytes.size() : bytes.size();
      FuzzModuleInput(bytes.data(), size);
      // Four bytes are restored whichever edit was made, and from the seed rather than from saved
      // values, so overlapping edits come out right in any order.
      for (const size_t at : edited)
        std::copy_n(seed.begin() + static_cast<std::ptrdiff_t>(at), 4,
                    bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    ASSERT_EQ(bytes, seed);
  }
}

}  // namespace
