// Selection-log checks, log spans, tack split and leg summary of the table and segments windows.
#include "brightwake/core/windows/table/table_spans.h"

#include <algorithm>
#include <optional>

#include "brightwake/core/selection/selection_rows.h"
#include "brightwake/core/session/committed_selection.h"
#include "brightwake/core/wind/wind_source_column.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Leg-kind pieces and whole-leg samples of a per-row column: at most this many per span.
constexpr std::uint64_t kSpanSampleCount = 16;

// Rounds up without forming n + d - 1, which could wrap for a large n. The divisor must not be
// zero; ceil_div(33, 16) is 2 + 1 = 3.
std::uint64_t ceil_div(std::uint64_t n, std::uint64_t d) { return n / d + (n % d != 0 ? 1 : 0); }

// ts[b] - ts[a] when both are present and the difference is positive, else 0.
double positive_time_between(const SelectionColumn& ts, std::uint64_t a, std::uint64_t b) {
  const auto t0 = ts.at(a);
  const auto t1 = ts.at(b);
  if (!t0 || !t1) return 0;
  const double dt = *t1 - *t0;
  // A NaN difference fails this test too, so a NaN timestamp adds no time.
  return dt > 0 ? dt : 0;
}

// The change rows of a column that stores only its changes; empty for a per-row column.
std::span<const std::int32_t> change_rows_of(const ResidentColumn* column) {
  const WindSourceColumn source = resident_source_column(column);
  // A null pointer stands for a column without change rows. Otherwise the returned span is only a
  // view and owns none of the rows it names.
  if (source.change_rows == nullptr) return {};
  return {source.change_rows, static_cast<std::size_t>(source.change_count)};
}

// Change rows strictly inside (after, before), ascending.
std::span<const std::int32_t> changes_between(std::span<const std::int32_t> changes, std::uint64_t after,
                                              std::uint64_t before) {
  // upper_bound skips a change at `after` itself, and it needs the rows sorted. The row is cast to
  // signed because comparing it unsigned would turn a negative change row into a huge one. With
  // changes 0, 10, 20, 30 and bounds 10 and 30, only 20 is returned.
  const auto first = std::upper_bound(changes.begin(), changes.end(), after,
                                      [](std::uint64_t row, std::int32_t c) { return static_cast<std::int64_t>(row) < c; });
  auto last = first;
  while (last != changes.end() && *last >= 0 && static_cast<std::uint64_t>(*last) < before) ++last;
  return {first, last};
}

// Corrects a duration that span_leg_summary has already added in full: time of kind 0 is taken out
// again, time of kind -1 stays in and is also totalled apart. A piece of any other kind, or of
// none, changes nothing.
void add_leg_kind_piece(SpanLegSummary& summary, std::optional<double> kind, double time) {
  // Leg kinds are compared as stored: 0.4 is no leg kind, not a rounded 0.
  if (!kind) return;
  if (*kind == -1.0) summary.leg_kind_minus_one_ms += time;
  if (*kind == 0.0) summary.duration_ms -= time;
}

// Treats the span as intervals from row r to r + 1, each carrying the kind of its later row. The
// caller must pass at least two rows (e - s >= 2); with an empty span e - s - 1 would wrap.
void add_leg_kind_time(SpanLegSummary& summary, const SelectionColumn& ts, const SelectionColumn& kind,
                       std::span<const std::int32_t> changes, bool change_based, std::uint64_t s, std::uint64_t e) {
  if (!change_based) {
    // A per-row column is sampled, not read whole. For s = 0 and e = 34 there are 33 intervals, so
    // step is 3 and 11 pieces start at rows 0, 3, up to 30.
    const std::uint64_t step = std::max<std::uint64_t>(1, ceil_div(e - s - 1, kSpanSampleCount));
    for (std::uint64_t r = s; r < e - 1; r += step) {
      const std::uint64_t end = std::min(r + step, e - 1);
      // The kind at r + 1 stands for the whole piece, so a change inside a piece goes unseen when
      // step is above 1.
      add_leg_kind_piece(summary, kind.at(r + 1), positive_time_between(ts, r, end));
    }
    return;
  }
  // Starts at s + 1 because the first interval belongs to its later row. With s = 0, e = 10 and a
  // change at row 4, the pieces are kind.at(1) over rows 0 to 3 and kind.at(4) over rows 3 to 9,
  // which meet without a gap or overlap.
  std::uint64_t p = s + 1;
  for (const std::int32_t c : changes_between(changes, p, e)) {
    const auto q = static_cast<std::uint64_t>(c);
    add_leg_kind_piece(summary, kind.at(p), positive_time_between(ts, p - 1, q - 1));
    p = q;
  }
  // Closes the run after the last change; without changes this one piece covers the whole span.
  add_leg_kind_piece(summary, kind.at(p), positive_time_between(ts, p - 1, e - 1));
}

