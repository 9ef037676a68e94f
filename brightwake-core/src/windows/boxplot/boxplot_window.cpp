// The boxplot window's build: one pass reads and converts every (log, metric) sample list and pools
// the angles of each circular metric, a second pass turns each list into its statistics on the
// metric's common circular scale.
#include "brightwake/core/windows/boxplot/boxplot_window.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "brightwake/core/columns/value_key.h"
#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/numeric/statistics.h"
#include "brightwake/core/session/committed_selection.h"
#include "brightwake/core/windows/metric_conversion.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/core/windows/window_samples.h"
#include "brightwake/core/windows/window_shared.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Computes box, whisker, median and average values for each visible log and requested metric. A
// request is first reduced to a BoxplotRequestCheck, and later steps use its cleaned values.
// Samples are read in parallel into per-item results, which are then merged one after another into
// the `recorded` map. Linear metrics are summarised at once; bearings must wait until all logs are
// pooled, because their boxes share one origin per metric. The rows are then assembled from the
// map, sorted, and used to order the logs of each metric.
constexpr double kTurnDegrees = 360.0;
constexpr double kLeastPercent = 0.0;
constexpr double kMostPercent = 100.0;

// The samples of one (log, metric): the column actually read and the converted values, or the
// statistic already taken from the sorted samples.
struct RecordedSamples {
  std::string column_key;
  std::vector<double> values;
  BoxplotStatistic statistic;  // of the values, on the metric's circular scale
  CircularSummary summary;     // of the recorded angles, for a 360-degree metric with samples
  bool summarized = false;     // the statistic is taken; the values are not kept
};

// The comparison is exact, including letter case, so "ASC" does not match "asc".
bool one_of(std::string_view text, std::initializer_list<std::string_view> accepted) {
  return std::find(accepted.begin(), accepted.end(), text) != accepted.end();
}

// NaN is passed on unchanged and infinity becomes 0 or 100. The validation reports both through
// its separate check for finite values.
double clamp_percent(double p) { return std::isnan(p) ? p : std::clamp(p, kLeastPercent, kMostPercent); }

// The statistic of ascending samples, each taken times `factor` (positive, so the order holds).
template <class Float>
BoxplotStatistic statistic_of_sorted(std::string_view key, std::string_view column_key, std::span<const Float> v,
                                     double factor, const BoxplotRequestCheck& check, bool is_bearing) {
  // Scales a sample when it is read, so the sorted samples need neither a converted copy nor a
  // change in place.
  const auto at = [&](std::size_t i) { return static_cast<double>(v[i]) * factor; };
  double sum = 0;
  for (std::size_t i = 0; i < v.size(); ++i) sum += at(i);
  const double mean = sum / static_cast<double>(v.size());
  // Without samples the mean is 0 / 0, hence NaN. One NaN or infinite sample also makes the mean
  // non-finite, and the whole statistic is then given as empty.
  if (v.empty() || !std::isfinite(mean)) return empty_boxplot_statistic(key, column_key);
  BoxplotStatistic s;
  s.metric_key = std::string(key);
  s.display_key = std::string(column_key);
  s.count = v.size();
  // The order makes the first and last samples the extremes; with unsorted input these and the
  // percentiles would be wrong.
  s.minimum = at(0);
  s.maximum = at(v.size() - 1);
  s.box_minimum = percentile_of_sorted_at(v.size(), check.box_low_pct, at);
  s.box_maximum = percentile_of_sorted_at(v.size(), check.box_high_pct, at);
  s.median = percentile_of_sorted_at(v.size(), check.median_pct, at);
  s.whisker_minimum = percentile_of_sorted_at(v.size(), check.whisker_low_pct, at);
  s.whisker_maximum = percentile_of_sorted_at(v.size(), check.whisker_high_pct, at);
  // An arithmetic mean misleads for angles: 350 and 10 would average to 180. Bearings are left
  // without an average here, and the row pass fills it in from the circular summary.
  if (!is_bearing) s.average = mean;
  return s;
}

// The recorded values of a metric without an origin are sorted where they lie; angles are unwrapped
// into a copy, the recorded ones staying as they were for the circular mean.
BoxplotStatistic statistic_of(std::string_view key, RecordedSamples& recorded, std::optional<double> origin,
                              const BoxplotRequestCheck& check, bool is_bearing) {
  std::vector<double> unwrapped;
  if (origin) unwrapped = unwrap_around_origin(recorded.values, *origin);
  // Binds to the copy when there is an origin and to the recorded values otherwise, so the sort
  // below changes the recorded list only in the second case.
  std::vector<double>& v = origin ? unwrapped : recorded.values;
  sort_mostly_ascending(v);
  // The values were converted when they were read, so the factor is 1; another factor would
  // convert them twice.
  return statistic_of_sorted(key, recorded.column_key, std::span<const double>(v), 1.0, check, is_bearing);
}

}  // namespace

