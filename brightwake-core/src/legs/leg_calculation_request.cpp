// Field tables of the leg calculation request and its options, and the request check.
#include "brightwake/core/legs/leg_calculation_request.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "brightwake/core/numeric/civil_time.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

namespace {

using json::field;

// Maps the leg calculation request, its options, gate tuning and hand-placed marks to JSON, and
// checks a request against the resident session. Each json_record builds a static table once and
// hands out a reference to it. The check is separate from the tables: it gathers its faults in one
// list and fails with all of them, or returns the log handles to work on. This mode list serves
// both tables and accepted_offset_leg_mode, but a mode added here also needs a branch in
// normalize_offset_leg_mode, which otherwise reads it as "auto".
constexpr std::array<std::string_view, 8> kAcceptedOffsetLegModes = {"auto", "offset", "single", "gate",
                                                                     "on",   "off",    "none",   "force"};

// Search angles are bearings relative to the wind.
constexpr double kSearchAngleMinDeg = -180;
// Both ends are accepted, so -180 and 180 pass although they are the same bearing.
constexpr double kSearchAngleMaxDeg = 180;
// A mark search window between a quarter minute and an hour.
constexpr double kMarkSearchWindowMinMs = 15000;
constexpr double kMarkSearchWindowMaxMs = 3600000;
// Upper limit for the request's minimum offset distance; the lower limit, 0, is given where the
// range is checked.
constexpr double kMinOffsetDistanceMaxM = 10000;

// The finite test is what stops positive infinity; NaN would fail the comparison as well.
bool finite_non_negative(double v) { return std::isfinite(v) && v >= 0; }  // -0 passes as 0

// The shortest decimal form: "-180", "15000".
std::string bound_text(double v) {
  // The shortest form of a double needs at most 24 characters, so the conversion cannot run out of
  // room.
  char text[64];
  // Without a format argument to_chars takes the shorter of plain and exponent notation, and plain
  // on a tie: 3600000 and 3.6e+06 both have seven characters, so the message shows "3600000". No
  // terminating zero is written, hence the string is built from the end pointer.
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;
  return std::string(text, end);
}

// Appends at most one diagnostic and never stops the caller, so several ranges can be reported
// together. Both bounds are inclusive: a window of 15000 passes, while 14999 gives "Mark search
// window must be between 15000 and 3600000".
void check_range(std::vector<SessionDiagnostic>& out, double v, double lo, double hi, std::string_view code,
                 std::string_view label) {
  if (std::isfinite(v) && v >= lo && v <= hi) return;
  out.push_back(core_error_with_detail(code, std::string(label) + " must be between " + bound_text(lo) + " and " +
                                                 bound_text(hi)));
}

}  // namespace

// The value is on the accepted list, and normalize_offset_leg_mode returns it unchanged.
std::string default_auto() { return "auto"; }

// All fields are marked defaulted. gate_options_field_from_key searches this same table, so
// renaming a key here also changes what that lookup finds.
const json::RecordSpec& GateOptions::json_record() {
  using R = GateOptions;
  static const json::RecordSpec record_spec("GateOptions", {
      field("preWindowMs", &R::pre_window_ms).defaulted(),
      field("postWindowMs", &R::post_window_ms).defaulted(),
      field("clusterWindowMs", &R::cluster_window_ms).defaulted(),
      field("minTurnDeg", &R::min_turn_deg).defaulted(),
      field("minVectorDistanceM", &R::min_vector_distance_m).defaulted(),
      field("defaultBoatLengthM", &R::default_boat_length_m).defaulted(),
      field("minGateSpacingM", &R::min_gate_spacing_m).defaulted(),
      field("metadataByLog", &R::metadata_by_log).defaulted(),
  });
  return record_spec;
}

std::size_t gate_options_field_from_key(std::string_view key) {
  return GateOptions::json_record().position_of(key);
}

// x and y are the only fields without a defaulted mark. The table does not limit the two times;
// check_leg_calculation_request does that later.
const json::RecordSpec& ManualReachStartM1Override::json_record() {
  using R = ManualReachStartM1Override;
  // The static is const, so the reading settings have to be chained inside its initialiser.
  static const json::RecordSpec record_spec = json::RecordSpec("ManualReachStartM1Override", {
      field("raceKey", &R::race_key).defaulted(),
      field("x", &R::x),
      field("y", &R::y),
      field("targetTs", &R::target_ts).defaulted(),
      field("updatedTs", &R::updated_ts).defaulted(),
  }).count_skipped_nesting().wide_integers_as_integers();
  return record_spec;
}

