/*
 * Embeds the resource image in the executable's read-only data and hands a copy of it to the
 * platform as the program module.
 */
#include "resources/program_resources.h"

#include <memory>
#include <vector>

#include "platform/module/modules.h"

// The resource image is linked in as it is: the build writes it before this file is compiled.
#define TESSAROLL_STRINGIFY2(x) #x
#define TESSAROLL_STRINGIFY(x) TESSAROLL_STRINGIFY2(x)
// The push and pop leave the compiler's own current section as it was.
asm(".pushsection .rodata.tessaroll_program_resources, \"a\"\n"
    ".balign 16\n"
    ".globl tessaroll_program_resources_begin\n"
    "tessaroll_program_resources_begin:\n"
    ".incbin \"" TESSAROLL_PROGRAM_RESOURCES_FILE
    "\"\n"
    ".globl tessaroll_program_resources_end\n"
    "tessaroll_program_resources_end:\n"
    ".popsection\n");

// Declared as arrays, not pointers, so that each name yields its label's address; the end label
// lies one past the last byte.
extern "C" const uint8_t tessaroll_program_resources_begin[];
extern "C" const uint8_t tessaroll_program_resources_end[];

namespace resources {

std::span<const uint8_t> ProgramResourceImage() {
  return {tessaroll_program_resources_begin, tessaroll_program_resources_end};
}

void InstallProgramResources() {
  const auto image = ProgramResourceImage();
  platform::SetProgramModule(
      std::make_unique<platform::ResourceModule>(std::vector<uint8_t>(image.begin(), image.end())));
}

}  // namespace resources
