/*
 * Pulls tokens through layers: NextRaw reads a stack of files and macro bodies and carries out
 * directives, NextExpanded replaces macros, and Run emits what is left. A macro's body is not
 * expanded by recursion; it goes on contexts_ and is read again before the file continues. active_
 * holds the names being expanded, which stops self-reference, and barriers_ keep a sub-expansion
 * from reading past its own tokens. #if lines pass through the same expansion before
 * ConditionParser evaluates them. A Preprocessor serves one Run, because the result is moved out
 * at the end.
 */
#include "platform/effect/fx_preprocessor.h"

#include <cstdlib>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace platform::fx {
namespace {

// Limits that stop a hostile source (recursive includes, exponential macros) from running away.
constexpr size_t kMaxIncludeDepth = 32;
// Counts inclusions, not distinct files: a header included twice takes two entries, and the main
// source takes the first. The bound also keeps the index well within uint16_t.
constexpr size_t kMaxFiles = 256;
// Applied separately to the output, to one argument list, to one substituted body and to one
// isolated expansion.
constexpr size_t kMaxTokens = size_t{1} << 18;  // several times the largest effect file
// Counts macro replacements over the whole run, not their depth. A chain of 20 macros that each
// use the previous one twice would need about a million and stops here.
constexpr size_t kMaxExpansions = size_t{1} << 16;
// Ternary and Unary both count, so a pair of parentheses costs two levels and 99 nested pairs fit.
constexpr size_t kMaxNesting = 200;         // #if sub-expressions
// Each level is a chain of C++ calls from Substitute to ExpandIsolated to NextExpanded and back,
// so this bounds the native stack.
constexpr size_t kMaxArgumentNesting = 64;  // macro calls inside macro arguments

// params holds only the named parameters. The variadic part has no entry there and goes by the
// index params.size().
struct Macro {
  bool functionLike = false;
  bool variadic = false;
  std::vector<std::string> params;
  std::vector<Token> body;
};

class Preprocessor {
 public:
  // Keeps a reference, so the handler must outlive this object.
  Preprocessor(const IncludeHandler& include) : include_(include) {}

  PreprocessResult Run(std::string_view source, const std::string& sourceName,
                       const std::vector<std::pair<std::string, std::string>>& defines) {
    result_.fileNames.push_back(sourceName);
    for (const auto& [name, value] : defines) {
      Macro m;
      m.body = Tokenize(value, 0, sourceName);
      // Bodies made by Define hold no line starts either, since a directive ends where the next
      // line starts.
      for (Token& t : m.body) {
        t.lineStart = false;
      }
      macros_[name] = std::move(m);
    }
    PushFile(source, 0);
    for (;;) {
      Token t = NextExpanded();
      if (t.kind == TokenKind::End) {
        break;
      }
      Emit(std::move(t));
    }
    return std::move(result_);
  }

 private:
  // Holds the tokens of the whole file, so the text they came from may go once PushFile returns.
  struct FileState {
    std::vector<Token> tokens;
    size_t pos = 0;
    uint16_t file = 0;
    int lineOffset = 0;   // set by #line
    size_t condBase = 0;  // conditionals open when the file was entered
  };
  // For `#if 0`, `#elif 1`, `#else`: active and taken start false, both turn true at the #elif,
  // and taken then keeps the #else inactive.
  struct Cond {
    bool active = false;  // this branch's tokens are kept
    bool taken = false;   // some branch of this #if has been kept
    bool parentActive = false;
    bool sawElse = false;
    int line = 0;
  };
  // A run of tokens to be read before the files continue. The innermost one is at the back of
  // contexts_.
  struct Context {
    std::vector<Token> tokens;
    size_t pos = 0;
    std::string macro;  // the macro being expanded; empty for pushed-back tokens
  };

  // Expects a line that already includes the #line offset.
  [[noreturn]] void Fail(const Token& at, const std::string& message) const {
    const std::string& name =
        at.file < result_.fileNames.size() ? result_.fileNames[at.file] : result_.fileNames[0];
    throw SourceError(name, at.line, message);
  }

