// Log and episode boat lengths from the sailing class registry.
#include "brightwake/core/legs/reference_boat_length.h"

#include <algorithm>
#include <cmath>

#include "brightwake/core/offset_marks/offset_frame.h"
#include "brightwake/core/sailing_class/sailing_class_resolution.h"

namespace bw::core {

namespace {

// The registry's unknown class is this long; so is a fleet of no known boat.
constexpr double kDefaultBoatLengthM = 7;

}  // namespace

LogBoatLength log_boat_length(std::string_view sailing_class) {
  auto resolved = resolve_log_sailing_class(sailing_class, std::nullopt);
  if (!resolved) return {kDefaultBoatLengthM, true};
  return {resolved->maneuver_reference_length_m, !resolved->known || resolved->canonical_class_id == "unknown"};
}

ReferenceBoatLength episode_reference_length(const Episode& episode, const std::vector<PreparedLegLog>& logs) {
  std::vector<double> lengths;
  bool fallback = false;
  for (const PreparedLegLog& log : logs) {
    if (log.race_key != episode.race_key) continue;
    const bool passed = std::any_of(episode.passages.begin(), episode.passages.end(),
                                    [&](const Passage& p) { return p.log_id == log.log_id; });
    if (!passed) continue;
    const LogBoatLength length = log_boat_length(log.sailing_class);
    fallback = fallback || length.unknown_class;
    if (std::isfinite(length.length_m) && length.length_m > 0) lengths.push_back(length.length_m);
  }
  if (lengths.empty()) return {kDefaultBoatLengthM, fallback};
  return {median_of_finite(std::move(lengths)), fallback};
}

}  // namespace bw::core
