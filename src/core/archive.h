#pragma once
// DS_IOF_Archive: the handle that every record reader and writer receives. It owns its stream and
// reads objects by class name through the registries:
//   1. the class name (ReadWString) and the version (ReadULong);
//   2. the reader registered under exactly that name in the family's registry;
//   3. no reader: no object. The name and version are consumed and the rest of the record is not
//      skipped (an archive carries no record lengths), so the caller goes on with the bytes that follow;
//   4. otherwise the reader's ReadNew for that version; for engine items the result is cast to the
//      class asked for, and an object of another class is destroyed and gives null.
//
// Malformed data cannot take the reader further than its own bytes: lengths and counts are checked
// against what remains, counted loops stop once the stream has failed, and records nest at most
// kMaxRecordNesting deep (deeper data fails the stream rather than the call stack).
//
// For messages a person can act on, the archive notes where reading went wrong (its Trail): the first
// class name that no registry knew, and the innermost record that was open when the stream failed.
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/archive_stream.h"
#include "core/byte_blob.h"
#include "core/class_registry.h"
#include "core/resource_buffer.h"
#include "core/safe_ptr.h"
#include "platform/sys/guid.h"
#include "platform/sys/strings.h"

class DS_IOF_Archive {
 public:
  static constexpr int kMaxRecordNesting = 256;

  explicit DS_IOF_Archive(std::unique_ptr<DS_IOF_Virtual> stream) : stream(std::move(stream)) {}
  // An archive over a new DS_IOF_R<ResourceBuffer> reading `source` (which the caller keeps alive).
  explicit DS_IOF_Archive(ResourceBuffer* source) : stream(std::make_unique<DS_IOF_R<ResourceBuffer>>(source)) {}
  DS_IOF_Archive(const DS_IOF_Archive&) = delete;
  DS_IOF_Archive& operator=(const DS_IOF_Archive&) = delete;

  // Reads a class name and a version; false when the stream failed on them.
  bool ReadClassHeader(qvk_string& name, uint32_t& version);

  struct Trail {
    bool unknownClassSeen = false;
    qvk_string unknownClass;      // the first class name no registry knew
    uint64_t unknownClassAt = 0;  // where its record starts
    bool failureNoted = false;    // the stream failed inside a record read by name or by place
    qvk_string failedRecord;      // the innermost such record
    uint64_t failedRecordAt = 0;  // where it starts
  };
  const Trail& trail() const { return trail_; }

  // A record whose class its place in the archive fixes: the stored name is read and not compared, and
  // `read` fills a new T from the fields of the stored version.
  template <class T>
  std::unique_ptr<T> ReadFixedRecord(void (T::*read)(DS_IOF_Archive&, uint32_t)) {
    qvk_string name;
    uint32_t version = 0;
    const uint64_t start = stream->Position();
    ReadClassHeader(name, version);
    RecordScope scope(*this, name, start);
    auto object = std::make_unique<T>();
    ((*object).*read)(*this, version);
    return object;
  }

  // An object of class T (or of a class derived from it) read by class name from T's family registry;
  // null when the name is not registered or names a class that is not a T.
  template <class T>
  std::unique_ptr<T> ReadObject() {
    using Root = FamilyRootOf<T>;
    return CheckedCast<T, Root>(ReadRecord(FamilyRegistry<Root>()));
  }

  // A scene item read by class name; null for an unknown name.
  template <class T = DS_ABObj_Constructor>
  std::unique_ptr<T> ReadSceneObject() {
    return ReadObject<T>();
  }

  // A count, then that many objects of T's family read by class name and appended in order, null
  // entries included. The list holds owners (std::unique_ptr, DS_SafePtr: an unknown name gives a
  // null handle) or plain pointers whose ownership the caller takes over.
  template <class T, class List>
  void ReadObjectList(List& list);

  // The scene-item form of ReadObjectList.
  template <class List>
  void ReadSceneObjectList(List& list) {
    ReadObjectList<DS_ABObj_Constructor>(list);
  }

  // A count, then that many FileBlob records appended in order.
  template <class List>
  void ReadFileBlobList(List& list);

  std::unique_ptr<DS_IOF_Virtual> stream;

