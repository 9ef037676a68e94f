// The start window's records, its request checks and the payload of a start that cannot be shown.
#include "brightwake/core/windows/start/start_window_payload.h"

#include <cmath>

#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// The spec is a function-local static, built on the first call and shared by later ones, so the
// returned reference stays valid until the program ends. The quoted names are the JSON keys and
// are independent of the member names: renaming a member leaves the output alone, changing a
// string changes the contract.
const json::RecordSpec& StartMetricFormatting::json_record() {
  using R = StartMetricFormatting;
  static const json::RecordSpec record_spec("StartMetricFormatting", {
                                                                         field("key", &R::key),
                                                                         field("label", &R::label),
                                                                         field("abbreviation", &R::abbreviation),
                                                                         field("units", &R::units),
                                                                         field("digits", &R::digits),
                                                                     });
  return record_spec;
}

// Holds what StartReferenceResolution carries, except its warning, and adds the origin and the
// local line ends. resolve_start_reference sets none of these additions, so they have to be set by
// whoever turns a resolution into this record.
const json::RecordSpec& StartReference::json_record() {
  using R = StartReference;
  static const json::RecordSpec record_spec("StartReference", {
                                                                  field("source", &R::source),
                                                                  field("startTimeMs", &R::start_time_ms),
                                                                  field("origin", &R::origin),
                                                                  field("port", &R::port),
                                                                  field("starboard", &R::starboard),
                                                                  field("portLocal", &R::port_local),
                                                                  field("starboardLocal", &R::starboard_local),
                                                                  field("contributingLogIds", &R::contributing_log_ids),
                                                                  field("availableLogIds", &R::available_log_ids),
                                                              });
  return record_spec;
}

// Written for the mark that read_manual_reach_start_mark builds from an annotation. The annotation
// has x and y as separate keys, while here they go out together as m1Local; source and manual keep
// their names.
const json::RecordSpec& StartReachStart::json_record() {
  using R = StartReachStart;
  static const json::RecordSpec record_spec("StartReachStart", {
                                                                   field("enabled", &R::enabled),
                                                                   field("m1Local", &R::m1_local),
                                                                   field("source", &R::source),
                                                                   field("manual", &R::manual),
                                                               });
  return record_spec;
}

// An offset and a count without a unit. The payload states that separately, in packedOffsetUnit
// and packedPointStrideBytes, so a range cannot be read on its own.
const json::RecordSpec& StartPackedRange::json_record() {
  using R = StartPackedRange;
  static const json::RecordSpec record_spec("StartPackedRange", {
                                                                    field("pointOffset", &R::point_offset),
                                                                    field("pointCount", &R::point_count),
                                                                });
  return record_spec;
}

// logId, teamName, boatNumber, colorSlot and fleetRole also appear under the same names in
// StartRankRow, so a series can be matched to its row by logId; keep the names equal in both.
const json::RecordSpec& StartSeries::json_record() {
  using R = StartSeries;
  static const json::RecordSpec record_spec("StartSeries", {
                                                               field("logId", &R::log_id),
                                                               field("logHandle", &R::log_handle),
                                                               field("title", &R::title),
                                                               field("teamName", &R::team_name),
                                                               field("boatNumber", &R::boat_number),
                                                               field("sailingClass", &R::sailing_class),
                                                               field("canonicalClassId", &R::canonical_class_id),
                                                               field("colorSlot", &R::color_slot),
                                                               field("fleetRole", &R::fleet_role),
                                                               field("fleetRoleOrder", &R::fleet_role_order),
                                                               field("path", &R::path),
                                                               field("hullPolygons", &R::hull_polygons),
                                                               field("sourcePathPointCount", &R::source_path_point_count),
                                                           });
  return record_spec;
}

