// Calculation timing profile.
#include "brightwake/core/calculation_timing/calculation_timing.h"

#include <cmath>

#include "brightwake/json/value.h"
#include "brightwake/json/writer.h"

namespace bw::core {

namespace {

bool is_counted(std::string_view accounting) {
  return accounting == "step" || accounting == "shared" || accounting == "exclusive";
}

}  // namespace

CalculationTimingEntry new_calculation_timing_entry(std::string_view stage, std::vector<std::string> values,
                                                    std::optional<std::string_view> log_id, std::uint64_t rows,
                                                    double duration_ms, std::string_view accounting) {
  CalculationTimingEntry e;
  e.stage = std::string(stage);
  e.values = std::move(values);
  e.accounting = std::string(accounting);
  if (log_id) e.log_id = std::string(*log_id);
  e.rows = rows;
  e.duration_ms = duration_ms;
  return e;
}

SessionDiagnostic record_wind_operation_timing(std::string_view operation, double total_ms,
                                               std::vector<CalculationTimingEntry> stages) {
  double accounted = -0.0;  // an empty profile writes "-0.0"
  for (const auto& e : stages) {
    if (is_counted(e.accounting)) accounted += e.duration_ms;
  }
  double unattributed = total_ms - accounted;
  if (!(unattributed >= 0)) unattributed = 0;  // negative or not a number

  json::Array stage_values;
  stage_values.reserve(stages.size());
  for (auto& e : stages) {
    json::Array details;
    details.reserve(e.values.size());
    for (auto& v : e.values) details.emplace_back(std::move(v));
    json::Object o;
    o.insert("stage", json::Value(std::move(e.stage)));
    o.insert("values", json::Value(std::move(details)));
    o.insert("logId", e.log_id ? json::Value(std::move(*e.log_id)) : json::Value());
    o.insert("rows", json::Value(e.rows));
    o.insert("durationMs", json::Value(e.duration_ms));
    o.insert("accounting", json::Value(std::move(e.accounting)));
    stage_values.emplace_back(std::move(o));
  }
  json::Object profile;
  profile.insert("contractName", "BrightwakeWindOperationTiming");
  profile.insert("contractVersion", std::uint64_t{1});
  profile.insert("operation", json::Value(operation));
  profile.insert("totalMs", json::Value(total_ms));
  profile.insert("accountedMs", json::Value(accounted));
  profile.insert("unattributedMs", json::Value(unattributed));
  profile.insert("stages", json::Value(std::move(stage_values)));

  SessionDiagnostic d;
  d.level = "debug";
  d.code = std::string(kWindCalculationProfileCode);
  d.message = json::to_compact(json::Value(std::move(profile)));
  return d;
}

double duration_ms(std::chrono::steady_clock::duration elapsed) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
  return (static_cast<double>(secs.count()) + static_cast<double>(nanos.count()) / 1e9) * 1000.0;
}

}  // namespace bw::core
