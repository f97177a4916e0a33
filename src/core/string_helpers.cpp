/*
 * Turns printf-style UTF-16 formats with typed arguments into text, converts UTF-8 strictly, and
 * takes file names and extensions from paths. FormatWStringArgs hands the format to a Formatter,
 * whose Run copies plain characters and, at each '%', has Parse fill a Conversion that Emit then
 * prints. Parse and Emit share one position in the format and one in the argument list, so they
 * must run strictly in turn. Numbers and pointers are printed by the C library, while text and
 * characters are padded here. A conversion that does not fit abandons the whole result, and the
 * caller gets an empty string.
 */
#include "core/string_helpers.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <stdexcept>

namespace {

constexpr std::u16string_view kSeparators = u"\\/";

// The index just past the last separator (0 when there is none).
size_t NameStart(std::u16string_view path) {
  const size_t sep = path.find_last_of(kSeparators);
  return sep == std::u16string_view::npos ? 0 : sep + 1;
}

// ---- Formatting ---------------------------------------------------------------------------------

// One parsed conversion: the printf parts as narrow text for the C library, plus what they mean.
struct Conversion {
  std::string flags;
  int width = -1;      // -1: none
  int precision = -1;  // -1: none
  int bits = 32;       // integer size: 8, 16, 32 or 64
  // With neither text flag set, the conversion letter decides between wide and narrow.
  bool narrowText = false;
  bool wideText = false;
  char type = 0;
};

// Good for one Run, since the positions and the output are not reset. The format and the arguments
// are only viewed, so both must outlive it.
class Formatter {
 public:
  Formatter(std::u16string_view format, std::span<const FormatArg> args) : format_(format), args_(args) {}

  // The formatted text, or nothing when the format or the arguments do not fit together.
  std::optional<qvk_string> Run() {
    while (pos_ < format_.size()) {
      const char16_t c = format_[pos_++];
      if (c != u'%') {
        out_ += c;
        continue;
      }
      // Only an adjacent "%%" is a literal percent sign. "%5%" goes through Parse and is refused
      // by Emit as an unknown conversion.
      if (pos_ < format_.size() && format_[pos_] == u'%') {
        out_ += u'%';
        ++pos_;
        continue;
      }
      Conversion conv;
      if (!Parse(conv) || !Emit(conv)) return std::nullopt;
    }
    return out_;
  }

 private:
  bool AtEnd() const { return pos_ >= format_.size(); }
  char16_t Peek() const { return format_[pos_]; }
  bool Accept(char16_t c) {
    if (AtEnd() || Peek() != c) return false;
    ++pos_;
    return true;
  }

  // Arguments are taken strictly left to right, so "%*.*f" uses three: width, precision, value.
  // Surplus arguments are ignored.
  const FormatArg* NextArg() { return next_ < args_.size() ? &args_[next_++] : nullptr; }

  // The bits of an integer argument; nothing for any other kind.
  static std::optional<uint64_t> IntegerBits(const FormatArg& arg) {
    if (arg.kind() == FormatArg::Kind::Signed) return static_cast<uint64_t>(arg.signedValue());
    if (arg.kind() == FormatArg::Kind::Unsigned) return arg.unsignedValue();
    return std::nullopt;
  }

  // A width or precision: digits, or '*' taking an integer argument. False on a bad '*' argument.
  bool ParseCount(int& count, bool& negative) {
    negative = false;
    if (Accept(u'*')) {
      const FormatArg* arg = NextArg();
      const std::optional<uint64_t> bits = arg ? IntegerBits(*arg) : std::nullopt;
      if (!bits) return false;
      // The low 32 bits are read as a signed int: an argument of -5 gives count 5 with `negative`
      // set.
      const int64_t v = static_cast<int32_t>(static_cast<uint32_t>(*bits));
      negative = v < 0;
      count = static_cast<int>(v < 0 ? -v : v);
      return count <= kMaxCount;
    }
    // No digits is not an error: `count` keeps the caller's preset, so an absent width stays -1
    // and "%.f" keeps precision 0.
    if (AtEnd() || Peek() < u'0' || Peek() > u'9') return true;
    count = 0;
    while (!AtEnd() && Peek() >= u'0' && Peek() <= u'9') {
      count = count * 10 + (Peek() - u'0');
      // Checked at every digit, so a long run of digits is refused before the multiplication can
      // overflow an int.
      if (count > kMaxCount) return false;
      ++pos_;
    }
    return true;
  }

