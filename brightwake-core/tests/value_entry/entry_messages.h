// Messages the value entry tests expect, as the user reads them.
#pragma once

namespace bw::core::test {

inline constexpr const char* kUnknownNumber = "Enter a number such as 12.5; remove unknown characters.";

}  // namespace bw::core::test
