// Reading what the build writes for its checks (layering_check.cpp, alone_check.cpp, each a program of one
// source file): the compiler's Make-style dependency files (-M, -MD) and the lists of tab-separated fields.
#pragma once

#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The files a Make-style dependency file lists after its targets, in order and each once: lines continue after
// a backslash, and a backslash before a space or '#' and "$$" stand for the character itself.
inline std::optional<std::vector<std::string>> ReadDepfile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> files;
  std::set<std::string> seen;
  std::string word;
  auto end_word = [&] {
    if (word.empty()) return;
    if (word.back() != ':' && seen.insert(word).second) files.push_back(word);
    word.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\r')) {
      end_word();
      ++i;
    } else if (c == '\\' && i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '#')) {
      word += text[++i];
    } else if (c == '$' && i + 1 < text.size() && text[i + 1] == '$') {
      word += text[++i];
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      end_word();
    } else {
      word += c;
    }
  }
  end_word();
  return files;
}

// The fields of a line of a list, separated by tabs.
inline std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::string::size_type start = 0;
  while (true) {
    const auto tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}
