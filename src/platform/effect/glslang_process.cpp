// glslang's process and thread set-up. Debian's glslang package ships its static libraries without the small
// one that defines these two functions (its CMake files name it but it is not installed), so they are
// defined here: the thread-local pool index is made once per process, and threads need nothing else.
#include "platform/effect/glslang_process.h"

#include <glslang/Include/InitializeGlobals.h>

namespace glslang {

bool InitProcess() {
  static const bool initialized = InitializePoolIndex();
  return initialized;
}

bool InitThread() {
  return InitProcess();
}

}  // namespace glslang
