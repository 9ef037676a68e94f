// Special moments: definition resolution with its labels and presentation, the signature keys,
// threshold and travel detection over one log, and the event objects.
#include "brightwake/core/session/maneuver_special_moments/special_moments.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "brightwake/core/maneuver_presentation/maneuvers_presentation.h"
#include "brightwake/core/numeric/number_text.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Joined to a definition's id to form its type, so id "sm_1" gives type "moment:sm_1". Event maps
// and type specs are keyed by that text.
constexpr std::string_view kTypePrefix = "moment:";
constexpr std::string_view kFamily = "special_moment";
constexpr double kMomentDefaultWindowSec = 10;
constexpr double kMomentMaxWindowSec = 60;
// Bounds for a travel timeout that is already positive and finite: 0.01 is raised to 0.1 and 900
// lowered to 600. Zero and negative timeouts don't reach the clamp and leave the timeout unset.
constexpr double kMinTimeoutSec = 0.1;
constexpr double kMaxTimeoutSec = 600;
// Shared tolerance: travel levels this close count as one level, a rounded value this close to a
// whole number prints without decimals, and a step this flat isn't divided by in crossing_time.
constexpr double kLevelEpsilon = 1e-9;

std::string lowered_moment_text(std::string_view text) { return ascii_lower(trim(text)); }

// Matches after trimming and lowercasing. Unknown text yields the fallback instead of rejecting
// the definition, and the fallback needn't be in the allowed list: "original", "either" and the
// empty string are reached this way.
std::string moment_one_of(std::string_view text, std::initializer_list<std::string_view> allowed, std::string_view fallback) {
  const std::string value = lowered_moment_text(text);
  for (std::string_view a : allowed) {
    if (value == a) return value;
  }
  return std::string(fallback);
}

// Lowercases the id, keeps letters, digits, '-', ':' and '_', and turns a run of anything else
// into one '_'. " My Moment!! #2" becomes "my_moment_2".
std::string normalized_id(std::string_view raw, std::size_t position) {
  std::string out;
  bool pending_separator = false;
  for (const char c : lowered_moment_text(raw)) {
    if (is_ascii_alnum(c) || c == '-' || c == ':' || c == '_') {
      // The separator is written when the next kept character arrives, so a run at the start or
      // end of the text leaves nothing behind.
      if (pending_separator && !out.empty()) out.push_back('_');
      pending_separator = false;
      out.push_back(c);
    } else {
      pending_separator = true;
    }
  }
  const auto first = out.find_first_not_of('_');
  // Reached when nothing was kept or when the id is underscores alone. The number is the one-based
  // place in the configuration: position 0 gives "sm_1".
  if (first == std::string::npos) return "sm_" + std::to_string(position + 1);
  return out.substr(first, out.find_last_not_of('_') - first + 1);
}

// Picks the column that is compared against the levels. A given key wins; "original" compares the
// metric itself; the other modes drop one known suffix, so "vmg_windward" in absolute mode
// compares "vmg".
std::string compare_key_of(std::string_view given, std::string_view compare_mode, const std::string& metric_key) {
  const std::string_view trimmed = trim(given);
  if (!trimmed.empty()) return ascii_lower(trimmed);
  if (compare_mode == "original") return metric_key;
  for (std::string_view suffix : {std::string_view("_windward"), std::string_view("_legwise")}) {
    if (metric_key.ends_with(suffix)) return metric_key.substr(0, metric_key.size() - suffix.size());
  }
  return metric_key;
}

std::string generated_metric_label(std::string_view metric_key) {
  std::string out;
  std::size_t start = 0;
  // The bound includes size() so that an empty tail after a trailing '_' is still a valid substr;
  // empty pieces are skipped below. "boat__speed_" gives "Boat Speed".
  while (start <= metric_key.size()) {
    // With no further '_' the search returns npos, which min turns into the key's end. The next
    // start is then size() + 1 and the loop stops.
    const std::size_t end = std::min(metric_key.find('_', start), metric_key.size());
    std::string piece(metric_key.substr(start, end - start));
    if (!piece.empty()) {
      piece[0] = ascii_upper_char(piece[0]);
      if (!out.empty()) out.push_back(' ');
      out += piece;
    }
    start = end + 1;
  }
  return out;
}

// Negative seconds become 0 and 90 becomes 60. Infinity takes the default of 10, not the maximum,
// because the finite test comes first.
double window_sec(double value) {
  return std::isfinite(value) ? std::clamp(value, 0.0, kMomentMaxWindowSec) : kMomentDefaultWindowSec;
}

// Turns a NaN or infinite level into an absent one, so later code has to test for presence alone.
std::optional<double> finite_or_none(std::optional<double> value) {
  return value && std::isfinite(*value) ? value : std::nullopt;
}