  void Emit(Token t) {
    if (result_.tokens.size() >= kMaxTokens) {
      Fail(t, "preprocessed source is too large");
    }
    result_.tokens.push_back(std::move(t));
  }

  void PushFile(std::string_view text, uint16_t file) {
    FileState f;
    f.tokens = Tokenize(text, file, result_.fileNames[file]);
    f.file = file;
    f.condBase = conds_.size();
    files_.push_back(std::move(f));
  }

  // The innermost conditional is enough, because a branch can only be active when its parent is.
  bool Active() const { return conds_.empty() || conds_.back().active; }

  // The next token before macro expansion: pushed-back and macro tokens first, then the files, with
  // directives carried out and skipped regions dropped.
  Token NextRaw() {
    for (;;) {
      const size_t barrier = barriers_.empty() ? 0 : barriers_.back();
      // Contexts below the barrier belong to the expansion that called ExpandIsolated and must
      // stay untouched.
      while (contexts_.size() > barrier) {
        Context& c = contexts_.back();
        if (c.pos < c.tokens.size()) {
          Token t = std::move(c.tokens[c.pos++]);
          // A name met inside its own expansion is marked for good, so it stays unexpanded even
          // when it is read again later as part of an argument. `#define A A + 1` turns A into `A
          // + 1` and stops.
          if (t.kind == TokenKind::Identifier && active_.count(t.text) != 0) {
            t.noExpand = true;
          }
          return t;
        }
        // The name is released when the next token is asked for, not when the last one is handed
        // out. A function-like name at the end of a body can thus still find its `(` in the text
        // that follows.
        if (!c.macro.empty()) {
          active_.erase(c.macro);
        }
        contexts_.pop_back();
      }
      // An isolated expansion ends here, before the files are touched, so a directive line or an
      // argument cannot draw tokens from the source after it.
      if (!barriers_.empty()) {
        return Token{};
      }
      if (files_.empty()) {
        return Token{};
      }
      FileState& f = files_.back();
      if (f.pos >= f.tokens.size()) {
        // A conditional must close in the file that opened it. The fault is reported at the line
        // of the opening directive.
        if (conds_.size() > f.condBase) {
          Token at;
          at.file = f.file;
          at.line = conds_.back().line;
          Fail(at, "unterminated conditional directive");
        }
        files_.pop_back();
        continue;
      }
      const Token& peek = f.tokens[f.pos];
      // Only tokens straight from a file are tested, so a `#` produced by a macro starts no
      // directive. This comes before the Active() test because skipped regions must still follow
      // their nested #if and #endif.
      if (peek.lineStart && peek.Is("#")) {
        Directive(f);
        continue;
      }
      if (!Active()) {
        ++f.pos;
        continue;
      }
      Token t = f.tokens[f.pos++];
      // The offset is added once, here. A token that goes back through Unread is read from
      // contexts_ and not shifted again.
      t.line += f.lineOffset;
      return t;
    }
  }

  void Unread(Token t) {
    // The macro name stays empty, so dropping this context releases nothing from active_.
    Context c;
    c.tokens.push_back(std::move(t));
    contexts_.push_back(std::move(c));
  }