  // Reads the parts in their fixed order: flags, width, precision, size, type. On success the
  // position is just past the type letter. The value's own argument is left for Emit, because any
  // '*' must take its argument first.
  bool Parse(Conversion& conv) {
    while (!AtEnd() && std::u16string_view(u"-+ #0").find(Peek()) != std::u16string_view::npos)
      conv.flags += static_cast<char>(format_[pos_++]);
    bool negative = false;
    if (!ParseCount(conv.width, negative)) return false;
    // A negative '*' width means left alignment; both the C library's directive and AppendPadded
    // look for this flag.
    if (negative) conv.flags += '-';
    if (Accept(u'.')) {
      conv.precision = 0;
      if (!ParseCount(conv.precision, negative)) return false;
      if (negative) conv.precision = -1;  // a negative precision counts as none
    }
    // Size modifiers, as the original's library read them.
    if (Accept(u'h')) {
      conv.bits = Accept(u'h') ? 8 : 16;
      // The type letter is not known yet, so a prefix records both meanings: integers use the
      // size, text and characters use the width of their units.
      conv.narrowText = true;
    } else if (Accept(u'l')) {
      // A single 'l' means 32 bits, as for a Windows long, so "%ld" drops the upper half of a
      // 64-bit argument.
      conv.bits = Accept(u'l') ? 64 : 32;
      conv.wideText = true;
    } else if (Accept(u'w')) {
      conv.wideText = true;
    } else if (Accept(u'j') || Accept(u'z') || Accept(u't')) {
      conv.bits = 64;
    } else if (Accept(u'L')) {
    } else if (Accept(u'I')) {
      if (Accept(u'6')) {
        if (!Accept(u'4')) return false;
        conv.bits = 64;
      } else if (Accept(u'3')) {
        if (!Accept(u'2')) return false;
        conv.bits = 32;
      } else {
        conv.bits = 64;
      }
    }
    // A format that ends inside a conversion, such as "50%", fails here. The ASCII check keeps the
    // cast to char from turning another character into a valid type letter.
    if (AtEnd() || Peek() > 0x7F) return false;
    conv.type = static_cast<char>(format_[pos_++]);
    return true;
  }

  // The narrow printf directive "%<flags><width>.<precision><length><type>" for the C library.
  static std::string Directive(const Conversion& conv, const char* length, char type) {
    // The size modifiers that were read are not repeated here; `length` must describe the value
    // really passed. Thus "%-8.3hx" becomes "%-8.3llx".
    std::string directive = "%" + conv.flags;
    if (conv.width >= 0) directive += std::to_string(conv.width);
    if (conv.precision >= 0) {
      directive += '.';
      directive += std::to_string(conv.precision);
    }
    return directive + length + type;
  }

