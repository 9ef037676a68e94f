// Field table of the polar window request, its angle source notation and its checks.
#include "brightwake/core/windows/polar/polar_window_request.h"

#include <algorithm>
#include <cmath>

#include "brightwake/core/columns/value_key.h"
#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

using json::field;

// Render cadence bounds, samples per second of log time.
constexpr double kPolarMinCadenceHz = 0.05;
constexpr double kPolarMaxCadenceHz = 60.0;
// Cutoffs above this are lowered to it without a diagnostic, so a request for 40 yields 25. Only a
// non-finite cutoff fails the check.
constexpr double kPolarMaxCutoffPercent = 25.0;

}  // namespace

const json::RecordSpec& PolarWindowRequest::json_record() {
  using R = PolarWindowRequest;
  // The table is a function-local static, built on the first call and shared by later ones, so the
  // returned reference stays valid. Contract name, contract version and wind angle are the fields
  // not marked as defaulted.
  static const json::RecordSpec record_spec = json::RecordSpec(
      "PolarWindowRequest", {
                                field("contractName", &R::contract_name),
                                field("contractVersion", &R::contract_version),
                                field("angleSource", &R::angle_source).defaulted(),
                                field("displayMode", &R::display_mode).defaulted(),
                                field("windAngleDeg", &R::wind_angle_deg),
                                field("renderCadenceHz", &R::render_cadence_hz).defaulted(),
                                field("maxPoints", &R::max_points).usize().defaulted(),
                                field("lowSpeedCutoffPercent", &R::low_speed_cutoff_percent).defaulted(),
                                field("fleetRoleScope", &R::fleet_role_scope).defaulted(),
                                field("targetDotsEnabled", &R::target_dots_enabled).defaulted(),
                                field("targetFallbackFileName", &R::target_fallback_file_name).defaulted(),
                                field("speedUnit", &R::speed_unit).defaulted(),
                            }).minus_zero_as_float();
  return record_spec;
}

Result<PolarWindowRequest> deserialize_polar_window_request(std::string_view text) {
  return json::read_contract_from_text<PolarWindowRequest>(text);
}

// Matching uses the lower-cased copy, while keys are cut from the trimmed text in its own case, so
// normalize_value_key sees what the user wrote. " Metric:TWS " passes "TWS" on.
PolarAngleSource parse_polar_angle_source(std::string_view text) {
  const std::string_view t = trim(text);
  const std::string lower = ascii_lower(t);
  // Empty text, "atw" and "cog" all collapse into the default source, which polar_angle_source_id
  // writes back as "atw".
  if (lower.empty() || lower == "atw" || lower == "cog") return {};
  if (lower == "hdg_wind") return {PolarAngleSourceKind::heading, "heading_deg"};
  // The offsets 7 and 8 are the lengths of "metric:" and "heading:", and must change together with
  // those prefixes.
  if (lower.starts_with("metric:")) return {PolarAngleSourceKind::metric, normalize_value_key(t.substr(7))};
  if (lower.starts_with("heading:")) return {PolarAngleSourceKind::heading, normalize_value_key(t.substr(8))};
  // Text without a known prefix is taken as a metric key, so parsing has no failure result.
  return {PolarAngleSourceKind::metric, normalize_value_key(t)};
}

// Writes the prefixed form that parse_polar_angle_source reads. The short form "hdg_wind"
// therefore comes out as "heading:heading_deg".
std::string polar_angle_source_id(const PolarAngleSource& source) {
  switch (source.kind) {
    case PolarAngleSourceKind::metric: return "metric:" + source.key;
    case PolarAngleSourceKind::heading: return "heading:" + source.key;
    case PolarAngleSourceKind::default_source: break;
  }
  return "atw";
}

// Failures are collected instead of ending the function, so one call can report several of them.
// The normalised fields are filled in even when a check fails.
PolarRequestCheck validate_polar_window_request(const PolarWindowRequest& request) {
  PolarRequestCheck out;
  out.angle_source = parse_polar_angle_source(request.angle_source);
  out.display_mode = ascii_lower(trim(request.display_mode));
  WindowRequestChecks checks("polar_window");
  checks.check_contract(kPolarWindowRequestContract, request.contract_name, "Polar", kPolarWindowRequestVersion,
                        request.contract_version);
  checks.check_fleet_role_scope(request.fleet_role_scope);
  if (!std::isfinite(request.wind_angle_deg)) checks.fail("polar_window_wind_angle", "Polar wind angle must be finite");
  if (!std::isfinite(request.render_cadence_hz)) {
    checks.fail("polar_window_render_cadence", "Polar render cadence must be finite");
  }
  if (!std::isfinite(request.low_speed_cutoff_percent)) {
    checks.fail("polar_window_low_speed_cutoff", "Polar low-speed cutoff must be finite");
  }
  const std::optional<std::string_view> unit = parse_speed_unit(request.speed_unit);
  if (!unit) checks.fail("polar_window_speed_unit", std::string(kSpeedUnitMessage));
  // The test reads the count as requested, before the clamp below. An out-of-range count therefore
  // fails and is still returned as the nearer bound.
  if (request.max_points < kPolarMinPoints || request.max_points > kPolarMaxPoints) {
    checks.fail("polar_window_max_points", "Polar max points must be between 1000 and 200000");
  }
  if (out.display_mode != "dots" && out.display_mode != "heatmap" && out.display_mode != "boat_heatmap") {
    checks.fail("polar_window_display_mode", "Polar display mode must be dots, heatmap, or boat_heatmap");
  }
  // An unknown unit has already been reported above; the default only keeps the result filled in.
  out.speed_unit = unit.value_or(default_speed_unit());
  // Zero and negative cadences become 0 instead of the lower bound: -1 gives 0, 0.01 gives 0.05
  // and 90 gives 60. The bound stands first in std::max, so a NaN loses the comparison and 0.05
  // results.
  out.render_cadence_hz = request.render_cadence_hz <= 0
                              ? 0.0
                              : std::min(kPolarMaxCadenceHz, std::max(kPolarMinCadenceHz, request.render_cadence_hz));
  out.max_points = std::clamp(request.max_points, kPolarMinPoints, kPolarMaxPoints);
  // As with the cadence, the argument order matters: std::max(0.0, NaN) returns 0.0, so a NaN that
  // failed above does not reach the result.
  out.low_speed_cutoff_percent = std::min(kPolarMaxCutoffPercent, std::max(0.0, request.low_speed_cutoff_percent));
  if (!checks.passed()) out.diagnostics = std::move(checks).take();
  return out;
}

}  // namespace bw::core
