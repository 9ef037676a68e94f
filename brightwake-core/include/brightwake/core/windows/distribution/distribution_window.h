// The distribution window: per visible boat a density curve of one metric's selected samples on
// one grid shared by the fleet, with counts, extremes, median, bandwidth and peak.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/metrics/span_statistics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/distribution/distribution_density.h"
#include "brightwake/core/windows/window_answer.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

inline constexpr std::string_view kDistributionWindowPayloadContract = "BrightwakeDistributionWindowPayload";
inline constexpr std::uint32_t kDistributionWindowPayloadVersion = 3;

// `DistributionMetric`: the metric shown.
struct DistributionMetric : WindowMetricLabels {
  std::string key;
  std::string display_key;
  bool is_bearing = false;
  std::optional<double> circular_origin_deg;

  bool operator==(const DistributionMetric&) const = default;
  static const json::RecordSpec& json_record();
};

// `DistributionSeries`: one boat's curve.
struct DistributionSeries {
  std::string log_id;
  std::uint64_t log_handle = 0;
  std::string title;
  std::string team_name;
  std::optional<std::int32_t> boat_number;
  FleetRole fleet_role = FleetRole::normal;
  std::uint64_t fleet_role_order = 0;
  std::uint64_t sample_count = 0;
  std::uint64_t cropped_sample_count = 0;
  double minimum = 0;
  double maximum = 0;
  double median = 0;
  double bandwidth = 0;
  double peak_value = 0;
  double maximum_density = 0;
  std::vector<float> density_values;

  bool operator==(const DistributionSeries&) const = default;
  static const json::RecordSpec& json_record();
};

// `BrightwakeDistributionWindowPayload`; emptyReason is the empty text when there are curves.
struct DistributionWindowPayload : WindowAnswer {
  DistributionWindowPayload() : WindowAnswer(kDistributionWindowPayloadContract, kDistributionWindowPayloadVersion) {}
  DistributionMetric metric;
  std::vector<std::string> available_metric_keys;
  double crop_low_pct = 0;
  double crop_high_pct = 0;
  double bandwidth_multiplier = 0;
  DistributionResolutionMode resolution_mode = DistributionResolutionMode::automatic;
  std::uint64_t manual_grid_points = 0;
  std::uint64_t grid_points = 0;
  std::optional<double> domain_minimum;
  std::optional<double> domain_maximum;
  double maximum_density = 0;
  std::uint64_t selected_sample_count = 0;
  std::uint64_t open_log_count = 0;
  std::uint64_t visible_log_count = 0;
  std::uint64_t unavailable_metric_log_count = 0;
  std::string empty_reason;
  std::vector<double> grid_values;
  std::vector<DistributionSeries> series;

  bool operator==(const DistributionWindowPayload&) const = default;
  static const json::RecordSpec& json_record();
};

// One visible log's raw samples of the metric (before unit and bearing conversion), ascending.
struct PreparedDistributionSeries {
  std::string log_id;
  std::uint64_t log_handle = 0;
  std::string title;
  std::string team_name;
  std::optional<std::int32_t> boat_number;
  std::vector<double> samples;
  std::vector<MetricRowSpan> spans;  // the selected rows the samples came from
};

// The samples of one metric over the visible logs, kept in the session between requests that
// differ only in display settings.
struct PreparedDistribution {
  std::string metric_key;
  std::uint64_t model_revision = 0;
  std::uint64_t selection_revision = 0;
  std::vector<std::string> visible_log_ids;  // sorted by bytes, no repeats
  std::vector<PreparedDistributionSeries> series;  // open-log order
  std::string display_key;
  std::uint64_t logs_with_rows = 0;
  std::uint64_t metric_logs = 0;
  std::uint64_t unavailable_logs = 0;
};

// The logs' samples and densities are worked out as parts of the executor.
Result<DistributionWindowPayload, CoreError> build_distribution_window_payload(ResidentSession& session,
                                                                               const DistributionWindowRequest& request,
                                                                               Executor& executor = sequential_executor());

}  // namespace bw::core
