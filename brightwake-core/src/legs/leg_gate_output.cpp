// Leeward gate annotations of the leg calculation.
#include "brightwake/core/legs/leg_gate_output.h"

#include <algorithm>

#include "brightwake/core/legs/leeward_gate_analysis.h"
#include "brightwake/core/legs/leg_outputs.h"
#include "brightwake/core/legs/reference_boat_length.h"

namespace bw::core {

namespace {

// Runs the leeward gate analysis once over all outputs, then queues for each log an annotation
// with the events that assign it. An event belongs to a log when one entry of its "assignments"
// array has that log's id as a string "logId"; a missing or differently typed member simply does
// not match.
bool assigns_log(const json::Value& event, const std::string& log_id) {
  const json::Value* assignments = event.find("assignments");
  if (assignments == nullptr || !assignments->is_array()) return false;
  return std::any_of(assignments->as_array().begin(), assignments->as_array().end(), [&](const json::Value& a) {
    const json::Value* id = a.find("logId");
    return id != nullptr && id->is_string() && id->as_string() == log_id;
  });
}

}  // namespace

GateDetectionReport plan_leeward_gate_annotations(const std::vector<LegCalculationOutput>& outputs,
                                                  const ResidentSession& session,
                                                  const LegCalculationRequest& request,
                                                  AtomicMutationBatchRequest& batch) {
  GateAnalysisResult gates =
      analyze_leeward_gate(build_gate_log_input(outputs, session, request), request.wind_deg, request);
  for (const LegCalculationOutput& output : outputs) {
    // Shared day outputs still go into the analysis above but get no annotation of their own.
    if (output.source_mode == "shared_day") continue;
    json::Array own;
    for (const json::Value& event : gates.events) {
      if (assigns_log(event, output.log_id)) own.push_back(event);
    }
    json::Object annotation;
    // The count has to be read before the next insert moves the events away.
    annotation.insert("eventCount", static_cast<std::uint64_t>(own.size()));
    annotation.insert("events", std::move(own));
    annotation.insert("profile", gates.profile);
    batch.mutations.push_back(wind_annotation_mutation(output.log_handle, "gateDetection", std::move(annotation)));
  }
  // Moved only now, because the loop reads events and profile for each output.
  return {std::move(gates.events), std::move(gates.profile)};
}

}  // namespace bw::core
