// The analysis shortcut planner and its command.
#include "brightwake/host/host_application/analysis_shortcut.h"

#include <utility>

#include "brightwake/host/host_application/host_command_operations.h"
#include "brightwake/json/record.h"

namespace bw::host {

using json::field;

// Turns a shortcut key and a few facts about the screen into a plan of changes, and hands that
// plan on as an effect. The command's members are decoded into PlanAnalysisShortcut, its fields go
// through plan_analysis_shortcut, and the plan is appended to the context's effects. The planner
// depends on its arguments alone and changes no filter, wind or colouring itself.
const json::RecordSpec& AnalysisShortcutPlan::json_record() {
  using P = AnalysisShortcutPlan;
  static const json::RecordSpec record_spec("AnalysisShortcutPlan",
                                     {
                                         field("contractName", &P::contract_name),
                                         field("contractVersion", &P::contract_version),
                                         field("handled", &P::handled),
                                         field("filterPatch", &P::filter_patch),
                                         field("percentileColoringEnabled", &P::percentile_coloring_enabled),
                                         field("recomputeWind", &P::recompute_wind),
                                         field("dismissFilters", &P::dismiss_filters),
                                     });
  return record_spec;
}

const json::RecordSpec& PlanAnalysisShortcut::json_record() {
  using P = PlanAnalysisShortcut;
  static const json::RecordSpec record_spec("PlanAnalysisShortcut",
                                     {
                                         field("key", &P::key),
                                         field("hasOpenLogs", &P::has_open_logs),
                                         field("filtersForeground", &P::filters_foreground),
                                         field("trackVisible", &P::track_visible),
                                         field("percentileColoringEnabled", &P::percentile_coloring_enabled),
                                     });
  return record_spec;
}

Result<PlanAnalysisShortcut> deserialize_plan_analysis_shortcut_command(std::span<json::Member> members) {
  return read_command_kind<PlanAnalysisShortcut>(members);
}

namespace {

// The common polar slider's position after a reset, in percent.
constexpr double kResetSliderPct = 25.0;

// The patch names every filter that "r" puts back. A filter that is not listed here is not part of
// the reset, so a new one needs its own entry.
json::Value reset_patch() {
  return json::Value(json::make_object({
      {"selectedRace", "all"},
      {"raceLegsOnly", false},
      {"legs", "both"},
      {"tacks", "both"},
      {"maneuvers", "nofilter"},
      {"roundings", "nofilter"},
      {"roundingSide", "both"},
      {"sailGpInRaceOnly", false},
      {"sailGpMode", "none"},
      {"logMoments", json::Value(json::Array())},
      {"valueFilters", json::Value(json::Array())},
      {"commonPolarEnabled", false},
      {"commonPolarSliderPct", kResetSliderPct},
      {"polarStat", "off"},
      {"polarSpeedFilters", json::Value(json::Array())},
  }));
}

}  // namespace

Result<AnalysisShortcutPlan> plan_analysis_shortcut(std::string_view key, bool has_open_logs,
                                                    bool filters_foreground, bool track_visible,
                                                    bool percentile_coloring_enabled) {
  // The key is checked before the open logs, so an unknown key is an error even when no log is
  // open, while a known key without logs gives the untouched default plan.
  if (key != "r" && key != "c") return fail("unsupported analysis shortcut");
  AnalysisShortcutPlan plan;
  if (!has_open_logs) return plan;
  // The reset ignores what is in the foreground or visible; those two flags only decide what "c"
  // does.
  if (key == "r") {
    plan.handled = true;
    plan.filter_patch = reset_patch();
    plan.recompute_wind = true;
    plan.dismiss_filters = true;
  } else if (filters_foreground) {
    // For "c" the filters come before the track: with both showing, only the maneuver and rounding
    // filters are cleared and the colouring stays out of the plan. Unlike the reset, this asks for
    // no wind recompute.
    plan.handled = true;
    plan.filter_patch = json::Value(json::make_object({{"maneuvers", "nofilter"}, {"roundings", "nofilter"}}));
    plan.dismiss_filters = true;
  } else if (track_visible) {
    plan.handled = true;
    // The plan carries the new setting, not a request to toggle: colouring that is on now gives
    // false. If neither the filters nor the track apply, "c" ends with the default plan.
    plan.percentile_coloring_enabled = !percentile_coloring_enabled;
  }
  return plan;
}

Status execute_plan_analysis_shortcut(HostCommandContext& context, const PlanAnalysisShortcut& command) {
  auto plan = plan_analysis_shortcut(command.key, command.has_open_logs, command.filters_foreground,
                                     command.track_visible, command.percentile_coloring_enabled);
  if (!plan) return plan.failure();
  // A plan that handles nothing is still sent as an effect; only an unsupported key returns before
  // this point and leaves the effects as they were.
  context.effects.push_back(planned_effect(HostEffectKind::analysis_shortcut_planned, *plan));
  return {};
}

}  // namespace bw::host
