#include "document/project_loader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/archive.h"
#include "core/resource_buffer.h"
#include "core/string_helpers.h"
#include "platform/module/kept_file.h"
#include "render/context_slots.h"
#include "render/losable.h"

namespace {

thread_local std::string lastFailure;

constexpr size_t kMaxQuotedUnits = 48;
// Shown as bytes, a stored string gives at most this many of its units (two bytes each).
constexpr size_t kMaxHexUnits = 16;

// Stored text for a message: in double quotes when it is printable ASCII (as version strings and class names
// are), long text cut short; otherwise as the bytes the file holds in hex, since a string read from data that is
// no project (a picture renamed, say) is no text, and its units printed raw would show as stray characters.
std::string Quoted(std::u16string_view text) {
  const bool printable = std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= 0x20 && c < 0x7F; });
  if (!printable) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string bytes = "(bytes";
    for (const unsigned unit : text.substr(0, kMaxHexUnits)) {
      for (const unsigned byte : {unit & 0xFFu, unit >> 8u}) {
        bytes += ' ';
        bytes += kDigits[byte >> 4u];
        bytes += kDigits[byte & 0xFu];
      }
    }
    bytes += text.size() > kMaxHexUnits ? " ...)" : ")";
    return bytes;
  }
  // Appended piece by piece: GCC 12 at -O3 warns (falsely) of overlapping copies in a chain of
  // operator+ that starts from a literal.
  std::string quoted(1, '"');
  quoted += platform::Utf8FromUtf16(text.substr(0, kMaxQuotedUnits));
  quoted += text.size() > kMaxQuotedUnits ? "...\"" : "\"";
  return quoted;
}

// Names the source at the start of every failure line.
class FailureNote {
 public:
  FailureNote(std::string source, const qvk_string* path) : source_(std::move(source)), path_(path) {
    lastFailure.clear();
  }

  void Note(const std::string& reason) { lastFailure = source_ + ": " + reason; }

  // A source that opened but could not be read: a directory, or a read the system refused.
  bool NoteUnreadable(const ResourceBuffer& buffer) {
    std::error_code error;
    if (path_ && std::filesystem::is_directory(platform::PathFromWide(*path_), error)) {
      Note("cannot be read: it is a directory");
      return true;
    }
    if (buffer.ReadError() == platform::KeptFile::kChangedError) {
      Note("cannot be read: it changed while it was being read");
      return true;
    }
    if (buffer.ReadError() != 0) {
      Note(std::string("cannot be read: ") + std::strerror(buffer.ReadError()));
      return true;
    }
    return false;
  }

  // Why the archive failed: the first unknown class name, where the data failed and in which record.
  void NoteArchiveFailure(const DS_IOF_Archive& archive, const ResourceBuffer& buffer) {
    if (NoteUnreadable(buffer)) return;
    const DS_IOF_Archive::Trail& trail = archive.trail();
    std::string reason;
    if (trail.unknownClassSeen) {
      reason = "unknown class name " + Quoted(trail.unknownClass) + " in the record at byte " +
               std::to_string(trail.unknownClassAt) + "; then ";
    }
    reason += "reading failed at byte " + std::to_string(archive.stream->FailedAt());
    if (trail.failureNoted && !trail.failedRecord.empty()) {
      reason +=
          " in record " + Quoted(trail.failedRecord) + " (from byte " + std::to_string(trail.failedRecordAt) + ")";
    }
    Note(reason);
  }

 private:
  std::string source_;
  const qvk_string* path_;
};

void ThrowIfFailed(const DS_IOF_Archive& archive, const ResourceBuffer& source, FailureNote& note) {
  if (!archive.stream->Failed()) return;
  note.NoteArchiveFailure(archive, source);
  throw DS_Error{kWrongFormatMessage};
}

std::unique_ptr<DS_SlideShow_Light> ReadSlideShow(DS_IOF_Archive& archive) {
  return archive.ReadFixedRecord(&DS_SlideShow_Light::ReadBody);
}

std::unique_ptr<DS_DocResManager> ReadDocResManager(DS_IOF_Archive& archive) {
  return archive.ReadFixedRecord(&DS_DocResManager::Read);
}

std::unique_ptr<DS_SlideShow_Light> ReadProjectNoting(ResourceBuffer& source, bool compareVersion,
                                                      std::unique_ptr<DS_DocResManager>& document,
                                                      FailureNote& note) {
  DS_IOF_Archive archive(&source);
  // Device-losable objects built while the project is read belong to the resource manager read for it.
  LosableReadScope losables;
  qvk_string version;
  archive.stream->ReadWString(version);
  if (compareVersion && version != kProjectVersionString) {
    if (!archive.stream->Failed()) {
      note.Note("version " + Quoted(version) + " found where " + Quoted(kProjectVersionString) + " was expected");
    } else if (!note.NoteUnreadable(source)) {
      note.Note(archive.stream->FailedAt() == 0 && source.Position() == 0
                    ? std::string("the file is empty or too short for a version string")
                    : "the data ends at byte " + std::to_string(archive.stream->FailedAt()) +
                          ", inside the version string");
    }
    throw DS_Error{kOutdatedFormatMessage};
  }
  uint32_t reserved = 0;
  archive.stream->ReadULong(reserved);
  std::unique_ptr<DS_SlideShow_Light> root = ReadSlideShow(archive);
  ThrowIfFailed(archive, source, note);
  document.reset();
  SetCurrentDocumentSlot(nullptr);
  std::unique_ptr<DS_DocResManager> manager = ReadDocResManager(archive);
  ThrowIfFailed(archive, source, note);
  document = std::move(manager);
  document->NoteProjectFile(source.File());
  SetCurrentDocumentSlot(document.get());
  losables.HandOver(*document);
  return root;
}

}  // namespace

const std::string& LastLoadFailure() {
  return lastFailure;
}

std::unique_ptr<DS_SlideShow_Light> ReadProject(ResourceBuffer& source, bool compareVersion,
                                                std::unique_ptr<DS_DocResManager>& document) {
  FailureNote note("the project", nullptr);
  return ReadProjectNoting(source, compareVersion, document, note);
}

std::unique_ptr<DS_SlideShow_Light> LoadProjectFile(const qvk_string& path,
                                                    std::unique_ptr<DS_DocResManager>& document) {
  FailureNote note(platform::Utf8FromUtf16(path), &path);
  ResourceBuffer source;
  if (!source.OpenFile(std::u16string_view(path))) {
    note.Note(std::string("cannot be opened: ") + std::strerror(source.OpenError()));
    throw kCannotOpenSource;
  }
  const qvk_string extension = GetLowerCaseExtension(path);
  if (extension == u".qyz") {
    const std::u16string_view asWritten = std::u16string_view(path).substr(path.size() - extension.size());
    note.Note("files with the extension " + Quoted(asWritten) +
              " are refused: that is the authoring program's own format");
    throw DS_Error{kUnsupportedFormatMessage};
  }
  return ReadProjectNoting(source, true, document, note);
}

std::unique_ptr<DS_SlideShow_Light> LoadProjectFromMemory(std::span<const uint8_t> bytes,
                                                          std::unique_ptr<DS_DocResManager>& document) {
  FailureNote note("the program's embedded project", nullptr);
  if (bytes.empty()) {
    note.Note("it is missing or empty");
    throw kCannotOpenSource;
  }
  ResourceBuffer source;
  source.SetMemory(bytes);
  return ReadProjectNoting(source, false, document, note);
}
