// Runs a fuzz entry point without libFuzzer: every seed (built in, and the *.bin files of the folders
// given), then deterministic mutations of them (bit flips, stored lengths and counts set to extremes,
// cuts, repeated and spliced chunks). A crash, a sanitizer report or a hang fails the run.
//
//   archive_fuzz_smoke [--mutations N] [--write-seeds DIR] [DIR...]
// --write-seeds writes the built-in seeds into DIR (the seed corpus of scripts/fuzz) and exits.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive_writer/archive_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;
using archive_writer::ArchiveWriter;

void Leaf(ArchiveWriter& w, uint32_t version) {
  w.ClassHeader(u"L", version).ULong(7).Float(0.25f).WString(u"leaf");
  if (version > 1) {
    ByteBlob blob;
    blob.name = u"b.png";
    blob.data = {1, 2, 3, 4};
    w.Blob(blob);
  }
}

void Files(ArchiveWriter& w) {
  FileBlob file;
  file.resourceId = 107;
  file.moduleName = u"common_res.dll";
  file.name = u"a.wav";
  file.data = {9, 9};
  w.ClassHeader(u"F", 1).ULong(2).Blob(file).Blob(FileBlob{});
  w.NarrowString("narrow").Int64(0x1122334455667788).Int64(-9).Pair(3, 4).Short(5).Bool(true).UChar(3);
  w.Raw({1, 2, 3}).UInt(77);
}

void Item(ArchiveWriter& w, int depth) {
  w.ClassHeader(u"I", 1).Int(depth);
  if (depth > 0)
    Item(w, depth - 1);
  else
    w.ClassHeader(u"?", 1);
}

void Group(ArchiveWriter& w, int depth) {
  w.ClassHeader(u"G", 2);
  if (depth > 0) {
    w.ULong(1);
    Group(w, depth - 1);
  } else {
    w.ULong(3);
    Leaf(w, 1);
    Leaf(w, 2);
    Files(w);
  }
  w.ULong(2);
  Item(w, 2);
  w.ClassHeader(u"Unknown", 1);
  w.Guid(GUID{0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}});
  w.ULong(2).ULong(0xFFFFFF).ULong(0);
}

std::vector<Bytes> BuiltInSeeds() {
  std::vector<Bytes> seeds;
  {
    ArchiveWriter w;
    w.ULong(3);
    Leaf(w, 2);
    Group(w, 1);
    Files(w);
    seeds.push_back(w.TakeData());
  }
  {
    ArchiveWriter w;  // records nested deeper than the reader allows
    w.ULong(1);
    Group(w, 300);
    seeds.push_back(w.TakeData());
  }
  {
    ArchiveWriter w;  // a program for the op-driven reading: one of each operation
    for (uint8_t op = 0; op < 16; ++op) {
      w.UChar(op);
      switch (op) {
        case 0: w.WString(u"text"); break;
        case 1: w.NarrowString("text"); break;
        case 2: w.Blob(ByteBlob{}); break;
        case 3: w.Blob(FileBlob{}); break;
        case 8: w.ULong(2).ULong(1).ULong(2); break;
        case 9: w.ULong(0); break;
        case 10: w.Guid(GUID{}); break;
        case 11: Leaf(w, 2); break;
        case 12:
          w.ULong(1);
          Item(w, 1);
          break;
        case 13:
          w.ULong(1);
          Leaf(w, 1);
          break;
        case 14: w.UChar(2).Raw({5, 6}); break;
        case 15: w.ClassHeader(u"L", 1); break;
        default: w.ULong(0x40400000).ULong(1); break;
      }
    }
    seeds.push_back(w.TakeData());
  }
  return seeds;
}

// A small deterministic generator (splitmix64).
class Mutator {
 public:
  explicit Mutator(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  size_t Below(size_t n) { return n ? static_cast<size_t>(Next() % n) : 0; }

  Bytes Mutate(const Bytes& seed, const std::vector<Bytes>& all) {
    Bytes out = seed;
    const int edits = 1 + static_cast<int>(Below(4));
    for (int e = 0; e < edits; ++e) {
      const size_t at = Below(out.size() + 1);
      switch (Below(7)) {
        case 0:  // flip a bit
          if (!out.empty()) out[Below(out.size())] ^= static_cast<uint8_t>(1u << Below(8));
          break;
        case 1: {  // a 32-bit value that a length or count might be read from
          static const uint32_t kExtremes[] = {0, 1, 0xFE, 0xFF, 0xFFFF, 0x10000, 0x7FFFFFFF, 0xFFFFFFFF};
          const uint32_t v = kExtremes[Below(std::size(kExtremes))];
          for (size_t i = 0; i < 4 && at + i < out.size(); ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
          break;
        }
        case 2:  // cut the data short
          out.resize(at);
          break;
        case 3: {  // repeat a chunk
          const size_t from = Below(out.size() + 1), len = Below(std::min<size_t>(64, out.size() - from) + 1);
          Bytes chunk(out.begin() + from, out.begin() + from + len);
          out.insert(out.begin() + at, chunk.begin(), chunk.end());
          break;
        }
        case 4: {  // splice in part of another seed
          const Bytes& other = all[Below(all.size())];
          const size_t from = Below(other.size() + 1);
          out.insert(out.begin() + at, other.begin() + from, other.begin() + std::min(other.size(), from + 48));
          break;
        }
        case 5:  // drop a byte
          if (at < out.size()) out.erase(out.begin() + at);
          break;
        default:  // a random byte
          if (at < out.size()) out[at] = static_cast<uint8_t>(Next());
          break;
      }
    }
    return out;
  }

 private:
  uint64_t state_;
};

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// Fixtures that another fuzz target found (kept as "<target>-<what>.bin") are replayed by that target's test.
bool OtherTargetsFixture(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  return name.rfind("module_fuzz-", 0) == 0 || name.rfind("effect_fuzz-", 0) == 0 ||
         name.rfind("project_fuzz-", 0) == 0;
}

int main(int argc, char** argv) {
  size_t mutations = 3000;
  std::vector<std::filesystem::path> dirs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--mutations" && i + 1 < argc) {
      mutations = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--write-seeds" && i + 1 < argc) {
      const std::filesystem::path dir = argv[++i];
      std::filesystem::create_directories(dir);
      int n = 0;
      for (const Bytes& seed : BuiltInSeeds()) {
        std::ofstream out(dir / ("seed-" + std::to_string(n++) + ".bin"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
      }
      return 0;
    } else {
      dirs.emplace_back(arg);
    }
  }

  std::vector<Bytes> seeds = BuiltInSeeds();
  for (const auto& dir : dirs) {
    if (!std::filesystem::is_directory(dir)) continue;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      if (entry.is_regular_file() && entry.path().extension() == ".bin" && !OtherTargetsFixture(entry.path()))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) seeds.push_back(ReadFile(file));
  }
  for (const Bytes& seed : seeds) LLVMFuzzerTestOneInput(seed.data(), seed.size());

  Mutator mutator(0x7E55A0011);
  for (size_t i = 0; i < mutations; ++i) {
    const Bytes mutant = mutator.Mutate(seeds[i % seeds.size()], seeds);
    LLVMFuzzerTestOneInput(mutant.data(), mutant.size());
  }
  std::printf("%zu seeds and %zu mutations read\n", seeds.size(), mutations);
  return 0;
}