// Sets only the metric; the other settings keep the initial values of the type. When "vmg" is not
// among the requested keys, build_boxplot_window_payload falls back to the first key.
BoxplotSortConfiguration default_boxplot_sort_configuration() {
  BoxplotSortConfiguration sort;
  sort.metric_key = "vmg";
  return sort;
}

// Checks the request and produces its cleaned form in one go. All failures are gathered, and the
// other fields are filled even when some check fails, so a caller has to look at the diagnostics
// before using them.
BoxplotRequestCheck validate_boxplot_window_request(const BoxplotWindowRequest& request) {
  BoxplotRequestCheck out;
  WindowRequestChecks checks("boxplot_window");
  checks.check_contract(kBoxplotWindowRequestContract, request.contract_name, "Boxplot", kBoxplotWindowRequestVersion,
                        request.contract_version);
  checks.check_fleet_role_scope(request.fleet_role_scope);
  if (!parse_speed_unit(request.speed_unit)) checks.fail("boxplot_window_speed_unit", std::string(kSpeedUnitMessage));
  // Outer spaces are accepted here, so the build trims the text again before it uses it.
  if (!one_of(trim(request.bearing_reference), {"true", "magnetic"})) {
    checks.fail("boxplot_window_bearing_reference", "Bearing reference must be true or magnetic");
  }
  out.metric_keys = distinct_value_keys(request.metric_keys, kBoxplotMaximumMetrics);
  // The limit applies to the list returned by distinct_value_keys and not to the raw request.
  // Rejecting an empty list also lets the build rely on a first key.
  if (out.metric_keys.empty() || out.metric_keys.size() > kBoxplotMaximumMetrics) {
    checks.fail("boxplot_window_metric_keys", "Boxplot metricKeys must contain 1 to " +
                                                  std::to_string(kBoxplotMaximumMetrics) + " unique values");
  }
  const double percentiles[] = {request.box_low_pct, request.box_high_pct, request.whisker_low_pct,
                                request.whisker_high_pct, request.median_pct};
  // Tests the raw values, because clamping would turn an infinite percentile into a valid-looking
  // 0 or 100.
  if (!std::all_of(std::begin(percentiles), std::end(percentiles), [](double p) { return std::isfinite(p); })) {
    checks.fail("boxplot_window_percentiles", "Boxplot percentile values must be finite");
  }
  const BoxplotSortConfiguration& sort = request.sort;
  if (!one_of(sort.mode, {"each_section", "selected_metric"})) {
    checks.fail("boxplot_window_sort_mode", "Boxplot sort mode must be each_section or selected_metric");
  }
  if (!one_of(sort.statistic, {"median", "average", "box_size"})) {
    checks.fail("boxplot_window_sort_statistic", "Boxplot sort statistic must be median, average, or box_size");
  }
  if (!one_of(sort.direction, {"asc", "desc"})) {
    checks.fail("boxplot_window_sort_direction", "Boxplot sort direction must be asc or desc");
  }
  out.sort = sort;
  // The build compares this key with the requested metric keys by plain equality, so it is
  // normalised first.
  out.sort.metric_key = normalize_value_key(sort.metric_key);
  // Clamped first: std::minmax of temporaries would hand back references to them.
  const double box_a = clamp_percent(request.box_low_pct), box_b = clamp_percent(request.box_high_pct);
  const double whisker_a = clamp_percent(request.whisker_low_pct), whisker_b = clamp_percent(request.whisker_high_pct);
  // Reversed ends are swapped and not refused: 75 and 25 become 25 and 75. Box and whiskers are
  // ordered separately, so nothing here forces the whiskers to lie outside the box.
  out.box_low_pct = std::min(box_a, box_b);
  out.box_high_pct = std::max(box_a, box_b);
  out.whisker_low_pct = std::min(whisker_a, whisker_b);
  out.whisker_high_pct = std::max(whisker_a, whisker_b);
  out.median_pct = clamp_percent(request.median_pct);
  out.diagnostics = std::move(checks).take();
  return out;
}