// JSON has no spelling for NaN or infinity, hence null; the sort in detect_special_moments reads
// such a null time back as NaN.
json::Value moment_number_or_null(double value) { return std::isfinite(value) ? json::Value(value) : json::Value(nullptr); }

// Reads the type, both labels, the metric key, the kind and the window lengths from the
// definition, so these must be settled before the call. With both lengths at 10 the default window
// is -10, 10, -5, 10.
json::Value type_spec_of(const SpecialMomentDefinition& d) {
  ManeuverTypePresentation presentation;
  presentation.type = d.type;
  presentation.family = std::string(kFamily);
  presentation.label = d.label;
  presentation.short_label = d.short_label;
  presentation.default_graph_values = {d.metric_key};
  // Negated, not subtracted from 0: a window without time before the moment starts at -0.
  presentation.default_window_sec = {-d.pre_sec, d.post_sec, -std::min(d.pre_sec, 5.0), std::min(d.post_sec, 15.0)};
  presentation.list_column_order = {"time", "boat", "transition", d.metric_key};
  if (d.kind == "travel") {
    // These names match the keys that detect_travel_moments writes into an event's values;
    // renaming one side alone would leave the column without data.
    presentation.list_column_order.emplace_back("traveldurationsec");
    presentation.list_column_order.emplace_back("traveltimeoutsec");
  }
  presentation.supports_typical_track = true;
  json::Value type_spec = json::contract_to_value(presentation);
  type_spec.as_object().insert("metricKey", json::Value(d.metric_key));
  return type_spec;
}

// Gives an absent or non-finite number a fixed placeholder, so the signature keeps the same number
// of fields for both kinds of moment.
std::string signature_number(std::optional<double> value, std::string_view absent) {
  return value && std::isfinite(*value) ? format_plain_number(*value) : std::string(absent);
}

// The compare column's value at a row, as a magnitude in absolute mode.
struct CompareColumn {
  // Borrowed from the resident log and dereferenced without a test, so it must be non-null before
  // at() is called; compare_column and guard_interval_holds check that first.
  const ResidentColumn* column = nullptr;
  bool absolute = false;

  std::optional<double> at(std::uint64_t row) const {
    std::optional<double> v = value_at(*column, row);
    if (v && absolute) *v = std::abs(*v);
    return v;
  }
};

// An exact time returns that row's own value, even when it has none. Between rows the value is
// linear: 4 at 1000 and 6 at 2000 give 5 at 1500. Outside the log the nearest end's value is used
// if both rows next to that end have one.
std::optional<double> interpolated(const ResidentColumn& column, std::span<const double> times, double time) {
  if (!std::isfinite(time) || times.empty()) return std::nullopt;
  const auto exact = std::lower_bound(times.begin(), times.end(), time, total_order_less);
  if (exact != times.end() && *exact == time) return value_at(column, static_cast<std::uint64_t>(exact - times.begin()));
  const auto after = std::upper_bound(times.begin(), times.end(), time, total_order_less);
  // Past the last time the index is held at the last row, so the pair becomes the last two rows
  // and the clamped fraction of 1 yields the last value. Before the first time both indexes are 0.
  const std::size_t upper = std::min<std::size_t>(static_cast<std::size_t>(after - times.begin()), times.size() - 1);
  const std::size_t lower = upper == 0 ? 0 : upper - 1;
  if (lower == upper) return value_at(column, upper);
  const double tl = times[lower], tu = times[upper];
  // Keeps the division below away from equal or non-finite times; the lower row answers alone.
  if (!std::isfinite(tl) || !std::isfinite(tu) || !(tl < tu)) return value_at(column, lower);
  const std::optional<double> vl = value_at(column, lower), vu = value_at(column, upper);
  if (vl && vu) return *vl + (*vu - *vl) * std::clamp((time - tl) / (tu - tl), 0.0, 1.0);
  // With a gap on one side the other row's value is taken as it stands; with gaps on both sides
  // the result is empty.
  return vl ? vl : vu;
}

// Interpolates the signed values and takes the magnitude afterwards: halfway between -4 and 2
// gives 1. Averaging the two magnitudes would give 3.
std::optional<double> compare_value_at_time(const CompareColumn& c, std::span<const double> times, double time) {
  std::optional<double> v = interpolated(*c.column, times, time);
  if (v && c.absolute) *v = std::abs(*v);
  return v;
}

