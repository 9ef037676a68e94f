// The shared-day leg state the leg calculation stores in the session's leg cache.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "brightwake/core/legs/shared_day/shared_day_records.h"
#include "brightwake/core/columns/typed_column.h"

namespace bw::core {

// A log's detection with the sources it was computed from.
struct SharedDaySource {
  std::string fingerprint;
  // The column buffers behind the fingerprint; held weakly so that a replaced buffer never shares
  // an identity with its successor.
  std::vector<std::weak_ptr<const TypedColumn>> storage;
  SharedDayDetection detection;
};

struct SharedDayLegState {
  bool built_with_shared_day_legs = false;
  SharedDayLegs projection;
  std::map<std::string, SharedDaySource> source_cache;  // by log id
};

// Equal flag, episodes and detections: a new state that changes none of them changes no column source.
bool same_shared_day_outcome(const SharedDayLegState& a, const SharedDayLegState& b);

}  // namespace bw::core
