// The check that each file of a unity batch compiles on its own: run by the build for every target compiled in
// batches (tessaroll_alone_check in Alone.cmake) as
//   alone_check --commands <compile_commands.json> --objects <list> --sources <list> --build-dir <dir>
// <objects> names the target's objects, one a line: those compiled from a batch file (CMake's unity_*.cxx, one
// #include "<path>" a line) are checked. <sources> holds a line "<source>\t<dependency file>" for each source of
// the target: what the compiler opened for the source preprocessed on its own (the source first).
//
// In a batch a file sees whatever the files before it declared and opened, so a file that does not include what
// it uses builds in its batch and nowhere else. Compiling every file on its own costs as much again as the
// build, so the check compiles only the files its reading of the text suspects: a file of a batch, not its first,
// that names
//   - a name that a header opened by an earlier file of its batch holds, and no file it opens itself;
//   - a name that an earlier source of its batch declares at namespace scope (a line at the first column, as the
//     code style writes them), and no file it opens holds; or
//   - a class or namespace before "::" that a header or source earlier in its batch defines, and no file it
//     opens defines (a class it only sees declared, whose members it defines or uses).
// A name the file declares itself is not counted (one after a type, "*", "&" or ">" and before "=", ";", "(",
// "{", ",", ")", "[", ":" or "}", the further declarators of its declaration, an enumerator, a structured
// binding, a name a GoogleTest TEST macro gives). Each suspect is then compiled on its own with its batch's
// command and -fsyntax-only: the build fails on a file that does not compile so, and only then.
//
// What the reading does not see: a name the file's own headers hold for something else (the text of
// <chrono> holds a floor of its own, so a file that calls std::floor without <cmath> passes where an earlier
// file of its batch includes <cmath>), and a name the file reaches only through a using-declaration or
// using-directive of an earlier file of its batch.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "check_files.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const std::string& path, bool& found) {
  std::ifstream in(path, std::ios::binary);
  found = static_cast<bool>(in);
  if (!found) return {};
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The path with its links resolved where it exists.
std::string Canonical(const std::string& path) {
  static std::unordered_map<std::string, std::string> known;
  const auto found = known.find(path);
  if (found != known.end()) return found->second;
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(fs::path(path), error);
  if (error) resolved = fs::path(path).lexically_normal();
  std::string text = resolved.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return known.emplace(path, text).first->second;
}

// One entry of compile_commands.json.
struct Command {
  std::string directory;
  std::string command;
  std::string file;
};

// The entries of compile_commands.json as CMake writes it: an array of objects whose values are strings.
std::optional<std::vector<Command>> ReadCommands(const std::string& path, std::string& error) {
  bool found = false;
  const std::string text = ReadText(path, found);
  if (!found) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  std::size_t at = 0;
  auto skip_space = [&] {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t')) ++at;
  };
  auto read_string = [&](std::string& out) {
    if (at >= text.size() || text[at] != '"') return false;
    ++at;
    while (at < text.size() && text[at] != '"') {
      char c = text[at++];
      if (c == '\\' && at < text.size()) {
        c = text[at++];
        switch (c) {
          case 'n': c = '\n'; break;
          case 't': c = '\t'; break;
          case 'r': c = '\r'; break;
          case 'b': c = '\b'; break;
          case 'f': c = '\f'; break;
          case 'u': {
            if (at + 4 > text.size()) return false;
            const unsigned code = static_cast<unsigned>(std::stoul(text.substr(at, 4), nullptr, 16));
            at += 4;
            if (code < 0x80) {
              out += static_cast<char>(code);
            } else if (code < 0x800) {
              out += static_cast<char>(0xC0 | (code >> 6));
              out += static_cast<char>(0x80 | (code & 0x3F));
            } else {
              out += static_cast<char>(0xE0 | (code >> 12));
              out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
              out += static_cast<char>(0x80 | (code & 0x3F));
            }
            continue;
          }
          default: break;  // '"', '\\' and '/' stand for themselves
        }
      }
      out += c;
    }
    if (at >= text.size()) return false;
    ++at;
    return true;
  };
  std::vector<Command> commands;
  skip_space();
  if (at >= text.size() || text[at++] != '[') {
    error = path + " does not hold an array";
    return std::nullopt;
  }
  while (true) {
    skip_space();
    if (at < text.size() && text[at] == ']') break;
    if (at >= text.size() || text[at++] != '{') {
      error = path + ": cannot read an entry";
      return std::nullopt;
    }
    Command command;
    while (true) {
      skip_space();
      if (at < text.size() && text[at] == '}') {
        ++at;
        break;
      }
      std::string key, value;
      if (!read_string(key)) {
        error = path + ": cannot read a key";
        return std::nullopt;
      }
      skip_space();
      if (at >= text.size() || text[at++] != ':') {
        error = path + ": no ':' after \"" + key + "\"";
        return std::nullopt;
      }
      skip_space();
      if (!read_string(value)) {
        error = path + ": the value of \"" + key + "\" is not a string";
        return std::nullopt;
      }
      if (key == "directory") command.directory = value;
      if (key == "command") command.command = value;
      if (key == "file") command.file = value;
      skip_space();
      if (at < text.size() && text[at] == ',') ++at;
    }
    commands.push_back(std::move(command));
    skip_space();
    if (at < text.size() && text[at] == ',') ++at;
  }
  return commands;
}

