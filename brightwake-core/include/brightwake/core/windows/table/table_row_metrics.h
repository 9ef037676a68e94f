// Per-log measurements of the table window over a log's spans: leg progress with the diagnostic of
// how it was measured, and the race metrics of a row (time, distance, maneuvers, ranks).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/metrics/leg_progress.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/table/table_special_columns.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

// `TableProgressDiagnostic`: how a log's progress was measured.
struct ProgressDiagnostic {
  std::string log_id;
  std::string source;  // "exact_target", "mixed_exact_target_and_wind_axis", "wind_axis_fallback", ...
  std::uint64_t eligible_fragment_count = 0;
  double eligible_seconds = 0;
  std::uint64_t exact_target_fragment_count = 0;
  std::uint64_t wind_axis_fragment_count = 0;
  std::uint64_t rejected_fragment_count = 0;

  bool operator==(const ProgressDiagnostic&) const = default;
  static const json::RecordSpec& json_record();
};

// The log's progress over its spans; without a wind direction no fragment measures along the wind.
LegProgress log_progress_statistics(const ResidentLog& log, std::span<const MetricRowSpan> spans,
                                    std::optional<double> wind_degrees, std::span<const LegTargetPoint> targets,
                                    bool split);

ProgressDiagnostic leg_target_progress_diagnostic(std::string_view log_id, const LegProgress& progress);

struct RaceRowMetricFlags {
  bool time = false;
  bool distance = false;
  bool maneuvers = false;
  bool ranks = false;
  bool side_split = false;
};

struct RaceRowMetrics {
  std::optional<double> time_ms, port_time_ms, starboard_time_ms;
  std::optional<double> start_rank, end_rank, net_rank;
  std::optional<double> distance_m, port_distance_m, starboard_distance_m;
  LegProgress progress;  // VMG in the display speed unit
  std::optional<double> maneuver_count, port_maneuver_count, starboard_maneuver_count;
};

RaceRowMetrics race_row_metrics(const ResidentLog& log, std::span<const MetricRowSpan> spans, const LegProgress& progress,
                                std::string_view speed_unit, const RaceRowMetricFlags& flags);

// The synthetic values of a row as its cells read them: the whole selection, port or starboard.
enum class TableSide : std::uint8_t { whole, port, starboard };
RaceTableSpecialValues race_row_special_values(const RaceRowMetrics& metrics, TableSide side);

}  // namespace bw::core
