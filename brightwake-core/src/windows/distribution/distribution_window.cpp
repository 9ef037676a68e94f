// The distribution window's build. The raw samples of the visible logs are read once per metric,
// model, selection and set of visible logs and kept in the session; units, bearings, crop,
// bandwidths and densities are worked out anew on every request.
#include "brightwake/core/windows/distribution/distribution_window.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/statistics.h"
#include "brightwake/core/session/committed_selection.h"
#include "brightwake/core/windows/metric_conversion.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/core/windows/window_samples.h"
#include "brightwake/core/windows/window_shared.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

namespace {

// Bandwidth rule of thumb: 1.06 σ n^(-1/5).
constexpr double kSilvermanFactor = 1.06;
// The shrinking with sample count: 32 samples give 32^(-0.2) = 0.5, so a deviation of 2 yields a
// bandwidth of 1.06 * 2 * 0.5 = 1.06.
constexpr double kSilvermanExponent = -0.2;
// Fallback bandwidth and the least bandwidth: the domain's width divided by these (divided, not
// multiplied by a reciprocal, which is off in the last bit for widths such as 3).
constexpr double kFallbackBandwidthDivisor = 80.0;
// For a full turn of 360 the fallback is 360 / 80 = 4.5 and the least bandwidth 360 / 1000 = 0.36.
constexpr double kLeastBandwidthDivisor = 1000.0;
// Grid points when the data cannot choose them.
constexpr std::uint64_t kGridPointsWithoutDomain = 200;
// Widening of a domain whose two ends meet: a share of the value, at least the floor; the zero pad.
constexpr double kEqualEndsPadShare = 0.01;
// The floor takes over once the value's magnitude falls below 0.0001, where one percent of it
// would be less than 1e-6.
constexpr double kEqualEndsPadFloor = 1e-6;
// A share of zero is zero, so a domain sitting at zero gets this fixed pad instead and becomes
// -0.5 to 0.5.
constexpr double kZeroEndsPad = 0.5;
// Bearings get one whole turn as their domain, whatever the crop percentages say.
constexpr double kBearingDomainWidth = 360.0;

// Builds the part that is kept between requests. The result may depend only on what the builder
// compares before reusing it: metric key, model revision, selection revision and the set of
// visible logs. Anything else that a request can change, such as unit, bearing reference or crop,
// must stay out of here, or a later request would be answered with an earlier request's choice.
std::shared_ptr<const PreparedDistribution> prepare_distribution(const ResidentSession& session,
                                                                 const std::string& key,
                                                                 const ValueDefinition& definition,
                                                                 const std::vector<WindowLog>& visible,
                                                                 std::vector<std::string> visible_ids,
                                                                 Executor& executor) {
  auto prepared = std::make_shared<PreparedDistribution>();
  prepared->metric_key = key;
  prepared->model_revision = session.revisions.model_revision;
  prepared->selection_revision = session.revisions.selection_revision;
  prepared->visible_log_ids = std::move(visible_ids);
  prepared->display_key = key;
  // The logs with the metric, their samples collected on the executor's parts.
  struct Read {
    // Points into the caller's `visible`, which must stay unchanged while `reads` is in use.
    const WindowLog* open;
    const ResidentColumn* column;
    std::vector<SampleRange> ranges;
    std::vector<double> samples;
  };
  std::vector<Read> reads;
  for (const WindowLog& open : visible) {
    const ResidentLog& log = *open.log;
    // A log without rows is left out before any counting, so it affects neither the visible log
    // count nor the unavailable one.
    if (log.length == 0) continue;
    ++prepared->logs_with_rows;
    const std::optional<WindowMetricColumn> column = resolve_window_range_scope(log, key, definition.point_mode);
    if (!column) {
      // The log still counts as one with rows. If that holds for each log with rows, metric_logs
      // stays 0 and the empty reason becomes "value_unavailable".
      ++prepared->unavailable_logs;
      continue;
    }
    ++prepared->metric_logs;
    // The first log that resolves to another column decides the display key. After that the first
    // test fails, so later logs leave it as it is.
    if (prepared->display_key == key && column->key != key) prepared->display_key = column->key;
    // The row ranges are worked out here, one log after another; only the reading of samples is
    // handed to the executor.
    reads.push_back({&open, column->column, selected_row_ranges(session, open.handle, log.length), {}});
  }
  // Each item writes to its own entry of `reads`, and the vector no longer grows at this point, so
  // the items need no lock between them.
  run_window_items(executor, reads.size(), [&](std::size_t i) {
    Read& read = reads[i];
    // definition.absolute enters at this step, so it is part of the kept samples. Unit and bearing
    // reference are applied later, on a copy.
    read.samples = collect_sorted_samples(*read.column, read.ranges, read.open->log->length, definition.absolute);
  });
  // Gathered in the order of `reads`, not in the order in which the parts finished, so the series
  // order does not vary between runs. A log whose selection yields no samples gets no series but
  // remains in metric_logs, which is how "no_selected_samples" is told apart from
  // "value_unavailable".
  for (Read& read : reads) {
    if (read.samples.empty()) continue;
    const ResidentLog& log = *read.open->log;
    // The row spans are kept beside the samples because the later conversion takes them as input,
    // and the ranges they come from end with this function.
    prepared->series.push_back({log.log_id, read.open->handle, trimmed_or_default(log.metadata.log_name, "Unnamed"),
                                display_name_or_unnamed(log.metadata.team_name), log.metadata.boat_number,
                                std::move(read.samples), row_spans_of_ranges(read.ranges)});
  }
  return prepared;
}

// The series' samples in the requested unit and bearing reference, ascending: the kept samples
// themselves when neither changes them, else converted into `storage`.
std::span<const double> converted_samples(const ResidentSession& session, const PreparedDistributionSeries& series,
                                          const std::string& key, const ValueDefinition& definition,
                                          const DistributionWindowRequest& request, std::string_view speed_unit,
                                          std::vector<double>& storage, std::vector<SessionDiagnostic>& warnings) {
  // The series holds a handle, not a pointer, so the log is looked up anew on each request. If it
  // is not found the span is empty; the series then adds nothing to the pooled count and is
  // dropped at the crop.
  const ResidentLog* log = session.log_for_handle(series.log_handle);
  if (log == nullptr) return {};
  MetricValueConversion conversion = prepare_metric_value_conversion(
      *log, key, definition, series.spans, speed_unit, trim(request.bearing_reference));
  // The kept samples are finite and ascending, and a positive factor keeps them so.
  if (!conversion.is_bearing && conversion.speed_factor == 1.0) return series.samples;
  // The prepared series is const and shared with later requests, so the conversion works on a
  // copy. Converting in place would apply the factor again on each request.
  storage = series.samples;
  convert_metric_values(conversion, storage, warnings);
  // A change of reference can carry some bearings past north and break the order: 350 and 355
  // turned by 8 become 358 and 3. The percentile and crop searches need ascending values.
  if (conversion.is_bearing) sort_mostly_ascending(storage);
  // The span looks into `storage`, so the caller must keep that vector alive and unchanged for as
  // long as it reads the samples.
  return storage;
}

// Four running sums, so that the additions do not wait on each other.
double sum_of(std::span<const double> values, double shift, bool squares) {
  // With `squares` false this adds up the shifted values, with `squares` true the squares of them;
  // population_deviation uses both forms. An empty span gives 0.
  std::array<double, 4> sums{};
  std::size_t i = 0;
  // Whole blocks of four only: 10 values make two blocks, and the remaining two go to the first
  // sum in the loop below.
  for (; i + 4 <= values.size(); i += 4) {
    for (std::size_t j = 0; j < 4; ++j) {
      const double d = values[i + j] - shift;
      sums[j] += squares ? d * d : d;
    }
  }
  for (; i < values.size(); ++i) {
    const double d = values[i] - shift;
    sums[0] += squares ? d * d : d;
  }
  // The sums are joined in a fixed order, so the same values give the same rounding each time.
  return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

// Two passes, first the mean and then the squared distances from it, divided by n and not n - 1:
// 2, 4, 4, 4, 5, 5, 7, 9 have mean 5 and deviation 2. The span must not be empty, as that would
// divide zero by zero; series_bandwidth calls it with two samples or more.
double population_deviation(std::span<const double> values) {
  const double mean = sum_of(values, 0, false) / static_cast<double>(values.size());
  return std::sqrt(sum_of(values, mean, true) / static_cast<double>(values.size()));
}

double series_bandwidth(std::span<const double> inside, double width, double multiplier) {
  const double least = width / kLeastBandwidthDivisor;
  // NaN stands for "no estimate", so a single sample reaches the fallback through the same test as
  // a series of equal samples, whose deviation is 0.
  double base = std::numeric_limits<double>::quiet_NaN();
  if (inside.size() >= 2) {
    base = kSilvermanFactor * population_deviation(inside) *
           std::pow(static_cast<double>(inside.size()), kSilvermanExponent);
  }
  // Written as a negated condition so that NaN also takes the fallback. Turned round into `base <=
  // least`, the comparison would be false for NaN and let it through.
  if (!(std::isfinite(base) && base > least)) base = width / kFallbackBandwidthDivisor;
  // The least bandwidth is applied once more after the multiplier, because a small multiplier can
  // push a good base below it.
  return std::max(base * multiplier, least);
}

// The tests run from the widest cause to the narrowest and the first match wins, so their order
// matters: with no open logs the later counts are zero too. An empty string means there are
// samples to show.
std::string distribution_empty_reason(const ResidentSession& session, const PreparedDistribution& prepared,
                                      std::uint64_t pooled) {
  if (session.log_order.empty()) return "no_open_logs";
  if (prepared.logs_with_rows == 0) return "no_visible_logs";
  if (prepared.metric_logs == 0) return "value_unavailable";
  if (pooled == 0) return "no_selected_samples";
  return "";
}

}  // namespace

Result<DistributionWindowPayload, CoreError> build_distribution_window_payload(ResidentSession& session,
                                                                               const DistributionWindowRequest& request,
                                                                               Executor& executor) {
  auto [key, failures] = validate_distribution_window_request(request);
  // Refused before any column is loaded, with the complete list of failures.
  if (!failures.empty()) return fail(std::move(failures));
  const std::string keys[] = {key};
  // The columns have to be loaded before prepare_distribution resolves and reads them, so this
  // stays ahead of the cache check.
  if (auto loaded = hydrate_window_columns(session, keys); !loaded) return fail(std::move(loaded).error());
  const ValueDefinition definition = window_value_definition(session, key);
  const WindowSpeedUnit unit = window_speed_unit(request.speed_unit);

  const std::vector<WindowLog> visible = visible_window_logs(session, request.fleet_role_scope);
  std::vector<std::string> visible_ids;
  for (const WindowLog& open : visible) visible_ids.push_back(open.log->log_id);
  // Sorted and freed of duplicates, so the comparison below is about the set of logs: b, a, b
  // equals a, b.
  std::sort(visible_ids.begin(), visible_ids.end());
  visible_ids.erase(std::unique(visible_ids.begin(), visible_ids.end()), visible_ids.end());
  // This own reference keeps the prepared samples alive for the rest of the build. The spans below
  // may point straight into them.
  std::shared_ptr<const PreparedDistribution> prepared = session.distribution_cache;
  if (!prepared || prepared->metric_key != key || prepared->model_revision != session.revisions.model_revision ||
      prepared->selection_revision != session.revisions.selection_revision || prepared->visible_log_ids != visible_ids) {
    // `visible_ids` is moved from here and must not be read afterwards. The new result replaces
    // the previous one, so the session holds one prepared distribution at a time.
    prepared = prepare_distribution(session, key, definition, visible, std::move(visible_ids), executor);
    session.distribution_cache = prepared;
  }

  DistributionWindowPayload payload;
  payload.model_revision = session.revisions.model_revision;
  payload.selection_revision = session.revisions.selection_revision;
  payload.fleet_role_revision = request.fleet_role_scope.revision;
  payload.crop_low_pct = request.crop_low_pct;
  payload.crop_high_pct = request.crop_high_pct;
  payload.bandwidth_multiplier = request.bandwidth_multiplier;
  payload.resolution_mode = request.resolution_mode;
  payload.manual_grid_points = request.manual_grid_points;
  payload.open_log_count = session.log_order.size();
  // Counts the visible logs that have rows, which can be fewer than the entries of `visible`.
  payload.visible_log_count = prepared->logs_with_rows;
  payload.unavailable_metric_log_count = prepared->unavailable_logs;
  payload.available_metric_keys = listed_value_keys(session);
  DistributionMetric& metric = payload.metric;
  describe_window_metric(metric, definition, key, unit);
  metric.display_key = prepared->display_key;
  metric.is_bearing = definition.is360_degrees;

  // One slot per series, sized before the spans are made and not resized after, since the spans in
  // `samples` may look into these vectors.
  std::vector<std::vector<double>> storage(prepared->series.size());
  std::vector<std::span<const double>> samples;
  samples.reserve(prepared->series.size());
  std::uint64_t pooled = 0;
  for (std::size_t i = 0; i < prepared->series.size(); ++i) {
    samples.push_back(converted_samples(session, prepared->series[i], key, definition, request, unit.unit, storage[i],
                                        payload.diagnostics));
    // Counted before the crop, so this is the number of selected samples and not of those that end
    // up in the curves.
    pooled += samples.back().size();
  }
  std::optional<double> lo, hi;
  // The pooled test guards the dereference of the origin below. Bearings without samples go to the
  // other branch, where the ends may stay unset.
  if (definition.is360_degrees && pooled > 0) {
    std::vector<double> pool;
    pool.reserve(pooled);
    for (const std::span<const double> s : samples) pool.insert(pool.end(), s.begin(), s.end());
    // One origin is found from the samples of all series together. A separate origin per series
    // would put their curves on axes that cannot be compared.
    const double origin = *circular_origin(pool);
    metric.circular_origin_deg = origin;
    run_window_items(executor, samples.size(), [&](std::size_t i) {
      // samples[i] may be a view of storage[i] itself. The unwrapped values are built first and
      // then assigned, which leaves the old view stale until it is set again two lines below.
      storage[i] = unwrap_around_origin(samples[i], origin);
      // Unwrapping breaks the order: with origin 300, the ascending pair 10, 350 becomes 370, 350.
      sort_mostly_ascending(storage[i]);
      samples[i] = storage[i];
    });
    // The axis starts at the origin and runs one turn on, so it can pass 360: origin 300 gives 300
    // to 660.
    lo = wrap_degrees(origin);
    hi = *lo + kBearingDomainWidth;
  } else {
    // The crop is taken over the samples of all series together, so a series lying far from the
    // others can fall outside it entirely.
    lo = percentile_of_sorted_lists(samples, request.crop_low_pct);
    hi = percentile_of_sorted_lists(samples, request.crop_high_pct);
    if (lo && hi && *lo == *hi) {
      // Equal ends leave no width to divide by. A constant 5 gets a pad of 0.05 and the domain
      // 4.95 to 5.05; a constant 0.00001 gets the floor of 0.000001.
      const double pad = *lo == 0 ? kZeroEndsPad : std::max(std::abs(*lo) * kEqualEndsPadShare, kEqualEndsPadFloor);
      *lo -= pad;
      *hi += pad;
    }
  }
  payload.selected_sample_count = pooled;
  payload.empty_reason = distribution_empty_reason(session, *prepared, pooled);
  // Gates the crop, the grid and the densities. Unset, non-finite or reversed ends all count as no
  // domain.
  const bool has_domain = lo && hi && std::isfinite(*lo) && std::isfinite(*hi) && *lo < *hi;

  struct Kept {
    // The position in `samples` and in the prepared series. It is needed because series with
    // nothing inside the crop are skipped, so positions in `kept` differ.
    std::size_t index;
    std::span<const double> inside;
    double bandwidth;
  };
  std::vector<Kept> kept;
  double smallest_bandwidth = std::numeric_limits<double>::infinity();
  const double width = has_domain ? *hi - *lo : 0;
  if (has_domain) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const std::span<const double> s = samples[i];
      // Both ends belong to the domain: 2 to 4 over 1, 2, 3, 4, 4, 5 keeps 2, 3, 4, 4. The binary
      // searches rely on the samples being ascending.
      const auto first = std::lower_bound(s.begin(), s.end(), *lo);
      const auto last = std::upper_bound(first, s.end(), *hi);
      if (first != last) kept.push_back({i, std::span<const double>(first, last), 0});
    }
    run_window_items(executor, kept.size(), [&](std::size_t k) {
      kept[k].bandwidth = series_bandwidth(kept[k].inside, width, request.bandwidth_multiplier);
    });
    // Taken after the parallel step has filled in the bandwidths. With nothing kept it stays
    // infinite, which the automatic grid treats as having no data to go by.
    for (const Kept& k : kept) smallest_bandwidth = std::min(smallest_bandwidth, k.bandwidth);
  }
  std::uint64_t grid_points = request.manual_grid_points;
  if (request.resolution_mode == DistributionResolutionMode::automatic) {
    // All curves share one grid, so the narrowest bandwidth decides how fine it has to be.
    grid_points = has_domain && std::isfinite(smallest_bandwidth) && smallest_bandwidth > 0
                      ? distribution_auto_grid_points(width, smallest_bandwidth)
                      : kGridPointsWithoutDomain;
  }
  payload.grid_points = grid_points;
  // Without a domain the answer still carries its counts, empty reason and grid point count, but
  // no grid values and no series.
  if (!has_domain) return payload;
  payload.domain_minimum = lo;
  payload.domain_maximum = hi;
  payload.grid_values.reserve(grid_points);
  for (std::uint64_t k = 0; k < grid_points; ++k) {
    // Both ends are on the grid, hence the division by one less than the count: 5 points over 0 to
    // 10 are 0, 2.5, 5, 7.5 and 10. The formula needs at least two points. Each point comes from
    // its index, so rounding does not build up along the grid.
    payload.grid_values.push_back(*lo + static_cast<double>(k) * width / static_cast<double>(grid_points - 1));
  }
  std::vector<DistributionDensity> densities(kept.size());
  // The parts share the finished grid read-only, and each one writes its own density.
  run_window_items(executor, kept.size(), [&](std::size_t k) {
    densities[k] = distribution_kernel_density(kept[k].inside, payload.grid_values, kept[k].bandwidth,
                                               definition.is360_degrees);
  });
  for (std::size_t n = 0; n < kept.size(); ++n) {
    const Kept& k = kept[n];
    DistributionDensity& density = densities[n];
    const PreparedDistributionSeries& prepared_series = prepared->series[k.index];
    // The samples before the crop: count, minimum, maximum and median describe these, while
    // bandwidth and density come from the cropped ones. At least one sample lies inside the crop
    // here, so front, back and median have a value. For bearings these are unwrapped values and
    // can exceed 360.
    const std::span<const double> all = samples[k.index];
    DistributionSeries series;
    series.log_id = prepared_series.log_id;
    series.log_handle = prepared_series.log_handle;
    series.title = prepared_series.title;
    series.team_name = prepared_series.team_name;
    series.boat_number = prepared_series.boat_number;
    // Role and order are taken from the request and not from the prepared series, so the kept data
    // holds no roles that could go stale.
    series.fleet_role = fleet_role_of_log(request.fleet_role_scope, prepared_series.log_id);
    series.fleet_role_order = fleet_role_order_index(request.fleet_role_scope, prepared_series.log_id);
    series.sample_count = all.size();
    series.cropped_sample_count = k.inside.size();
    series.minimum = all.front();
    series.maximum = all.back();
    series.median = *percentile_of_sorted(all, 50);
    series.bandwidth = k.bandwidth;
    series.peak_value = density.peak_position;
    series.maximum_density = density.peak_density;
    // Moved out last, after the peak has been read from the same density.
    series.density_values = std::move(density.densities);
    payload.maximum_density = std::max(payload.maximum_density, series.maximum_density);
    payload.series.push_back(std::move(series));
  }
  return payload;
}

