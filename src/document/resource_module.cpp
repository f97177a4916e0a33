#include "document/resource_module.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>

#include "core/byte_blob.h"
#include "core/string_helpers.h"

namespace {

// File name -> module, for the life of the process. Held through a pointer that is never freed, so
// that the modules stay reachable (and open) until the very end.
std::map<qvk_string, HMODULE>& ModuleCache() {
  static auto* cache = new std::map<qvk_string, HMODULE>();
  return *cache;
}

}  // namespace

HMODULE LoadModuleCached(const qvk_string& path) {
  const qvk_string fileName = FileNameFromPath(path);
  auto& cache = ModuleCache();
  if (const auto it = cache.find(fileName); it != cache.end()) return it->second;
  HMODULE module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE);
  if (module != nullptr) {
    cache.emplace(fileName, module);
  } else if (IsOwnResourceModule(path)) {
    // Without its own module the player still plays, but every object that draws with the module's effects,
    // pictures or meshes draws nothing: say so once, so that a missing file is not taken for a broken show.
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true)) {
      std::fprintf(stderr,
                   "common_res.dll: the player's own resource module is missing beside the program or cannot be "
                   "read; objects that draw with its effects, pictures and meshes draw nothing\n");
    }
  }
  return module;
}

bool IsOwnResourceModule(std::u16string_view path) {
  static constexpr std::u16string_view kOwnModule = u"common_res.dll";
  const qvk_string name = FileNameFromPath(path);
  return std::equal(name.begin(), name.end(), kOwnModule.begin(), kOwnModule.end(),
                    [](char16_t a, char16_t b) { return (a >= u'A' && a <= u'Z' ? a + (u'a' - u'A') : a) == b; });
}

std::optional<std::span<const uint8_t>> FindModuleResource(HMODULE module, uint32_t id,
                                                           const platform::ResourceId& type) {
  const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id & 0xFFFF), type);
  if (!resource) return std::nullopt;
  const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(module, resource)));
  if (bytes == nullptr) return std::nullopt;
  return std::span<const uint8_t>(bytes, SizeofResource(module, resource));
}

void InstallResourceModuleLookup() {
  core::SetResourceLookup([](std::u16string_view moduleName, uint16_t id, core::ResourceType type,
                             core::ModuleAccess access) -> std::optional<std::span<const uint8_t>> {
    const platform::ResourceId resourceType =
        type.name.empty() ? platform::ResourceId(type.number) : platform::ResourceId(type.name);
    const qvk_string name(moduleName);
    if (access == core::ModuleAccess::Cached) return FindModuleResource(LoadModuleCached(name), id, resourceType);
    // Opened by name for this lookup alone; the bytes stay valid until the next such lookup.
    static std::unique_ptr<const platform::ResourceModule> openedByName;
    openedByName.reset(LoadLibraryW(name));
    return FindModuleResource(openedByName.get(), id, resourceType);
  });
}