// Sets only the two keys. Such an entry keeps a metric's place in a row when there is nothing to
// measure.
BoxplotStatistic empty_boxplot_statistic(std::string_view metric_key, std::string_view display_key) {
  BoxplotStatistic s;
  s.metric_key = std::string(metric_key);
  s.display_key = std::string(display_key);
  return s;
}

BoxplotMetric boxplot_metric_descriptor(const ResidentSession& session, std::string_view key,
                                        std::string_view speed_unit) {
  const ValueDefinition definition = window_value_definition(session, key);
  const WindowSpeedUnit unit = window_speed_unit(speed_unit);
  BoxplotMetric metric;
  describe_window_metric(metric, definition, key, unit);
  // The flag decides much of what follows: whether an origin is computed, how the average is
  // formed and whether sorting by this metric is possible.
  metric.is_bearing = definition.is360_degrees;
  return metric;
}

// Finds the value by which a row is ranked. A metric the row lacks, a statistic without a value
// and a non-finite result all give nullopt, so the comparison only meets finite numbers. The box
// size needs both ends: 12 and 20 give 8.
std::optional<double> boxplot_row_statistic(const BoxplotRow& row, const BoxplotSortConfiguration& sort) {
  const auto found = std::find_if(row.metrics.begin(), row.metrics.end(),
                                  [&](const BoxplotStatistic& s) { return s.metric_key == sort.metric_key; });
  if (found == row.metrics.end()) return std::nullopt;
  std::optional<double> value;
  if (sort.statistic == "box_size") {
    if (found->box_minimum && found->box_maximum) value = *found->box_maximum - *found->box_minimum;
  } else if (sort.statistic == "average") {
    value = found->average;
  } else if (sort.statistic == "median") {
    value = found->median;
  }
  if (value && !std::isfinite(*value)) return std::nullopt;
  return value;
}

// Orders rows by the chosen statistic, then by team, title and log id. Rows with a value come
// before rows without one in both directions: values 5, none and 7 sort descending as 7, 5, none.
// Equal values, two missing values and a disabled sort all go on to the names.
bool compare_boxplot_rows(const BoxplotRow& a, const BoxplotRow& b, const BoxplotSortConfiguration& sort) {
  if (sort.enabled) {
    const std::optional<double> va = boxplot_row_statistic(a, sort);
    const std::optional<double> vb = boxplot_row_statistic(b, sort);
    if (va && vb) {
      if (const int c = compare_total(*va, *vb); c != 0) return sort.direction == "asc" ? c < 0 : c > 0;
    } else if (va || vb) {
      return va.has_value();
    }
  }
  // Lower-cased text is compared, so names that differ only in case count as equal and the next
  // key decides.
  if (const std::string ta = to_lower(a.team_name), tb = to_lower(b.team_name); ta != tb) return ta < tb;
  if (const std::string ta = to_lower(a.title), tb = to_lower(b.title); ta != tb) return ta < tb;
  return a.log_id < b.log_id;
}

std::vector<std::string> ordered_log_ids_for_metric(const std::vector<BoxplotRow>& rows, std::string_view key,
                                                    const BoxplotSortConfiguration& sort) {
  BoxplotSortConfiguration section = sort;
  // In "each_section" mode each metric is ranked by its own values; in "selected_metric" mode all
  // sections share the ranking of the chosen metric.
  if (sort.mode != "selected_metric") section.metric_key = std::string(key);
  std::vector<const BoxplotRow*> order;
  order.reserve(rows.size());
  // Pointers are sorted instead of rows, which leaves the payload's order untouched and avoids
  // moving whole rows.
  for (const BoxplotRow& row : rows) order.push_back(&row);
  std::stable_sort(order.begin(), order.end(),
                   [&](const BoxplotRow* a, const BoxplotRow* b) { return compare_boxplot_rows(*a, *b, section); });
  std::vector<std::string> ids;
  ids.reserve(order.size());
  for (const BoxplotRow* row : order) ids.push_back(row->log_id);
  return ids;
}