 private:
  template <class Root>
  std::unique_ptr<Root> ReadRecord(const FamilyRegistryT<Root>& registry) {
    qvk_string name;
    uint32_t version = 0;
    const uint64_t start = stream->Position();
    if (!ReadClassHeader(name, version)) return nullptr;
    const auto* reader = registry.Find(name);
    if (!reader) {
      NoteUnknownClass(name, start);
      return nullptr;
    }
    RecordScope scope(*this, name, start);
    NestingGuard guard(*this);
    if (!guard.entered) return nullptr;
    return reader->ReadNew(*this, version);
  }

  void NoteUnknownClass(const qvk_string& name, uint64_t start);

  // Notes the record as the one that failed when the stream fails before it ends.
  struct RecordScope {
    RecordScope(DS_IOF_Archive& archive, const qvk_string& name, uint64_t start)
        : archive(archive), name(name), start(start) {}
    ~RecordScope();
    DS_IOF_Archive& archive;
    const qvk_string& name;
    uint64_t start;
  };

  struct NestingGuard {
    explicit NestingGuard(DS_IOF_Archive& archive);
    ~NestingGuard() { --archive.nesting_; }
    DS_IOF_Archive& archive;
    bool entered;
  };

  int nesting_ = 0;
  Trail trail_;
};

// Reads the u32 count of a sequence whose elements take at least `minElementBytes` each. A count that
// the remaining bytes cannot hold fails the stream and gives 0; so does a failed stream.
uint32_t ReadCount(DS_IOF_Archive& archive, uint32_t minElementBytes);

// Smallest stored sizes, for ReadCount.
inline constexpr uint32_t kMinObjectRecordBytes = 8;  // empty class name (4-byte header) and version
inline constexpr uint32_t kMinFileBlobBytes = 16;     // id, module name header, size, name header

// Reads a sequence: a count (elements of at least `minElementBytes` each), then one `readElement()` per
// element, each result appended to `out`. The loop stops once the stream has failed, and an element
// whose read failed it is not appended.
template <class Container, class ReadElement>
void ReadCountedInto(DS_IOF_Archive& archive, Container& out, uint32_t minElementBytes,
                     ReadElement&& readElement) {
  const uint32_t count = ReadCount(archive, minElementBytes);
  for (uint32_t i = 0; i < count && !archive.stream->Failed(); ++i) {
    auto element = readElement();
    if (archive.stream->Failed()) break;
    if constexpr (std::is_pointer_v<typename Container::value_type> && !std::is_pointer_v<decltype(element)>)
      out.push_back(element.release());  // a list of plain pointers takes over the object
    else
      out.emplace_back(std::move(element));
  }
}

template <class T, class List>
void DS_IOF_Archive::ReadObjectList(List& list) {
  ReadCountedInto(*this, list, kMinObjectRecordBytes, [this] { return ReadObject<T>(); });
}

template <class List>
void DS_IOF_Archive::ReadFileBlobList(List& list) {
  ReadCountedInto(*this, list, kMinFileBlobBytes, [this] {
    FileBlob blob;
    stream->ReadFileBlob(blob);
    return blob;
  });
}

// A count, then that many engine items read by class name, each appended as a shared handle: a null
// handle where the name is unknown or the object is not a T.
template <class T>
void ReadItemVector(DS_IOF_Archive& archive, std::vector<DS_SafePtr<T>>& items) {
  archive.ReadObjectList<T>(items);
}

// A count, then that many u32 values (ReadULong); the vector is emptied first.
void ReadULongVector(DS_IOF_Archive& archive, std::vector<uint32_t>& values);
// The same stored form, for the lists of 32-bit values that later records call pointer vectors.
inline void ReadPointerVector(DS_IOF_Archive& archive, std::vector<uint32_t>& values) {
  ReadULongVector(archive, values);
}

// GUIDs are stored as their registry text ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case) in a
// wide archive string. Text that is not a GUID reads as GUID_NULL.
void WriteGuid(DS_IOF_Archive& archive, const GUID& guid);
void ReadGuid(DS_IOF_Archive& archive, GUID& guid);
GUID ReadGuid(DS_IOF_Archive& archive);
