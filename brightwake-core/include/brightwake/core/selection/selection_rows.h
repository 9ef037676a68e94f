// Row routines of the selection: reading a log's columns at rows (race numbers, leg kinds), row
// range lists (merge, subtract, intersect, split at sequence gaps) and the filter string lists.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/selection/selection_request.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/session/selection/selection_cache.h"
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
  // Values of rows [first, first + count) into out, NaN where a row has none.
  void read(std::uint64_t first, std::size_t count, double* out) const {
    if (present_) {
      cursor_.read(first, count, out);
      for (std::size_t i = 0; i < count; ++i) out[i] = std::isfinite(out[i]) ? out[i] : kNan;
    } else {
      std::fill(out, out + count, kNan);
    }
  }

 private:
  mutable SourceCursor cursor_;
  bool present_ = false;
};

// The sequence number of a "seq" value: rounded half away from zero into a signed 64-bit integer,
// saturating at its bounds. Inline: segment filters convert every row.
inline std::int64_t sequence_number(double value) {
  constexpr double kExactLimit = 9.0e18;  // below it the rounded value converts without saturating
  const double r = round_half_away(value);
  if (std::fabs(r) < kExactLimit) return static_cast<std::int64_t>(r);
  return saturating_i64(r);
}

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
// One row's leg kind label; LegKindReader serves scans over many rows.
std::optional<std::string_view> leg_kind_label_at_row(const SelectionRequestLog& request_log, const ResidentLog& log,
                                                      std::uint64_t row, double leg_number,
                                                      const LegTypeLabelMap& labels);

enum class LegKind : std::uint8_t { none, upwind, downwind, offset };
// The kind of a leg kind column value: 1 upwind, -1 downwind, 3 offset (rounded); inline, since the
// leg kind filter converts every row.
inline LegKind leg_kind_of_value(double value) {
  const double k = round_half_away(value);
  return k == 1 ? LegKind::upwind : k == -1 ? LegKind::downwind : k == 3 ? LegKind::offset : LegKind::none;
}
// "upwind", "downwind", "offset"; empty for none.
std::string_view leg_kind_text(LegKind kind);

struct SequenceRun {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t count = 0;
};
// Each range cut where "seq" is missing or does not step by exactly one.
std::vector<SequenceRun> split_ranges_at_sequence_gaps(const RowRanges& ranges, const ResidentLog& log);

// Sorted by start then end; overlapping and touching ranges joined.
RowRanges merge_row_ranges(RowRanges ranges);
// Sorted by start then end; overlapping ranges joined, touching ones kept apart (a row is listed
// once, and a boundary the ranges draw stays).
RowRanges ascending_row_ranges(RowRanges ranges);
// The kept ranges without the windows (both ascending).
RowRanges subtract_row_ranges(const RowRanges& kept, const RowRanges& windows);
// The rows in both lists (both ascending).
RowRanges intersect_row_ranges(const RowRanges& current, const RowRanges& step);

// Rows of a scan in ascending order turned into the maximal runs of those that pass.
class RowRunCollector {
 public:
  void add(std::uint64_t row, bool pass) {
    if (pass && !open_) {
      open_ = true;
      start_ = row;
    } else if (!pass && open_) {
      runs_.push_back({start_, row});
      open_ = false;
    }
  }
  // Ends an open run at `end`.
  RowRanges finish(std::uint64_t end) && {
    if (open_) runs_.push_back({start_, end});
    return std::move(runs_);
  }

 private:
  RowRanges runs_;
  std::uint64_t start_ = 0;
  bool open_ = false;
};

// Rows read a block at a time, so a column costs one typed pass per block rather than a dispatch
// per row.
inline constexpr std::size_t kSelectionReadBlock = 512;

// Calls visit(row, value) for rows [first, end) in order; value is NaN where the row has none.
template <class Visit>
void for_each_value(const SelectionColumn& column, std::uint64_t first, std::uint64_t end, Visit&& visit) {
  double block[kSelectionReadBlock];
  for (std::uint64_t r = first; r < end;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kSelectionReadBlock, end - r));
    column.read(r, n, block);
    for (std::size_t i = 0; i < n; ++i) visit(r + i, block[i]);
    r += n;
  }
}

// The same over two columns side by side.
template <class Visit>
void for_each_value_pair(const SelectionColumn& a, const SelectionColumn& b, std::uint64_t rows, Visit&& visit) {
  double block_a[kSelectionReadBlock], block_b[kSelectionReadBlock];
  for (std::uint64_t r = 0; r < rows;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kSelectionReadBlock, rows - r));
    a.read(r, n, block_a);
    b.read(r, n, block_b);
    for (std::size_t i = 0; i < n; ++i) visit(r + i, block_a[i], block_b[i]);
    r += n;
  }
}

// Maximal runs of rows that pass, over rows [0, rows).
template <class Pass>
RowRanges scan_rows(std::uint64_t rows, Pass&& pass) {
  RowRunCollector runs;
  for (std::uint64_t r = 0; r < rows; ++r) runs.add(r, pass(r));
  return std::move(runs).finish(rows);
}

// The trimmed, lower-cased, non-empty strings of the array under `key` that begin with `prefix`,
// sorted by bytes without duplicates.
std::vector<std::string> read_filter_string_list(const json::Value& object, std::string_view key,
                                                 std::string_view prefix = {});

}  // namespace bw::core
