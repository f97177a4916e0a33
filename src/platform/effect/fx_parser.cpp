/*
 * Parses preprocessed effect tokens into an EffectDesc in one forward pass, then writes the plain
 * HLSL. Declarations go two ways: into parameters with their initial values and, stripped of
 * framework syntax, into a list of output tokens. Numeric globals are remembered as constants for
 * later array sizes, annotations and state values, so a name has to be declared before it is used
 * there. Compile expressions are queued and bound to functions after the whole input is read,
 * through wrapper entry points where uniform parameters need values. The HLSL text comes last and
 * records the source line behind each line.
 */
#include "platform/effect/fx_parser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <iterator>
#include <unordered_map>

#include "platform/effect/fx_states.h"

namespace platform::fx {
namespace {

// Bounds a single dimension and also the product of the dimensions, so [256][256] is accepted with
// exactly 65536 elements and [256][257] is refused.
constexpr uint32_t kMaxArrayElements = 65536;
// Or and Unary each take one level, so a pair of parentheses costs two: 99 nested pairs around a
// number use 200 levels and still evaluate, 100 pairs do not. The limit keeps deep nesting in the
// source from exhausting the call stack.
constexpr int kMaxExpressionDepth = 200;

// Vectors are one row: float3 is 1 x 3, and float4x3 has 4 rows and 3 columns. Struct, the
// default, also stands for type names the parser does not know, void among them.
struct TypeInfo {
  BaseType type = BaseType::Struct;
  uint32_t rows = 1;
  uint32_t columns = 1;
};

// Numeric HLSL type names: bool, int3, float4x4, half2, dword, min16float2 ...
std::optional<TypeInfo> NumericType(std::string_view name) {
  static constexpr std::pair<std::string_view, BaseType> kBases[] = {
      {"min16float", BaseType::Float}, {"min10float", BaseType::Float}, {"min16uint", BaseType::Uint},
      {"min16int", BaseType::Int},     {"min12int", BaseType::Int},     {"double", BaseType::Float},
      {"float", BaseType::Float},      {"half", BaseType::Float},       {"dword", BaseType::Uint},
      {"uint", BaseType::Uint},        {"bool", BaseType::Bool},        {"int", BaseType::Int},
  };
  for (const auto& [base, type] : kBases) {
    if (!name.starts_with(base)) {
      continue;
    }
    const std::string_view rest = name.substr(base.size());
    // Gives 0 for anything but 1 to 4, so the size tests below turn down names such as float0 and
    // float5.
    auto dim = [](char c) { return c >= '1' && c <= '4' ? c - '0' : 0; };
    TypeInfo info;
    info.type = type;
    if (rest.empty()) {
      return info;
    }
    if (rest.size() == 1 && dim(rest[0]) != 0) {
      info.columns = static_cast<uint32_t>(dim(rest[0]));
      return info;
    }
    if (rest.size() == 3 && dim(rest[0]) != 0 && rest[1] == 'x' && dim(rest[2]) != 0) {
      info.rows = static_cast<uint32_t>(dim(rest[0]));
      info.columns = static_cast<uint32_t>(dim(rest[2]));
      return info;
    }
    // None of the bases is a prefix of another, so once one has matched no later entry could. A
    // name such as floatData ends here and is taken for a struct type by ParseType.
    return std::nullopt;
  }
  return std::nullopt;
}

// Object type names are compared without regard to case, so Texture2D and texture2d are the same,
// while the numeric names above have to match exactly.
std::optional<BaseType> ObjectType(std::string_view name) {
  const std::string lower = LowerAscii(name);
  if (lower == "texture" || lower == "texture1d" || lower == "texture2d" || lower == "texture3d" ||
      lower == "texturecube") {
    return BaseType::Texture;
  }
  if (lower == "sampler" || lower == "sampler1d" || lower == "sampler2d" || lower == "sampler3d" ||
      lower == "samplercube") {
    return BaseType::Sampler;
  }
  if (lower == "string") {
    return BaseType::String;
  }
  if (lower == "vertexshader") {
    return BaseType::VertexShader;
  }
  if (lower == "pixelshader") {
    return BaseType::PixelShader;
  }
  return std::nullopt;
}

// The Direct3D 10 and 11 words are recognised so that ParseTechnique can refuse them by name;
// otherwise they would be read as the type of a declaration.
bool IsTechniqueKeyword(std::string_view word) {
  const std::string lower = LowerAscii(word);
  return lower == "technique" || lower == "technique10" || lower == "technique11";
}

bool IsModifier(std::string_view word) {
  // A constant table, which nothing destroys: the translation worker may still parse while the process exits.
  static constexpr std::string_view kModifiers[] = {
      "static",    "uniform",       "extern", "shared",  "const",           "volatile",
      "row_major", "column_major",  "inline", "precise", "nointerpolation", "linear",
      "centroid",  "noperspective", "snorm",  "unorm",   "groupshared"};
  return std::ranges::find(kModifiers, word) != std::end(kModifiers);
}

// Numbers as HLSL writes them: 1, 1.5f, .5h, 1e-3, 0x1F, 7u.
std::optional<double> ParseNumber(std::string_view text) {
  std::string digits(text);
  const bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
  // Suffixes are cut from the end one at a time. In a hexadecimal number f is a digit and stays:
  // 0x1F gives 31, while 1.5f becomes 1.5.
  while (!digits.empty()) {
    const char c = digits.back();
    const bool suffix =
        c == 'u' || c == 'U' || c == 'l' || c == 'L' || c == 'h' || c == 'H' || (!hex && (c == 'f' || c == 'F'));
    if (!suffix) {
      break;
    }
    digits.pop_back();
  }
  if (digits.empty()) {
    return std::nullopt;
  }
  char* end = nullptr;
  double value = 0;
  if (hex) {
    value = static_cast<double>(std::strtoull(digits.c_str(), &end, 16));
  } else if (digits.find_first_of(".eE") != std::string::npos) {
    value = std::strtod(digits.c_str(), &end);
  } else {
    // A double holds integers up to 2^53 exactly, so 32-bit masks and colours lose nothing here.
    value = static_cast<double>(std::strtoull(digits.c_str(), &end, 10));
  }
  // strtod and strtoull stop at the first character they cannot use. Anything left over, as in
  // 1.5x, means the text is not a number.
  if (end == nullptr || *end != '\0') {
    return std::nullopt;
  }
  return value;
}

// Drops the quotes at both ends and resolves escapes. An escaped n or t becomes a line break or a
// tab; after any other backslash the next character stands for itself, so an escaped quote gives a
// quote and a doubled backslash gives one.
std::string Unquote(const std::string& literal) {
  std::string out;
  for (size_t i = 1; i + 1 < literal.size(); ++i) {
    char c = literal[i];
    if (c == '\\' && i + 2 < literal.size()) {
      c = literal[++i];
      if (c == 'n') {
        c = '\n';
      } else if (c == 't') {
        c = '\t';
      }
    }
    out.push_back(c);
  }
  return out;
}

// Constant expressions of initial values, annotations and state values: numbers, true/false, names the
// caller resolves, unary and binary arithmetic, `|`, type constructors, casts and brace lists. Values are
// flattened lists; a one-value operand spreads over the other's length.
class ConstEvaluator {
 public:
  using Resolver = std::function<std::optional<std::vector<double>>(const std::string&)>;

