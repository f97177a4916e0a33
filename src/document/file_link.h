#pragma once
// File links: the observable (path, id) values through which scene objects name their media.
//
// A link names a resource of a module when its path ends in ".dll" (any case): the id is then the
// resource id, of which only the low 16 bits are looked up. Otherwise it names a file, or more often
// an entry of the document's tables, where the id tells apart entries of one path. The pair is the key
// of every table of the resource manager and the resource cache.
//
// Stored forms (no class name or version precede either):
//   link value         path (wide string), id (i64)
//   named file link    name (wide string), u32 n, n link values, u32 v,
//                      v >= 1: u32 columns, u32 rows;  v >= 2: second link (wide string, i64);
//                      v >= 3: u8 premultiplied;  v >= 4: three f32 origin;  v >= 5: i32 atlas mode.
//   Fields a record does not carry keep their values; the link list is always replaced.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/byte_blob.h"
#include "core/media_param.h"
#include "core/undo.h"
#include "platform/math/d3dx_math.h"
#include "platform/sys/strings.h"

class DS_IOF_Archive;

// The table key of a link: ordered by the path's UTF-16 units (as unsigned values, a proper prefix
// first), then by the id as a signed 64-bit number (high half signed, low half unsigned).
using FileLinkKey = std::pair<qvk_string, int64_t>;

class DS_FileLink3 : public MediaParam {
 public:
  // Empty path, id 0.
  DS_FileLink3() = default;
  // A resource of a module (the form scene objects use for built-in media); the id is sign-extended.
  DS_FileLink3(const qvk_string& modulePath, int32_t resourceId) : path(modulePath), id(resourceId) {}
  // A file: the id is the file's modification time in whole seconds, 0 when the file cannot be
  // examined.
  explicit DS_FileLink3(const qvk_string& filePath);
  // A file record of the document tables: with a resource id, the blob's module and that id
  // (zero-extended); without one, the blob's name and 2^32 plus the next value of a process-wide 32-bit
  // counter that starts at 0 (ids above every 32-bit one, which stored links and tables use).
  explicit DS_FileLink3(const FileBlob& blob);
  // Copies path and id; listeners are not copied.
  DS_FileLink3(const DS_FileLink3& other) = default;
  // Copies path and id silently.
  DS_FileLink3& operator=(const DS_FileLink3& other);
  ~DS_FileLink3() override = default;

  // The lower-cased extension is exactly ".dll".
  bool IsModuleResource() const;
  // From the last '.' to the end with A-Z lowered; empty when the path has no '.'.
  qvk_string GetExtension() const;
  // After the last backslash; empty when there is none (a forward slash does not separate).
  qvk_string GetFileName() const;

  FileLinkKey Key() const { return {path, id}; }
  // The resource id as the module lookup uses it.
  uint16_t ResourceId() const { return static_cast<uint16_t>(static_cast<uint64_t>(id) & 0xFFFF); }

  qvk_string path;
  int64_t id = 0;
};

// Same path units (case-sensitive) and the same id.
inline bool operator==(const DS_FileLink3& a, const DS_FileLink3& b) {
  return a.path == b.path && a.id == b.id;
}

// An HLSL effect: a raw-data resource of a module (or bytes the project stored under the same key).
class DS_HLSLEffectFile : public DS_FileLink3 {
 public:
  using DS_FileLink3::DS_FileLink3;
  DS_HLSLEffectFile(const DS_HLSLEffectFile&) = default;
  DS_HLSLEffectFile& operator=(const DS_HLSLEffectFile&) = default;
};

// A .X mesh.
class DS_MeshFile : public DS_FileLink3 {
 public:
  using DS_FileLink3::DS_FileLink3;
  DS_MeshFile(const DS_MeshFile&) = default;
  DS_MeshFile& operator=(const DS_MeshFile&) = default;
};

// An image used as a texture, with its own undo control as its first listener.
class DS_ImageFileLink : public DS_FileLink3 {
 public:
  // The undo control of a link: its snapshot and history entries are (path, id) pairs.
  class UndoImage : public UndoCtrl {
   public:
    void OnParamDestroyed() override { link_ = nullptr; }
    // When the link's pair differs from the snapshot: the journal hand-off, then the snapshot follows.
    void OnParamChanged(MediaControl* sender) override;
    // Each exchanges the snapshot with the history entry at the cursor (when there is one), writes the
    // snapshot back into the link directly and tells the link's listeners, this control as sender.
    void Undo() override;
    void Redo() override;
    void PushUndoStep() override { history_.Push(snapshot_); }

    const FileLinkKey& Snapshot() const { return snapshot_; }
    const UndoHistory<FileLinkKey>& History() const { return history_; }

