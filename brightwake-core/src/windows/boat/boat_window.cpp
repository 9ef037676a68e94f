// The boat window payload: time-weighted averages of each shown boat over its selected rows, its VMG
// from the leg progress along the wind, and the frame of the two attitude views.
#include "brightwake/core/windows/boat/boat_window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "brightwake/core/embedded/builtin_document.h"
#include "brightwake/core/metrics/leg_progress.h"
#include "brightwake/core/metrics/span_statistics.h"
#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/number_text.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/session/committed_selection.h"
#include "brightwake/core/windows/axis_ticks.h"
#include "brightwake/core/windows/boat/boat_window_policy.h"
#include "brightwake/core/windows/table/table_row_metrics.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/core/windows/window_routines.h"
#include "brightwake/core/windows/window_shared.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

using json::field;

// Builds the answer for the boat window from a session and a request. The request is checked, the
// needed columns are loaded, and each log that qualifies becomes one row of averages over its
// selected rows. The finished rows then go to build_boat_window_geometry, which sizes a side view
// from the pitches and a stern view from the heels, using numbers from the built-in policy. A
// missing average leaves its field empty and does not drop the row. The record tables tie the
// members to their JSON names.
constexpr std::string_view kBoatPolicyMissing = "Boat numeric policy";
// Pitch ticks asked of the side view, and the grid their values are rounded to before they are written.
constexpr std::uint64_t kPitchTickCount = 7;
constexpr double kPitchTickRounding = 1e12;
// Heel guides drawn at most, and labelled steps at most.
constexpr int kMaxHeelGuides = 72;
constexpr double kMaxLabelledHeelSteps = 40;
// Smallest padding of a view's frame.
constexpr double kMinFramePadding = 0.02;

// These four lists are tried through first_available_window_value. Their keys also stand in the
// list that build_boat_window_payload hydrates, so a key added only here would be looked up
// without having been requested there.
const std::string kHeelKeys[] = {"heel", "heel_deg", "roll", "roll_deg"};
const std::string kPitchKeys[] = {"pitch", "pitch_deg"};
const std::string kAtwKeys[] = {"atw"};
const std::string kSogKeys[] = {"sog"};

// The numbers of the built-in policy the frame needs.
struct BoatPolicy {
  double fit_padding = 0;
  double boat_distance = 0;
  double hull_half_width = 0;
  double hull_half_height = 0;
  double guide_distance = 0;
  double camera_padding_deg = 0;
  double minimum_range_deg = 0;
  double hull_bound = 0;
  double windward_limit_deg = 0;
  double leeward_limit_deg = 0;
  double guide_step_deg = 0;
  double inner_label_factor = 0;
  double outer_label_factor = 0;
  double normal_mast_factor = 0;
  double focus_mast_factor = 0;
};

// Every key is one the built-in policy holds: without it the build is broken.
BoatPolicy boat_policy() {
  // All lookups run before the verdict: one missing number clears the flag, and no later success
  // sets it again.
  bool complete = true;
  const auto number = [&](std::initializer_list<std::string_view> path) {
    const std::optional<double> v = boat_window_policy_number(path);
    complete &= v.has_value();
    return v.value_or(0.0);
  };
  BoatPolicy p;
  p.fit_padding = number({"viewport", "fitPaddingFraction"});
  p.boat_distance = number({"rendering", "pitch", "boatDistance"});
  p.hull_half_width = number({"rendering", "pitch", "hullHalfWidth"});
  p.hull_half_height = number({"rendering", "pitch", "hullHalfHeight"});
  p.guide_distance = number({"rendering", "pitch", "guideDistance"});
  p.camera_padding_deg = number({"rendering", "pitch", "cameraPaddingDeg"});
  p.minimum_range_deg = number({"rendering", "pitch", "minimumRangeDeg"});
  p.hull_bound = number({"rendering", "heel", "hullBound"});
  p.windward_limit_deg = number({"rendering", "heel", "windwardLimitDeg"});
  p.leeward_limit_deg = number({"rendering", "heel", "leewardLimitDeg"});
  p.guide_step_deg = number({"rendering", "heel", "guideStepDeg"});
  p.inner_label_factor = number({"rendering", "heel", "innerLabelFactor"});
  p.outer_label_factor = number({"rendering", "heel", "outerLabelFactor"});
  p.normal_mast_factor = number({"rendering", "heel", "normalMastFactor"});
  p.focus_mast_factor = number({"rendering", "heel", "focusMastFactor"});
  // A missing number has been read as 0 by now. A guide step of 0 would spoil the divisions in
  // build_boat_window_geometry, so the check stands before the policy is handed out.
  if (!complete) stop_on_build_defect(kBoatPolicyMissing);
  return p;
}

