// Row routines of the selection.
#include "brightwake/core/selection/selection_rows.h"

#include <algorithm>
#include <cmath>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/selection/selection_utilities.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// A race number that stands for "no race".
constexpr double kNoRaceNumber = 88;
// Tracker race numbers carry the race in their last two digits.
constexpr double kTrackerRaceModulus = 100;

}  // namespace

// Looks the column up again on each call, so a loop over many rows does better holding one
// SelectionColumn.
std::optional<double> column_value_at_row(const ResidentLog& log, std::string_view key, std::uint64_t row) {
  return SelectionColumn::of(log, key).at(row);
}

RaceKeyReader::RaceKeyReader(const ResidentLog& log) {
  // For other logs sailgp_race_ stays default-constructed, and at() moves on to the race column.
  if (log.metadata.is_sail_gp_csv) sailgp_race_ = SelectionColumn::of(log, "sailgp_race");
  race_ = SelectionColumn::of(log, "race");
  tracker_unk_ = SelectionColumn::of(log, "trk_race_num_unk");
  tracker_ = SelectionColumn::of(log, "trk_race_num");
}

// Takes the first source that has a value at this row: sailgp_race_, race_, tracker_unk_, then
// tracker_. The choice is made row by row, so gaps in one column are filled from the next.
std::optional<double> RaceKeyReader::at(std::uint64_t row) const {
  std::optional<double> number;
  if (auto v = sailgp_race_.at(row)) {
    number = round_half_away(*v);
  } else if (auto r = race_.at(row)) {
    number = round_half_away(*r);
  } else {
    std::optional<double> tracker = tracker_unk_.at(row);
    if (!tracker) tracker = tracker_.at(row);
    // Only tracker numbers are reduced, after dropping the sign: 21104 and -21104 both give race
    // 4.
    if (tracker) number = std::fmod(std::fabs(round_half_away(*tracker)), kTrackerRaceModulus);
  }
  // Tested after the reduction, so a tracker number of 1288 also means no race. A "no race" value
  // in an earlier column ends the search and does not fall through to the tracker.
  if (number && *number == kNoRaceNumber) return std::nullopt;
  return number;
}

std::optional<double> race_key_at_row(const ResidentLog& log, std::uint64_t row) { return RaceKeyReader(log).at(row); }

// The views point at string literals and stay valid for good. LegKind::none gives an empty view.
std::string_view leg_kind_text(LegKind kind) {
  switch (kind) {
    case LegKind::upwind: return "upwind";
    case LegKind::downwind: return "downwind";
    case LegKind::offset: return "offset";
    case LegKind::none: break;
  }
  return {};
}

// Any key other than "sailgp_leg_kind" selects leg_kind. Only the address of labels is kept, so
// the map must outlive the reader.
LegKindReader::LegKindReader(const ResidentLog& log, std::string_view active_leg_kind_key,
                             const LegTypeLabelMap& labels)
    : kind_(SelectionColumn::of(log, active_leg_kind_key == "sailgp_leg_kind" ? "sailgp_leg_kind" : "leg_kind")),
      labels_(&labels) {}

// The recorded kind wins. Only when it is missing or maps to none is the leg's label looked up, by
// the text of leg_number, so callers should pass a rounded number as log_start_window does.
std::optional<std::string_view> LegKindReader::at(std::uint64_t row, double leg_number) const {
  if (auto v = kind_.at(row)) {
    if (const LegKind kind = leg_kind_of_value(*v); kind != LegKind::none) return leg_kind_text(kind);
  }
  const auto found = labels_->find(number_text(leg_number));
  if (found == labels_->end()) return std::nullopt;
  const std::string& text = found->second;
  // Matches lower-case words anywhere in the label, in this order: "upwind reach" is upwind, while
  // "reach" alone counts as offset.
  if (text.find("upwind") != std::string::npos) return "upwind";
  if (text.find("downwind") != std::string::npos) return "downwind";
  if (text.find("offset") != std::string::npos || text.find("reach") != std::string::npos) return "offset";
  return std::nullopt;
}

std::optional<std::string_view> leg_kind_label_at_row(const SelectionRequestLog& request_log, const ResidentLog& log,
                                                      std::uint64_t row, double leg_number,
                                                      const LegTypeLabelMap& labels) {
  return LegKindReader(log, request_log.active_leg_kind_key, labels).at(row, leg_number);
}

