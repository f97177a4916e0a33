#include "document/audio_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>

#include "core/archive.h"
#include "core/param_read.h"
#include "platform/sys/termination_requests.h"

DS_AudioFile::DS_AudioFile() {
  volume.Configure(0.01f, 0.0f, 100);
}

void DS_AudioFile::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  archive.stream->ReadWString(label);
  archive.stream->ReadByteBlob(file);
  if (version >= 2) ReadAndNotify(archive, volume);
  if (version >= 3) {
    archive.stream->ReadFloat(first.value);
    archive.stream->ReadFloat(second.value);
  }
}

std::unique_ptr<DS_AudioFile> ReadAudioFile(DS_IOF_Archive& archive) {
  return archive.ReadFixedRecord(&DS_AudioFile::ReadBody);
}

namespace document {

void SweepFoldersOfEndedRuns() {
  // What runs ended by SIGKILL, a crash or a power cut left.
  static std::once_flag swept;
  std::call_once(swept,
                 [] { platform::RemoveFoldersOfEndedRuns(platform::TemporaryFolder(), kPrivateFolderPrefix); });
}

PrivateFolder::PrivateFolder(const char* pattern) {
  SweepFoldersOfEndedRuns();
  const std::string base = platform::TemporaryFolder();
  folder_ = std::make_unique<platform::LiveFolder>(base, pattern);
  path_ = folder_->Path();
  if (path_.empty()) {
    problem_ = "no private folder could be made in \"" + base + "\" (" + std::strerror(folder_->Error()) + ")";
    return;
  }
  // A process ended without its orderly end (a signal it could not end on in time) leaves nothing behind.
  platform::RemoveAtForcedEnd(path_.c_str());
}

PrivateFolder::~PrivateFolder() {
  // Where a termination request's forced end has begun to remove the folder, this waits for it instead. The
  // folder stays marked live until it is gone.
  if (!path_.empty()) platform::RemoveOwnFolder(path_.c_str());
}

bool WriteAllBytes(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string NotWritten(const std::filesystem::path& path, int error) {
  return "\"" + path.string() + "\" could not be written (" + std::strerror(error) + ")";
}

void ReportNotExtracted(std::string_view what, std::u16string_view storedName, std::string_view outcome,
                        const std::string& why) {
  std::string line = "tessaroll: ";
  line += what;
  line += " \"" + platform::Utf8FromUtf16(storedName) + "\" ";
  line += outcome;
  line += ": " + why + "\n";
  static std::mutex mutex;
  static std::unordered_set<std::string> reported;
  const std::lock_guard lock(mutex);
  if (reported.insert(line).second) std::fputs(line.c_str(), stderr);
}

namespace {

// Creates `path` afresh (no link followed, nothing existing reused) and writes `bytes`; an existing
// file of that name in the private folder is one this process wrote before, and is replaced. 0, or the error
// that stopped it (an errno value); a file not written whole is removed.
int WriteNewFile(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(path.c_str(), kFlags, 0600);
  if (fd < 0 && errno == EEXIST && unlink(path.c_str()) == 0) fd = open(path.c_str(), kFlags, 0600);
  if (fd < 0) return errno;
  int error = WriteAllBytes(fd, bytes) ? 0 : errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) unlink(path.c_str());
  return error;
}

}  // namespace

const PrivateFolder& PlaylistFolder() {
  static const PrivateFolder folder("tessaroll-XXXXXX");
  return folder;
}

const std::filesystem::path& PrivateTempFolder() {
  return PlaylistFolder().Path();
}

qvk_string SafeExtractName(std::u16string_view storedPath) {
  const size_t slash = storedPath.find_last_of(u"\\/");
  qvk_string name(slash == std::u16string_view::npos ? storedPath : storedPath.substr(slash + 1));
  if (name.empty() || name == u"." || name == u"..") name = u"track";
  return name;
}

qvk_string NumberedName(std::u16string_view name, int n) {
  if (n == 1) return qvk_string(name);
  const size_t dot = name.rfind(u'.');
  const size_t split = dot == std::u16string_view::npos || dot == 0 ? name.size() : dot;
  return qvk_string(name.substr(0, split)) + u"-" + platform::Utf16FromUtf8(std::to_string(n)) +
         qvk_string(name.substr(split));
}

qvk_string UniqueNames::Take(std::u16string_view name) {
  qvk_string given(name);
  if (given_.insert(given).second) return given;
  int& next = next_.try_emplace(given, 2).first->second;
  for (;; ++next) {
    qvk_string numbered = NumberedName(name, next);
    if (given_.insert(numbered).second) {
      numbered_[numbered] = {given, next};
      ++next;
      return numbered;
    }
  }
}

void UniqueNames::Release(const qvk_string& given) {
  if (given_.erase(given) == 0) return;
  const auto numbered = numbered_.find(given);
  if (numbered == numbered_.end()) return;
  // The numbers of its name start from the lowest one free again.
  const auto& [name, number] = numbered->second;
  if (const auto next = next_.find(name); next != next_.end()) next->second = std::min(next->second, number);
  numbered_.erase(numbered);
}

StoredBytesKey StoredBytesKey::Of(std::u16string_view storedPath, std::span<const uint8_t> bytes) {
  const qvk_string name = SafeExtractName(storedPath);
  const size_t dot = name.rfind(u'.');
  return {
      bytes.size(),
      std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())),
      dot == qvk_string::npos || dot == 0 ? qvk_string() : name.substr(dot)};
}

