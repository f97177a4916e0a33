// Writes the demo project to every path given.
// Usage: demo_project <output file> [more output files...]
#include <cstdio>

#include "archive_writer/archive_writer.h"
#include "demo_project/demo_project.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <output file>...\n", argv[0]);
    return 2;
  }
  const std::vector<uint8_t> project = demo_project::BuildDemoProject();
  for (int i = 1; i < argc; ++i) {
    std::FILE* file = std::fopen(argv[i], "wb");
    const bool ok = file && std::fwrite(project.data(), 1, project.size(), file) == project.size();
    if (file && std::fclose(file) != 0) return 1;
    if (!ok) {
      std::fprintf(stderr, "cannot write %s\n", argv[i]);
      return 1;
    }
  }
  return 0;
}
