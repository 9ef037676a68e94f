// The maneuver flags on a log's own time axis: six change-based series (wind crossing, maneuver,
// head to wind, in maneuver, in tack, in gybe) and their "setSubsetSeries" mutations.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "brightwake/core/maneuver/side_change_candidates.h"
#include "brightwake/core/session/mutation_request.h"

namespace bw::core {

struct FlagSeries {
  std::string label;
  std::vector<std::int32_t> indexes;
  std::vector<double> timestamps;
  std::vector<std::optional<float>> values;
};

// Half-open row range.
using FlagRowRange = std::pair<std::uint64_t, std::uint64_t>;

FlagSeries build_flag_series(std::string label, std::span<const double> ts, std::vector<FlagRowRange> ranges);

std::vector<FlagSeries> label_wind_events(std::span<const double> ts, std::span<const SideChangeCandidateRecord> tacks,
                                          std::span<const SideChangeCandidateRecord> gybes,
                                          std::span<const SideChangeCandidateRecord> wind_crosses);

CoreSessionMutationRequest flag_series_mutation(std::uint64_t log_handle, FlagSeries series);

}  // namespace bw::core