// The leg number of a row when it holds a leg above 0.
std::optional<std::int64_t> positive_leg_at(const SelectionColumn& leg, std::uint64_t row) {
  const auto v = leg.at(row);
  if (!v || *v <= 0) return std::nullopt;
  return sequence_number(*v);
}

// Returns a leg number only when the span starts in a positive leg, the rows checked inside it
// hold the same leg, and the rows just outside it do not. Any miss gives nullopt.
std::optional<std::int64_t> whole_leg_of_span(const SelectionColumn& leg, std::span<const std::int32_t> changes,
                                              bool change_based, std::uint64_t s, std::uint64_t e,
                                              std::uint64_t requested_end, std::uint64_t row_count) {
  const auto number = positive_leg_at(leg, s);
  if (!number) return std::nullopt;
  const auto same_leg = [&](std::uint64_t row) {
    const auto v = leg.at(row);
    return v && sequence_number(*v) == *number;
  };
  // Row s has been read already, so only the later change rows can bring in another leg.
  if (change_based) {
    for (const std::int32_t c : changes_between(changes, s, e)) {
      if (!same_leg(static_cast<std::uint64_t>(c))) return std::nullopt;
    }
  } else {
    // Here the check is a sample: 100 rows give step 7 and 15 rows read, so a short stretch of
    // another leg between samples is not noticed.
    const std::uint64_t step = std::max<std::uint64_t>(1, ceil_div(e - s, kSpanSampleCount));
    for (std::uint64_t r = s; r < e; r += step) {
      if (!same_leg(r)) return std::nullopt;
    }
  }
  // If the row before the span has the same leg, the span begins partway through it. A neighbour
  // without a positive leg is nullopt and never equals the number.
  if (s > 0 && positive_leg_at(leg, s - 1) == number) return std::nullopt;
  // Tests the requested end, not the clamped one: a span reaching the last row has no following
  // row to read. When the test passes, e equals requested_end and is a valid row.
  if (requested_end < row_count && positive_leg_at(leg, e) == number) return std::nullopt;
  return number;
}

}  // namespace

// Gathers all failures instead of stopping at the first. One entry can add two, one for its log
// and one for its spans, but several bad spans in an entry add only one.
CoreError check_selection_logs(const ResidentSession& session, std::span<const TableWindowSelectionLog> selection_logs,
                               std::string_view code_prefix, std::string_view window) {
  CoreError failures;
  const std::string prefix(code_prefix);
  for (const TableWindowSelectionLog& entry : selection_logs) {
    if (!log_handle_for_id(session, trim(entry.log_id))) {
      failures.push_back(core_error_with_detail(prefix + "_selection_log",
                                                "Unknown " + std::string(window) + " selection log " + entry.log_id,
                                                entry.log_id));
    }
    const bool inverted = std::any_of(entry.spans.begin(), entry.spans.end(), [](const MetricRowSpan& s) {
      // An empty range, with start equal to end, is refused as well. An end beyond the log's rows
      // is not tested here.
      return s.start_row >= s.end_row_exclusive;
    });
    if (inverted) {
      failures.push_back(core_error_with_detail(prefix + "_selection_span",
                                                std::string(window) + " selection spans must have a positive row range",
                                                entry.log_id));
    }
  }
  return failures;
}