// The names of the sortable numbers double as sort keys: start_row_sort_value looks up the same
// strings, for instance "dtlAt30sTimeSec". Rename one here and a sort by the new name no longer
// finds its member and orders by lineDistAtGun instead.
const json::RecordSpec& StartRankRow::json_record() {
  using R = StartRankRow;
  static const json::RecordSpec record_spec("StartRankRow", {
                                                                field("rank", &R::rank),
                                                                field("logId", &R::log_id),
                                                                field("teamName", &R::team_name),
                                                                field("shortLabel", &R::short_label),
                                                                field("boatNumber", &R::boat_number),
                                                                field("colorSlot", &R::color_slot),
                                                                field("fleetRole", &R::fleet_role),
                                                                field("distanceBasis", &R::distance_basis),
                                                                field("distanceBasisLabel", &R::distance_basis_label),
                                                                field("lineDistAtGun", &R::line_dist_at_gun),
                                                                field("lineDistAtGunCog", &R::line_dist_at_gun_cog),
                                                                field("lineDistAtGunHdg", &R::line_dist_at_gun_hdg),
                                                                field("lineTimeSec", &R::line_time_sec),
                                                                field("dtlAt0", &R::dtl_at0),
                                                                field("dtlAt0TimeSec", &R::dtl_at0_time_sec),
                                                                field("dtlAt30s", &R::dtl_at30s),
                                                                field("dtlAt30sTimeSec", &R::dtl_at30s_time_sec),
                                                                field("dtlAt60s", &R::dtl_at60s),
                                                                field("dtlAt60sTimeSec", &R::dtl_at60s_time_sec),
                                                                field("biasUsedM", &R::bias_used_m),
                                                                field("sogAtGun", &R::sog_at_gun),
                                                                field("cogAtGun", &R::cog_at_gun),
                                                                field("headingAtGun", &R::heading_at_gun),
                                                                field("vmgAtGun", &R::vmg_at_gun),
                                                                field("vmcAtGun", &R::vmc_at_gun),
                                                                field("valueAtGun", &R::value_at_gun),
                                                                field("boatGeometry", &R::boat_geometry),
                                                                field("gunPointLocal", &R::gun_point_local),
                                                                field("reachStart", &R::reach_start),
                                                            });
  return record_spec;
}

const json::RecordSpec& StartWindowPayload::json_record() {
  using R = StartWindowPayload;
  // The common answer fields are embedded in two pieces, kWindowAnswerHead before the start's own
  // fields and kWindowAnswerTail after them. The list order is the order of the keys when the
  // payload is written in order, so a new field belongs between the two embeds.
  static const json::RecordSpec record_spec(
      "StartWindowPayload", {
                                json::embed<R, WindowAnswer>().only(kWindowAnswerHead),
                                field("status", &R::status),
                                field("emptyMessage", &R::empty_message),
                                field("windAngleDeg", &R::wind_angle_deg),
                                field("windLabel", &R::wind_label),
                                field("valueFormatting", &R::value_formatting),
                                field("reference", &R::reference),
                                field("reachStart", &R::reach_start),
                                field("bias", &R::bias),
                                field("rows", &R::rows),
                                field("series", &R::series),
                                field("packedKind", &R::packed_kind),
                                field("packedOffsetUnit", &R::packed_offset_unit),
                                field("packedPointStrideBytes", &R::packed_point_stride_bytes),
                                field("packedByteLength", &R::packed_byte_length),
                                field("pathFromGunSeconds", &R::path_from_gun_seconds),
                                field("pathToGunSeconds", &R::path_to_gun_seconds),
                                field("renderSampleStep", &R::render_sample_step),
                                json::embed<R, WindowAnswer>().only(kWindowAnswerTail),
                            });
  return record_spec;
}

// Turns text into a request and passes a read failure back in the Result. Ranges and allowed words
// are tested in validate_start_window_request, a separate step that this function does not call.
Result<StartWindowRequest> deserialize_start_window_request(std::string_view text) {
  return json::read_contract_from_text<StartWindowRequest>(text);
}

