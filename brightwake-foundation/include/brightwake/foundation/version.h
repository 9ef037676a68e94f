// The program's version and build id, fixed at configure time.
#pragma once

#include <string_view>

namespace bw {

// Defined in one source file, so a new build id recompiles that file alone.
extern const std::string_view kVersion;
extern const std::string_view kBuildId;

}  // namespace bw
