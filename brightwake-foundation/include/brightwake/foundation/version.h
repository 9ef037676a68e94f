// The program's version and build id, fixed at configure time.
#pragma once

#include <string_view>

namespace bw {

constexpr std::string_view kVersion = BW_VERSION;
constexpr std::string_view kBuildId = BW_BUILD_ID;

}  // namespace bw
