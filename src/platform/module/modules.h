#pragma once
// Resource modules opened as data files, under the system calls the player's code makes: a module
// handle is a parsed PE image; a null handle means the program's own resources.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/module/pe_resources.h"
#include "platform/sys/strings.h"

using HMODULE = const platform::ResourceModule*;
using HGLOBAL = const void*;

// A found resource: its bytes inside the module's image. Empty (false) when nothing was found.
struct HRSRC {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  bool found = false;
  explicit operator bool() const { return found; }
};

constexpr uint32_t DONT_RESOLVE_DLL_REFERENCES = 0x00000001;
constexpr uint32_t LOAD_LIBRARY_AS_DATAFILE = 0x00000002;
constexpr uint32_t LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE = 0x00000040;
constexpr uint32_t LOAD_LIBRARY_AS_IMAGE_RESOURCE = 0x00000020;

constexpr uint16_t RT_STRING = 6;
constexpr uint16_t RT_RCDATA = 10;

inline platform::ResourceId MAKEINTRESOURCEW(uint32_t id) {
  return platform::ResourceId(static_cast<uint16_t>(id));
}

// Opens a module for its resources only (nothing is executed, whatever the flags). A relative path
// is looked up in the module search path (by default the executable's folder) and then as given.
// Answers null when no regular file is found or it is not a PE image. Each call opens a new handle.
HMODULE LoadLibraryExW(const qvk_string& path, void* reserved, uint32_t flags);
HMODULE LoadLibraryW(const qvk_string& path);
// Closes a handle from LoadLibrary*; the program's own module (null) is never closed.
bool FreeLibrary(HMODULE module);

// The resource of this type and name (first language) in the module, or in the program's own
// resources when the module is null.
HRSRC FindResourceW(HMODULE module, const platform::ResourceId& name, const platform::ResourceId& type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
const void* LockResource(HGLOBAL data);
uint32_t SizeofResource(HMODULE module, HRSRC resource);

// Copies string-table entry `id` into `buffer` (at most bufferMax - 1 units and a terminating NUL)
// and answers the number of units copied; 0 when the entry is missing or empty.
int LoadStringW(HMODULE module, uint32_t id, char16_t* buffer, int bufferMax);

namespace platform {

// The program's own resources. The program installs them once at start-up (see resources/); until
// then, and after SetProgramModule(nullptr), lookups in them find nothing.
void SetProgramModule(std::unique_ptr<ResourceModule> module);
const ResourceModule* ProgramModule();

// Folders searched, in order, for a module named by a relative path. Defaults to the folder of the
// running executable.
void SetModuleSearchPath(std::vector<std::filesystem::path> folders);

// Reads a module from a regular file (never a device, pipe or folder) of at most kMaxModuleBytes.
// Null when the file is missing, unreadable, too large or malformed.
constexpr uint64_t kMaxModuleBytes = 512ull << 20;
std::unique_ptr<ResourceModule> OpenModuleFile(const std::filesystem::path& path);

}  // namespace platform