  Token NextExpanded() {
    // After a replacement the loop goes round instead of returning, so the body's first token is
    // looked up too. With `#define A B` and `#define B 2`, A gives 2 after two replacements.
    for (;;) {
      Token t = NextRaw();
      if (t.kind != TokenKind::Identifier || t.noExpand) {
        return t;
      }
      if (t.text == "__LINE__") {
        t.kind = TokenKind::Number;
        t.text = std::to_string(t.line);
        return t;
      }
      auto it = macros_.find(t.text);
      if (it == macros_.end()) {
        return t;
      }
      if (active_.count(t.text) != 0) {
        t.noExpand = true;
        return t;
      }
      const Macro& m = it->second;
      std::vector<std::vector<Token>> args;
      if (m.functionLike) {
        // A function-like name without `(` is ordinary text. The token read to find out is put
        // back, except End, which NextRaw will report again.
        Token next = NextRaw();
        if (!next.Is("(")) {
          if (next.kind != TokenKind::End) {
            Unread(std::move(next));
          }
          return t;
        }
        args = ReadArguments(t, m);
      }
      if (++expansions_ > kMaxExpansions) {
        Fail(t, "macro expansion is too deep");
      }
      // Runs before the name becomes active, so that arguments may call the same macro. With
      // `#define F(x) x+1`, `F(F(1))` first expands its argument to `1+1` and then gives `1+1+1`.
      std::vector<Token> body = Substitute(t, m, args);
      // The first token takes over the spacing and line start of the name it replaces.
      if (!body.empty()) {
        body.front().spaceBefore = t.spaceBefore;
        body.front().lineStart = t.lineStart;
      }
      active_.insert(t.text);
      Context c;
      c.tokens = std::move(body);
      c.macro = t.text;
      contexts_.push_back(std::move(c));
    }
  }

  // Starts after the opening parenthesis has been consumed. The tokens are read unexpanded, so a
  // comma that a macro inside an argument would produce does not split it, and the list may run
  // over several lines.
  std::vector<std::vector<Token>> ReadArguments(const Token& name, const Macro& m) {
    std::vector<std::vector<Token>> args(1);
    int depth = 0;
    size_t count = 0;
    for (;;) {
      Token t = NextRaw();
      if (t.kind == TokenKind::End) {
        Fail(name, "unterminated argument list invoking macro '" + name.text + "'");
      }
      if (++count > kMaxTokens) {
        Fail(name, "macro argument list is too long");
      }
      if (t.Is("(")) {
        ++depth;
      } else if (t.Is(")")) {
        if (depth == 0) {
          break;
        }
        --depth;
      } else if (t.Is(",") && depth == 0 && !(m.variadic && args.size() > m.params.size())) {
        // Commas inside nested parentheses do not split. Once a variadic macro has its named
        // arguments, later commas stay in the last one: with one named parameter, `F(a, b, c)`
        // gives `a` and `b, c`.
        args.emplace_back();
        continue;
      }
      args.back().push_back(std::move(t));
    }
    const size_t named = m.params.size();
    // An empty list arrives as one empty argument. Without named parameters that means none; with
    // a single one, `F()` passes it empty.
    if (args.size() == 1 && args[0].empty() && named == 0) {
      args.clear();
    }
    // A variadic macro may be called without its variadic part, so only too few named arguments
    // are a fault there.
    if (m.variadic ? args.size() < named : args.size() != named) {
      Fail(name, "macro '" + name.text + "' expects " + std::to_string(named) + " argument(s)");
    }
    return args;
  }

  // Returns an index into the arguments, or -1 for a token that is not a parameter.
  int ParamIndex(const Macro& m, const Token& t) const {
    if (t.kind != TokenKind::Identifier) {
      return -1;
    }
    for (size_t i = 0; i < m.params.size(); ++i) {
      if (m.params[i] == t.text) {
        return static_cast<int>(i);
      }
    }
    if (m.variadic && t.text == "__VA_ARGS__") {
      return static_cast<int>(m.params.size());
    }
    return -1;
  }

  // Expands a token list on its own (a macro argument, an #if or #include line).
  std::vector<Token> ExpandIsolated(std::vector<Token> tokens) {
    if (barriers_.size() >= kMaxArgumentNesting) {
      Token at = tokens.empty() ? Token{} : tokens.front();
      Fail(at, "macro arguments nested too deeply");
    }
    // Records the stack height before the tokens go on it. NextRaw reports End once the stack is
    // back at that height, that is, when the tokens and all they expanded to are used up.
    barriers_.push_back(contexts_.size());
    Context c;
    c.tokens = std::move(tokens);
    contexts_.push_back(std::move(c));
    std::vector<Token> out;
    for (;;) {
      Token t = NextExpanded();
      if (t.kind == TokenKind::End) {
        break;
      }
      if (out.size() >= kMaxTokens) {
        Fail(t, "macro expansion is too large");
      }
      out.push_back(std::move(t));
    }
    barriers_.pop_back();
    return out;
  }