  ConstEvaluator(const std::vector<Token>& tokens, Resolver resolve) : t_(tokens), resolve_(std::move(resolve)) {}

  // All the tokens have to be used up: for 1 2 the 1 is evaluated, and the result is then refused
  // because the 2 is left. The position is not reset, so an evaluator serves one call.
  std::optional<std::vector<double>> Evaluate() {
    if (t_.empty()) {
      return std::nullopt;
    }
    auto v = Or();
    if (!v || pos_ != t_.size()) {
      return std::nullopt;
    }
    return v;
  }

 private:
  bool Accept(std::string_view p) {
    if (pos_ < t_.size() && t_[pos_].kind == TokenKind::Punct && t_[pos_].text == p) {
      ++pos_;
      return true;
    }
    return false;
  }

  using Value = std::optional<std::vector<double>>;

  // Works component by component. {1, 2, 3} * 2 gives {2, 4, 6}, since the single value is used
  // for each component; two lists of different lengths, neither of them one long, give no value. A
  // missing operand is passed on as a missing result, so Sum and Product need no tests in between.
  static Value Combine(const Value& a, const Value& b, char op) {
    if (!a || !b || a->empty() || b->empty()) {
      return std::nullopt;
    }
    const size_t n = std::max(a->size(), b->size());
    if ((a->size() != 1 && a->size() != n) || (b->size() != 1 && b->size() != n)) {
      return std::nullopt;
    }
    std::vector<double> out(n);
    for (size_t i = 0; i < n; ++i) {
      const double x = (*a)[a->size() == 1 ? 0 : i];
      const double y = (*b)[b->size() == 1 ? 0 : i];
      switch (op) {
        case '+': out[i] = x + y; break;
        case '-': out[i] = x - y; break;
        case '*': out[i] = x * y; break;
        case '/': out[i] = x / y; break;
        default:
          // Converting a double outside the 32-bit range to uint32_t is undefined, so the range is
          // tested first. Written as a negated test it also refuses NaN, for which the comparisons
          // are false. Within the range, 1 | 2 | 4 gives 7.
          if (!(x >= 0 && x <= 4294967295.0 && y >= 0 && y <= 4294967295.0)) {
            return std::nullopt;
          }
          out[i] = static_cast<double>(static_cast<uint32_t>(x) | static_cast<uint32_t>(y));
          break;
      }
    }
    return out;
  }

  bool Enter() { return ++depth_ <= kMaxExpressionDepth; }

  // Lowest precedence: | takes whole sums on both sides, so 1 + 1 | 4 is 2 | 4, which gives 6. The
  // loop stops at the first failure, which then passes up to Evaluate.
  Value Or() {
    if (!Enter()) {
      return std::nullopt;
    }
    Value v = Sum();
    while (v && Accept("|")) {
      v = Combine(v, Sum(), '|');
    }
    --depth_;
    return v;
  }
  // Sum and Product fold from the left: 10 - 4 - 3 is 6 - 3, which gives 3, and 8 / 4 / 2 is 2 /
  // 2, which gives 1.
  Value Sum() {
    Value v = Product();
    for (;;) {
      if (Accept("+")) {
        v = Combine(v, Product(), '+');
      } else if (Accept("-")) {
        v = Combine(v, Product(), '-');
      } else {
        return v;
      }
    }
  }
  Value Product() {
    Value v = Unary();
    for (;;) {
      if (Accept("*")) {
        v = Combine(v, Unary(), '*');
      } else if (Accept("/")) {
        v = Combine(v, Unary(), '/');
      } else {
        return v;
      }
    }
  }
  Value Unary() {
    if (!Enter()) {
      return std::nullopt;
    }
    Value v;
    if (Accept("-")) {
      // Negation is a product with -1 so that it reaches all components: -float2(1, 2) gives {-1,
      // -2}. An operand that failed or is empty then fails in Combine.
      v = Combine(std::vector<double>{-1.0}, Unary(), '*');
    } else if (Accept("+")) {
      v = Unary();
    } else {
      v = Primary();
    }
    --depth_;
    return v;
  }
  // Nested lists are flattened as they are appended, so {{1, 0}, {0, 1}} yields 1, 0, 0, 1. An
  // empty pair of brackets yields an empty list and not a failure, which is why Combine,
  // InitialValues and ParseStateValue test for empty as well as for missing values.
  Value List(std::string_view close) {
    std::vector<double> out;
    if (Accept(close)) {
      return out;
    }
    for (;;) {
      Value item = Or();
      if (!item) {
        return std::nullopt;
      }
      out.insert(out.end(), item->begin(), item->end());
      if (Accept(close)) {
        return out;
      }
      if (!Accept(",")) {
        return std::nullopt;
      }
    }
  }
  Value Primary() {
    if (pos_ >= t_.size()) {
      return std::nullopt;
    }
    const Token& k = t_[pos_];
    if (k.kind == TokenKind::Number) {
      ++pos_;
      auto n = ParseNumber(k.text);
      return n ? Value(std::vector<double>{*n}) : std::nullopt;
    }
    if (Accept("{")) {
      return List("}");
    }
    if (Accept("(")) {
      // A cast (float4)x spreads a scalar over the type's size.
      if (pos_ + 1 < t_.size() && t_[pos_].kind == TokenKind::Identifier && t_[pos_ + 1].Is(")")) {
        // A numeric type name is what makes this a cast; (count) goes on to the parenthesised
        // expression below. The operand is a Unary, so the cast binds tighter than arithmetic:
        // (float2)1 * 3 spreads first and gives {3, 3}.
        if (auto type = NumericType(t_[pos_].text)) {
          pos_ += 2;
          Value v = Unary();
          const size_t n = type->rows * type->columns;
          if (v && v->size() == 1) {
            v->assign(n, (*v)[0]);
          }
          return v;
        }
      }
      Value v = Or();
      return Accept(")") ? v : std::nullopt;
    }
    if (k.kind == TokenKind::Identifier) {
      ++pos_;
      // A constructor gathers its arguments like a brace list: float4(float3(1, 2, 3), 1) gives 1,
      // 2, 3, 1. Other names go to the caller's resolver, which decides what counts as a constant.
      if (NumericType(k.text) && Accept("(")) {
        return List(")");
      }
      return resolve_(k.text);
    }
    return std::nullopt;
  }

