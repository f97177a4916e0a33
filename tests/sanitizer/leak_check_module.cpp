// A library that leaks what it is asked to: copied under the file names of the GL driver's libraries, its leaks
// must be suppressed as theirs are (leak_suppressions_test.cmake).
#include <cstddef>
#include <cstdlib>

extern "C" __attribute__((visibility("default"), noinline)) void TessarollLeakFromModule(std::size_t bytes) {
  void* volatile block = std::malloc(bytes);
  static_cast<void>(block);
}