  // Builds the replacement from left to right. An argument next to # or ## goes in as written,
  // elsewhere fully expanded; the caller then has the result read again for further macros.
  std::vector<Token> Substitute(const Token& at, const Macro& m, const std::vector<std::vector<Token>>& args) {
    std::vector<Token> out;
    // Filled on first use, so a parameter that appears several times is expanded once.
    std::vector<std::optional<std::vector<Token>>> expanded(args.size());
    const std::vector<Token>& body = m.body;
    auto argument = [&](int index) -> std::vector<Token> {
      if (static_cast<size_t>(index) < args.size()) {
        return args[index];
      }
      return {};  // an empty variadic part
    };
    for (size_t i = 0; i < body.size(); ++i) {
      const Token& b = body[i];
      // A `#` that no parameter follows, or one in an object-like macro, is copied as it stands.
      if (m.functionLike && b.Is("#") && i + 1 < body.size() && ParamIndex(m, body[i + 1]) >= 0) {
        const std::vector<Token> raw = argument(ParamIndex(m, body[i + 1]));
        Token s = b;
        s.kind = TokenKind::String;
        s.text = "\"";
        for (char ch : Spell(raw, 0, raw.size())) {
          // The argument `"b"` becomes `"\"b\""`; without the escapes its own quote would end the
          // string.
          if (ch == '"' || ch == '\\') {
            s.text.push_back('\\');
          }
          s.text.push_back(ch);
        }
        s.text.push_back('"');
        out.push_back(std::move(s));
        ++i;
        continue;
      }
      if (b.Is("##") && i + 1 < body.size()) {
        const Token& rhs = body[++i];
        std::vector<Token> right;
        const int p = ParamIndex(m, rhs);
        if (p >= 0) {
          right = argument(p);
        } else {
          right.push_back(rhs);
        }
        // Pasting with an empty argument leaves the left token as it was.
        if (right.empty()) {
          continue;
        }
        if (out.empty()) {
          out.insert(out.end(), right.begin(), right.end());
          continue;
        }
        Token left = std::move(out.back());
        out.pop_back();
        // Only the two tokens that touch are joined, and their text is tokenized afresh because it
        // may form a different kind of token. `tex ## n` with n as `0 + 1` gives `tex0 + 1`.
        std::vector<Token> pasted = Tokenize(left.text + right.front().text, left.file, result_.fileNames[0]);
        for (Token& t : pasted) {
          t.file = left.file;
          t.line = left.line;
          t.spaceBefore = false;
          t.lineStart = false;
        }
        if (!pasted.empty()) {
          pasted.front().spaceBefore = left.spaceBefore;
        }
        out.insert(out.end(), pasted.begin(), pasted.end());
        out.insert(out.end(), right.begin() + 1, right.end());
        continue;
      }
      const int p = ParamIndex(m, b);
      if (p >= 0) {
        const bool pasteNext = i + 1 < body.size() && body[i + 1].Is("##");
        std::vector<Token> value;
        // The left operand of a coming ## goes in unexpanded, and the next turn takes its last
        // token off `out` to paste it.
        if (pasteNext) {
          value = argument(p);
        } else {
          // The index lies past the end when the variadic part was left out; the value then stays
          // empty.
          if (static_cast<size_t>(p) < expanded.size()) {
            if (!expanded[p]) {
              expanded[p] = ExpandIsolated(args[p]);
            }
            value = *expanded[p];
          }
        }
        if (!value.empty()) {
          value.front().spaceBefore = b.spaceBefore;
        }
        out.insert(out.end(), value.begin(), value.end());
      } else {
        out.push_back(b);
      }
      if (out.size() > kMaxTokens) {
        Fail(at, "macro expansion is too large");
      }
    }
    // Faults and __LINE__ should name the place where the macro is used, not where its body was
    // written.
    for (Token& t : out) {
      t.file = at.file;
      t.line = at.line;
      t.lineStart = false;
    }
    return out;
  }

