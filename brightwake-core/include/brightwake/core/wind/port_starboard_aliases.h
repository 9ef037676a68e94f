// Port and starboard column aliases: from a column name, the name of its partner on the other side
// and of its windward and leeward counterparts. Names only; values are never read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bw::core {

// The key text of a column name: trimmed, ASCII letters lower-cased, every run of other characters
// one "_", none at either end ("Rudder Angle (Port)" gives "rudder_angle_port").
std::string normalize_column_key(std::string_view name);

// An infix pattern (ending in '_') is replaced at every occurrence; any other pattern only as a
// suffix. None when the pattern does not occur.
std::optional<std::string> swap_side_token(std::string_view name, std::string_view pattern,
                                           std::string_view replacement);

// The alias of the normalised name with side token `side` turned into `target` ("stbd",
// "starboard", or "ww"/"lw" for windward and leeward); none when the name carries no such token.
std::optional<std::string> port_starboard_aliases(std::string_view name, std::string_view side,
                                                  std::string_view target);

}  // namespace bw::core
