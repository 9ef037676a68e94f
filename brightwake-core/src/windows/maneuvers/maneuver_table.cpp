// Rows, cells, display texts and orders of the maneuvers window's detail and overall tables.
#include "brightwake/core/windows/maneuvers/maneuver_table.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <set>

#include "brightwake/core/numeric/number_text.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/session/list_orderings.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_visual_events.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

namespace {

// Stored speeds are in knots for the "speed" kind and in metres per second for
// "meters_per_second_speed". These factors convert the display text alone; cells keep the stored
// number, so sorting and aggregating don't depend on the chosen unit.
constexpr double kKnotsToMs = 0.5144444444444445;
constexpr double kKnotsToKmh = 1.852;
constexpr double kMsToKnots = 1.9438444924406;
constexpr double kMsToKmh = 3.6;

// Cells of these kinds carry their content in text_value and leave numeric_value empty.
// Formatting, cell building and aggregation have to agree on this set: a kind missing here would
// be formatted from a number it doesn't have and show as blank.
bool is_text_kind(std::string_view kind) { return kind == "text" || kind == "direction" || kind == "sailgp_mode"; }

std::string lowered_table_text(std::string_view text) { return ascii_lower(trim(text)); }

const json::Value* member(const json::Value& event, std::string_view key) {
  return event.is_object() ? event.as_object().find(key) : nullptr;
}

// Looks one level down, in the event's nested "values" object. The pointer refers into the event,
// so it must not outlive it.
const json::Value* values_member(const json::Value& event, std::string_view key) {
  const json::Value* values = member(event, "values");
  return values != nullptr && values->is_object() ? values->as_object().find(key) : nullptr;
}

std::string string_or_empty(const json::Value* v) { return v != nullptr && v->is_string() ? v->as_string() : ""; }

// `transitionLabel` when the key is present (even when it is not a text), else `label`.
std::string transition_label(const json::Value& event) {
  const json::Value* found = member(event, "transitionLabel");
  if (found == nullptr) found = member(event, "label");
  return string_or_empty(found);
}

// Accepts JSON numbers only; a numeric-looking string counts as no value. NaN and infinities are
// dropped here, which keeps them out of the sort order, the averages and the display texts.
std::optional<double> finite_table_number(const json::Value* v) {
  double d = 0;
  if (v == nullptr || !v->is_number() || !v->to_double(d) || !std::isfinite(d)) return std::nullopt;
  return d;
}

std::string fixed_table_text(double value, std::uint64_t digits) { return format_numeric_presentation(value, digits, true); }

// The bound is strict: 100 still gets two decimals, while 100.5 is shown without any. The sign
// doesn't matter, since the magnitude is compared.
std::string zero_or_two_decimals(double v) { return fixed_table_text(v, std::abs(v) > 100 ? 0 : 2); }

// Trailing zeros are cut after rounding, so 12.5 goes from "12.50" to "12.5" and 12 from "12.00"
// to "12". From a magnitude of 100 upwards one decimal is asked for instead of two.
std::string general_number(double v) {
  std::string text = fixed_table_text(v, std::abs(v) >= 100 ? 1 : 2);
  // Without this guard a text that has no decimal point would lose zeros of its whole part,
  // turning 120 into 12.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

// Decides from the metric key, not from the column key, whether a speed is already in km/h. The
// "_km_h_1" form matches anywhere in the key, the two others just at its end, all regardless of
// case.
bool stored_in_kmh(std::string_view metric_key) {
  const std::string key = lowered_table_text(metric_key);
  return key.find("_km_h_1") != std::string::npos || key.ends_with("_km_h") || key.ends_with("kmh");
}

// Rounds before choosing, so 1.6 reads as 2 and gives "H1". The saturating conversion keeps a huge
// number from overflowing the integer; it then lands in the default case and yields an empty text,
// as a missing number does.
std::string sailgp_mode_text(std::optional<double> number) {
  if (!number) return "";
  switch (saturating_i32(round_half_away(*number))) {
    case 1: return "H2";
    case 2: return "H1";
    case 3: return "F";
    default: return "";
  }
}

// A linear search by exact key; the first match wins. The pointer refers into the vector and goes
// stale once that vector changes or its row is moved.
const ManeuverCell* cell_for(const std::vector<ManeuverCell>& cells, std::string_view key) {
  for (const ManeuverCell& c : cells) {
    if (c.key == key) return &c;
  }
  return nullptr;
}

// A row's cell as the row order reads it: a number when it has one, else its text.
OrderingCell ordering_cell(const ManeuverCell* cell) {
  // A row that lacks the sorted column yields the empty alternative, which keeps it distinct from
  // a cell whose text is merely empty.
  if (cell == nullptr) return std::monostate{};
  if (cell->numeric_value) return *cell->numeric_value;
  // The view borrows the cell's text, so the result may be used only while the row stays in place
  // and unchanged.
  return std::string_view(cell->text_value);
}

// Anything but "desc", in any case and with surrounding blanks allowed, means ascending; that
// includes an empty or misspelt direction.
bool wants_descending(std::string_view direction) { return ascii_iequals(trim(direction), "desc"); }

}  // namespace

// The quoted names are the JSON keys and are independent of the C++ members, so a member can be
// renamed freely while changing a quoted name changes the data exchanged. The static is built on
// the first call and shared afterwards.
const json::RecordSpec& ManeuverCell::json_record() {
  using R = ManeuverCell;
  static const json::RecordSpec record_spec("ManeuverCell", {
                                                                field("key", &R::key),
                                                                field("numericValue", &R::numeric_value),
                                                                field("textValue", &R::text_value),
                                                                field("displayValue", &R::display_value),
                                                            });
  return record_spec;
}

const json::RecordSpec& ManeuverDetailRow::json_record() {
  using R = ManeuverDetailRow;
  static const json::RecordSpec record_spec("ManeuverDetailRow", {
                                                                     field("eventId", &R::event_id),
                                                                     field("maneuverType", &R::maneuver_type),
                                                                     field("family", &R::family),
                                                                     field("logId", &R::log_id),
                                                                     field("logHandle", &R::log_handle),
                                                                     field("logName", &R::log_name),
                                                                     field("boatIdentityKey", &R::boat_identity_key),
                                                                     field("teamName", &R::team_name),
                                                                     field("boatNumber", &R::boat_number),
                                                                     field("timeZone", &R::time_zone),
                                                                     field("eventTs", &R::event_ts),
                                                                     field("sourceIndex", &R::source_index),
                                                                     field("selected", &R::selected),
                                                                     field("alternateColor", &R::alternate_color),
                                                                     field("fleetRole", &R::fleet_role),
                                                                     field("cells", &R::cells),
                                                                 });
  return record_spec;
}

const json::RecordSpec& ManeuverOverallRow::json_record() {
  using R = ManeuverOverallRow;
  static const json::RecordSpec record_spec("ManeuverOverallRow", {
                                                                      field("boatIdentityKey", &R::boat_identity_key),
                                                                      field("logId", &R::log_id),
                                                                      field("teamName", &R::team_name),
                                                                      field("boatNumber", &R::boat_number),
                                                                      field("fleetRole", &R::fleet_role),
                                                                      field("count", &R::count),
                                                                      field("cells", &R::cells),
                                                                  });
  return record_spec;
}

// Never refuses its input: an empty or unknown text falls back to "detail", so the result is one
// of exactly two values.
std::string parse_maneuvers_view_mode(std::string_view text) {
  return ascii_iequals(trim(text), "overall") ? "overall" : "detail";
}

// Median is the fallback for unknown text. Since the function maps its own results to themselves,
// aggregate_maneuver_cell can apply it again to a mode that was already parsed.
std::string parse_maneuvers_aggregate_mode(std::string_view text) {
  return ascii_iequals(trim(text), "average") ? "average" : "median";
}

// Folds the accepted spellings into the three codes that format_maneuver_cell_display compares
// against, so " KPH " becomes "kmh". Unknown or empty text means knots.
std::string parse_maneuvers_speed_unit(std::string_view text) {
  const std::string unit = lowered_table_text(text);
  if (unit == "ms" || unit == "m/s" || unit == "mps") return "ms";
  if (unit == "km/h" || unit == "kmh" || unit == "kph") return "kmh";
  return "kn";
}

// A numeric member on the event itself wins over the same key under "values". An own member of
// another kind is passed over: with "x" as a text and a nested "x" of 4, the result is 4. An own
// number that isn't finite gives no value, without a second try in "values".
std::optional<double> maneuver_event_number(const json::Value& event, std::string_view key) {
  const json::Value* own = member(event, key);
  if (own != nullptr && own->is_number()) return finite_table_number(own);
  return finite_table_number(values_member(event, key));
}

// Puts the type's listed columns first, in their given order, then appends keys found in the
// events' "values" that the type doesn't list. The result thus depends on the items as well as on
// the type.
std::vector<std::string> maneuver_value_column_keys(const ManeuverTypePresentation& type,
                                                    std::span<const ManeuverListItem> items) {
  // Hidden keys are stored in lower case, so each test against this set must lower its key too. If
  // the presentation document can't be read, the set stays empty and nothing is hidden.
  std::set<std::string, std::less<>> hidden;
  if (const auto& doc = maneuvers_presentation_contract(); doc.ok()) {
    for (const std::string& key : doc.value().hidden_event_value_keys) hidden.insert(ascii_lower(key));
  }
  // One item with a usable number is enough to keep the invert time column for the whole table;
  // with none it would be a column of blanks.
  const bool invert_time_present = std::any_of(items.begin(), items.end(), [](const ManeuverListItem& item) {
    return item.event != nullptr && maneuver_event_number(*item.event, "invertTimeSec").has_value();
  });
  std::vector<std::string> keys;
  std::set<std::string, std::less<>> kept;
  for (const std::string& key : type.list_column_order) {
    // Time and boat are left out because the window payload adds them itself, as fixed leading
    // columns.
    if (key == "time" || key == "boat" || (key == "invertTimeSec" && !invert_time_present)) continue;
    if (hidden.contains(ascii_lower(key))) continue;
    keys.push_back(key);
    kept.insert(key);
  }
  // A set rather than a vector: many events repeat the same keys, and its sorted order makes the
  // extra columns independent of the order in which events arrive.
  std::set<std::string, std::less<>> extra;
  for (const ManeuverListItem& item : items) {
    const json::Value* values = item.event != nullptr ? member(*item.event, "values") : nullptr;
    if (values == nullptr || !values->is_object()) continue;
    for (const json::Member& m : values->as_object()) {
      if (!kept.contains(m.key) && !hidden.contains(ascii_lower(m.key))) extra.insert(m.key);
    }
  }
  keys.insert(keys.end(), extra.begin(), extra.end());
  return keys;
}

std::string format_maneuver_cell_display(std::optional<double> number, std::string_view text,
                                         const ManeuverColumnPresentation& column, std::string_view speed_unit) {
  const std::string_view kind = column.kind;
  if (is_text_kind(kind)) return std::string(text);
  // A missing number shows as an empty text, not as zero, so absent data can be told from a
  // measured 0.
  if (!number || !std::isfinite(*number)) return "";
  const double v = *number;
  if (kind == "speed") {
    // A metric already stored in km/h is printed as it is, whatever speed unit was chosen; the
    // knot factors below would not fit it.
    if (stored_in_kmh(column.metric_key)) return zero_or_two_decimals(v);
    // The stored value is in knots, so "kn" needs no factor. A stored 10 becomes 5.14 for "ms" and
    // 18.52 for "kmh".
    const double factor = speed_unit == "ms" ? kKnotsToMs : speed_unit == "kmh" ? kKnotsToKmh : 1.0;
    return zero_or_two_decimals(v * factor);
  }
  if (kind == "meters_per_second_speed") {
    // Here the stored value is in metres per second, so "ms" is the unit without a factor. A
    // stored 10 becomes 19.44 for "kn" and 36 for "kmh".
    const double factor = speed_unit == "kn" ? kMsToKnots : speed_unit == "kmh" ? kMsToKmh : 1.0;
    return zero_or_two_decimals(v * factor);
  }
  // Rounds to a whole number before converting, and the conversion saturates, so a value beyond
  // the 64-bit range is clamped instead of causing undefined behaviour.
  if (kind == "integer") return std::to_string(saturating_i64(round_half_up(v)));
  // The plus sign is added by hand for zero and above, since a negative number brings its own
  // minus: 1.5 becomes "+1.50s".
  if (kind == "signed_duration_seconds") return (v >= 0 ? "+" : "") + fixed_table_text(v, 2) + "s";
  return general_number(v);
}

// Fills either the text or the number, depending on the column's kind, and derives the display
// text last because it needs whichever was set. The speed unit touches that display text alone.
ManeuverCell build_maneuver_detail_cell(const json::Value& event, const ManeuverColumnPresentation& column,
                                        std::string_view speed_unit) {
  ManeuverCell cell;
  cell.key = column.key;
  const std::string_view kind = column.kind;
  if (kind == "text") {
    if (column.key == "transition") {
      cell.text_value = transition_label(event);
    } else if (const json::Value* own = member(event, column.key)) {
      // A member on the event itself settles the matter even when it isn't a text: the cell is
      // then empty and "values" is not consulted. Numbers behave differently, see
      // maneuver_event_number.
      cell.text_value = string_or_empty(own);
    } else {
      cell.text_value = string_or_empty(values_member(event, column.key));
    }
  } else if (kind == "direction") {
    cell.text_value = maneuver_direction_text(event);
  } else if (kind == "sailgp_mode") {
    // The number is turned into its mode name right away and not kept, so this column sorts and
    // aggregates as text.
    cell.text_value = sailgp_mode_text(maneuver_event_number(event, column.key));
  } else {
    cell.numeric_value = maneuver_event_number(event, column.key);
  }
  cell.display_value = format_maneuver_cell_display(cell.numeric_value, cell.text_value, column, speed_unit);
  return cell;
}

// The item must have a log, which is dereferenced unchecked, but may lack an event. The row then
// still gets its identity fields, and its cells find no members to read.
ManeuverDetailRow build_maneuver_detail_row(const ManeuverListItem& item, const ManeuverTypePresentation& type,
                                            std::span<const ManeuverColumnPresentation> columns,
                                            std::string_view speed_unit) {
  // Being static, this empty value outlives the call, so the reference below can bind to it
  // instead of to a null pointer.
  static const json::Value kNoEvent;
  const json::Value& event = item.event != nullptr ? *item.event : kNoEvent;
  const ResidentLog& log = *item.log;
  ManeuverDetailRow row;
  row.event_id = item.event_id;
  row.maneuver_type = type.type;
  row.family = type.family;
  row.log_id = log.log_id;
  row.log_handle = item.log_handle;
  row.log_name = display_name_or_unnamed(log.metadata.log_name);
  row.boat_identity_key = maneuver_boat_identity_key(log);
  row.team_name = display_name_or_unnamed(log.metadata.team_name);
  row.boat_number = log.metadata.boat_number;
  row.time_zone = log.metadata.time_zone;
  row.event_ts = item.event_ts;
  // Only whole, non-negative numbers are taken. A signed value is checked before the cast, because
  // -1 would otherwise wrap to a huge index.
  if (const json::Value* index = member(event, "sourceIndex")) {
    if (index->is_unsigned()) row.source_index = index->as_unsigned();
    else if (index->is_signed() && index->as_signed() >= 0) row.source_index = static_cast<std::uint64_t>(index->as_signed());
  }
  row.selected = item.selected;
  row.alternate_color = item.alternate_color;
  row.fleet_role = item.fleet_role;
  row.cells.reserve(columns.size());
  // One cell per column, in column order. The fixed time, boat and count columns have no cell;
  // their content comes from the row's own fields.
  for (const ManeuverColumnPresentation& column : columns) {
    row.cells.push_back(build_maneuver_detail_cell(event, column, speed_unit));
  }
  return row;
}

// Reduces one column over several rows. Text columns keep a text that the rows agree on; number
// columns take the median or the average of the numbers present.
ManeuverCell aggregate_maneuver_cell(std::span<const ManeuverDetailRow* const> rows,
                                     const ManeuverColumnPresentation& column, std::string_view aggregate_mode,
                                     std::string_view speed_unit) {
  ManeuverCell out;
  out.key = column.key;
  if (is_text_kind(column.kind)) {
    std::optional<std::string_view> common;
    bool mixed = false;
    for (const ManeuverDetailRow* row : rows) {
      const ManeuverCell* cell = cell_for(row->cells, column.key);
      // Empty texts don't count as disagreement: "port", "" and "port" give "port", while "port"
      // and "starboard" give an empty cell.
      if (cell == nullptr || cell->text_value.empty()) continue;
      if (!common) common = cell->text_value;
      else if (*common != cell->text_value) mixed = true;
    }
    if (common && !mixed) out.text_value = std::string(*common);
    out.display_value = out.text_value;
    return out;
  }
  std::vector<double> numbers;
  numbers.reserve(rows.size());
  for (const ManeuverDetailRow* row : rows) {
    const ManeuverCell* cell = cell_for(row->cells, column.key);
    // Rows without a number are skipped, not counted as zero, so the divisor below can be smaller
    // than the row's maneuver count.
    if (cell != nullptr && cell->numeric_value && std::isfinite(*cell->numeric_value)) {
      numbers.push_back(*cell->numeric_value);
    }
  }
  // Returns a cell that has its key but no number or text. This also guards the division and the
  // mid - 1 index that follow.
  if (numbers.empty()) return out;
  double result = 0;
  if (parse_maneuvers_aggregate_mode(aggregate_mode) == "average") {
    for (const double v : numbers) result += v;
    result /= static_cast<double>(numbers.size());
  } else {
    std::sort(numbers.begin(), numbers.end());
    const std::size_t mid = numbers.size() / 2;
    // The numbers must be sorted by now. For 3, 5, 9 the middle index is 1, giving 5; for 4, 8,
    // 10, 20 it is 2, giving (8 + 10) / 2 = 9.
    result = numbers.size() % 2 == 1 ? numbers[mid] : (numbers[mid - 1] + numbers[mid]) / 2;
  }
  out.numeric_value = result;
  out.display_value = format_maneuver_cell_display(result, "", column, speed_unit);
  return out;
}

// Needs at least one row, since the identity fields are copied from the first. The rows are
// expected to share a log; the count covers them all, with or without values in a given column.
ManeuverOverallRow build_maneuver_overall_row(std::span<const ManeuverDetailRow* const> rows,
                                              std::span<const ManeuverColumnPresentation> columns,
                                              std::string_view aggregate_mode, std::string_view speed_unit) {
  const ManeuverDetailRow& first = *rows.front();
  ManeuverOverallRow row;
  row.boat_identity_key = first.boat_identity_key;
  row.log_id = first.log_id;
  row.team_name = first.team_name;
  row.boat_number = first.boat_number;
  row.fleet_role = first.fleet_role;
  row.count = rows.size();
  row.cells.reserve(columns.size());
  for (const ManeuverColumnPresentation& column : columns) {
    row.cells.push_back(aggregate_maneuver_cell(rows, column, aggregate_mode, speed_unit));
  }
  return row;
}

std::vector<ManeuverOverallRow> build_maneuver_overall_rows(std::span<const ManeuverDetailRow> sorted_rows,
                                                            std::span<const ManeuverColumnPresentation> columns,
                                                            std::string_view aggregate_mode,
                                                            std::string_view speed_unit) {
  // Keys and pointers borrow from sorted_rows, which must stay unchanged until the overall rows
  // are built. Grouping is by log id, so two logs of the same boat give two rows.
  std::map<std::string_view, std::vector<const ManeuverDetailRow*>> groups;
  for (const ManeuverDetailRow& row : sorted_rows) {
    // Unselected rows are left out, and a group comes into being only together with its first row.
    // No group is therefore empty, as build_maneuver_overall_row requires.
    if (row.selected) groups[row.log_id].push_back(&row);
  }
  std::vector<ManeuverOverallRow> out;
  out.reserve(groups.size());
  for (const auto& [log_id, rows] : groups) {
    out.push_back(build_maneuver_overall_row(rows, columns, aggregate_mode, speed_unit));
  }
  return out;
}

void sort_maneuver_detail_rows(std::vector<ManeuverDetailRow>& rows, std::string_view sort_key,
                               std::string_view sort_direction) {
  const std::string key(trim(sort_key));
  const bool descending = wants_descending(sort_direction);
  // Detail rows are large: their order is sorted as indices and each row moved once.
  std::vector<std::size_t> order(rows.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Time and boat are read from row fields; any other key is looked up among the cells. Skipping
  // the lookup for those two leaves the cell part of the sort key empty.
  const bool by_cell = key != "time" && key != "boat";
  const auto row_key = [&](const ManeuverDetailRow& row) {
    const OrderingCell cell = by_cell ? ordering_cell(cell_for(row.cells, key)) : OrderingCell();
    return ManeuverRowSortKey{row.team_name, row.event_ts, 0, cell, row.event_id};
  };
  // Stable, so rows that compare equal keep their earlier order. The comparison reads the rows
  // through their indices, which is why no row may be moved before the sort has finished.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return compare_maneuver_detail_rows(row_key(rows[a]), row_key(rows[b]), key, descending);
  });
  std::vector<ManeuverDetailRow> sorted;
  sorted.reserve(rows.size());
  for (const std::size_t i : order) sorted.push_back(std::move(rows[i]));
  rows = std::move(sorted);
}

// Sorts in place, unlike the detail rows. An overall row stands for many events, so its sort key
// carries a zero event time and an empty event id, with the maneuver count filled in instead.
void sort_maneuver_overall_rows(std::vector<ManeuverOverallRow>& rows, std::string_view sort_key,
                                std::string_view sort_direction) {
  const std::string key(trim(sort_key));
  const bool descending = wants_descending(sort_direction);
  const bool by_cell = key != "time" && key != "count" && key != "boat";
  const auto row_key = [&](const ManeuverOverallRow& row) {
    const OrderingCell cell = by_cell ? ordering_cell(cell_for(row.cells, key)) : OrderingCell();
    return ManeuverRowSortKey{row.team_name, 0, row.count, cell, {}};
  };
  std::stable_sort(rows.begin(), rows.end(), [&](const ManeuverOverallRow& a, const ManeuverOverallRow& b) {
    return maneuver_overall_row_before(row_key(a), row_key(b), key, descending);
  });
}

}  // namespace bw::core