  // --- Directives ---

  void Directive(FileState& f) {
    // The whole line is taken off before it is acted on, because Include grows files_ and may move
    // f; nothing may use f after that call. `hash` keeps the physical line, which #line needs.
    const Token hash = f.tokens[f.pos++];
    std::vector<Token> line;
    while (f.pos < f.tokens.size() && !f.tokens[f.pos].lineStart) {
      line.push_back(f.tokens[f.pos++]);
      line.back().line += f.lineOffset;
    }
    Token at = hash;
    at.line += f.lineOffset;
    if (line.empty()) {
      return;  // the null directive
    }
    const std::string name = line[0].text;
    line.erase(line.begin());
    if (name == "if" || name == "ifdef" || name == "ifndef") {
      // Conditionals in a skipped region are recorded too, so that their #endif finds its partner,
      // but their expressions are not evaluated.
      Cond c;
      c.parentActive = Active();
      c.line = at.line;
      if (c.parentActive) {
        c.active =
            name == "if" ? EvaluateCondition(at, std::move(line)) : (IsDefined(at, line) == (name == "ifdef"));
      }
      c.taken = c.active;
      conds_.push_back(c);
      return;
    }
    if (name == "elif" || name == "else" || name == "endif") {
      // Stops an included file from closing or switching a conditional of the file that includes
      // it.
      if (conds_.size() <= f.condBase) {
        Fail(at, "#" + name + " without #if");
      }
      Cond& c = conds_.back();
      if (name == "endif") {
        conds_.pop_back();
        return;
      }
      if (c.sawElse) {
        Fail(at, "#" + name + " after #else");
      }
      if (name == "else") {
        c.sawElse = true;
        c.active = c.parentActive && !c.taken;
      } else {
        // After a kept branch the expression is not evaluated, so a fault in it goes unreported.
        c.active = c.parentActive && !c.taken && EvaluateCondition(at, std::move(line));
      }
      c.taken = c.taken || c.active;
      return;
    }
    // The conditionals had to be handled before this, or a skipped region could not end. Other
    // directives in it are ignored, even unknown ones.
    if (!Active()) {
      return;
    }
    if (name == "define") {
      Define(at, line);
    } else if (name == "undef") {
      if (line.empty() || line[0].kind != TokenKind::Identifier) {
        Fail(at, "#undef needs a macro name");
      }
      macros_.erase(line[0].text);
    } else if (name == "include") {
      Include(at, std::move(line));
    } else if (name == "error") {
      Fail(at, "#error " + Spell(line, 0, line.size()));
    } else if (name == "pragma") {
      if (!line.empty() && line[0].Is("pack_matrix")) {
        // Goes straight to the output without macro expansion.
        Token p = at;
        p.kind = TokenKind::Pragma;
        p.text = "pragma " + Spell(line, 0, line.size());
        Emit(std::move(p));
      }
    } else if (name == "line") {
      std::vector<Token> value = ExpandIsolated(std::move(line));
      if (value.empty() || value[0].kind != TokenKind::Number) {
        Fail(at, "#line needs a line number");
      }
      const long n = std::strtol(value[0].text.c_str(), nullptr, 10);
      if (n <= 0 || n > 1 << 30) {
        Fail(at, "#line number out of range");
      }
      // The line after the directive gets number n.
      const int physicalNext = hash.line + 1;
      f.lineOffset = static_cast<int>(n) - physicalNext;
    } else {
      Fail(at, "unknown preprocessor directive #" + name);
    }
  }

