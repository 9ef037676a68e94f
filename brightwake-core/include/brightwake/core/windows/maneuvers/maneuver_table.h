// The two tables of the maneuvers window: value columns of the active type, detail rows with their
// cells and display texts, per-log overall rows, and the orders of both tables.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/maneuver_presentation/maneuvers_presentation.h"
#include "brightwake/core/windows/fleet_role_scope.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

// `ManeuverCell`: numbers stay in the unit stored in the dataset; only the display text converts.
struct ManeuverCell {
  std::string key;
  std::optional<double> numeric_value;
  std::string text_value;
  std::string display_value;

  static const json::RecordSpec& json_record();
  bool operator==(const ManeuverCell&) const = default;
};

struct ManeuverDetailRow {
  std::string event_id;
  std::string maneuver_type;
  std::string family;
  std::string log_id;
  std::uint64_t log_handle = 0;
  std::string log_name;
  std::string boat_identity_key;
  std::string team_name;
  std::optional<std::int32_t> boat_number;
  std::string time_zone;
  double event_ts = 0;
  std::optional<std::uint64_t> source_index;
  bool selected = false;
  bool alternate_color = false;
  FleetRole fleet_role = FleetRole::normal;
  std::vector<ManeuverCell> cells;

  static const json::RecordSpec& json_record();
};

struct ManeuverOverallRow {
  std::string boat_identity_key;
  std::string log_id;
  std::string team_name;
  std::optional<std::int32_t> boat_number;
  FleetRole fleet_role = FleetRole::normal;
  std::uint64_t count = 0;
  std::vector<ManeuverCell> cells;

  static const json::RecordSpec& json_record();
};

// One listed maneuver; the event and the log are borrowed from the session.
struct ManeuverListItem {
  std::string event_id;
  const json::Value* event = nullptr;
  const ResidentLog* log = nullptr;
  double event_ts = 0;
  std::uint64_t log_handle = 0;
  bool selected = false;
  bool alternate_color = false;
  FleetRole fleet_role = FleetRole::normal;
};

// Trimmed, ASCII case-insensitive: "overall" or "detail"; "average" or "median"; "ms", "kmh" or "kn".
std::string parse_maneuvers_view_mode(std::string_view text);
std::string parse_maneuvers_aggregate_mode(std::string_view text);
std::string parse_maneuvers_speed_unit(std::string_view text);

std::vector<std::string> maneuver_value_column_keys(const ManeuverTypePresentation& type,
                                                    std::span<const ManeuverListItem> items);
// The event's own number for the key, else the one in its `values` object; finite only.
std::optional<double> maneuver_event_number(const json::Value& event, std::string_view key);
std::string format_maneuver_cell_display(std::optional<double> number, std::string_view text,
                                         const ManeuverColumnPresentation& column, std::string_view speed_unit);
ManeuverCell build_maneuver_detail_cell(const json::Value& event, const ManeuverColumnPresentation& column,
                                        std::string_view speed_unit);
ManeuverDetailRow build_maneuver_detail_row(const ManeuverListItem& item, const ManeuverTypePresentation& type,
                                            std::span<const ManeuverColumnPresentation> columns,
                                            std::string_view speed_unit);

// Checked rows only, one row per log in ascending log id order.
std::vector<ManeuverOverallRow> build_maneuver_overall_rows(std::span<const ManeuverDetailRow> sorted_rows,
                                                            std::span<const ManeuverColumnPresentation> columns,
                                                            std::string_view aggregate_mode,
                                                            std::string_view speed_unit);
// One log's checked rows (in their sorted order, at least one) as its overall row.
ManeuverOverallRow build_maneuver_overall_row(std::span<const ManeuverDetailRow* const> rows,
                                              std::span<const ManeuverColumnPresentation> columns,
                                              std::string_view aggregate_mode, std::string_view speed_unit);
ManeuverCell aggregate_maneuver_cell(std::span<const ManeuverDetailRow* const> rows,
                                     const ManeuverColumnPresentation& column, std::string_view aggregate_mode,
                                     std::string_view speed_unit);

// Stable orders by the trimmed key, descending when the trimmed direction is "desc" in any case.
void sort_maneuver_detail_rows(std::vector<ManeuverDetailRow>& rows, std::string_view sort_key,
                               std::string_view sort_direction);
void sort_maneuver_overall_rows(std::vector<ManeuverOverallRow>& rows, std::string_view sort_key,
                                std::string_view sort_direction);

}  // namespace bw::core