const json::RecordSpec& DistributionMetric::json_record() {
  using R = DistributionMetric;
  using json::field;
  // Built on the first call and kept for the life of the program, so callers may hold the returned
  // reference.
  static const json::RecordSpec record_spec("DistributionMetric", {
                                                                      field("key", &R::key),
                                                                      field("displayKey", &R::display_key),
                                                                      json::embed<R, WindowMetricLabels>(),
                                                                      field("isBearing", &R::is_bearing),
                                                                      field("circularOriginDeg", &R::circular_origin_deg),
                                                                  });
  return record_spec;
}

const json::RecordSpec& DistributionSeries::json_record() {
  using R = DistributionSeries;
  using json::field;
  static const json::RecordSpec record_spec("DistributionSeries", {
                                                                      field("logId", &R::log_id),
                                                                      field("logHandle", &R::log_handle),
                                                                      field("title", &R::title),
                                                                      field("teamName", &R::team_name),
                                                                      field("boatNumber", &R::boat_number),
                                                                      field("fleetRole", &R::fleet_role),
                                                                      field("fleetRoleOrder", &R::fleet_role_order),
                                                                      field("sampleCount", &R::sample_count),
                                                                      field("croppedSampleCount", &R::cropped_sample_count),
                                                                      field("minimum", &R::minimum).null_as_nan(),
                                                                      field("maximum", &R::maximum).null_as_nan(),
                                                                      field("median", &R::median).null_as_nan(),
                                                                      field("bandwidth", &R::bandwidth).null_as_nan(),
                                                                      field("peakValue", &R::peak_value).null_as_nan(),
                                                                      field("maximumDensity", &R::maximum_density).null_as_nan(),
                                                                      field("densityValues", &R::density_values),
                                                                  });
  return record_spec;
}

