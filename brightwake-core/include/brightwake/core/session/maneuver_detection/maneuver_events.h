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

// The presentation object of an event type. The built-in maneuvers presentation document is not
// part of this tree yet, so every type answers an empty object.
json::Value maneuver_type_spec(std::string_view type);

json::Value measure_maneuver(const ResidentLog& log, const SideChangeCandidateRecord& candidate,
                             const ResidentSailGpInvertTiming* invert_timing, const SailGpInvertTimingRecord* invert);

json::Value measure_sailgp_transition(const ResidentLog& log, const SailGpTransitionRecord& transition);

// Wind-cross event of one crossing record.
json::Value wind_cross_event(const SideChangeCandidateRecord& crossing);

}  // namespace bw::core
