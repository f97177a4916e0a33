#pragma once
// Resource modules as the document layer reaches them: the process-wide module cache, resource lookup
// by type and id in a module or in the program's own resources, and the hook that lets file records
// of the archive fill their bytes from a module.
//
// Modules are opened as data by the platform's PE resource reader (never loaded as code, regular
// files only): a name that is not a readable resource module simply gives no module. A null module
// handle stands for the program's own resources.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/module/modules.h"
#include "platform/sys/strings.h"

// The resource type of images, image packages, image lists and meshes.
inline const platform::ResourceId& DdsResourceType() {
  static const platform::ResourceId type(u"DDS");
  return type;
}

// The module of `path`, cached under the path's file name (after the last '\' or '/', compared
// exactly). Only modules that opened are kept, and they stay open for the life of the process; a
// module that could not be opened is tried again on the next call. Null when it cannot be opened.
HMODULE LoadModuleCached(const qvk_string& path);

// True when `path` names the program's own resource module "common_res.dll" (its file name, ASCII case
// ignored).
bool IsOwnResourceModule(std::u16string_view path);

// The bytes of resource `id` (its low 16 bits) of `type` in `module`, or in the program's own
// resources when `module` is null; nothing when there is no such resource.
std::optional<std::span<const uint8_t>> FindModuleResource(HMODULE module, uint32_t id,
                                                           const platform::ResourceId& type);

// Installs the lookup behind FileBlob::LoadFromModule: "DDS" then raw data through the module cache,
// then "DDS" in the module opened by name. Call once at start-up.
void InstallResourceModuleLookup();
