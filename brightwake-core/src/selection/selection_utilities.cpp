// Selection utilities shared by the filter steps, the rounding selection and the interval assembly.
#include "brightwake/core/selection/selection_utilities.h"

#include <algorithm>
#include <cmath>

#include "brightwake/core/numeric/number_text.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/columns/value_key.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Both prefixes must stay lower case, as parse_angle_source lowers the text before comparing.
constexpr std::string_view kMetricPrefix = "metric:";
constexpr std::string_view kHeadingPrefix = "heading:";

bool is_builtin_angle_key(std::string_view key) { return key.empty() || key == "atw" || key == "cog"; }

// A prefix with nothing usable after it falls back on the default source, as a built-in key does.
AngleSource prefixed_source(AngleSource::Kind kind, std::string_view rest) {
  std::string key = normalize_value_key(rest);
  if (key.empty()) return {};
  return {kind, std::move(key)};
}

}  // namespace

// Resolves the key and its columns once, so at() only has to read rows. "race" and "leg" draw on
// several columns; other keys read a single one.
SelectionValueReader::SelectionValueReader(const ResidentLog& log, std::string_view active_leg_key,
                                           std::string_view key) {
  const std::string k = normalize_value_key(key);
  if (k == "ts" || k == "time" || k == "timestamp") {
    first_ = SelectionColumn::of(log, "ts");
  } else if (k == "race" || k == "race_number") {
    kind_ = Kind::race;
    race_.emplace(log);
  } else if (k == "leg") {
    kind_ = Kind::leg;
    const std::string active = normalize_value_key(active_leg_key);
    // Without an active leg key first_ stays default-constructed, and the tracker columns supply
    // the leg.
    if (!active.empty()) first_ = SelectionColumn::of(log, active);
    second_ = SelectionColumn::of(log, "trk_leg_num_unk");
    third_ = SelectionColumn::of(log, "trk_leg_num");
  } else {
    first_ = SelectionColumn::of(log, k);
  }
}

// Leg values fall back row by row and come back as stored, so callers that compare legs round them
// first. Race values have already been rounded by RaceKeyReader.
std::optional<double> SelectionValueReader::at(std::uint64_t row) const {
  switch (kind_) {
    case Kind::race: return race_->at(row);
    case Kind::leg:
      if (auto v = first_.at(row)) return v;
      if (auto v = second_.at(row)) return v;
      return third_.at(row);
    case Kind::column: break;
  }
  return first_.at(row);
}

std::optional<double> selection_value_at_row(const ResidentLog& log, std::string_view active_leg_key,
                                             std::string_view key, std::uint64_t row) {
  return SelectionValueReader(log, active_leg_key, key).at(row);
}

// The order of the tests matters: built-in names first, then "hdg_wind", then the prefixes, and
// what remains is a metric key. A prefixed key skips the built-in check, so its column is read by
// its own name.
AngleSource parse_angle_source(std::string_view text) {
  const std::string t = to_lower(trim(text));
  if (is_builtin_angle_key(t)) return {};
  if (t == "hdg_wind") return {AngleSource::Kind::heading, "heading_deg"};
  if (t.starts_with(kMetricPrefix)) return prefixed_source(AngleSource::Kind::metric, t.substr(kMetricPrefix.size()));
  if (t.starts_with(kHeadingPrefix)) {
    return prefixed_source(AngleSource::Kind::heading, t.substr(kHeadingPrefix.size()));
  }
  std::string key = normalize_value_key(t);
  // Checked again because normalising can turn another spelling into a built-in name.
  if (is_builtin_angle_key(key)) return {};
  return {AngleSource::Kind::metric, std::move(key)};
}

AngleSourceReader::AngleSourceReader(const ResidentLog& log, const AngleSource& source, double wind_deg)
    : kind_(source.kind), wind_deg_(wind_deg) {
  if (source.kind == AngleSource::Kind::builtin) {
    first_ = SelectionColumn::of(log, "cog");
    second_ = SelectionColumn::of(log, "atw");
  } else {
    first_ = SelectionColumn::of(log, source.key);
  }
}

// The built-in source prefers wind minus cog and uses atw where cog is missing; a heading has no
// such fallback, and a metric is returned as stored. Differences are not wrapped: wind 10 and cog
// 350 give -340, which normalize_signed_angle turns into 20.
std::optional<double> AngleSourceReader::at(std::uint64_t row) const {
  switch (kind_) {
    case AngleSource::Kind::builtin:
      if (auto cog = first_.at(row)) return wind_deg_ - *cog;
      return second_.at(row);
    case AngleSource::Kind::heading:
      if (auto h = first_.at(row)) return wind_deg_ - *h;
      return std::nullopt;
    case AngleSource::Kind::metric: break;
  }
  return first_.at(row);
}

// Scans the time column on each call. For repeated ranges on one log, keep a TimeRangeRows, as
// LogGeometry does.
RowRanges rows_in_time_range(const ResidentLog& log, double from, double to) { return TimeRangeRows(log).rows(from, to); }

// Finds out once whether times ascend and whether some are missing, which decides how rows() may
// search. Without a resident ts column the span stays empty, and both at() and rows() find
// nothing.
TimeRangeRows::TimeRangeRows(const ResidentLog& log) {
  const ResidentColumn* column = resolve_value_column(log, "ts", std::nullopt);
  if (column == nullptr || !column->resident()) return;
  ts_ = ColumnRows::of_column(*column, log.length);
  const std::span<const double> ts = ts_.span();  // read only: never the copying accessor
  double last = -kInf;
  for (std::uint64_t r = 0; r < ts.size(); ++r) {
    if (std::isnan(ts[r])) {
      all_timed_ = false;
      continue;
    }
    // Equal times still count as ascending, and missing ones are passed over, so the comparison is
    // with the last row that had a time.
    if (ts[r] < last) ascending_ = false;
    last = ts[r];
  }
  // The list of timed rows serves only ascending columns with gaps: complete ones are searched
  // directly, and unordered ones are scanned in full.
  if (ascending_ && !all_timed_) {
    for (std::uint64_t r = 0; r < ts.size(); ++r) {
      if (!std::isnan(ts[r])) timed_.push_back(r);
    }
  }
}