  // Held by reference, so the token list has to outlive the evaluator. Callers build the evaluator
  // as a temporary and evaluate in the same expression.
  const std::vector<Token>& t_;
  Resolver resolve_;
  size_t pos_ = 0;
  int depth_ = 0;
};

// Where a function with a body lies, as indices into the parser's tokens. They stay valid because
// that list is not changed after construction, and they let ResolveShaders spell parts of the
// signature again.
struct FunctionDef {
  std::string name;
  size_t start = 0;  // first token of the declaration (modifiers, return type)
  size_t nameAt = 0;
  size_t lparen = 0;
  size_t rparen = 0;
  size_t bodyOpen = 0;  // '{'
};

// A compile expression waiting for its function. Entries are added in step with
// EffectDesc::shaders, so the same index finds both.
struct PendingShader {
  std::string function;
  std::vector<std::vector<Token>> args;
  Token at;
};

// Recursive descent over the token list, with pos_ as the one cursor. References from Peek and
// Next stay valid while it moves, as the tokens do not change during parsing. Syntax errors leave
// through Fail as a SourceError, so a partly filled description is not returned.
class Parser {
 public:
  explicit Parser(PreprocessResult pp) : t_(std::move(pp.tokens)) {
    desc_.fileNames = std::move(pp.fileNames);
    // What Peek gives past the last token. It carries that token's file and line, so that an error
    // at the end still points into the source.
    end_.kind = TokenKind::End;
    end_.line = t_.empty() ? 1 : t_.back().line;
    end_.file = t_.empty() ? 0 : t_.back().file;
  }

  EffectDesc Run() {
    while (pos_ < t_.size()) {
      const Token& k = Peek();
      if (k.kind == TokenKind::Pragma) {
        out_.push_back(Next());
      } else if (k.Is(";")) {
        ++pos_;
      } else if (k.kind == TokenKind::Identifier && IsTechniqueKeyword(k.text)) {
        ParseTechnique();
      } else if (k.Is("struct") || k.Is("typedef")) {
        CopyStatement();
      } else {
        ParseDeclaration();
      }
    }
    // Shaders are bound after the loop because a function may be defined below the shader variable
    // or technique that names it. The wrappers made here have to exist before GenerateHlsl writes
    // them out.
    ResolveShaders();
    GenerateHlsl();
    // The description is moved out, so a Parser is good for one run.
    return std::move(desc_);
  }

 private:
  // --- Token access ---

  const Token& Peek(size_t ahead = 0) const { return pos_ + ahead < t_.size() ? t_[pos_ + ahead] : end_; }
  // At the end it returns the end token again without moving, so a loop that calls it has to test
  // for TokenKind::End to stop.
  const Token& Next() {
    const Token& k = Peek();
    if (pos_ < t_.size()) {
      ++pos_;
    }
    return k;
  }
  bool Accept(std::string_view text) {
    if (Peek().Is(text) && Peek().kind == TokenKind::Punct) {
      ++pos_;
      return true;
    }
    return false;
  }
  void Expect(std::string_view text, std::string_view where) {
    if (!Accept(text)) {
      Fail(Peek(), "expected '" + std::string(text) + "' " + std::string(where) + Found());
    }
  }
  const Token& ExpectIdentifier(std::string_view what) {
    if (Peek().kind != TokenKind::Identifier) {
      Fail(Peek(), "expected " + std::string(what) + Found());
    }
    return Next();
  }
  std::string Found() const {
    return Peek().kind == TokenKind::End ? " at the end of the file" : ", found '" + Peek().text + "'";
  }
  [[noreturn]] void Fail(const Token& at, const std::string& message) const {
    // A file index without a name falls back to the first file, so the list needs at least one
    // name.
    const std::string& file = at.file < desc_.fileNames.size() ? desc_.fileNames[at.file] : desc_.fileNames[0];
    throw SourceError(file, at.line, message);
  }

  // Tokens up to (not including) the next `stop` at bracket depth 0; fails at the end of the file or at an
  // unbalanced closing bracket.
  std::vector<Token> Until(std::initializer_list<std::string_view> stops, std::string_view what) {
    std::vector<Token> out;
    std::vector<char> open;
    const Token& start = Peek();
    for (;;) {
      const Token& k = Peek();
      if (k.kind == TokenKind::End) {
        Fail(start, "unterminated " + std::string(what));
      }
      // Stops are tested before the bracket check, so a closing bracket can be a stop itself, as ]
      // is for array sizes. Inside brackets they do not count: in float4(1, 2, 3, 4), b the comma
      // that stops is the one before b. The stop is left for the caller to consume.
      if (k.kind == TokenKind::Punct && open.empty()) {
        for (std::string_view s : stops) {
          if (k.text == s) {
            return out;
          }
        }
      }
      if (k.kind == TokenKind::Punct) {
        if (k.text == "(" || k.text == "{" || k.text == "[") {
          open.push_back(k.text[0]);
        } else if (k.text == ")" || k.text == "}" || k.text == "]") {
          const char want = k.text == ")" ? '(' : k.text == "}" ? '{' : '[';
          if (open.empty() || open.back() != want) {
            Fail(k, "unbalanced '" + k.text + "' in " + std::string(what));
          }
          open.pop_back();
        }
      }
      out.push_back(Next());
    }
  }

  // Skips a bracketed group starting at the current opening token; returns the index of its closing token.
  size_t SkipGroup(std::string_view what) {
    // The current token has to be an opening bracket, which the callers make sure of beforehand.
    const Token& start = Peek();
    std::vector<char> open;
    for (;;) {
      const Token& k = Next();
      if (k.kind == TokenKind::End) {
        Fail(start, "unterminated " + std::string(what));
      }
      if (k.kind != TokenKind::Punct) {
        continue;
      }
      if (k.text == "(" || k.text == "{" || k.text == "[") {
        open.push_back(k.text[0]);
      } else if (k.text == ")" || k.text == "}" || k.text == "]") {
        const char want = k.text == ")" ? '(' : k.text == "}" ? '{' : '[';
        if (open.empty() || open.back() != want) {
          Fail(k, "unbalanced '" + k.text + "' in " + std::string(what));
        }
        open.pop_back();
        if (open.empty()) {
          // Next has already moved past the closing token, hence the step back. The cursor itself
          // stays behind the group.
          return pos_ - 1;
        }
      }
    }
  }

  void CopyStatement() {
    // Semicolons between a struct's braces are inside a bracket and do not end the statement; the
    // one after the closing brace does. The tokens pass to the HLSL unchanged.
    const std::vector<Token> body = Until({";"}, "declaration");
    out_.insert(out_.end(), body.begin(), body.end());
    out_.push_back(Next());
  }

  // --- Types and declarations ---

