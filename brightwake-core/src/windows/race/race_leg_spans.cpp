// Legs, race span and fleet legs of the race window.
#include "brightwake/core/windows/race/race_leg_spans.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {
namespace {

constexpr std::string_view kSailGpLegKey = "sailgp_leg";
constexpr std::string_view kSailGpLegKindKey = "sailgp_leg_kind";
// Race number columns of SailGP logs, in the order the race filter reads them.
constexpr std::string_view kRaceNumberKeys[] = {"sailgp_race", "race", "trk_race_num_unk", "trk_race_num"};
// Race numbers whose last two digits are this are not races; the filter passes over them.
constexpr std::int64_t kSkippedRaceSuffix = 88;

// Rank used by dominant_leg_kind to settle ties, lower first. The comparison is case-sensitive, so
// these spellings must match those of race_leg_kind_name. Any other text, the empty one included,
// ranks 5.
int leg_kind_order(std::string_view kind) {
  static constexpr std::string_view kOrder[] = {"Upwind", "Downwind", "Reach", "Offset", "Prestart"};
  for (int i = 0; i < 5; ++i) {
    if (kind == kOrder[i]) return i;
  }
  return 5;
}

// The SailGP race filter: the first race number column with a usable value at the sample decides.
bool passes_sailgp_race_filter(const ResidentLog& log, std::uint64_t sample, std::string_view filter) {
  for (std::string_view key : kRaceNumberKeys) {
    const std::optional<double> value = RaceColumn(resolve_value_column(log, key, std::nullopt))(sample);
    if (!value) continue;
    // The magnitude is rounded, so -12.5 reads as race 13 like 12.5 does.
    const std::int64_t race = round_leg_number(std::fabs(*value));
    // A skipped number does not reject the sample; the next column is tried. 1288 % 100 is 88, so
    // that column is passed over.
    if (race % 100 == kSkippedRaceSuffix) continue;
    // Only the last two digits count, written without a leading zero: 1203 matches the filter "3"
    // but not "03". Once a usable number is found, later columns are not consulted, even on a
    // mismatch.
    return std::to_string(race % 100) == filter;
  }
  return false;
}

// Builds a span from two sample rows, or nothing if either lacks a time or the times run
// backwards. Equal times give a span of duration 0. Kind and number are left for the caller to
// set.
std::optional<LegSpan> span_between(const RaceWindowColumns& columns, std::uint64_t first, std::uint64_t last) {
  const std::optional<double> start = columns.ts(first);
  const std::optional<double> end = columns.ts(last);
  if (!start || !end || *start > *end) return std::nullopt;
  LegSpan span;
  span.first_sample = first;
  span.last_sample = last;
  span.start = *start;
  span.end = *end;
  span.duration = std::max(*end - *start, 0.0);
  return span;
}

}  // namespace

RaceWindowColumns resolve_race_window_columns(const ResidentLog& log, std::string_view leg_key,
                                              std::string_view leg_kind_key) {
  const auto column = [&](std::string_view key) { return RaceColumn(resolve_value_column(log, key, std::nullopt)); };
  // The values are matched by position, so their order here must follow that of RaceWindowColumns,
  // with the two caller-chosen leg columns last.
  return {column("ts"),        column("x"),         column("y"),   column("lat"),     column("lon"),
          column("seq"),       column("maneuver"),  column("updistabs"), column("upwindleg"),
          column(leg_key),     column(leg_kind_key)};
}

// Reads through the column itself instead of the raw pointers. An absent column and a row without
// a value both give kNone.
double RaceColumn::read_stored(std::uint64_t row) const {
  return column_ != nullptr ? value_at(*column_, row).value_or(kNone) : kNone;
}