// A command line split as the shell splits it: quotes, and a backslash before a character outside single quotes.
std::vector<std::string> SplitCommand(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\'') {
      in_word = true;
      while (++i < line.size() && line[i] != '\'') word += line[i];
    } else if (c == '"') {
      in_word = true;
      while (++i < line.size() && line[i] != '"') {
        if (line[i] == '\\' && i + 1 < line.size() &&
            std::string("$`\"\\\n").find(line[i + 1]) != std::string::npos) {
          ++i;
        }
        word += line[i];
      }
    } else if (c == '\\' && i + 1 < line.size()) {
      in_word = true;
      word += line[++i];
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      in_word = true;
      word += c;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

bool IsIdentifierStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsIdentifierChar(char c) {
  return IsIdentifierStart(c) || (c >= '0' && c <= '9');
}

struct Token {
  std::string_view text;
  bool identifier = false;
  bool space_before = false;  // white space (or the start of the text) right before it
  bool space_after = false;
  bool line_start = false;  // the first thing on its line, at the first column
  int line = 0;
};

// The tokens of C or C++ text (which must outlive them), without comments, literals and the directives that do
// not declare: a #define gives the marker "#define" and the macro's name, then its body; #include, #if and the
// like are left out.
std::vector<Token> Tokenize(std::string_view text) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  int line = 1;
  bool at_line_start = true;  // nothing but white space since the line began
  std::size_t line_begin = 0;
  bool directive_line = false;  // inside a #define's body (ends at the line's end)
  auto push = [&](std::string_view token, bool identifier, std::size_t begin, std::size_t end) {
    Token t;
    t.text = token;
    t.identifier = identifier;
    t.space_before = begin == 0 || std::isspace(static_cast<unsigned char>(text[begin - 1]));
    t.space_after = end >= text.size() || std::isspace(static_cast<unsigned char>(text[end]));
    t.line_start = at_line_start && begin == line_begin;
    t.line = line;
    tokens.push_back(std::move(t));
    at_line_start = false;
  };
  auto skip_line = [&] {  // to the end of a logical line (backslash continues it)
    while (i < text.size() && text[i] != '\n') {
      if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
        ++line;
        ++i;
      }
      ++i;
    }
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
      line_begin = i;
      at_line_start = true;
      if (directive_line) {
        directive_line = false;
        push(";", false, i, i);  // ends the macro's body as a statement
        tokens.back().space_before = tokens.back().space_after = true;
        at_line_start = true;
      }
      continue;
    }
    if (c == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
      i += 2;
      ++line;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      skip_line();
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const std::size_t end = text.find("*/", i + 2);
      const std::size_t stop = end == std::string_view::npos ? text.size() : end + 2;
      line += static_cast<int>(std::count(text.begin() + i, text.begin() + stop, '\n'));
      i = stop;
      continue;
    }
    if (c == '#' && at_line_start) {
      std::size_t j = i + 1;
      while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
      std::size_t name_end = j;
      while (name_end < text.size() && IsIdentifierChar(text[name_end])) ++name_end;
      if (text.compare(j, name_end - j, "define") != 0) {
        skip_line();
        continue;
      }
      push("#define", false, i, name_end);
      i = name_end;
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
      std::size_t macro_end = i;
      while (macro_end < text.size() && IsIdentifierChar(text[macro_end])) ++macro_end;
      push(text.substr(i, macro_end - i), true, i, macro_end);
      i = macro_end;
      if (i < text.size() && text[i] == '(') {  // the parameters: the body's own names
        while (i < text.size() && text[i] != ')' && text[i] != '\n') ++i;
        if (i < text.size() && text[i] == ')') ++i;
      }
      push(";", false, i, i);
      directive_line = true;
      continue;
    }
    if (IsIdentifierStart(c)) {
      std::size_t end = i;
      while (end < text.size() && IsIdentifierChar(text[end])) ++end;
      const std::string_view word = text.substr(i, end - i);
      const bool string_prefix = end < text.size() && (text[end] == '"' || text[end] == '\'') &&
                                 (word == "R" || word == "u8" || word == "u" || word == "U" || word == "L" ||
                                  word == "u8R" || word == "uR" || word == "UR" || word == "LR");
      if (!string_prefix) {
        push(word, true, i, end);
        i = end;
        continue;
      }
      if (word.back() == 'R' && text[end] == '"') {  // a raw string: R"delimiter( ... )delimiter"
        const std::size_t open = text.find('(', end);
        if (open == std::string_view::npos) break;
        const std::string close = ")" + std::string(text.substr(end + 1, open - end - 1)) + "\"";
        const std::size_t stop = text.find(close, open);
        const std::size_t after = stop == std::string_view::npos ? text.size() : stop + close.size();
        line += static_cast<int>(std::count(text.begin() + i, text.begin() + after, '\n'));
        i = after;
        at_line_start = false;
        continue;
      }
      i = end;  // the literal itself follows
      continue;
    }
    if (c == '"' || c == '\'') {
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != c && text[j] != '\n') j += text[j] == '\\' ? 2 : 1;
      i = std::min(text.size(), j + 1);
      at_line_start = false;
      continue;
    }
    if ((c >= '0' && c <= '9') || (c == '.' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9')) {
      std::size_t end = i + 1;
      while (end < text.size()) {
        const char d = text[end];
        if (IsIdentifierChar(d) || d == '.' || d == '\'') {
          ++end;
        } else if ((d == '+' || d == '-') &&
                   std::string_view("eEpP").find(text[end - 1]) != std::string_view::npos) {
          ++end;
        } else {
          break;
        }
      }
      push(text.substr(i, end - i), false, i, end);
      i = end;
      continue;
    }
    const std::string_view pair = text.substr(i, 2);
    const std::size_t length = pair == "::" || pair == "->" || pair == "&&" ? 2 : 1;
    push(text.substr(i, length), false, i, i + length);
    i += length;
  }
  return tokens;
}

