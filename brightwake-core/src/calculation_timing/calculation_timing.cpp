// Calculation timing profile.
#include "brightwake/core/calculation_timing/calculation_timing.h"

#include <cmath>

#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"

namespace bw::core {

namespace {

// Sums the timed stages of one calculation and packs them, with the total, into a debug
// diagnostic. Entries come from new_calculation_timing_entry, with durations that duration_ms can
// supply, and record_wind_operation_timing adds up those whose accounting is "step", "shared" or
// "exclusive". Stages with another accounting text still appear in the profile but add nothing to
// the accounted time. The static record specs bind struct members to JSON names, so a renamed JSON
// key changes the text in the diagnostic message.
bool is_counted(std::string_view accounting) {
  return accounting == "step" || accounting == "shared" || accounting == "exclusive";
}

// `BrightwakeWindOperationTiming`: the profile the debug diagnostic carries as compact text.
struct WindOperationTiming {
  std::string contract_name = "BrightwakeWindOperationTiming";
  std::uint32_t contract_version = 1;
  std::string operation;
  double total_ms = 0;
  double accounted_ms = 0;
  double unattributed_ms = 0;
  std::vector<CalculationTimingEntry> stages;

  static const json::RecordSpec& json_record() {
    using json::field;
    using R = WindOperationTiming;
    // Built on the first call and then returned by reference, so callers share one spec for the
    // life of the program.
    static const json::RecordSpec record_spec("BrightwakeWindOperationTiming",
                                              {
                                                  field("contractName", &R::contract_name),
                                                  field("contractVersion", &R::contract_version),
                                                  field("operation", &R::operation),
                                                  field("totalMs", &R::total_ms),
                                                  field("accountedMs", &R::accounted_ms),
                                                  field("unattributedMs", &R::unattributed_ms),
                                                  field("stages", &R::stages),
                                              });
    return record_spec;
  }
};

}  // namespace

// The record name and JSON keys here are independent of the C++ names: the type is written as
// "CalculationTimingStage", and log_id as "logId".
const json::RecordSpec& CalculationTimingEntry::json_record() {
  using json::field;
  using R = CalculationTimingEntry;
  static const json::RecordSpec record_spec("CalculationTimingStage", {
                                                                          field("stage", &R::stage),
                                                                          field("values", &R::values),
                                                                          field("logId", &R::log_id),
                                                                          field("rows", &R::rows),
                                                                          field("durationMs", &R::duration_ms).null_as_nan(),
                                                                          field("accounting", &R::accounting),
                                                                      });
  return record_spec;
}

json::Value calculation_timing_stage_to_value(const CalculationTimingEntry& stage) {
  return json::contract_to_value(stage);
}

// Copies the text views into strings, so the entry does not depend on the caller's buffers.
// Without a log_id the field keeps its default, which stays distinct from an empty id.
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

// With a total of 10 ms and stages of 4 ms "step", 3 ms "shared" and 2 ms under another accounting
// text, accounted is 7 and unattributed is 3.
SessionDiagnostic record_wind_operation_timing(std::string_view operation, double total_ms,
                                               std::vector<CalculationTimingEntry> stages) {
  double accounted = -0.0;  // an empty profile writes "-0.0"
  for (const auto& e : stages) {
    if (is_counted(e.accounting)) accounted += e.duration_ms;
  }
  double unattributed = total_ms - accounted;
  // Counted stages may add up to more than the total, say 12 of 10 ms, which gives 0 here instead
  // of -2. The negated test also catches NaN, which a plain "< 0" would let through.
  if (!(unattributed >= 0)) unattributed = 0;  // negative or not a number

  WindOperationTiming profile;
  profile.operation = std::string(operation);
  profile.total_ms = total_ms;
  profile.accounted_ms = accounted;
  profile.unattributed_ms = unattributed;
  // The move empties the argument, so it has to come after the loop that sums the durations.
  profile.stages = std::move(stages);

  SessionDiagnostic d;
  d.level = "debug";
  d.code = std::string(kWindCalculationProfileCode);
  d.message = json::to_compact(json::contract_to_value(profile));  // keys in byte order
  return d;
}

// Whole seconds and the remaining nanoseconds are converted apart: 1,500,000,000 ns becomes 1 s
// plus 0.5 s, giving 1500.0. Changing the order of the arithmetic can change the last bits of the
// result.
double duration_ms(std::chrono::steady_clock::duration elapsed) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
  return (static_cast<double>(secs.count()) + static_cast<double>(nanos.count()) / 1e9) * 1000.0;
}

}  // namespace bw::core