  template <class T>
  bool AppendPrintf(const std::string& directive, T value) {
    // The first call only measures. The buffer has one more byte for the terminating NUL, which
    // the final resize drops.
    const int n = std::snprintf(nullptr, 0, directive.c_str(), value);
    if (n < 0) return false;
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), directive.c_str(), value);
    text.resize(static_cast<size_t>(n));
    for (char ch : text) out_ += static_cast<char16_t>(static_cast<unsigned char>(ch));
    return true;
  }

  // Text padded to the width: on the right with '-', else on the left.
  void AppendPadded(std::u16string_view text, const Conversion& conv) {
    // The width is a minimum: "abc" in width 5 gets two spaces, and longer text is left whole. The
    // '0' flag has no effect here.
    const size_t width = conv.width > 0 ? static_cast<size_t>(conv.width) : 0;
    const size_t pad = width > text.size() ? width - text.size() : 0;
    const bool left = conv.flags.find('-') != std::string::npos;
    if (!left) out_.append(pad, u' ');
    out_ += text;
    if (left) out_.append(pad, u' ');
  }

  // Cuts the value to the conversion's size, then prints it as 64 bits. The mask treats 64
  // separately because shifting a 64-bit value by 64 is undefined.
  bool EmitInteger(const Conversion& conv, const FormatArg& arg) {
    const std::optional<uint64_t> raw = IntegerBits(arg);
    if (!raw) return false;
    // Keep the argument's low bits, as a sized read of the original's argument list would.
    const uint64_t mask = conv.bits == 64 ? ~uint64_t{0} : (uint64_t{1} << conv.bits) - 1;
    const uint64_t bits = *raw & mask;
    if (conv.type == 'd' || conv.type == 'i') {
      int64_t value = static_cast<int64_t>(bits);
      // Extends the sign bit of the reduced size: 200 under "%hhd" is 0xC8 with bit 7 set, so it
      // prints as -56.
      if (conv.bits < 64 && (bits >> (conv.bits - 1)) != 0) value = static_cast<int64_t>(bits | ~mask);
      return AppendPrintf(Directive(conv, "ll", conv.type), static_cast<long long>(value));
    }
    return AppendPrintf(Directive(conv, "ll", conv.type), static_cast<unsigned long long>(bits));
  }

  bool EmitText(const Conversion& conv, const FormatArg& arg, bool wideByDefault) {
    // An explicit prefix overrides the letter's default, so "%hs" is narrow and "%lS" wide. An
    // argument of the other kind is refused, not converted.
    const bool wide = conv.wideText || (!conv.narrowText && wideByDefault);
    qvk_string text;
    if (wide) {
      if (arg.kind() != FormatArg::Kind::Wide) return false;
      text = arg.isNull() ? qvk_string(u"(null)") : qvk_string(arg.wideValue());
    } else {
      if (arg.kind() != FormatArg::Kind::Narrow) return false;
      text = arg.isNull() ? qvk_string(u"(null)") : platform::Utf16FromUtf8(arg.narrowValue());
    }
    // Precision counts UTF-16 units after conversion, not UTF-8 bytes, and also cuts the null
    // text: "%.3s" gives "(nu".
    if (conv.precision >= 0 && text.size() > static_cast<size_t>(conv.precision))
      text.resize(static_cast<size_t>(conv.precision));
    AppendPadded(text, conv);
    return true;
  }

  bool EmitChar(const Conversion& conv, const FormatArg& arg, bool wideByDefault) {
    const std::optional<uint64_t> v = IntegerBits(arg);
    if (!v) return false;
    const bool wide = conv.wideText || (!conv.narrowText && wideByDefault);
    // A narrow character keeps its low byte, which becomes the code unit of the same value with no
    // code page applied.
    const char16_t unit = wide ? static_cast<char16_t>(*v) : static_cast<char16_t>(static_cast<unsigned char>(*v));
    AppendPadded(std::u16string_view(&unit, 1), conv);
    return true;
  }

  bool Emit(const Conversion& conv) {
    const FormatArg* arg = NextArg();
    if (!arg) return false;
    switch (conv.type) {
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X': return EmitInteger(conv, *arg);
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        // Integers are not promoted: "%f" with an integer argument fails the whole format.
        if (arg->kind() != FormatArg::Kind::Real) return false;
        return AppendPrintf(Directive(conv, "", conv.type), arg->realValue());
      case 's': return EmitText(conv, *arg, true);
      case 'S': return EmitText(conv, *arg, false);
      case 'c': return EmitChar(conv, *arg, true);
      case 'C': return EmitChar(conv, *arg, false);
      case 'p': {
        if (arg->kind() != FormatArg::Kind::Pointer) return false;
        // Sixteen upper-case hex digits, as the original's 64-bit library printed pointers.
        Conversion hex = conv;
        // Precision 16 supplies the leading zeros, so 0x1234 prints as 0000000000001234. Dropping
        // the flags leaves a wider field padded on the left.
        hex.flags.clear();
        hex.precision = 16;
        return AppendPrintf(Directive(hex, "ll", 'X'),
                            static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(arg->pointerValue())));
      }
      default: return false;  // %n and unknown conversions are refused
    }
  }

  static constexpr int kMaxCount = 1 << 20;

  std::u16string_view format_;
  std::span<const FormatArg> args_;
  size_t pos_ = 0;
  size_t next_ = 0;
  qvk_string out_;
};

}  // namespace

qvk_string WideFromUtf8(std::string_view text) {
  // The platform's converter turns every malformed sequence into U+FFFD (and a well-formed U+FFFD
  // into itself), so more replacement characters out than encoded ones in means malformed input.
  qvk_string wide = platform::Utf16FromUtf8(text);
  constexpr std::string_view kEncodedReplacement = "\xEF\xBF\xBD";
  size_t encoded = 0;
  for (size_t at = text.find(kEncodedReplacement); at != std::string_view::npos;
       at = text.find(kEncodedReplacement, at + kEncodedReplacement.size()))
    ++encoded;
  // One encoded U+FFFD plus one stray 0xFF byte gives two replacement characters against a count
  // of one, so this throws.
  if (static_cast<size_t>(std::count(wide.begin(), wide.end(), u'\uFFFD')) != encoded)
    throw std::range_error("WideFromUtf8: malformed UTF-8");
  return wide;
}

qvk_string WideFromUtf8(const char* text) {
  return text ? WideFromUtf8(std::string_view(text)) : qvk_string();
}

qvk_string GetLowerCaseExtension(std::u16string_view name) {
  const size_t dot = name.find_last_of(u'.');
  // A dot in a folder name does not count: "a.b/c" has its dot at 1 and its name at 4, so the
  // result is empty. A leading dot does: "dir/.CFG" gives ".cfg".
  if (dot == std::u16string_view::npos || dot < NameStart(name)) return {};
  qvk_string ext(name.substr(dot));
  for (char16_t& c : ext) c = platform::AsciiLower(c);
  return ext;
}

// A path that ends in a separator gives an empty name; one without separators comes back whole.
qvk_string FileNameFromPath(std::u16string_view path) {
  return qvk_string(path.substr(NameStart(path)));
}

qvk_string FormatWStringArgs(const char16_t* format, std::span<const FormatArg> args) {
  if (!format) return {};
  std::optional<qvk_string> text = Formatter(format, args).Run();
  if (!text) return {};
  // The result ends at the first NUL, as a C string would, for example where "%c" was given 0.
  const size_t nul = text->find(u'\0');
  if (nul != qvk_string::npos) text->resize(nul);
  return *text;
}