// True when the compared value stays strictly on one side of the threshold over the whole
// interval. The two ends are interpolated and the rows between them are read directly.
bool guard_holds(const CompareColumn& c, std::span<const double> times, double from, double to, double threshold,
                 std::string_view side) {
  if (!std::isfinite(from) || !std::isfinite(to) || !(from < to) || times.empty()) return false;
  if (!std::isfinite(times.front()) || !std::isfinite(times.back())) return false;
  // An interval that reaches beyond the log fails, since the value there is unknown. A moment 3 s
  // after the first row therefore can't satisfy a 5 s guard before it.
  if (from < times.front() || to > times.back()) return false;
  const std::optional<double> at_from = compare_value_at_time(c, times, from);
  const std::optional<double> at_to = compare_value_at_time(c, times, to);
  if (!at_from || !at_to || !value_on_side(*at_from, threshold, side) || !value_on_side(*at_to, threshold, side)) {
    return false;
  }
  const std::size_t end = lower_bound_time(times, to);
  for (std::size_t i = lower_bound_time(times, from); i < end; ++i) {
    const double t = times[i];
    // Strict on both sides, because the values at the two ends were already tested through
    // interpolation.
    if (!std::isfinite(t) || !(from < t && t < to)) continue;
    const std::optional<double> v = c.at(i);
    // A row without a value breaks the guard just like a row on the wrong side.
    if (!v || !value_on_side(*v, threshold, side)) return false;
  }
  return true;
}

// Both guard intervals around a moment that went from `before` to `after`.
bool guards_pass(const CompareColumn& c, std::span<const double> times, const SpecialMomentDefinition& d,
                 double start_time, double start_level, double end_time, double end_level, bool rising) {
  if (!d.guard_enabled) return true;
  // A rising moment must come from below its start level and stay above its end level; a falling
  // one is the mirror image.
  const std::string_view before = rising ? "below" : "above";
  const std::string_view after = rising ? "above" : "below";
  // A length of 0 switches this side off. Lengths are seconds and times milliseconds, and the
  // interval stops 1 ms before the moment, where the value equals the level and would fail the
  // strict side test.
  if (d.guard_before_sec > 0 &&
      !guard_holds(c, times, start_time - d.guard_before_sec * 1000, start_time - 1, start_level, before)) {
    return false;
  }
  // Starts 1 ms after the moment for the same reason: with 2 s and an end at 10000, the checked
  // interval is 10001 to 12000.
  if (d.guard_after_sec > 0 &&
      !guard_holds(c, times, end_time + 1, end_time + d.guard_after_sec * 1000, end_level, after)) {
    return false;
  }
  return true;
}

// Relies on the "values" object that build_special_moment_event inserts, as the lookup isn't
// tested. The reference points into the event, so writes must come before the event is moved into
// the result list.
json::Object& values_of(json::Value& event) { return event.as_object().find("values")->as_object(); }

std::optional<CompareColumn> compare_column(const ResidentLog& log, std::span<const double> times,
                                            const SpecialMomentDefinition& d) {
  const ResidentColumn* column = resolve_value_column(log, d.compare_key, std::nullopt);
  // A crossing needs a pair of rows, so fewer than two times counts as nothing to detect, the same
  // as a missing column.
  if (column == nullptr || times.size() < 2) return std::nullopt;
  return CompareColumn{column, d.compare_mode == "absolute"};
}

// One passage through a travel level: `high` tells which of the two levels was passed, `rising` in
// which direction.
struct MomentCrossing {
  bool high = false;
  bool rising = false;
  double time = 0;
};

// A travel that has left its start level and not yet reached the other. The index is that of the
// row that completed the start crossing, which lies at or after start_time.
struct PendingTravel {
  bool rising = false;
  double start_time = 0;
  std::uint64_t start_index = 0;
  double start_level = 0;
  double end_level = 0;
};

}  // namespace

