// Fuzz entry point for the archive reader. Every input is read as an archive in three ways, each from
// a fresh memory source:
//   1. as a list of records of a small family whose classes use every kind of read the records of the
//      player use (values, strings, blobs, GUIDs, counted vectors, nested object lists, engine items);
//   2. as a program: a byte picks the next read operation, until the data runs out;
//   3. through the buffer-level parsers that loaders call directly.
// Whatever the bytes, no read may leave its bounds, allocate more than the input could hold, recurse
// without limit or hang. The same entry point runs under libFuzzer (scripts/fuzz) and in the normal
// test build through a deterministic driver (tests/core/fuzz_smoke).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/archive.h"

namespace {

class FuzzRecord : public DS_IOF_Item {
 public:
  using RegistryFamilyRoot = FuzzRecord;
  virtual void ReadBody(DS_IOF_Archive& archive, uint32_t version) = 0;
};

class FuzzLeaf final : public FuzzRecord {
 public:
  void ReadBody(DS_IOF_Archive& archive, uint32_t version) override {
    DS_IOF_Virtual& s = *archive.stream;
    s.ReadULong(count);
    s.ReadFloat(weight);
    s.ReadWString(name);
    if (version > 1) s.ReadByteBlob(blob);
  }
  uint32_t count = 0;
  float weight = 0;
  qvk_string name;
  ByteBlob blob;
};

class FuzzItem final : public QVK_IOF_Item {
 public:
  void ReadBody(DS_IOF_Archive& archive, uint32_t) {
    archive.stream->ReadInt(value);
    inner = archive.ReadObject<QVK_IOF_Item>();  // engine items inside engine items
  }
  int32_t value = 0;
  std::unique_ptr<QVK_IOF_Item> inner;
};

class FuzzGroup final : public FuzzRecord {
 public:
  void ReadBody(DS_IOF_Archive& archive, uint32_t version) override {
    archive.ReadObjectList<FuzzRecord>(children);
    ReadItemVector(archive, items);
    guid = ReadGuid(archive);
    if (version > 1) ReadULongVector(archive, colours);
  }
  std::vector<std::unique_ptr<FuzzRecord>> children;
  std::vector<DS_SafePtr<FuzzItem>> items;
  GUID guid;
  std::vector<uint32_t> colours;
};

class FuzzFiles final : public FuzzRecord {
 public:
  void ReadBody(DS_IOF_Archive& archive, uint32_t) override {
    DS_IOF_Virtual& s = *archive.stream;
    archive.ReadFileBlobList(files);
    s.ReadString(narrow);
    s.Read8Bytes(raw8);
    s.ReadInt64(id);
    s.ReadPair(pair);
    s.ReadShort(shortValue);
    s.ReadBool(flag);
    uint8_t n = 0;
    s.ReadUChar(n);
    uint8_t bytes[255];
    s.ReadBytes(n, bytes);
    s.ReadUInt(raw);
  }
  std::vector<FileBlob> files;
  std::string narrow;
  uint64_t raw8 = 0;
  int64_t id = 0;
  ArchivePair pair{};
  uint16_t shortValue = 0;
  bool flag = false;
  uint32_t raw = 0;
};

void RegisterFuzzClasses() {
  static const bool registered = [] {
    RegisterReader<FuzzLeaf>(u"L");
    RegisterReader<FuzzGroup>(u"G");
    RegisterReader<FuzzFiles>(u"F");
    RegisterReader<FuzzItem>(u"I");
    return true;
  }();
  (void)registered;
}

void ReadAsRecords(std::span<const uint8_t> data) {
  ResourceBuffer buffer;
  buffer.SetMemory(data);
  DS_IOF_Archive archive(&buffer);
  std::vector<DS_SafePtr<FuzzRecord>> records;
  archive.ReadObjectList<FuzzRecord>(records);
}

void ReadAsProgram(std::span<const uint8_t> data) {
  ResourceBuffer buffer;
  buffer.SetMemory(data);
  DS_IOF_Archive archive(&buffer);
  DS_IOF_Virtual& s = *archive.stream;
  // Each operation reads at least one byte (its opcode), so the loop ends with the data.
  while (!s.Failed()) {
    uint8_t op = 0;
    s.ReadUChar(op);
    switch (op % 16) {
      case 0: {
        qvk_string t;
        s.ReadWString(t);
        break;
      }
      case 1: {
        std::string t;
        s.ReadString(t);
        break;
      }
      case 2: {
        ByteBlob b;
        s.ReadByteBlob(b);
        break;
      }
      case 3: {
        FileBlob b;
        s.ReadFileBlob(b);
        break;
      }
      case 4: {
        uint32_t v;
        s.ReadULong(v);
        break;
      }
      case 5: {
        float v;
        s.ReadFloat(v);
        break;
      }
      case 6: {
        ArchivePair v;
        s.ReadPair(v);
        break;
      }
      case 7: {
        int64_t v;
        s.ReadInt64(v);
        break;
      }
      case 8: {
        std::vector<uint32_t> v;
        ReadULongVector(archive, v);
        break;
      }
      case 9: {
        std::vector<FileBlob> v;
        archive.ReadFileBlobList(v);
        break;
      }
      case 10: {
        GUID g;
        ReadGuid(archive, g);
        break;
      }
      case 11: {
        archive.ReadObject<FuzzRecord>();
        break;
      }
      case 12: {
        std::vector<DS_SafePtr<FuzzItem>> v;
        ReadItemVector(archive, v);
        break;
      }
      case 13: {
        std::vector<FuzzRecord*> v;
        archive.ReadObjectList<FuzzRecord>(v);
        for (auto* r : v) delete r;
        break;
      }
      case 14: {
        uint8_t b[256];
        uint8_t n = 0;
        s.ReadUChar(n);
        s.ReadBytes(n, b);
        break;
      }
      default: {
        qvk_string name;
        uint32_t version;
        archive.ReadClassHeader(name, version);
        break;
      }
    }
  }
}

void ReadWithBufferParsers(std::span<const uint8_t> data) {
  qvk_string text;
  ParseArchiveString(data, text);
  ByteBlob blob;
  blob.ParseFromMemory(data);
  ResourceBuffer buffer;
  buffer.SetMemory(data);
  std::vector<uint32_t> values;
  FileBlob file;
  while (!buffer.Failed()) {
    buffer.ReadUIntVector(values);
    buffer.ReadFileBlob(file);
    int32_t i;
    buffer.ReadInt32(i);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RegisterFuzzClasses();
  const std::span<const uint8_t> input(data, size);
  ReadAsRecords(input);
  ReadAsProgram(input);
  ReadWithBufferParsers(input);
  return 0;
}
