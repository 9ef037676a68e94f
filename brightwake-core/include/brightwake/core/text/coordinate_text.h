// Coordinate texts of arbitrary sailing tables: hemisphere letters and spaces around the number.
#pragma once

#include <string_view>

namespace bw::core {

// The text without the ASCII letters and Unicode white space at both ends ("  N 59.3 " -> "59.3");
// letters and spaces between other characters stay.
std::string_view trim_letters_and_space(std::string_view text);

}  // namespace bw::core
