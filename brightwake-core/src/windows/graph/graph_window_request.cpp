// Field tables of the graph window request and its checks.
#include "brightwake/core/windows/graph/graph_window_request.h"

#include <algorithm>
#include <cmath>

#include "brightwake/core/bearing_reference/bearing_conversion.h"
#include "brightwake/core/columns/value_key.h"
#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

const json::RecordSpec& GraphTimeDomain::json_record() {
  using R = GraphTimeDomain;
  static const json::RecordSpec record_spec("GraphTimeDomain", {
                                                                   field("startMs", &R::start_ms),
                                                                   field("endMs", &R::end_ms),
                                                               });
  return record_spec;
}

const json::RecordSpec& GraphSmoothingConfiguration::json_record() {
  using R = GraphSmoothingConfiguration;
  // The only field is marked as defaulted, so an empty object is enough to describe the smoothing.
  static const json::RecordSpec record_spec("GraphSmoothingConfiguration",
                                            {field("windowSeconds", &R::window_seconds).defaulted()});
  return record_spec;
}

const json::RecordSpec& GraphAnalysisMarkerOptions::json_record() {
  using R = GraphAnalysisMarkerOptions;
  // Revisions, logs and the two time bounds are not marked as defaulted, unlike the switches and
  // filters after them.
  static const json::RecordSpec record_spec(
      "GraphAnalysisMarkerOptions",
      {
          field("revisions", &R::revisions),
          field("logs", &R::logs),
          field("fromTsMs", &R::from_ts_ms),
          field("toTsMs", &R::to_ts_ms),
          field("maneuverType", &R::maneuver_type).defaulted(),
          field("gybeEnabled", &R::gybe_enabled).defaulted(),
          field("labelMetricMode", &R::label_metric_mode).defaulted(),
          field("sailGpFilter", &R::sail_gp_filter).defaulted(),
          field("includeManeuvers", &R::include_maneuvers).defaulted(),
          field("includeLegChanges", &R::include_leg_changes).defaulted(),
          field("selectedTsRangesByLogId", &R::selected_ts_ranges_by_log_id).defaulted(),
      });
  return record_spec;
}

const json::RecordSpec& GraphWindowRequest::json_record() {
  using R = GraphWindowRequest;
  // Only contract name, contract version and metric keys lack a default. A request for analysis
  // markers therefore still lists its metric keys, though validation accepts an empty list there.
  static const json::RecordSpec record_spec = json::RecordSpec(
      "GraphWindowRequest", {
                                field("contractName", &R::contract_name),
                                field("contractVersion", &R::contract_version),
                                field("metricKeys", &R::metric_keys),
                                field("analysisMarkerOptions", &R::analysis_marker_options).defaulted(),
                                field("metricDisplayScales", &R::metric_display_scales).defaulted(),
                                field("smoothing", &R::smoothing).defaulted(),
                                field("fleetRoleScope", &R::fleet_role_scope).defaulted(),
                                field("maxPoints", &R::max_points).usize().defaulted(),
                                field("axisTickCount", &R::axis_tick_count).usize().defaulted(),
                                field("sessionRevision", &R::session_revision).defaulted(),
                                field("selectionRevision", &R::selection_revision).defaulted(),
                                field("bearingReference", &R::bearing_reference).defaulted().one_of(kWindowBearingReferences),
                                field("speedUnit", &R::speed_unit).defaulted().one_of(kWindowSpeedUnits),
                            }).minus_zero_as_float();
  return record_spec;
}

// Covers reading the text only. Numeric limits and stale revisions need the session and are tested
// in validate_graph_window_request.
Result<GraphWindowRequest> deserialize_graph_window_request(std::string_view text) {
  return json::read_contract_from_text<GraphWindowRequest>(text);
}

// Returns cleaned-up values together with the diagnostics. It does not stop at the first failure,
// so one answer can name several faults. The values are meant for use only when the diagnostics
// are empty, as build_graph_window_payload checks first.
GraphRequestCheck validate_graph_window_request(const ResidentSession& session, const GraphWindowRequest& request) {
  GraphRequestCheck out;
  out.metric_keys = distinct_value_keys(request.metric_keys, kGraphMaxMetricPanes);
  // Trimmed and lowered before the test below, so " True " is accepted as "true".
  out.bearing_reference = ascii_lower(trim(request.bearing_reference));
  // Clamping does not excuse a bad value: the tests below look at the request itself, so 200
  // points becomes kGraphMinPoints here and is still reported.
  out.max_points = std::clamp(request.max_points, kGraphMinPoints, kGraphMaxPoints);
  out.tick_count = std::clamp(request.axis_tick_count, kGraphMinTickCount, kGraphMaxTickCount);

  WindowRequestChecks checks("graph_window");
  checks.check_contract(kGraphWindowRequestContract, request.contract_name, "Graph", kGraphWindowRequestVersion,
                        request.contract_version);
  checks.check_fleet_role_scope(request.fleet_role_scope);
  // The count is that of the collected distinct keys, so a repeated key does not use up a pane.
  if (out.metric_keys.empty() && !request.analysis_marker_options) {
    checks.fail("graph_window_metric_keys", "Graph requires at least one metric key");
  } else if (out.metric_keys.size() > kGraphMaxMetricPanes) {
    checks.fail("graph_window_metric_count", "Graph supports at most 16 metric panes");
  }
  const double window = request.smoothing.window_seconds;
  // The finite test is needed for NaN, which is neither below 0 nor above the limit and would pass
  // the two comparisons.
  if (!std::isfinite(window) || window < 0.0 || window > kGraphMaxSmoothingSeconds) {
    checks.fail("graph_window_smoothing", "Graph smoothing must be between 0 and 3600 seconds");
  }
  if (request.max_points < kGraphMinPoints || request.max_points > kGraphMaxPoints) {
    checks.fail("graph_window_max_points", "Graph max points must be between 1000 and 500000");
  }
  if (request.axis_tick_count < kGraphMinTickCount || request.axis_tick_count > kGraphMaxTickCount) {
    checks.fail("graph_window_tick_count", "Graph axis tick count must be between 2 and 12");
  }
  // A request without a revision skips this test. Otherwise only an exact match passes, so a
  // higher number is refused just like a lower one.
  if (request.session_revision && *request.session_revision != session.revisions.model_revision) {
    checks.fail("graph_window_session_revision", "Graph request session revision is stale");
  }
  // Tested apart from the model revision, so a request can be stale in one and current in the
  // other, or fail on both.
  if (request.selection_revision && *request.selection_revision != session.revisions.selection_revision) {
    checks.fail("graph_window_selection_revision", "Graph request selection revision is stale");
  }
  if (!is_window_bearing_reference(out.bearing_reference)) {
    checks.fail("graph_window_bearing_reference", "Graph bearing reference must be true or magnetic");
  }
  const std::optional<std::string_view> unit = parse_speed_unit(request.speed_unit);
  if (!unit) checks.fail("graph_window_speed_unit", std::string(kSpeedUnitMessage));
  // A unit that cannot be parsed is replaced by the default, so speed_unit is set even in a failed
  // check.
  out.speed_unit = unit.value_or(default_speed_unit());
  // Diagnostics stay empty when all checks passed, and the caller reads that emptiness as success.
  // `checks` is moved from here and must not be used afterwards.
  if (!checks.passed()) out.diagnostics = std::move(checks).take();
  return out;
}

}  // namespace bw::core
