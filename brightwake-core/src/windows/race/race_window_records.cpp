// Field tables of the race window payload and of its race progress report.
#include "brightwake/core/windows/race/race_window_records.h"

#include <utility>

#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// Binds the members of the race window payload and of its progress report to their JSON names,
// with one table per type. A json_record method builds its table in a function-local static, which
// C++ initialises once on the first call even with several threads, and later calls return a
// reference to that same object. The types nest through their members, from payload to section to
// row to cell. The JSON names are separate literals, so renaming a member does not rename its JSON
// field.
const json::RecordSpec& RaceWindowLog::json_record() {
  using R = RaceWindowLog;
  static const json::RecordSpec record_spec("RaceWindowLog", {
      field("logId", &R::log_id),
      field("logHandle", &R::log_handle),
      field("name", &R::name),
      field("shortName", &R::short_name),
      field("teamName", &R::team_name),
      field("boatNumber", &R::boat_number),
      field("timeZone", &R::time_zone),
      field("fleetRole", &R::fleet_role),
  });
  return record_spec;
}

// A cell names its log itself. The payload builder removes the cells of hidden logs by this id,
// not by their position in the row.
const json::RecordSpec& RaceWindowCell::json_record() {
  using R = RaceWindowCell;
  static const json::RecordSpec record_spec("RaceWindowCell", {
      field("logId", &R::log_id),
      field("value", &R::value),
      field("delta", &R::delta),
      field("baseline", &R::baseline),
      field("displayValue", &R::display_value),
      field("sign", &R::sign),
  });
  return record_spec;
}

// Label, format and unit are held once per row, and the boats' values sit in the cells, so a row
// can lose cells without a change to its other fields.
const json::RecordSpec& RaceWindowRow::json_record() {
  using R = RaceWindowRow;
  static const json::RecordSpec record_spec("RaceWindowRow", {
      field("key", &R::key),
      field("label", &R::label),
      field("format", &R::format),
      field("compare", &R::compare),
      field("metricKey", &R::metric_key),
      field("unit", &R::unit),
      field("cells", &R::cells),
  });
  return record_spec;
}

// The builder's settings use the id "race" for the whole race and ids such as "leg:3" for legs.
// Its last step removes sections whose logIds have become empty.
const json::RecordSpec& RaceWindowSection::json_record() {
  using R = RaceWindowSection;
  static const json::RecordSpec record_spec("RaceWindowSection", {
      field("id", &R::id),
      field("kind", &R::kind),
      field("title", &R::title),
      field("legValue", &R::leg_value),
      field("kindLabel", &R::kind_label),
      field("logIds", &R::log_ids),
      field("rows", &R::rows),
  });
  return record_spec;
}

// These counters mix two stages: logCount comes from the measured logs, hidden ones included, and
// sectionCount from the sections left after hiding. They need not agree with the lengths of lists
// a reader can see.
const json::RecordSpec& RaceWindowDiagnostics::json_record() {
  using R = RaceWindowDiagnostics;
  static const json::RecordSpec record_spec("RaceWindowDiagnostics", {
      field("logCount", &R::log_count),
      field("sectionCount", &R::section_count),
      field("legCount", &R::leg_count),
      field("hasPrestart", &R::has_prestart),
      field("nextMarkTargetCount", &R::next_mark_target_count),
      field("missingNextMarkTargetCount", &R::missing_next_mark_target_count),
  });
  return record_spec;
}

const json::RecordSpec& RaceProgressCheckpoint::json_record() {
  using R = RaceProgressCheckpoint;
  static const json::RecordSpec record_spec("RaceProgressCheckpoint", {
      field("id", &R::id),
      field("label", &R::label),
      field("legValue", &R::leg_value),
      field("kind", &R::kind),
      field("coverageCount", &R::coverage_count),
  });
  return record_spec;
}

// A passage refers to its checkpoint by id, and the label and kind are held in the checkpoint's
// own record.
const json::RecordSpec& RaceProgressPassage::json_record() {
  using R = RaceProgressPassage;
  static const json::RecordSpec record_spec("RaceProgressPassage", {
      field("checkpointId", &R::checkpoint_id),
      field("timestampMs", &R::timestamp_ms),
      field("estimatedRank", &R::estimated_rank),
  });
  return record_spec;
}