// The words of a text separated by spaces.
std::unordered_set<std::string_view> Words(std::string_view text) {
  std::unordered_set<std::string_view> words;
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    if (space != 0) words.insert(text.substr(0, space));
    if (space == std::string_view::npos) break;
    text.remove_prefix(space + 1);
  }
  return words;
}

const std::unordered_set<std::string_view>& Keywords() {
  static const std::unordered_set<std::string_view> keywords = Words(
      "alignas alignof and asm auto bool break case catch char char8_t char16_t char32_t class concept const "
      "consteval constexpr constinit const_cast continue co_await co_return co_yield decltype default delete do "
      "double dynamic_cast else enum explicit export extern false float for friend goto if inline int long "
      "mutable "
      "namespace new noexcept not nullptr operator or private protected public register reinterpret_cast requires "
      "return short signed sizeof static static_assert static_cast struct switch template this thread_local throw "
      "true try typedef typeid typename union unsigned using virtual void volatile wchar_t while override final");
  return keywords;
}

// Words after which a name is not one being declared, though they are words.
bool EndsNoType(std::string_view word) {
  static const std::unordered_set<std::string_view> words = Words(
      "return case else new delete throw co_return co_await co_yield sizeof goto namespace using typename "
      "struct class enum concept union alignof decltype operator not and or");
  return words.contains(word);
}

bool OneOf(std::string_view token, std::initializer_list<std::string_view> set) {
  for (const std::string_view item : set) {
    if (token == item) return true;
  }
  return false;
}

// What the check reads of a header: every name its text holds, and the classes, structs, unions, enums and
// namespaces it defines (with a body) and the aliases it makes.
struct HeaderText {
  std::unordered_set<std::string_view> names;  // views of the text, which the check keeps
  std::unordered_set<std::string_view> defined;
};

