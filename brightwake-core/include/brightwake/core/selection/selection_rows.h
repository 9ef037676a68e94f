// Row routines of the selection: reading a log's columns at rows (race numbers, leg kinds), row
// range lists (merge, subtract, intersect, split at sequence gaps) and the filter string lists.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/selection/selection_cache.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/wind/wind_source_column.h"
#include "brightwake/json/value.h"

namespace bw::core {

// One column of a log, resolved once and read at rows: a value only when the row lies within the
// column and holds a finite one. Reads are cheapest in ascending row order.
class SelectionColumn {
 public:
  SelectionColumn() = default;
  explicit SelectionColumn(const ResidentColumn* column) : cursor_(resident_source_column(column)) {
    present_ = column != nullptr && column->resident();
  }
  // The column `resolve_value_column` finds for the key (normalised), none when it finds none.
  static SelectionColumn of(const ResidentLog& log, std::string_view key) {
    return SelectionColumn(resolve_value_column(log, key, std::nullopt));
  }
  bool present() const { return present_; }
  std::optional<double> at(std::uint64_t row) const {
    if (!present_) return std::nullopt;
    const double v = cursor_.at(row);
    if (!std::isfinite(v)) return std::nullopt;
    return v;
  }

 private:
  mutable SourceCursor cursor_;
  bool present_ = false;
};

// The value of the key's column at a row (one lookup per call; loops keep a SelectionColumn).
std::optional<double> column_value_at_row(const ResidentLog& log, std::string_view key, std::uint64_t row);

// The race number of rows: "sailgp_race" (SailGP CSV logs), "race", then the tracker numbers modulo
// 100; 88 means no race and ends the search.
class RaceKeyReader {
 public:
  explicit RaceKeyReader(const ResidentLog& log);
  std::optional<double> at(std::uint64_t row) const;

 private:
  SelectionColumn sailgp_race_, race_, tracker_unk_, tracker_;
};
std::optional<double> race_key_at_row(const ResidentLog& log, std::uint64_t row);

// Leg number text -> the page's lower-cased label of that leg's type.
using LegTypeLabelMap = std::map<std::string, std::string>;

// "upwind", "downwind", "offset" or none: the leg kind column first ("sailgp_leg_kind" when the
// request log names it, else "leg_kind"), then the label of the leg number.
class LegKindReader {
 public:
  LegKindReader(const ResidentLog& log, std::string_view active_leg_kind_key, const LegTypeLabelMap& labels);
  std::optional<std::string_view> at(std::uint64_t row, double leg_number) const;

 private:
  SelectionColumn kind_;
  const LegTypeLabelMap* labels_ = nullptr;
};

// The label of a leg kind column value: 1 upwind, -1 downwind, 3 offset (rounded).
std::optional<std::string_view> leg_kind_label_of_value(double value);

struct SequenceRun {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t count = 0;
};
// Each range cut where "seq" is missing or does not step by exactly one.
std::vector<SequenceRun> split_ranges_at_sequence_gaps(const RowRanges& ranges, const ResidentLog& log);

// Sorted by start then end; overlapping and touching ranges joined.
RowRanges merge_row_ranges(RowRanges ranges);
// The kept ranges without the windows (both ascending).
RowRanges subtract_row_ranges(const RowRanges& kept, const RowRanges& windows);
// The rows in both lists (both ascending).
RowRanges intersect_row_ranges(const RowRanges& current, const RowRanges& step);

// Maximal runs of rows that pass, over rows [0, rows).
template <class Pass>
RowRanges scan_rows(std::uint64_t rows, Pass&& pass) {
  RowRanges out;
  std::optional<std::uint64_t> open;
  for (std::uint64_t r = 0; r < rows; ++r) {
    if (pass(r)) {
      if (!open) open = r;
    } else if (open) {
      out.push_back({*open, r});
      open.reset();
    }
  }
  if (open) out.push_back({*open, rows});
  return out;
}

// The trimmed, lower-cased, non-empty strings of the array under `key` that begin with `prefix`,
// sorted by bytes without duplicates.
std::vector<std::string> read_filter_string_list(const json::Value& object, std::string_view key,
                                                 std::string_view prefix = {});

}  // namespace bw::core