  void Define(const Token& at, std::vector<Token>& line) {
    if (line.empty() || line[0].kind != TokenKind::Identifier) {
      Fail(at, "#define needs a macro name");
    }
    const std::string name = line[0].text;
    if (name == "defined") {
      Fail(at, "'defined' cannot be a macro name");
    }
    Macro m;
    size_t i = 1;
    // The parenthesis must touch the name: `#define A(x) x` takes a parameter, while `#define A
    // (x)` is object-like with the body `(x)`.
    if (i < line.size() && line[i].Is("(") && !line[i].spaceBefore) {
      m.functionLike = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const Token& t = line[i++];
        if (t.Is(")")) {
          closed = true;
          break;
        }
        if (t.Is("...")) {
          m.variadic = true;
        } else if (t.kind == TokenKind::Identifier && !m.variadic) {
          m.params.push_back(t.text);
        } else {
          Fail(at, "malformed parameter list of macro '" + name + "'");
        }
        if (i < line.size() && line[i].Is(",")) {
          ++i;
        }
      }
      if (!closed) {
        Fail(at, "missing ')' in parameter list of macro '" + name + "'");
      }
    }
    // Without a parameter list i is still 1, so the body is all that follows the name. It may be
    // empty.
    m.body.assign(line.begin() + static_cast<std::ptrdiff_t>(i), line.end());
    if (!m.body.empty()) {
      m.body.front().spaceBefore = false;
    }
    macros_[name] = std::move(m);
  }

  bool IsDefined(const Token& at, const std::vector<Token>& line) const {
    if (line.empty() || line[0].kind != TokenKind::Identifier) {
      Fail(at, "#ifdef needs a macro name");
    }
    // __LINE__ is named here because NextExpanded computes it and macros_ has no entry for it.
    return macros_.count(line[0].text) != 0 || line[0].text == "__LINE__";
  }

  void Include(const Token& at, std::vector<Token> line) {
    // Any other start must be a macro that expands to one of the two forms.
    if (!line.empty() && line[0].kind != TokenKind::String && !line[0].Is("<")) {
      line = ExpandIsolated(std::move(line));
    }
    std::string name;
    bool system = false;
    if (!line.empty() && line[0].kind == TokenKind::String) {
      name = line[0].text.substr(1, line[0].text.size() - 2);
    } else if (!line.empty() && line[0].Is("<")) {
      system = true;
      size_t i = 1;
      for (; i < line.size() && !line[i].Is(">"); ++i) {
        // The name is put together from tokens, so spaces inside it are restored from spaceBefore;
        // one right after `<` is dropped.
        if (i > 1 && line[i].spaceBefore) {
          name.push_back(' ');
        }
        name += line[i].text;
      }
      if (i >= line.size()) {
        Fail(at, "#include expects \"file\" or <file>");
      }
    } else {
      Fail(at, "#include expects \"file\" or <file>");
    }
    std::string content;
    if (!include_ || !include_(name, system, &content)) {
      Fail(at, "cannot open include file '" + name + "'");
    }
    // files_ counts the main source too, so at most 31 inclusions can be open at once.
    if (files_.size() >= kMaxIncludeDepth || result_.fileNames.size() >= kMaxFiles) {
      Fail(at, "#include nested too deeply");
    }
    // Must precede PushFile, which looks the name up by its index.
    result_.fileNames.push_back(name);
    PushFile(content, static_cast<uint16_t>(result_.fileNames.size() - 1));
  }

  // --- #if expressions ---

