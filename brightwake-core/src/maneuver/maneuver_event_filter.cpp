// Type and time filtering of maneuver detail events.
#include "brightwake/core/maneuver/maneuver_event_filter.h"

namespace bw::core {
namespace {

// A JSON number of any stored form, or the fallback member's when the first is missing.
std::optional<double> number_or(const json::Value& event, std::string_view key, std::string_view fallback) {
  const json::Value* v = event.find(key);
  if (v == nullptr) v = event.find(fallback);
  double out = 0;
  if (v == nullptr || !v->to_double(out)) return std::nullopt;
  return out;
}

}  // namespace

bool keep_maneuver_event(const ManeuverEventFilter& filter, const json::Value& event) {
  if (!filter.types.empty()) {
    const json::Value* type = event.find("type");
    if (type == nullptr || !type->is_string() || !filter.types.contains(type->as_string())) return false;
  }
  if (filter.time_mode == "intervals") {
    const auto start = number_or(event, "windowStartTs", "maneuverStartTs");
    const auto end = number_or(event, "windowEndTs", "maneuverEndTs");
    if (!start || !end) return false;
    return (!filter.from_ms || *end >= *filter.from_ms) && (!filter.to_ms || *start <= *filter.to_ms);
  }
  const auto ts = number_or(event, "eventTs", "htwTs");
  if (!ts) return !filter.from_ms && !filter.to_ms;
  return (!filter.from_ms || *filter.from_ms <= *ts) && (!filter.to_ms || *filter.to_ms >= *ts);
}

}  // namespace bw::core