// Each input range is split on its own, and runs never join across two ranges. Sequence numbers 7,
// 8, 9, 12, 13 in rows 0 to 4 give rows 0 to 3 and 3 to 5, ends exclusive.
std::vector<SequenceRun> split_ranges_at_sequence_gaps(const RowRanges& ranges, const ResidentLog& log) {
  const SelectionColumn seq = SelectionColumn::of(log, "seq");
  std::vector<SequenceRun> out;
  for (const RowRange& range : ranges) {
    std::uint64_t run_start = range.start;
    double here = kNan;
    // Row r closes the run before it unless its number is the previous one plus one.
    for_each_value(seq, range.start, range.end, [&](std::uint64_t r, double next) {
      // A missing number breaks the run on both sides, so a row without one stands as a run of its
      // own.
      const bool steps = !std::isnan(here) && !std::isnan(next) && round_half_away(next) == round_half_away(here) + 1;
      if (r > range.start && !steps) {
        out.push_back({run_start, r, r - run_start});
        run_start = r;
      }
      here = next;
    });
    // The last run has no following row to close it. An empty input range gives a run of length
    // zero.
    out.push_back({run_start, range.end, range.end - run_start});
  }
  return out;
}

namespace {

// Ranges put in order; overlapping ones joined, and touching ones too when asked.
RowRanges sorted_joined_row_ranges(RowRanges ranges, bool join_touching) {
  std::sort(ranges.begin(), ranges.end(),
            [](const RowRange& a, const RowRange& b) { return a.start != b.start ? a.start < b.start : a.end < b.end; });
  RowRanges out;
  out.reserve(ranges.size());
  for (const RowRange& r : ranges) {
    // Ends are exclusive, so equality means touching. [0,5), [5,8), [7,9) become [0,9) when
    // touching ranges join, and [0,5), [5,9) when they do not.
    if (!out.empty() && (out.back().end > r.start || (join_touching && out.back().end == r.start))) {
      // The maximum matters when a range lies inside the one before it: [2,4) must not shorten
      // [0,10).
      out.back().end = std::max(out.back().end, r.end);
    } else {
      out.push_back(r);
    }
  }
  return out;
}

}  // namespace

RowRanges merge_row_ranges(RowRanges ranges) { return sorted_joined_row_ranges(std::move(ranges), true); }

// Keeps the boundary between ranges that only touch, which merge_row_ranges would lose.
RowRanges ascending_row_ranges(RowRanges ranges) { return sorted_joined_row_ranges(std::move(ranges), false); }

// Both lists must be ascending. Taking [2,4) and [8,12) out of [0,10) leaves [0,2) and [4,8).
RowRanges subtract_row_ranges(const RowRanges& kept, const RowRanges& windows) {
  RowRanges out;
  // Windows are ascending, so those ending before a kept range never matter for the later ones.
  std::size_t first = 0;
  for (const RowRange& k : kept) {
    while (first < windows.size() && windows[first].end <= k.start) ++first;
    // The first row of the kept range not yet decided: rows before it have been either written out
    // or removed.
    std::uint64_t cur = k.start;
    for (std::size_t w = first; w < windows.size() && cur < k.end; ++w) {
      const RowRange& win = windows[w];
      if (win.end <= cur) continue;
      if (win.start >= k.end) break;
      if (win.start > cur) out.push_back({cur, win.start});
      cur = std::max(cur, win.end);
    }
    if (cur < k.end) out.push_back({cur, k.end});
  }
  return out;
}

RowRanges intersect_row_ranges(const RowRanges& current, const RowRanges& step) {
  RowRanges out;
  std::size_t i = 0, j = 0;
  while (i < current.size() && j < step.size()) {
    const std::uint64_t lo = std::max(current[i].start, step[j].start);
    const std::uint64_t hi = std::min(current[i].end, step[j].end);
    if (lo < hi) out.push_back({lo, hi});
    // The range that ends first cannot meet anything later in the other list, so it is the one to
    // step past. [0,5), [8,12) against [3,10) gives [3,5) and [8,10). Both lists must be
    // ascending.
    if (current[i].end <= step[j].end) {
      ++i;
    } else {
      ++j;
    }
  }
  return out;
}

// A missing key, a value that is not an array and an empty array all give an empty list. The
// prefix must be lower case, since it is compared with lowered text, and it stays in the results.
std::vector<std::string> read_filter_string_list(const json::Value& object, std::string_view key,
                                                 std::string_view prefix) {
  std::vector<std::string> out;
  const json::Value* list = object.is_object() ? object.find(key) : nullptr;
  if (list == nullptr || !list->is_array()) return out;
  for (const json::Value& item : list->as_array()) {
    if (!item.is_string()) continue;
    std::string text = to_lower(trim(item.as_string()));
    if (text.empty() || !text.starts_with(prefix)) continue;
    out.push_back(std::move(text));
  }
  // The result is sorted and free of duplicates, so the order in the settings is lost.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace bw::core
