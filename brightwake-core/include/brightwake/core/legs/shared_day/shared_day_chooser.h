// What the user picks shared-day legs from: every episode and unexplained stretch of recording as
// a classified entry, two orders of them, and one lane per boat for the day timeline.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "brightwake/core/legs/shared_day/shared_day_records.h"
#include "brightwake/core/session/resident_session.h"

namespace bw::core {

// Detections are walked in log-id order; logs no longer open get no lane and no entries.
SharedDayChooser choose_shared_day(const ResidentSession& session, const std::vector<SharedDayEpisode>& episodes,
                                   const std::map<std::string, SharedDayDetection>& detections);

}  // namespace bw::core
