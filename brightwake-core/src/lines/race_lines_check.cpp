// Race lines from saved-log metadata.
#include "brightwake/core/lines/race_lines_check.h"

#include "brightwake/json/record.h"

#include <cmath>

namespace bw::core {

namespace {

constexpr std::string_view kRaceLinesContract = "BrightwakeRaceLines";

bool valid_pin(const std::optional<double>& lat, const std::optional<double>& lon) {
  return lat && lon && std::isfinite(*lat) && std::isfinite(*lon) && std::fabs(*lat) <= 90 &&
         std::fabs(*lon) <= 180 && !(*lat == 0 && *lon == 0);
}

LineSelectionEntry start_line_end(std::string_view side, double ts_ms, double lat, double lon) {
  LineSelectionEntry entry;
  entry.value.kind = "start_line_end";
  entry.value.side = std::string(side);
  entry.value.ts_ms = ts_ms;
  entry.value.lat = lat;
  entry.value.lon = lon;
  return entry;
}

// Seam: the line subsystem's full snapshot check (line ends against the line selection rules) is not
// built yet; this holds the contract, the finite times and the completeness flags to the ends present.
bool consistent_race_lines(const RaceLines& lines) {
  return lines.contract_name == kRaceLinesContract && lines.contract_version == 1 &&
         std::isfinite(lines.race_start_time) && std::isfinite(lines.saved_at_ms) &&
         lines.start_complete == (lines.start_port && lines.start_starboard) &&
         lines.finish_complete == (lines.finish_port && lines.finish_starboard);
}

}  // namespace

std::optional<RaceLines> read_valid_race_lines(const json::Value& value) {
  auto read = json::read_contract_from_value<RaceLines>(json::Value(value));
  if (!read || !consistent_race_lines(*read)) return std::nullopt;
  return std::move(*read);
}

std::optional<RaceLines> race_lines_from_start_pins(std::optional<double> start_time, std::optional<double> port_lat,
                                                    std::optional<double> port_lon, std::optional<double> stbd_lat,
                                                    std::optional<double> stbd_lon) {
  if (!start_time || !std::isfinite(*start_time)) return std::nullopt;
  RaceLines lines;
  lines.contract_name = std::string(kRaceLinesContract);
  lines.contract_version = 1;
  lines.race_start_time = std::round(*start_time);
  if (valid_pin(port_lat, port_lon)) {
    lines.start_port = start_line_end("port", lines.race_start_time, *port_lat, *port_lon);
  }
  if (valid_pin(stbd_lat, stbd_lon)) {
    lines.start_starboard = start_line_end("starboard", lines.race_start_time, *stbd_lat, *stbd_lon);
  }
  lines.start_complete = lines.start_port && lines.start_starboard;
  lines.finish_complete = false;
  return lines;
}

}  // namespace bw::core
