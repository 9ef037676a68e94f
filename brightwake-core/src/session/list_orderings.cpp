// The comparison rules of the user-facing lists.
#include "brightwake/core/session/list_orderings.h"

#include <cmath>
#include <cstdio>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/track/track_lookups.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/value.h"

namespace bw::core {

namespace {

template <class T>
int three_way(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Rows with a value before rows without, in either direction; values compared in the direction.
int compare_present_first(const std::optional<double>& a, const std::optional<double>& b, bool descending) {
  if (a.has_value() != b.has_value()) return a ? -1 : 1;
  if (!a) return 0;
  // Only this result follows the direction, not the missing-value rank above: 5, 3 and a missing
  // value sort as 5, 3, missing when descending and 3, 5, missing when ascending.
  const int c = three_way(*a, *b);
  return descending ? -c : c;
}

// NaN is neither smaller nor larger than any number, so three_way would call it equal to
// everything; as a missing value it gets a fixed place after the numbers. Infinities are dropped
// the same way.
std::optional<double> only_finite(const std::optional<double>& value) {
  return value && std::isfinite(*value) ? value : std::nullopt;
}

}  // namespace

int compare_text_folded(std::string_view a, std::string_view b) {
  const int c = ascii_lower(trim(a)).compare(ascii_lower(trim(b)));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool table_row_before(const TableRowSortKey& a, const TableRowSortKey& b, bool descending) {
  if (const int c = compare_present_first(a.value, b.value, descending); c != 0) return c < 0;
  // Ties stay in ascending order of team and log id even in a descending list, because the
  // direction was applied to the value alone.
  if (const int t = a.team_name.compare(b.team_name); t != 0) return t < 0;
  return a.log_id < b.log_id;
}

bool start_row_before(const StartRowSortKey& a, const StartRowSortKey& b, std::string_view sort_key, bool descending) {
  int c = 0;
  if (sort_key == "distanceBasisLabel" || sort_key == "team") {
    const bool team = sort_key == "team";
    c = compare_text_folded(team ? a.team_name : a.distance_basis_label, team ? b.team_name : b.distance_basis_label);
    if (descending) c = -c;
  } else {
    c = compare_present_first(only_finite(a.value), only_finite(b.value), descending);
  }
  if (c != 0) return c < 0;
  if (const int t = a.team_name.compare(b.team_name); t != 0) return t < 0;
  return a.log_id < b.log_id;
}

namespace {

int compare_cells(const OrderingCell& a, const OrderingCell& b) {
  const auto* na = std::get_if<double>(&a);
  const auto* nb = std::get_if<double>(&b);
  // The callers reverse the whole result, so cells without a number come first when ascending and
  // last when descending, unlike in compare_present_first.
  if ((na != nullptr) != (nb != nullptr)) return na == nullptr ? -1 : 1;  // absent and text cells before numbers
  if (na != nullptr) return compare_total(*na, *nb);
  const auto text = [](const OrderingCell& cell) {
    const auto* s = std::get_if<std::string_view>(&cell);
    return s != nullptr ? *s : std::string_view();
  };
  return text(a).compare(text(b));
}

int compare_maneuver_key(const ManeuverRowSortKey& a, const ManeuverRowSortKey& b, std::string_view sort_key,
                         bool overall) {
  // The same key means different things in the two lists: time is the event time in the detail
  // list but the count in the overall one, while count in the detail list falls through to the
  // cell.
  if (sort_key == "time" && !overall) return compare_total(a.event_ts, b.event_ts);
  if ((sort_key == "time" || sort_key == "count") && overall) return three_way(a.count, b.count);
  if (sort_key == "boat") return to_lower(a.team_name).compare(to_lower(b.team_name));
  return compare_cells(a.cell, b.cell);
}

}  // namespace

bool compare_maneuver_detail_rows(const ManeuverRowSortKey& a, const ManeuverRowSortKey& b, std::string_view sort_key,
                                  bool descending) {
  const int c = compare_maneuver_key(a, b, sort_key, false);
  if (c != 0) return descending ? c > 0 : c < 0;
  return a.event_id < b.event_id;
}

bool maneuver_overall_row_before(const ManeuverRowSortKey& a, const ManeuverRowSortKey& b, std::string_view sort_key,
                                 bool descending) {
  const int c = compare_maneuver_key(a, b, sort_key, true);
  if (c != 0) return descending ? c > 0 : c < 0;
  return a.team_name < b.team_name;
}

std::optional<double> listing_sort_value(const json::Value& row, std::string_view sort_key) {
  std::string_view member;
  // Only stored has a fallback: counts 4, 0 and missing read as 4, 0 and -1, so a row without a
  // usable count ranks below zero. For the other keys a missing, unconvertible or non-finite
  // member gives no value.
  std::optional<double> fallback;
  if (sort_key == "points") member = "points";
  else if (sort_key == "stored") member = "storedCount", fallback = -1.0;
  else if (sort_key == "memory") member = "memoryBytes";
  else if (sort_key == "logs") member = "logCount";
  else return std::nullopt;
  const json::Value* v = row.find(member);
  double d = 0;
  if (v == nullptr || !v->to_double(d) || !std::isfinite(d)) return fallback;
  return d;
}

bool values_export_row_before(const json::Value& a, const json::Value& b, std::string_view column, bool descending) {
  const std::optional<double> na = listing_sort_value(a, column);
  const std::optional<double> nb = listing_sort_value(b, column);
  int c = 0;
  if (na && nb) {
    c = compare_total(*na, *nb);
  } else {
    const std::string_view member = column == "mode" ? "pointMode" : column == "display" ? "displayName" : column;
    c = ascii_lower(json_value_text(a.find(member))).compare(ascii_lower(json_value_text(b.find(member))));
  }
  // The key tie-break joins c before the direction is applied, so a descending export reverses
  // tied rows as well.
  if (c == 0) c = json_value_text(a.find("key")).compare(json_value_text(b.find("key")));
  return descending ? c > 0 : c < 0;
}

bool active_media_order(const VideoMediumSortKey& a, const VideoMediumSortKey& b) {
  if (a.in_current_group != b.in_current_group) return a.in_current_group;
  // Group position outweighs time: with equal group flags, position 0 starting at 900 comes before
  // position 1 starting at 100.
  if (a.group_position != b.group_position) return a.group_position < b.group_position;
  if (const int c = compare_total(a.mapped_start_ts_ms, b.mapped_start_ts_ms); c != 0) return c < 0;
  return a.id < b.id;
}

bool polar_metric_before(std::string_view key_a, std::string_view label_a, std::string_view key_b,
                         std::string_view label_b) {
  const auto rank = [](std::string_view key) { return key == "atw" ? 0 : (key.starts_with("metric:") ? 1 : 2); };
  // Labels decide only within one rank, so a metric: key labelled Zed comes before a key of the
  // last rank labelled Alpha. Equal rank and label put neither first.
  if (const int c = three_way(rank(key_a), rank(key_b)); c != 0) return c < 0;
  return label_a < label_b;
}

std::string segments_boat_label(std::optional<std::int32_t> boat_number, std::string_view team_name) {
  std::string label;
  if (boat_number) {
    char digits[16];
    // Padding makes text order follow number order from 0 to 999: 7 becomes 007 and sorts before
    // 012. Sixteen bytes hold any 32-bit integer with its sign and terminator.
    std::snprintf(digits, sizeof digits, "%03d", static_cast<int>(*boat_number));
    label = digits;
  }
  const std::string_view team = trim(team_name);
  // The space is added even without a number, so such a label starts with it and sorts before
  // labels that start with a digit.
  label += ' ';
  label += team.empty() ? std::string_view("Unnamed") : team;
  return label;
}

bool segments_row_before(const SegmentsRowSortKey& a, const SegmentsRowSortKey& b, std::string_view sort_key,
                         bool descending) {
  if (sort_key == "boat") {
    int c = a.boat_label.compare(b.boat_label);
    // The log id tie-break follows the direction too; in the value branch below, ties put neither
    // row first.
    if (c == 0) c = a.log_id.compare(b.log_id);
    return descending ? c > 0 : c < 0;
  }
  return compare_present_first(a.value, b.value, descending) < 0;
}

std::string values_log_option_sort_name(std::string_view display_name) { return to_lower(display_name); }

bool values_log_option_before(std::string_view folded_name_a, std::string_view id_a, std::string_view folded_name_b,
                              std::string_view id_b) {
  // Both names must already be folded by values_log_option_sort_name, since this comparison is
  // exact; names that fold alike are ordered by id.
  if (const int c = folded_name_a.compare(folded_name_b); c != 0) return c < 0;
  return id_a < id_b;
}

}  // namespace bw::core
