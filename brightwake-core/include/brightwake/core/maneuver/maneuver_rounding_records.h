// Rounding events of the maneuver dataset: the event and the leg values around it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "brightwake/json/record.h"

namespace bw::core {

// `ManeuverRoundingValues`.
struct ManeuverRoundingValues {
  std::string leg_from;
  std::string leg_to;
  // This and the five measurements below are optional, so a missing reading stays distinct from a
  // measured 0.
  std::optional<double> sog;
  std::optional<double> vmg;
  std::optional<double> updistabs;
  std::optional<double> preupdistm;
  std::optional<double> postupdistm;
  std::optional<double> updistm;

  static const json::RecordSpec& json_record();
};

// `ManeuverRoundingEvent`: times in milliseconds.
struct ManeuverRoundingEvent {
  std::string type;
  std::string family;
  // Must stay a double: at 1.7e12 ms a 32-bit float moves in steps of 131072 ms, about 131 s.
  double event_ts = 0;
  std::uint64_t source_index = 0;
  std::string prev_leg_kind;
  std::string next_leg_kind;
  // Empty when the leg has no number, which differs from leg 0; the kind strings have no such
  // state, only empty text.
  std::optional<std::int32_t> prev_leg_no;
  std::optional<std::int32_t> next_leg_no;
  std::string transition_label;
  std::string rounding_class;
  double window_start_ts = 0;
  double window_end_ts = 0;
  ManeuverRoundingValues values;

  static const json::RecordSpec& json_record();
};

json::Value maneuver_rounding_event_to_value(const ManeuverRoundingEvent& event);
json::Value maneuver_rounding_values_to_value(const ManeuverRoundingValues& values);

}  // namespace bw::core
