// A program that leaks on purpose, for the check of tests/lsan.supp (leak_suppressions_test.cmake).
//   leak_check <k>                  leaks 1000 + k bytes from LeakIn<k>, a function whose name and source file
//                                   name hold the k-th name the suppressions must not take for the driver's
//   leak_check --modules <path>...  loads each library (copies of tessaroll_leak_check_module under the file names
//                                   of the GL driver's libraries) and leaks 2000 + i bytes from within the i-th
#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "leak_check_functions.h"  // written by CMakeLists.txt

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--modules") == 0) {
    for (int i = 2; i < argc; ++i) {
      // Never closed: a library unloaded before the leak check would leave its frames without a module name.
      void* module = dlopen(argv[i], RTLD_NOW | RTLD_LOCAL);
      if (module == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[i], dlerror());
        return 2;
      }
      auto* leak = reinterpret_cast<void (*)(std::size_t)>(dlsym(module, "TessarollLeakFromModule"));
      if (leak == nullptr) return 2;
      leak(2000 + static_cast<std::size_t>(i - 2));
    }
    return 0;
  }
  if (argc != 2) return 2;
  const int k = std::atoi(argv[1]);
  if (k < 0 || k >= kLeakFunctionCount) return 2;
  kLeakFunctions[k](1000 + static_cast<std::size_t>(k));
  return 0;
}
