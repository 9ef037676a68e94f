// The polar window request as the page sends it, its angle source notation and its checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/windows/fleet_role_scope.h"
#include "brightwake/core/windows/request_defaults.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

inline constexpr std::string_view kPolarWindowRequestContract = "BrightwakePolarWindowRequest";
inline constexpr std::uint32_t kPolarWindowRequestVersion = 2;

// `PolarWindowRequest`.
struct PolarWindowRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::string angle_source;
  std::string display_mode = default_dots();
  double wind_angle_deg = 0;
  double render_cadence_hz = 2.0;
  std::uint64_t max_points = 60000;
  double low_speed_cutoff_percent = 5.0;
  FleetRoleScope fleet_role_scope = default_fleet_role_scope();
  bool target_dots_enabled = false;
  std::optional<std::string> target_fallback_file_name;
  std::string speed_unit = "kn";

  static const json::RecordSpec& json_record();
};

Result<PolarWindowRequest> deserialize_polar_window_request(std::string_view text);

// Where a row's plotted angle comes from: course over ground against the wind (else the "atw"
// column), a wind angle column, or a heading column against the wind.
enum class PolarAngleSourceKind : std::uint8_t { default_source, metric, heading };
struct PolarAngleSource {
  PolarAngleSourceKind kind = PolarAngleSourceKind::default_source;
  std::string key;  // normalised; empty for the default source

  bool operator==(const PolarAngleSource&) const = default;
};
// "", "atw" and "cog" the default; "hdg_wind" the heading "heading_deg"; "metric:K", "heading:K";
// any other text a metric key.
PolarAngleSource parse_polar_angle_source(std::string_view text);
// "atw", "metric:<key>" or "heading:<key>".
std::string polar_angle_source_id(const PolarAngleSource& source);

// Bounds of the polar request.
inline constexpr std::uint64_t kPolarMinPoints = 1000;
inline constexpr std::uint64_t kPolarMaxPoints = 200000;

struct PolarRequestCheck {
  PolarAngleSource angle_source;
  std::string display_mode;           // "dots", "heatmap" or "boat_heatmap"
  std::string_view speed_unit = "kn";  // canonical
  double render_cadence_hz = 0;        // 0: no thinning
  std::uint64_t max_points = kPolarMinPoints;
  double low_speed_cutoff_percent = 0;
  std::vector<SessionDiagnostic> diagnostics;
};

PolarRequestCheck validate_polar_window_request(const PolarWindowRequest& request);

}  // namespace bw::core
