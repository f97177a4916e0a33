// The layering check of the build: reads what the compiler opened for each object and for each file of a
// library preprocessed on its own (the build's own dependency records) and fails when a file includes a header
// of a library, or of a part of its library, that its library or part may not use. Run by the build
// (tessaroll_layering_check in Layering.cmake) as
//   layering_check --rules <rules> --objects <list> --files <list> (--ninja-log <.ninja_deps> | --depfiles)
//                  --build-dir <dir>
// <rules> is what cmake/check_layers.cmake writes from the layering table and the libraries' declared
// dependencies; the lists name the objects and the stamps of the files' own runs (see tessaroll_layering_files),
// one a line. The dependencies of an object come from Ninja's dependency log, or from the compiler's dependency
// file beside it (<object>.d, as Make builds keep them); those of a file's run from the dependency file beside its
// stamp, which every generator keeps for a custom command.
//
// A file's own run lists the file first and then every file the preprocessor opened for it, through any header:
// each is judged against the file's library and part, whoever includes the file, on both sides of NDEBUG (the
// stamp's name ends in "with-NDEBUG" or "without-NDEBUG").
//
// An object's dependencies are every file the compiler opened for it, in the order it first opened each.
// An object of a unity build compiles several source files (those its batch file includes); each other
// file the batch opens is counted to the source file last opened before it, the one whose inclusion
// opened it. A header opened a second time is
// not listed again, so the build keeps the files of one batch to one library and one part (see
// Layering.cmake): a later file's include of a header an earlier one opened is then judged the same way.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "check_files.h"

namespace fs = std::filesystem;

namespace {

struct Library {
  std::vector<std::string> folders;
  std::set<std::string> allowed;   // what the table lets it use
  std::set<std::string> declared;  // what its declared dependencies reach
  std::map<std::string, std::vector<std::string>> part_folders;
  std::map<std::string, std::set<std::string>> part_allowed;
};

struct Rules {
  std::string root;
  std::map<std::string, Library> libraries;
  std::vector<std::string> covered;  // folders whose every file must belong to a library
};

// Where a file lies: its path from the source root, its library and its part (empty when none).
struct Place {
  bool in_root = false;
  bool covered = false;
  std::string relative;
  std::string library;
  std::string part;
};

bool Inside(const std::string& relative, const std::string& folder) {
  return relative.size() > folder.size() && relative.compare(0, folder.size(), folder) == 0 &&
         relative[folder.size()] == '/';
}

std::optional<Rules> ReadRules(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  Rules rules;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto fields = SplitTabs(line);
    const std::string& kind = fields[0];
    if (kind == "root" && fields.size() == 2) {
      rules.root = fields[1];
    } else if (kind == "covered") {
      rules.covered.insert(rules.covered.end(), fields.begin() + 1, fields.end());
    } else if ((kind == "library" || kind == "allowed" || kind == "declared") && fields.size() >= 2) {
      Library& library = rules.libraries[fields[1]];
      for (auto field = fields.begin() + 2; field != fields.end(); ++field) {
        if (field->empty()) continue;
        if (kind == "library") library.folders.push_back(*field);
        if (kind == "allowed") library.allowed.insert(*field);
        if (kind == "declared") library.declared.insert(*field);
      }
    } else if ((kind == "part" || kind == "part-allowed") && fields.size() >= 3) {
      Library& library = rules.libraries[fields[1]];
      auto& folders = library.part_folders[fields[2]];
      auto& allowed = library.part_allowed[fields[2]];
      for (auto field = fields.begin() + 3; field != fields.end(); ++field) {
        if (field->empty()) continue;
        if (kind == "part") folders.push_back(*field);
        if (kind == "part-allowed") allowed.insert(*field);
      }
    } else {
      error = path + ": cannot read the line \"" + line + "\"";
      return std::nullopt;
    }
  }
  if (rules.root.empty()) {
    error = path + " names no source root";
    return std::nullopt;
  }
  return rules;
}

class Places {
 public:
  Places(const Rules& rules, std::string build_dir) : rules_(rules), build_dir_(std::move(build_dir)) {
    root_ = Canonical(rules.root);
  }