// Prepares direct pointers to the samples where the storage allows it. Dense pointers lead into
// the column's own buffer, so the column must outlive this object. Without values, or in another
// storage mode, the pointers stay unset and only column_ is kept.
RaceColumn::RaceColumn(const ResidentColumn* column) : column_(column) {
  if (column == nullptr || !column->values) return;
  if (column->storage_mode == StorageMode::piecewise_constant) {
    // Piecewise storage is expanded to one value per row. The buffer is held by a shared_ptr, so
    // copies of this object share it and f64_ stays valid in each of them.
    expanded_ = std::make_shared<const std::vector<double>>(column_values(*column, column->row_count));
    f64_ = expanded_->data();
    rows_ = expanded_->size();
    return;
  }
  if (column->storage_mode != StorageMode::dense) return;
  if (const auto* f64 = std::get_if<std::vector<double>>(column->values.get())) {
    f64_ = f64->data();
    // The smaller of the two counts keeps reads inside the buffer: a row count of 100 over 80
    // stored values gives 80 rows.
    rows_ = std::min<std::uint64_t>(column->row_count, f64->size());
  } else if (const auto* f32 = std::get_if<std::vector<float>>(column->values.get())) {
    f32_ = f32->data();
    rows_ = std::min<std::uint64_t>(column->row_count, f32->size());
  }
}

// Halves go up, also below zero: 2.5 becomes 3 and -2.5 becomes -2. Saturation keeps huge values
// within the int32 range, which is why leg_end_mark_point tests for INT32_MAX.
std::int32_t round_leg_number(double value) { return saturating_i32(std::floor(value + 0.5)); }

// Only the SailGP key is recognised, in any case and with surrounding blanks; any other request
// falls back to "leg".
std::string canonical_leg_key(std::string_view requested) {
  return std::string(ascii_iequals(trim(requested), kSailGpLegKey) ? kSailGpLegKey : "leg");
}

std::string canonical_leg_kind_key(std::string_view requested) {
  return std::string(ascii_iequals(trim(requested), kSailGpLegKindKey) ? kSailGpLegKindKey : "leg_kind");
}

// Blank text means "all". The case is kept, and the callers compare with "all" exactly.
std::string normalize_race_filter(std::string_view filter) {
  const std::string_view trimmed = trim(filter);
  return trimmed.empty() ? std::string("all") : std::string(trimmed);
}

// Unknown codes give an empty name, which fleet_legs leaves out of its kind counts.
std::string_view race_leg_kind_name(std::int32_t code) {
  switch (code) {
    case -1: return "Downwind";
    case 0: return "Prestart";
    case 1: return "Upwind";
    case 2: return "Reach";
    case 3: return "Offset";
    default: return "";
  }
}

bool is_offset_or_reach_kind(std::string_view kind) {
  return ascii_iequals(kind, "offset") || ascii_iequals(kind, "reach");
}

bool is_prestart_kind(std::string_view kind) { return ascii_iequals(kind, "prestart"); }

std::optional<LegSpan> make_leg_span(const ResidentLog& log, const RaceWindowColumns& columns, std::uint64_t first,
                                     std::uint64_t last, std::int32_t number, std::string_view race_filter) {
  const std::string filter = normalize_race_filter(race_filter);
  // The filter applies to SailGP CSV logs alone; other logs keep all their legs. Only the first
  // sample of the run is tested, and it decides for the whole run.
  if (filter != "all" && log.metadata.is_sail_gp_csv && !passes_sailgp_race_filter(log, first, filter)) {
    return std::nullopt;
  }
  std::optional<LegSpan> span = span_between(columns, first, last);
  if (!span) return std::nullopt;
  // The kind, too, comes from the first sample. Without a code there the span is kept, with no
  // kind set.
  if (const std::optional<double> code = columns.leg_kind(first)) {
    span->kind = std::string(race_leg_kind_name(round_leg_number(*code)));
  }
  span->has_number = true;
  span->number = number;
  return span;
}

// Keeps one span per leg number: the longest, and of equally long ones the earliest. If leg 3
// appears for 40 s and later for 90 s, the second replaces the first.
void insert_leg_span(LegSpanMap& spans, std::optional<LegSpan> span) {
  if (!span) return;
  // The span is passed as an lvalue and so copied, which leaves it intact for the comparison and
  // the move below.
  const auto [at, inserted] = spans.try_emplace(span->number, *span);
  if (inserted) return;
  const LegSpan& old = at->second;
  if (span->duration > old.duration || (span->duration == old.duration && span->start < old.start)) {
    at->second = std::move(*span);
  }
}

