// The field tables of the VKX race cut's request, plan and result records.
#include "brightwake/core/race_cut/vkx_race_cut.h"

#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// Each json_record() here works the same way: a static table ties a JSON key, written as a string,
// to a pointer to the member that holds its value, and the caller gets a reference to it. The
// compiler checks the member side, so renaming a member without updating its entry fails to build.
// Nothing checks the key: a typo such as "contractNam" compiles and silently changes the JSON
// contract.
const json::RecordSpec& VkxRaceCutPlanRequest::json_record() {
  using R = VkxRaceCutPlanRequest;
  // Built on the first call and reused afterwards; the language makes that first initialisation
  // safe when several threads arrive together. The chained count_skipped_nesting() call starts
  // from a temporary, so record_spec has to stay a value: declared as a reference, it could be
  // left pointing at an object that is gone after this statement. Five of the seven fields are
  // marked defaulted(), while contractName and contractVersion are not, and experimental also
  // carries omit_when_absent().
  static const json::RecordSpec record_spec = json::RecordSpec(
      "VkxRaceCutPlanRequest", {
                                   field("contractName", &R::contract_name),
                                   field("contractVersion", &R::contract_version),
                                   field("logHandles", &R::log_handles).defaulted(),
                                   field("startingRaceNumber", &R::starting_race_number).defaulted(),
                                   field("prestartMinutes", &R::prestart_minutes).defaulted(),
                                   field("reason", &R::reason).defaulted(),
                                   field("experimental", &R::experimental).defaulted().omit_when_absent(),
                               }).count_skipped_nesting();
  // Returning a reference is sound because the table has static storage and outlives the call; a
  // plain local here would dangle.
  return record_spec;
}

// Takes the request by const reference and returns a separate Value, leaving the request
// unchanged.
json::Value vkx_race_cut_plan_request_to_value(const VkxRaceCutPlanRequest& request) {
  // No field is named here, so the list of keys is kept in one place, the request's json_record(),
  // and cannot drift from a second copy.
  return json::contract_to_value(request);
}

// Describes one boat's log and its time window, along with the values that say how its finish was
// determined.
const json::RecordSpec& VkxBoatAssignment::json_record() {
  using A = VkxBoatAssignment;
  // None of the nine fields is marked defaulted() or omit_when_absent(), unlike the optional parts
  // of the request. The keys startTs and endTs also appear in VkxExplicitCut, but each record has
  // its own table, so changing a key here leaves the other one as it was.
  static const json::RecordSpec record_spec("VkxBoatAssignment",
                                            {
                                                field("logHandle", &A::log_handle),
                                                field("logId", &A::log_id),
                                                field("teamName", &A::team_name),
                                                field("startTs", &A::start_ts),
                                                field("endTs", &A::end_ts),
                                                field("finishAnchorTs", &A::finish_anchor_ts),
                                                field("finishAnchorSource", &A::finish_anchor_source),
                                                field("finishLineFraction", &A::finish_line_fraction),
                                                field("finishFallback", &A::finish_fallback),
                                            });
  return record_spec;
}

// Shares the keys logId and teamName with VkxBoatAssignment but has no logHandle or time window;
// it carries a reason instead.
const json::RecordSpec& VkxSkippedBoat::json_record() {
  using S = VkxSkippedBoat;
  static const json::RecordSpec record_spec("VkxSkippedBoat", {
                                                                  field("logId", &S::log_id),
                                                                  field("teamName", &S::team_name),
                                                                  field("reason", &S::reason),
                                                              });
  return record_spec;
}

// A pair of offsets held as one nested record, so VkxRace can carry both under a single key.
const json::RecordSpec& VkxMarkOffsets::json_record() {
  using M = VkxMarkOffsets;
  // Entries pair a key with a member explicitly, not by position. If both members have the same
  // type, swapping the two pointers would still compile and would exchange the values under pinMs
  // and rcMs.
  static const json::RecordSpec record_spec("VkxMarkOffsets", {
                                                                  field("pinMs", &M::pin_ms),
                                                                  field("rcMs", &M::rc_ms),
                                                              });
  return record_spec;
}

