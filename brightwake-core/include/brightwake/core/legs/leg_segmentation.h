// The leg segmentation kernel: one log's samples divided into numbered legs typed upwind, downwind
// or reach, from SailGP leg numbers, from the change points of the upwind distance, or as course
// legs with a minimum distance and time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/columns/column_rows.h"

namespace bw::core {

// Leg kind codes, stored as floats in "leg_kind" and "upwindleg".
inline constexpr double kLegKindPrestart = 0;
inline constexpr double kLegKindUpwind = 1;
inline constexpr double kLegKindDownwind = -1;
inline constexpr double kLegKindReach = 2;
inline constexpr double kLegKindOffset = 3;

// `LegSegmentationInput`: NaN (any non-finite value) is "no value" in every list.
struct LegSegmentationInput {
  std::optional<double> race_start_time;  // Unix ms
  ColumnRows ts;                          // Unix ms
  std::vector<double> updistabs;          // metres towards the wind
  std::vector<double> changes;            // a finite value of magnitude above 1e-9 starts a segment
  std::vector<double> upwindleg;          // above 0 reads as upwind
  std::vector<double> sail_gp_legs;       // may be empty
  std::string race_type;                  // normalised; "none" passed as empty
  double min_leg_dist_m = 200;
  double min_leg_change_ms = 12000;
  bool is_sail_gp_csv = false;
  bool use_sail_gp_source_legs = true;
  // A log's stored f32 distance, change and flag columns, read in place of `updistabs`, `changes`
  // and `upwindleg` when set (non-finite values are no value there as well).
  bool reads_stored_f32 = false;
  std::span<const float> stored_updistabs;
  std::span<const float> stored_changes;
  std::span<const float> stored_upwindleg;
};

struct LegSegmentationResult {
  std::vector<double> leg;
  std::vector<double> leg_kind;
  std::vector<double> upwindleg;  // the input, rewritten where legs were assigned
};

// Total: never fails and never reads beyond the shortest list its method uses.
LegSegmentationResult segment_legs(LegSegmentationInput input);

// Trimmed, Unicode lower-cased, "fleet race" read as "ww/lw".
std::string normalize_race_type(std::string_view text);
bool is_windward_leeward_race_type(std::string_view text);
bool is_outer_inner_loop_race_type(std::string_view text);

// Runs of bit-identical values: where each begins and its value, over `size` samples.
struct ValueRuns {
  std::vector<std::size_t> starts;
  std::vector<double> values;
  std::size_t size = 0;

  std::size_t end_of(std::size_t run) const { return run + 1 < starts.size() ? starts[run + 1] : size; }
};
ValueRuns value_runs(std::span<const double> values);

// Leg numbers from a kind series: 0 before the start, then 1, 2 ... at each change of kind; leaving
// an upwind leg straight into downwind at a visit (counted from 1) in `offset_visits` skips the
// number of the offset leg the fleet sailed there.
std::vector<double> number_legs(const std::vector<double>& kinds, const std::vector<std::uint64_t>& offset_visits);
// The same, written into `out` (which must not be `kinds`), whose storage is reused.
void number_legs(const std::vector<double>& kinds, const std::vector<std::uint64_t>& offset_visits,
                 std::vector<double>& out);
// The number of every run of a kind series (each of its samples has that number).
std::vector<double> number_leg_runs(const ValueRuns& kinds, const std::vector<std::uint64_t>& offset_visits);
// The samples' values from one value per run.
void fill_runs(const ValueRuns& runs, const std::vector<double>& run_values, std::vector<double>& out);

// The kind of leg `leg_number` over samples first..last by a vote of the rounded upwind flags.
double vote_leg_kind(double leg_number, std::size_t first, std::size_t last, const std::vector<double>& upwindleg,
                     const std::vector<double>& updistabs);

}  // namespace bw::core