   private:
    friend class DS_ImageFileLink;
    void WriteBack();

    DS_FileLink3* link_ = nullptr;
    FileLinkKey snapshot_{};
    UndoHistory<FileLinkKey> history_;
  };

  DS_ImageFileLink() { AttachUndo(); }
  DS_ImageFileLink(const qvk_string& modulePath, int32_t resourceId) : DS_FileLink3(modulePath, resourceId) {
    AttachUndo();
  }
  explicit DS_ImageFileLink(const qvk_string& filePath) : DS_FileLink3(filePath) { AttachUndo(); }
  explicit DS_ImageFileLink(const FileBlob& blob) : DS_FileLink3(blob) { AttachUndo(); }
  // A link with exactly this path and id.
  static DS_ImageFileLink FromKey(const FileLinkKey& key);
  // The copy takes path and id and gets a fresh undo control.
  explicit DS_ImageFileLink(const DS_FileLink3& other) : DS_FileLink3(other) { AttachUndo(); }
  DS_ImageFileLink(const DS_ImageFileLink& other) : DS_FileLink3(other) { AttachUndo(); }
  // Path and id copied silently; the undo snapshot follows.
  DS_ImageFileLink& operator=(const DS_ImageFileLink& other);
  ~DS_ImageFileLink() override { RemoveListener(&undo); }

  // An editing command that would replace the path; it never changes the link here.
  void PerformAction(int action, MediaControl* sender) override {}

  UndoImage undo;

 private:
  void AttachUndo();
};

// A named list of image links with the values that say how the images are cut and animated.
class DS_NamedFileLinkData {
 public:
  // An empty list and the defaults.
  DS_NamedFileLinkData() = default;
  // The given list; the name is the file-name part of the first link's path.
  explicit DS_NamedFileLinkData(std::vector<DS_ImageFileLink> list);
  // Copies every field into this value's own inner parameters (no listeners copied).
  DS_NamedFileLinkData(const DS_NamedFileLinkData& other);
  // Copies every field silently; the inner parameters' undo snapshots follow.
  DS_NamedFileLinkData& operator=(const DS_NamedFileLinkData& other);
  ~DS_NamedFileLinkData() = default;

  MediaParamTB<qvk_string> name;
  std::vector<DS_ImageFileLink> links;
  // The images are atlases of columns x rows cells.
  uint32_t columns = 1;
  uint32_t rows = 1;
  // A further link; records older than version 2 make it the first link of the list.
  qvk_string secondPath;
  int64_t secondId = 0;
  // The images already carry premultiplied alpha.
  bool premultiplied = false;
  // Origin of the picture relative to the quad centre, in image pixels.
  MediaParamT<D3DXVECTOR3> origin{D3DXVECTOR3(0.0f, 0.0f, 0.0f)};
  // 0: cells stepped at the source's frame speed; 1: one random cell per particle; else no cells.
  MediaParamT<int> atlasMode{-1};
  // The version written with the record.
  int version = 5;
};

// Named file links compare by their image links only: count, then each link's path and id.
template <>
struct MediaValueTraits<DS_NamedFileLinkData> {
  static bool Equal(const DS_NamedFileLinkData& a, const DS_NamedFileLinkData& b);
};

// The observable, undoable named list of image links.
class DS_NamedFileLink : public MediaParamT<DS_NamedFileLinkData> {
 public:
  using MediaParamT<DS_NamedFileLinkData>::MediaParamT;
};

// Assigns the links [first, last) to `links`: the entries it already has are copied over (silently,
// each undo snapshot following), surplus entries are destroyed and missing ones appended.
template <class Iterator>
void AssignImageFileLinkVector(std::vector<DS_ImageFileLink>& links, Iterator first, Iterator last) {
  auto out = links.begin();
  for (; first != last && out != links.end(); ++first, ++out) *out = *first;
  if (first == last) {
    links.erase(out, links.end());
    return;
  }
  for (; first != last; ++first) links.emplace_back(*first);
}

// Read a link value record into `link`: path and id are assigned directly, nobody is told. A path
// stored with length 0 leaves the path as it was.
void ReadFileLink(DS_IOF_Archive& archive, DS_FileLink3& link);
void ReadImageFileLink(DS_IOF_Archive& archive, DS_ImageFileLink& link);
// A count, then that many link values, each appended as a new link; the vector is emptied first.
void ReadImageFileLinkVector(DS_IOF_Archive& archive, std::vector<DS_ImageFileLink>& links);
// Reads a named-file-link record into an existing value.
void ReadNamedFileLinkData(DS_IOF_Archive& archive, DS_NamedFileLinkData& data);