// Groups a race's times with its assigned and skipped boats.
const json::RecordSpec& VkxRace::json_record() {
  using R = VkxRace;
  // The table only points at stored members and derives nothing. finishFallbackCount, boatCoverage
  // and boatTotal are therefore whatever was put in the struct: if one more assignment had its
  // finishFallback set, the count would not follow by itself.
  static const json::RecordSpec record_spec(
      "VkxRace", {
                     field("index", &R::index),
                     field("gunTs", &R::gun_ts),
                     field("endTs", &R::end_ts),
                     field("assignments", &R::assignments),
                     field("skippedBoats", &R::skipped_boats),
                     field("boatCoverage", &R::boat_coverage),
                     field("boatTotal", &R::boat_total),
                     field("finishDirection", &R::finish_direction),
                     field("finishFallbackCount", &R::finish_fallback_count),
                     field("finishLineExtensionMeters", &R::finish_line_extension_meters),
                     field("markOffsets", &R::mark_offsets),
                     field("startLine", &R::start_line),
                 });
  return record_spec;
}

// Holds the descriptive fields of an event once, next to the list of its races.
const json::RecordSpec& VkxRaceCutDataset::json_record() {
  using D = VkxRaceCutDataset;
  // boatCount and boatLogIds are separate members with no link between them here, so code that
  // fills the struct has to keep them in agreement: three log ids go with a count of 3.
  static const json::RecordSpec record_spec("VkxRaceCutDataset", {
                                                                     field("id", &D::id),
                                                                     field("label", &D::label),
                                                                     field("pinLogId", &D::pin_log_id),
                                                                     field("rcLogId", &D::rc_log_id),
                                                                     field("boatCount", &D::boat_count),
                                                                     field("boatLogIds", &D::boat_log_ids),
                                                                     field("eventName", &D::event_name),
                                                                     field("venueName", &D::venue_name),
                                                                     field("sailingClass", &D::sailing_class),
                                                                     field("timeZone", &D::time_zone),
                                                                     field("comments", &D::comments),
                                                                     field("raceType", &D::race_type),
                                                                     field("races", &D::races),
                                                                 });
  return record_spec;
}

// Stands on its own for a single log: besides datasetId it repeats the six descriptive keys of
// VkxRaceCutDataset, from eventName to raceType, so a reader need not look the dataset up.
const json::RecordSpec& VkxExplicitCut::json_record() {
  using C = VkxExplicitCut;
  // Because those six keys are written out in both tables, renaming one means editing both.
  // metadata is the one field here marked omit_when_absent().
  static const json::RecordSpec record_spec("VkxExplicitCut", {
                                                                  field("cutId", &C::cut_id),
                                                                  field("datasetId", &C::dataset_id),
                                                                  field("logHandle", &C::log_handle),
                                                                  field("logId", &C::log_id),
                                                                  field("startTs", &C::start_ts),
                                                                  field("endTs", &C::end_ts),
                                                                  field("title", &C::title),
                                                                  field("raceNumber", &C::race_number),
                                                                  field("raceStartTime", &C::race_start_time),
                                                                  field("startLine", &C::start_line),
                                                                  field("raceLines", &C::race_lines),
                                                                  field("eventName", &C::event_name),
                                                                  field("venueName", &C::venue_name),
                                                                  field("sailingClass", &C::sailing_class),
                                                                  field("timeZone", &C::time_zone),
                                                                  field("comments", &C::comments),
                                                                  field("raceType", &C::race_type),
                                                                  field("metadata", &C::metadata).omit_when_absent(),
                                                              });
  return record_spec;
}

// Four tallies kept as a nested record, which the plan result carries under counts.
const json::RecordSpec& VkxRaceCutCounts::json_record() {
  using C = VkxRaceCutCounts;
  // As with the counts in VkxRace, these are read from members and not computed from the datasets
  // or cuts.
  static const json::RecordSpec record_spec("VkxRaceCutCounts",
                                            {
                                                field("boats", &C::boats),
                                                field("pins", &C::pins),
                                                field("rcs", &C::rcs),
                                                field("completeRaceClusters", &C::complete_race_clusters),
                                            });
  return record_spec;
}

// Top-level record of the plan, bringing datasets, explicit cuts, counts and diagnostics together.
const json::RecordSpec& VkxRaceCutPlanResult::json_record() {
  using R = VkxRaceCutPlanResult;
  // contractName, contractVersion and reason use the same keys as the request, but reason is
  // defaulted() there and not here. experimentalPlan has omit_when_absent() without defaulted(),
  // whereas the request's experimental field has both.
  static const json::RecordSpec record_spec("VkxRaceCutPlanResult",
                                            {
                                                field("contractName", &R::contract_name),
                                                field("contractVersion", &R::contract_version),
                                                field("reason", &R::reason),
                                                field("datasets", &R::datasets),
                                                field("explicitCuts", &R::explicit_cuts),
                                                field("counts", &R::counts),
                                                field("diagnostics", &R::diagnostics),
                                                field("experimentalPlan", &R::experimental_plan).omit_when_absent(),
                                            });
  return record_spec;
}

}  // namespace bw::core
