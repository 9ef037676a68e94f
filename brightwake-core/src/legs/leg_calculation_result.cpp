// Field tables of the leg calculation result.
#include "brightwake/core/legs/leg_calculation_result.h"

#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// Describes in static field tables how the result of a leg calculation maps to JSON.
// BrightwakeLegCalculationResult is the outer record; its outputs, offset decisions and gate
// report use the other tables here. Fields marked omit_when_empty or omit_when_absent leave no key
// behind when they have nothing to say, so a reader must accept their absence.
const json::RecordSpec& LegCalculationOutput::json_record() {
  using R = LegCalculationOutput;
  static const json::RecordSpec record_spec("LegCalculationOutput", {
      field("logHandle", &R::log_handle),
      field("logId", &R::log_id),
      field("sourceMode", &R::source_mode),
      field("courseLabel", &R::course_label).defaulted().omit_when_empty(),
      field("raceNumber", &R::race_number).defaulted().omit_when_absent(),
      field("legCount", &R::leg_count),
      field("changeCount", &R::change_count),
      field("legs", &R::legs),
  });
  return record_spec;
}

const json::RecordSpec& OffsetDecision::json_record() {
  using R = OffsetDecision;
  // JSON has no NaN, so the distances and the reference length use null for a length that is not
  // known.
  static const json::RecordSpec record_spec("OffsetDecision", {
      field("episodeId", &R::episode_id),
      field("raceKey", &R::race_key),
      field("mode", &R::mode),
      field("applied", &R::applied),
      field("distanceM", &R::distance_m).null_as_nan(),
      field("distanceBL", &R::distance_bl).null_as_nan(),
      field("referenceBoatLengthM", &R::reference_boat_length_m).null_as_nan(),
      field("referenceLengthFallback", &R::reference_length_fallback),
      field("reason", &R::reason),
      field("uncertain", &R::uncertain),
      field("detectorRevision", &R::detector_revision),
      field("episode", &R::episode),
  });
  return record_spec;
}

const json::RecordSpec& GateDetectionReport::json_record() {
  using R = GateDetectionReport;
  // The record is named "GateDetection", not after its C++ type; a search for the type name will
  // miss it.
  static const json::RecordSpec record_spec("GateDetection", {
      field("events", &R::events),
      field("profile", &R::profile),
  });
  return record_spec;
}

// Outputs, offsetDecisions, gateDetection, revisions and diagnostics have no omit mark, unlike
// columnSourcesUnchangedLogIds and windwardArrangements, which disappear when empty.
const json::RecordSpec& BrightwakeLegCalculationResult::json_record() {
  using R = BrightwakeLegCalculationResult;
  static const json::RecordSpec record_spec("BrightwakeLegCalculationResult", {
      field("contractName", &R::contract_name),
      field("contractVersion", &R::contract_version),
      field("reason", &R::reason),
      field("outputs", &R::outputs),
      field("sharedDayLegs", &R::shared_day_legs).omit_when_absent(),
      field("columnSourcesUnchangedLogIds", &R::column_sources_unchanged_log_ids).defaulted().omit_when_empty(),
      field("offsetDecisions", &R::offset_decisions),
      field("windwardArrangements", &R::windward_arrangements).defaulted().omit_when_empty(),
      field("gateDetection", &R::gate_detection),
      field("mutationBatch", &R::mutation_batch).omit_when_absent(),
      field("revisions", &R::revisions),
      field("diagnostics", &R::diagnostics),
  });
  return record_spec;
}

}  // namespace bw::core
