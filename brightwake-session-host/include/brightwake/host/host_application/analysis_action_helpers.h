// Two helpers of the session host's analysis operations: the direction a suggested-wind action
// applies, and the error of a cross-log result whose directory outgrows its length field.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "brightwake/host/frame/host_error.h"

namespace bw::host {

// What the last suggested-wind action applied, and under which action key.
struct SwdActionMemory {
  std::optional<double> last_direction_deg;
  std::optional<std::string> action_key;

  bool operator==(const SwdActionMemory& other) const = default;
};

// The recommendation rounded to a whole degree, or the reciprocal of the current direction when
// the same action is applied again while the wind stands where it put it. Remembers the result.
double choose_swd_action_direction(SwdActionMemory& memory, std::string_view action_key, double current_deg,
                                   double suggested_deg);

BrightwakeCoreSessionHostError crosslog_directory_too_large_error();

}  // namespace bw::host