// What the check reads of a source: the names it uses without declaring them, the names before "::", the names
// it declares at namespace scope, and what a header's reading holds.
struct SourceText {
  std::set<std::string_view> used;
  std::set<std::string_view> scopes;
  std::unordered_set<std::string_view> namespace_scope;
  HeaderText header;
};

void ReadDefinitions(const std::vector<Token>& tokens, std::unordered_set<std::string_view>& defined) {
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string_view word = tokens[i].text;
    if (OneOf(word, {"class", "struct", "union", "enum", "namespace"})) {
      // The last name before the body or the base list: class API_MACRO Name final : Base {, namespace a::b {
      std::vector<std::string_view> names;
      std::size_t j = i + 1;
      for (; j < tokens.size(); ++j) {
        const Token& t = tokens[j];
        if (t.identifier) {
          if (t.text != "final" && t.text != "class" && t.text != "struct") names.push_back(t.text);
        } else if (t.text == "[" || t.text == "]" || t.text == "::") {
          continue;
        } else if (t.text == "(") {  // __attribute__((...)), alignas(...)
          int depth = 0;
          for (; j < tokens.size(); ++j) {
            if (tokens[j].text == "(") ++depth;
            if (tokens[j].text == ")" && --depth == 0) break;
          }
        } else {
          break;
        }
      }
      if (j < tokens.size() && (tokens[j].text == "{" || tokens[j].text == ":") && !names.empty()) {
        if (word == "namespace") {
          defined.insert(names.begin(), names.end());
        } else {
          defined.insert(names.back());
        }
      }
    } else if (word == "using" && i + 2 < tokens.size() && tokens[i + 1].identifier && tokens[i + 2].text == "=") {
      defined.insert(tokens[i + 1].text);
    } else if (word == "namespace" && i + 2 < tokens.size() && tokens[i + 2].text == "=") {
      defined.insert(tokens[i + 1].text);
    } else if (word == "typedef") {
      std::string_view last;
      for (std::size_t j = i + 1; j < tokens.size() && tokens[j].text != ";"; ++j) {
        if (tokens[j].identifier) last = tokens[j].text;
        if (tokens[j].text == "(" && j + 2 < tokens.size() && tokens[j + 1].text == "*" &&
            tokens[j + 2].identifier) {
          last = tokens[j + 2].text;
          break;
        }
      }
      if (!last.empty()) defined.insert(last);
    }
  }
}

HeaderText ReadHeader(const std::vector<Token>& tokens) {
  HeaderText header;
  for (const Token& t : tokens) {
    if (t.identifier) header.names.insert(t.text);
  }
  ReadDefinitions(tokens, header.defined);
  return header;
}