const json::RecordSpec& RaceProgressPlaces::json_record() {
  using R = RaceProgressPlaces;
  static const json::RecordSpec record_spec("RaceProgressPlaces", {
      field("logId", &R::log_id),
      field("places", &R::places),
  });
  return record_spec;
}

const json::RecordSpec& RaceProgressBoat::json_record() {
  using R = RaceProgressBoat;
  static const json::RecordSpec record_spec("RaceProgressBoat", {
      field("logId", &R::log_id),
      field("boatKey", &R::boat_key),
      field("name", &R::name),
      field("boatNumber", &R::boat_number),
      field("passages", &R::passages),
      field("netFromM1", &R::net_from_m1),
  });
  return record_spec;
}

// A progress leg is the stretch between two checkpoints, both given by id, so it carries no leg
// number of its own.
const json::RecordSpec& RaceProgressLeg::json_record() {
  using R = RaceProgressLeg;
  static const json::RecordSpec record_spec("RaceProgressLeg", {
      field("fromCheckpointId", &R::from_checkpoint_id),
      field("toCheckpointId", &R::to_checkpoint_id),
      field("cohortCount", &R::cohort_count),
      field("zeroSum", &R::zero_sum),
      field("gains", &R::gains),
  });
  return record_spec;
}

// The diagnostics of a progress report live at this level, next to the boats and checkpoints,
// which is where unavailable_race_progress puts its reason.
const json::RecordSpec& RaceProgressScope::json_record() {
  using R = RaceProgressScope;
  static const json::RecordSpec record_spec("RaceProgressScope", {
      field("fleetCount", &R::fleet_count),
      field("checkpoints", &R::checkpoints),
      field("boats", &R::boats),
      field("legs", &R::legs),
      field("biggestGains", &R::biggest_gains),
      field("biggestLosses", &R::biggest_losses),
      field("coverageText", &R::coverage_text),
      field("diagnostics", &R::diagnostics),
  });
  return record_spec;
}

// The result has no diagnostics field of its own; a reader has to look inside reportLogs for the
// reason a report is unavailable.
const json::RecordSpec& RaceProgressResult::json_record() {
  using R = RaceProgressResult;
  static const json::RecordSpec record_spec("RaceProgressResult", {
      field("contractName", &R::contract_name),
      field("contractVersion", &R::contract_version),
      field("checkpointLabelBasis", &R::checkpoint_label_basis),
      field("finishBasis", &R::finish_basis),
      field("reportLogs", &R::report_logs),
  });
  return record_spec;
}

// Starts from a default result and adds the reason to the scope's diagnostics. The other fields
// keep their defaults, so an unavailable report goes through the same record table as a full one.
RaceProgressResult unavailable_race_progress(std::string reason) {
  RaceProgressResult result;
  result.report_logs.diagnostics.push_back(std::move(reason));
  return result;
}

// The WindowAnswer fields are embedded in two parts, the head list before the race fields and the
// tail list after them. A new WindowAnswer field has to be in one of the two lists to be picked up
// by this table.
const json::RecordSpec& RaceWindowPayload::json_record() {
  using R = RaceWindowPayload;
  static const json::RecordSpec record_spec("RaceWindowPayload", {
      json::embed<R, WindowAnswer>().only(kWindowAnswerHead),
      field("raceFilter", &R::race_filter),
      field("raceStartTs", &R::race_start_ts),
      field("logs", &R::logs),
      field("sections", &R::sections),
      field("selectedMetricKeys", &R::selected_metric_keys),
      field("summaryText", &R::summary_text),
      field("emptyReason", &R::empty_reason),
      field("raceDiagnostics", &R::race_diagnostics),
      field("raceProgress", &R::race_progress),
      json::embed<R, WindowAnswer>().only(kWindowAnswerTail),
  });
  return record_spec;
}

}  // namespace bw::core
