#include "document/file_link.h"

#include <sys/stat.h>

#include "core/archive.h"
#include "core/string_helpers.h"

namespace {

// Identity numbers of links made from unnamed-resource file records, process-wide: counted unsigned, so that
// they wrap round rather than overflow (what was stored under a number goes long before it comes round again).
uint32_t nextBlobLinkNumber = 0;
// Where those numbers start among the ids: past every 32-bit value, where the ids stored in project files (counted
// numbers and file times, 32-bit) never lie, so that such a link never names a picture the document read.
constexpr int64_t kBlobLinkIdBase = int64_t{1} << 32;

}  // namespace

DS_FileLink3::DS_FileLink3(const qvk_string& filePath) : path(filePath) {
  struct stat status {};
  if (!filePath.empty() && ::stat(platform::PathFromWide(filePath).c_str(), &status) == 0)
    id = static_cast<int64_t>(status.st_mtime);
}

DS_FileLink3::DS_FileLink3(const FileBlob& blob) {
  if (blob.resourceId != 0) {
    path = blob.moduleName;
    id = static_cast<int64_t>(static_cast<uint64_t>(blob.resourceId));
  } else {
    path = blob.name;
    id = kBlobLinkIdBase + nextBlobLinkNumber++;
  }
}

DS_FileLink3& DS_FileLink3::operator=(const DS_FileLink3&) = default;

qvk_string DS_FileLink3::GetExtension() const {
  const size_t dot = path.rfind(u'.');
  if (dot == qvk_string::npos) return {};
  qvk_string extension = path.substr(dot);
  for (char16_t& unit : extension) unit = platform::AsciiLower(unit);
  return extension;
}

bool DS_FileLink3::IsModuleResource() const {
  return GetExtension() == u".dll";
}

qvk_string DS_FileLink3::GetFileName() const {
  const size_t slash = path.rfind(u'\\');
  return slash == qvk_string::npos ? qvk_string() : path.substr(slash + 1);
}

// --- image links and their undo ---

DS_ImageFileLink DS_ImageFileLink::FromKey(const FileLinkKey& key) {
  DS_ImageFileLink link;
  link.path = key.first;
  link.id = key.second;
  link.undo.OnParamChanged(nullptr);
  return link;
}

void DS_ImageFileLink::AttachUndo() {
  undo.link_ = this;
  AddListener(&undo);
  undo.OnParamChanged(nullptr);
}

DS_ImageFileLink& DS_ImageFileLink::operator=(const DS_ImageFileLink& other) {
  DS_FileLink3::operator=(other);
  undo.OnParamChanged(nullptr);
  return *this;
}

void DS_ImageFileLink::UndoImage::OnParamChanged(MediaControl* sender) {
  if (link_ == nullptr || (link_->path == snapshot_.first && link_->id == snapshot_.second)) return;
  HandOffToJournal(sender);
  snapshot_ = link_->Key();
}

void DS_ImageFileLink::UndoImage::Undo() {
  if (FileLinkKey* entry = history_.StepOlder()) std::swap(snapshot_, *entry);
  WriteBack();
}

void DS_ImageFileLink::UndoImage::Redo() {
  if (FileLinkKey* entry = history_.StepNewer()) std::swap(snapshot_, *entry);
  WriteBack();
}

void DS_ImageFileLink::UndoImage::WriteBack() {
  if (link_ == nullptr) return;
  link_->path = snapshot_.first;
  link_->id = snapshot_.second;
  link_->NotifyListeners(this);
}

// --- named file links ---

DS_NamedFileLinkData::DS_NamedFileLinkData(std::vector<DS_ImageFileLink> list) : links(std::move(list)) {
  if (!links.empty()) name.value = links.front().GetFileName();
}

DS_NamedFileLinkData::DS_NamedFileLinkData(const DS_NamedFileLinkData&) = default;

DS_NamedFileLinkData& DS_NamedFileLinkData::operator=(const DS_NamedFileLinkData&) = default;

bool MediaValueTraits<DS_NamedFileLinkData>::Equal(const DS_NamedFileLinkData& a, const DS_NamedFileLinkData& b) {
  if (a.links.size() != b.links.size()) return false;
  for (size_t i = 0; i < a.links.size(); ++i)
    if (!(a.links[i] == b.links[i])) return false;
  return true;
}

// --- records ---

void ReadFileLink(DS_IOF_Archive& archive, DS_FileLink3& link) {
  archive.stream->ReadWString(link.path);
  archive.stream->ReadInt64(link.id);
}

void ReadImageFileLink(DS_IOF_Archive& archive, DS_ImageFileLink& link) {
  ReadFileLink(archive, link);
}

namespace {

// Smallest stored link value: an empty wide string (three markers and a length byte) and the id.
constexpr uint32_t kMinLinkValueBytes = 4 + 8;

}  // namespace

void ReadImageFileLinkVector(DS_IOF_Archive& archive, std::vector<DS_ImageFileLink>& links) {
  links.clear();
  ReadCountedInto(archive, links, kMinLinkValueBytes, [&archive] {
    DS_ImageFileLink link;
    ReadImageFileLink(archive, link);
    return link;
  });
}

void ReadNamedFileLinkData(DS_IOF_Archive& archive, DS_NamedFileLinkData& data) {
  DS_IOF_Virtual& in = *archive.stream;
  qvk_string name = data.name.value;
  in.ReadWString(name);
  data.name.SetValue(name);
  ReadImageFileLinkVector(archive, data.links);
  uint32_t version = 0;
  in.ReadULong(version);
  if (in.Failed()) return;
  if (version >= 1) {
    in.ReadULong(data.columns);
    in.ReadULong(data.rows);
  }
  if (version >= 2) {
    in.ReadWString(data.secondPath);
    in.ReadInt64(data.secondId);
  } else if (!data.links.empty()) {
    // Older records carry no second link: it follows the first image. With no image at all it keeps
    // the value it had.
    data.secondPath = data.links.front().path;
    data.secondId = data.links.front().id;
  }
  if (version >= 3) in.ReadBool(data.premultiplied);
  if (version >= 4) {
    D3DXVECTOR3 origin = data.origin.value;
    in.ReadFloat(origin.x);
    in.ReadFloat(origin.y);
    in.ReadFloat(origin.z);
    data.origin.SetValue(origin);
  }
  if (version >= 5) {
    int atlasMode = data.atlasMode.value;
    in.ReadInt(atlasMode);
    data.atlasMode.SetValue(atlasMode);
  }
}
