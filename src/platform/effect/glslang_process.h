// glslang's process and thread set-up functions, which Debian's static glslang libraries call but do not define
// (see glslang_process.cpp).
#pragma once

namespace glslang {
bool InitProcess();
bool InitThread();
}  // namespace glslang
