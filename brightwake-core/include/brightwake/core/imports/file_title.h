// Team name and boat number read from a log's file name, as "Team-12.ext".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bw::core {

struct FileTitleIdentity {
  std::string teamName;
  std::optional<std::int64_t> boatNumber;
};

// From a title (the file stem): the team is the text before the first "-" (the whole title when that is
// empty); the boat number is the text after the last "-" when it is an optional "+" and decimal digits
// within the signed 64-bit range.
FileTitleIdentity team_and_boat_number_from_title(std::string_view title);

}  // namespace bw::core
