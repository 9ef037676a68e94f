// Look-ups that live with the track code: an event placed at the position recorded nearest in time,
// and the display name and colour of one log of an export document.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "brightwake/json/value.h"

namespace bw::core {

struct TrackFix {
  std::int64_t ts = 0;  // ms, ascending in a list
  double lat = 0;
  double lon = 0;
};

struct PlacedEvent {
  std::int64_t ts = 0;
  double lat = 0;
  double lon = 0;
  bool operator==(const PlacedEvent&) const = default;
};

// The position nearest to `t` (ties to the earlier one); none when that position is not a valid
// coordinate (the next nearest is not tried) or the list is empty.
std::optional<PlacedEvent> position_at_time(std::span<const TrackFix> positions, std::int64_t t);

// A string as stored, a boolean as "true"/"false", a number in its JSON text form, anything else "".
std::string json_value_text(const json::Value* value);

struct ExportLogEntry {
  std::string log_id;
  std::string name;
  std::string detail;  // always empty here
  std::optional<std::string> color;
  bool operator==(const ExportLogEntry&) const = default;
};

// Name from the document's "logs" (the log id when none matches) and colour from the options'
// "boatColorsByLogId" when it is "#" and three or six hexadecimal digits.
ExportLogEntry export_log_entry(const json::Value& logs, const json::Value& options, std::string_view log_id);

}  // namespace bw::core
