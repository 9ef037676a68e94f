// The values and segments window payloads as the page and the export document receive them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/windows/fleet_role_scope.h"
#include "brightwake/core/windows/window_answer.h"
#include "brightwake/core/windows/window_requests.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

inline constexpr std::string_view kValuesWindowPayloadContract = "BrightwakeValuesWindowPayload";
inline constexpr std::uint32_t kValuesWindowPayloadVersion = 3;
inline constexpr std::string_view kSegmentsWindowPayloadContract = "BrightwakeSegmentsWindowPayload";
inline constexpr std::uint32_t kSegmentsWindowPayloadVersion = 1;

// `ValuesWindowRow`: one value key over the logs in scope.
struct ValuesWindowRow {
  std::vector<std::string> log_ids;
  std::uint64_t log_count = 0;
  std::string key;
  std::string display_name;
  std::string units;
  std::string storage;  // "dense", "change_based" or "mixed"
  std::string derived;  // "yes", "no" or "mixed"
  std::uint64_t points = 0;
  std::optional<std::uint64_t> stored_count;
  std::uint64_t memory_bytes = 0;
  std::string residency;  // "resident", "deferred" or "mixed"
  std::string point_mode;
  std::vector<std::string> flags;
  bool defined = false;

  bool operator==(const ValuesWindowRow&) const = default;
  static const json::RecordSpec& json_record();
};

// `ValuesWindowLogOption`: a log the page may filter by.
struct ValuesWindowLogOption {
  std::string log_id;
  std::string label;

  bool operator==(const ValuesWindowLogOption&) const = default;
  static const json::RecordSpec& json_record();
};

// `BrightwakeValuesWindowPayload`: of the revisions it echoes only the model's (the selection and
// fleet role revisions are left out of its record).
struct ValuesWindowPayload : WindowAnswer {
  ValuesWindowPayload() : WindowAnswer(kValuesWindowPayloadContract, kValuesWindowPayloadVersion) {}
  std::vector<ValuesWindowRow> rows;
  std::vector<ValuesWindowLogOption> log_options;

  bool operator==(const ValuesWindowPayload&) const = default;
  static const json::RecordSpec& json_record();
};

// `SegmentsMetricDefinition`: the metric the segments are measured on.
struct SegmentsMetricDefinition : WindowMetricLabels {
  std::string key;
  std::string display_key;

  bool operator==(const SegmentsMetricDefinition&) const = default;
  static const json::RecordSpec& json_record();
};

// `SegmentsWindowDuration`: one segment duration, one column of the table.
struct SegmentsWindowDuration {
  std::uint64_t duration_ms = 0;
  std::string label;

  bool operator==(const SegmentsWindowDuration&) const = default;
  static const json::RecordSpec& json_record();
};

// `SegmentsWindowSegment`: the best segment of one duration; times in milliseconds.
struct SegmentsWindowSegment {
  double start_ts = 0;
  double end_ts = 0;
  std::uint64_t duration_ms = 0;
  double value = 0;
  std::string display_value;
  std::uint64_t start_index = 0;
  std::uint64_t end_index = 0;
  std::uint64_t sample_count = 0;

  bool operator==(const SegmentsWindowSegment&) const = default;
  static const json::RecordSpec& json_record();
};

// `SegmentsWindowCell`: no segment when the log has none of that duration.
struct SegmentsWindowCell {
  std::uint64_t duration_ms = 0;
  std::optional<SegmentsWindowSegment> segment;

  bool operator==(const SegmentsWindowCell&) const = default;
  static const json::RecordSpec& json_record();
};

// `SegmentsWindowRow`: one log, one cell per duration in the order of the durations.
struct SegmentsWindowRow {
  std::string log_id;
  std::uint64_t log_handle = 0;
  std::string title;
  std::string team_name;
  std::optional<std::int32_t> boat_number;
  FleetRole fleet_role = FleetRole::normal;
  std::vector<SegmentsWindowCell> cells;

  bool operator==(const SegmentsWindowRow&) const = default;
  static const json::RecordSpec& json_record();
};

// `BrightwakeSegmentsWindowPayload`; emptyReason is the empty text when there are rows.
struct SegmentsWindowPayload : WindowAnswer {
  SegmentsWindowPayload() : WindowAnswer(kSegmentsWindowPayloadContract, kSegmentsWindowPayloadVersion) {}
  SegmentsMetricDefinition metric;
  std::vector<std::string> available_metric_keys;
  std::string mode;  // "max" or "min"
  std::vector<SegmentsWindowDuration> durations;
  SegmentsWindowSort sort;
  std::vector<SegmentsWindowRow> rows;
  std::uint64_t selected_segment_count = 0;
  std::uint64_t open_log_count = 0;
  std::uint64_t unavailable_metric_log_count = 0;
  std::string empty_reason;

  bool operator==(const SegmentsWindowPayload&) const = default;
  static const json::RecordSpec& json_record();
};

json::Value values_window_payload_to_value(const ValuesWindowPayload& payload);
json::Value values_window_row_to_value(const ValuesWindowRow& row);
json::Value values_window_log_option_to_value(const ValuesWindowLogOption& option);
json::Value segments_window_payload_to_value(const SegmentsWindowPayload& payload);
json::Value segments_metric_definition_to_value(const SegmentsMetricDefinition& metric);
json::Value segments_window_duration_to_value(const SegmentsWindowDuration& duration);
json::Value segments_window_row_to_value(const SegmentsWindowRow& row);
json::Value segments_window_cell_to_value(const SegmentsWindowCell& cell);
json::Value segments_window_segment_to_value(const SegmentsWindowSegment& segment);
json::Value segments_window_sort_to_value(const SegmentsWindowSort& sort);

}  // namespace bw::core