SourceText ReadSource(const std::vector<Token>& tokens) {
  SourceText source;
  source.header = ReadHeader(tokens);
  std::set<std::string_view> declared;
  std::set<std::string_view> used;
  int depth = 0;
  int declaration_depth = -1;  // the depth of the declaration whose further declarators follow, or -1
  int enum_depth = -1;         // the depth of an enum's enumerators, or -1
  int binding_depth = -1;      // the depth of a structured binding's names, or -1
  bool enum_pending = false;
  int test_names = 0;  // names a TEST macro's arguments still declare
  auto text_at = [&](std::size_t i) { return i < tokens.size() ? tokens[i].text : std::string_view(); };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    const std::string_view prev = i > 0 ? tokens[i - 1].text : std::string_view();
    const std::string_view next = text_at(i + 1);
    if (t.text == "[" && next == "[") {  // an attribute: [[gnu::noinline]] names no entity of the program
      while (i + 1 < tokens.size() && !(tokens[i].text == "]" && tokens[i + 1].text == "]")) ++i;
      ++i;
      continue;
    }
    if (OneOf(t.text, {"(", "[", "{"})) {
      ++depth;
      if (t.text == "{" && enum_pending) {
        enum_depth = depth;
        enum_pending = false;
      }
      if (t.text == "[" &&
          (prev == "auto" || ((prev == "&" || prev == "&&") && i >= 2 && tokens[i - 2].text == "auto"))) {
        binding_depth = depth;
      }
      continue;
    }
    if (OneOf(t.text, {")", "]", "}"})) {
      if (depth == enum_depth) enum_depth = -1;
      if (depth == binding_depth) binding_depth = -1;
      --depth;
      if (declaration_depth > depth) declaration_depth = -1;
      continue;
    }
    if (t.text == ";") {
      if (declaration_depth >= depth) declaration_depth = -1;
      enum_pending = false;
      continue;
    }
    if (!t.identifier) continue;
    if (t.text == "enum") enum_pending = true;
    if (Keywords().contains(t.text)) continue;
    if (OneOf(t.text, {"TEST", "TEST_F", "TEST_P", "TYPED_TEST", "TYPED_TEST_P"}) && next == "(") {
      test_names = 2;
      used.insert(t.text);
      continue;
    }
    if (test_names > 0 && (prev == "(" || prev == ",")) {
      declared.insert(t.text);
      --test_names;
      continue;
    }
    if (prev == "." || prev == "->") {  // a member: the check counts it where no file the source opens holds it
      used.insert(t.text);
      continue;
    }
    if (OneOf(prev, {"class", "struct", "union", "enum", "namespace", "concept", "#define"}) ||
        (prev == "typename" && OneOf(next, {",", ">", "=", "."})) || (prev == "using" && next == "=") ||
        (prev == "}" && OneOf(next, {"[", "=", ";"})) || (depth == enum_depth && OneOf(prev, {"{", ","})) ||
        depth == binding_depth) {
      declared.insert(t.text);
      continue;
    }
    if (next == "::" && prev != "::" && t.text != "std") source.scopes.insert(t.text);
    const Token* before = i > 0 ? &tokens[i - 1] : nullptr;
    // A type before the name: a word, or "*", "&", "&&" or ">" written against it (Type* name, not a * b).
    const bool after_type =
        before != nullptr &&
        ((before->identifier && !EndsNoType(before->text)) ||
         (OneOf(before->text, {"*", "&", "&&", ">"}) && !before->space_before && before->space_after));
    if (after_type && OneOf(next, {"=", ";", "(", "{", ",", ")", "[", ":", "}"})) {
      declared.insert(t.text);
      if (OneOf(next, {"=", ",", ";", "[", "{"}) && declaration_depth < 0) declaration_depth = depth;
      continue;
    }
    if (prev == "," && depth == declaration_depth && OneOf(next, {"=", ",", ";", "[", "{"})) {
      declared.insert(t.text);
      continue;
    }
    used.insert(t.text);
  }
  for (const std::string_view name : used) {
    if (!declared.contains(name)) source.used.insert(name);
  }
  for (const std::string_view name : declared) source.scopes.erase(name);
  // Namespace scope: a line that begins at the first column declares the name before its first "(", "=", ";",
  // "{", "[" or ":" (int Helper() {, constexpr int kRows = 4;, struct Row {).
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (!tokens[i].line_start || !tokens[i].identifier) continue;
    for (std::size_t j = i; j + 1 < tokens.size() && tokens[j].line == tokens[i].line; ++j) {
      if (!OneOf(tokens[j + 1].text, {"(", "=", ";", "{", "[", ":"})) continue;
      if (tokens[j].identifier && !Keywords().contains(tokens[j].text))
        source.namespace_scope.insert(tokens[j].text);
      break;
    }
  }
  return source;
}

// The readings of the files, each made once; the texts stay, for the readings' names are views of them.
class Texts {
 public:
  const HeaderText& Header(const std::string& path) {
    const auto found = headers_.find(path);
    if (found != headers_.end()) return found->second;
    return headers_.emplace(path, ReadHeader(Tokenize(Keep(path)))).first->second;
  }

  const SourceText& Source(const std::string& path) {
    const auto found = sources_.find(path);
    if (found != sources_.end()) return found->second;
    return sources_.emplace(path, ReadSource(Tokenize(Keep(path)))).first->second;
  }

 private:
  std::string_view Keep(const std::string& path) {
    bool read = false;
    kept_.push_back(std::make_unique<std::string>(ReadText(path, read)));
    return *kept_.back();
  }

  std::vector<std::unique_ptr<std::string>> kept_;
  std::unordered_map<std::string, HeaderText> headers_;
  std::unordered_map<std::string, SourceText> sources_;
};