// Cuts the log into runs of rows with the same rounded leg number. The values 1, 1, 1, NaN, 2,
// 2.2, 2 give leg 1 on rows 0 to 2 and leg 2 on rows 4 to 6. A NaN ends a run, so the parts on
// either side of a gap compete in insert_leg_span instead of being joined.
LegSpanMap build_leg_spans(const ResidentLog& log, const RaceWindowColumns& columns, std::string_view race_filter) {
  LegSpanMap spans;
  if (!columns.leg) return spans;
  bool in_run = false;
  std::int32_t run_leg = 0;
  std::uint64_t run_first = 0;
  // Does nothing unless a run is open. That makes the call with i - 1 harmless at row 0, where the
  // unsigned subtraction wraps.
  const auto close = [&](std::uint64_t last) {
    if (in_run) insert_leg_span(spans, make_leg_span(log, columns, run_first, last, run_leg, race_filter));
    in_run = false;
  };
  double run_value = 0;  // the stored value that opened or last extended the run
  for (std::uint64_t i = 0; i < log.length;) {
    const double value = columns.leg.at(i);
    if (std::isnan(value)) {
      close(i - 1);  // i > 0 whenever a run is open
      ++i;
      continue;
    }
    // Rows that repeat the stored value are skipped at once: they can only extend the run.
    const std::uint64_t next = columns.leg.run_end(i + 1, log.length, value);
    // A changed value need not mean a new leg: 2 followed by 2.2 rounds to the same number and the
    // run goes on.
    if (!in_run || value != run_value) {
      run_value = value;
      const std::int32_t leg = round_leg_number(value);
      if (!in_run || run_leg != leg) {
        close(i - 1);
        in_run = true;
        run_leg = leg;
        run_first = i;
      }
    }
    i = next;
  }
  // A run that reaches the last row has no later value to end it, so it is closed here.
  if (log.length > 0) close(log.length - 1);
  return spans;
}

// The race starts at the first leg that is not a prestart, or at the first leg if all are. With
// the filter "all" it lasts to the end of the log, otherwise to the end of the last matching leg.
// A log without legs gives its whole length under "all" and nothing under another filter.
std::optional<LegSpan> race_span(const ResidentLog& log, const RaceWindowColumns& columns, const LegSpanMap& spans,
                                 std::string_view race_filter) {
  if (log.length == 0) return std::nullopt;
  const bool all = normalize_race_filter(race_filter) == "all";
  std::vector<const LegSpan*> ordered;
  ordered.reserve(spans.size());
  for (const auto& [number, span] : spans) ordered.push_back(&span);
  // The map is ordered by leg number, which need not be the order in time, so the spans are sorted
  // by their first row.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const LegSpan* a, const LegSpan* b) { return a->first_sample < b->first_sample; });
  std::uint64_t first = 0;
  if (ordered.empty()) {
    if (!all) return std::nullopt;
  } else {
    // A span with an empty kind counts as racing here, since only "prestart" is passed over.
    const auto racing = std::find_if(ordered.begin(), ordered.end(), [](const LegSpan* s) { return !is_prestart_kind(s->kind); });
    first = (racing != ordered.end() ? *racing : ordered.front())->first_sample;
  }
  std::uint64_t last = log.length - 1;
  if (!all) {
    last = 0;
    for (const LegSpan* s : ordered) last = std::max(last, s->last_sample);
  }
  std::optional<LegSpan> span = span_between(columns, first, last);
  if (span) span->kind = "Race";
  return span;
}

// Picks the kind with the highest count. On a tie the lower leg_kind_order wins: two Downwind and
// two Upwind give Upwind. An empty map gives no kind.
std::optional<std::string> dominant_leg_kind(const std::map<std::string, std::uint64_t>& kind_counts) {
  const std::pair<const std::string, std::uint64_t>* best = nullptr;
  for (const auto& entry : kind_counts) {
    if (best == nullptr || entry.second > best->second ||
        (entry.second == best->second && leg_kind_order(entry.first) <= leg_kind_order(best->first))) {
      best = &entry;
    }
  }
  if (best == nullptr) return std::nullopt;
  return best->first;
}

