// The boxplot window: per requested metric and visible boat the count, extremes, box, whiskers,
// median percentile and average of the selected samples, angles on one circular scale per metric,
// and the boats of each section ordered by a chosen statistic.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/fleet_role_scope.h"
#include "brightwake/core/windows/request_defaults.h"
#include "brightwake/core/windows/window_answer.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

inline constexpr std::string_view kBoxplotWindowRequestContract = "BrightwakeBoxplotWindowRequest";
inline constexpr std::uint32_t kBoxplotWindowRequestVersion = 1;
inline constexpr std::string_view kBoxplotWindowPayloadContract = "BrightwakeBoxplotWindowPayload";
inline constexpr std::uint32_t kBoxplotWindowPayloadVersion = 2;
// Most metric sections one request may ask for.
inline constexpr std::size_t kBoxplotMaximumMetrics = 24;

// `BoxplotSortConfiguration`: the field defaults of a `sort` object that is present.
struct BoxplotSortConfiguration {
  bool enabled = true;
  std::string mode = "each_section";
  std::string metric_key;
  std::string statistic = default_median();
  std::string direction = "desc";

  bool operator==(const BoxplotSortConfiguration&) const = default;
  static const json::RecordSpec& json_record();
};

// The order of a request without `sort`: by the median of "vmg", largest first.
BoxplotSortConfiguration default_boxplot_sort_configuration();

// `BoxplotWindowRequest` ("BrightwakeBoxplotWindowRequest" version 1).
struct BoxplotWindowRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::vector<std::string> metric_keys;
  double box_low_pct = 25.0;
  double box_high_pct = 75.0;
  double whisker_low_pct = 5.0;
  double whisker_high_pct = 95.0;
  double median_pct = 50.0;
  BoxplotSortConfiguration sort = default_boxplot_sort_configuration();
  FleetRoleScope fleet_role_scope = default_fleet_role_scope();
  std::string speed_unit = "kn";
  std::string bearing_reference = "true";

  static const json::RecordSpec& json_record();
};

// The checked request: normalized keys, sort and percentiles, and every broken rule's diagnostic.
struct BoxplotRequestCheck {
  std::vector<std::string> metric_keys;
  BoxplotSortConfiguration sort;
  double box_low_pct = 0;
  double box_high_pct = 0;
  double whisker_low_pct = 0;
  double whisker_high_pct = 0;
  double median_pct = 0;
  CoreError diagnostics;
};
BoxplotRequestCheck validate_boxplot_window_request(const BoxplotWindowRequest& request);

// `BoxplotMetric`: one section.
struct BoxplotMetric : WindowMetricLabels {
  std::string key;
  std::string display_key;
  bool is_bearing = false;
  std::optional<double> circular_origin_deg;
  std::vector<std::string> ordered_log_ids;

  bool operator==(const BoxplotMetric&) const = default;
  static const json::RecordSpec& json_record();
};

// `BoxplotMetricStatistics`: one boat in one section; absent values are written as null.
struct BoxplotStatistic {
  std::string metric_key;
  std::string display_key;
  std::uint64_t count = 0;
  std::optional<double> minimum;
  std::optional<double> maximum;
  std::optional<double> box_minimum;
  std::optional<double> box_maximum;
  std::optional<double> median;
  std::optional<double> average;
  std::optional<double> whisker_minimum;
  std::optional<double> whisker_maximum;

  bool operator==(const BoxplotStatistic&) const = default;
  static const json::RecordSpec& json_record();
};

// `BoxplotRow`: one visible boat.
struct BoxplotRow {
  std::string log_id;
  std::uint64_t log_handle = 0;
  std::string title;
  std::string team_name;
  std::string short_label;
  std::optional<std::int32_t> boat_number;
  std::string sailing_class;
  FleetRole fleet_role = FleetRole::normal;
  std::vector<BoxplotStatistic> metrics;

  bool operator==(const BoxplotRow&) const = default;
  static const json::RecordSpec& json_record();
};

// `BrightwakeBoxplotWindowPayload`.
struct BoxplotWindowPayload : WindowAnswer {
  BoxplotWindowPayload() : WindowAnswer(kBoxplotWindowPayloadContract, kBoxplotWindowPayloadVersion) {}
  std::vector<std::string> metric_keys;
  double box_low_pct = 0;
  double box_high_pct = 0;
  double whisker_low_pct = 0;
  double whisker_high_pct = 0;
  double median_pct = 0;
  BoxplotSortConfiguration sort;
  std::vector<std::string> available_metric_keys;
  std::vector<BoxplotMetric> metrics;
  std::vector<BoxplotRow> rows;
  std::uint64_t selected_sample_count = 0;
  std::uint64_t open_log_count = 0;
  std::uint64_t visible_log_count = 0;
  std::uint64_t unavailable_metric_count = 0;
  std::string empty_reason;

  bool operator==(const BoxplotWindowPayload&) const = default;
  static const json::RecordSpec& json_record();
};

BoxplotStatistic empty_boxplot_statistic(std::string_view metric_key, std::string_view display_key);
// A section's label, units and flags from the key's value definition (or the default one).
BoxplotMetric boxplot_metric_descriptor(const ResidentSession& session, std::string_view key,
                                        std::string_view speed_unit);
// The row's value of the sort statistic for the sort's metric; none without one.
std::optional<double> boxplot_row_statistic(const BoxplotRow& row, const BoxplotSortConfiguration& sort);
// Whether `a` comes before `b`: by the statistic (rows without it last), then lower-cased team
// name, title and log id.
bool compare_boxplot_rows(const BoxplotRow& a, const BoxplotRow& b, const BoxplotSortConfiguration& sort);
// The rows' log ids in the order of one section: by its own metric, or by the sort's metric in
// "selected_metric" mode.
std::vector<std::string> ordered_log_ids_for_metric(const std::vector<BoxplotRow>& rows, std::string_view key,
                                                    const BoxplotSortConfiguration& sort);
// The listed value keys with the "sog" and "vmg" aliases their km/h forms stand for.
std::vector<std::string> list_boxplot_metric_keys(const ResidentSession& session);

// Reads the session; changes it only by loading the requested columns. The (log, metric) sample
// lists are read and summed up as parts of the executor.
Result<BoxplotWindowPayload, CoreError> build_boxplot_window_payload(ResidentSession& session,
                                                                     const BoxplotWindowRequest& request,
                                                                     Executor& executor = sequential_executor());

}  // namespace bw::core
