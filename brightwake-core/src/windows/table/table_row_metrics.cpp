// Leg progress, its diagnostic and the race metrics of a table row.
#include "brightwake/core/windows/table/table_row_metrics.h"

#include <array>
#include <cmath>
#include <memory>
#include <limits>

#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/selection/selection_rows.h"
#include "brightwake/json/record.h"

namespace bw::core {

namespace {

// Maneuver marks closer than this to the last counted one belong to the same maneuver.
constexpr double kManeuverMergeMs = 12000;

WindSourceColumn source_of(const ResidentLog& log, std::string_view key) {
  return resident_source_column(resolve_value_column(log, key, std::nullopt));
}

void add_saturating(double& count) {
  if (count < static_cast<double>(kU64Max)) count += 1;
}

// Sums over pairs of neighbouring rows, for the whole table row and for each side. The two flags
// tell a total of 0 from no usable pair at all, so race_row_metrics can leave a figure out instead
// of reporting 0.
struct PairTotals {
  double time = 0, port_time = 0, starboard_time = 0;
  double distance = 0, port_distance = 0, starboard_distance = 0;
  double maneuvers = 0, port_maneuvers = 0, starboard_maneuvers = 0;
  bool has_time = false, has_distance = false;
};

}  // namespace

const json::RecordSpec& ProgressDiagnostic::json_record() {
  using json::field;
  using R = ProgressDiagnostic;
  static const json::RecordSpec record_spec("TableProgressDiagnostic",
                                            {
                                                field("logId", &R::log_id),
                                                field("source", &R::source),
                                                field("eligibleFragmentCount", &R::eligible_fragment_count),
                                                field("eligibleSeconds", &R::eligible_seconds),
                                                field("exactTargetFragmentCount", &R::exact_target_fragment_count),
                                                field("windAxisFragmentCount", &R::wind_axis_fragment_count),
                                                field("rejectedFragmentCount", &R::rejected_fragment_count),
                                            });
  return record_spec;
}

LegProgress log_progress_statistics(const ResidentLog& log, std::span<const MetricRowSpan> spans,
                                    std::optional<double> wind_degrees, std::span<const LegTargetPoint> targets,
                                    bool split) {
  LegProgressColumns columns;
  columns.ts = source_of(log, "ts");
  columns.x = source_of(log, "x");
  columns.y = source_of(log, "y");
  columns.seq = source_of(log, "seq");
  columns.leg = source_of(log, "leg");
  columns.leg_kind = source_of(log, "leg_kind");
  columns.row_count = log.length;
  // NaN marks an unset wind, because the accumulators take a plain double and 0 is a real
  // direction.
  const double wind = wind_degrees.value_or(std::numeric_limits<double>::quiet_NaN());
  if (!split) return accumulate_leg_progress(columns, spans, wind, targets);
  columns.starboard = source_of(log, "starboard");
  return accumulate_leg_progress_split(columns, spans, wind, targets);
}

ProgressDiagnostic leg_target_progress_diagnostic(std::string_view log_id, const LegProgress& p) {
  ProgressDiagnostic d;
  d.log_id = std::string(log_id);
  d.eligible_fragment_count = p.fragment_count;
  d.eligible_seconds = p.seconds;
  d.exact_target_fragment_count = p.exact_target_count;
  d.wind_axis_fragment_count = p.wind_axis_count;
  d.rejected_fragment_count = p.rejected_count;
  // Picks one label from the counts, most exact first. With 3 exact targets and 2 wind-axis
  // fragments the label is the mixed one; with 5 fragments and neither kind it is
  // endpoint_geometry; with no fragments it is insufficient_geometry.
  if (p.exact_target_count > 0 && p.wind_axis_count > 0) {
    d.source = "mixed_exact_target_and_wind_axis";
  } else if (p.exact_target_count > 0) {
    d.source = "exact_target";
  } else if (p.wind_axis_count > 0) {
    d.source = "wind_axis_fallback";
  } else if (p.fragment_count > 0) {
    d.source = "endpoint_geometry";
  } else {
    d.source = "insufficient_geometry";
  }
  return d;
}

RaceRowMetrics race_row_metrics(const ResidentLog& log, std::span<const MetricRowSpan> spans, const LegProgress& progress,
                                std::string_view speed_unit, const RaceRowMetricFlags& flags) {
  RaceRowMetrics out;
  // A unit with no known factor leaves the speeds in knots. Only vmg_kn is scaled, on the copy in
  // out, so despite its name that field holds the requested unit from here on, while progress_m
  // stays as it was.
  const double f = speed_unit_factor("kn", speed_unit).value_or(1.0);
  out.progress = progress;
  out.progress.vmg_kn *= f;
  if (out.progress.port) out.progress.port->vmg_kn *= f;
  if (out.progress.starboard) out.progress.starboard->vmg_kn *= f;

  const bool walk = flags.time || flags.distance || flags.maneuvers;
  // A column that was not asked for stays default-made and counts as absent, so it reads as NaN
  // below and the NaN checks drop its part of the sums.
  const SelectionColumn ts = (flags.time || flags.maneuvers) ? SelectionColumn::of(log, "ts") : SelectionColumn();
  const SelectionColumn x = flags.distance ? SelectionColumn::of(log, "x") : SelectionColumn();
  const SelectionColumn y = flags.distance ? SelectionColumn::of(log, "y") : SelectionColumn();
  const SelectionColumn seq = walk ? SelectionColumn::of(log, "seq") : SelectionColumn();
  const SelectionColumn maneuver = flags.maneuvers ? SelectionColumn::of(log, "maneuver") : SelectionColumn();
  const SelectionColumn starboard =
      walk && flags.side_split ? SelectionColumn::of(log, "starboard") : SelectionColumn();

  PairTotals t;
  // Minus infinity lets the first mark pass the merge test. The value lives outside the span loop,
  // so a maneuver that runs across two spans is still counted once.
  double last_maneuver_ts = -std::numeric_limits<double>::infinity();
  // Pairs of consecutive rows, read a block at a time; the previous block's last row carries over.
  struct Row {
    double ts, x, y, seq;
  };
  // One allocation cut into six equal slices, one per column; a seventh column needs the 6 raised
  // as well. make_unique zeroes the array, so a slot that was never read holds 0, not NaN.
  const auto block = std::make_unique<std::array<double, 6 * kSelectionReadBlock>>();
  double* const ts_v = block->data();
  double* const x_v = ts_v + kSelectionReadBlock;
  double* const y_v = x_v + kSelectionReadBlock;
  double* const seq_v = y_v + kSelectionReadBlock;
  double* const maneuver_v = seq_v + kSelectionReadBlock;
  double* const starboard_v = maneuver_v + kSelectionReadBlock;
  // An absent column reads as no value at every row: its block is filled once.
  bool absent_filled = false;
  const auto read = [&](const SelectionColumn& column, std::uint64_t first, std::size_t n, double* out) {
    if (column.present() || !absent_filled) column.read(first, n, out);
  };
  for (const MetricRowSpan& span : walk ? spans : std::span<const MetricRowSpan>()) {
    const std::uint64_t end = std::min(span.end_row_exclusive, log.length);
    // Reset for each span, so that no pair joins the last row of one span to the first row of the
    // next. Inside a span it survives the change of block.
    bool has_prev = false;
    Row prev{};
    for (std::uint64_t first = span.start_row; first < end;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kSelectionReadBlock, end - first));
      read(ts, first, n, ts_v);
      read(x, first, n, x_v);
      read(y, first, n, y_v);
      read(seq, first, n, seq_v);
      read(maneuver, first, n, maneuver_v);
      read(starboard, first, n, starboard_v);
      // Only a full block leaves the whole slice of an absent column filled. After a block of 10
      // rows, slot 10 onward may still hold 0, which would pass as a real value, so the next block
      // fills the absent columns again.
      absent_filled = n == kSelectionReadBlock;
      for (std::size_t i = 0; i < n; ++i) {
        const Row cur{ts_v[i], x_v[i], y_v[i], seq_v[i]};
        const bool first_row = !has_prev;
        const Row last = prev;
        // The current row becomes the previous one before any continue, so after a skipped pair
        // the next pair starts at this row and not at a stale one.
        prev = cur;
        has_prev = true;
        if (first_row) continue;
        // A jump in sequence, such as 7 to 9, means rows are missing between the two, so the pair
        // adds no time, distance or maneuver. If either number is NaN the test is passed over and
        // the rows count as neighbours.
        if (!std::isnan(last.seq) && !std::isnan(cur.seq) && sequence_number(cur.seq) != sequence_number(last.seq) + 1) {
          continue;
        }
        // A pair belongs to the side of its later row. A missing value is NaN, which never equals
        // 1.0, and so falls to port.
        const bool on_starboard = starboard_v[i] == 1.0;
        const bool sides = flags.side_split;
        // A clock that steps back drops the pair's time and maneuver but not its distance, which
        // is tested separately below.
        if (!std::isnan(last.ts) && !std::isnan(cur.ts) && cur.ts >= last.ts) {
          if (flags.time) {
            const double dt = cur.ts - last.ts;
            t.time += dt;
            if (sides) (on_starboard ? t.starboard_time : t.port_time) += dt;
            t.has_time = true;
          }
          const double mark = maneuver_v[i];
          // The gap is measured from the last counted mark, not the last seen one. Marks at 0,
          // 8000 and 13000 ms give two maneuvers: 8000 is too close to 0, and 13000 is more than
          // 12000 past it.
          if (!std::isnan(mark) && round_half_away(mark) == 1 && cur.ts - last_maneuver_ts > kManeuverMergeMs) {
            add_saturating(t.maneuvers);
            if (sides) add_saturating(on_starboard ? t.starboard_maneuvers : t.port_maneuvers);
            last_maneuver_ts = cur.ts;
          }
        }
        if (!std::isnan(last.x) && !std::isnan(cur.x) && !std::isnan(last.y) && !std::isnan(cur.y)) {
          const double d = std::hypot(cur.x - last.x, cur.y - last.y);
          // An infinite coordinate or an overflowing difference would spoil the running sum for
          // good, so such a pair is left out.
          if (std::isfinite(d)) {
            t.distance += d;
            if (sides) (on_starboard ? t.starboard_distance : t.port_distance) += d;
            t.has_distance = true;
          }
        }
      }
      first += n;
    }
  }
  // Without a side split the port and starboard figures are set too, but as 0, because nothing was
  // added to them.
  if (t.has_time) {
    out.time_ms = std::max(t.time, 0.0);
    out.port_time_ms = std::max(t.port_time, 0.0);
    out.starboard_time_ms = std::max(t.starboard_time, 0.0);
  }
  if (t.has_distance) {
    out.distance_m = t.distance;
    out.port_distance_m = t.port_distance;
    out.starboard_distance_m = t.starboard_distance;
  }
  // Maneuvers are spaced by time, so without a ts column the counts stay unset instead of claiming
  // 0.
  if (ts.present()) {
    out.maneuver_count = t.maneuvers;
    out.port_maneuver_count = t.port_maneuvers;
    out.starboard_maneuver_count = t.starboard_maneuvers;
  }

  if (flags.ranks && !spans.empty()) {
    const SelectionColumn rank = SelectionColumn::of(log, "rank");
    if (rank.present()) {
      // The start rank is the first one found going forward through the spans, the end rank the
      // first found going backward, so rows without a rank at either edge are stepped over.
      for (const MetricRowSpan& span : spans) {
        const std::uint64_t end = std::min(span.end_row_exclusive, log.length);
        for (std::uint64_t r = span.start_row; r < end && !out.start_rank; ++r) out.start_rank = rank.at(r);
        if (out.start_rank) break;
      }
      for (auto it = spans.rbegin(); it != spans.rend() && !out.end_rank; ++it) {
        const std::uint64_t end = std::min(it->end_row_exclusive, log.length);
        // Counts down with r one past the row it reads, because an unsigned r could not go below a
        // start_row of 0 to end the loop.
        for (std::uint64_t r = end; r > it->start_row && !out.end_rank; --r) out.end_rank = rank.at(r - 1);
      }
      // Positive when places were gained: from rank 5 to rank 2 gives 3.
      if (out.start_rank && out.end_rank) out.net_rank = *out.start_rank - *out.end_rank;
    }
  }
  return out;
}