  TypeInfo ParseType(std::vector<Token>& tokens) {
    // The tokens read are also appended to the caller's list, since ParseVariables writes the type
    // out again in front of its declarators.
    const Token& name = ExpectIdentifier("a type");
    tokens.push_back(name);
    if (name.text == "unsigned" && Peek().kind == TokenKind::Identifier) {
      tokens.push_back(Next());
      return TypeInfo{BaseType::Uint, 1, 1};
    }
    if (auto object = ObjectType(name.text)) {
      return TypeInfo{*object, 1, 1};
    }
    if (auto numeric = NumericType(name.text)) {
      return *numeric;
    }
    if (name.text == "vector" || name.text == "matrix") {
      const bool matrix = name.text == "matrix";
      // Without angle brackets vector means float4 and matrix means float4x4. With them,
      // matrix<float, 4, 3> gives 4 rows and 3 columns, and vector<int, 3> gives one row of 3.
      TypeInfo info{BaseType::Float, matrix ? 4u : 1u, 4u};
      if (Peek().Is("<")) {
        tokens.push_back(Next());
        const Token& base = ExpectIdentifier("a component type");
        tokens.push_back(base);
        auto scalar = NumericType(base.text);
        if (!scalar || scalar->rows != 1 || scalar->columns != 1) {
          Fail(base, "'" + base.text + "' is not a scalar type");
        }
        info.type = scalar->type;
        std::vector<uint32_t> dims;
        while (Peek().Is(",")) {
          tokens.push_back(Next());
          const Token& n = Next();
          tokens.push_back(n);
          auto value = ParseNumber(n.text);
          if (n.kind != TokenKind::Number || !value || *value < 1 || *value > 4) {
            Fail(n, "a " + name.text + " dimension must be 1 to 4");
          }
          dims.push_back(static_cast<uint32_t>(*value));
        }
        if (!Peek().Is(">") || dims.size() != (matrix ? 2u : 1u)) {
          Fail(Peek(), "malformed " + name.text + " type");
        }
        tokens.push_back(Next());
        if (matrix) {
          info.rows = dims[0];
          info.columns = dims[1];
        } else {
          info.columns = dims[0];
        }
      }
      return info;
    }
    // Any other name, void included, is taken for a struct type without a lookup; whether it
    // exists is left to the HLSL compiler.
    return TypeInfo{BaseType::Struct, 1, 1};
  }

  void ParseDeclaration() {
    // Taken before the modifiers, so that a function is copied with its static or inline in front.
    // What tells a function from a variable is the opening parenthesis right after the name.
    const size_t start = pos_;
    std::vector<Token> modifiers;
    bool isStatic = false;
    while (Peek().kind == TokenKind::Identifier && IsModifier(Peek().text)) {
      isStatic = isStatic || Peek().text == "static";
      modifiers.push_back(Next());
    }
    std::vector<Token> typeTokens;
    const TypeInfo type = ParseType(typeTokens);
    if (Peek().kind == TokenKind::Identifier && Peek(1).Is("(")) {
      ParseFunction(start);
      return;
    }
    ParseVariables(modifiers, isStatic, typeTokens, type);
  }

  void ParseFunction(size_t start) {
    FunctionDef f;
    f.start = start;
    f.nameAt = pos_;
    f.name = Next().text;
    f.lparen = pos_;
    f.rparen = SkipGroup("parameter list");
    // Steps over what may stand between the parameter list and the body, such as a return semantic
    // like : COLOR0.
    while (!Peek().Is("{") && !Peek().Is(";")) {
      if (Peek().kind == TokenKind::End) {
        Fail(t_[f.nameAt], "function '" + f.name + "' has no body");
      }
      ++pos_;
    }
    if (Peek().Is("{")) {
      f.bodyOpen = pos_;
      SkipGroup("function body");
      functions_.push_back(f);
    } else {
      ++pos_;  // a prototype
    }
    // Definitions and prototypes both go to the HLSL as written, uniform parameters included; the
    // wrappers made later call these functions.
    out_.insert(out_.end(), t_.begin() + static_cast<std::ptrdiff_t>(start),
                t_.begin() + static_cast<std::ptrdiff_t>(pos_));
  }

  uint32_t ParseArrayLength(const Token& at) {
    std::vector<Token> expr = Until({"]"}, "array size");
    Expect("]", "after the array size");
    if (expr.empty()) {
      return 0;  // unsized: the initializer decides
    }
    // Names resolve through constants_, so after static const int N = 4; the declaration float a[N
    // * 2]; gets 8 elements.
    auto value = ConstEvaluator(expr, [this](const std::string& n) { return NamedConstant(n); }).Evaluate();
    if (!value || value->size() != 1 || (*value)[0] < 1 || (*value)[0] > kMaxArrayElements ||
        (*value)[0] != std::floor((*value)[0])) {
      Fail(at, "array size of '" + at.text + "' is not a constant from 1 to " + std::to_string(kMaxArrayElements));
    }
    return static_cast<uint32_t>((*value)[0]);
  }

