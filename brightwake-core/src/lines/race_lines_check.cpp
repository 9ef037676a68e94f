// Race lines from saved-log metadata, through the race-lines snapshot rules.
#include "brightwake/core/lines/race_lines_check.h"

#include "brightwake/core/lines/race_file_lines.h"

namespace bw::core {

// Forwards saved race-line metadata, either a whole JSON value or separate start values, to the
// shared race-lines functions and returns their optional result unchanged.
std::optional<RaceLines> read_valid_race_lines(const json::Value& value) { return race_lines_snapshot_from_value(value); }

std::optional<RaceLines> race_lines_from_start_pins(std::optional<double> start_time, std::optional<double> port_lat,
                                                    std::optional<double> port_lon, std::optional<double> stbd_lat,
                                                    std::optional<double> stbd_lon) {
  // All five arguments have the same type, so a swapped pair would still compile; keep time first,
  // then port before starboard, latitude before longitude.
  return race_lines_from_legacy_start(start_time, port_lat, port_lon, stbd_lat, stbd_lon);
}

}  // namespace bw::core
