#pragma once
// DS_AudioFile: one entry of a document's background playlist, usually with the audio file's bytes
// stored in the project. Before the playlist starts, each entry writes its bytes to a file of its own
// in the player's private temporary folder and from then on names that file.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/byte_blob.h"
#include "core/iof_item.h"
#include "core/media_param.h"
#include "core/safe_ptr.h"
#include "core/scaled_param.h"
#include "platform/sys/private_folders.h"
#include "platform/sys/strings.h"

class DS_IOF_Archive;

namespace document {

// The file names given out in one folder, so that no two users get the same one: a name given before is
// numbered before its extension ("a-2.ogg", "a-3.ogg"...) with the first number whose name is still free.
// Each name remembers where its numbers stopped, so that n users of one name cost n steps rather than the
// n * n / 2 of trying every number from 2 again (a playlist or a slide that stores ten thousand tracks of
// one name).
class UniqueNames {
 public:
  // `name` itself when it was not given before, else its first free numbered form; the name returned is
  // given from then on.
  qvk_string Take(std::u16string_view name);
  // A name Take gave is free again (its file is gone): Take may give it once more, so that users that come and go
  // (the copies of a slide's sounds, made again each time the slide is built) keep as many names as live at once.
  void Release(const qvk_string& given);

 private:
  std::unordered_set<qvk_string> given_;
  // The next number to try for a name that was given before.
  std::unordered_map<qvk_string, int> next_;
  // The numbered names given and not released: the name each numbers, and its number.
  std::unordered_map<qvk_string, std::pair<qvk_string, int>> numbered_;
};

}  // namespace document

class DS_AudioFile : public DS_IOF_Item {
 public:
  // Volume 100 percent (factor 1.0), both floats 0, no label, no file.
  DS_AudioFile();

  // Record fields after the class name and version: label; the embedded file (byte blob, whose name is
  // the stored path); from version 2 the volume percent (notified when it differs); from version 3
  // two floats, stored silently.
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  // When the entry holds bytes: an existing regular file at the stored path is kept and the bytes dropped;
  // otherwise the bytes go to a new file in the private temporary folder, named by the last component
  // of the stored path (either separator; an empty, "." or ".." component takes a fixed name), and the
  // entry names that file from then on. The file is created afresh (never through a link). Where there is no
  // private folder, or the file cannot be written whole (a full disk, a quota), the entry names no file from
  // then on (the playlist passes over it), the bytes are dropped, and a line on stderr names the track and says
  // why; nothing is named after a file of the shared temporary folder. With `names`, the names already given to
  // other entries: a name given before is numbered before its extension until it is free ("a-2.ogg").
  // Bytes that lie in the project file are read for it; where the file no longer holds them, the entry is passed
  // over in the same way, with a line that says so.
  void ExtractToTempFile(document::UniqueNames* names = nullptr);
  // The same with the entry's bytes read already (ReadBytes).
  void ExtractToTempFile(std::span<const uint8_t> bytes, document::UniqueNames* names);
  // The entry's bytes; nothing, with the entry passed over as above, when they cannot be read.
  std::optional<SharedBytes> ReadBytes();

  // The volume percent as a factor (percent x 0.01).
  float VolumeFactor() const { return volume.result; }
  // The file to play: the stored path, or after extraction the extracted file.
  const qvk_string& Path() const { return file.name; }

  UINTSclaleTo<float> volume;
  MediaParamT<float> first;
  MediaParamT<float> second;
  qvk_string label;
  ByteBlob file;

 private:
  // Passes over the entry from now on (it names no file and holds no bytes), with the line that says `why`.
  void Skip(const std::string& why);
};

// One playlist entry as the document root stores it: class name and version (neither compared), then
// the fields of that version.
std::unique_ptr<DS_AudioFile> ReadAudioFile(DS_IOF_Archive& archive);
// The smallest stored entry: class name header, version, empty label and empty blob.
inline constexpr uint32_t kMinAudioFileRecordBytes = 4 + 4 + 4 + 4 + 4;

namespace document {

// What the name of every private folder of the program begins with.
inline constexpr char kPrivateFolderPrefix[] = "tessaroll-";

// Hands the private folders of earlier runs that ended without removing theirs (in the system's temporary
// folder, platform::TemporaryFolder) to a removal process, once a process: the program calls it as it starts,
// and the first private folder made calls it too.
void SweepFoldersOfEndedRuns();

// A directory of this process only (mode 0700), made under the system's temporary folder from `pattern`
// (kPrivateFolderPrefix, then a name ending in "XXXXXX"), marked as a living run's while this process lives
// (platform/sys/private_folders.h), and removed with its contents when this is destroyed. Path() is empty where
// none could be made, and Problem() then says why, for a line on stderr.
class PrivateFolder {
 public:
  explicit PrivateFolder(const char* pattern);
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  const std::string& Problem() const { return problem_; }

 private:
  std::unique_ptr<platform::LiveFolder> folder_;
  std::filesystem::path path_;
  std::string problem_;
};

// Why the file at `path` could not be written: `error` (an errno value) in words, for a line on stderr.
std::string NotWritten(const std::filesystem::path& path, int error);

// One line on stderr for a file the program would have extracted from the project into a private folder and
// could not: what it is (`what`, "track"), its stored name, what follows ("skipped") and `why`. Each such line
// is written once a process.
void ReportNotExtracted(std::string_view what, std::u16string_view storedName, std::string_view outcome,
                        const std::string& why);

// Writes all of `bytes` to `fd`, going on after short and interrupted writes; false where a write fails, errno
// then saying why.
bool WriteAllBytes(int fd, std::span<const uint8_t> bytes);

// The folder extracted audio files go to: a directory of this process only (mode 0700), made under the
// system's temporary folder on first use and removed with its contents at exit.
const PrivateFolder& PlaylistFolder();
// PlaylistFolder's path (empty where it could not be made).
const std::filesystem::path& PrivateTempFolder();

// The one file-name component an extracted file takes from a stored path (see ExtractToTempFile).
qvk_string SafeExtractName(std::u16string_view storedPath);
// `name` with "-n" before its extension (the text from its last '.', unless that is its first unit); the
// name itself for n = 1.
qvk_string NumberedName(std::u16string_view name, int n);

// What tells files written from stored bytes apart: the bytes' size and hash, and the extension of the name
// they are stored under (a player may tell a format by it). Equal keys do not prove equal bytes: FileHoldsBytes
// does.
struct StoredBytesKey {
  uint64_t size = 0;
  size_t hash = 0;
  qvk_string extension;

  static StoredBytesKey Of(std::u16string_view storedPath, std::span<const uint8_t> bytes);
  friend bool operator==(const StoredBytesKey&, const StoredBytesKey&) = default;
};

// True when `path` names a regular file (no link followed) that holds exactly `bytes`, read back to compare.
bool FileHoldsBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// Extracts every entry of a playlist in order. An entry whose bytes (and extension) an earlier entry's file
// holds names that file, so that a track stored many times is written once; otherwise no two entries share a
// file: an entry whose name an earlier one took gets a numbered name. A request signal between two entries
// ends the extraction there (platform::TerminationRequested), so that the end does not wait for thousands of
// files to be written.
void ExtractPlaylist(std::vector<DS_SafePtr<DS_AudioFile>>& playlist);

}  // namespace document