  // Reads the declarators behind one type. What the shader compiler needs of them gathers in
  // emitted, and the type and the kept modifiers are written once at the end, in front of them
  // all. For float a = 1, b[2]; the description gets the parameters a and b, and the HLSL gets
  // float a, b[2]; without the value.
  void ParseVariables(const std::vector<Token>& modifiers, bool isStatic, const std::vector<Token>& typeTokens,
                      const TypeInfo& type) {
    std::vector<Token> emitted;
    for (;;) {
      const Token name = ExpectIdentifier("a name");
      ParameterDesc p;
      p.name = name.text;
      p.type = type.type;
      p.rows = type.rows;
      p.columns = type.columns;
      bool sized = true;
      while (Accept("[")) {
        const uint32_t n = ParseArrayLength(name);
        if (n == 0) {
          sized = false;
        }
        // The product needs 64 bits: two dimensions of 65536 multiply to 4294967296, which is 0 in
        // 32 bits and would pass the test below. An unsized dimension counts as 1 until the
        // initializer is read.
        const uint64_t total = static_cast<uint64_t>(p.elements == 0 ? 1 : p.elements) * (n == 0 ? 1 : n);
        if (total > kMaxArrayElements) {
          Fail(name, "array '" + name.text + "' is too large");
        }
        p.elements = static_cast<uint32_t>(total);
      }
      while (Accept(":")) {
        const Token& s = ExpectIdentifier("a semantic or register");
        if (s.text == "register" || s.text == "packoffset") {
          if (!Peek().Is("(")) {
            Fail(s, "expected '(' after '" + s.text + "'");
          }
          const size_t open = pos_;
          const size_t close = SkipGroup(s.text);
          // The plain form register(sN), with one token between the parentheses and N below 16, is
          // what gets remembered: register(s3) sets 3. Register and packoffset clauses are not
          // copied to the HLSL, for samplers or for other types.
          if (p.type == BaseType::Sampler && close == open + 2) {
            const std::string reg = LowerAscii(t_[open + 1].text);
            if (reg.size() >= 2 && reg[0] == 's') {
              if (auto n = ParseNumber(reg.substr(1)); n && *n < 16) {
                p.samplerRegister = static_cast<int>(*n);
              }
            }
          }
        } else {
          p.semantic = s.text;
        }
      }
      if (Peek().Is("<")) {
        p.annotations = ParseAnnotations();
      }
      const bool shaderType = p.type == BaseType::VertexShader || p.type == BaseType::PixelShader;
      if (shaderType && p.elements != 0) {
        Fail(name, "arrays of shaders are not supported");
      }
      std::vector<Token> init;
      if (Accept("=")) {
        if (p.type == BaseType::Sampler) {
          ParseSamplerState(p);
        } else if (shaderType) {
          p.shader = ParseShaderValue(p.type == BaseType::VertexShader ? ShaderStage::Vertex : ShaderStage::Pixel,
                                      Until({",", ";"}, "shader"), name);
        } else {
          init = Until({",", ";"}, "initializer");
          if (init.empty()) {
            Fail(name, "missing initial value of '" + name.text + "'");
          }
        }
      }
      if (!sized && p.Numeric()) {
        // The length comes from the number of values: float3 a[] = {1, 2, 3, 4, 5, 6} takes 3
        // values to an element, so 6 / 3 gives 2 elements. A remainder or a missing initializer is
        // an error.
        auto values = EvaluateList(init);
        const uint32_t each = p.rows * p.columns;
        if (!values || values->empty() || values->size() % each != 0) {
          Fail(name, "cannot size array '" + name.text + "' from its initializer");
        }
        p.elements = static_cast<uint32_t>(values->size() / each);
      } else if (!sized) {
        Fail(name, "array '" + name.text + "' needs a size");
      }

      if (p.type == BaseType::String) {
        // Adjacent literals are joined, so "ab" "cd" gives abcd.
        for (const Token& k : init) {
          if (k.kind == TokenKind::String) {
            p.text += Unquote(k.text);
          }
        }
      }
      if (p.Numeric()) {
        // Has to follow the sizing above, since the number of values depends on the final element
        // count. Static variables are entered in constants_ too, although they do not become
        // parameters, so that they can size later arrays.
        p.initial = InitialValues(p, init);
        constants_[p.name] = std::vector<double>(p.initial.begin(), p.initial.end());
      }

      // Textures, strings and shader variables live in the description alone; the compiler gets no
      // declaration of them.
      const bool emit = p.Numeric() || p.type == BaseType::Sampler || p.type == BaseType::Struct;
      if (emit) {
        if (!emitted.empty()) {
          // Tokens made here are copies of the name token, so that they carry its file and line
          // and GenerateHlsl keeps them on the same output line.
          Token comma = name;
          comma.kind = TokenKind::Punct;
          comma.text = ",";
          emitted.push_back(comma);
        }
        emitted.push_back(name);
        if (p.elements != 0) {
          // The empty entry marks the place of the number: with 4 elements this appends [, 4 and
          // ]. The length is written as a number even where the source had an expression or left
          // it out.
          for (std::string_view text : {std::string_view("["), std::string_view(), std::string_view("]")}) {
            Token k = name;
            k.kind = text.empty() ? TokenKind::Number : TokenKind::Punct;
            k.text = text.empty() ? std::to_string(p.elements) : std::string(text);
            emitted.push_back(k);
          }
        }
        if (!p.semantic.empty() && p.type != BaseType::Sampler) {
          Token colon = name;
          colon.kind = TokenKind::Punct;
          colon.text = ":";
          Token semantic = name;
          semantic.text = p.semantic;
          emitted.push_back(colon);
          emitted.push_back(semantic);
        }
        // A static keeps its initializer because the shader code itself needs the value; a
        // parameter's value has gone to p.initial instead.
        if (isStatic && !init.empty()) {
          Token eq = name;
          eq.kind = TokenKind::Punct;
          eq.text = "=";
          emitted.push_back(eq);
          emitted.insert(emitted.end(), init.begin(), init.end());
        }
      }
      // A struct global goes to the HLSL but gets no parameter. The duplicate test has to run
      // before the push, or FindParameter would find the new entry itself.
      if (!isStatic && p.type != BaseType::Struct) {
        if (desc_.FindParameter(p.name) >= 0) {
          Fail(name, "redefinition of '" + p.name + "'");
        }
        desc_.parameters.push_back(std::move(p));
      }
      if (Accept(",")) {
        continue;
      }
      Expect(";", "after a declaration");
      break;
    }
    // A declaration of textures, strings or shaders alone emits nothing, and its type must then be
    // left out too.
    if (emitted.empty()) {
      return;
    }
    for (const Token& m : modifiers) {
      // Every global that is not static is a parameter: a uniform without an initializer for the compiler.
      const bool keep = isStatic ? (m.text != "extern" && m.text != "shared" && m.text != "uniform")
                                 : (m.text == "row_major" || m.text == "column_major");
      if (keep) {
        out_.push_back(m);
      }
    }
    out_.insert(out_.end(), typeTokens.begin(), typeTokens.end());
    out_.insert(out_.end(), emitted.begin(), emitted.end());
    // Copied from the last emitted token so that the semicolon stays on that token's line.
    Token semicolon = emitted.back();
    semicolon.kind = TokenKind::Punct;
    semicolon.text = ";";
    out_.push_back(semicolon);
  }

  std::optional<std::vector<double>> NamedConstant(const std::string& name) const {
    if (name == "true") {
      return std::vector<double>{1.0};
    }
    if (name == "false") {
      return std::vector<double>{0.0};
    }
    auto it = constants_.find(name);
    if (it != constants_.end()) {
      return it->second;
    }
    return std::nullopt;
  }

  std::optional<std::vector<double>> EvaluateList(const std::vector<Token>& tokens) const {
    return ConstEvaluator(tokens, [this](const std::string& n) { return NamedConstant(n); }).Evaluate();
  }

  // Initial values of a numeric parameter: what its initializer evaluates to, one value spread over all,
  // missing values zero. An initializer that is not a constant expression leaves zeros.
  std::vector<float> InitialValues(const ParameterDesc& p, const std::vector<Token>& init) const {
    // Count() covers the whole array, so float4x4 m[2] starts as 32 zeros.
    std::vector<float> values(p.Count(), 0.f);
    if (init.empty()) {
      return values;
    }
    auto evaluated = EvaluateList(init);
    if (!evaluated || evaluated->empty()) {
      return values;
    }
    for (size_t i = 0; i < values.size(); ++i) {
      // float3 a = 1 gives 1, 1, 1, and float4 b = {1, 2} gives 1, 2, 0, 0. Values beyond the
      // parameter's size are dropped.
      double v = evaluated->size() == 1 ? (*evaluated)[0] : (i < evaluated->size() ? (*evaluated)[i] : 0.0);
      if (p.type == BaseType::Bool) {
        v = v != 0 ? 1.0 : 0.0;
      } else if (p.type == BaseType::Int || p.type == BaseType::Uint) {
        // Integers are cut towards zero: 2.7 becomes 2 and -2.7 becomes -2.
        v = std::trunc(v);
      }
      values[i] = static_cast<float>(v);
    }
    return values;
  }

  std::vector<Annotation> ParseAnnotations() {
    Expect("<", "to open annotations");
    std::vector<Annotation> list;
    while (!Accept(">")) {
      std::vector<Token> typeTokens;
      const TypeInfo type = ParseType(typeTokens);
      Annotation a;
      a.name = ExpectIdentifier("an annotation name").text;
      a.type = type.type;
      while (Accept("[")) {
        // The size is skipped unread; the annotation holds as many numbers as its value lists.
        Until({"]"}, "array size");
        Expect("]", "after the array size");
      }
      Expect("=", "in an annotation");
      const std::vector<Token> value = Until({";"}, "annotation");
      Expect(";", "after an annotation");
      if (type.type == BaseType::String) {
        for (const Token& k : value) {
          if (k.kind == TokenKind::String) {
            a.text += Unquote(k.text);
          }
        }
      } else if (auto numbers = EvaluateList(value)) {
        // Reached when the value is a constant expression. Any other value leaves numbers empty
        // and is not an error.
        a.numbers.assign(numbers->begin(), numbers->end());
      }
      list.push_back(std::move(a));
    }
    return list;
  }

