// Windward mark rounding analysis.
#include "brightwake/core/legs/windward_visit_analysis.h"

#include <cmath>

#include "brightwake/core/legs/leeward_gate_analysis.h"
#include "brightwake/core/legs/mark_rounding_classification.h"

namespace bw::core {

namespace {

// A longer step between two samples breaks the track.
constexpr double kVisitMaxStepMs = 10000;

// Latitude and longitude are tested only when the log has both columns; x and y must be present
// and finite in either case. A row past the end of x or y is unusable.
bool usable_visit_position(const WindwardVisitLogInput& input, std::uint64_t row) {
  if (input.lat != nullptr && input.lon != nullptr) {
    const std::optional<double> lat = value_at(*input.lat, row);
    const std::optional<double> lon = value_at(*input.lon, row);
    if (!lat || !lon || std::fabs(*lat) > 90 || std::fabs(*lon) > 180) return false;
  }
  return row < input.x.size() && row < input.y.size() && std::isfinite(input.x[row]) && std::isfinite(input.y[row]);
}

// The ordinal stored for the rounding row when it is a non-negative integer.
std::optional<std::uint64_t> stored_visit_ordinal(const json::Value& metadata, std::uint64_t row) {
  // The map is keyed by the row number as decimal text, so row 412 is looked up as "412". A
  // missing, negative or non-integer entry gives nullopt, and the caller then uses its own count.
  const json::Value* ordinals = metadata.find("windwardVisitOrdinals");
  const json::Value* v = ordinals != nullptr ? ordinals->find(std::to_string(row)) : nullptr;
  if (v == nullptr || !v->is_unsigned()) return std::nullopt;
  return v->as_unsigned();
}

// Looks at neighbouring leg pairs and takes the start of a downwind leg that directly follows an
// upwind one as the rounding row. A pair that fails a check is passed over without ending the
// scan.
void windward_candidates(const WindwardVisitLogInput& input, const EffectiveGateOptions& o, double w,
                         std::vector<GateRoundingCandidate>& out) {
  if (input.log_id.empty() || !gate_race_type_takes_part(input.metadata)) return;
  const std::string race_key = gate_race_key(input.metadata);
  const double boat_length = gate_boat_length(input.metadata, o.default_boat_length_m);
  const auto time_at = [&](std::uint64_t row) -> std::optional<double> {
    if (row >= input.ts.size() || !std::isfinite(input.ts[row])) return std::nullopt;
    return input.ts[row];
  };
  std::uint64_t visits = 0;
  for (std::size_t i = 0; i + 1 < input.legs.size(); ++i) {
    const json::Value& prev = input.legs[i];
    const json::Value& next = input.legs[i + 1];
    if (leg_kind_of(prev) != "upwind" || leg_kind_of(next) != "downwind") continue;
    // Counted before the checks below, so a rejected visit still uses up its number: with the
    // second of three rejected, the others stay 1 and 3.
    ++visits;
    const std::uint64_t prev_start = json_row_index(prev, "startIndex", "startIdx");
    const std::uint64_t prev_end = json_row_index(prev, "endIndex", "endIdx");
    const std::uint64_t r = json_row_index(next, "startIndex", "startIdx");
    const std::uint64_t next_end = json_row_index(next, "endIndex", "endIdx");
    // The strict order makes r at least 1, so r - 1 below cannot wrap around, and keeps these rows
    // inside the time column.
    if (!(prev_start < r && r < next_end && next_end < input.ts.size())) continue;
    const std::optional<double> t_r = time_at(r);
    if (!t_r) continue;
    // The end of the upwind leg is held between prev_start and r - 1. With prev_start 100 and r
    // 240, a prev_end of 250 becomes 239 and one of 50 becomes 100.
    const auto rows = gate_rounding_rows(time_at, std::min(r - 1, std::max(prev_end, prev_start)), prev_start, r,
                                         next_end, *t_r, o.pre_window_ms, o.post_window_ms);
    if (!rows) continue;
    const auto [a, b] = *rows;
    if (!usable_visit_position(input, r) || !usable_visit_position(input, a) || !usable_visit_position(input, b)) continue;
    bool broken = false;
    // Row k stands for the step from k - 1 to k, so starting at a + 1 leaves out the step that
    // leads into the window.
    for (std::uint64_t k = a + 1; k <= b && !broken; ++k) broken = is_track_break(input, k);
    if (broken) continue;
    const GateRoundingPoints points{input.x[r], input.y[r], input.x[a], input.y[a], input.x[b], input.y[b]};
    std::optional<GateRoundingCandidate> k = gate_rounding_candidate(points, o, w, true, input.metadata, prev, next);
    if (!k) continue;
    k->log_id = input.log_id;
    k->race_key = race_key + ":visit:" + std::to_string(stored_visit_ordinal(input.metadata, r).value_or(visits));
    k->row_index = r;
    k->ts = *t_r;
    k->boat_length_m = boat_length;
    out.push_back(std::move(*k));
  }
}

}  // namespace

// Row 0 has no step before it and counts as a break, as do times that are equal or run backwards.
// A step of exactly 10000 ms still holds; 10001 ms breaks.
bool is_track_break(const WindwardVisitLogInput& input, std::uint64_t row) {
  if (!usable_visit_position(input, row) || row == 0 || row >= input.ts.size()) return true;
  const double t0 = input.ts[row - 1];
  const double t1 = input.ts[row];
  if (!std::isfinite(t0) || !std::isfinite(t1) || !(t0 < t1)) return true;
  return t1 - t0 > kVisitMaxStepMs;
}

// Candidates of all logs go into one list before the finishing call, which therefore sees them
// together.
GateAnalysisResult analyze_windward_visits(const std::vector<WindwardVisitLogInput>& inputs, double wind_deg,
                                           const LegCalculationRequest& request) {
  const EffectiveGateOptions o = effective_gate_options(request.gate_detection);
  const double w = gate_wind_radians(wind_deg);
  std::vector<GateRoundingCandidate> candidates;
  for (const WindwardVisitLogInput& input : inputs) windward_candidates(input, o, w, candidates);
  return finish_gate_analysis(std::move(candidates), wind_deg, request.gate_detection, true);
}

}  // namespace bw::core
