// The fixed orders of user-facing lists: each rule is a "comes before" test for a stable sort,
// over the keys the rule reads from a row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "brightwake/json/value.h"

namespace bw::core {

// Descending exactly when the text is "desc", A-Z compared case-insensitively.
bool is_descending_text(std::string_view direction);

// Table window rows: rows with a sort value first in either direction; values ascending (or
// descending); ties by team then log id, reversed with the values when descending.
struct TableRowSortKey {
  std::optional<double> value;  // only a finite cell value counts
  std::string_view team_name;
  std::string_view log_id;
};
bool table_row_before(const TableRowSortKey& a, const TableRowSortKey& b, bool descending);

// Start window ranking rows, by "distanceBasisLabel", "team" or the numeric field of the key
// (finite values first); ties by team then log id ascending in either direction.
struct StartRowSortKey {
  std::string_view distance_basis_label;
  std::string_view team_name;
  std::string_view log_id;
  std::optional<double> value;  // the row's numeric field named by the sort key
};
bool start_row_before(const StartRowSortKey& a, const StartRowSortKey& b, std::string_view sort_key, bool descending);

// Maneuvers window rows: "boat" by label (ASCII case-insensitive), "count" (also "time") by
// count, any other key by its cell (absent and texts before numbers); ties by label ascending.
using OrderingCell = std::variant<std::monostate, double, std::string_view>;
struct ManeuverRowSortKey {
  std::string_view boat_label;
  std::uint64_t count = 0;
  OrderingCell cell;
};
bool maneuver_row_before(const ManeuverRowSortKey& a, const ManeuverRowSortKey& b, std::string_view sort_key,
                         bool descending);

// Values window export rows (JSON objects) by a column; the descending flag reverses the whole order.
bool values_export_row_before(const json::Value& a, const json::Value& b, std::string_view column, bool descending);

// Video workspace media (JSON objects): current group first, then group position in `groups`
// (unlisted last), then `mappedStartTsMs`, then `id`.
bool video_medium_before(const json::Value& a, const json::Value& b, const json::Value& groups,
                         std::optional<std::string_view> current_group_id);

// Race-file line groups: larger groups first, then the text of the first snapshot.
bool race_file_line_group_before(std::size_t size_a, std::string_view text_a, std::size_t size_b,
                                 std::string_view text_b);

// Polar metric list: "atw", then "metric:" keys, then the rest; within a rank by label.
bool polar_metric_before(std::string_view key_a, std::string_view label_a, std::string_view key_b,
                         std::string_view label_b);

// Offset-mark evidence: log name, then value in total order.
bool offset_mark_evidence_before(std::string_view log_a, double value_a, std::string_view log_b, double value_b);

// "007 Team" style label of the segments window: the boat number with at least three digits
// (empty without one), a blank, and the trimmed team name or "Unnamed".
std::string segments_boat_label(std::optional<std::uint64_t> boat_number, std::string_view team_name);
struct SegmentsRowSortKey {
  std::string_view boat_label;
  std::string_view log_id;
  std::optional<double> value;  // the sort column's finite value
  std::uint64_t row_number = 0;
};
bool segments_row_before(const SegmentsRowSortKey& a, const SegmentsRowSortKey& b, std::string_view sort_key,
                         bool descending);

// Values window log options: display name (ASCII case-insensitive), then log id.
bool values_log_option_before(std::string_view name_a, std::string_view id_a, std::string_view name_b,
                              std::string_view id_b);

}  // namespace bw::core