RaceTableSpecialValues race_row_special_values(const RaceRowMetrics& m, TableSide side) {
  RaceTableSpecialValues v;
  // Must run after the braced assignment to v in each case, since that replaces the whole struct.
  // Progress without a value leaves both fields empty.
  const auto set_progress = [&](const auto& p) {
    if (!p.has_value) return;
    v.progress = p.progress_m;
    v.vmg = p.vmg_kn;
  };
  switch (side) {
    case TableSide::whole:
      v = {m.time_ms, m.start_rank, m.net_rank, m.end_rank, m.distance_m, std::nullopt, std::nullopt, m.maneuver_count};
      set_progress(m.progress);
      break;
    case TableSide::port:
      // Ranks describe the boat and not a tack, so the side variants leave them empty.
      v = {m.port_time_ms, {}, {}, {}, m.port_distance_m, std::nullopt, std::nullopt, m.port_maneuver_count};
      if (m.progress.port) set_progress(*m.progress.port);
      break;
    case TableSide::starboard:
      v = {m.starboard_time_ms, {}, {}, {}, m.starboard_distance_m, std::nullopt, std::nullopt, m.starboard_maneuver_count};
      if (m.progress.starboard) set_progress(*m.progress.starboard);
      break;
  }
  return v;
}

}  // namespace bw::core
