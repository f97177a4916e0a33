#include "document/project_loader.h"

#include "core/archive.h"
#include "core/resource_buffer.h"
#include "core/string_helpers.h"
#include "document/doc_res_manager.h"
#include "render/context_slots.h"
#include "render/losable.h"

namespace {

void ThrowIfFailed(const DS_IOF_Archive& archive) {
  if (archive.stream->Failed()) throw DS_Error{kWrongFormatMessage};
}

std::unique_ptr<DS_SlideShow_Light> ReadSlideShow(DS_IOF_Archive& archive) {
  return archive.ReadFixedRecord(&DS_SlideShow_Light::ReadBody);
}

std::unique_ptr<DS_DocResManager> ReadDocResManager(DS_IOF_Archive& archive) {
  return archive.ReadFixedRecord(&DS_DocResManager::Read);
}

}  // namespace

std::unique_ptr<DS_SlideShow_Light> ReadProject(ResourceBuffer& source, bool compareVersion) {
  DS_IOF_Archive archive(&source);
  // Device-losable objects built while the project is read belong to the resource manager read for it.
  LosableReadScope losables;
  qvk_string version;
  archive.stream->ReadWString(version);
  if (compareVersion && version != kProjectVersionString) throw DS_Error{kOutdatedFormatMessage};
  uint32_t reserved = 0;
  archive.stream->ReadULong(reserved);
  std::unique_ptr<DS_SlideShow_Light> root = ReadSlideShow(archive);
  ThrowIfFailed(archive);
  if (QVK_DocResManager* previous = CurrentDocumentSlot()) {
    delete previous;
    SetCurrentDocumentSlot(nullptr);
  }
  std::unique_ptr<DS_DocResManager> manager = ReadDocResManager(archive);
  ThrowIfFailed(archive);
  SetCurrentDocumentSlot(manager.release());
  losables.HandOver(*CurrentDocumentSlot());
  return root;
}

std::unique_ptr<DS_SlideShow_Light> LoadProjectFile(const qvk_string& path) {
  ResourceBuffer source;
  if (!source.OpenFile(std::u16string_view(path))) throw kCannotOpenSource;
  if (GetLowerCaseExtension(path) == u".qyz") throw DS_Error{kUnsupportedFormatMessage};
  return ReadProject(source, true);
}

std::unique_ptr<DS_SlideShow_Light> LoadProjectFromMemory(std::span<const uint8_t> bytes) {
  if (bytes.empty()) throw kCannotOpenSource;
  ResourceBuffer source;
  source.SetMemory(bytes);
  return ReadProject(source, false);
}
