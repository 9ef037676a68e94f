// Race cut plan request: its field table, option checks and log selection.
#include "brightwake/core/race_cut/race_cut_plan_request.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "brightwake/core/numeric/civil_time.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

namespace {

// The options' accepted values: the check reads them, the field table names them.
constexpr std::array<std::string_view, 2> kStartSources = {"slider", "event"};
// validate_race_cut_options compares the finish method with the literal "reference_updist" again
// to decide how many line directions are open, so a rename made here alone would close the last
// two directions to requests.
constexpr std::array<std::string_view, 3> kFinishMethods = {"reference_updist", "start_line", "finish_line"};
constexpr std::array<std::string_view, 3> kLineModes = {"nearest", "previous", "next"};
// The last two only with the reference_updist finish.
constexpr std::array<std::string_view, 5> kLineDirections = {"any", "starting", "opposite", "same_reference",
                                                             "opposite_reference"};
constexpr std::array<std::string_view, 2> kLineGeometries = {"segment_plus_extension", "segment_only"};

}  // namespace

// The spec is a function-local static: the first call builds it and later calls hand back the same
// object by reference. The one_of lists are the arrays that validate_race_cut_options reads, so
// the table and the check cannot drift apart. lineDirection is listed here with all five names;
// the narrower choice that depends on finishMethod is left to the validation, since a field's list
// knows nothing of the other fields.
const json::RecordSpec& RaceCutPlanRequest::json_record() {
  using R = RaceCutPlanRequest;
  static const json::RecordSpec record_spec = json::RecordSpec(
      "RaceCutPlanRequest", {
                                field("contractName", &R::contract_name),
                                field("contractVersion", &R::contract_version),
                                field("logHandles", &R::log_handles).defaulted(),
                                field("sliderStartTs", &R::slider_start_ts),
                                field("sliderEndTs", &R::slider_end_ts),
                                field("nowMs", &R::now_ms).defaulted(),
                                field("startSource", &R::start_source).defaulted().one_of(kStartSources),
                                field("startEventWindowMs", &R::start_event_window_ms).defaulted(),
                                field("previewStartSelection", &R::preview_start_selection).defaulted(),
                                field("prestartMinutes", &R::prestart_minutes).defaulted(),
                                field("finishMethod", &R::finish_method).defaulted().one_of(kFinishMethods),
                                field("lineMode", &R::line_mode).defaulted().one_of(kLineModes),
                                field("lineDirection", &R::line_direction).defaulted().one_of(kLineDirections),
                                field("lineGeometryMode", &R::line_geometry_mode).defaulted().one_of(kLineGeometries),
                                field("referenceLogHandle", &R::reference_log_handle),
                                field("startLine", &R::start_line),
                                field("finishLine", &R::finish_line),
                                field("reason", &R::reason).defaulted(),
                                field("gapDecisions", &R::gap_decisions).defaulted(),
                            }).count_skipped_nesting().wide_integers_as_integers().check_skipped_values();
  return record_spec;
}

// The number is a position in the table of json_record, so reordering the fields there changes
// what this returns.
std::size_t race_cut_plan_request_field_from_key(std::string_view key) {
  return RaceCutPlanRequest::json_record().position_of(key);
}

// The minutes must be finite both as given and once turned into milliseconds. For example 1e305
// minutes is a finite double, but times 60,000 it passes the largest double and becomes infinite,
// so it is refused. NaN fails the first test; zero passes.
bool prestart_minutes_usable(double minutes) {
  return std::isfinite(minutes) && minutes >= 0 && std::isfinite(minutes * static_cast<double>(kMsPerMinute));
}

// The Failure converts to a Result of whatever value type the caller returns, which is why the
// void checks and the log selection can share it.
Failure<CoreError> race_cut_refusal(std::string_view code, std::string message) {
  return fail(boxed_core_error_owned(code, std::move(message)));
}

// Matching is exact and case-sensitive: "Nearest" for the line mode gives "Unsupported Race Cut
// line mode: Nearest". The label serves the message alone.
Result<void, CoreError> check_race_cut_option(std::string_view label, std::string_view value,
                                              std::span<const std::string_view> allowed) {
  if (std::find(allowed.begin(), allowed.end(), value) != allowed.end()) return {};
  return race_cut_refusal("race_cut_option_invalid", fmt::format("Unsupported Race Cut {}: {}", label, value));
}

