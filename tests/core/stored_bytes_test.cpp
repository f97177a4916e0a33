// The blocks that hold a project's bytes end where the bytes end: a read or write one past them, or a file read of
// one byte more than they hold, is one past a heap block, which AddressSanitizer reports (nothing of the block's
// own bookkeeping lies beside the bytes for it to land in unseen). Without AddressSanitizer nothing checks this.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/stored_bytes.h"
#include "platform/module/kept_file.h"
#include "platform/sys/unfilled_allocators.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
// One byte past the end of `bytes` (`size` of them), read or written where the compiler cannot leave it out.
void ReadPast(const uint8_t* bytes, size_t size) {
  const volatile uint8_t* past = bytes + size;
  static_cast<void>(*past);
}
void WritePast(uint8_t* bytes, size_t size) {
  volatile uint8_t* past = bytes + size;
  *past = 1;
}
#endif

TEST(BlockEndDeathTest, OnePastTheBytesIsCaught) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "only AddressSanitizer sees a byte past a block";
#else
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("tessaroll_block_end_" + std::to_string(::getpid()) + ".bin");
  {
    const std::vector<char> contents(8193, 'x');
    std::ofstream(file, std::ios::binary).write(contents.data(), static_cast<std::streamsize>(contents.size()));
  }
  // SharedBytes of a picture's size and of a byte, and a picture buffer large enough to sit on huge pages (its
  // block rounded up to whole pages).
  const size_t huge = platform::kHugePageBlockBytes + 3;
  const struct Row {
    const char* what;
    std::function<void()> fault;
    const char* report = "AddressSanitizer: heap-buffer-overflow";
  } rows[] = {
      {"a read past stored bytes",
       [] {
         SharedBytes bytes;
         bytes.Allocate(8192);
         ReadPast(bytes.Data(), bytes.Size());
       }},
      {"a write past one stored byte",
       [] {
         SharedBytes bytes;
         bytes.Allocate(1);
         WritePast(bytes.Data(), bytes.Size());
       }},
      {"a file read of one byte more than the stored bytes",
       [&file] {
         int error = 0;
         const std::shared_ptr<platform::KeptFile> kept = platform::KeptFile::Open(file, error);
         SharedBytes bytes;
         bytes.Allocate(8192);
         if (kept) kept->ReadAt(0, bytes.Data(), size_t{bytes.Size()} + 1);
       }},
      {"a read past a picture's buffer on huge pages",
       [huge] {
         std::vector<uint8_t, platform::OverwriteAllocator<uint8_t> > picture(huge);
         ReadPast(picture.data(), picture.size());
       },
       "AddressSanitizer: use-after-poison"},  // the rounding, poisoned
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_DEATH(row.fault(), row.report);
  }
  std::filesystem::remove(file);
#endif
}

}  // namespace