// contractName, contractVersion and reason are the three fields not marked defaulted. Apart from
// the mode list no limits stand here: ranges, finiteness and log handles are left to
// check_leg_calculation_request, so a request filled in by code gets the same checks as one read
// from JSON.
const json::RecordSpec& LegCalculationRequest::json_record() {
  using R = LegCalculationRequest;
  static const json::RecordSpec record_spec = json::RecordSpec("LegCalculationRequest", {
      field("contractName", &R::contract_name),
      field("contractVersion", &R::contract_version),
      field("logHandles", &R::log_handles).defaulted(),
      field("useSailGpSourceLegs", &R::use_sail_gp_source_legs).defaulted(),
      field("sharedDayLegs", &R::shared_day_legs).defaulted(),
      field("minLegDistM", &R::min_leg_dist_m).defaulted(),
      field("minLegChangeMs", &R::min_leg_change_ms).defaulted(),
      field("windDeg", &R::wind_deg).defaulted(),
      field("calculateOffsetLegs", &R::calculate_offset_legs).defaulted(),
      field("offsetLegMode", &R::offset_leg_mode).defaulted().one_of(kAcceptedOffsetLegModes),
      field("wwMarkSearchAngleDeg", &R::ww_mark_search_angle_deg).defaulted(),
      field("offsetMarkSearchAngleDeg", &R::offset_mark_search_angle_deg).defaulted(),
      field("markSearchWindowMs", &R::mark_search_window_ms).defaulted(),
      field("minOffsetDistanceM", &R::min_offset_distance_m).defaulted(),
      field("minOffsetLengthBL", &R::min_offset_length_bl).defaulted(),
      field("minLoopReachLengthM", &R::min_loop_reach_length_m).defaulted(),
      field("offsetMarkOverrides", &R::offset_mark_overrides).defaulted(),
      field("manualReachStartM1Overrides", &R::manual_reach_start_m1_overrides).defaulted(),
      field("gateDetection", &R::gate_detection).defaulted(),
      field("reason", &R::reason),
  }).count_skipped_nesting().wide_integers_as_integers().check_skipped_values();
  return record_spec;
}

// Holds the tuning part of the request under the same keys, without the contract fields, log
// handles, shared day legs, wind and reason. All fields are defaulted. A key renamed in one table
// has to be renamed in the other to keep them alike.
const json::RecordSpec& AnalysisLegCalculationOptions::json_record() {
  using R = AnalysisLegCalculationOptions;
  static const json::RecordSpec record_spec("AnalysisLegCalculationOptions", {
      field("useSailGpSourceLegs", &R::use_sail_gp_source_legs).defaulted(),
      field("minLegDistM", &R::min_leg_dist_m).defaulted(),
      field("minLegChangeMs", &R::min_leg_change_ms).defaulted(),
      field("calculateOffsetLegs", &R::calculate_offset_legs).defaulted(),
      field("offsetLegMode", &R::offset_leg_mode).defaulted().one_of(kAcceptedOffsetLegModes),
      field("wwMarkSearchAngleDeg", &R::ww_mark_search_angle_deg).defaulted(),
      field("offsetMarkSearchAngleDeg", &R::offset_mark_search_angle_deg).defaulted(),
      field("markSearchWindowMs", &R::mark_search_window_ms).defaulted(),
      field("minOffsetDistanceM", &R::min_offset_distance_m).defaulted(),
      field("minOffsetLengthBL", &R::min_offset_length_bl).defaulted(),
      field("minLoopReachLengthM", &R::min_loop_reach_length_m).defaulted(),
      field("offsetMarkOverrides", &R::offset_mark_overrides).defaulted(),
      field("gateDetection", &R::gate_detection).defaulted(),
      field("manualReachStartM1Overrides", &R::manual_reach_start_m1_overrides).defaulted(),
  });
  return record_spec;
}

// Ignores case and surrounding white space, so " Gate " passes. Blank text is refused here,
// although normalize_offset_leg_mode would read it as "auto".
bool accepted_offset_leg_mode(std::string_view text) {
  const std::string mode = ascii_lower(trim(text));
  return std::find(kAcceptedOffsetLegModes.begin(), kAcceptedOffsetLegModes.end(), mode) !=
         kAcceptedOffsetLegModes.end();
}

