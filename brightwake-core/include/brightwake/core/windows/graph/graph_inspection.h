// The graph's cursor: every covered boat's metric values and position at a few instants, with the
// fleet's minimum, average and maximum per metric and the focus log's neighbouring timestamps.
// The prepared per-log data is kept in the session under the settings it was prepared for.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/windows/fleet_role_scope.h"
#include "brightwake/core/windows/graph/graph_series.h"
#include "brightwake/core/windows/graph/graph_window_request.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

struct ResidentLog;
struct ResidentSession;

inline constexpr std::string_view kGraphInspectionRequestContract = "BrightwakeGraphInspectionRequest";
inline constexpr std::string_view kGraphInspectionResultContract = "BrightwakeGraphInspectionResult";

// `GraphInspectionRequest`.
struct GraphInspectionRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::uint64_t request_id = 0;
  std::vector<double> timestamps_ms;
  std::vector<std::string> metric_keys;
  std::map<std::string, double> metric_display_scales;
  GraphSmoothingConfiguration smoothing;
  std::string speed_unit;
  std::string bearing_reference;
  std::optional<std::string> focus_log_id;
  FleetRoleScope fleet_role_scope = default_fleet_role_scope();
  std::optional<std::vector<std::string>> video_log_ids;

  static const json::RecordSpec& json_record();
};

Result<GraphInspectionRequest> deserialize_graph_inspection_request(std::string_view text);

// `GraphInspectionPosition`.
struct GraphInspectionPosition {
  double x = 0;
  double y = 0;
  std::optional<double> latitude;
  std::optional<double> longitude;

  bool operator==(const GraphInspectionPosition&) const = default;
  static const json::RecordSpec& json_record();
};

// `GraphInspectionMetricValue`.
struct GraphInspectionMetricValue {
  std::string metric_key;
  std::optional<double> value;
  std::string formatted_value;
  std::string label;
  std::string unit;

  bool operator==(const GraphInspectionMetricValue&) const = default;
  static const json::RecordSpec& json_record();
};

// `GraphInspectionLogSample`.
struct GraphInspectionLogSample {
  std::string log_id;
  std::vector<GraphInspectionMetricValue> values;
  std::optional<GraphInspectionPosition> position;

  static const json::RecordSpec& json_record();
};

// `GraphInspectionMetricSummary`.
struct GraphInspectionMetricSummary {
  std::string metric_key;
  double minimum = 0;
  double average = 0;
  double maximum = 0;

  bool operator==(const GraphInspectionMetricSummary&) const = default;
  static const json::RecordSpec& json_record();
};

// `GraphInspectionTimestampResult`.
struct GraphInspectionTimestampResult {
  double timestamp_ms = 0;
  std::vector<GraphInspectionLogSample> logs;
  std::optional<std::string> navigation_log_id;
  std::optional<double> previous_valid_timestamp_ms;
  std::optional<double> next_valid_timestamp_ms;
  std::vector<GraphInspectionMetricSummary> summaries;

  static const json::RecordSpec& json_record();
};

// `BrightwakeGraphInspectionResult`.
struct GraphInspectionResult {
  std::string contract_name{kGraphInspectionResultContract};
  std::uint32_t contract_version = 1;
  std::uint64_t request_id = 0;
  std::uint64_t model_revision = 0;
  std::uint64_t selection_revision = 0;
  std::uint64_t fleet_role_revision = 0;
  std::vector<GraphInspectionTimestampResult> timestamps;
  std::vector<SessionDiagnostic> diagnostics;

  static const json::RecordSpec& json_record();
};

// One sample of a boat's track.
struct InspectionPositionSample {
  double time_ms = 0;
  std::optional<double> latitude;
  std::optional<double> longitude;
  double x = 0;
  double y = 0;
};
using InspectionPositionSegment = std::vector<InspectionPositionSample>;

// One metric of one log, prepared for lookups by time.
struct InspectionMetricSeries {
  std::vector<std::vector<GraphPoint>> segments;
  std::vector<GraphTimeDomain> time_ranges;  // the selection's time ranges of the log
  bool is_bearing = false;
  std::uint8_t digits = 0;
};

struct InspectionLogData {
  std::string log_id;
  std::vector<InspectionPositionSegment> positions;
  std::vector<double> valid_timestamps;  // ascending, no two within 0.001 ms
  std::map<std::string, InspectionMetricSeries> metrics;
};

// The settings the prepared data depends on; equal keys reuse it.
struct GraphInspectionCacheKey {
  std::uint64_t model_revision = 0;
  std::uint64_t value_revision = 0;
  std::uint64_t derived_revision = 0;
  std::uint64_t selection_revision = 0;
  std::uint64_t fleet_role_revision = 0;
  std::uint64_t smoothing_bits = 0;  // the window compared bit for bit
  std::vector<std::string> metric_keys;
  std::vector<std::pair<std::string, double>> display_scales;
  std::string speed_unit;
  std::string bearing_reference;
  std::vector<std::string> log_ids;

  bool operator==(const GraphInspectionCacheKey&) const = default;
};

struct GraphInspectionCache {
  GraphInspectionCacheKey key;
  std::vector<InspectionLogData> logs;
};

// The normalised, de-duplicated metric keys, or every failed check.
Result<std::vector<std::string>, CoreError> validate_graph_inspection_request(const GraphInspectionRequest& request);

std::vector<InspectionPositionSegment> build_inspection_position_segments(
    const ResidentLog& log, std::span<const std::pair<std::uint64_t, std::uint64_t>> row_ranges);
std::optional<GraphInspectionPosition> inspection_position_at_time(std::span<const InspectionPositionSegment> segments,
                                                                   double t);
// Linear (for bearings the shorter way round) between the neighbours at most 10 s apart.
std::optional<double> interpolated_value_at_time(std::span<const std::vector<GraphPoint>> segments, double t,
                                                 bool is_bearing);
// The last point at or before t inside the selection range holding t, at most 10 s old.
std::optional<double> held_value_at_time(std::span<const std::vector<GraphPoint>> segments,
                                         std::span<const GraphTimeDomain> ranges, double t);

Result<GraphInspectionResult, CoreError> build_graph_inspection_result(ResidentSession& session,
                                                                       const GraphInspectionRequest& request);

}  // namespace bw::core
