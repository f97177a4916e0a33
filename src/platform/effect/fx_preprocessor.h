// The C-style preprocessor of effect sources: #define (object- and function-like, # and ##), #undef,
// #if/#ifdef/#ifndef/#elif/#else/#endif with `defined`, #include through a handler, #error, #line, #pragma.
// It yields the expanded token stream; `#pragma pack_matrix` lines survive as Pragma tokens because the HLSL
// compiler needs them, other pragmas are dropped.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/effect/fx_token.h"

namespace platform::fx {

// Finds the text of an included file. `system` is true for <name>. Returns false when there is none.
using IncludeHandler = std::function<bool(const std::string& name, bool system, std::string* content)>;

struct PreprocessResult {
  std::vector<Token> tokens;
  std::vector<std::string> fileNames;  // index = Token::file; [0] is the main source's name
};

// Throws SourceError on a malformed directive, an #error, a failed #include, or output beyond the limits that
// keep a hostile source from exhausting memory.
PreprocessResult Preprocess(std::string_view source, const std::string& sourceName,
                            const std::vector<std::pair<std::string, std::string>>& defines,
                            const IncludeHandler& include);

}  // namespace platform::fx
