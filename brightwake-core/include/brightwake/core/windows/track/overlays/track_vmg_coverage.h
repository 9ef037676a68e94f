// The VMG coverage of one log: how much of a race or leg the selection covers, how long that took,
// and the boat's time-weighted mean VMG over the selected stretches outside prestart.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/windows/track/overlays/track_elapsed_coverage.h"
#include "brightwake/core/windows/track/overlays/track_leg_runs.h"

namespace bw::core {

inline constexpr std::string_view kRaceFinishCoverageUnavailable = "race_finish_coverage_unavailable";
inline constexpr std::string_view kVmgUnavailable = "vmg_unavailable";
inline constexpr std::string_view kPrestartOnly = "prestart_only";

// `ranges` are the caller's row ranges of the log; `vmg` holds one value per row (a shorter series
// leaves the rows after it without one).
TrackElapsedCoverage summarize_vmg_coverage(const ResidentLog& log, const TrackWindowRequest& request,
                                            std::span<const std::int32_t> ranges, std::span<const TrackLegRun> legs,
                                            std::span<const float> vmg);

// A copy of a series computed for another key of the same log; its diagnostics join the shared list.
std::vector<float> reuse_value_series(std::span<const float> series, std::span<const SessionDiagnostic> diagnostics,
                                      std::vector<SessionDiagnostic>& shared);

}  // namespace bw::core
