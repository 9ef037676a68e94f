// Position and log-name look-ups.
#include "brightwake/core/track/track_lookups.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "brightwake/json/writer.h"

namespace bw::core {

namespace {

// Finds where a boat was at a given time and builds the name and color entry for an exported log.
// The two look-ups are independent and keep no state. Positions must be sorted by ascending ts,
// because the time search is binary.
bool hex_color(std::string_view text) {
  if ((text.size() != 4 && text.size() != 7) || text[0] != '#') return false;
  return std::all_of(text.begin() + 1, text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

}  // namespace

std::optional<PlacedEvent> position_at_time(std::span<const TrackFix> positions, std::int64_t t) {
  if (positions.empty()) return std::nullopt;
  const auto it = std::lower_bound(positions.begin(), positions.end(), t,
                                   [](const TrackFix& p, std::int64_t time) { return p.ts < time; });
  std::size_t index = static_cast<std::size_t>(it - positions.begin());
  // A time after the last fix uses the last one, and a time before the first uses the first.
  if (index == positions.size()) {
    index = positions.size() - 1;
  } else if (index > 0) {
    // ts[index - 1] < t <= ts[index]: unsigned differences are exact even where a signed one overflows.
    const auto before = static_cast<std::uint64_t>(t) - static_cast<std::uint64_t>(positions[index - 1].ts);
    const auto after = static_cast<std::uint64_t>(positions[index].ts) - static_cast<std::uint64_t>(t);
    // A tie goes to the earlier fix: with fixes at 10 and 20, time 15 picks 10.
    if (before <= after) --index;
  }
  const TrackFix& p = positions[index];
  // A bad nearest fix gives no result; its neighbors aren't tried.
  if (!std::isfinite(p.lat) || !std::isfinite(p.lon) || std::fabs(p.lat) > 90 || std::fabs(p.lon) > 180) {
    return std::nullopt;
  }
  // Carries the requested time, not that of the fix.
  return PlacedEvent{t, p.lat, p.lon};
}

std::string json_value_text(const json::Value* value) {
  if (value == nullptr) return {};
  if (value->is_string()) return value->as_string();
  if (value->is_bool()) return value->as_bool() ? "true" : "false";
  if (value->is_number()) return json::to_compact(*value);
  return {};
}

ExportLogEntry export_log_entry(const json::Value& logs, const json::Value& options, std::string_view log_id) {
  ExportLogEntry entry;
  entry.log_id = std::string(log_id);
  entry.name = entry.log_id;
  if (logs.is_array()) {
    for (const json::Value& log : logs.as_array()) {
      // Compares as text, so a numeric logId 7 matches "7".
      if (json_value_text(log.find("logId")) == log_id) {
        // The first match wins, and a missing name replaces the id with empty text.
        entry.name = json_value_text(log.find("name"));
        break;
      }
    }
  }
  if (const json::Value* colors = options.find("boatColorsByLogId")) {
    const json::Value* color = colors->find(log_id);
    if (color != nullptr && color->is_string() && hex_color(color->as_string())) entry.color = color->as_string();
  }
  return entry;
}

}  // namespace bw::core