const json::RecordSpec& DistributionWindowPayload::json_record() {
  using R = DistributionWindowPayload;
  using json::field;
  // The shared answer fields are split into a head and a tail around the window's own ones. The
  // two domain ends are optional and stay unset without a domain, so they go without the
  // null_as_nan of the plain numbers.
  static const json::RecordSpec record_spec(
      "BrightwakeDistributionWindowPayload",
      {
          json::embed<R, WindowAnswer>().only(kWindowAnswerHead),
          field("metric", &R::metric),
          field("availableMetricKeys", &R::available_metric_keys),
          field("cropLowPct", &R::crop_low_pct).null_as_nan(),
          field("cropHighPct", &R::crop_high_pct).null_as_nan(),
          field("bandwidthMultiplier", &R::bandwidth_multiplier).null_as_nan(),
          field("resolutionMode", &R::resolution_mode),
          field("manualGridPoints", &R::manual_grid_points),
          field("gridPoints", &R::grid_points),
          field("domainMinimum", &R::domain_minimum),
          field("domainMaximum", &R::domain_maximum),
          field("maximumDensity", &R::maximum_density).null_as_nan(),
          field("selectedSampleCount", &R::selected_sample_count),
          field("openLogCount", &R::open_log_count),
          field("visibleLogCount", &R::visible_log_count),
          field("unavailableMetricLogCount", &R::unavailable_metric_log_count),
          field("emptyReason", &R::empty_reason),
          field("gridValues", &R::grid_values),
          field("series", &R::series),
          json::embed<R, WindowAnswer>().only(kWindowAnswerTail),
      });
  return record_spec;
}

}  // namespace bw::core