  // A parameter named by `<name>`, `(name)` or `name`, with an optional [element].
  std::optional<std::pair<int, int>> ParameterReference(const std::vector<Token>& v) const {
    // The range [b, e) is what remains without the enclosing brackets: <bones[2]> is left with the
    // four tokens bones, [, 2 and ]. FindParameter knows the parameters read so far, so a
    // reference has to follow the declaration.
    size_t b = 0;
    size_t e = v.size();
    if (e >= 3 && ((v[0].Is("<") && v[e - 1].Is(">")) || (v[0].Is("(") && v[e - 1].Is(")")))) {
      ++b;
      --e;
    }
    if (b >= e || v[b].kind != TokenKind::Identifier) {
      return std::nullopt;
    }
    const int index = desc_.FindParameter(v[b].text);
    if (index < 0) {
      return std::nullopt;
    }
    if (e - b == 1) {
      return std::make_pair(index, -1);
    }
    if (e - b == 4 && v[b + 1].Is("[") && v[b + 3].Is("]") && v[b + 2].kind == TokenKind::Number) {
      auto n = ParseNumber(v[b + 2].text);
      // elements is 0 for a parameter that is not an array, so indexing one fails here. With 4
      // elements the indices 0 to 3 pass. The -1 returned above for a bare name means the whole
      // parameter.
      if (n && *n >= 0 && *n < desc_.parameters[index].elements) {
        return std::make_pair(index, static_cast<int>(*n));
      }
    }
    return std::nullopt;
  }

  int ObjectReference(const std::vector<Token>& value, BaseType type, const Token& at, std::string_view what) {
    // The word null is accepted in upper or lower case and gives -1, the value the descriptions
    // use for none.
    if (value.size() == 1 && LowerAscii(value[0].text) == "null") {
      return -1;
    }
    auto ref = ParameterReference(value);
    if (!ref || desc_.parameters[ref->first].type != type) {
      Fail(at, "expected a " + std::string(what) + " for '" + at.text + "'");
    }
    return ref->first;
  }

  StateValue ParseStateValue(const StateInfo& info, const std::vector<Token>& value, const Token& at) {
    StateValue v;
    if (value.empty()) {
      Fail(at, "missing value of state '" + at.text + "'");
    }
    const bool bracketed = value.size() >= 3 && value[0].Is("<");
    // A single word that the state knows as a value wins over a parameter of the same name.
    // Otherwise a parameter reference is tried first and a constant expression second. A value in
    // angle brackets can be nothing but a reference, so not finding the parameter is an error
    // there.
    const bool enumName = value.size() == 1 && FindStateValue(info, value[0].text).has_value();
    if (!enumName) {
      if (auto ref = ParameterReference(value)) {
        v.parameter = ref->first;
        v.parameterElement = ref->second;
        return v;
      }
      if (bracketed) {
        Fail(at, "unknown parameter in the value of state '" + at.text + "'");
      }
    }
    auto numbers = ConstEvaluator(value, [&](const std::string& name) -> std::optional<std::vector<double>> {
                     // The state's own value names are tried before the constants of the file, so
                     // a constant of the same name does not hide them.
                     if (auto e = FindStateValue(info, name)) {
                       return std::vector<double>{static_cast<double>(*e)};
                     }
                     return NamedConstant(name);
                   }).Evaluate();
    if (!numbers || numbers->empty()) {
      Fail(at, "cannot read the value of state '" + at.text + "': " + Spell(value, 0, value.size()));
    }
    v.numbers = std::move(*numbers);
    return v;
  }

  void ParseSamplerState(ParameterDesc& p) {
    // The texture goes to samplerTexture as a parameter index, and the other entries become state
    // assignments in source order. Their index stays 0, since the block does not say which unit
    // the sampler will be bound to.
    const Token& keyword = ExpectIdentifier("'sampler_state'");
    if (LowerAscii(keyword.text) != "sampler_state") {
      Fail(keyword, "a sampler's initializer must be a sampler_state block");
    }
    Expect("{", "to open the sampler_state block");
    while (!Accept("}")) {
      const Token name = ExpectIdentifier("a sampler state");
      if (Accept("[")) {
        // An index after the state name is read past and has no effect.
        Until({"]"}, "index");
        Expect("]", "after the index");
      }
      Expect("=", "in a sampler state");
      const std::vector<Token> value = Until({";"}, "sampler state");
      Expect(";", "after a sampler state");
      if (LowerAscii(name.text) == "texture") {
        p.samplerTexture = ObjectReference(value, BaseType::Texture, name, "texture");
        continue;
      }
      const StateInfo* info = FindSamplerState(name.text);
      if (info == nullptr) {
        Fail(name, "unknown sampler state '" + name.text + "'");
      }
      StateAssignment s;
      s.kind = StateKind::Sampler;
      s.valueType = info->valueType;
      s.state = info->state;
      s.value = ParseStateValue(*info, value, name);
      s.line = name.line;
      p.samplerStates.push_back(std::move(s));
    }
  }

  // --- Shaders ---

  int ParseShaderValue(ShaderStage stage, const std::vector<Token>& value, const Token& at) {
    // The result is an index into EffectDesc::shaders, or -1 for null. A compile expression adds
    // an entry or reuses one; a shader variable gives the entry it already holds, so several
    // passes can share one shader.
    const char* stageName = stage == ShaderStage::Vertex ? "vertex" : "pixel";
    if (value.empty()) {
      Fail(at, std::string("missing ") + stageName + " shader");
    }
    if (LowerAscii(value[0].text) == "asm") {
      Fail(value[0], std::string(stageName) + " shader assembly is not supported; write the shader in HLSL");
    }
    if (value[0].Is("compile")) {
      return ParseCompile(stage, value);
    }
    if (value.size() == 1 && LowerAscii(value[0].text) == "null") {
      return -1;
    }
    const BaseType type = stage == ShaderStage::Vertex ? BaseType::VertexShader : BaseType::PixelShader;
    const int param = ObjectReference(value, type, at, std::string(stageName) + " shader");
    return param < 0 ? -1 : desc_.parameters[param].shader;
  }

