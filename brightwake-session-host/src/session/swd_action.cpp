// The suggested wind direction action: its key and the direction it applies.
#include "brightwake/host/session/swd_action.h"

#include <cmath>

#include "brightwake/core/numeric/hashes.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/json/record.h"

namespace bw::host {

namespace {

// Builds a text key for the state in which the wind direction action was invoked, and chooses the
// direction to apply for that key. The first use applies the rounded suggestion. Using it again
// with the same key, from the direction last applied, turns by half a circle, so repeats
// alternate. The caller keeps the SwdActionMemory between calls, since it carries the last key and
// direction from one choice to the next.
constexpr double kFullTurnDeg = 360;
constexpr double kHalfTurnDeg = 180;

// fmod into [0, 360); NaN stays NaN.
double into_turn(double deg) {
  const double r = std::fmod(deg, kFullTurnDeg);
  // fmod keeps the sign of its first argument, so -132 stays -132 and becomes 228 here.
  return r < 0 ? r + kFullTurnDeg : r;
}

json::Value optional_number(const std::optional<double>& v) { return v ? json::Value(*v) : json::Value(); }

}  // namespace

std::string swd_action_key(const core::AnalysisControlIntent& intent, const core::RevisionSnapshot& revisions,
                           std::span<const std::uint64_t> open_log_handles,
                           const std::optional<std::string>& source_fingerprint) {
  json::Value filters;
  if (intent.filters) {
    filters = json::contract_to_value(*intent.filters);
    // The maneuver's datasetKey is left out, so requests that differ only in it share a key. A
    // missing or non-object maneuver is left as it is.
    if (json::Value* maneuver = filters.is_object() ? filters.as_object().find("maneuver") : nullptr;
        maneuver != nullptr && maneuver->is_object()) {
      maneuver->as_object().erase("datasetKey");
    }
  }
  json::Array logs;
  logs.reserve(open_log_handles.size());
  for (std::uint64_t h : open_log_handles) logs.emplace_back(h);
  json::Object key;
  key.insert("filters", std::move(filters));
  // An absent bound goes in as null, so an open range is told apart from one starting at 0.
  key.insert("from", optional_number(intent.from_ts_ms));
  key.insert("logs", json::Value(std::move(logs)));
  key.insert("metadata", json::Value(revisions.metadata_revision));
  key.insert("source", source_fingerprint ? json::Value(*source_fingerprint) : json::Value());
  key.insert("to", optional_number(intent.to_ts_ms));
  key.insert("value", json::Value(revisions.value_revision));
  return core::canonical_json_text(json::Value(std::move(key)));
}

double choose_swd_action_direction(SwdActionMemory& memory, const std::string& action_key, double current_deg,
                                   double suggested_deg) {
  const double current = into_turn(current_deg);
  // Exact comparison works because the remembered direction was folded into one turn and current
  // is folded here too: 408 matches a remembered 48. NaN equals nothing, so it never counts as a
  // repeat.
  const bool repeat = memory.action_key && *memory.action_key == action_key && memory.last_direction_deg &&
                      *memory.last_direction_deg == current;
  // Rounding comes before folding, so 359.6 becomes 360 and then 0. A repeat from 228 gives 408,
  // which folds to 48.
  const double direction =
      repeat ? into_turn(current + kHalfTurnDeg) : into_turn(core::round_half_away(suggested_deg));
  memory.action_key = action_key;
  memory.last_direction_deg = direction;
  return direction;
}

}  // namespace bw::host
