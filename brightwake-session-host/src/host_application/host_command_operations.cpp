// The operations the command handlers share.
#include "brightwake/host/host_application/host_command_operations.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "brightwake/foundation/text.h"
#include "brightwake/host/host_application/application_session_logs.h"

namespace bw::host {

namespace {

// A committed ratio this close to a snap ratio takes the snap ratio.
constexpr double kSnapDistance = 0.025;
// Ratios are kept to four decimals otherwise.
constexpr double kRatioScale = 1e4;
// The split that a viewport too small for two panes of minimum extent falls back to.
constexpr double kCompactRatio = 0.5;

}  // namespace

std::uint32_t next_profile_z_index(const std::map<std::string, WorkspaceProfileState>& profiles,
                                   std::string_view profile) {
  const auto found = profiles.find(std::string(profile));
  if (found == profiles.end()) return 1;
  std::uint32_t top = 0;
  for (const auto& [id, panel] : found->second.panels) top = std::max(top, panel.z_index);
  return saturating_add_u32(top, 1);
}

std::uint32_t next_panel_z_index(const HostApplicationSnapshot& snapshot) {
  return next_profile_z_index(snapshot.workspace.profiles, snapshot.active_profile);
}

Result<double> normalize_phone_split_ratio(const WorkspaceRegistry& registry, double ratio) {
  if (!std::isfinite(ratio)) return fail("phone split ratio must be finite");
  const auto& contract = registry.phone_two_view_workspace;
  const double clamped = std::clamp(ratio, contract.ratio_range.minimum, contract.ratio_range.maximum);
  for (double snap : contract.snap_ratios) {
    if (std::fabs(snap - clamped) <= kSnapDistance) return snap;
  }
  return round_half_away(clamped * kRatioScale) / kRatioScale;
}

void recompute_phone_split_presentation(const WorkspaceRegistry& registry, const HostApplicationSnapshot& snapshot,
                                        HostRuntimeState& runtime) {
  if (!runtime.phone_two_view_presentation) return;
  PhoneTwoViewPresentation& p = *runtime.phone_two_view_presentation;
  const PhoneTwoViewState& phone = snapshot.workspace.phone_two_view;
  const double ratio = p.profile == kPhonePortraitProfile ? phone.portrait_ratio : phone.landscape_ratio;
  const auto& contract = registry.phone_two_view_workspace;
  if (2 * contract.minimum_pane_extent > p.usable_extent) {
    p.minimum_ratio = p.maximum_ratio = p.effective_ratio = kCompactRatio;
    p.compact_viewport_fallback = true;
    return;
  }
  const double share = std::clamp(contract.minimum_pane_extent / p.usable_extent, 0.0, 0.5);
  p.minimum_ratio = std::max(contract.ratio_range.minimum, share);
  p.maximum_ratio = std::min(contract.ratio_range.maximum, 1 - share);
  if (p.minimum_ratio > p.maximum_ratio) {
    // The registry's range lies wholly beyond what two panes of minimum extent allow: the bounds
    // meet halfway, so the clamp below never sees them crossed.
    p.minimum_ratio = p.maximum_ratio = (p.minimum_ratio + p.maximum_ratio) / 2;
  }
  p.effective_ratio = std::clamp(ratio, p.minimum_ratio, p.maximum_ratio);
  p.compact_viewport_fallback = false;
}

Status require_phone_analysis_pane(const WorkspaceRegistry& registry, std::string_view surface_id) {
  if (auto found = find_surface_descriptor(registry, surface_id); !found) return found.failure();
  if (!contains_id(registry.analysis_window_ids, surface_id)) {
    return fail(std::string(surface_id) + " is not a phone analysis pane");
  }
  return {};
}

std::string feature_settings_state_error(std::string_view reason) {
  return "feature settings state is invalid: " + std::string(reason);
}

std::optional<std::uint64_t> read_catalog_revision(const json::Value& object) {
  const json::Value* revision = object.find("catalogRevision");
  if (revision == nullptr || !revision->is_unsigned()) return std::nullopt;
  return revision->as_unsigned();
}

}  // namespace bw::host
