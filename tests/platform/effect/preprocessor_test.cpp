/*
 * Runs short in-memory sources through the effect tokenizer and preprocessor and compares what
 * comes out with literals. The tokenizer tests look at single tokens, while the preprocessor tests
 * flatten the result to one line of text, or to the text of the error thrown, so that a table row
 * needs just two strings. Includes are served from a map by a callback, so no test touches the
 * disk. The last test feeds input that grows or nests without reasonable bound and expects an
 * error instead of exhausted memory or stack.
 */
#include "platform/effect/fx_preprocessor.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace platform::fx {
namespace {

// The expanded token stream spelled with single spaces.
std::string Expand(const std::string& source, const IncludeHandler& include = nullptr) {
  // The name given here is what the error tests look for in messages such as "test.fx(2): error:
  // ...".
  const PreprocessResult r = Preprocess(source, "test.fx", {}, include);
  std::string out;
  for (const Token& t : r.tokens) {
    if (!out.empty()) {
      out += ' ';
    }
    out += t.kind == TokenKind::Pragma ? "#" + t.text : t.text;
  }
  return out;
}

// Returns an empty string when nothing is thrown. Searching that for a message gives npos, so a
// source that wrongly succeeds fails its test. Exceptions other than SourceError pass through.
std::string ExpandErrorOf(const std::string& source, const IncludeHandler& include = nullptr) {
  try {
    Expand(source, include);
  } catch (const SourceError& e) {
    return e.what();
  }
  return "";
}

TEST(EffectLexer, TokensLinesAndComments) {
  const std::vector<Token> t = Tokenize("a /* x\ny */ b // c\n1.5e-3f .5 0x1Fu \"s\\\"t\" >>= ## \\\nc", 0, "f");
  ASSERT_EQ(t.size(), 9u);
  EXPECT_EQ(t[0].text, "a");
  EXPECT_EQ(t[1].text, "b");
  EXPECT_EQ(t[1].line, 2);
  EXPECT_EQ(t[2].text, "1.5e-3f");
  EXPECT_EQ(t[2].kind, TokenKind::Number);
  EXPECT_TRUE(t[2].lineStart);
  EXPECT_EQ(t[3].text, ".5");
  EXPECT_EQ(t[4].text, "0x1Fu");
  EXPECT_EQ(t[5].kind, TokenKind::String);
  EXPECT_EQ(t[5].text, "\"s\\\"t\"");
  EXPECT_EQ(t[6].text, ">>=");
  EXPECT_EQ(t[7].text, "##");
  // A backslash at the end of a line joins it to the next; the token keeps its own line.
  EXPECT_EQ(t[8].text, "c");
  EXPECT_EQ(t[8].line, 4);
  EXPECT_FALSE(t[8].lineStart);
}

// In hexadecimal e is a digit, so 0x1e+2 is three tokens; in decimal it opens an exponent, so 1e+2
// is one. That makes four in all.
TEST(EffectLexer, HexadecimalNumberDoesNotSwallowASign) {
  const std::vector<Token> t = Tokenize("0x1e+2 1e+2", 0, "f");
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].text, "0x1e");
  EXPECT_EQ(t[1].text, "+");
  EXPECT_EQ(t[3].text, "1e+2");
}