// Yields nothing for a blank metric key or for a travel without two distinct levels and a timeout.
// Other bad settings fall back to defaults, so one mistyped option doesn't lose the definition.
std::optional<SpecialMomentDefinition> resolve_special_moment_definition(const SpecialMomentDefinitionConfig& config,
                                                                         std::size_t position) {
  const std::string_view metric = trim(config.metric_key);
  if (metric.empty()) return std::nullopt;
  SpecialMomentDefinition d;
  d.metric_key = ascii_lower(metric);
  d.id = normalized_id(config.id, position);
  d.kind = ascii_iequals(trim(config.kind), "travel") ? "travel" : "threshold";
  d.compare_mode = moment_one_of(config.compare_mode, {"absolute", "normal"}, "original");
  d.direction = moment_one_of(config.direction, {"rising", "falling"}, "either");
  d.travel_direction = moment_one_of(config.travel_direction, {"rising", "falling"}, "either");
  // Needs the mode and the lowercased metric key from the lines above.
  d.compare_key = compare_key_of(config.compare_key, d.compare_mode, d.metric_key);
  const std::string_view given_metric_label = trim(config.metric_label);
  d.metric_label = given_metric_label.empty() ? generated_metric_label(d.metric_key) : std::string(given_metric_label);
  d.unit_label = std::string(trim(config.unit_label));
  d.threshold = config.threshold && std::isfinite(*config.threshold) ? *config.threshold : 0.0;
  d.start_value = finite_or_none(config.start_value);
  d.end_value = finite_or_none(config.end_value);
  // Left unset for a missing, zero, negative or non-finite timeout. A threshold moment can do
  // without it; a travel is dropped below.
  if (config.timeout_sec && *config.timeout_sec > 0 && std::isfinite(*config.timeout_sec)) {
    d.timeout_sec = std::clamp(*config.timeout_sec, kMinTimeoutSec, kMaxTimeoutSec);
  }
  if (d.kind == "travel") {
    if (!d.start_value || !d.end_value || !d.timeout_sec || std::abs(*d.start_value - *d.end_value) <= kLevelEpsilon) {
      return std::nullopt;
    }
    // Orders the levels along the requested direction: "falling" with 2 and 8 becomes 8 to 2. With
    // "either" the configured order is kept.
    if ((d.travel_direction == "falling" && *d.start_value < *d.end_value) ||
        (d.travel_direction == "rising" && *d.start_value > *d.end_value)) {
      std::swap(d.start_value, d.end_value);
    }
  }
  // Stands for a missing level; format_definition_value turns it into "0" unless a display text
  // was given.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  d.threshold_display = format_definition_value(config.threshold_display, d.threshold);
  d.start_value_display = format_definition_value(config.start_value_display, d.start_value.value_or(nan));
  d.end_value_display = format_definition_value(config.end_value_display, d.end_value.value_or(nan));
  const std::string_view given_label = trim(config.label);
  if (!given_label.empty()) {
    d.label = std::string(given_label);
  } else {
    const std::string base = d.metric_label + (d.compare_mode == "absolute" ? " abs" : "");
    if (d.kind == "threshold") {
      // The symbol carries the direction: a metric labelled "Boat Speed" with threshold text "6.5"
      // becomes "Boat Speed>6.5 cross" when rising, with "<" when falling and "@" for either.
      const std::string_view symbol = d.direction == "rising" ? ">" : d.direction == "falling" ? "<" : "@";
      d.label = base + std::string(symbol) + d.threshold_display + " cross";
    } else {
      const std::string_view arrow = d.travel_direction == "either" ? "<->" : "->";
      d.label = base + " " + d.start_value_display + std::string(arrow) + d.end_value_display + " travel";
    }
  }
  const std::string_view given_short = trim(config.short_label);
  d.short_label = given_short.empty() ? d.label : std::string(given_short);
  // The empty fallback marks "not given or not recognised" and leads to the inference from the key
  // below.
  d.wind_dependency = moment_one_of(config.wind_dependency, {"stable", "dependent"}, "");
  if (d.wind_dependency.empty()) {
    // Judged by the compared key, not the metric's. "vmg_windward" is dependent in original mode,
    // but in absolute mode it compares "vmg" by default and is stable.
    const std::string& k = d.compare_key;
    const bool dependent = k.find("_ww_") != std::string::npos || k.find("_lw_") != std::string::npos ||
                           k.ends_with("_windward");
    d.wind_dependency = dependent ? "dependent" : "stable";
  }
  d.type = std::string(kTypePrefix) + d.id;
  d.pre_sec = window_sec(config.pre_sec);
  d.post_sec = window_sec(config.post_sec);
  d.guard_before_sec = window_sec(config.guard_before_sec);
  d.guard_after_sec = window_sec(config.guard_after_sec);
  d.enabled = config.enabled;
  d.guard_enabled = config.guard_enabled;
  // Built last, because it copies fields set above.
  d.type_spec = type_spec_of(d);
  return d;
}

// Keeps the order of the configuration. Ids are unique in the result, and the first valid
// definition with an id wins, even if it is disabled.
std::vector<SpecialMomentDefinition> resolve_special_moment_definitions(
    std::span<const SpecialMomentDefinitionConfig> configs) {
  std::vector<SpecialMomentDefinition> out;
  std::set<std::string> taken;
  for (std::size_t i = 0; i < configs.size(); ++i) {
    // The index passed is the place in the configuration, so a generated id doesn't shift when an
    // earlier entry is dropped.
    std::optional<SpecialMomentDefinition> d = resolve_special_moment_definition(configs[i], i);
    // The test of `d` comes first, so a rejected entry doesn't reserve an id.
    if (d && taken.insert(d->id).second) out.push_back(std::move(*d));
  }
  return out;
}