  int ParseCompile(ShaderStage stage, const std::vector<Token>& v) {
    const Token& at = v[0];
    // The shortest form, compile vs_2_0 main(), has five tokens. With more, those from index 4 up
    // to the one before the last are the arguments.
    if (v.size() < 5 || v[1].kind != TokenKind::Identifier || v[2].kind != TokenKind::Identifier ||
        !v[3].Is("(") || !v.back().Is(")")) {
      Fail(at, "expected 'compile <profile> <function>(<arguments>)'");
    }
    const std::string profile = LowerAscii(v[1].text);
    ShaderStage profileStage;
    // The prefix of the profile decides the stage, which has to agree with the state or variable
    // type the expression is assigned to.
    if (profile.starts_with("vs_")) {
      profileStage = ShaderStage::Vertex;
    } else if (profile.starts_with("ps_")) {
      profileStage = ShaderStage::Pixel;
    } else {
      Fail(v[1], "unknown shader profile '" + v[1].text + "'");
    }
    if (profileStage != stage) {
      Fail(v[1], "profile '" + v[1].text + "' does not fit a " +
                     (stage == ShaderStage::Vertex ? std::string("vertex") : std::string("pixel")) + " shader");
    }
    std::vector<std::vector<Token>> args;
    if (v.size() > 5) {
      args.emplace_back();
      int depth = 0;
      // Commas inside brackets belong to an argument: main(float2(1, 2), 3) splits into float2(1,
      // 2) and 3.
      for (size_t i = 4; i + 1 < v.size(); ++i) {
        const Token& k = v[i];
        if (k.Is("(") || k.Is("{") || k.Is("[")) {
          ++depth;
        } else if (k.Is(")") || k.Is("}") || k.Is("]")) {
          --depth;
        } else if (k.Is(",") && depth == 0) {
          args.emplace_back();
          continue;
        }
        args.back().push_back(k);
      }
    }
    // The same stage, function and argument spelling give the same key, such as vs main | 2 |
    // true, and so one shader entry however many passes ask for it. The key has to be built before
    // args is moved into pending_.
    std::string key = (stage == ShaderStage::Vertex ? "vs " : "ps ") + v[2].text;
    for (const auto& a : args) {
      key += " | " + Spell(a, 0, a.size());
    }
    auto found = shaderKeys_.find(key);
    if (found != shaderKeys_.end()) {
      return found->second;
    }
    ShaderDesc s;
    s.stage = stage;
    s.profile = profile;
    s.entry = v[2].text;
    s.line = at.line;
    // Both lists grow together here, and ResolveShaders relies on pending_[s] belonging to
    // shaders[s]. It may later replace the entry name with that of a wrapper.
    desc_.shaders.push_back(s);
    pending_.push_back(PendingShader{v[2].text, std::move(args), at});
    const int index = static_cast<int>(desc_.shaders.size() - 1);
    shaderKeys_[key] = index;
    return index;
  }

  // One parameter of a function. The token range [begin, end) leaves out the default value, which
  // is kept apart so that a wrapper can pass it as an argument.
  struct Param {
    size_t begin = 0;
    size_t end = 0;
    bool isUniform = false;
    std::string name;
    std::vector<Token> defaultValue;
  };

  std::vector<Param> SplitParameters(const FunctionDef& f) const {
    std::vector<Param> params;
    size_t begin = f.lparen + 1;
    int depth = 0;
    // The closing parenthesis is visited too and ends the last parameter, as a comma ends the
    // others.
    for (size_t i = f.lparen + 1; i <= f.rparen; ++i) {
      const Token& k = t_[i];
      const bool close = i == f.rparen;
      if (!close && (k.Is("(") || k.Is("{") || k.Is("["))) {
        ++depth;
      } else if (!close && (k.Is(")") || k.Is("}") || k.Is("]"))) {
        --depth;
      }
      if (close || (k.Is(",") && depth == 0)) {
        // Neither () nor (void) gives a parameter.
        if (i > begin && !(i == begin + 1 && t_[begin].Is("void"))) {
          Param p;
          p.begin = begin;
          p.end = i;
          // The name is the last identifier before the first =, : or [. In uniform float4 c[3] the
          // search runs back from the [ and finds c; in float2 uv : TEXCOORD0 it runs back from
          // the colon and finds uv.
          size_t declEnd = i;
          for (size_t j = begin; j < i; ++j) {
            if (t_[j].Is("uniform")) {
              p.isUniform = true;
            }
            if (t_[j].Is("=")) {
              p.defaultValue.assign(t_.begin() + static_cast<std::ptrdiff_t>(j + 1),
                                    t_.begin() + static_cast<std::ptrdiff_t>(i));
              declEnd = std::min(declEnd, j);
              p.end = j;
              break;
            }
            if (t_[j].Is(":") || t_[j].Is("[")) {
              declEnd = std::min(declEnd, j);
            }
          }
          for (size_t j = declEnd; j-- > begin;) {
            if (t_[j].kind == TokenKind::Identifier) {
              p.name = t_[j].text;
              break;
            }
          }
          params.push_back(std::move(p));
        }
        begin = i + 1;
      }
    }
    return params;
  }

  // Makes each compile expression an entry point. One with arguments gets a wrapper that takes the function's
  // varying parameters and passes the arguments for its uniform ones.
  void ResolveShaders() {
    for (size_t s = 0; s < pending_.size(); ++s) {
      const PendingShader& ps = pending_[s];
      const FunctionDef* chosen = nullptr;
      std::vector<Param> params;
      // The first definition with the right name and enough uniform parameters for the arguments
      // is taken, so among overloads the order in the source decides. Uniform parameters beyond
      // the arguments then need defaults.
      for (const FunctionDef& f : functions_) {
        if (f.name != ps.function) {
          continue;
        }
        std::vector<Param> candidate = SplitParameters(f);
        size_t uniforms = 0;
        for (const Param& p : candidate) {
          uniforms += p.isUniform ? 1 : 0;
        }
        if (uniforms >= ps.args.size()) {
          chosen = &f;
          params = std::move(candidate);
          break;
        }
      }
      if (chosen == nullptr) {
        Fail(ps.at, "no function '" + ps.function + "' to compile with " + std::to_string(ps.args.size()) +
                        " argument(s)");
      }
      // With neither arguments nor uniform parameters the function itself is the entry point, as
      // ParseCompile has set it.
      bool needsWrapper = !ps.args.empty();
      for (const Param& p : params) {
        needsWrapper = needsWrapper || p.isUniform;
      }
      if (!needsWrapper) {
        continue;
      }
      const std::string entry = "ts_entry" + std::to_string(s);
      // For float4 ps(float2 uv : TEXCOORD0, uniform float k) : COLOR compiled as ps(2), the first
      // wrapper reads float4 ts_entry0(float2 uv : TEXCOORD0): COLOR { return ps(uv, (2)); }.
      // Modifiers, return type and semantics are spelled from the function's own tokens, so the
      // stage interface stays the same.
      std::string text = Spell(t_, chosen->start, chosen->nameAt) + " " + entry + "(";
      std::string call;
      // Arguments go to the uniform parameters in order, and those left over take their defaults:
      // with uniform float a and uniform float b = 3, compiling f(1) passes 1 and 3.
      size_t argIndex = 0;
      bool firstVarying = true;
      for (const Param& p : params) {
        if (!call.empty()) {
          call += ", ";
        }
        if (!p.isUniform) {
          text += (firstVarying ? "" : ", ") + Spell(t_, p.begin, p.end);
          firstVarying = false;
          call += p.name;
        } else if (argIndex < ps.args.size()) {
          call += '(';
          call += Spell(ps.args[argIndex], 0, ps.args[argIndex].size());
          call += ')';
          ++argIndex;
        } else if (!p.defaultValue.empty()) {
          call += '(';
          call += Spell(p.defaultValue, 0, p.defaultValue.size());
          call += ')';
        } else {
          Fail(ps.at, "no argument for uniform parameter '" + p.name + "' of '" + ps.function + "'");
        }
      }
      // The token before the name ends the return type. A void function is called without return;
      // its results leave through out parameters, which the wrapper passes on by name.
      const bool returnsVoid = t_[chosen->nameAt - 1].Is("void");
      text += ")" + Spell(t_, chosen->rparen + 1, chosen->bodyOpen) + " { " + (returnsVoid ? "" : "return ") +
              ps.function + "(" + call + "); }";
      // The wrapper is placed at the line of the compile expression, so that a compiler message
      // about it leads there.
      wrappers_.push_back({std::move(text), LineOrigin{ps.at.file, ps.at.line}});
      desc_.shaders[s].entry = entry;
    }
  }