bool FileHoldsBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool same =
      fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) == bytes.size();
  std::vector<uint8_t> chunk(same ? std::min<size_t>(bytes.size(), size_t{1} << 16) : 0);
  for (size_t done = 0; same && done < bytes.size();) {
    const ssize_t n = read(fd, chunk.data(), std::min(chunk.size(), bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    same = n > 0 && std::memcmp(chunk.data(), bytes.data() + done, static_cast<size_t>(n)) == 0;
    if (same) done += static_cast<size_t>(n);
  }
  close(fd);
  return same;
}

void ExtractPlaylist(std::vector<DS_SafePtr<DS_AudioFile>>& playlist) {
  UniqueNames names;
  // The files entries named so far, by the hash of the bytes they were extracted from.
  std::unordered_multimap<size_t, std::pair<StoredBytesKey, qvk_string>> extracted;
  for (const auto& entry : playlist) {
    platform::EndOnTerminationRequest();
    if (!entry || entry->file.Empty()) continue;
    // One track's bytes at a time, read from the project file where they lie there.
    const std::optional<SharedBytes> bytes = entry->ReadBytes();
    if (!bytes) continue;
    const StoredBytesKey key = StoredBytesKey::Of(entry->file.name, bytes->Span());
    const auto [first, last] = extracted.equal_range(key.hash);
    const auto same = std::find_if(first, last, [&](const auto& earlier) {
      return earlier.second.first == key &&
             FileHoldsBytes(platform::PathFromWide(earlier.second.second), bytes->Span());
    });
    if (same != last) {
      entry->file.SetName(same->second.second);
      continue;
    }
    entry->ExtractToTempFile(bytes->Span(), &names);
    extracted.emplace(key.hash, std::pair(key, entry->Path()));
  }
}

}  // namespace document

std::optional<SharedBytes> DS_AudioFile::ReadBytes() {
  std::optional<SharedBytes> bytes = file.data.Load();
  if (!bytes) Skip(StoredBytes::kLostReason);
  return bytes;
}

void DS_AudioFile::Skip(const std::string& why) {
  // Nothing of the shared temporary folder is named in its place: the playlist passes over the entry.
  document::ReportNotExtracted("track", file.name, "skipped", why);
  file.SetName(qvk_string());
  file.data = {};
}

void DS_AudioFile::ExtractToTempFile(document::UniqueNames* names) {
  if (file.Empty()) return;
  if (const std::optional<SharedBytes> bytes = ReadBytes()) ExtractToTempFile(bytes->Span(), names);
}

void DS_AudioFile::ExtractToTempFile(std::span<const uint8_t> bytes, document::UniqueNames* names) {
  std::error_code error;
  if (!file.name.empty() && std::filesystem::is_regular_file(platform::PathFromWide(file.name), error)) {
    file.data = {};
    return;
  }
  const document::PrivateFolder& folder = document::PlaylistFolder();
  qvk_string name = document::SafeExtractName(file.name);
  if (names) name = names->Take(name);
  std::string problem = folder.Problem();
  if (problem.empty()) {
    const std::filesystem::path target = folder.Path() / platform::PathFromWide(name);
    const int written = document::WriteNewFile(target, bytes);
    if (written == 0) {
      file.SetName(platform::WideFromPath(target));
      return;
    }
    problem = document::NotWritten(target, written);
  }
  Skip(problem);
}