// A given display text is used as it stands. Otherwise values from 100 up in magnitude are rounded
// to one decimal and smaller ones to two: 123.46 becomes 123.5 and 6.504 becomes 6.5.
std::string format_definition_value(std::string_view display, double value) {
  const std::string_view given = trim(display);
  if (!given.empty()) return std::string(given);
  if (!std::isfinite(value)) return "0";
  const int decimals = std::abs(value) >= 100 ? 1 : 2;
  const double scale = decimals == 1 ? 10.0 : 100.0;
  const double rounded = round_half_away(value * scale) / scale;
  // Tested on the rounded value, so 6.999 is written as the whole number 7.
  if (std::abs(rounded - std::round(rounded)) <= kLevelEpsilon) {
    return format_numeric_presentation(std::round(rounded), 0, true);
  }
  // Whole numbers have already returned, so trimming zeros stops at a non-zero decimal and doesn't
  // reach the integer digits: "2.50" becomes "2.5".
  std::string text = format_numeric_presentation(rounded, static_cast<std::uint64_t>(decimals), true);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

// Builds one text key from the definitions of one wind dependency. Disabled definitions take part
// with a 0 in their third field, so switching one on or off changes the key.
std::string special_moment_signature(std::span<const SpecialMomentDefinition> definitions,
                                     std::string_view wind_dependency) {
  std::vector<std::string> lines;
  for (const SpecialMomentDefinition& d : definitions) {
    if (d.wind_dependency != wind_dependency) continue;
    // Position gives each field its meaning, so absent numbers are written as placeholders and not
    // left out. Reordering the entries changes every non-empty key.
    const std::string fields[] = {d.id,
                                  d.kind,
                                  d.enabled ? "1" : "0",
                                  d.metric_key,
                                  d.compare_mode,
                                  d.direction,
                                  d.travel_direction,
                                  format_plain_number(d.threshold),
                                  signature_number(d.start_value, "-"),
                                  signature_number(d.end_value, "-"),
                                  signature_number(d.timeout_sec, "0"),
                                  format_plain_number(d.pre_sec),
                                  format_plain_number(d.post_sec),
                                  d.guard_enabled ? "1" : "0",
                                  format_plain_number(d.guard_before_sec),
                                  format_plain_number(d.guard_after_sec),
                                  d.wind_dependency};
    std::string line = fields[0];
    for (std::size_t k = 1; k < std::size(fields); ++k) line += ":" + fields[k];
    lines.push_back(std::move(line));
  }
  // Sorting makes the key independent of the order in which definitions are configured.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& line : lines) {
    if (!out.empty()) out.push_back('|');
    out += line;
  }
  return out;
}

// Strict on both sides: a value equal to the threshold is neither above nor below. Non-finite
// input and any other side name give false.
bool value_on_side(double value, double threshold, std::string_view side) {
  if (!std::isfinite(value) || !std::isfinite(threshold)) return false;
  if (side == "below") return value < threshold;
  if (side == "above") return value > threshold;
  return false;
}