// Returns the handles to calculate, or every diagnostic collected on the way. A fault does not end
// the check, so one call can report a wrong version, a bad angle and a missing log together.
Result<std::vector<std::uint64_t>, CoreError> check_leg_calculation_request(const ResidentSession& session,
                                                                           const LegCalculationRequest& request) {
  std::vector<SessionDiagnostic> out;
  if (request.contract_name != kLegCalculationRequestContractName) {
    out.push_back(core_error_with_detail("leg_calculation_contract_name",
                                         "Expected " + std::string(kLegCalculationRequestContractName) + ", got " +
                                             request.contract_name));
  }
  if (request.contract_version != kLegCalculationRequestContractVersion) {
    out.push_back(core_error_with_detail("leg_calculation_contract_version",
                                         "Expected leg calculation version " +
                                             std::to_string(kLegCalculationRequestContractVersion) + ", got " +
                                             std::to_string(request.contract_version)));
  }
  // A reason of white space alone counts as empty.
  if (trim(request.reason).empty()) {
    out.push_back(core_error_with_detail("leg_calculation_reason", "Leg calculation reason must be non-empty"));
  }
  // Zero is allowed: the segmentation of course legs reads it as its default of 200 m and raises
  // other distances below 20 m to 20.
  if (!finite_non_negative(request.min_leg_dist_m)) {
    out.push_back(core_error_with_detail("leg_calculation_min_distance",
                                         "Minimum leg distance must be finite and non-negative"));
  }
  // Small values pass here too; the segmentation of course legs raises anything below 12000 ms to
  // that floor.
  if (!finite_non_negative(request.min_leg_change_ms)) {
    out.push_back(core_error_with_detail("leg_calculation_min_time",
                                         "Minimum leg change time must be finite and non-negative"));
  }
  // Only finiteness matters: -90 or 725 passes without being wrapped into a circle.
  if (!std::isfinite(request.wind_deg)) {
    out.push_back(core_error_with_detail("leg_calculation_wind", "Leg calculation windDeg must be finite"));
  }
  if (!accepted_offset_leg_mode(request.offset_leg_mode)) {
    out.push_back(core_error_with_detail("leg_calculation_offset_mode",
                                         "Windward arrangement must be auto, offset, single, or gate"));
  }
  if (!finite_non_negative(request.min_offset_length_bl)) {
    out.push_back(core_error_with_detail("leg_calculation_min_offset_length_bl",
                                         "Minimum offset length must be finite and non-negative"));
  }
  if (!finite_non_negative(request.min_loop_reach_length_m)) {
    out.push_back(core_error_with_detail("leg_calculation_min_loop_reach_length_m",
                                         "Minimum loop reach length must be finite and non-negative"));
  }
  check_range(out, request.ww_mark_search_angle_deg, kSearchAngleMinDeg, kSearchAngleMaxDeg,
              "leg_calculation_ww_search_angle", "Windward mark search angle");
  check_range(out, request.offset_mark_search_angle_deg, kSearchAngleMinDeg, kSearchAngleMaxDeg,
              "leg_calculation_offset_search_angle", "Offset mark search angle");
  check_range(out, request.mark_search_window_ms, kMarkSearchWindowMinMs, kMarkSearchWindowMaxMs,
              "leg_calculation_mark_search_window", "Mark search window");
  check_range(out, request.min_offset_distance_m, 0, kMinOffsetDistanceMaxM, "leg_calculation_min_offset_distance",
              "Minimum offset distance");
  // The marks placed by hand: only the first time outside a clock of each list is named.
  const auto check_time = [&out](const std::optional<double>& time, std::string_view list, std::size_t i,
                                 std::string_view field) {
    // True means the loop may go on to the next time.
    if (!beyond_page_clock(time)) return true;
    out.push_back(core_error_with_detail(
        kTimeOutOfRangeCode,
        time_out_of_range_message(std::string(list) + "[" + std::to_string(i) + "]." + std::string(field))));
    return false;
  };
  for (std::size_t i = 0; i < request.manual_reach_start_m1_overrides.size(); ++i) {
    const ManualReachStartM1Override& o = request.manual_reach_start_m1_overrides[i];
    // The short circuit keeps an entry with two bad times to one diagnostic. If entries 1 and 3
    // are both bad, only "manualReachStartM1Overrides[1]" is named, with an index counted from
    // zero.
    if (!check_time(o.target_ts, "manualReachStartM1Overrides", i, "targetTs") ||
        !check_time(o.updated_ts, "manualReachStartM1Overrides", i, "updatedTs")) {
      break;
    }
  }
  // This list stops on its own, so a request can still get one time diagnostic from each list.
  for (std::size_t i = 0; i < request.offset_mark_overrides.size(); ++i) {
    if (!check_time(request.offset_mark_overrides[i].target_ts, "offsetMarkOverrides", i, "targetTs")) break;
  }

  std::vector<std::uint64_t> handles = request.log_handles;
  // unique removes only neighbouring repeats, so the sort has to come first: 7, 3, 7 becomes 3, 7,
  // and an unknown handle listed twice is reported once.
  std::sort(handles.begin(), handles.end());
  handles.erase(std::unique(handles.begin(), handles.end()), handles.end());
  for (std::uint64_t handle : handles) {
    if (session.log_for_handle(handle) == nullptr) {
      out.push_back(core_error_with_detail("leg_calculation_log_not_found",
                                           "Resident log handle " + std::to_string(handle) + " was not found"));
    }
  }
  // Stands before the empty-list case, so a request without handles still fails on its other
  // faults.
  if (!out.empty()) return fail(std::move(out));
  // No handles means the session's own log order, passed on unsorted; listed handles come back
  // ascending, not in the order requested.
  if (request.log_handles.empty()) return session.log_order;
  return handles;
}

}  // namespace bw::core