// The checks run in a fixed order and the first failure is the one reported. Later steps rely on
// earlier ones: the prestart arithmetic uses a start time and a minute count already known to be
// finite.
Result<void, CoreError> validate_race_cut_options(const RaceCutPlanRequest& r) {
  if (r.contract_name != "BrightwakeRaceCutPlanRequest" || r.contract_version != 1) {
    return race_cut_refusal("race_cut_contract_unsupported", "Unsupported Race Cut plan request contract.");
  }
  // Equal times are refused too, as the start must be strictly before the end.
  if (!std::isfinite(r.slider_start_ts) || !std::isfinite(r.slider_end_ts) || !(r.slider_start_ts < r.slider_end_ts)) {
    return race_cut_refusal("race_cut_time_range_invalid", "Race Cut requires a finite selected start and end time.");
  }
  for (const auto& [field, ts] : {std::pair{"sliderStartTs", r.slider_start_ts}, {"sliderEndTs", r.slider_end_ts}}) {
    if (!holds_page_time(ts)) return race_cut_refusal(kTimeOutOfRangeCode, time_out_of_range_message(field));
  }
  // The saved time of the cut's race lines; a time that is not finite is taken as none.
  if (beyond_page_clock(r.now_ms)) {
    return race_cut_refusal(kTimeOutOfRangeCode, time_out_of_range_message("nowMs"));
  }
  // A window of zero milliseconds is accepted.
  if (!std::isfinite(r.start_event_window_ms) || r.start_event_window_ms < 0) {
    return race_cut_refusal("race_cut_event_window_invalid", "Race Cut start-event window must be finite and non-negative.");
  }
  if (!std::isfinite(r.prestart_minutes) || r.prestart_minutes < 0) {
    return race_cut_refusal("race_cut_prestart_invalid", "Race Cut prestart minutes must be finite and non-negative.");
  }
  // The cut may start this long before the selected start, so that time must hold as well.
  if (!holds_page_time(r.slider_start_ts - r.prestart_minutes * static_cast<double>(kMsPerMinute))) {
    // The start time alone has passed the page-time check above, so a failure here comes from the
    // prestart length, and the message names that field.
    return race_cut_refusal(kTimeOutOfRangeCode, time_out_of_range_message("prestartMinutes"));
  }
  // Counts the leading entries of kLineDirections that are open, so the order of that array
  // matters: "same_reference" and "opposite_reference" must stay last. An unknown finish method
  // also gets 3 here, but it is refused by its own check before the direction is looked at.
  const std::size_t directions = r.finish_method == "reference_updist" ? 5 : 3;
  BW_TRY_STATUS(check_race_cut_option("start source", r.start_source, kStartSources));
  BW_TRY_STATUS(check_race_cut_option("finish method", r.finish_method, kFinishMethods));
  BW_TRY_STATUS(check_race_cut_option("line mode", r.line_mode, kLineModes));
  BW_TRY_STATUS(check_race_cut_option("line direction", r.line_direction,
                                      std::span(kLineDirections).first(directions)));
  BW_TRY_STATUS(check_race_cut_option("line geometry", r.line_geometry_mode, kLineGeometries));
  return {};
}

// An empty list means all logs in the session, in the session's own order. A given list comes back
// ascending and without repeats, so {7, 3, 7} becomes {3, 7}. The handles are taken by value
// because they are sorted in place.
Result<std::vector<std::uint64_t>, CoreError> requested_resident_logs(const ResidentSession& session,
                                                                      std::vector<std::uint64_t> handles,
                                                                      std::string_view missing_code,
                                                                      std::string_view missing_message) {
  if (handles.empty()) {
    handles = session.log_order;
  } else {
    std::sort(handles.begin(), handles.end());
    // unique only drops neighbouring repeats, so it needs the sort before it.
    handles.erase(std::unique(handles.begin(), handles.end()), handles.end());
  }
  // Handles taken from log_order are looked up as well, so a success means that each returned
  // handle had a log at the time of the call.
  for (std::uint64_t handle : handles) {
    if (session.log_for_handle(handle) == nullptr) {
      // The message is a format pattern known only at run time and gets the handle as its one
      // argument; fmt throws if the pattern is malformed or asks for more.
      return race_cut_refusal(missing_code, fmt::format(fmt::runtime(missing_message), handle));
    }
  }
  return handles;
}

Result<std::vector<std::uint64_t>, CoreError> select_race_cut_logs(const ResidentSession& session,
                                                                   const RaceCutPlanRequest& request) {
  auto handles = requested_resident_logs(session, request.log_handles, "race_cut_log_handle_missing",
                                         "Race Cut log handle {} is not resident.");
  // An empty result is possible only when the request names no handles and the session has no
  // logs. A failed lookup skips this test and is returned with its own code.
  if (handles && handles->empty()) return race_cut_refusal("race_cut_logs_empty", "Race Cut requires at least one open log.");
  return handles;
}

}  // namespace bw::core
