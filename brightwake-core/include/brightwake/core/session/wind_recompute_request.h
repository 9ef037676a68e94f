// The request to derive a session's wind-relative columns anew, and its checks against the session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

inline constexpr std::string_view kWindRecomputeContractName = "BrightwakeWindRecomputeRequest";
inline constexpr std::uint32_t kWindRecomputeContractVersion = 1;

// Port and starboard columns combined into windward and leeward columns.
struct WindRecomputePortStarboardPair {
  std::string port_key;
  std::string stbd_key;
  std::string ww_key;
  std::string lw_key;

  static const json::RecordSpec& json_record();
  bool operator==(const WindRecomputePortStarboardPair&) const = default;
};

struct WindRecomputeRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::vector<std::uint64_t> log_handles;
  double wind_deg = 0;
  std::optional<double> up_ref_y;
  std::vector<std::string> point_mode_windward_keys;
  std::vector<std::string> point_mode_legwise_keys;
  std::vector<WindRecomputePortStarboardPair> portstarboard_pairs;
  std::string sail_gp_port_starboard_source;
  std::optional<double> updistabs_changes_min_peak;
  std::optional<double> updistabs_changes_min_time_ms;
  std::optional<double> updistabs_changes_frequency;

  static const json::RecordSpec& json_record();
  bool operator==(const WindRecomputeRequest&) const = default;
};

// The member's position in declaration order, or the member count for any other name.
std::size_t wind_recompute_request_field_from_key(std::string_view key);

// Every problem of the request against the session, in the fixed order of the checks; the settings
// are the wind recompute's to judge.
std::vector<SessionDiagnostic> validate_wind_recompute_request(const ResidentSession& session,
                                                               const WindRecomputeRequest& request);

// The request the analysis control sends for a wind change: the windward and legwise metrics the
// value registry marks and the logs carry loaded, the sensor pairs their column names reveal, and the
// SailGP side from "twa_sgp_deg".
WindRecomputeRequest decode_wind_recompute_request(const ResidentSession& session,
                                                   std::span<const std::uint64_t> log_handles, double wind_deg);

// Port/starboard pairs among sorted keys, each pair once; keys beginning with "but_" or "fb_" never pair.
std::vector<WindRecomputePortStarboardPair> derive_port_starboard_pairs(const std::set<std::string>& keys);

}  // namespace bw::core
