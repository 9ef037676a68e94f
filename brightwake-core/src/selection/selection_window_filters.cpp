// Time-window filters of the selection: the page's maneuver, moment and transition records as row
// ranges, and windows around the rows the maneuver detection flagged when no record covers a row.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "brightwake/core/selection/selection_filter_evaluation.h"
#include "brightwake/core/selection/selection_utilities.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// The flag columns of the detected maneuvers, in the order tried.
constexpr std::array<std::string_view, 3> kManeuverFlagKeys = {"maneuver", "wind_cross", "tack_change"};

// Gives a number only for a member that is present, numeric and convertible; the caller drops the
// whole record when either of its two times comes back empty.
std::optional<double> number_member(const json::Value& record, std::string_view key) {
  const json::Value* v = record.find(key);
  double d = 0;
  if (v == nullptr || !v->is_number() || !v->to_double(d)) return std::nullopt;
  return d;
}

// The larger of two values, ignoring one that is not a number.
double larger(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

void append(RowRanges& out, const RowRanges& more) { out.insert(out.end(), more.begin(), more.end()); }

}  // namespace

// The type is compared trimmed and in lower case, so wanted_types must hold lower-case names: a
// record typed " Tack " matches "tack". Entries that are not objects, or lack a numeric start or
// end, are skipped without an error.
RowRanges maneuver_window_rows(std::span<const json::Value> records, const ResidentLog& log,
                               std::span<const std::string> wanted_types) {
  const TimeRangeRows ts(log);
  RowRanges collected;
  for (const json::Value& record : records) {
    if (!record.is_object()) continue;
    const json::Value* type = record.find("type");
    const std::string t = to_lower(trim(type != nullptr && type->is_string() ? std::string_view(type->as_string()) : ""));
    if (std::find(wanted_types.begin(), wanted_types.end(), t) == wanted_types.end()) continue;
    const std::optional<double> start = number_member(record, "maneuverStartTs");
    const std::optional<double> end = number_member(record, "maneuverEndTs");
    if (!start || !end) continue;
    // A record whose end lies before its start still covers the same span: 900 to 400 is read as
    // 400 to 900.
    append(collected, ts.rows(std::min(*start, *end), std::max(*start, *end)));
  }
  return merge_row_ranges(std::move(collected));
}

RowRanges maneuver_step_rows(const SelectionRequest& request, const ResolvedSelectionLog& log) {
  const ResidentLog& l = *log.log;
  static const std::array<std::string, 2> kTackAndGybe = {"tack", "gybe"};
  RowRanges windows = maneuver_window_rows(log.request_log->maneuver_windows, l, kTackAndGybe);
  // Recorded windows win outright; the flag columns are read only when the records give no row
  // range in this log.
  if (!windows.empty()) return windows;
  const SelectionManeuverWindow& tack = request.filters.maneuver.tack;
  const SelectionManeuverWindow& gybe = request.filters.maneuver.gybe;
  // Tack and gybe share one set of limits, the wider of the two. With a pre_sec of 10 and no
  // number for the other, the lead is 10 s; two negative leads become 0.
  const double min_gap_ms = std::max(larger(tack.min_gap_sec, gybe.min_gap_sec), kMinManeuverGapSec) * kMsPerSecond;
  const double pre_ms = std::max(larger(tack.pre_sec, gybe.pre_sec), 0.0) * kMsPerSecond;
  const double post_ms = std::max(larger(tack.post_sec, gybe.post_sec), 0.0) * kMsPerSecond;
  std::array<SelectionColumn, kManeuverFlagKeys.size()> flags;
  bool any_flags = false;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    flags[i] = SelectionColumn::of(l, kManeuverFlagKeys[i]);
    any_flags = any_flags || flags[i].present();
  }
  if (!any_flags) return {};
  const TimeRangeRows ts(l);
  double last_ts = -std::numeric_limits<double>::infinity();
  RowRanges collected;
  for (std::uint64_t r = 0; r < l.length; ++r) {
    const bool flagged = std::any_of(flags.begin(), flags.end(), [&](const SelectionColumn& c) {
      const std::optional<double> v = c.at(r);
      return v && *v == 1;
    });
    if (!flagged) continue;
    const std::optional<double> t = ts.at(r);
    // The gap runs from the last row that opened a window, not from the last flagged one. With a
    // gap of 10 s, flags at 0, 6 and 12 s open windows at 0 and 12.
    if (!t || *t - last_ts < min_gap_ms) continue;
    append(collected, ts.rows(*t - pre_ms, *t + post_ms));
    last_ts = *t;
  }
  return merge_row_ranges(std::move(collected));
}

}  // namespace bw::core
