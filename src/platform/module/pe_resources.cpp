/*
 * Finds resources in a PE image by parsing its headers once and walking its resource tree on each
 * lookup. The constructor fills the section list and sets resources_ to a view of the tree; it
 * throws on malformed headers, while later lookups answer nothing instead. Two kinds of address
 * are in play: offsets inside the tree count from the start of resources_, while the data itself
 * is given by RVA and must go through MapRva. The spans handed out point into image_, so they last
 * only as long as the module.
 */
#include "platform/module/pe_resources.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// In a directory entry's first field this bit marks a string name, in its second a subdirectory;
// the other 31 bits are then an offset into the resource directory.
constexpr uint32_t kHighBit = 0x80000000u;
constexpr uint16_t kStringTableType = 6;  // RT_STRING

// Little-endian reads that answer nothing instead of reading past the end.
std::optional<uint16_t> U16(std::span<const uint8_t> bytes, uint64_t offset) {
  // The offset is 64 bits wide, so sums built from 32-bit file values cannot wrap round and pass
  // this test.
  if (offset + 2 > bytes.size()) return std::nullopt;
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

std::optional<uint32_t> U32(std::span<const uint8_t> bytes, uint64_t offset) {
  if (offset + 4 > bytes.size()) return std::nullopt;
  return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
         (static_cast<uint32_t>(bytes[offset + 2]) << 16) | (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

// The throwing forms serve the constructor, where a short header makes the whole image unusable;
// lookups use U16 and U32 directly.
uint16_t Need16(std::span<const uint8_t> bytes, uint64_t offset, const char* what) {
  auto value = U16(bytes, offset);
  if (!value) throw ModuleFormatError(std::string("PE image truncated in ") + what);
  return *value;
}

uint32_t Need32(std::span<const uint8_t> bytes, uint64_t offset, const char* what) {
  auto value = U32(bytes, offset);
  if (!value) throw ModuleFormatError(std::string("PE image truncated in ") + what);
  return *value;
}

char16_t FoldCase(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

}  // namespace

ResourceId::ResourceId(std::u16string_view name) {
  // "#123" names the number 123.
  if (name.size() > 1 && name[0] == u'#') {
    uint32_t value = 0;
    bool digits = true;
    for (char16_t c : name.substr(1)) {
      // Testing the value before each further digit keeps the sum small: at most 65535 * 10 + 9,
      // far from overflowing 32 bits.
      if (c < u'0' || c > u'9' || value > 0xFFFF) {
        digits = false;
        break;
      }
      value = value * 10 + static_cast<uint32_t>(c - u'0');
    }
    // The range is tested again because the last digit may have passed it: "#70000" leaves the
    // loop with 70000 and is kept as a plain name.
    if (digits && value <= 0xFFFF) {
      number_ = static_cast<uint16_t>(value);
      isNumber_ = true;
      return;
    }
  }
  name_.assign(name);
}

ResourceModule::ResourceModule(std::vector<uint8_t> image) : image_(std::move(image)) {
  const std::span<const uint8_t> bytes(image_);
  // 64 bytes is the whole DOS header; its last four, at 0x3C, hold the offset of the PE signature.
  if (bytes.size() < 64 || bytes[0] != 'M' || bytes[1] != 'Z') throw ModuleFormatError("not an MZ image");
  const uint64_t peOffset = Need32(bytes, 0x3C, "DOS header");
  if (Need32(bytes, peOffset, "PE signature") != 0x00004550u) throw ModuleFormatError("no PE signature");

  // The 20-byte file header follows the 4-byte signature; the optional header comes straight after
  // it.
  const uint64_t coff = peOffset + 4;
  const uint16_t sectionCount = Need16(bytes, coff + 2, "file header");
  const uint16_t optionalSize = Need16(bytes, coff + 16, "file header");
  const uint64_t optional = coff + 20;
  const uint16_t magic = Need16(bytes, optional, "optional header");

  // Both offsets count from the start of the optional header. PE32+ has wider address fields,
  // which move the directory count and the directories after it by 16 bytes.
  uint64_t countField = 0;
  uint64_t directories = 0;
  if (magic == 0x10B) {  // PE32
    countField = 92;
    directories = 96;
  } else if (magic == 0x20B) {  // PE32+
    countField = 108;
    directories = 112;
  } else {
    throw ModuleFormatError("unknown optional header magic");
  }
  if (optionalSize < directories) throw ModuleFormatError("optional header too small");
  const uint32_t directoryCount = Need32(bytes, optional + countField, "optional header");
  uint32_t resourceRva = 0;
  uint32_t resourceSize = 0;
  // The resource directory is entry 2; it must lie inside the declared optional header.
  if (directoryCount > 2 && directories + 3 * 8 <= optionalSize) {
    // Each entry is 8 bytes, an RVA and then a size, so entry 2 starts at 2 * 8 = 16. For PE32 the
    // optional header must therefore declare at least 96 + 24 = 120 bytes.
    resourceRva = Need32(bytes, optional + directories + 16, "data directories");
    resourceSize = Need32(bytes, optional + directories + 20, "data directories");
  }

  // The declared size, not the known layout, places the section table, since the optional header
  // may hold fewer or more directories.
  const uint64_t sectionTable = optional + optionalSize;
  if (sectionTable + uint64_t{sectionCount} * 40 > bytes.size())
    throw ModuleFormatError("section table truncated");
  sections_.reserve(sectionCount);
  for (uint32_t i = 0; i < sectionCount; ++i) {
    const uint64_t at = sectionTable + uint64_t{i} * 40;
    // The values must follow the member order of Section: virtual address, virtual size, raw
    // offset, raw size. The file stores them in another order, hence the offsets 12, 8, 20, 16.
    Section section{Need32(bytes, at + 12, "section"), Need32(bytes, at + 8, "section"),
                    Need32(bytes, at + 20, "section"), Need32(bytes, at + 16, "section")};
    // Raw data past the end of the file is not there: keep only what the file holds.
    if (section.rawOffset >= bytes.size()) {
      section.rawSize = 0;
    } else {
      // For example, raw data at 0x400 claiming 0x800 bytes in a file of 0x900 keeps 0x500.
      section.rawSize =
          static_cast<uint32_t>(std::min<uint64_t>(section.rawSize, bytes.size() - section.rawOffset));
    }
    sections_.push_back(section);
  }

  // resources_ stays empty here, which the lookups take as a module without resources.
  if (resourceRva == 0 || resourceSize == 0) return;
  // Directory offsets are relative to the start of the resource directory and may reach anywhere
  // in the rest of its section, so the whole remainder of that section is the readable range.
  auto start = MapRva(resourceRva, 0);
  if (!start) throw ModuleFormatError("resource directory outside every section");
  // This views the buffer of image_, which must not be resized or replaced from here on.
  resources_ = *start;
  if (resources_.size() < 16) throw ModuleFormatError("resource directory truncated");
}

// Turns an RVA into bytes of the file. With a section at address 0x3000 whose raw data starts at
// 0x1400, RVA 0x3120 maps to file offset 0x1520. Size 0 asks for the rest of the section, so a
// caller with a truly empty item must not pass its size on.
std::optional<std::span<const uint8_t>> ResourceModule::MapRva(uint32_t rva, uint32_t size) const {
  for (const Section& section : sections_) {
    // A virtual size of 0 falls back to the raw size; otherwise such a section would match no
    // address.
    const uint32_t extent = section.virtualSize != 0 ? section.virtualSize : section.rawSize;
    if (rva < section.virtualAddress || uint64_t{rva} >= uint64_t{section.virtualAddress} + extent) continue;
    const uint64_t inSection = rva - section.virtualAddress;
    // A section may be larger in memory than in the file; addresses past its raw data have no
    // bytes to give.
    if (inSection > section.rawSize) return std::nullopt;
    // A section's raw data may claim more than the file holds: only what the file holds is mapped.
    const uint64_t start = uint64_t{section.rawOffset} + inSection;
    if (start > image_.size()) return std::nullopt;
    const uint64_t available = std::min<uint64_t>(section.rawSize - inSection, image_.size() - start);
    if (size == 0) {  // the rest of the section
      return std::span<const uint8_t>(image_).subspan(start, available);
    }
    if (size > available) return std::nullopt;
    return std::span<const uint8_t>(image_).subspan(start, size);
  }
  return std::nullopt;
}

// A stored name is a 16-bit length followed by that many UTF-16 units, without a terminator.
bool ResourceModule::NameMatches(uint32_t nameOffset, const std::u16string& name) const {
  auto length = U16(resources_, nameOffset);
  if (!length || *length != name.size()) return false;
  // Checking the whole string once here is what lets the loop dereference U16 without a test.
  if (uint64_t{nameOffset} + 2 + uint64_t{*length} * 2 > resources_.size()) return false;
  for (uint32_t i = 0; i < *length; ++i) {
    const auto unit = static_cast<char16_t>(*U16(resources_, uint64_t{nameOffset} + 2 + i * 2));
    if (FoldCase(unit) != FoldCase(name[i])) return false;
  }
  return true;
}

// Searches one directory level. `id` null takes the first entry (the first language). Answers the
// entry's target offset when it is of the wanted kind (a subdirectory or a data entry).
std::optional<uint32_t> ResourceModule::FindEntry(uint32_t directoryOffset, const ResourceId* id,
                                                  bool wantDirectory) const {
  // A 16-byte directory header ends with two counts, named entries and then numbered ones; the
  // 8-byte entries follow in one run.
  auto named = U16(resources_, uint64_t{directoryOffset} + 12);
  auto numbered = U16(resources_, uint64_t{directoryOffset} + 14);
  if (!named || !numbered) return std::nullopt;
  const uint64_t first = uint64_t{directoryOffset} + 16;
  // The claimed count is cut to the entries that fit, so the U32 reads below always have a value.
  // A 40-byte tree with its directory at 0 has room for (40 - 16) / 8 = 3.
  const uint64_t fitting = first < resources_.size() ? (resources_.size() - first) / 8 : 0;
  const uint64_t count = std::min<uint64_t>(uint64_t{*named} + *numbered, fitting);
  // A plain scan, so the entries need not be sorted as a binary search would require.
  for (uint64_t i = 0; i < count; ++i) {
    const uint32_t name = *U32(resources_, first + i * 8);
    const uint32_t target = *U32(resources_, first + i * 8 + 4);
    bool matches = id == nullptr;
    if (id != nullptr) {
      if (id->IsNumber()) {
        matches = (name & kHighBit) == 0 && name == id->Number();
      } else {
        matches = (name & kHighBit) != 0 && NameMatches(name & ~kHighBit, id->Name());
      }
    }
    if (!matches) continue;
    // The first match decides: if it is of the wrong kind the lookup fails, and later entries are
    // not tried.
    if (((target & kHighBit) != 0) != wantDirectory) return std::nullopt;
    return target & ~kHighBit;
  }
  return std::nullopt;
}

std::optional<std::span<const uint8_t>> ResourceModule::Find(const ResourceId& type,
                                                             const ResourceId& name) const {
  if (resources_.empty()) return std::nullopt;
  // Exactly three levels (type, name, language) are walked, so a directory that points back at
  // itself or at an ancestor cannot make the lookup loop.
  auto typeDirectory = FindEntry(0, &type, true);
  if (!typeDirectory) return std::nullopt;
  auto nameDirectory = FindEntry(*typeDirectory, &name, true);
  if (!nameDirectory) return std::nullopt;
  auto dataEntry = FindEntry(*nameDirectory, nullptr, false);
  if (!dataEntry) return std::nullopt;
  // The data entry starts with the RVA and size of the bytes. The RVA counts from the image base,
  // not from the resource directory, so the data may lie in another section.
  auto rva = U32(resources_, *dataEntry);
  auto size = U32(resources_, uint64_t{*dataEntry} + 4);
  if (!rva || !size) return std::nullopt;
  // Must be answered before MapRva, which would read size 0 as the rest of the section.
  if (*size == 0) return std::span<const uint8_t>();
  return MapRva(*rva, *size);
}

std::vector<std::span<const uint8_t>> ResourceModule::AllOfType(const ResourceId& type) const {
  std::vector<std::span<const uint8_t>> found;
  if (resources_.empty()) return found;
  auto typeDirectory = FindEntry(0, &type, true);
  if (!typeDirectory) return found;
  // The entries are walked here rather than by FindEntry, which stops at its first match; the
  // count is limited in the same way.
  auto named = U16(resources_, uint64_t{*typeDirectory} + 12);
  auto numbered = U16(resources_, uint64_t{*typeDirectory} + 14);
  if (!named || !numbered) return found;
  const uint64_t first = uint64_t{*typeDirectory} + 16;
  const uint64_t fitting = first < resources_.size() ? (resources_.size() - first) / 8 : 0;
  const uint64_t count = std::min<uint64_t>(uint64_t{*named} + *numbered, fitting);
  for (uint64_t i = 0; i < count; ++i) {
    const uint32_t target = *U32(resources_, first + i * 8 + 4);
    if ((target & kHighBit) == 0) continue;  // a name entry must lead to its language directory
    auto dataEntry = FindEntry(target & ~kHighBit, nullptr, false);
    // A broken entry is skipped alone, so the resources after it are still found.
    if (!dataEntry) continue;
    auto rva = U32(resources_, *dataEntry);
    auto size = U32(resources_, uint64_t{*dataEntry} + 4);
    if (!rva || !size || *size == 0) continue;
    if (auto data = MapRva(*rva, *size)) found.push_back(*data);
  }
  return found;
}

std::optional<std::u16string> ResourceModule::String(uint32_t id) const {
  // Strings are stored in blocks of 16 numbered from 1: id 100 is in block 100 / 16 + 1 = 7, slot
  // 100 % 16 = 4.
  const uint32_t block = (id >> 4) + 1;
  // Block names are 16-bit; without this test the cast below would cut a larger number and find an
  // unrelated block.
  if (block > 0xFFFF) return std::nullopt;
  auto data = Find(ResourceId(kStringTableType), ResourceId(static_cast<uint16_t>(block)));
  if (!data) return std::nullopt;
  uint64_t at = 0;
  // Slots vary in length and have no index, so the earlier ones are stepped over one by one. An
  // empty slot still takes its 2 length bytes, and a truncated slot before the wanted one fails
  // the lookup.
  for (uint32_t slot = 0; slot < 16; ++slot) {
    auto length = U16(*data, at);
    if (!length || at + 2 + uint64_t{*length} * 2 > data->size()) return std::nullopt;
    if (slot == (id & 15)) {
      std::u16string text(*length, u'\0');
      for (uint32_t i = 0; i < *length; ++i) text[i] = static_cast<char16_t>(*U16(*data, at + 2 + i * 2));
      return text;
    }
    at += 2 + uint64_t{*length} * 2;
  }
  return std::nullopt;
}

}  // namespace platform
