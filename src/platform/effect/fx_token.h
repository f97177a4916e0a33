// Tokens of effect source text (HLSL with the effect framework around it) and the lexer that makes them.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform::fx {

enum class TokenKind : uint8_t {
  Identifier,
  Number,       // any preprocessing number: 1, 1.5f, .5, 1e-3, 0x1F, 2h
  String,       // "text", spelling keeps the quotes
  CharLiteral,  // 'c', spelling keeps the quotes
  Punct,        // operators and punctuation, longest match
  Pragma,       // a #pragma line kept for the HLSL compiler; text is the whole line after '#'
  End,
};

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;
  int line = 0;            // 1-based line in its file
  uint16_t file = 0;       // index into the preprocessor's file names (0 = main source)
  bool lineStart = false;  // first token on its line (directives start with such a '#')
  bool spaceBefore = false;
  bool noExpand = false;  // an identifier that must not be macro-expanded again

  bool Is(std::string_view punctOrWord) const {
    return (kind == TokenKind::Punct || kind == TokenKind::Identifier) && text == punctOrWord;
  }
};

// A fault in the source: message with the position it refers to.
class SourceError : public std::runtime_error {
 public:
  SourceError(const std::string& file, int line, const std::string& message)
      : std::runtime_error(file + "(" + std::to_string(line) + "): error: " + message) {}
};

// `text` with A-Z lowered: effect keywords, state names and values compare without regard to case.
inline std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

// Splits text into tokens. Comments and whitespace are dropped (recorded as spaceBefore / lineStart); a
// backslash before a line break joins the lines. Throws SourceError for an unterminated comment or string.
std::vector<Token> Tokenize(std::string_view text, uint16_t file, const std::string& fileName);

// The spelling of tokens as source text, with a space where one stood (or is needed to keep tokens apart).
std::string Spell(const std::vector<Token>& tokens, size_t begin, size_t end);

}  // namespace platform::fx