  const Place& Of(const std::string& path) {
    auto found = places_.find(path);
    if (found != places_.end()) return found->second;
    Place place;
    const std::string full = Canonical(fs::path(path).is_absolute() ? path : build_dir_ + "/" + path);
    if (Inside(full, root_)) {
      place.in_root = true;
      place.relative = full.substr(root_.size() + 1);
      std::size_t best = 0;
      for (const auto& [name, library] : rules_.libraries) {
        for (const auto& folder : library.folders) {
          if (Inside(place.relative, folder) && folder.size() > best) {
            best = folder.size();
            place.library = name;
          }
        }
      }
      if (!place.library.empty()) {
        best = 0;
        for (const auto& [part, folders] : rules_.libraries.at(place.library).part_folders) {
          for (const auto& folder : folders) {
            if (Inside(place.relative, folder) && folder.size() > best) {
              best = folder.size();
              place.part = part;
            }
          }
        }
      }
      for (const auto& folder : rules_.covered) place.covered = place.covered || Inside(place.relative, folder);
    }
    return places_.emplace(path, std::move(place)).first->second;
  }

  // The path with its links resolved where it exists, so that a folder reached through a link is the
  // folder it names.
  static std::string Canonical(const std::string& path) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(fs::path(path), error);
    if (error) resolved = fs::path(path).lexically_normal();
    std::string text = resolved.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
  }

 private:
  const Rules& rules_;
  std::string build_dir_;
  std::string root_;
  std::unordered_map<std::string, Place> places_;
};

// Ninja's dependency log: a header, then records. A path record holds a path, padded to four bytes, and
// the one's complement of its index; a dependency record (its size's top bit set) holds an output's index,
// its time stamp and the indices of the files it depends on. A later record of an output
// replaces an earlier one. A record cut short (one being written) ends the reading.
class NinjaLog {
 public:
  bool Read(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      error = "cannot read Ninja's dependency log " + path;
      return false;
    }
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string signature = "# ninjadeps\n";
    if (data.compare(0, signature.size(), signature) != 0 || data.size() < signature.size() + 4) {
      error = path + " is not a Ninja dependency log";
      return false;
    }
    std::size_t at = signature.size();
    const std::uint32_t version = Word(data, at);
    at += 4;
    // Version 3 stamps a record with one word, version 4 with two.
    if (version != 3 && version != 4) {
      error = path + " has version " + std::to_string(version) + ", the layering check reads versions 3 and 4";
      return false;
    }
    const std::size_t stamp_end = version == 3 ? 8 : 12;
    while (at + 4 <= data.size()) {
      std::uint32_t size = Word(data, at);
      const bool is_deps = (size & 0x80000000u) != 0;
      size &= 0x7fffffffu;
      if (size % 4 != 0 || at + 4 + size > data.size()) break;
      const std::size_t body = at + 4;
      at = body + size;
      if (is_deps) {
        if (size < stamp_end) break;
        const std::uint32_t output = Word(data, body);
        std::vector<std::uint32_t> inputs;
        for (std::size_t input = body + stamp_end; input < body + size; input += 4) {
          inputs.push_back(Word(data, input));
        }
        deps_[output] = std::move(inputs);
      } else {
        if (size < 4) break;
        std::string name = data.substr(body, size - 4);
        while (!name.empty() && name.back() == '\0') name.pop_back();
        if (~Word(data, body + size - 4) != paths_.size()) break;  // not the next index: damaged
        ids_[name] = static_cast<std::uint32_t>(paths_.size());
        paths_.push_back(std::move(name));
      }
    }
    return true;
  }

  // The files <output> (as Ninja names it) depends on, or nothing when the log holds no record of it.
  std::optional<std::vector<std::string>> Deps(const std::string& output) const {
    const auto id = ids_.find(output);
    if (id == ids_.end()) return std::nullopt;
    const auto deps = deps_.find(id->second);
    if (deps == deps_.end()) return std::nullopt;
    std::vector<std::string> files;
    for (const std::uint32_t input : deps->second) {
      if (input < paths_.size()) files.push_back(paths_[input]);
    }
    return files;
  }

 private:
  static std::uint32_t Word(const std::string& data, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(data[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 3])) << 24;
  }

  std::vector<std::string> paths_;
  std::unordered_map<std::string, std::uint32_t> ids_;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> deps_;
};