  bool EvaluateCondition(const Token& at, std::vector<Token> line) {
    // `defined X` and `defined(X)` are resolved before macros expand.
    std::vector<Token> resolved;
    // If FOO is defined as 3, expanding first would turn `defined(FOO)` into `defined(3)`, with no
    // name left to look up.
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i].Is("defined")) {
        size_t j = i + 1;
        const bool paren = j < line.size() && line[j].Is("(");
        if (paren) {
          ++j;
        }
        if (j >= line.size() || line[j].kind != TokenKind::Identifier) {
          Fail(at, "'defined' needs a macro name");
        }
        Token value = line[j];
        value.kind = TokenKind::Number;
        value.text = macros_.count(line[j].text) != 0 ? "1" : "0";
        if (paren) {
          ++j;
          if (j >= line.size() || !line[j].Is(")")) {
            Fail(at, "missing ')' after 'defined'");
          }
        }
        resolved.push_back(std::move(value));
        i = j;
        continue;
      }
      resolved.push_back(line[i]);
    }
    std::vector<Token> tokens = ExpandIsolated(std::move(resolved));
    if (tokens.empty()) {
      Fail(at, "#if with no expression");
    }
    ConditionParser parser{*this, at, tokens, 0};
    const int64_t value = parser.Ternary();
    // Tokens left over, as in `#if 1 2`, are a fault and not ignored.
    if (parser.pos != tokens.size()) {
      Fail(at, "unexpected '" + tokens[parser.pos].text + "' in #if expression");
    }
    return value != 0;
  }

  // A recursive-descent parser that computes the value as it reads. It holds references only and
  // must not outlive the token list in EvaluateCondition.
  struct ConditionParser {
    const Preprocessor& pp;
    const Token& at;
    const std::vector<Token>& tokens;
    size_t pos;
    int depth = 0;

    bool Accept(std::string_view p) {
      if (pos < tokens.size() && tokens[pos].kind == TokenKind::Punct && tokens[pos].text == p) {
        ++pos;
        return true;
      }
      return false;
    }
    // Arithmetic wraps as unsigned does, so that overflow in a hostile expression is defined.
    static int64_t Wrap(uint64_t v) { return static_cast<int64_t>(v); }

    // Each caller lowers depth again on return, so it measures nesting and not the length of the
    // expression.
    void Enter() {
      if (++depth > static_cast<int>(kMaxNesting)) {
        pp.Fail(at, "#if expression nested too deeply");
      }
    }

    int64_t Ternary() {
      Enter();
      const int64_t c = Binary(0);
      int64_t result = c;
      if (Accept("?")) {
        const int64_t a = Ternary();
        if (!Accept(":")) {
          pp.Fail(at, "missing ':' in #if expression");
        }
        // Recursing here makes the operator group to the right: `0 ? 1 : 0 ? 2 : 3` gives 3.
        const int64_t b = Ternary();
        result = c != 0 ? a : b;
      }
      --depth;
      return result;
    }

    // A higher number binds tighter. 0 means no binary operator, such as `)` or `:`, and ends the
    // loop in Binary.
    static int Precedence(std::string_view op) {
      // A constant table, which nothing destroys: the translation worker may still run while the process exits.
      static constexpr std::pair<std::string_view, int> kTable[] = {
          {"||", 1}, {"&&", 2}, {"|", 3},  {"^", 4},  {"&", 5}, {"==", 6}, {"!=", 6}, {"<", 7},  {">", 7},
          {"<=", 7}, {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9}, {"-", 9},  {"*", 10}, {"/", 10}, {"%", 10}};
      for (const auto& [name, precedence] : kTable) {
        if (name == op) {
          return precedence;
        }
      }
      return 0;
    }

    // Takes only operators that bind tighter than minPrecedence. In `8 - 3 - 2` the inner call
    // stops at the second minus, because 9 is not above 9, so the result is (8 - 3) - 2 = 3.
    int64_t Binary(int minPrecedence) {
      int64_t left = Unary();
      for (;;) {
        if (pos >= tokens.size() || tokens[pos].kind != TokenKind::Punct) {
          return left;
        }
        const std::string op = tokens[pos].text;
        const int p = Precedence(op);
        if (p == 0 || p <= minPrecedence) {
          return left;
        }
        ++pos;
        const int64_t right = Binary(p);
        left = Apply(op, left, right);
      }
    }

    int64_t Apply(const std::string& op, int64_t a, int64_t b) const {
      const uint64_t ua = static_cast<uint64_t>(a);
      const uint64_t ub = static_cast<uint64_t>(b);
      if (op == "||") return (a != 0 || b != 0) ? 1 : 0;
      if (op == "&&") return (a != 0 && b != 0) ? 1 : 0;
      if (op == "|") return Wrap(ua | ub);
      if (op == "^") return Wrap(ua ^ ub);
      if (op == "&") return Wrap(ua & ub);
      if (op == "==") return a == b ? 1 : 0;
      if (op == "!=") return a != b ? 1 : 0;
      if (op == "<") return a < b ? 1 : 0;
      if (op == ">") return a > b ? 1 : 0;
      if (op == "<=") return a <= b ? 1 : 0;
      if (op == ">=") return a >= b ? 1 : 0;
      // Shifting by a negative count or by 64 and more is undefined in C++, so those counts get
      // fixed results: 0, or -1 when a negative value is shifted right.
      if (op == "<<") return (b < 0 || b > 63) ? 0 : Wrap(ua << b);
      if (op == ">>") return (b < 0 || b > 63) ? (a < 0 ? -1 : 0) : (a >> b);
      if (op == "+") return Wrap(ua + ub);
      if (op == "-") return Wrap(ua - ub);
      if (op == "*") return Wrap(ua * ub);
      if (b == 0) {
        pp.Fail(at, "division by zero in #if expression");
      }
      // The true quotient, 2^63, does not fit in int64_t, and the division would be undefined.
      if (a == INT64_MIN && b == -1) {
        return op == "/" ? a : 0;
      }
      return op == "/" ? a / b : a % b;
    }

    int64_t Unary() {
      Enter();
      const int64_t v = UnaryBody();
      --depth;
      return v;
    }

    int64_t UnaryBody() {
      if (Accept("-")) return Wrap(0 - static_cast<uint64_t>(Unary()));
      if (Accept("+")) return Unary();
      if (Accept("!")) return Unary() == 0 ? 1 : 0;
      if (Accept("~")) return Wrap(~static_cast<uint64_t>(Unary()));
      if (Accept("(")) {
        const int64_t v = Ternary();
        if (!Accept(")")) {
          pp.Fail(at, "missing ')' in #if expression");
        }
        return v;
      }
      if (pos >= tokens.size()) {
        pp.Fail(at, "#if expression ends early");
      }
      const Token& t = tokens[pos++];
      if (t.kind == TokenKind::Identifier) {
        return t.text == "true" ? 1 : 0;  // names that are not macros count as 0
      }
      if (t.kind == TokenKind::Number) {
        return ParseInteger(t);
      }
      pp.Fail(at, "unexpected '" + t.text + "' in #if expression");
    }

    int64_t ParseInteger(const Token& t) const {
      std::string digits = t.text;
      while (!digits.empty() &&
             (digits.back() == 'u' || digits.back() == 'U' || digits.back() == 'l' || digits.back() == 'L')) {
        // `10UL` is read as 10.
        digits.pop_back();
      }
      if (digits.empty()) {
        pp.Fail(at, "invalid number '" + t.text + "' in #if expression");
      }
      char* end = nullptr;
      // Base 0 takes the prefix into account: `0x10` is 16 and `010` is 8. For `1.5` the scan
      // stops at the point and the number is refused.
      const uint64_t v = std::strtoull(digits.c_str(), &end, 0);
      if (end == nullptr || *end != '\0') {
        pp.Fail(at, "invalid integer '" + t.text + "' in #if expression");
      }
      return Wrap(v);
    }
  };

  const IncludeHandler& include_;
  PreprocessResult result_;
  std::vector<FileState> files_;
  std::vector<Cond> conds_;
  std::vector<Context> contexts_;
  // Heights of contexts_, one for each isolated expansion under way, innermost last.
  std::vector<size_t> barriers_;
  std::unordered_map<std::string, Macro> macros_;
  // Names whose bodies are still on contexts_.
  std::unordered_set<std::string> active_;
  size_t expansions_ = 0;
};

}  // namespace

PreprocessResult Preprocess(std::string_view source, const std::string& sourceName,
                            const std::vector<std::pair<std::string, std::string>>& defines,
                            const IncludeHandler& include) {
  Preprocessor pp(include);
  return pp.Run(source, sourceName, defines);
}

}  // namespace platform::fx
