#pragma once
// Records laid out by hand from the record tables, for checking the readers against bytes that our own
// archive writer did not make: little-endian numbers; archive strings as the marker bytes FF FE FF, a
// one-byte length and the UTF-16 units. A test derives `HandBytesOf<ItsBytes>` to add the shared parts of
// its record family and keeps chaining: Bytes().Text(u"DS_X").U32(1).ItsBase().Done().
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

namespace archive_test {

// Written after a record so that a test sees the reader stop exactly at the record's end.
inline constexpr uint32_t kSentinel = 0x5EA1ED00;

template <class Self>
class HandBytesOf {
 public:
  Self& U8(uint8_t v) {
    bytes_.push_back(v);
    return self();
  }
  Self& U16(uint16_t v) {
    bytes_.insert(bytes_.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    return self();
  }
  Self& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return self();
  }
  Self& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
  Self& I64(int64_t v) {
    U32(static_cast<uint32_t>(v));
    return U32(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
  }
  Self& F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return U32(bits);
  }
  Self& Text(std::u16string_view text) {
    bytes_.insert(bytes_.end(), {0xFF, 0xFE, 0xFF, static_cast<uint8_t>(text.size())});
    for (const char16_t unit : text) U16(static_cast<uint16_t>(unit));
    return self();
  }
  // A file link: its path and its 64-bit id.
  Self& Link(std::u16string_view path, int64_t id) { return Text(path).I64(id); }
  Self& Raw(std::initializer_list<uint8_t> raw) {
    bytes_.insert(bytes_.end(), raw);
    return self();
  }

  const std::vector<uint8_t>& Get() const { return bytes_; }
  // The bytes with the sentinel after them.
  std::vector<uint8_t> Done() {
    U32(kSentinel);
    return std::move(bytes_);
  }

 private:
  Self& self() { return static_cast<Self&>(*this); }

  std::vector<uint8_t> bytes_;
};

// Plain hand-written bytes, for tests that need no shared record parts.
class HandBytes : public HandBytesOf<HandBytes> {};

}  // namespace archive_test