class Checker {
 public:
  Checker(const Rules& rules, Places& places) : rules_(rules), places_(places) {}

  // Judges the files a file's own run opened (the file first) against that file.
  void CheckFile(const std::vector<std::string>& files, const std::string& side) {
    if (files.empty()) return;
    const Place& file = places_.Of(files.front());
    for (auto opened = files.begin() + 1; opened != files.end(); ++opened)
      Judge(file, places_.Of(*opened), ", preprocessed on its own " + side);
  }

  // Judges the files one object opened, each against the source file it is counted to: the object's own
  // source, or in a unity build the file of the batch last opened before it.
  void Check(const std::vector<std::string>& files) {
    if (files.empty()) return;
    const std::set<std::string> batch = BatchOf(files.front());
    // Only a file of the kind a batch includes can be one of its files: the rest need not be resolved.
    auto in_batch = [&](const std::string& file) {
      const std::string extension = fs::path(file).extension().string();
      if (extension != ".c" && extension != ".cc" && extension != ".cpp" && extension != ".cxx") return false;
      return batch.contains(Places::Canonical(file));
    };
    const Place* source = nullptr;
    for (const std::string& file : files) {
      const Place& place = places_.Of(file);
      if (in_batch(file)) {
        source = &place;
      } else if (source != nullptr) {
        Judge(*source, place, "");
      }
    }
  }

  // The files a unity build's batch file includes (CMake writes one #include "<path>" a line), or the
  // object's own source.
  static std::set<std::string> BatchOf(const std::string& main) {
    std::set<std::string> batch = {Places::Canonical(main)};
    const std::string name = fs::path(main).filename().string();
    if (!name.starts_with("unity_")) return batch;
    std::ifstream in(main);
    std::string line;
    const std::string directive = "#include \"";
    while (std::getline(in, line)) {
      if (!line.starts_with(directive) || line.size() < directive.size() + 1 || line.back() != '"') continue;
      batch.insert(Places::Canonical(line.substr(directive.size(), line.size() - directive.size() - 1)));
    }
    return batch;
  }

  void Problem(const std::string& text) {
    if (reported_.insert(text).second) problems_.push_back(text);
  }

  const std::vector<std::string>& Problems() const { return problems_; }

 private:
  // Judges one file `header` that `source` opened; `how` ends the text of a problem.
  void Judge(const Place& source, const Place& header, const std::string& how) {
    if (header.in_root && header.covered && header.library.empty()) {
      Problem(header.relative + " lies in no library's folder: add its folder to the layering table");
      return;
    }
    if (source.library.empty() || header.library.empty()) return;
    const Library& library = rules_.libraries.at(source.library);
    const std::string opening = source.relative + " includes " + header.relative + " (itself or through headers)";
    if (header.library == source.library) {
      if (source.part.empty() || header.part.empty() || header.part == source.part) return;
      const auto allowed = library.part_allowed.find(source.part);
      if (allowed != library.part_allowed.end() && allowed->second.contains(header.part)) return;
      Once(source.relative + "\t" + header.part, opening + " of part " + header.part + " of library " +
                                                     header.library + ", which part " + source.part +
                                                     " may not use" + how);
      return;
    }
    if (!library.allowed.contains(header.library)) {
      Once(source.relative + "\t" + header.library,
           opening + " of library " + header.library + ", which " + source.library + " may not use" + how);
    } else if (!library.declared.contains(header.library)) {
      Once(source.relative + "\t" + header.library,
           opening + " of library " + header.library + ", which " + source.library +
               " does not declare, nor any library it declares passes on (PUBLIC)" + how);
    }
  }

  // One report for each file and each library or part it may not reach: the first header that shows it.
  void Once(const std::string& key, const std::string& text) {
    if (seen_.insert(key).second) Problem(text);
  }