  // --- Techniques ---

  void ParseTechnique() {
    const Token& keyword = Next();
    if (LowerAscii(keyword.text) != "technique") {
      Fail(keyword, "'" + keyword.text + "' is not supported; only Direct3D 9 techniques are");
    }
    TechniqueDesc tech;
    if (Peek().kind == TokenKind::Identifier) {
      tech.name = Next().text;
    }
    if (Peek().Is("<")) {
      tech.annotations = ParseAnnotations();
    }
    Expect("{", "to open the technique");
    while (!Accept("}")) {
      const Token& pass = Peek();
      if (pass.kind != TokenKind::Identifier || LowerAscii(pass.text) != "pass") {
        Fail(pass, "expected 'pass'" + Found());
      }
      ++pos_;
      tech.passes.push_back(ParsePass());
      // The result is ignored because a semicolon after a pass is optional.
      Accept(";");
    }
    desc_.techniques.push_back(std::move(tech));
  }

  // Shaders end up in the pass's own fields, where a later assignment replaces an earlier one.
  // Other states are appended in source order, repeats included.
  PassDesc ParsePass() {
    PassDesc pass;
    if (Peek().kind == TokenKind::Identifier) {
      pass.name = Next().text;
    }
    if (Peek().Is("<")) {
      pass.annotations = ParseAnnotations();
    }
    Expect("{", "to open the pass");
    while (!Accept("}")) {
      const Token name = ExpectIdentifier("a state name");
      uint32_t index = 0;
      if (Accept("[")) {
        const std::vector<Token> expr = Until({"]"}, "state index");
        Expect("]", "after the state index");
        auto n = EvaluateList(expr);
        // A wide limit for all states; the switch below narrows it to 16 for samplers and textures
        // and to 8 for texture stages.
        if (!n || n->size() != 1 || (*n)[0] < 0 || (*n)[0] > 255) {
          Fail(name, "the index of state '" + name.text + "' must be a constant from 0 to 255");
        }
        index = static_cast<uint32_t>((*n)[0]);
      }
      Expect("=", "after the state name");
      const StateInfo* info = FindPassState(name.text);
      if (info == nullptr) {
        Fail(name, "unknown state '" + name.text + "'");
      }
      if (info->kind == StateKind::VertexShader || info->kind == StateKind::PixelShader) {
        const bool vertex = info->kind == StateKind::VertexShader;
        const std::vector<Token> value = Until({";"}, "shader assignment");
        const int shader = ParseShaderValue(vertex ? ShaderStage::Vertex : ShaderStage::Pixel, value, name);
        (vertex ? pass.vertexShader : pass.pixelShader) = shader;
        Expect(";", "after the shader");
        continue;
      }
      const std::vector<Token> value = Until({";"}, "state assignment");
      Expect(";", "after a state assignment");
      StateAssignment s;
      s.kind = info->kind;
      s.valueType = info->valueType;
      s.state = info->state;
      s.index = index;
      s.line = name.line;
      switch (info->kind) {
        case StateKind::SamplerObject:
          if (index >= 16) {
            Fail(name, "sampler index out of range");
          }
          s.value.parameter = ObjectReference(value, BaseType::Sampler, name, "sampler");
          break;
        case StateKind::Texture:
          if (index >= 16) {
            Fail(name, "texture stage out of range");
          }
          s.value.parameter = ObjectReference(value, BaseType::Texture, name, "texture");
          break;
        case StateKind::Transform:
          // The index is added to the state number, so consecutive indices name consecutive
          // transform states.
          s.state = info->state + index;
          s.value = ParseStateValue(*info, value, name);
          // The count is tested for constants alone, because a parameter reference carries no
          // numbers yet.
          if (s.value.parameter < 0 && s.value.numbers.size() != 16) {
            Fail(name, "a transform needs a 4x4 matrix");
          }
          break;
        // The value was read past above and is not evaluated, so these states take any value with
        // balanced brackets, and they are not added to the pass.
        case StateKind::Ignored: break;
        default:
          if ((info->kind == StateKind::Sampler && index >= 16) ||
              (info->kind == StateKind::TextureStage && index >= 8)) {
            Fail(name, "stage index of '" + name.text + "' out of range");
          }
          s.value = ParseStateValue(*info, value, name);
          break;
      }
      if (s.kind != StateKind::Ignored) {
        pass.states.push_back(std::move(s));
      }
    }
    return pass;
  }

  // --- Output ---

  void GenerateHlsl() {
    // Keeps one entry in hlslLines for each line of code written, so that generated line n came
    // from hlslLines[n - 1]. A line break is put off until the next piece of text shows that a new
    // line starts; lineOpen says that the current line still lacks its break.
    std::string& hlsl = desc_.hlsl;
    auto& lines = desc_.hlslLines;
    bool lineOpen = false;
    LineOrigin current{};
    for (const Token& k : out_) {
      if (k.kind == TokenKind::Pragma) {
        if (lineOpen) {
          hlsl += '\n';
        }
        hlsl += "#" + k.text + "\n";
        lines.push_back({k.file, k.line});
        lineOpen = false;
        continue;
      }
      if (!lineOpen || k.file != current.file || k.line != current.line) {
        if (lineOpen) {
          hlsl += '\n';
        }
        current = {k.file, k.line};
        lines.push_back(current);
        lineOpen = true;
      } else {
        hlsl += ' ';
      }
      hlsl += k.text;
    }
    // Wrappers follow the code they call and take one line each, so one origin per wrapper keeps
    // the line table in step.
    for (const auto& [text, origin] : wrappers_) {
      if (lineOpen) {
        hlsl += '\n';
      }
      hlsl += text;
      lines.push_back(origin);
      lineOpen = true;
    }
    hlsl += '\n';
  }

  std::vector<Token> t_;
  Token end_;
  size_t pos_ = 0;
  EffectDesc desc_;
  // The tokens of the HLSL to come, in source order and still carrying their own file and line.
  std::vector<Token> out_;
  std::vector<FunctionDef> functions_;
  std::vector<PendingShader> pending_;
  std::map<std::string, int> shaderKeys_;
  // Values of the numeric globals read so far, static ones included, flattened row by row.
  std::unordered_map<std::string, std::vector<double>> constants_;
  std::vector<std::pair<std::string, LineOrigin>> wrappers_;
};

}  // namespace

EffectDesc ParseEffect(std::string_view source, const std::string& sourceName, const IncludeHandler& include) {
  Parser parser(Preprocess(source, sourceName, {}, include));
  return parser.Run();
}

}  // namespace platform::fx
