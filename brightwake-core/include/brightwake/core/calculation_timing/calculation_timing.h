// Calculation timing: the stages an analysis timed, turned at its end into the profile carried by
// one debug diagnostic.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

inline constexpr std::string_view kWindCalculationProfileCode = "wind_calculation_profile";

struct CalculationTimingEntry {
  std::string stage;
  std::vector<std::string> values;  // details such as the output keys produced
  std::string accounting;           // "exclusive", "shared", "step" count; "inclusive", "cached", "skipped" do not
  std::optional<std::string> log_id;
  std::uint64_t rows = 0;
  double duration_ms = 0;

  bool operator==(const CalculationTimingEntry&) const = default;
  // `CalculationTimingStage`: stage, values, logId, rows, durationMs, accounting.
  static const json::RecordSpec& json_record();
};

json::Value calculation_timing_stage_to_value(const CalculationTimingEntry& stage);

CalculationTimingEntry new_calculation_timing_entry(std::string_view stage, std::vector<std::string> values,
                                                    std::optional<std::string_view> log_id, std::uint64_t rows,
                                                    double duration_ms, std::string_view accounting);

// The debug diagnostic whose message is the compact `BrightwakeWindOperationTiming` profile.
SessionDiagnostic record_wind_operation_timing(std::string_view operation, double total_ms,
                                               std::vector<CalculationTimingEntry> stages);

// A monotonic duration in milliseconds: (whole seconds + nanoseconds / 1e9) x 1000.
double duration_ms(std::chrono::steady_clock::duration elapsed);
// duration_ms from `started` until now.
inline double since_ms(std::chrono::steady_clock::time_point started) {
  return duration_ms(std::chrono::steady_clock::now() - started);
}

}  // namespace bw::core
