#pragma once
// Reads the resource section of a PE image (a DLL or EXE, 32- or 64-bit) held in memory, the way
// the system's loader serves a module opened as a data file: resources by type and name (each a
// number or a string), the first language of each, and string tables in their 16-string blocks.
// Every read of the image is bounds-checked: a malformed image fails to open or finds nothing.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Thrown when bytes are not a PE image with a readable resource section.
class ModuleFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A resource type or name: a 16-bit number, or a string compared without regard to ASCII case.
// A string of the form "#123" means the number 123, as the system's lookup reads it.
class ResourceId {
 public:
  ResourceId(uint16_t number) : number_(number), isNumber_(true) {}  // NOLINT: implicit like MAKEINTRESOURCE
  ResourceId(std::u16string_view name);                              // NOLINT: implicit like a wide literal
  ResourceId(const char16_t* name) : ResourceId(std::u16string_view(name)) {}  // NOLINT

  bool IsNumber() const { return isNumber_; }
  uint16_t Number() const { return number_; }
  const std::u16string& Name() const { return name_; }

 private:
  uint16_t number_ = 0;
  bool isNumber_ = false;
  std::u16string name_;
};

class ResourceModule {
 public:
  // Parses the headers and locates the resource section; throws ModuleFormatError.
  // An image without a resource section opens and holds no resources.
  explicit ResourceModule(std::vector<uint8_t> image);

  // The data of the resource of this type and name in its first language, or nothing when the
  // module has no such resource or its directory entries are malformed.
  std::optional<std::span<const uint8_t>> Find(const ResourceId& type, const ResourceId& name) const;

  // The data of every resource of this type (first language of each), in the module's directory order;
  // entries that are malformed or empty are left out.
  std::vector<std::span<const uint8_t>> AllOfType(const ResourceId& type) const;

  // String-table entry `id` (block id / 16 + 1, slot id % 16); nothing when the block is missing
  // or malformed. An empty entry gives an empty string.
  std::optional<std::u16string> String(uint32_t id) const;

  std::span<const uint8_t> Bytes() const { return image_; }

 private:
  struct Section {
    uint32_t virtualAddress;
    uint32_t virtualSize;
    uint32_t rawOffset;
    uint32_t rawSize;
  };

  std::optional<std::span<const uint8_t>> MapRva(uint32_t rva, uint32_t size) const;
  std::optional<uint32_t> FindEntry(uint32_t directoryOffset, const ResourceId* id, bool wantDirectory) const;
  bool NameMatches(uint32_t nameOffset, const std::u16string& name) const;

  std::vector<uint8_t> image_;
  std::vector<Section> sections_;
  std::span<const uint8_t> resources_;  // the resource directory's bytes, empty when there is none
};

}  // namespace platform
