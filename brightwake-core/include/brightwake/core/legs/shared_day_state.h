// The shared-day leg state the leg calculation stores in the session's leg cache.
#pragma once

#include <optional>

#include "brightwake/json/value.h"

namespace bw::core {

struct SharedDayLegState {
  bool built_with_shared_day_legs = false;
  std::optional<json::Value> projection;  // the `SharedDayLegs` record; none while empty

  bool operator==(const SharedDayLegState&) const = default;
};

}  // namespace bw::core
