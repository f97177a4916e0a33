// The fuzz entry point over the conformance effects and deterministic mutations of them: every input must
// give an effect description or a SourceError, with no crash, sanitizer report or hang.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "effect_fuzz_target.h"

namespace {

// splitmix64: the same mutations on every run.
class Random {
 public:
  // The seed is the whole of the starting state, so two generators built with the same seed give
  // the same sequence.
  explicit Random(uint64_t seed) : state_(seed) {}
  // The state advances by a fixed odd step and so passes through all 2^64 values before it
  // repeats. The shifts and multiplications scramble a copy, z, and never feed back into the
  // state.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives a value in [0, n). Zero needs its own case because a remainder by zero is undefined;
  // that case also draws nothing from the sequence.
  size_t Below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(Next() % n); }

 private:
  uint64_t state_;
};

std::vector<std::string> Seeds() {
  // The first seed includes itself, which reaches the include recursion. The second covers
  // variadic macros, pasting and stringizing. The third's condition is false as it stands, since
  // COMMON is defined only by common.fxh, so its declaration lies in a skipped block.
  std::vector<std::string> seeds = {
      "#include \"self.fxh\"\n",
      "#include \"common.fxh\"\n#define F(a, ...) a##__VA_ARGS__ #a\nfloat x = F(1, 2);\n",
      "#if defined(COMMON) && (1 << 3) > 7 ? 1 : 0\nfloat4x4 M : WORLD < string a = \"b\"; >;\n#endif\n",
  };
  const std::filesystem::path dir =
      std::filesystem::path(TESSAROLL_SOURCE_DIR) / "tests/platform/effect/conformance";
  // The conformance effects, and the inputs the fuzzer once found (tests/data/fuzz/effect_fuzz-<what>.bin).
  std::vector<std::filesystem::path> files;
  // This form of the iterator throws when the directory cannot be opened, so a missing directory
  // fails the test instead of quietly giving fewer seeds.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path());
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(TESSAROLL_SOURCE_DIR) / "tests/data/fuzz")) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // other targets' files in the directory are passed over.
    if (entry.path().filename().string().rfind("effect_fuzz-", 0) == 0) files.push_back(entry.path());
  }
  for (const auto& path : files) {
    // Binary mode keeps line endings and control bytes exactly as stored.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    seeds.push_back(text.str());
  }
  return seeds;
}

// Works on its own copy, so the seed stays intact for later rounds. The result depends on the
// order of the draws: one more draw, or one more entry in the piece table, changes the inputs that
// follow.
std::string Mutate(std::string s, Random& random) {
  static const char* const kPieces[] = {"{",
                                        "}",
                                        "(",
                                        ")",
                                        "<",
                                        ">",
                                        ";",
                                        ",",
                                        "=",
                                        "[",
                                        "]",
                                        "\"",
                                        "'",
                                        "/*",
                                        "*/",
                                        "//",
                                        "\\\n",
                                        "#",
                                        "##",
                                        "\n#define X(a) a a\n",
                                        "\n#if 1\n",
                                        "\n#else\n",
                                        "\n#endif\n",
                                        "\n#include \"self.fxh\"\n",
                                        "technique",
                                        "pass",
                                        "compile",
                                        "ps_2_0",
                                        "sampler_state",
                                        "asm",
                                        "NULL",
                                        "texture",
                                        "sampler2D",
                                        "float4x4",
                                        "0x",
                                        "1e",
                                        "-",
                                        "|",
                                        "static",
                                        "uniform",
                                        "Texture = <",
                                        "VertexShader = ",
                                        "X(X(X(",
                                        "\0",
                                        "\xff"};
  const int edits = 1 + static_cast<int>(random.Below(4));
  for (int e = 0; e < edits; ++e) {
    // The end of the string counts as a position. erase, substr and insert accept it, but would
    // throw for anything beyond it, which matters because earlier edits may have emptied the
    // string.
    const size_t at = random.Below(s.size() + 1);
    switch (random.Below(5)) {
      case 0:  // delete a run
        // A count that runs past the end is cut to what is left, so at the end nothing is deleted.
        s.erase(at, 1 + random.Below(64));
        break;
      case 1: {  // repeat a run
        // The run is copied out first because it goes back in at a position drawn separately,
        // which may lie inside the run itself.
        const std::string run = s.substr(at, 1 + random.Below(128));
        s.insert(random.Below(s.size() + 1), run);
        break;
      }
      case 2: {  // insert a piece of syntax
        const char* piece = kPieces[random.Below(std::size(kPieces))];
        // Building a string from a C string stops at the first NUL, so the "\0" entry would insert
        // nothing; it is made as one explicit NUL byte.
        s.insert(at, piece[0] == '\0' ? std::string(1, '\0') : std::string(piece));
        break;
      }
      case 3:  // flip a byte
        if (!s.empty()) {
          // The mask is 1 to 255, never 0, so the byte is sure to change: 0x61 with mask 0x01
          // becomes 0x60.
          s[random.Below(s.size())] ^= static_cast<char>(1 + random.Below(255));
        }
        break;
      default:  // cut the end off
        s.resize(at);
        break;
    }
  }
  return s;
}

TEST(EffectFuzzSmoke, SeedsAndMutationsAreReadSafely) {
  const std::vector<std::string> seeds = Seeds();
  // Three seeds are built in, so at least seven must come from files; nearly empty directories
  // cannot pass for a full run.
  ASSERT_GE(seeds.size(), 10u);
  for (const std::string& seed : seeds) {
    FuzzEffectInput(reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
  }
  Random random(20240611);
  for (int i = 0; i < 3000; ++i) {
    // Each round starts from an untouched seed, so edits do not pile up beyond the four that
    // Mutate may make.
    const std::string input = Mutate(seeds[random.Below(seeds.size())], random);
    // No result is checked here: FuzzEffectInput swallows SourceError alone, so any other
    // exception escapes and fails the test.
    FuzzEffectInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
}

}  // namespace
