/*
 * Serves Windows-style module and resource calls from PE files parsed in memory. Loading turns a
 * path into a heap-allocated ResourceModule whose raw pointer is the handle, so each handle needs
 * one FreeLibrary. Resource lookups go to the given handle or, for null, to the program module
 * held under a mutex in State(). What they return points into that module's image and lasts only
 * as long as the module.
 */
#include "platform/module/modules.h"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "platform/module/file_bytes.h"

namespace platform {
namespace {

struct ModuleState {
  std::mutex mutex;
  std::unique_ptr<ResourceModule> program;
  std::vector<std::filesystem::path> searchPath;
  bool searchPathSet = false;
};

// Built on first use, so other files' static initialisers may already call in here.
ModuleState& State() {
  static ModuleState state;
  return state;
}

// An unreadable link gives an empty path, which LoadLibraryExW skips.
std::filesystem::path ExecutableFolder() {
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : exe.parent_path();
}

// Returns a copy, so the files are opened without holding the lock.
std::vector<std::filesystem::path> SearchPath() {
  ModuleState& state = State();
  std::lock_guard lock(state.mutex);
  // The flag, not emptiness, decides: an empty list that was set stays empty.
  if (!state.searchPathSet) {
    state.searchPath = {ExecutableFolder()};
    state.searchPathSet = true;
  }
  return state.searchPath;
}

}  // namespace

void SetProgramModule(std::unique_ptr<ResourceModule> module) {
  std::lock_guard lock(State().mutex);
  State().program = std::move(module);
}

// The lock covers only fetching the pointer; replacing the program module destroys the one it
// points to.
const ResourceModule* ProgramModule() {
  std::lock_guard lock(State().mutex);
  return State().program.get();
}

void SetModuleSearchPath(std::vector<std::filesystem::path> folders) {
  std::lock_guard lock(State().mutex);
  State().searchPath = std::move(folders);
  State().searchPathSet = true;
}

std::unique_ptr<ResourceModule> OpenModuleFile(const std::filesystem::path& path) {
  auto bytes = ReadRegularFile(path, kMaxModuleBytes);
  if (!bytes) return nullptr;
  // Only a format error becomes null; other exceptions, such as a failed allocation, pass through.
  try {
    return std::make_unique<ResourceModule>(std::move(*bytes));
  } catch (const ModuleFormatError&) {
    return nullptr;
  }
}

}  // namespace platform

HMODULE LoadLibraryExW(const qvk_string& path, void* /*reserved*/, uint32_t /*flags*/) {
  if (path.empty()) return nullptr;
  const std::filesystem::path given = platform::PathFromWide(path);
  std::unique_ptr<platform::ResourceModule> module;
  if (given.is_relative()) {
    for (const auto& folder : platform::SearchPath()) {
      if (folder.empty()) continue;
      module = platform::OpenModuleFile(folder / given);
      // A folder whose file is missing or malformed does not end the search.
      if (module) break;
    }
  }
  if (!module) module = platform::OpenModuleFile(given);
  return module.release();
}

HMODULE LoadLibraryW(const qvk_string& path) {
  return LoadLibraryExW(path, nullptr, 0);
}

bool FreeLibrary(HMODULE module) {
  if (module == nullptr) return false;
  delete module;
  return true;
}

HRSRC FindResourceW(HMODULE module, const platform::ResourceId& name, const platform::ResourceId& type) {
  const platform::ResourceModule* source = module != nullptr ? module : platform::ProgramModule();
  if (source == nullptr) return {};
  auto data = source->Find(type, name);
  if (!data) return {};
  // An empty resource has null data and size 0, so only the flag tells it from a missing one.
  return HRSRC{data->data(), static_cast<uint32_t>(data->size()), true};
}

HGLOBAL LoadResource(HMODULE /*module*/, HRSRC resource) {
  return resource ? resource.data : nullptr;
}

const void* LockResource(HGLOBAL data) {
  return data;
}

uint32_t SizeofResource(HMODULE /*module*/, HRSRC resource) {
  return resource ? resource.size : 0;
}

int LoadStringW(HMODULE module, uint32_t id, char16_t* buffer, int bufferMax) {
  if (buffer == nullptr || bufferMax <= 0) return 0;
  buffer[0] = u'\0';
  const platform::ResourceModule* source = module != nullptr ? module : platform::ProgramModule();
  if (source == nullptr) return 0;
  auto text = source->String(id);
  if (!text) return 0;
  // Longer text is cut: with bufferMax 5, a 9-unit string gives 4 units and the NUL in buffer[4].
  const auto count = static_cast<int>(std::min<size_t>(text->size(), static_cast<size_t>(bufferMax - 1)));
  std::copy_n(text->begin(), count, buffer);
  buffer[count] = u'\0';
  return count;
}
