// The fixed orders of user-facing lists: each rule is a "comes before" test for a stable sort,
// over the keys the rule reads from a row. Every window that sorts one of these lists calls its rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "brightwake/json/value.h"

namespace bw::core {

// Texts trimmed and ASCII lower-cased, compared bytewise: -1, 0 or 1.
int compare_text_folded(std::string_view a, std::string_view b);

// Table window rows: rows with a sort value first in either direction; values ascending (or
// descending); ties, and rows without a value, by team then log id ascending in both directions.
struct TableRowSortKey {
  std::optional<double> value;  // only a finite cell value counts
  std::string_view team_name;
  std::string_view log_id;
};
bool table_row_before(const TableRowSortKey& a, const TableRowSortKey& b, bool descending);

// Start window ranking rows by the (trimmed) sort key: "distanceBasisLabel" and "team" by their
// trimmed texts with ASCII capitals folded, in the direction; any other key by the row's value of it
// (finite values first, in the direction); ties by team then log id ascending in either direction.
struct StartRowSortKey {
  std::string_view distance_basis_label;
  std::string_view team_name;
  std::string_view log_id;
  std::optional<double> value;  // the row's numeric field the sort key reads
};
bool start_row_before(const StartRowSortKey& a, const StartRowSortKey& b, std::string_view sort_key, bool descending);

// Maneuvers window rows. Keys: "time" the event time (total order) for a detail row, the count
// for an overall row; "count" the count of an overall row; "boat" the team name lower-cased
// (full Unicode); any other key the row's cell (absent and text cells, texts byte-wise, before
// numbers in total order). The direction reverses the key's result; ties by event id (detail rows)
// or team name (overall rows) ascending in either direction.
using OrderingCell = std::variant<std::monostate, double, std::string_view>;
struct ManeuverRowSortKey {
  std::string_view team_name;
  double event_ts = 0;      // detail rows
  std::uint64_t count = 0;  // overall rows
  OrderingCell cell;        // the row's cell of the sort key
  std::string_view event_id;  // detail rows
};
bool compare_maneuver_detail_rows(const ManeuverRowSortKey& a, const ManeuverRowSortKey& b, std::string_view sort_key,
                                  bool descending);
bool maneuver_overall_row_before(const ManeuverRowSortKey& a, const ManeuverRowSortKey& b, std::string_view sort_key,
                                 bool descending);

// The number a values export row sorts by under "points", "memory", "stored" and "logs": a finite
// number; "stored" without one gives -1; any other key none.
std::optional<double> listing_sort_value(const json::Value& row, std::string_view sort_key);
// Values window export rows (JSON objects) by a column: both numbers in total order, else the
// column's member as ASCII lower-cased text ("mode" reads pointMode, "display" displayName), then
// the key; the descending flag reverses the whole order.
bool values_export_row_before(const json::Value& a, const json::Value& b, std::string_view column, bool descending);

// Video workspace media: those of the current (preferred) group first, then by their group's
// position in the workspace (unlisted last), then mapped start time (total order), then id.
struct VideoMediumSortKey {
  bool in_current_group = false;
  std::size_t group_position = 0;
  double mapped_start_ts_ms = 0;
  std::string_view id;
};
bool active_media_order(const VideoMediumSortKey& a, const VideoMediumSortKey& b);

// Polar metric list: "atw", then "metric:" keys, then the rest; within a rank by label.
bool polar_metric_before(std::string_view key_a, std::string_view label_a, std::string_view key_b,
                         std::string_view label_b);

// "007 Team" style label of the segments window: the boat number with at least three digits
// (empty without one), a blank, and the trimmed team name or "Unnamed".
std::string segments_boat_label(std::optional<std::int32_t> boat_number, std::string_view team_name);
// Segments window rows: "boat" by boat label then log id, the direction reversing both; any other
// key by the sort column's finite value (rows with one first, in the direction). Rows still equal
// compare equal: the stable sort keeps them in the order they were built (open-log order).
struct SegmentsRowSortKey {
  std::string_view boat_label;
  std::string_view log_id;
  std::optional<double> value;  // the sort column's finite value
};
bool segments_row_before(const SegmentsRowSortKey& a, const SegmentsRowSortKey& b, std::string_view sort_key,
                         bool descending);

// Values window log options: display name lower-cased (full Unicode), then log id. The names
// come folded by `values_log_option_sort_name`, once per option.
std::string values_log_option_sort_name(std::string_view display_name);
bool values_log_option_before(std::string_view folded_name_a, std::string_view id_a, std::string_view folded_name_b,
                              std::string_view id_b);

}  // namespace bw::core
