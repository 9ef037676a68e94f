// The suggested wind direction of the committed selection: each selected log's inputs (its rows and
// shared snapshots of the columns read), the samples gathered from them, their fingerprint, and the
// estimate answered from the session's cache while none of that changed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "brightwake/core/calculation_timing/calculation_timing.h"
#include "brightwake/core/session/selection/selection_interval.h"
#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/swd/swd_cache.h"
#include "brightwake/core/swd/swd_estimation.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

// The keys loaded before the sources are read.
inline constexpr std::array<std::string_view, 10> kSwdSourceKeys = {
    "ts", "sog", "cog", "gps_cog_deg", "heading_deg", "heading", "hdg", "hdgtrue", "heel", "heel_deg"};

// The columns a log's suggested wind direction reads, each possibly absent: "ts", "sog", the first
// course column found, and a heel column that is never a derived one; with its class's heel policy.
struct SwdColumns {
  const ResidentColumn* ts = nullptr;
  const ResidentColumn* sog = nullptr;
  const ResidentColumn* course = nullptr;
  const ResidentColumn* heel = nullptr;
  SwdHeelPolicy heel_policy{};
};
SwdColumns resolve_swd_columns(const ResidentLog& log);
// Shared snapshots in the order ts, sog, course, heel; a found column that is not loaded gives
// none and clears `all_resident`.
SwdColumnSnapshots snapshot_swd_columns(const SwdColumns& columns, bool& all_resident);

// One record per entry, in entry order. A column that exists but is not loaded clears
// `all_resident`; a log that is not resident gives a record with its parts empty.
std::vector<SwdLogInput> collect_swd_log_inputs(std::span<const SelectionLogIntervals> intervals_by_log,
                                                const ResidentSession& session, bool& all_resident);

struct SwdSources {
  std::vector<SwdSample> samples;
  std::vector<SwdHeelSample> heel_samples;
};

// One speed/course sample and one heel sample per selected row; missing values are NaN. The log at
// position k is boat k.
SwdSources extract_swd_sources(std::span<const SwdLogInput> inputs);

// Loads the source keys of the selected logs, then gathers the samples.
Result<SwdSources, CoreError> build_swd_sources(ResidentSession& session,
                                                std::span<const SelectionLogIntervals> intervals_by_log);

// The suggested wind direction series' samples of the selected rows, after loading the source keys;
// the loading's message when that fails.
Result<std::vector<SwdSample>> read_swd_fill_source(ResidentSession& session,
                                                    std::span<const SelectionLogIntervals> intervals_by_log);

// "fnv1a64:" and the 16 hexadecimal digits of the FNV-1a hash of every sample's words.
std::string swd_source_fingerprint(std::span<const SwdSample> samples, std::span<const SwdHeelSample> heel_samples);

// The recommendation for the anchor, from the cache when the sources and the anchor (bit for bit)
// are unchanged; appends a timing entry per stage. Only loading the columns can fail.
Result<BrightwakeSwdRecommendation, CoreError> estimate_swd_cached(
    ResidentSession& session, std::span<const SelectionLogIntervals> intervals_by_log, double anchor_deg,
    std::vector<CalculationTimingEntry>& timings);

}  // namespace bw::core