// Linear between the two samples: 4 at 1000 and 8 at 2000 pass level 5 at 1250. The clamp keeps
// the answer within ta..tb; NaN reports bad input or times that don't increase, and the caller
// must handle it.
double crossing_time(double ta, double va, double tb, double vb, double level) {
  if (!std::isfinite(ta) || !std::isfinite(tb) || !std::isfinite(va) || !std::isfinite(vb) || !(ta < tb)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (std::abs(vb - va) <= kLevelEpsilon) return ta;
  return ta + (tb - ta) * std::clamp((level - va) / (vb - va), 0.0, 1.0);
}

// Index of the first row at or after `time`, or the size when there is none. The search is binary,
// so the finite times below `time` must form a prefix of the list.
std::size_t lower_bound_time(std::span<const double> times, double time) {
  const auto at = std::partition_point(times.begin(), times.end(),
                                       [&](double t) { return std::isfinite(t) && t < time; });
  return static_cast<std::size_t>(at - times.begin());
}

// Gives the signed value of any key; no definition is involved, so absolute mode doesn't apply
// here.
std::optional<double> value_at_time(const ResidentLog& log, std::span<const double> times, std::string_view key,
                                    double time) {
  const ResidentColumn* column = resolve_value_column(log, key, std::nullopt);
  if (column == nullptr) return std::nullopt;
  return interpolated(*column, times, time);
}

// Runs the detectors' interval test for one definition's compared column and mode. It doesn't look
// at guard_enabled; a missing column counts as not holding.
bool guard_interval_holds(const ResidentLog& log, std::span<const double> times,
                          const SpecialMomentDefinition& definition, double from, double to, double threshold,
                          std::string_view side) {
  const ResidentColumn* column = resolve_value_column(log, definition.compare_key, std::nullopt);
  if (column == nullptr) return false;
  return guard_holds({column, definition.compare_mode == "absolute"}, times, from, to, threshold, side);
}

// Builds the part that both kinds of moment share; the detectors add the rest. A definition with
// 10 s on both sides and a moment at 60000 gets a window from 50000 to 70000.
json::Value build_special_moment_event(const SpecialMomentDefinition& d, double event_ts, std::uint64_t source_index,
                                       std::string_view transition_label) {
  json::Object o;
  o.insert("type", json::Value(d.type));
  o.insert("family", json::Value(kFamily));
  o.insert("label", json::Value(d.label));
  o.insert("transitionLabel", json::Value(transition_label));
  o.insert("eventTs", moment_number_or_null(event_ts));
  o.insert("htwTs", moment_number_or_null(event_ts));
  o.insert("sourceIndex", json::Value(source_index));
  const double start = event_ts - d.pre_sec * 1000, end = event_ts + d.post_sec * 1000;
  o.insert("windowStartTs", moment_number_or_null(start));
  o.insert("windowEndTs", moment_number_or_null(end));
  o.insert("maneuverStartTs", moment_number_or_null(start));
  o.insert("maneuverEndTs", moment_number_or_null(end));
  o.insert("specialMomentId", json::Value(d.id));
  o.insert("specialMomentKind", json::Value(d.kind));
  o.insert("specialMomentMetricKey", json::Value(d.metric_key));
  o.insert("specialMomentCompareKey", json::Value(d.compare_key));
  o.insert("specialMomentCompareMode", json::Value(d.compare_mode));
  // The configured direction, which may be "either". A travel event also gets the direction found,
  // under specialMomentDetectedDirection.
  o.insert("specialMomentDirection", json::Value(d.kind == "travel" ? d.travel_direction : d.direction));
  o.insert("specialMomentWindDependency", json::Value(d.wind_dependency));
  o.insert("specialMomentGuardEnabled", json::Value(d.guard_enabled));
  o.insert("specialMomentGuardBeforeSec", moment_number_or_null(d.guard_before_sec));
  o.insert("specialMomentGuardAfterSec", moment_number_or_null(d.guard_after_sec));
  o.insert("typeSpec", d.type_spec);
  // Left empty for the detectors, which reach it through values_of.
  o.insert("values", json::Value(json::Object{}));
  return json::Value(std::move(o));
}

// Follows the side of the threshold from row to row and reports a moment where the side changes.
// With threshold 5, the values 4, 5, 6 make one moment, and 4, 5, 4 none.
std::vector<json::Value> detect_threshold_moments(const ResidentLog& log, std::span<const double> times,
                                                  const SpecialMomentDefinition& d) {
  std::vector<json::Value> events;
  const std::optional<CompareColumn> c = compare_column(log, times, d);
  if (!c) return events;
  struct Sample {
    double t = 0, v = 0;
    int side = 0;
  };
  std::optional<Sample> previous;
  for (std::size_t i = 0; i < times.size(); ++i) {
    const double t = times[i];
    if (!std::isfinite(t)) continue;
    const std::optional<double> v = c->at(i);
    if (!v) continue;
    const double difference = *v - d.threshold;
    // A row exactly on the threshold has no side and is passed over, so `previous` stays at the
    // last row off it. For 4, 5, 6 at 0, 1000, 2000 the crossing is interpolated from 0 to 2000
    // and lands on 1000.
    if (difference == 0) continue;
    const Sample current{t, *v, difference > 0 ? 1 : -1};
    if (!previous || previous->side == current.side) {
      // Moving forward on the same side keeps the later interpolation between the two rows closest
      // to the crossing.
      previous = current;
      continue;
    }
    const bool rising = current.side > 0;
    if (d.direction != "either" && (d.direction == "rising") != rising) {
      // An unwanted direction still changes the side; without this update the next wanted crossing
      // would be seen as staying where it was.
      previous = current;
      continue;
    }
    double at = crossing_time(previous->t, previous->v, t, *v, d.threshold);
    // Two rows can share a timestamp, for which crossing_time gives NaN; the moment is then put at
    // the current row.
    if (!std::isfinite(at)) at = t;
    // Done before the guards, so that a crossing they reject isn't examined again with the next
    // row.
    previous = current;
    if (!guards_pass(*c, times, d, at, d.threshold, at, d.threshold, rising)) continue;
    const std::optional<double> value = compare_value_at_time(*c, times, at);
    // The source index is the row after the crossing, while the event time may lie between two
    // rows.
    json::Value event = build_special_moment_event(d, at, i, d.label);
    json::Object& values = values_of(event);
    if (value && std::isfinite(*value)) values.insert(d.metric_key, json::Value(*value));
    values.insert("threshold", json::Value(d.threshold));
    events.push_back(std::move(event));
  }
  return events;
}

// Finds passages from one level to the other within the timeout. A first pass rules out logs that
// can't contain one; the second turns steps between rows into level crossings and feeds them to
// `process`.
std::vector<json::Value> detect_travel_moments(const ResidentLog& log, std::span<const double> times,
                                               const SpecialMomentDefinition& d) {
  std::vector<json::Value> events;
  const std::optional<CompareColumn> c = compare_column(log, times, d);
  if (!c || !d.start_value || !d.end_value || !d.timeout_sec) return events;
  const double low = std::min(*d.start_value, *d.end_value), high = std::max(*d.start_value, *d.end_value);

  std::optional<double> smallest, largest;
  for (std::size_t i = 0; i < times.size(); ++i) {
    if (!std::isfinite(times[i])) continue;
    const std::optional<double> v = c->at(i);
    if (!v) continue;
    smallest = smallest ? std::min(*smallest, *v) : *v;
    largest = largest ? std::max(*largest, *v) : *v;
  }
  if (!smallest) return events;
  // Mirrors the crossing tests in the loop below: a rise must start strictly under the low level
  // and may end exactly on the high one. A fall is the reverse.
  const bool can_rise = *smallest < low && *largest >= high;
  const bool can_fall = *smallest <= low && *largest > high;
  const bool possible = d.travel_direction == "rising"    ? can_rise
                        : d.travel_direction == "falling" ? can_fall
                                                          : (can_rise || can_fall);
  if (!possible) return events;

  // At least 1 ms, whatever timeout the definition passed in carries.
  const double timeout_ms = std::max(*d.timeout_sec * 1000, 1.0);
  const std::string transition =
      d.metric_label + " " + d.start_value_display + "->" + d.end_value_display + " travel";
  std::optional<PendingTravel> pending;
  const auto process = [&](const MomentCrossing& x, std::uint64_t index) {
    if (!std::isfinite(x.time)) return;
    // An expired start is dropped before the crossing is judged, so the same crossing can still
    // open a new travel below.
    if (pending && x.time - pending->start_time > timeout_ms) pending.reset();
    // The crossing completes the travel when it has the same direction and is at the far level: a
    // rise ends at the high level (both flags true), a fall at the low one (both false).
    if (pending && pending->rising == x.rising && pending->rising == x.high && x.time > pending->start_time) {
      const double duration = x.time - pending->start_time;
      if (duration <= timeout_ms && guards_pass(*c, times, d, pending->start_time, pending->start_level, x.time,
                                                pending->end_level, pending->rising)) {
        // The event sits at the start of the travel, with the row index of that start; the
        // completion time is added as a separate field.
        json::Value event = build_special_moment_event(d, pending->start_time, pending->start_index, transition);
        json::Object& o = event.as_object();
        o.insert("specialMomentStartValue", json::Value(pending->start_level));
        o.insert("specialMomentEndValue", json::Value(pending->end_level));
        o.insert("specialMomentTimeoutSec", json::Value(*d.timeout_sec));
        o.insert("specialMomentDetectedDirection", json::Value(pending->rising ? "rising" : "falling"));
        o.insert("specialMomentCompletionTs", json::Value(x.time));
        o.insert("specialMomentTravelDurationMs", json::Value(duration));
        const std::optional<double> value = compare_value_at_time(*c, times, pending->start_time);
        json::Object& values = values_of(event);
        if (value && std::isfinite(*value)) values.insert(d.metric_key, json::Value(*value));
        values.insert("traveldurationsec", json::Value(duration / 1000));
        values.insert("traveltimeoutsec", json::Value(*d.timeout_sec));
        events.push_back(std::move(event));
      }
      // Cleared also when the guards refuse the travel, so that a later crossing of the far level
      // can't complete it again.
      pending.reset();
      return;
    }
    // A new start replaces a pending one. Rising through the low level at 0 s, dropping back,
    // rising again at 5 s and reaching the high level at 8 s gives a travel of 3 s, not 8.
    if (!x.high && x.rising && d.travel_direction != "falling") {
      pending = PendingTravel{true, x.time, index, low, high};
    } else if (x.high && !x.rising && d.travel_direction != "rising") {
      pending = PendingTravel{false, x.time, index, high, low};
    }
  };

  std::optional<std::pair<double, double>> previous;
  for (std::size_t i = 0; i < times.size(); ++i) {
    const double tb = times[i];
    if (!std::isfinite(tb)) continue;
    const std::optional<double> value = c->at(i);
    if (!value) continue;
    const double vb = *value;
    if (previous) {
      const auto [ta, va] = *previous;
      if (vb > va) {
        // The low level goes first, so one step can both open and complete a rise. With levels 2
        // and 8, a step from 1 to 9 over 8000 ms starts at 1000 and ends at 7000.
        if (va < low && low <= vb) process({false, true, crossing_time(ta, va, tb, vb, low)}, i);
        // Landing exactly on a level counts as crossing it, and the next step, starting from that
        // level, doesn't count again.
        if (va < high && high <= vb) process({true, true, crossing_time(ta, va, tb, vb, high)}, i);
      } else if (vb < va) {
        // A fall meets the high level first, so the order of the two calls is reversed.
        if (va > high && high >= vb) process({true, false, crossing_time(ta, va, tb, vb, high)}, i);
        if (va > low && low >= vb) process({false, false, crossing_time(ta, va, tb, vb, low)}, i);
      }
    }
    previous = {tb, vb};
  }
  return events;
}

// Resolves the definitions, runs the detector for each enabled one and merges the events in time
// order. The state object groups the same events by wind dependency next to the keys they belong
// to.
SpecialMomentDetectionResult detect_special_moments(const ResidentLog& log, std::span<const double> times,
                                           std::span<const SpecialMomentDefinitionConfig> configs, double wind_deg) {
  SpecialMomentDetectionResult result;
  // Counts the raw entries, including those that are rejected or duplicated; enabled_count covers
  // the resolved ones.
  result.configured_count = configs.size();
  const std::vector<SpecialMomentDefinition> definitions = resolve_special_moment_definitions(configs);
  for (const SpecialMomentDefinition& d : definitions) result.enabled_count += d.enabled ? 1 : 0;
  const std::string stable_key = special_moment_signature(definitions, "stable");
  // Only this key carries the wind, written by the two-decimal formatter, so a change of wind
  // leaves the stable key as it was.
  const std::string dependent_key = special_moment_signature(definitions, "dependent") + "|w:" +
                                    (std::isfinite(wind_deg) ? format_numeric_presentation(wind_deg, 2, false) : "na");
  for (const SpecialMomentDefinition& d : definitions) {
    if (!d.enabled) continue;
    result.type_specs[d.type] = d.type_spec;
    std::vector<json::Value> found =
        d.kind == "travel" ? detect_travel_moments(log, times, d) : detect_threshold_moments(log, times, d);
    result.counts_by_kind[d.kind] += found.size();
    // Copies the events; it must come before `found` is moved into events_by_type on the next
    // line.
    result.events.insert(result.events.end(), found.begin(), found.end());
    result.events_by_type[d.type] = std::move(found);
  }
  const auto time_of = [](const json::Value& e) {
    double t = std::numeric_limits<double>::quiet_NaN();
    const json::Value* v = e.find("eventTs");
    if (v == nullptr || !v->is_number() || !v->to_double(t)) return std::numeric_limits<double>::quiet_NaN();
    return t;
  };
  const auto type_of = [](const json::Value& e) {
    const json::Value* v = e.find("type");
    return v != nullptr && v->is_string() ? std::string_view(v->as_string()) : std::string_view();
  };
  // Events at the same time are ordered by type, and those equal in both keep the order in which
  // they were found.
  std::stable_sort(result.events.begin(), result.events.end(), [&](const json::Value& a, const json::Value& b) {
    const double ta = time_of(a), tb = time_of(b);
    // NaN after every number, whatever its sign bit.
    if (std::isnan(ta) != std::isnan(tb)) return std::isnan(tb);
    if (const int c = std::isnan(ta) ? 0 : compare_total(ta, tb); c != 0) return c < 0;
    return type_of(a) < type_of(b);
  });
  // With no enabled definition the state keeps its initial value.
  if (result.enabled_count > 0) {
    json::Object stable, dependent;
    for (const auto& [type, events] : result.events_by_type) {
      // Events of one type come from one definition, so the first one speaks for all. A type
      // without events is listed under the stable ones.
      const json::Value* dependency = events.empty() ? nullptr : events.front().find("specialMomentWindDependency");
      const bool is_dependent = dependency != nullptr && dependency->is_string() && dependency->as_string() == "dependent";
      (is_dependent ? dependent : stable).insert(type, json::Value(json::Array(events.begin(), events.end())));
    }
    json::Object state;
    state.insert("stableKey", json::Value(stable_key));
    state.insert("dependentKey", json::Value(dependent_key));
    state.insert("stableEventsByType", json::Value(std::move(stable)));
    state.insert("dependentEventsByType", json::Value(std::move(dependent)));
    result.state = json::Value(std::move(state));
  }
  return result;
}

}  // namespace bw::core
