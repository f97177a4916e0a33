#pragma once
// Writes small PE images with a resource section, byte by byte, for the module reader's tests. It is
// written from the file format itself, independently of the reader, so the two cannot share a
// mistake; the reader is also checked against images made by the real PE tools.
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace testing_pe {

using Key = std::variant<uint16_t, std::u16string>;  // a number or a name

struct Resource {
  Key type;
  Key name;
  uint16_t language = 0x409;
  std::vector<uint8_t> data;
};

inline void Put16(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  out[at] = static_cast<uint8_t>(value);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void Put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint32_t Align(uint32_t value, uint32_t to) {
  return (value + to - 1) / to * to;
}

// The resource section's bytes, to be mapped at `sectionRva`. Directories first (named entries
// before numbered ones, as the format orders them), then data entries, name strings and data.
inline std::vector<uint8_t> BuildResourceSection(const std::vector<Resource>& resources, uint32_t sectionRva) {
  struct KeyLess {
    bool operator()(const Key& a, const Key& b) const {
      if (a.index() != b.index()) return a.index() > b.index();  // names (index 1) first
      return a < b;
    }
  };
  std::map<Key, std::map<Key, std::map<uint16_t, const Resource*>, KeyLess>, KeyLess> tree;
  for (const Resource& r : resources) tree[r.type][r.name][r.language] = &r;

  // Pass 1: sizes and offsets.
  uint32_t directoryBytes = 16 + 8 * static_cast<uint32_t>(tree.size());
  size_t leafCount = 0;
  std::vector<const Key*> names;
  for (auto& [type, byName] : tree) {
    if (type.index() == 1) names.push_back(&type);
    directoryBytes += 16 + 8 * static_cast<uint32_t>(byName.size());
    for (auto& [name, byLanguage] : byName) {
      if (name.index() == 1) names.push_back(&name);
      directoryBytes += 16 + 8 * static_cast<uint32_t>(byLanguage.size());
      leafCount += byLanguage.size();
    }
  }
  const uint32_t dataEntriesAt = directoryBytes;
  uint32_t stringsAt = dataEntriesAt + 16 * static_cast<uint32_t>(leafCount);
  uint32_t stringBytes = 0;
  for (const Key* k : names) stringBytes += 2 + 2 * static_cast<uint32_t>(std::get<1>(*k).size());
  uint32_t dataAt = Align(stringsAt + stringBytes, 8);
  uint32_t total = dataAt;
  for (const Resource& r : resources) total = Align(total + static_cast<uint32_t>(r.data.size()), 8);

  std::vector<uint8_t> out(total, 0);
  uint32_t nextDirectory = 0;
  uint32_t nextDataEntry = dataEntriesAt;
  uint32_t nextString = stringsAt;
  uint32_t nextData = dataAt;

  auto writeDirectoryHeader = [&](uint32_t at, uint32_t namedCount, uint32_t idCount) {
    Put16(out, at + 12, namedCount);
    Put16(out, at + 14, idCount);
  };
  auto writeKey = [&](uint32_t at, const Key& key) {
    if (key.index() == 0) {
      Put32(out, at, std::get<0>(key));
      return;
    }
    const auto& text = std::get<1>(key);
    Put32(out, at, 0x80000000u | nextString);
    Put16(out, nextString, static_cast<uint32_t>(text.size()));
    for (size_t i = 0; i < text.size(); ++i) Put16(out, nextString + 2 + 2 * i, text[i]);
    nextString += 2 + 2 * static_cast<uint32_t>(text.size());
  };
  auto countNamed = [](const auto& map) {
    uint32_t n = 0;
    for (auto& entry : map) n += entry.first.index() == 1 ? 1 : 0;
    return n;
  };

  // Breadth by level: root, then each type directory, then each name directory.
  const uint32_t root = nextDirectory;
  nextDirectory += 16 + 8 * static_cast<uint32_t>(tree.size());
  writeDirectoryHeader(root, countNamed(tree), static_cast<uint32_t>(tree.size()) - countNamed(tree));
  uint32_t typeIndex = 0;
  for (auto& [type, byName] : tree) {
    const uint32_t typeDirectory = nextDirectory;
    nextDirectory += 16 + 8 * static_cast<uint32_t>(byName.size());
    writeKey(root + 16 + 8 * typeIndex, type);
    Put32(out, root + 16 + 8 * typeIndex + 4, 0x80000000u | typeDirectory);
    writeDirectoryHeader(typeDirectory, countNamed(byName),
                         static_cast<uint32_t>(byName.size()) - countNamed(byName));
    uint32_t nameIndex = 0;
    for (auto& [name, byLanguage] : byName) {
      const uint32_t nameDirectory = nextDirectory;
      nextDirectory += 16 + 8 * static_cast<uint32_t>(byLanguage.size());
      writeKey(typeDirectory + 16 + 8 * nameIndex, name);
      Put32(out, typeDirectory + 16 + 8 * nameIndex + 4, 0x80000000u | nameDirectory);
      writeDirectoryHeader(nameDirectory, 0, static_cast<uint32_t>(byLanguage.size()));
      uint32_t languageIndex = 0;
      for (auto& [language, resource] : byLanguage) {
        Put32(out, nameDirectory + 16 + 8 * languageIndex, language);
        Put32(out, nameDirectory + 16 + 8 * languageIndex + 4, nextDataEntry);
        Put32(out, nextDataEntry, sectionRva + nextData);
        Put32(out, nextDataEntry + 4, static_cast<uint32_t>(resource->data.size()));
        std::copy(resource->data.begin(), resource->data.end(), out.begin() + nextData);
        nextData = Align(nextData + static_cast<uint32_t>(resource->data.size()), 8);
        nextDataEntry += 16;
        ++languageIndex;
      }
      ++nameIndex;
    }
    ++typeIndex;
  }
  return out;
}

// Offsets of the fields that tests corrupt.
struct Layout {
  uint32_t peOffset = 0x80;
  uint32_t optionalHeader = 0;
  uint32_t resourceDirectoryEntry = 0;  // RVA, then size
  uint32_t sectionTable = 0;
  uint32_t sectionRaw = 0;  // file offset of the resource section
  uint32_t sectionRva = 0x1000;
};

// A whole PE image (PE32, or PE32+ when `wide`) whose only section is the resource section.
inline std::vector<uint8_t> BuildImage(const std::vector<Resource>& resources, bool wide,
                                       Layout* layout = nullptr) {
  Layout l;
  const uint32_t optionalSize = wide ? 240 : 224;
  l.optionalHeader = l.peOffset + 24;
  l.resourceDirectoryEntry = l.optionalHeader + (wide ? 112 : 96) + 16;
  l.sectionTable = l.optionalHeader + optionalSize;
  l.sectionRaw = Align(l.sectionTable + 40, 0x200);
  const std::vector<uint8_t> section = BuildResourceSection(resources, l.sectionRva);
  const uint32_t rawSize = Align(static_cast<uint32_t>(section.size()), 0x200);

  std::vector<uint8_t> out(l.sectionRaw + rawSize, 0);
  out[0] = 'M';
  out[1] = 'Z';
  Put32(out, 0x3C, l.peOffset);
  Put32(out, l.peOffset, 0x00004550);
  Put16(out, l.peOffset + 4, wide ? 0x8664 : 0x14C);  // machine
  Put16(out, l.peOffset + 6, 1);                      // one section
  Put16(out, l.peOffset + 20, optionalSize);
  Put16(out, l.peOffset + 22, 0x2102);  // DLL, executable image
  Put16(out, l.optionalHeader, wide ? 0x20B : 0x10B);
  Put32(out, l.optionalHeader + (wide ? 108 : 92), 16);  // data directory count
  Put32(out, l.resourceDirectoryEntry, l.sectionRva);
  Put32(out, l.resourceDirectoryEntry + 4, static_cast<uint32_t>(section.size()));
  const char name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
  std::copy(name, name + 8, out.begin() + l.sectionTable);
  Put32(out, l.sectionTable + 8, static_cast<uint32_t>(section.size()));
  Put32(out, l.sectionTable + 12, l.sectionRva);
  Put32(out, l.sectionTable + 16, rawSize);
  Put32(out, l.sectionTable + 20, l.sectionRaw);
  std::copy(section.begin(), section.end(), out.begin() + l.sectionRaw);
  if (layout != nullptr) *layout = l;
  return out;
}

// A string-table block: 16 entries, each a 16-bit length and that many UTF-16 units.
inline std::vector<uint8_t> StringBlock(const std::map<int, std::u16string>& entries) {
  std::vector<uint8_t> out;
  for (int slot = 0; slot < 16; ++slot) {
    auto it = entries.find(slot);
    const std::u16string text = it == entries.end() ? std::u16string() : it->second;
    out.push_back(static_cast<uint8_t>(text.size()));
    out.push_back(static_cast<uint8_t>(text.size() >> 8));
    for (char16_t c : text) {
      out.push_back(static_cast<uint8_t>(c));
      out.push_back(static_cast<uint8_t>(c >> 8));
    }
  }
  return out;
}

}  // namespace testing_pe