// Without selection logs in the request, the session's own selection decides. With any, only they
// count: a log that none of them names gathers no spans and does not fall back on the session.
std::vector<MetricRowSpan> log_row_spans(const ResidentSession& session,
                                         std::span<const TableWindowSelectionLog> selection_logs,
                                         std::uint64_t log_handle, const ResidentLog& log) {
  std::vector<MetricRowSpan> spans;
  if (selection_logs.empty()) {
    for (const auto& [start, end] : selected_row_ranges(session, log_handle, log.length)) spans.push_back({start, end});
    return spans;
  }
  for (const TableWindowSelectionLog& entry : selection_logs) {
    // Several entries may name the same log, so the joined spans can overlap or be out of order
    // until normalize_spans has run.
    if (entry.log_id == log.log_id) spans.insert(spans.end(), entry.spans.begin(), entry.spans.end());
  }
  return normalize_spans(spans, log.length);
}

// Cuts each span wherever the tack changes and files the pieces by side. Tack values 1, 1, 0, 0,
// 1, 1 over rows 0 to 5 give starboard {0, 2} and {4, 6}, and port {2, 4}.
SideSpans split_spans_by_side(const ResidentLog& log, std::span<const MetricRowSpan> spans) {
  SideSpans sides;
  const SelectionColumn starboard = SelectionColumn::of(log, "starboard");
  for (const MetricRowSpan& span : spans) {
    const std::uint64_t end = std::min(span.end_row_exclusive, log.length);
    if (span.start_row >= end) continue;
    // Without a tack column no row reads as starboard: the span is port whole, and its rows need
    // no reading.
    if (!starboard.present()) {
      sides.port.push_back({span.start_row, end});
      continue;
    }
    std::uint64_t run_start = span.start_row;
    bool run_starboard = false;
    for_each_value(starboard, span.start_row, end, [&](std::uint64_t row, double v) {
      // Only exactly 1.0 is starboard; every other value, NaN included, counts as port.
      const bool on_starboard = v == 1.0;
      // The first row only sets the side. Treated as a change, a span opening on starboard would
      // push an empty port run.
      if (row == span.start_row) {
        run_starboard = on_starboard;
      } else if (on_starboard != run_starboard) {
        (run_starboard ? sides.starboard : sides.port).push_back({run_start, row});
        run_start = row;
        run_starboard = on_starboard;
      }
    });
    (run_starboard ? sides.starboard : sides.port).push_back({run_start, end});
  }
  return sides;
}

// Sums the time of all spans less their kind 0 time, then looks for a whole leg if there is
// exactly one span.
SpanLegSummary span_leg_summary(const ResidentLog& log, std::span<const MetricRowSpan> spans) {
  SpanLegSummary summary;
  const std::uint64_t row_count = log.length;
  const SelectionColumn ts = SelectionColumn::of(log, "ts");
  const ResidentColumn* kind_column = resolve_value_column(log, "leg_kind", std::nullopt);
  const SelectionColumn kind(kind_column);
  const auto kind_changes = change_rows_of(kind_column);
  const bool kind_change_based = kind_column != nullptr && kind_column->storage_mode == StorageMode::piecewise_constant;

  for (const MetricRowSpan& span : spans) {
    const std::uint64_t s = span.start_row;
    const std::uint64_t e = std::min(span.end_row_exclusive, row_count);
    // A single row has no interval. The s >= e test comes first because e - s would wrap for a
    // start beyond the end.
    if (s >= e || e - s < 2) continue;
    summary.duration_ms += positive_time_between(ts, s, e - 1);
    if (kind.present()) add_leg_kind_time(summary, ts, kind, kind_changes, kind_change_based, s, e);
  }

  if (spans.size() != 1) return summary;
  const ResidentColumn* leg_column = resolve_value_column(log, "leg", std::nullopt);
  const SelectionColumn leg(leg_column);
  const std::uint64_t s = spans[0].start_row;
  const std::uint64_t e = std::min(spans[0].end_row_exclusive, row_count);
  // Has to stay ahead of the next line, which dereferences leg_column.
  if (!leg.present() || s >= e) return summary;
  const bool leg_change_based = leg_column->storage_mode == StorageMode::piecewise_constant;
  const auto number =
      whole_leg_of_span(leg, change_rows_of(leg_column), leg_change_based, s, e, spans[0].end_row_exclusive, row_count);
  // A span whose time is all of kind 0, or which lacks usable timestamps, has no positive duration
  // and is not reported as a whole leg.
  if (number && summary.duration_ms > 0) {
    summary.is_whole_leg = true;
    summary.leg = *number;
  }
  return summary;
}

}  // namespace bw::core
