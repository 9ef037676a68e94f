// Field tables of the selection request.
#include "brightwake/core/selection/selection_request.h"

namespace bw::core {

using json::field;

// Ties the selection request and the records nested in it to their JSON form through tables that
// pair a JSON name with a member pointer. Each json_record builds its table in a function-local
// static on the first call and then returns a reference to that same object, so the setup runs
// once even with several threads. The tables for the time range, filters, logs, labels and options
// describe the parts that the SelectionRequest table lists as fields. parse_selection_request_json
// is the entry point for text. The quoted names are what JSON producers must match, so renaming a
// member is free while renaming a string changes the contract.
const json::RecordSpec& SelectionTimeRange::json_record() {
  using R = SelectionTimeRange;
  static const json::RecordSpec record_spec("SelectionTimeRange", {
                                                                      field("fromTsMs", &R::from_ts_ms),
                                                                      field("toTsMs", &R::to_ts_ms),
                                                                      field("key", &R::key),
                                                                  });
  return record_spec;
}

// angle_source holds a column name: selection_hydration_list loads that column for the request's
// resident logs unless the name is blank.
const json::RecordSpec& SelectionPolarFilter::json_record() {
  using R = SelectionPolarFilter;
  static const json::RecordSpec record_spec("SelectionPolarFilter", {
                                                                        field("stateKey", &R::state_key),
                                                                        field("angleSource", &R::angle_source),
                                                                        field("speedFilter", &R::speed_filter),
                                                                    });
  return record_spec;
}

const json::RecordSpec& SelectionManeuverWindow::json_record() {
  using R = SelectionManeuverWindow;
  static const json::RecordSpec record_spec("SelectionManeuverWindow", {
                                                                           field("preSec", &R::pre_sec),
                                                                           field("postSec", &R::post_sec),
                                                                           field("minGapSec", &R::min_gap_sec),
                                                                       });
  return record_spec;
}

// dataset_key is a column name too, and a blank one adds nothing to the list of columns to load.
const json::RecordSpec& SelectionManeuverFilter::json_record() {
  using R = SelectionManeuverFilter;
  static const json::RecordSpec record_spec("SelectionManeuverFilter", {
                                                                           field("datasetKey", &R::dataset_key),
                                                                           field("tack", &R::tack),
                                                                           field("gybe", &R::gybe),
                                                                       });
  return record_spec;
}

// These members are consumed at different points: advanced is turned into SelectionFilterSettings
// by parse_selection_filters, while polar and maneuver also name columns that must be loaded
// before rows are filtered.
const json::RecordSpec& SelectionFilters::json_record() {
  using R = SelectionFilters;
  static const json::RecordSpec record_spec("SelectionFilters", {
                                                                    field("selectedRace", &R::selected_race),
                                                                    field("selectedLeg", &R::selected_leg),
                                                                    field("raceLegsOnly", &R::race_legs_only),
                                                                    field("focusLogId", &R::focus_log_id),
                                                                    field("advanced", &R::advanced),
                                                                    field("polar", &R::polar),
                                                                    field("maneuver", &R::maneuver),
                                                                });
  return record_spec;
}

// The caller's revisions are echoed into the result by selection_result_to_value; they are not
// read from the session there.
const json::RecordSpec& SelectionRevisions::json_record() {
  static const json::RecordSpec record_spec("SelectionRevisions",
                                            {field("pointsRevision", &SelectionRevisions::points_revision)});
  return record_spec;
}

// selection_request_log_for_handle fills this record from a resident log. The two leg keys are
// column names, used both for loading and for reading legs when roundings are searched, and they
// are copied into the selection cache on commit. maneuver_windows carries the accepted events as
// they stood in the log's maneuver data.
const json::RecordSpec& SelectionRequestLog::json_record() {
  using R = SelectionRequestLog;
  static const json::RecordSpec record_spec("SelectionRequestLog", {
                                                                       field("logId", &R::log_id),
                                                                       field("length", &R::length).usize(),
                                                                       field("derivedRevision", &R::derived_revision),
                                                                       field("activeLegKey", &R::active_leg_key),
                                                                       field("activeLegKindKey", &R::active_leg_kind_key),
                                                                       field("boatKey", &R::boat_key),
                                                                       field("maneuverWindows", &R::maneuver_windows),
                                                                   });
  return record_spec;
}

// leg_type_label_map turns these pairs into a map from value to lowercased label. If a value
// occurs twice, the later label replaces the earlier one.
const json::RecordSpec& SelectionLegTypeLabel::json_record() {
  using R = SelectionLegTypeLabel;
  static const json::RecordSpec record_spec("SelectionLegTypeLabel", {
                                                                         field("value", &R::value),
                                                                         field("label", &R::label),
                                                                     });
  return record_spec;
}

// Names one rounding that find_rounding_candidates should keep. matches_rounding_event rounds both
// leg numbers, trims the race and kind, and compares the kind without case. Equal leg numbers,
// such as 2 and 2, can also name an offset leg that the boat crossed during the rounding.
const json::RecordSpec& SelectionRoundingEventRef::json_record() {
  using R = SelectionRoundingEventRef;
  static const json::RecordSpec record_spec("SelectionRoundingEventRef", {
                                                                             field("raceId", &R::race_id),
                                                                             field("fromLeg", &R::from_leg),
                                                                             field("toLeg", &R::to_leg),
                                                                             field("kind", &R::kind),
                                                                         });
  return record_spec;
}

// allow_filter_rebuild and skip_filter_refresh together decide whether resolve_selection may
// filter the rows anew: the first must be true and the second false. exact_rounding_event has an
// effect on the candidates only while the roundings setting is "only".
const json::RecordSpec& SelectionOptions::json_record() {
  using R = SelectionOptions;
  static const json::RecordSpec record_spec(
      "SelectionOptions", {
                              field("skipFilterRefresh", &R::skip_filter_refresh),
                              field("allowFilterRebuild", &R::allow_filter_rebuild),
                              field("intervalsOnly", &R::intervals_only),
                              field("exactRoundingEvent", &R::exact_rounding_event).defaulted(),
                          });
  return record_spec;
}

// The root record of the contract. Its reason, wind angle, time range and revisions come back
// unchanged in the result, so a caller can pair an answer with its question. time_range.key forms
// the start of the selected key, and open_log_ids becomes the log list of the refresh effect.
const json::RecordSpec& SelectionRequest::json_record() {
  using R = SelectionRequest;
  // The reader options are chained inside the initializer because the static is const and cannot
  // be adjusted afterwards.
  static const json::RecordSpec record_spec = json::RecordSpec("SelectionRequest", {
                                                                    field("contractName", &R::contract_name),
                                                                    field("contractVersion", &R::contract_version),
                                                                    field("reason", &R::reason),
                                                                    field("windAngleDeg", &R::wind_angle_deg),
                                                                    field("timeRange", &R::time_range),
                                                                    field("filters", &R::filters),
                                                                    field("revisions", &R::revisions),
                                                                    field("logs", &R::logs),
                                                                    field("openLogIds", &R::open_log_ids),
                                                                    field("legTypeLabels", &R::leg_type_labels),
                                                                    field("options", &R::options),
                                                                }).minus_zero_as_float().check_skipped_values().count_skipped_nesting();
  return record_spec;
}

// Errors come back in the Result, so a caller must test it before using the request. Checks that
// need the session happen later, when resolve_selection calls check_selection_request.
Result<SelectionRequest> parse_selection_request_json(std::string_view text) {
  return json::read_contract_from_text<SelectionRequest>(text);
}

}  // namespace bw::core
