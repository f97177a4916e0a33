/*
 * Turns effect source text into tokens that remember their file, their line, whether they open a
 * line and whether blank space stood before them. Backslash line breaks are taken out first, and
 * the single pass over the joined text adds them back to the line count as it goes by, so tokens
 * report the lines of the source as written. Comments leave no token but count as blank space.
 * Tokens own their text, and Spell joins a run of them back into source text using the remembered
 * spacing.
 */
#include <array>
#include <cctype>

#include "platform/effect/fx_token.h"

namespace platform::fx {
namespace {

// The casts matter: isalpha and isalnum are undefined for negative values, which a plain char can
// hold for bytes above 127.
bool IsIdentStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdentChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Punctuators of three and two characters, longest first; any other character is a punctuator of its own.
constexpr std::array<std::string_view, 3> kPunct3 = {">>=", "<<=", "..."};
constexpr std::array<std::string_view, 20> kPunct2 = {"##", "->", "++", "--", "<<", ">>", "<=", ">=", "==", "!=",
                                                      "&&", "||", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};

// Source text with line splices (backslash, line break) removed; remembers where they were so that tokens
// keep the lines they stood on.
class SplicedText {
 public:
  explicit SplicedText(std::string_view text) {
    text_.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\\') {
        size_t j = i + 1;
        if (j < text.size() && text[j] == '\r') {
          ++j;
        }
        if (j < text.size() && text[j] == '\n') {
          // The recorded position is the index of the next character kept. When a backslash and a
          // line break part a from b, the text is ab and the splice is at 1, so a token that
          // starts at 0 still belongs to the first line.
          splices_.push_back(text_.size());
          i = j;
          continue;
        }
      }
      text_.push_back(text[i]);
    }
  }
  const std::string& Text() const { return text_; }
  // Splices at or before `pos` (each one is a line break that vanished).
  int SplicesUpTo(size_t pos, size_t& cursor) const {
    // The cursor belongs to the caller and moves forward along the sorted positions, so a splice
    // is counted once as long as the calls come with rising pos.
    int count = 0;
    while (cursor < splices_.size() && splices_[cursor] <= pos) {
      ++cursor;
      ++count;
    }
    return count;
  }

 private:
  std::string text_;
  std::vector<size_t> splices_;
};

}  // namespace

std::vector<Token> Tokenize(std::string_view source, uint16_t file, const std::string& fileName) {
  const SplicedText spliced(source);
  const std::string& s = spliced.Text();
  std::vector<Token> tokens;
  int line = 1;
  size_t spliceCursor = 0;
  // Stays true through blanks and comments until a token is made, so an indented token still
  // counts as the first of its line.
  bool lineStart = true;
  bool space = false;
  size_t i = 0;
  auto advanceTo = [&](size_t end) {
    for (; i < end; ++i) {
      if (s[i] == '\n') {
        ++line;
      }
    }
  };
  while (i < s.size()) {
    line += spliced.SplicesUpTo(i, spliceCursor);
    const char c = s[i];
    if (c == '\n') {
      ++line;
      ++i;
      lineStart = true;
      space = true;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
      space = true;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      while (i < s.size() && s[i] != '\n') {
        ++i;
      }
      space = true;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      const size_t close = s.find("*/", i + 2);
      if (close == std::string::npos) {
        throw SourceError(fileName, line, "unterminated comment");
      }
      // The comment may span lines, so the jump goes through advanceTo, which counts the line
      // breaks it passes.
      advanceTo(close + 2);
      space = true;
      continue;
    }

    Token t;
    t.file = file;
    t.line = line;
    t.lineStart = lineStart;
    t.spaceBefore = space;
    lineStart = false;
    space = false;
    const size_t start = i;
    if (IsIdentStart(c)) {
      while (i < s.size() && IsIdentChar(s[i])) {
        ++i;
      }
      t.kind = TokenKind::Identifier;
    } else if (IsDigit(c) || (c == '.' && i + 1 < s.size() && IsDigit(s[i + 1]))) {
      // 0x1e+2 is a hexadecimal number followed by +2; in a decimal number the sign belongs to the exponent.
      const bool hex = c == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X');
      ++i;
      while (i < s.size()) {
        const char d = s[i];
        const bool exponentSign = (d == '+' || d == '-') && !hex && (s[i - 1] == 'e' || s[i - 1] == 'E');
        if (!exponentSign && !IsIdentChar(d) && d != '.') {
          break;
        }
        ++i;
      }
      t.kind = TokenKind::Number;
    } else if (c == '"' || c == '\'') {
      ++i;
      while (i < s.size() && s[i] != c) {
        if (s[i] == '\n') {
          break;
        }
        // An escaped character is stepped over as a pair, so that an escaped quote does not end
        // the literal. Quotes and escapes stay in the token's text.
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] != '\n') {
          ++i;
        }
        ++i;
      }
      if (i >= s.size() || s[i] != c) {
        throw SourceError(fileName, line, c == '"' ? "unterminated string" : "unterminated character constant");
      }
      ++i;
      t.kind = c == '"' ? TokenKind::String : TokenKind::CharLiteral;
    } else {
      t.kind = TokenKind::Punct;
      const std::string_view rest(s.data() + i, s.size() - i);
      size_t length = 1;
      for (std::string_view p : kPunct3) {
        if (rest.starts_with(p)) {
          length = 3;
          break;
        }
      }
      if (length == 1) {
        for (std::string_view p : kPunct2) {
          if (rest.starts_with(p)) {
            length = 2;
            break;
          }
        }
      }
      i += length;
    }
    t.text.assign(s, start, i - start);
    tokens.push_back(std::move(t));
  }
  return tokens;
}

std::string Spell(const std::vector<Token>& tokens, size_t begin, size_t end) {
  std::string out;
  auto wordLike = [](const Token& t) { return t.kind == TokenKind::Identifier || t.kind == TokenKind::Number; };
  for (size_t k = begin; k < end && k < tokens.size(); ++k) {
    // Two words or numbers that touch are parted even when no space was recorded, since joined
    // they would read back as one token. The first token gets no space in front.
    if (k > begin && (tokens[k].spaceBefore || (wordLike(tokens[k - 1]) && wordLike(tokens[k])))) {
      out.push_back(' ');
    }
    out += tokens[k].text;
  }
  return out;
}

}  // namespace platform::fx
