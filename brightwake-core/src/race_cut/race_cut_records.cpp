// Field tables of the race-cut lines, gap decisions, experimental options and mark visits.
#include "brightwake/core/race_cut/race_cut_records.h"

#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// Both ends are named rather than listed in order, because their order carries meaning:
// analyze_racesense_boat takes the direction of a line from port to stbd and compares it between
// the start and finish lines.
const json::RecordSpec& RaceCutLine::json_record() {
  static const json::RecordSpec record_spec("RaceCutLine", {
                                                               field("port", &RaceCutLine::port),
                                                               field("stbd", &RaceCutLine::stbd),
                                                           });
  return record_spec;
}

// These decisions reach estimate_finish_gap through the experimental options, where they can
// settle which boundary a recording gap gets.
const json::RecordSpec& RaceCutGapDecision::json_record() {
  static const json::RecordSpec record_spec("RaceCutGapDecision", {
                                                                      field("key", &RaceCutGapDecision::key),
                                                                      field("choice", &RaceCutGapDecision::choice),
                                                                  });
  return record_spec;
}

const json::RecordSpec& ExperimentalRaceCutOptions::json_record() {
  using R = ExperimentalRaceCutOptions;
  // Defaulted as a whole: an empty object or array is the default record.
  static const json::RecordSpec record_spec = json::RecordSpec(
      "ExperimentalRaceCutOptions", {
                                        field("laps", &R::laps).usize().defaulted(),
                                        field("windward", &R::windward).defaulted(),
                                        field("leeward", &R::leeward).defaulted(),
                                        field("finishLine", &R::finish_line).defaulted(),
                                        field("postFinishSeconds", &R::post_finish_seconds).defaulted(),
                                        field("reviewedPlanId", &R::reviewed_plan_id).defaulted(),
                                        field("selectedCutIds", &R::selected_cut_ids).defaulted(),
                                        field("gapDecisions", &R::gap_decisions).defaulted(),
                                    }).minus_zero_as_float();
  // windward and leeward carry no one_of list, so the table lets other words through. add_visits
  // then treats a word other than "gate" as a plain mark, and looks for an offset mark only on
  // "offset" or "auto". When laps is absent, the lap count is inferred from the turns.
  return record_spec;
}

// Follows the order of the table above, so moving a field there changes its number.
std::size_t experimental_race_cut_options_field_from_key(std::string_view key) {
  return ExperimentalRaceCutOptions::json_record().position_of(key);
}

const json::RecordSpec& RaceCutMarkVisit::json_record() {
  using R = RaceCutMarkVisit;
  // JSON has no NaN, so the time and position have null standing for it. The lap, kind and
  // evidence have no such reading.
  static const json::RecordSpec record_spec("RaceCutMarkVisit", {
                                                                    field("kind", &R::kind),
                                                                    field("ts", &R::ts).null_as_nan(),
                                                                    field("lat", &R::lat).null_as_nan(),
                                                                    field("lon", &R::lon).null_as_nan(),
                                                                    field("lap", &R::lap),
                                                                    field("evidence", &R::evidence),
                                                                });
  return record_spec;
}

// This converter and the three after it go through the record's own field table, so a field added
// to a table appears in the output without a change here.
json::Value race_cut_line_to_value(const RaceCutLine& line) { return json::contract_to_value(line); }
json::Value race_cut_gap_decision_to_value(const RaceCutGapDecision& decision) {
  return json::contract_to_value(decision);
}
json::Value experimental_race_cut_options_to_value(const ExperimentalRaceCutOptions& options) {
  return json::contract_to_value(options);
}
json::Value race_cut_mark_visit_to_value(const RaceCutMarkVisit& visit) { return json::contract_to_value(visit); }

// Returns the first match in order, or null when there is none. The pointer leads into the
// caller's sources and holds only as long as they stay in place.
const json::Value* find_source_by_log_id(std::span<const json::Value> sources, std::string_view log_id) {
  for (const json::Value& source : sources) {
    // Entries of another JSON type are passed over, not refused, so one odd entry does not hide a
    // later match.
    if (!source.is_object()) continue;
    const json::Value* id = source.find("logId");
    // The type is tested before the text is read; a numeric logId therefore never matches, even
    // when its digits are the same.
    if (id != nullptr && id->is_string() && id->as_string() == log_id) return &source;
  }
  return nullptr;
}

}  // namespace bw::core