// Runs a command in a folder; answers its exit status and what it wrote.
int Run(const std::vector<std::string>& arguments, const std::string& directory, std::string& output) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
    output = "cannot make a pipe";
    return -1;
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_ends[1], 1);
    dup2(pipe_ends[1], 2);
    if (chdir(directory.c_str()) != 0) _exit(127);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(pipe_ends[1]);
  char buffer[4096];
  ssize_t count;
  while ((count = read(pipe_ends[0], buffer, sizeof buffer)) != 0) {
    if (count > 0) output.append(buffer, static_cast<std::size_t>(count));
    if (count < 0 && errno != EINTR) break;
  }
  close(pipe_ends[0]);
  int status = 0;
  if (child < 0) return -1;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> ReadLines(const std::string& path, bool& found) {
  std::ifstream in(path);
  found = static_cast<bool>(in);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::string Shown(const std::set<std::string_view>& names) {
  std::string text;
  std::size_t count = 0;
  for (const std::string_view name : names) {
    if (count++ == 8) {
      text += ", ...";
      break;
    }
    text += (text.empty() ? "" : ", ") + std::string(name);
  }
  return text;
}

int Usage() {
  std::cerr << "usage: alone_check --commands <compile_commands.json> --objects <file> --sources <file> "
               "--build-dir <folder> [--verbose]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string commands_path, objects_path, sources_path, build_dir;
  bool verbose = false;
  for (int i = 1; i < argc; i += 2) {
    const std::string argument = argv[i];
    if (argument == "--verbose") {
      verbose = true;
      --i;
    } else if (i + 1 >= argc) {
      return Usage();
    } else if (argument == "--commands") {
      commands_path = argv[i + 1];
    } else if (argument == "--objects") {
      objects_path = argv[i + 1];
    } else if (argument == "--sources") {
      sources_path = argv[i + 1];
    } else if (argument == "--build-dir") {
      build_dir = argv[i + 1];
    } else {
      return Usage();
    }
  }
  if (commands_path.empty() || objects_path.empty() || sources_path.empty() || build_dir.empty()) {
    return Usage();
  }
  auto resolve = [&](const std::string& path, const std::string& from) {
    return Canonical(fs::path(path).is_absolute() ? path : from + "/" + path);
  };

  std::string error;
  const auto commands = ReadCommands(commands_path, error);
  if (!commands) {
    std::cerr << "alone: " << error << "\n";
    return 1;
  }
  // The lists: "<target>\t<object>" and "<target>\t<source>\t<dependency file>" a line.
  bool found = false;
  std::map<std::string, std::string> objects;  // object -> its target
  for (const std::string& line : ReadLines(objects_path, found)) {
    const auto fields = SplitTabs(line);
    if (fields.size() == 2) objects[resolve(fields[1], build_dir)] = fields[0];
  }
  if (!found) {
    std::cerr << "alone: cannot read " << objects_path << "\n";
    return 1;
  }
  std::map<std::pair<std::string, std::string>, std::string> depfiles;  // (target, source) -> dependency file
  for (const std::string& line : ReadLines(sources_path, found)) {
    const auto fields = SplitTabs(line);
    if (fields.size() == 3) depfiles[{fields[0], Canonical(fields[1])}] = fields[2];
  }
  if (!found) {
    std::cerr << "alone: cannot read " << sources_path << "\n";
    return 1;
  }
  // What a source opens on its own as a target compiles it, itself left out.
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> opened;
  auto opened_by = [&](const std::string& target, const std::string& source) -> const std::vector<std::string>* {
    const auto known = opened.find({target, source});
    if (known != opened.end()) return &known->second;
    const auto depfile = depfiles.find({target, source});
    if (depfile == depfiles.end()) return nullptr;
    const auto files = ReadDepfile(depfile->second);
    if (!files) return nullptr;
    std::vector<std::string> list;
    for (const std::string& file : *files) {
      const std::string path = resolve(file, build_dir);
      if (path != source) list.push_back(path);
    }
    return &opened.emplace(std::pair(target, source), std::move(list)).first->second;
  };

  Texts texts;
  std::vector<std::string> problems;
  int failures = 0;
  for (const Command& command : *commands) {
    std::vector<std::string> arguments = SplitCommand(command.command);
    const auto output = std::find(arguments.begin(), arguments.end(), "-o");
    if (output == arguments.end() || output + 1 == arguments.end()) continue;
    const auto object = objects.find(resolve(*(output + 1), command.directory));
    if (object == objects.end()) continue;
    const std::string& target = object->second;
    const std::string batch_file = resolve(command.file, command.directory);
    if (!fs::path(batch_file).filename().string().starts_with("unity_")) continue;
    // The batch: the files its batch file includes, in order.
    std::vector<std::string> batch;
    {
      std::ifstream in(batch_file);
      std::string line;
      const std::string directive = "#include \"";
      while (std::getline(in, line)) {
        if (line.starts_with(directive) && line.size() > directive.size() && line.back() == '"') {
          batch.push_back(Canonical(line.substr(directive.size(), line.size() - directive.size() - 1)));
        }
      }
    }
    if (batch.size() < 2) continue;
    std::set<std::string> earlier_headers;  // what the files before the current one open
    for (std::size_t k = 0; k < batch.size(); ++k) {
      const std::string& source = batch[k];
      const std::vector<std::string>* own = opened_by(target, source);
      if (own == nullptr) {
        problems.push_back(source + ": the build holds no record of what it opens on its own in " + target);
        continue;
      }
      if (k > 0) {
        const std::set<std::string> own_set(own->begin(), own->end());
        const std::set<std::string> earlier_sources(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(k));
        std::vector<const HeaderText*> own_texts, foreign_texts;
        for (const std::string& file : *own) own_texts.push_back(&texts.Header(file));
        for (const std::string& file : earlier_headers) {
          if (!own_set.contains(file) && !earlier_sources.contains(file))
            foreign_texts.push_back(&texts.Header(file));
        }
        const SourceText& text = texts.Source(source);
        auto own_holds = [&](std::string_view name) {
          for (const HeaderText* header : own_texts) {
            if (header->names.contains(name)) return true;
          }
          return false;
        };
        std::set<std::string_view> suspect;
        for (const std::string_view name : text.used) {
          if (own_holds(name)) continue;
          bool foreign = false;
          for (const HeaderText* header : foreign_texts) foreign = foreign || header->names.contains(name);
          for (std::size_t j = 0; j < k && !foreign; ++j) {
            foreign =
                texts.Source(batch[j]).namespace_scope.contains(name) && !text.namespace_scope.contains(name);
          }
          if (foreign) suspect.insert(name);
        }
        for (const std::string_view name : text.scopes) {
          bool own_defines = false;
          for (const HeaderText* header : own_texts) own_defines = own_defines || header->defined.contains(name);
          if (own_defines || text.header.defined.contains(name)) continue;
          bool foreign = false;
          for (const HeaderText* header : foreign_texts) foreign = foreign || header->defined.contains(name);
          for (std::size_t j = 0; j < k && !foreign; ++j) {
            foreign = texts.Source(batch[j]).header.defined.contains(name);
          }
          if (foreign) suspect.insert(name);
        }
        if (!suspect.empty()) {
          // Compiled on its own as its batch is compiled, checked only.
          std::vector<std::string> alone;
          for (auto argument = arguments.begin(); argument != arguments.end(); ++argument) {
            if (*argument == "-o" && argument + 1 != arguments.end()) {
              ++argument;
            } else if (*argument == command.file ||
                       (!argument->starts_with("-") && resolve(*argument, command.directory) == batch_file)) {
              alone.push_back(source);
            } else {
              alone.push_back(*argument);
            }
          }
          alone.push_back("-fsyntax-only");
          std::string compiler_output;
          const int status = Run(alone, command.directory, compiler_output);
          if (verbose) {
            std::cerr << "alone: compiled " << source << " on its own (" << Shown(suspect)
                      << "): " << (status == 0 ? "it compiles" : "it does not compile") << "\n";
          }
          if (status != 0) {
            ++failures;
            std::string before;
            for (std::size_t j = 0; j < k; ++j) {
              before += (j == 0 ? "" : ", ") + fs::path(batch[j]).filename().string();
            }
            std::cerr << "alone: " << source << " does not compile on its own: in its batch it builds after "
                      << before << ", which bring what it names (" << Shown(suspect) << "):\n"
                      << compiler_output;
          }
        }
      }
      earlier_headers.insert(own->begin(), own->end());
      earlier_headers.insert(source);
    }
  }
  for (const std::string& problem : problems) std::cerr << "alone: " << problem << "\n";
  if (failures > 0) {
    std::cerr << "alone: " << failures
              << " file(s) compile only in their batch, after files that include what they use: include it where "
                 "it is used\n";
  }
  return failures > 0 || !problems.empty() ? 1 : 0;
}