// Keeps an absent value absent and also drops a product that is not finite, so an overflow shows
// as a missing average and not as infinity.
std::optional<double> scaled(std::optional<double> v, double factor) {
  if (!v) return std::nullopt;
  const double s = *v * factor;
  return std::isfinite(s) ? std::optional<double>(s) : std::nullopt;
}

// Appends three points for each angle and leaves earlier ones in place. Two opposite corners of
// the hull box are enough, because padded_point_bounds only takes minima and maxima. At angle 0
// the hull centre lies at (-boat_distance, 0), and a positive angle gives it a negative y.
void pitch_hull_points_of(const BoatPolicy& p, std::span<const double> angles_deg, std::vector<BoatPoint>& points) {
  for (double a : angles_deg) {
    const double r = a * kDegToRad;
    const double c = std::cos(r), s = std::sin(r);
    points.push_back({-p.boat_distance * c - p.hull_half_width, -p.boat_distance * s - p.hull_half_height});
    points.push_back({-p.boat_distance * c + p.hull_half_width, -p.boat_distance * s + p.hull_half_height});
    // The guide tip reaches further along x but sits at the hull's height.
    points.push_back({-p.guide_distance * c, -p.boat_distance * s});
  }
}

// Ticks for the pitch range plus camera padding, widened about its centre when it is narrower than
// the policy's minimum. With a padding of 1 and a minimum of 10, pitches of 2 and 4 give 1 to 5,
// then -2 to 8. Without pitches there are no ticks, and minmax_element would have nothing to point
// at.
std::vector<double> pitch_ticks(const BoatPolicy& p, std::span<const double> pitches) {
  if (pitches.empty()) return {};
  const auto [lo_it, hi_it] = std::minmax_element(pitches.begin(), pitches.end());
  double lo = *lo_it - p.camera_padding_deg;
  double hi = *hi_it + p.camera_padding_deg;
  if (p.minimum_range_deg > hi - lo) {
    const double centre = (lo + hi) / 2;
    lo = centre - p.minimum_range_deg / 2;
    hi = centre + p.minimum_range_deg / 2;
  }
  std::vector<double> out;
  for (double tick : compute_nice_ticks(lo, hi, kPitchTickCount)) {
    const double rounded = std::round(tick * kPitchTickRounding) / kPitchTickRounding;
    // As the page shows it: one decimal, no negative zero.
    const double shown = std::strtod(format_numeric_presentation(rounded, 1, true).c_str(), nullptr);
    // Close ticks can become equal at one decimal: 1.01 and 1.02 both show as 1.0. Only the first
    // is kept, so no label is written twice on one spot.
    if (std::find(out.begin(), out.end(), shown) == out.end()) out.push_back(shown);
  }
  return out;
}

}  // namespace

// Field table for reading a request. The wind angle carries no defaulted() mark, while the role
// scope and the speed unit do.
const json::RecordSpec& BoatWindowRequest::json_record() {
  using R = BoatWindowRequest;
  // A local static is built on the first call and shared by later ones, so the returned reference
  // stays valid.
  static const json::RecordSpec record_spec = json::RecordSpec("BoatWindowRequest", {
                                                                     field("contractName", &R::contract_name),
                                                                     field("contractVersion", &R::contract_version),
                                                                     field("windAngleDeg", &R::wind_angle_deg),
                                                                     field("fleetRoleScope", &R::fleet_role_scope).defaulted(),
                                                                     field("speedUnit", &R::speed_unit).defaulted(),
                                                                 }).minus_zero_as_float();
  return record_spec;
}

// Covers the reading of the text only. The value rules, such as a finite wind angle, are applied
// by validate_boat_window_request when the payload is built.
Result<BoatWindowRequest> deserialize_boat_window_request(std::string_view text) {
  return json::read_contract_from_text<BoatWindowRequest>(text);
}