std::vector<std::string> list_boxplot_metric_keys(const ResidentSession& session) {
  std::vector<std::string> keys = listed_value_keys(session);
  // Binary search needs the keys in ascending order, so both lookups must be finished before
  // anything is appended to the list.
  const auto listed = [&](std::string_view key) { return std::binary_search(keys.begin(), keys.end(), key); };
  const bool sog = listed("boat_speed_km_h_1") || listed("gps_sog_km_h_1");
  const bool vmg = listed("vmg_km_h_1");
  if (sog) keys.emplace_back("sog");
  if (vmg) keys.emplace_back("vmg");
  std::sort(keys.begin(), keys.end());
  // unique removes only neighbours that are equal, so the sort has to come first. The step matters
  // when "sog" or "vmg" was already listed.
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// Runs the passes in a fixed order: validate, hydrate, read, merge, find origins, take statistics,
// build rows, sort. A failed validation or hydration returns an error; a metric that one log lacks
// leads only to a warning and an empty entry.
Result<BoxplotWindowPayload, CoreError> build_boxplot_window_payload(ResidentSession& session,
                                                                     const BoxplotWindowRequest& request,
                                                                     Executor& executor) {
  BoxplotRequestCheck check = validate_boxplot_window_request(request);
  if (!check.diagnostics.empty()) return fail(std::move(check.diagnostics));
  const std::string_view speed_unit = window_speed_unit(request.speed_unit).unit;
  if (auto loaded = hydrate_window_columns(session, check.metric_keys); !loaded) return fail(std::move(loaded).error());
  const std::vector<std::string>& keys = check.metric_keys;
  BoxplotSortConfiguration& sort = check.sort;
  // The validated list has at least one key, so front() exists. The replacement is visible to the
  // caller through payload.sort.
  if (std::find(keys.begin(), keys.end(), sort.metric_key) == keys.end()) sort.metric_key = keys.front();

  BoxplotWindowPayload payload;
  payload.model_revision = session.revisions.model_revision;
  payload.selection_revision = session.revisions.selection_revision;
  payload.fleet_role_revision = request.fleet_role_scope.revision;
  payload.metric_keys = keys;
  payload.box_low_pct = check.box_low_pct;
  payload.box_high_pct = check.box_high_pct;
  payload.whisker_low_pct = check.whisker_low_pct;
  payload.whisker_high_pct = check.whisker_high_pct;
  payload.median_pct = check.median_pct;
  payload.open_log_count = session.log_order.size();
  std::vector<ValueDefinition> definitions;
  for (const std::string& key : keys) {
    payload.metrics.push_back(boxplot_metric_descriptor(session, key, speed_unit));
    definitions.push_back(window_value_definition(session, key));
  }
  const auto sort_metric = std::find_if(payload.metrics.begin(), payload.metrics.end(),
                                        [&](const BoxplotMetric& m) { return m.key == sort.metric_key; });
  if (sort_metric != payload.metrics.end() && sort_metric->is_bearing) {
    // Angles have no natural lowest or highest value. Switching the sort off here affects all
    // sections, which then follow team, title and log id.
    sort.enabled = false;
    payload.diagnostics.push_back(core_warning_with_detail(
        "boxplot_circular_sort_disabled", "Boxplot performance ordering is disabled for circular metric " + sort.metric_key));
  }

  // Sample pass: every (log, metric) list read and converted once, on the executor's parts; the
  // angles pooled per metric and the warnings kept in (log, metric) order.
  struct Item {
    const ResidentColumn* column;
    // Index shared by keys, definitions, payload.metrics, pools and origins; these lists must keep
    // the same order and length.
    std::size_t metric;
    std::uint64_t rows;
    MetricValueConversion conversion;
    // Each item keeps its own copy, because the list in the loop below is gone by the time the
    // workers run.
    std::vector<SampleRange> ranges;
    std::vector<SessionDiagnostic> warnings;
  };
  const std::vector<WindowLog> visible = visible_window_logs(session, request.fleet_role_scope);
  const std::string_view bearing_reference = trim(request.bearing_reference);
  std::vector<std::vector<double>> pools(keys.size());
  // A map keeps its elements where they are when others are inserted, so the pointers in `slots`
  // stay valid while it grows. A vector could move them.
  std::map<std::pair<std::string, std::size_t>, RecordedSamples> recorded;
  std::vector<Item> items;
  std::vector<RecordedSamples*> slots;
  for (const WindowLog& open : visible) {
    const ResidentLog& log = *open.log;
    if (log.length == 0) continue;
    const std::vector<SampleRange> ranges = selected_row_ranges(session, open.handle, log.length);
    const std::vector<MetricRowSpan> spans = row_spans_of_ranges(ranges);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const ValueDefinition& definition = definitions[i];
      const std::optional<WindowMetricColumn> column = resolve_window_range_scope(log, keys[i], definition.point_mode);
      // No slot is created in this case, and that absence is how the row pass recognises an
      // unavailable metric.
      if (!column) continue;
      BoxplotMetric& metric = payload.metrics[i];
      // The first log that reads another column decides the displayed key; once it differs from
      // the metric's key, later logs leave it alone.
      if (metric.display_key == metric.key && column->key != metric.key) metric.display_key = column->key;
      items.push_back({column->column, i, log.length,
                       prepare_metric_value_conversion(log, keys[i], definition, spans, speed_unit, bearing_reference),
                       ranges, {}});
      RecordedSamples& slot = recorded[{log.log_id, i}];
      slot.column_key = column->key;
      // slots[k] belongs to items[k], so the two vectors must always grow together.
      slots.push_back(&slot);
    }
  }
  // A log id open twice reads into one slot; the later read is the one kept, as in order. A speed
  // or other linear metric keeps only its statistic, taken from the sorted samples as they lie (a
  // positive factor keeps their order); directions keep their values for the pooled origin.
  std::vector<std::vector<double>> read(items.size());
  std::vector<std::optional<BoxplotStatistic>> taken(items.size());
  // Each task writes only read[k], taken[k] and the warnings of its own item, and the shared lists
  // are only read. This lets the tasks run in any order without a lock.
  run_window_items_with<SampleSortScratch>(executor, items.size(), [&](std::size_t k, SampleSortScratch& scratch) {
    Item& item = items[k];
    const SortedSamples sorted =
        sort_samples(*item.column, item.ranges, item.rows, definitions[item.metric].absolute, scratch);
    const double factor = item.conversion.speed_factor;
    // A factor of 0 or below would break the ascending order, and bearings still need the common
    // origin. Both go the longer way through copied values and a later sort.
    if (!item.conversion.is_bearing && factor > 0) {
      taken[k] = std::visit(
          [&](const auto v) { return statistic_of_sorted(keys[item.metric], slots[k]->column_key, v, factor, check, false); },
          sorted);
      return;
    }
    read[k] = std::visit([](const auto v) { return std::vector<double>(v.begin(), v.end()); }, sorted);
    convert_metric_values(item.conversion, read[k], item.warnings);
  });
  std::vector<SessionDiagnostic> conversion_warnings;
  // Merging runs on one thread and in item order, so pools, warnings and the slot kept for a
  // repeated log id do not depend on which task finished first.
  for (std::size_t k = 0; k < items.size(); ++k) {
    const std::size_t i = items[k].metric;
    // Has to come before the values are moved into the slot below, which leaves read[k] without
    // them.
    if (definitions[i].is360_degrees) pools[i].insert(pools[i].end(), read[k].begin(), read[k].end());
    conversion_warnings.insert(conversion_warnings.end(), std::make_move_iterator(items[k].warnings.begin()),
                               std::make_move_iterator(items[k].warnings.end()));
    slots[k]->summarized = taken[k].has_value();
    if (taken[k]) slots[k]->statistic = std::move(*taken[k]);
    slots[k]->values = std::move(read[k]);
  }
  std::vector<std::optional<double>> origins(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!payload.metrics[i].is_bearing) continue;
    // One origin for all logs puts their boxes on the same unwrapped scale. With an origin per
    // log, equal bearings could be drawn a full turn apart.
    origins[i] = circular_origin(pools[i]);
    payload.metrics[i].circular_origin_deg = origins[i];
    // The pooled angles are not needed any more, so their memory is released before the statistics
    // are taken.
    pools[i] = {};
  }

  // The statistics of the lists, on the executor's parts.
  std::vector<std::pair<const std::size_t, RecordedSamples*>> lists;
  for (auto& [at, samples] : recorded) {
    // The map yields each slot once, so no two tasks of the next step work on the same samples.
    if (!samples.summarized) lists.emplace_back(at.second, &samples);
  }
  run_window_items(executor, lists.size(), [&](std::size_t k) {
    const auto [i, samples] = lists[k];
    const bool is_bearing = payload.metrics[i].is_bearing;
    samples->statistic = statistic_of(keys[i], *samples, origins[i], check, is_bearing);
    // With an origin, statistic_of has sorted only its unwrapped copy, so the summary is taken
    // from the angles as recorded.
    if (samples->statistic.count > 0 && is_bearing) samples->summary = summarize_circular(samples->values);
  });

  // Row pass; short labels are unique over every log of the session, not only the rows.
  constexpr std::uint64_t kBoxplotLabelChars = 3;
  const std::map<std::string, std::string> short_labels =
      team_name_abbreviations(session, kBoxplotLabelChars, kBoxplotLabelChars);
  std::uint64_t unavailable = 0;
  for (const WindowLog& open : visible) {
    const ResidentLog& log = *open.log;
    // The same logs are skipped as in the sample pass. Otherwise a log without rows would be
    // reported as lacking every metric.
    if (log.length == 0) continue;
    BoxplotRow row;
    row.log_id = log.log_id;
    row.log_handle = open.handle;
    row.title = trimmed_or_default(log.metadata.log_name, "Unnamed");
    row.team_name = display_name_or_unnamed(log.metadata.team_name);
    const auto label = short_labels.find(row.team_name);
    // Labels are looked up by the displayed team name; a name without an abbreviation is shown in
    // full.
    row.short_label = label != short_labels.end() ? label->second : row.team_name;
    row.boat_number = log.metadata.boat_number;
    row.sailing_class = log.metadata.sailing_class;
    row.fleet_role = open.role;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const std::string& key = keys[i];
      const auto found = recorded.find({log.log_id, i});
      if (found == recorded.end()) {
        payload.diagnostics.push_back(
            core_warning_with_detail("boxplot_metric_unavailable", "Metric " + key + " is unavailable for log " + log.log_id));
        // The empty entry keeps row.metrics[i] in line with keys[i].
        row.metrics.push_back(empty_boxplot_statistic(key, key));
        ++unavailable;
        continue;
      }
      const bool is_bearing = payload.metrics[i].is_bearing;
      // Copied, not moved, because two open logs with the same id read the same slot.
      BoxplotStatistic statistic = found->second.statistic;
      payload.selected_sample_count = saturating_add_u64(payload.selected_sample_count, statistic.count);
      if (statistic.count > 0 && is_bearing) {
        const CircularSummary& summary = found->second.summary;
        // Samples exist but their directions cancel out, as with 0 and 180 degrees. The average
        // stays empty and a warning tells why.
        if (!summary.has_mean && summary.count > 0) {
          payload.diagnostics.push_back(core_warning_with_detail(
              "boxplot_circular_average_undefined", "Circular average for " + key + " is undefined for log " + log.log_id,
              log.log_id));
        } else if (summary.has_mean && origins[i]) {
          const double mean = wrap_degrees(summary.mean_deg);
          // Lifts the mean onto the scale of the box. With an origin of 300, a mean of 20 becomes
          // 380, while 320 stays as it is.
          statistic.average = mean < wrap_degrees(*origins[i]) ? mean + kTurnDegrees : mean;
        }
      }
      row.metrics.push_back(std::move(statistic));
    }
    payload.rows.push_back(std::move(row));
  }
  payload.visible_log_count = payload.rows.size();
  payload.unavailable_metric_count = unavailable;
  payload.diagnostics.insert(payload.diagnostics.end(), std::make_move_iterator(conversion_warnings.begin()),
                             std::make_move_iterator(conversion_warnings.end()));

  // Sorting waits until the rows are complete, as it reads their statistics. Being stable, it
  // keeps the session's order for rows that compare equal.
  std::stable_sort(payload.rows.begin(), payload.rows.end(),
                   [&](const BoxplotRow& a, const BoxplotRow& b) { return compare_boxplot_rows(a, b, sort); });
  for (BoxplotMetric& metric : payload.metrics) metric.ordered_log_ids = ordered_log_ids_for_metric(payload.rows, metric.key, sort);

  if (session.log_order.empty()) {
    payload.empty_reason = "no_open_logs";
  } else if (payload.rows.empty()) {
    payload.empty_reason = "no_visible_logs";
  } else if (payload.selected_sample_count == 0) {
    // Counts the row and metric pairs and stops at the largest value instead of wrapping round.
    // For 3 rows and 2 keys there are 6 pairs: 6 unavailable ones give "value_unavailable", 5 give
    // "no_selected_samples".
    const std::uint64_t cells = payload.rows.size() > UINT64_MAX / keys.size() ? UINT64_MAX : payload.rows.size() * keys.size();
    payload.empty_reason = unavailable == cells ? "value_unavailable" : "no_selected_samples";
  }
  // `sort` is moved from here, so this must stay after the last ordering that uses it.
  payload.sort = std::move(sort);
  payload.available_metric_keys = list_boxplot_metric_keys(session);
  return payload;
}

}  // namespace bw::core