TEST(EffectPreprocessor, Macros) {
  struct Case {
    const char* source;
    const char* expanded;
  };
  // In F(F(1)) the inner call belongs to the argument and still expands, whereas f(1) goes to
  // g(1), back to f(1), and stops there because f is already being expanded.
  const Case cases[] = {
      {"#define N 4\nfloat a[N];", "float a [ 4 ] ;"},
      {"#define SQ(x) ((x)*(x))\nSQ(a+1)", "( ( a + 1 ) * ( a + 1 ) )"},
      {"#define F(a, b) a##b\nF(tex, 2D)", "tex2D"},
      {"#define S(x) #x\nS(a \"b\")", "\"a \\\"b\\\"\""},
      {"#define F(x) x\nF(F(1))", "1"},
      // A macro does not expand inside its own expansion.
      {"#define a a b\na", "a b"},
      {"#define f(x) g(x)\n#define g(x) f(x)\nf(1)", "f ( 1 )"},
      // A function-like macro name without arguments stays a name.
      {"#define f(x) x\nf + f(2)", "f + 2"},
      {"#define V(...) __VA_ARGS__\nV(1, 2)", "1 , 2"},
      {"#define E()\nE() x", "x"},
      {"#define X 1\n#undef X\nX", "X"},
      {"#define PROFILE ps_2_0\ncompile PROFILE main()", "compile ps_2_0 main ( )"},
      {"#define F(x) x\nF(\n1\n)", "1"},
      {"x __LINE__\n__LINE__", "x 1 2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Expand(c.source), c.expanded) << c.source;
  }
}

TEST(EffectPreprocessor, Conditionals) {
  struct Case {
    const char* source;
    const char* expanded;
  };
  // With V as 3 the long condition checks 6 == 6, !(3 < 0), 12 == 12 and -3 % 2 == -1, the
  // remainder taking the sign of the dividend. In a skipped group the inner #if and #endif are
  // still paired, so the #else belongs to the outer #if, but the unknown #bogus raises no error.
  const Case cases[] = {
      {"#if 1\na\n#else\nb\n#endif", "a"},
      {"#if 0\na\n#elif 2 > 1\nb\n#else\nc\n#endif", "b"},
      {"#define A\n#ifdef A\na\n#endif\n#ifndef A\nb\n#endif", "a"},
      {"#if defined(A) || defined B\na\n#else\nb\n#endif", "b"},
      {"#define V 3\n#if V * 2 == 6 && !(V < 0) && (V << 2) == 12 && -V % 2 == -1\nyes\n#endif", "yes"},
      {"#if UNDEFINED_NAME\na\n#else\nb\n#endif", "b"},
      {"#if 0\n#if 1\na\n#endif\n#bogus\n#else\nb\n#endif", "b"},
      {"#if 1 ? 0 : 1\na\n#elif 0x10 == 16\nb\n#endif", "b"},
      {"#pragma pack_matrix(row_major)\n#pragma warning(disable: 3571)\nx", "#pragma pack_matrix(row_major) x"},
      {"#line 100\n__LINE__", "100"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Expand(c.source), c.expanded) << c.source;
  }
}

TEST(EffectPreprocessor, Includes) {
  const std::map<std::string, std::string> files = {{"common.fxh", "#define ONE 1\nfloat c = ONE;"},
                                                    {"loop.fxh", "#include \"loop.fxh\"\n"}};
  // The unnamed flag is ignored, so the quoted and the angle-bracket form find the same entry.
  IncludeHandler handler = [&](const std::string& name, bool, std::string* content) {
    auto it = files.find(name);
    if (it == files.end()) {
      return false;
    }
    *content = it->second;
    return true;
  };
  // ONE is defined inside the included file and must still expand in the including one.
  EXPECT_EQ(Expand("#include \"common.fxh\"\nfloat d = ONE;", handler), "float c = 1 ; float d = 1 ;");
  EXPECT_EQ(Expand("#include <common.fxh>\n", handler), "float c = 1 ;");
  EXPECT_NE(ExpandErrorOf("#include \"missing.fxh\"\n", handler).find("cannot open include file 'missing.fxh'"),
            std::string::npos);
  // The file includes itself without a guard, so only a depth limit ends it.
  EXPECT_NE(ExpandErrorOf("#include \"loop.fxh\"\n", handler).find("nested too deeply"), std::string::npos);
  // With no handler (as effects made from memory have), any include fails.
  EXPECT_NE(ExpandErrorOf("#include \"common.fxh\"\n").find("cannot open include file"), std::string::npos);
}

TEST(EffectPreprocessor, ErrorsNameTheLine) {
  struct Case {
    const char* source;
    const char* message;
  };
  const Case cases[] = {
      {"a\n#error stop here\n", "test.fx(2): error: #error stop here"},
      {"#if 1\na\n", "test.fx(1): error: unterminated conditional directive"},
      {"#endif\n", "#endif without #if"},
      {"#if 1\n#else\n#else\n#endif\n", "#else after #else"},
      {"#if 1 / 0\n#endif\n", "division by zero"},
      {"#if (1\n#endif\n", "missing ')'"},
      {"\n\n#frobnicate\n", "test.fx(3): error: unknown preprocessor directive #frobnicate"},
      {"#define F(x) x\nF(1", "unterminated argument list invoking macro 'F'"},
      {"#define F(x, y) x\nF(1)", "macro 'F' expects 2 argument(s)"},
      {"#define F(x\n", "missing ')' in parameter list"},
      {"/* open", "unterminated comment"},
      {"\"open", "unterminated string"},
      {"#if\n#endif\n", "#if with no expression"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(ExpandErrorOf(c.source).find(c.message), std::string::npos)
        << c.source << " gave: " << ExpandErrorOf(c.source);
  }
}

TEST(EffectPreprocessor, RunawayExpansionStopsWithAnError) {
  // Each level doubles the output: 2^40 tokens if nothing stopped it.
  std::string source = "#define L0 x x\n";
  for (int i = 1; i <= 40; ++i) {
    source += "#define L" + std::to_string(i) + " L" + std::to_string(i - 1) + " L" + std::to_string(i - 1) + "\n";
  }
  source += "L40\n";
  // Matching just "too" leaves open which limit stops the expansion.
  EXPECT_NE(ExpandErrorOf(source).find("too"), std::string::npos);

  std::string nested = "#define F(x) x\n";
  // Here the output would be a single 1, so a limit on output size would not help: the depth of
  // nested calls has to be bounded.
  for (int i = 0; i < 1000; ++i) {
    nested += "F(";
  }
  nested += "1" + std::string(1000, ')');
  EXPECT_NE(ExpandErrorOf(nested).find("nested too deeply"), std::string::npos);

  EXPECT_NE(ExpandErrorOf("#if " + std::string(5000, '(') + "1" + std::string(5000, ')') + "\n#endif\n")
                .find("nested too deeply"),
            std::string::npos);
  // A chain of unary operators nests without any parenthesis, so the depth must be counted there
  // as well.
  EXPECT_NE(ExpandErrorOf("#if " + std::string(5000, '!') + "1\n#endif\n").find("nested too deeply"),
            std::string::npos);
}

}  // namespace
}  // namespace platform::fx