// Field table of one boat's row. avgSogKn and avgVmgKn carry values already scaled to the
// requested speed unit, whatever their names suggest; the payload's speedUnits holds the label of
// that unit.
const json::RecordSpec& BoatWindowRow::json_record() {
  using R = BoatWindowRow;
  static const json::RecordSpec record_spec("BoatWindowRow", {
                                                                 field("logId", &R::log_id),
                                                                 field("logHandle", &R::log_handle),
                                                                 field("title", &R::title),
                                                                 field("teamName", &R::team_name),
                                                                 field("boatNumber", &R::boat_number),
                                                                 field("sailingClass", &R::sailing_class),
                                                                 field("fleetRole", &R::fleet_role),
                                                                 field("fleetRoleOrder", &R::fleet_role_order),
                                                                 field("avgHeelDeg", &R::avg_heel_deg),
                                                                 field("avgPitchDeg", &R::avg_pitch_deg),
                                                                 field("avgAtwDeg", &R::avg_atw_deg),
                                                                 field("avgSogKn", &R::avg_sog_kn),
                                                                 field("avgVmgKn", &R::avg_vmg_kn),
                                                             });
  return record_spec;
}

// Field table of the chart frame. Both bounds are lists of four numbers in the order
// padded_point_bounds returns them: lowest x, highest x, lowest y, highest y. A reader depends on
// that order, as the numbers carry no names.
const json::RecordSpec& BoatChartPreparation::json_record() {
  using R = BoatChartPreparation;
  static const json::RecordSpec record_spec("BoatChartPreparation", {
                                                                        field("pitchBounds", &R::pitch_bounds),
                                                                        field("heelBounds", &R::heel_bounds),
                                                                        field("pitchTicks", &R::pitch_ticks),
                                                                        field("heelMinimumDeg", &R::heel_minimum_deg),
                                                                        field("heelMaximumDeg", &R::heel_maximum_deg),
                                                                        field("heelGuideStepDeg", &R::heel_guide_step_deg),
                                                                    });
  return record_spec;
}

const json::RecordSpec& BoatWindowPayload::json_record() {
  using R = BoatWindowPayload;
  // The shared answer fields are embedded in two parts, the head before the window's own fields
  // and the tail after them. The record's name differs from the C++ type name.
  static const json::RecordSpec record_spec("BrightwakeBoatWindowPayload", {
                                                                               json::embed<R, WindowAnswer>().only(kWindowAnswerHead),
                                                                               field("windAngleDeg", &R::wind_angle_deg),
                                                                               field("speedUnits", &R::speed_units),
                                                                               field("rows", &R::rows),
                                                                               field("chartPreparation", &R::chart_preparation),
                                                                               json::embed<R, WindowAnswer>().only(kWindowAnswerTail),
                                                                           });
  return record_spec;
}

// Gathers the failures of all checks instead of stopping at the first, so a caller sees them
// together. An empty result means that the request passed.
CoreError validate_boat_window_request(const BoatWindowRequest& request) {
  WindowRequestChecks checks("boat_window");
  checks.check_contract(kBoatWindowRequestContract, request.contract_name, "Boat", kBoatWindowRequestVersion,
                        request.contract_version);
  if (!std::isfinite(request.wind_angle_deg)) checks.fail("boat_window_wind_angle", "Boat windAngleDeg must be finite");
  checks.check_fleet_role_scope(request.fleet_role_scope);
  if (!parse_speed_unit(request.speed_unit)) checks.fail("boat_window_speed_unit", std::string(kSpeedUnitMessage));
  return std::move(checks).take();
}

// Gives other code the same hull points that the frame is built from. It appends to the caller's
// vector and has no failing path of its own, so the status it returns carries no error.
Status pitch_hull_points(std::span<const double> angles_deg, std::vector<BoatPoint>& points) {
  pitch_hull_points_of(boat_policy(), angles_deg, points);
  return {};
}

