/*
 * Reads record headers, counts and GUIDs, and notes the first unknown class and the record in
 * which reading failed. The stream carries the failure state: an oversized count or too deep a
 * nesting fails it, and the loops and scopes that use these helpers check it afterwards.
 */
#include "core/archive.h"

#include "platform/sys/termination_requests.h"

bool DS_IOF_Archive::ReadClassHeader(qvk_string& name, uint32_t& version) {
  // Every record starts here: a request signal ends a long read between two records.
  platform::EndOnTerminationRequest();
  stream->ReadWString(name);
  stream->ReadULong(version);
  return !stream->Failed();
}

void DS_IOF_Archive::NoteUnknownClass(const qvk_string& name, uint64_t start) {
  if (trail_.unknownClassSeen) return;
  trail_.unknownClassSeen = true;
  trail_.unknownClass = name;
  trail_.unknownClassAt = start;
}

DS_IOF_Archive::RecordScope::~RecordScope() {
  Trail& trail = archive.trail_;
  // Nested scopes end from the inside out, so the innermost open record notes the failure and the
  // outer ones return here.
  if (trail.failureNoted || !archive.stream->Failed()) return;
  trail.failureNoted = true;
  trail.failedRecord = name;
  trail.failedRecordAt = start;
}

DS_IOF_Archive::NestingGuard::NestingGuard(DS_IOF_Archive& archive) : archive(archive) {
  // Counts up even when entry is refused, since the destructor counts down either way. Depth 256
  // enters; 257 fails the stream.
  entered = ++archive.nesting_ <= kMaxRecordNesting;
  if (!entered) archive.stream->SetFailed();
}

uint32_t ReadCount(DS_IOF_Archive& archive, uint32_t minElementBytes) {
  uint32_t count = 0;
  archive.stream->ReadULong(count);
  if (archive.stream->Failed()) return 0;
  // The product needs 64 bits: 0x40000000 elements of 4 bytes would wrap to 0 in 32 bits and pass.
  if (!archive.stream->Require(uint64_t{count} * minElementBytes)) return 0;
  return count;
}

void ReadULongVector(DS_IOF_Archive& archive, std::vector<uint32_t>& values) {
  values.clear();
  ReadCountedInto(archive, values, 4, [&archive] {
    uint32_t value = 0;
    archive.stream->ReadULong(value);
    return value;
  });
}

void WriteGuid(DS_IOF_Archive& archive, const GUID& guid) {
  archive.stream->WriteWString(platform::GuidToString(guid));
}

void ReadGuid(DS_IOF_Archive& archive, GUID& guid) {
  qvk_string text;
  archive.stream->ReadWString(text);
  if (!platform::GuidFromString(text, guid)) guid = GUID_NULL;
}

GUID ReadGuid(DS_IOF_Archive& archive) {
  GUID guid;
  ReadGuid(archive, guid);
  return guid;
}