FleetLegs fleet_legs(std::span<const RaceWindowLogEntry> entries) {
  std::map<std::int32_t, std::map<std::string, std::uint64_t>> counts;
  FleetLegs fleet;
  for (const RaceWindowLogEntry& entry : entries) {
    for (const auto& [number, span] : entry.leg_spans) {
      // The entry is created before the kind is looked at, so a leg whose spans have no kind is
      // still listed, just without a dominant kind.
      auto& kinds = counts[number];
      if (!span.kind.empty()) ++kinds[span.kind];
    }
  }
  for (const auto& [number, kinds] : counts) {
    fleet.legs.push_back(number);
    if (std::optional<std::string> kind = dominant_leg_kind(kinds)) {
      // The test must come before the move on the next line, which empties the string.
      if (is_prestart_kind(*kind)) fleet.has_prestart = true;
      fleet.dominant_kind.emplace(number, std::move(*kind));
    }
    // Leg 0 counts as a prestart whatever its kind says.
    if (number == 0) fleet.has_prestart = true;
  }
  // Legs were appended in map order, ascending, so the front is the lowest. An empty fleet gives
  // 0.
  fleet.lowest_leg = fleet.legs.empty() ? 0 : fleet.legs.front();
  return fleet;
}

// Finds a mark rounding at the end of a leg: the next row must belong to exactly the following
// leg. Going from leg 2 to 3 gives a point; going from 2 to 4, or into a row without a leg, gives
// none. The position is that of the given row, the time that of the row after it.
std::optional<LegEndPoint> leg_end_mark_point(const ResidentLog& log, const RaceWindowColumns& columns,
                                              std::uint64_t sample, std::uint64_t running_index) {
  const std::optional<double> leg = columns.leg(sample);
  const std::optional<double> kind = columns.leg_kind(sample);
  if (!leg || !kind || *kind == 0 || sample + 1 >= log.length) return std::nullopt;
  const std::int32_t number = round_leg_number(*leg);
  const std::optional<double> next = columns.leg(sample + 1);
  // The INT32_MAX test comes first because number + 1 would overflow there.
  if (!next || number == INT32_MAX || round_leg_number(*next) != number + 1) return std::nullopt;
  const std::optional<double> time = columns.ts(sample + 1);
  const std::optional<double> x = columns.x(sample);
  const std::optional<double> y = columns.y(sample);
  if (!time || !x || !y) return std::nullopt;
  return LegEndPoint{number, *time, *x, *y, running_index};
}

std::map<std::int32_t, LegEndPoint> earliest_leg_end_points(std::span<const LegEndPoint> points) {
  std::map<std::int32_t, LegEndPoint> earliest;
  for (const LegEndPoint& p : points) {
    // Non-finite points are dropped up front. A NaN time compares false with everything, so once
    // stored it could not be displaced by a real one.
    if (!std::isfinite(p.time) || !std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    const auto [at, inserted] = earliest.try_emplace(p.leg, p);
    if (!inserted && (p.time < at->second.time || (p.time == at->second.time && p.index < at->second.index))) {
      at->second = p;
    }
  }
  return earliest;
}

// For each leg, the target is where the first boat to finish it was on its last row. Only the span
// kept per boat and leg is looked at.
std::map<std::int32_t, PlanePoint> next_mark_targets(std::span<const RaceWindowLogEntry> entries) {
  std::vector<LegEndPoint> points;
  for (const RaceWindowLogEntry& entry : entries) {
    for (const auto& [number, span] : entry.leg_spans) {
      // The number of points so far serves as the index, so at equal times the boat listed earlier
      // wins.
      if (auto point = leg_end_mark_point(*entry.log, entry.columns, span.last_sample, points.size())) {
        points.push_back(*point);
      }
    }
  }
  std::map<std::int32_t, PlanePoint> targets;
  for (const auto& [leg, point] : earliest_leg_end_points(points)) targets.emplace(leg, PlanePoint{point.x, point.y});
  return targets;
}

}  // namespace bw::core