// Returns the box around the points, widened on each side by a fraction of its extent. For x from
// 0 to 10 and a fraction of 0.1 the result is -1 to 11. An axis without extent still gets
// kMinFramePadding, so a single point has a frame of some size. A non-finite coordinate is skipped
// on its own axis only.
std::vector<double> padded_point_bounds(std::span<const BoatPoint> points, double padding_fraction) {
  double x_lo = kInf, x_hi = -kInf, y_lo = kInf, y_hi = -kInf;
  for (const BoatPoint& p : points) {
    if (std::isfinite(p.x)) {
      x_lo = std::min(x_lo, p.x);
      x_hi = std::max(x_hi, p.x);
    }
    if (std::isfinite(p.y)) {
      y_lo = std::min(y_lo, p.y);
      y_hi = std::max(y_hi, p.y);
    }
  }
  // Without points the extremes are still infinite, so a fixed frame about the origin is returned.
  // The side view takes this path when no boat has a pitch.
  if (points.empty()) return {-1, 1, -1, 1};
  const double x_pad = std::max((x_hi - x_lo) * padding_fraction, kMinFramePadding);
  const double y_pad = std::max((y_hi - y_lo) * padding_fraction, kMinFramePadding);
  return {x_lo - x_pad, x_hi + x_pad, y_lo - y_pad, y_hi + y_pad};
}

// Computes the frame of both views from the rows. The pitches give the side view's points and
// ticks. The stern view collects the hull square, the guide label positions and the mast tips, and
// is measured once all of them are in. Non-finite averages are ignored throughout.
Result<BoatChartPreparation> build_boat_window_geometry(std::span<const BoatWindowRow> rows) {
  const BoatPolicy p = boat_policy();
  std::vector<double> pitches;
  for (const BoatWindowRow& r : rows) {
    if (r.avg_pitch_deg && std::isfinite(*r.avg_pitch_deg)) pitches.push_back(*r.avg_pitch_deg);
  }
  std::vector<BoatPoint> side;
  pitch_hull_points_of(p, pitches, side);

  BoatChartPreparation c;
  c.pitch_ticks = pitch_ticks(p, pitches);
  const double step = p.guide_step_deg;
  // The search starts from the policy limits, so the rows can only widen the heel range. Boats
  // that stay within the limits leave the scale unchanged.
  double lower = p.windward_limit_deg, upper = p.leeward_limit_deg;
  bool focus = false;
  for (const BoatWindowRow& r : rows) {
    focus |= r.fleet_role == FleetRole::focus;
    if (r.avg_heel_deg && std::isfinite(*r.avg_heel_deg)) {
      lower = std::min(lower, *r.avg_heel_deg);
      upper = std::max(upper, *r.avg_heel_deg);
    }
  }
  // Both ends move outward to whole multiples of the step: with a step of 10, a lowest heel of -32
  // gives -40 and a highest of 41 gives 50.
  c.heel_minimum_deg = std::floor(lower / step) * step;
  c.heel_maximum_deg = std::ceil(upper / step) * step;

  // Two opposite corners of the hull square. They also make sure that the stern view has points
  // when no row has a heel.
  std::vector<BoatPoint> stern = {{-p.hull_bound, -p.hull_bound}, {p.hull_bound, p.hull_bound}};
  // One boat with the focus role is enough to move the labels of the whole view to the outer
  // radius.
  const double label_radius = focus ? p.outer_label_factor : p.inner_label_factor;
  for (int i = 0; i <= kMaxHeelGuides; ++i) {
    // Each angle is computed from the index and not by repeated addition, so rounding errors do
    // not build up along the guides.
    const double a = c.heel_minimum_deg + i * step;
    // Written as a negated comparison so that a NaN angle ends the loop as well.
    if (!(a <= c.heel_maximum_deg)) break;
    // Heel 0 maps to (0, -radius) and 90 degrees to (radius, 0), so upright points towards
    // negative y. The mast tips below use the same mapping and have to stay in step with it.
    stern.push_back({std::sin(a * kDegToRad) * label_radius, -std::cos(a * kDegToRad) * label_radius});
  }
  for (const BoatWindowRow& r : rows) {
    if (!r.avg_heel_deg || !std::isfinite(*r.avg_heel_deg)) continue;
    const double mast = r.fleet_role == FleetRole::focus ? p.focus_mast_factor : p.normal_mast_factor;
    const double h = *r.avg_heel_deg * kDegToRad;
    stern.push_back({std::sin(h) * mast, -std::cos(h) * mast});
  }
  c.pitch_bounds = padded_point_bounds(side, p.fit_padding);
  c.heel_bounds = padded_point_bounds(stern, p.fit_padding);
  // About 40 labelled steps at most.
  const double guide_step = std::max(step, std::ceil((c.heel_maximum_deg - c.heel_minimum_deg) / kMaxLabelledHeelSteps / step) * step);
  // The label step stays a whole multiple of the guide step. A range of 300 degrees at step 5
  // gives 300 / 40 / 5 = 1.5, rounded up to 2, so labels stand every 10 degrees; a range of 200 or
  // less keeps 5.
  c.heel_guide_step_deg = std::isnan(guide_step) ? step : guide_step;
  return c;
}