std::optional<double> TimeRangeRows::at(std::uint64_t row) const {
  const std::span<const double> ts = ts_.span();
  if (row >= ts.size() || std::isnan(ts[row])) return std::nullopt;
  return ts[row];
}

RowRanges TimeRangeRows::rows(double from, double to) const {
  const std::span<const double> ts = ts_.span();
  // Written as a negation so that a NaN bound is refused along with a reversed range.
  if (!(from <= to) || ts.empty()) return {};
  const auto in = [&](std::uint64_t r) { return !std::isnan(ts[r]) && from <= ts[r] && ts[r] <= to; };
  if (!ascending_) return scan_rows(ts.size(), in);
  if (all_timed_) {
    // Both bounds are inclusive and repeated times are all taken: for times 0, 1000, 1000, 2000
    // the range 1000 to 1000 gives rows [1,3).
    const auto lo = std::lower_bound(ts.begin(), ts.end(), from);
    const auto hi = std::upper_bound(ts.begin(), ts.end(), to);
    if (lo >= hi) return {};
    return RowRanges{{static_cast<std::uint64_t>(lo - ts.begin()), static_cast<std::uint64_t>(hi - ts.begin())}};
  }
  if (timed_.empty()) return {};
  // NaN has no place in an ordering, so the binary search goes over the timed row numbers and not
  // over the column itself.
  const auto lo = std::lower_bound(timed_.begin(), timed_.end(), from,
                                   [&](std::uint64_t r, double t) { return ts[r] < t; });
  const auto hi = std::upper_bound(timed_.begin(), timed_.end(), to,
                                   [&](double t, std::uint64_t r) { return t < ts[r]; });
  if (lo >= hi) return {};
  // Inside [first, last] only rows without a time can break a run.
  const std::uint64_t first = *lo, last = *std::prev(hi);
  RowRanges out;
  // With times 0, missing, 2000, 3000 and the range 0 to 2000, first is 0 and last is 2, giving
  // [0,1) and [2,3). The last row always has a time, so the closing run is never empty.
  std::uint64_t run = first;
  for (std::uint64_t r = first; r <= last; ++r) {
    if (in(r)) continue;
    if (run < r) out.push_back({run, r});
    run = r + 1;
  }
  out.push_back({run, last + 1});
  return out;
}

// The fallback is used only when primary is absent, not when it fails to match. Texts that differ
// can still match as rounded numbers: "3" equals "3.0", and "2.5" too.
bool leg_texts_match(std::optional<std::string_view> primary, std::optional<std::string_view> fallback,
                     std::string_view target) {
  const std::optional<std::string_view> text = primary ? primary : fallback;
  if (!text) return false;
  if (*text == target) return true;
  const std::optional<double> a = parse_finite_decimal(*text);
  const std::optional<double> b = parse_finite_decimal(target);
  return a && b && round_half_away(*a) == round_half_away(*b);
}

RowRanges rows_in_sequence_segments(const ResidentLog& log, const std::vector<SequenceSegment>& segments,
                                    std::string_view label) {
  // The wanted segments as merged inclusive spans, so each row costs one binary search.
  std::vector<std::pair<std::int64_t, std::int64_t>> spans;
  for (const SequenceSegment& s : segments) {
    if ((label == "both" || s.label == label) && s.first_seq <= s.last_seq) spans.emplace_back(s.first_seq, s.last_seq);
  }
  // Needed before the lookup below, which reads merged[last] at once and so must have at least one
  // span.
  if (spans.empty()) return {};
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<std::int64_t, std::int64_t>> merged;
  for (const auto& s : spans) {
    // Sorted by start, a span can only overlap the last merged one. Disjoint spans let the search
    // test a single candidate, the last span starting at or before s.
    if (!merged.empty() && s.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, s.second);
    } else {
      merged.push_back(s);
    }
  }
  std::size_t last = 0;
  const auto inside = [&](double v) {
    if (std::isnan(v)) return false;
    const std::int64_t s = sequence_number(v);
    // Sequence numbers mostly grow row by row: the span of the last row answers most rows.
    if (s >= merged[last].first && s <= merged[last].second) return true;
    auto after = std::upper_bound(merged.begin(), merged.end(), s,
                                  [](std::int64_t x, const auto& span) { return x < span.first; });
    if (after == merged.begin() || s > std::prev(after)->second) return false;
    last = static_cast<std::size_t>(std::prev(after) - merged.begin());
    return true;
  };
  RowRunCollector runs;
  for_each_value(SelectionColumn::of(log, "seq"), 0, log.length,
                 [&](std::uint64_t r, double v) { runs.add(r, inside(v)); });
  return std::move(runs).finish(log.length);
}

std::string number_text(double value) {
  // Also catches negative zero, so both zeros give the same text; LegKindReader uses this text as
  // a lookup key.
  if (value == 0) return "0";
  return format_plain_number(value);
}

// The result lies above -180 and up to 180: 190 becomes -170 and -180 becomes 180. fmod keeps the
// sign and stays within one turn, so a single correction is enough.
double normalize_signed_angle(double deg) {
  double a = std::fmod(deg, 360.0);
  if (a > 180) a -= 360;
  if (a <= -180) a += 360;
  return a;
}

}  // namespace bw::core