// No check returns early: each is evaluated even after an earlier one failed, and the outcome is
// taken from checks at the end. A new check must therefore cope with values that an earlier one
// has already refused.
CoreError validate_start_window_request(const StartWindowRequest& request) {
  WindowRequestChecks checks("start_window");
  // Exact match on name and version, so version 2 is refused as firmly as an unknown name.
  if (request.contract_name != kStartWindowRequestContract || request.contract_version != 1) {
    checks.fail("start_window_contract_unsupported", "The Start window request contract is unsupported.");
  }
  checks.check_fleet_role_scope(request.fleet_role_scope);
  if (!std::isfinite(request.wind_angle_deg)) {
    checks.fail("start_window_wind_invalid", "The Start window wind angle must be finite.");
  }
  // The finite tests are needed because two equal infinities would pass the comparison. Equal ends
  // are allowed: -60 to 30 and 0 to 0 pass, 30 to -60 fails.
  if (!std::isfinite(request.path_from_gun_seconds) || !std::isfinite(request.path_to_gun_seconds) ||
      !(request.path_from_gun_seconds <= request.path_to_gun_seconds)) {
    checks.fail("start_window_path_range_invalid", "The Start path time range is invalid.");
  }
  if (request.max_path_points == 0) {
    checks.fail("start_window_point_budget_invalid", "The Start path point budget must be greater than zero.");
  }
  // Only whether the unit parses matters here; the parsed result is dropped and the request keeps
  // its text.
  if (!parse_speed_unit(request.speed_unit)) checks.fail("start_window_speed_unit", std::string(kSpeedUnitMessage));
  const std::string_view bearing = trim(request.bearing_reference);
  // Compared after trimming but with case kept: " magnetic " passes, "True" does not.
  // start_request_is_true_bearing trims in the same way, so both agree on what counts as true.
  if (bearing != "true" && bearing != "magnetic") {
    checks.fail("start_window_bearing_reference", "Bearing reference must be true or magnetic");
  }
  // A missing fallback is valid. It is needed only when the selection has no finite start time of
  // its own, as resolve_start_reference shows.
  if (request.fallback_start_time_ms && !std::isfinite(*request.fallback_start_time_ms)) {
    checks.fail("start_window_fallback_start_time_invalid", "Fallback Start time must be finite.");
  }
  // take is called on an rvalue and uses checks up, so it has to stay the last statement.
  return std::move(checks).take();
}

// False stands for magnetic only once the request has been validated; before that, a blank or
// misspelt reference gives false as well.
bool start_request_is_true_bearing(const StartWindowRequest& request) { return trim(request.bearing_reference) == "true"; }

// Builds the answer for a start without anything to draw. It echoes the request's wind angle and
// path range and takes the status and message from the caller. The reference, reach start, bias,
// rows, series and packed fields are not touched and keep the values a new StartWindowPayload has.
StartWindowPayload build_empty_start_window_payload(const StartWindowRequest& request, std::uint64_t model_revision,
                                                    std::uint64_t selection_revision,
                                                    StartMetricFormatting value_formatting, std::string_view status,
                                                    std::string_view empty_message,
                                                    std::vector<SessionDiagnostic> diagnostics) {
  StartWindowPayload p;
  p.model_revision = model_revision;
  p.selection_revision = selection_revision;
  // The model and selection revisions come in as arguments, but this one is read from the
  // request's own scope, so the answer names the fleet role revision the caller asked with.
  p.fleet_role_revision = request.fleet_role_scope.revision;
  // Both texts arrive as views and are copied into the payload, which can then outlive the
  // caller's strings.
  p.status = std::string(status);
  p.empty_message = std::string(empty_message);
  // The angle is filled in for either bearing reference; just the label depends on it and becomes
  // "-" for magnetic.
  p.wind_angle_deg = request.wind_angle_deg;
  // A padded " true " is the true reference here as everywhere else in the window.
  p.wind_label = start_request_is_true_bearing(request) ? format_true_wind_label(request.wind_angle_deg) : "-";
  p.value_formatting = std::move(value_formatting);
  p.path_from_gun_seconds = request.path_from_gun_seconds;
  p.path_to_gun_seconds = request.path_to_gun_seconds;
  p.diagnostics = std::move(diagnostics);
  return p;
}

// Uses the in-order writer so that the keys follow the record spec, with the embedded head first
// and the tail last.
json::Value start_window_payload_to_value(const StartWindowPayload& payload) {
  return json::contract_to_value_in_order(payload);
}

}  // namespace bw::core
