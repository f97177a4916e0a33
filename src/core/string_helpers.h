#pragma once
// Wide-string helpers: strict UTF-8 widening, printf-style formatting of wide text, and the file
// name parts that the loader and the playlist compare.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/sys/strings.h"

// The whole UTF-8 text as UTF-16. Malformed input (a bad lead or continuation byte, a truncated or
// overlong sequence, an encoded surrogate, a value above U+10FFFF) throws std::range_error.
qvk_string WideFromUtf8(std::string_view text);
// The same for zero-terminated text; null gives the empty string.
qvk_string WideFromUtf8(const char* text);

// The extension of a file name from its last '.' on (the dot included), A-Z lowered; empty when the
// name (the part after the last '\' or '/') has no dot.
qvk_string GetLowerCaseExtension(std::u16string_view name);

// The part of a path after its last '\' or '/' (empty when the path ends in one); a bare name is
// returned whole.
qvk_string FileNameFromPath(std::u16string_view path);

namespace format_detail {
template <class T>
struct Integer {
  using type = T;
};
template <class T>
requires std::is_enum_v<T>
struct Integer<T> {
  using type = std::underlying_type_t<T>;
};
}  // namespace format_detail

// One argument of FormatWString, taken by type so that a conversion that does not fit its argument
// is reported instead of reading the wrong thing.
class FormatArg {
 public:
  enum class Kind { Signed, Unsigned, Real, Wide, Narrow, Pointer };

  template <class T>
  requires std::is_integral_v<T> || std::is_enum_v<T> FormatArg(T value) {  // NOLINT: implicit by design
    using U = typename format_detail::Integer<T>::type;
    if constexpr (std::is_signed_v<U>) {
      kind_ = Kind::Signed;
      signed_ = static_cast<int64_t>(static_cast<U>(value));
    } else {
      kind_ = Kind::Unsigned;
      unsigned_ = static_cast<uint64_t>(static_cast<U>(value));
    }
  }
  FormatArg(double value) : kind_(Kind::Real), real_(value) {}  // NOLINT
  FormatArg(const char16_t* text)                               // NOLINT
      : kind_(Kind::Wide), wide_(text ? std::u16string_view(text) : std::u16string_view()), isNull_(!text) {}
  FormatArg(std::u16string_view text) : kind_(Kind::Wide), wide_(text) {}  // NOLINT
  FormatArg(const qvk_string& text) : kind_(Kind::Wide), wide_(text) {}    // NOLINT
  FormatArg(const char* text)                                              // NOLINT
      : kind_(Kind::Narrow), narrow_(text ? std::string_view(text) : std::string_view()), isNull_(!text) {}
  FormatArg(std::string_view text) : kind_(Kind::Narrow), narrow_(text) {}     // NOLINT
  FormatArg(const std::string& text) : kind_(Kind::Narrow), narrow_(text) {}   // NOLINT
  FormatArg(const void* pointer) : kind_(Kind::Pointer), pointer_(pointer) {}  // NOLINT

  Kind kind() const { return kind_; }
  int64_t signedValue() const { return signed_; }
  uint64_t unsignedValue() const { return unsigned_; }
  double realValue() const { return real_; }
  std::u16string_view wideValue() const { return wide_; }
  std::string_view narrowValue() const { return narrow_; }
  const void* pointerValue() const { return pointer_; }
  bool isNull() const { return isNull_; }

 private:
  Kind kind_;
  int64_t signed_ = 0;
  uint64_t unsigned_ = 0;
  double real_ = 0.0;
  std::u16string_view wide_;
  std::string_view narrow_;
  const void* pointer_ = nullptr;
  bool isNull_ = false;
};

// printf-style formatting of wide text, as the original's wide printf family did: %s and %ls take wide
// text, %S and %hs narrow (UTF-8) text, %c a UTF-16 unit, integers are 32-bit unless sized with
// ll, I64, j, z, I or t, h and hh narrow them; flags, width, precision and '*' as in printf.
// A null format, a malformed or unsupported conversion, a missing argument or an argument of the
// wrong kind gives the empty string; the result stops at the first NUL it holds.
qvk_string FormatWStringArgs(const char16_t* format, std::span<const FormatArg> args);

template <class... Args>
qvk_string FormatWString(const char16_t* format, const Args&... args) {
  const FormatArg list[sizeof...(Args) + 1] = {FormatArg(args)..., FormatArg(0)};
  return FormatWStringArgs(format, std::span<const FormatArg>(list, sizeof...(Args)));
}
