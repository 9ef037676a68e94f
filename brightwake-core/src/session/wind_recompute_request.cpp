// Field tables and checks of the wind recompute request.
#include "brightwake/core/session/wind_recompute_request.h"

#include <cmath>
#include <set>

namespace bw::core {

using json::field;

const json::RecordSpec& WindRecomputePortStarboardPair::json_record() {
  using P = WindRecomputePortStarboardPair;
  static const json::RecordSpec record_spec("WindRecomputePortStarboardPair", {
                                                                               field("portKey", &P::port_key),
                                                                               field("stbdKey", &P::stbd_key),
                                                                               field("wwKey", &P::ww_key),
                                                                               field("lwKey", &P::lw_key),
                                                                           });
  return record_spec;
}

const json::RecordSpec& WindRecomputeRequest::json_record() {
  using W = WindRecomputeRequest;
  static const json::RecordSpec record_spec(
      "WindRecomputeRequest",
      {
          field("contractName", &W::contract_name),
          field("contractVersion", &W::contract_version),
          field("logHandles", &W::log_handles),
          field("windDeg", &W::wind_deg),
          field("upRefY", &W::up_ref_y).defaulted(),
          field("pointModeWindwardKeys", &W::point_mode_windward_keys).defaulted(),
          field("pointModeLegwiseKeys", &W::point_mode_legwise_keys).defaulted(),
          field("portstarboardPairs", &W::portstarboard_pairs).defaulted(),
          field("sailGpPortStarboardSource", &W::sail_gp_port_starboard_source).defaulted(),
          field("updistabsChangesMinPeak", &W::updistabs_changes_min_peak).defaulted(),
          field("updistabsChangesMinTimeMs", &W::updistabs_changes_min_time_ms).defaulted(),
          field("updistabsChangesFrequency", &W::updistabs_changes_frequency).defaulted(),
      });
  return record_spec;
}

std::vector<SessionDiagnostic> validate_wind_recompute_request(const ResidentSession& session,
                                                               const WindRecomputeRequest& request) {
  std::vector<SessionDiagnostic> out;
  if (request.contract_name != kWindRecomputeContractName) {
    out.push_back(core_error_with_detail("wind_recompute_contract_name", "Expected " +
                                                                             std::string(kWindRecomputeContractName) +
                                                                             ", got " + request.contract_name));
  }
  if (request.contract_version != kWindRecomputeContractVersion) {
    out.push_back(core_error_with_detail("wind_recompute_contract_version",
                                         "Expected wind recompute version " +
                                             std::to_string(kWindRecomputeContractVersion) + ", got " +
                                             std::to_string(request.contract_version)));
  }
  if (!std::isfinite(request.wind_deg)) {
    out.push_back(core_error_with_detail("wind_recompute_angle", "Wind direction must be finite"));
  }
  if (request.log_handles.empty()) {
    out.push_back(core_error_with_detail("wind_recompute_handles", "Wind recompute requires at least one log handle"));
  }
  std::set<std::uint64_t> seen;
  for (std::uint64_t handle : request.log_handles) {
    if (!seen.insert(handle).second) {
      out.push_back(core_error_with_detail("wind_recompute_duplicate_handle",
                                           "Duplicate wind recompute log handle " + std::to_string(handle)));
    } else if (!session.log_for_handle(handle)) {
      out.push_back(core_error_with_detail("wind_recompute_unknown_handle",
                                           "Unknown wind recompute log handle " + std::to_string(handle)));
    }
  }
  return out;
}

}  // namespace bw::core
