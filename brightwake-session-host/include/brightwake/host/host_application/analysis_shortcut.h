// The analysis workspace's one-letter shortcuts, decided by the host: "r" resets the analysis
// filters and has the wind recomputed; "c" clears the maneuver and rounding filters when the
// filters panel is in front, or else toggles the track's percentile colouring.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "brightwake/foundation/result.h"
#include "brightwake/host/host_application/host_command.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::host {

inline constexpr std::string_view kAnalysisShortcutPlanContractName = "BrightwakeAnalysisShortcutPlan";
inline constexpr std::uint32_t kAnalysisShortcutPlanContractVersion = 1;

// `BrightwakeAnalysisShortcutPlan`: unhandled by default.
struct AnalysisShortcutPlan {
  std::string contract_name{kAnalysisShortcutPlanContractName};
  std::uint32_t contract_version = kAnalysisShortcutPlanContractVersion;
  bool handled = false;
  json::Value filter_patch{json::Object()};
  std::optional<bool> percentile_coloring_enabled;
  bool recompute_wind = false;
  bool dismiss_filters = false;

  static const json::RecordSpec& json_record();
  bool operator==(const AnalysisShortcutPlan& other) const = default;
};

Result<AnalysisShortcutPlan> plan_analysis_shortcut(std::string_view key, bool has_open_logs,
                                                    bool filters_foreground, bool track_visible,
                                                    bool percentile_coloring_enabled);

struct PlanAnalysisShortcut {
  std::string key;
  bool has_open_logs = false;
  bool filters_foreground = false;
  bool track_visible = false;
  bool percentile_coloring_enabled = false;
  static const json::RecordSpec& json_record();
};

// The kind's reader: the members the kind tag reader held, in the order of the command object.
Result<PlanAnalysisShortcut> deserialize_plan_analysis_shortcut_command(std::span<json::Member> members);

// The plan becomes one "analysis-shortcut-planned" effect.
Status execute_plan_analysis_shortcut(HostCommandContext& context, const PlanAnalysisShortcut& command);

}  // namespace bw::host
