// The JSON evidence of a maneuver recompute: candidate diagnostics with their rejection counts,
// tack and gybe events with their metrics, SailGP transition events, and the column sampler they use.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/maneuver/sailgp_invert_timing.h"
#include "brightwake/core/maneuver/sailgp_transitions.h"
#include "brightwake/core/maneuver/side_change_candidates.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/json/value.h"

namespace bw::core {

// Reason name ("lateral") and short code ("LAT") of a candidate's reason byte.
std::string_view candidate_reason_key(std::uint8_t reason);
std::string_view candidate_reason_code(std::uint8_t reason);

// Inserts the number, or 0 when it is not finite.
void insert_number_or_zero(json::Object& object, std::string key, double value);
// Inserts the number only when it is present and finite.
void insert_present_number(json::Object& object, std::string key, std::optional<double> value);

json::Value candidate_diagnostic_to_value(const SideChangeCandidateRecord& record);
// Dropped candidates by reason name.
std::map<std::string, std::uint64_t> count_candidate_rejections(std::span<const SideChangeCandidateRecord> diagnostics);

// The column's value at time t on the log's "ts" axis, interpolated between rows.
std::optional<double> sample_column_at_ts(const ResidentLog& log, std::string_view key, double t);

// Where a log passes from one leg to the next: the leg at the row, the time of the next row, the
// position at the row, and a value of the caller's carried along.
template <typename T>
struct LegAdvanceSample {
  std::int64_t leg = 0;
  double ts = 0;
  double x = 0;
  double y = 0;
  T value{};
};

struct LegAdvancePoint {
  std::int64_t leg = 0;
  double ts = 0;
  double x = 0;
  double y = 0;
};

// The leg advance at row `row`: its gate column set there and the next row on the following leg;
// nothing when a column or a value is missing.
std::optional<LegAdvancePoint> leg_advance_at(const ResidentLog& log, std::string_view leg_key,
                                              std::string_view gate_key, std::uint64_t row);

template <typename T>
std::optional<LegAdvanceSample<T>> sample_leg_advance(const ResidentLog& log, std::string_view leg_key,
                                                      std::string_view gate_key, std::uint64_t row, T value) {
  const std::optional<LegAdvancePoint> point = leg_advance_at(log, leg_key, gate_key, row);
  if (!point) return std::nullopt;
  return LegAdvanceSample<T>{point->leg, point->ts, point->x, point->y, std::move(value)};
}

// The presentation object of an event type. The built-in maneuvers presentation document is not
// part of this tree yet, so every type answers an empty object.
json::Value maneuver_type_spec(std::string_view type);

json::Value measure_maneuver(const ResidentLog& log, const SideChangeCandidateRecord& candidate,
                             const ResidentSailGpInvertTiming* invert_timing, const SailGpInvertTimingRecord* invert);

json::Value measure_sailgp_transition(const ResidentLog& log, const SailGpTransitionRecord& transition);

// Wind-cross event of one crossing record.
json::Value wind_cross_event(const SideChangeCandidateRecord& crossing);

}  // namespace bw::core