  const Rules& rules_;
  Places& places_;
  std::set<std::string> seen_;
  std::set<std::string> reported_;
  std::vector<std::string> problems_;
};

int Usage() {
  std::cerr << "usage: layering_check --rules <file> --objects <file> --files <file> (--ninja-log <file> | "
               "--depfiles) --build-dir <folder>\n";
  return 2;
}

// What the build recorded the compiler opened for an object: Ninja's log, or the dependency file beside it.
class ObjectRecords {
 public:
  ObjectRecords(const NinjaLog* log, std::string build_dir) : log_(log), build_dir_(std::move(build_dir)) {}

  std::optional<std::vector<std::string>> Of(const std::string& object) const {
    if (log_ == nullptr) return ReadDepfile(object + ".d");
    // Ninja names the files it makes from the build folder, as plain paths.
    const fs::path normal = fs::path(object).lexically_normal();
    const std::string relative = normal.lexically_relative(fs::path(build_dir_).lexically_normal()).string();
    auto files = log_->Deps(relative.empty() || relative.starts_with("..") ? normal.string() : relative);
    if (!files) files = log_->Deps(normal.string());
    return files;
  }

 private:
  const NinjaLog* log_;
  std::string build_dir_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string rules_path, objects_path, files_path, ninja_log, build_dir;
  bool depfiles = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (argument == "--rules") {
      if (!value(rules_path)) return Usage();
    } else if (argument == "--objects") {
      if (!value(objects_path)) return Usage();
    } else if (argument == "--files") {
      if (!value(files_path)) return Usage();
    } else if (argument == "--ninja-log") {
      if (!value(ninja_log)) return Usage();
    } else if (argument == "--build-dir") {
      if (!value(build_dir)) return Usage();
    } else if (argument == "--depfiles") {
      depfiles = true;
    } else {
      return Usage();
    }
  }
  if (rules_path.empty() || objects_path.empty() || files_path.empty() || build_dir.empty() ||
      depfiles == !ninja_log.empty()) {
    return Usage();
  }

  std::string error;
  const std::optional<Rules> rules = ReadRules(rules_path, error);
  if (!rules) {
    std::cerr << "layering: " << error << "\n";
    return 1;
  }
  NinjaLog log;
  if (!depfiles && !log.Read(ninja_log, error)) {
    std::cerr << "layering: " << error << "\n";
    return 1;
  }

  Places places(*rules, build_dir);
  Checker checker(*rules, places);
  const ObjectRecords objects(depfiles ? nullptr : &log, build_dir);
  int count = 0;
  // Each output of one list, with what the build recorded for it; false when the list cannot be read.
  auto each = [&](const std::string& list, const auto& records, const auto& check) {
    std::ifstream in(list);
    if (!in) {
      std::cerr << "layering: cannot read " << list << "\n";
      return false;
    }
    std::string output;
    while (std::getline(in, output)) {
      if (output.empty()) continue;
      ++count;
      const std::optional<std::vector<std::string>> files = records(output);
      if (!files) {
        checker.Problem(output + ": the build holds no record of the files it includes");
        continue;
      }
      check(output, *files);
    }
    return true;
  };
  const bool read =
      each(
          objects_path, [&](const std::string& object) { return objects.Of(object); },
          [&](const std::string&, const std::vector<std::string>& files) { checker.Check(files); }) &&
      each(
          files_path, [](const std::string& stamp) { return ReadDepfile(stamp + ".d"); },
          [&](const std::string& stamp, const std::vector<std::string>& files) {
            checker.CheckFile(files, stamp.ends_with("without-NDEBUG") ? "without NDEBUG" : "with NDEBUG");
          });
  if (!read) return 1;

  if (!checker.Problems().empty()) {
    for (const std::string& text : checker.Problems()) std::cerr << "layering: " << text << "\n";
    std::cerr << "layering: " << checker.Problems().size() << " problem(s) in the files of " << count
              << " objects and files\n";
    return 1;
  }
  return 0;
}