// Validation comes first, so a bad request returns before any column is loaded. Hydration follows,
// as the loop below reads the columns. The geometry comes last because it needs the complete row
// list.
Result<BoatWindowPayload, CoreError> build_boat_window_payload(ResidentSession& session, const BoatWindowRequest& request) {
  if (CoreError failures = validate_boat_window_request(request); !failures.empty()) return fail(std::move(failures));
  const WindowSpeedUnit unit = window_speed_unit(request.speed_unit);
  // Speeds are averaged in knots and scaled once per row. The average of scaled values equals the
  // scaled average, so the order does not change the result.
  const double speed_factor = speed_unit_factor("kn", unit.unit).value_or(1.0);
  const std::string hydrated[] = {"heel", "heel_deg", "roll", "roll_deg", "pitch", "pitch_deg", "atw", "sog", "vmg"};
  if (auto loaded = hydrate_window_columns(session, hydrated); !loaded) return fail(std::move(loaded).error());

  const FleetRoleScope& scope = request.fleet_role_scope;
  BoatWindowPayload p;
  const WindowRevisions revisions = window_revisions(session, scope);
  p.model_revision = revisions.model_revision;
  p.selection_revision = revisions.selection_revision;
  p.fleet_role_revision = revisions.fleet_role_revision;
  p.wind_angle_deg = request.wind_angle_deg;
  p.speed_units = std::string(unit.label);
  std::vector<MetricRowSpan> spans;
  for (const WindowLog& l : window_logs(session, scope)) {
    const ResidentLog& log = *l.log;
    // A hidden log is left out only when the scope has assignments; with none, it is still listed.
    // Logs without rows or without a "ts" column are skipped too, since the averages are weighted
    // by time.
    if ((l.role == FleetRole::hidden && !scope.assignments.empty()) || log.length == 0 ||
        resolve_value_column(log, "ts", std::nullopt) == nullptr) {
      continue;
    }
    // One buffer serves all logs. Without the clear, a log would also be averaged over the ranges
    // of the logs before it.
    spans.clear();
    for (const auto& [start, end] : selected_row_ranges(session, l.handle, log.length)) spans.push_back({start, end});
    BoatWindowRow row;
    row.log_id = log.log_id;
    row.log_handle = l.handle;
    // Trimming serves only the test for a blank name; a name with text keeps its outer spaces in
    // the title.
    row.title = trim(log.metadata.log_name).empty() ? "Unnamed" : log.metadata.log_name;
    row.team_name = display_name_or_unnamed(log.metadata.team_name);
    row.boat_number = log.metadata.boat_number;
    row.sailing_class = log.metadata.sailing_class;
    row.fleet_role = l.role;
    row.fleet_role_order = fleet_role_order_index(scope, log.log_id);
    // The loop has already skipped logs for which this lookup gives null, so the time column is
    // present here.
    const WindowValueInputs inputs{spans, resolve_value_column(log, "ts", std::nullopt)};
    row.avg_heel_deg = first_available_window_value(session, log, kHeelKeys, inputs);
    row.avg_pitch_deg = first_available_window_value(session, log, kPitchKeys, inputs);
    row.avg_atw_deg = first_available_window_value(session, log, kAtwKeys, inputs);
    row.avg_sog_kn = scaled(first_available_window_value(session, log, kSogKeys, inputs), speed_factor);
    // VMG is derived with the wind angle of the request, so the same rows can give another VMG
    // when the request's angle changes.
    const LegProgress progress = log_progress_statistics(log, spans, request.wind_angle_deg, {}, false);
    if (progress.has_value) row.avg_vmg_kn = scaled(progress.vmg_kn, speed_factor);
    p.rows.push_back(std::move(row));
  }
  // The frame uses only pitch, heel and role, so the chosen speed unit has no influence on it.
  auto geometry = build_boat_window_geometry(p.rows);
  if (!geometry) return fail(boxed_core_error_owned("boat_window_policy", std::move(geometry).error()));
  p.chart_preparation = std::move(*geometry);
  return p;
}

}  // namespace bw::core
