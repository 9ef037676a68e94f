// Field tables and checks of the wind recompute request.
#include "brightwake/core/session/wind_recompute_request.h"

#include <cmath>
#include <set>

#include "brightwake/core/columns/value_key.h"
#include "brightwake/core/wind/port_starboard_aliases.h"

namespace bw::core {

using json::field;

const json::RecordSpec& WindRecomputePortStarboardPair::json_record() {
  using P = WindRecomputePortStarboardPair;
  // Built once, on the first call, and shared by all later ones, as the reference returned must
  // stay valid. None of the four keys is marked as defaulted.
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
  // The contract, the handles and the angle have no default. For the change settings, the values
  // used when they are absent are chosen in log_input, not here.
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

std::size_t wind_recompute_request_field_from_key(std::string_view key) {
  return WindRecomputeRequest::json_record().position_of(key);
}

// Collects every problem instead of stopping at the first, and an empty list means the request may
// run. Code that runs afterwards relies on each handle naming a log of the session.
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
  // Each repeat of a handle is reported, the second sending and every later one.
  std::set<std::uint64_t> seen;
  for (std::uint64_t handle : request.log_handles) {
    // A repeated handle is reported only as a duplicate. If 7 is unknown, the list 7, 7 gives one
    // unknown handle and one duplicate, not two of each.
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

namespace {

// The leeward ride height pair is requested even while its columns are not loaded.
constexpr std::string_view kRequestRideHeightLeewardKey = "length_rh_lw_mm";

std::optional<WindRecomputePortStarboardPair> normalised_pair(const std::string& port, std::optional<std::string> stbd,
                                                              std::optional<std::string> ww,
                                                              std::optional<std::string> lw) {
  // A pair needs all of its names. If one of them could not be formed from the port key, there is
  // no pair.
  if (!stbd || !ww || !lw) return std::nullopt;
  return WindRecomputePortStarboardPair{normalize_value_key(port), normalize_value_key(*stbd),
                                        normalize_value_key(*ww), normalize_value_key(*lw)};
}

}  // namespace

// Tries each key as the port side, forms the matching names and keeps the pairs whose two sides
// are both in the set. The keys must be normalised, since the formed names are normalised before
// they are looked up. The set's order makes the order of the pairs repeatable.
std::vector<WindRecomputePortStarboardPair> derive_port_starboard_pairs(const std::set<std::string>& keys) {
  std::vector<WindRecomputePortStarboardPair> out;
  std::set<std::string> accepted;
  for (const std::string& key : keys) {
    // No pair starts from a key with one of these prefixes.
    if (key.starts_with("but_") || key.starts_with("fb_")) continue;
    std::vector<WindRecomputePortStarboardPair> candidates;
    // The token inside a name is tried before the one without the trailing underscore. Once the
    // inner form yields a starboard name, the other is not tried, even if the remaining names
    // could not be formed.
    if (auto stbd = swap_side_token(key, "_p_", "_s_")) {
      if (auto pair = normalised_pair(key, stbd, swap_side_token(key, "_p_", "_ww_"), swap_side_token(key, "_p_", "_lw_"))) {
        candidates.push_back(std::move(*pair));
      }
    } else if (auto suffixed = swap_side_token(key, "_p", "_s")) {
      if (auto pair = normalised_pair(key, suffixed, swap_side_token(key, "_p", "_ww"), swap_side_token(key, "_p", "_lw"))) {
        candidates.push_back(std::move(*pair));
      }
    }
    for (std::string_view target : {"stbd", "starboard"}) {
      std::optional<std::string> stbd = port_starboard_aliases(key, "port", target);
      // An alias equal to the key itself would pair a column with itself.
      if (stbd && *stbd == key) continue;
      if (auto pair = normalised_pair(key, std::move(stbd), port_starboard_aliases(key, "port", "ww"),
                                      port_starboard_aliases(key, "port", "lw"))) {
        candidates.push_back(std::move(*pair));
      }
    }
    for (WindRecomputePortStarboardPair& pair : candidates) {
      // Only the two sides must exist. The ww and lw names are outputs and may be new.
      if (!keys.contains(pair.port_key) || !keys.contains(pair.stbd_key)) continue;
      // Several spellings can lead to the same two sides. The first candidate wins and its output
      // names stay, so a token swap takes precedence over an alias.
      if (!accepted.insert(pair.port_key + "|" + pair.stbd_key).second) continue;
      out.push_back(std::move(pair));
    }
  }
  return out;
}

// Builds a request from the state of the session instead of reading one: the windward and legwise
// keys come from the registry, the pairs from the column names of the given logs.
WindRecomputeRequest decode_wind_recompute_request(const ResidentSession& session,
                                                   std::span<const std::uint64_t> log_handles, double wind_deg) {
  std::set<std::string> all_keys, loaded_keys;
  for (std::uint64_t handle : log_handles) {
    const ResidentLog* log = session.log_for_handle(handle);
    // An unknown handle adds no keys, but it is still copied into the request below, where
    // validation reports it.
    if (log == nullptr) continue;
    for (const ResidentColumn& column : log->columns) {
      if (column.kind != ColumnKind::value) continue;
      std::string key = normalize_value_key(column.key);
      if (key.empty()) continue;
      // This copy must be made before the next line moves the key away.
      if (column.resident()) loaded_keys.insert(key);
      all_keys.insert(std::move(key));
    }
  }
  // The heel keys and vmg are requested whatever the registry says.
  std::set<std::string> windward = {"heel", "heel_deg"};
  std::set<std::string> legwise = {"vmg"};
  for (const ValueDefinition& definition : session.value_registry->rows) {
    const std::string key = normalize_value_key(definition.key);
    if (key.empty()) continue;
    // atw and vmg are computed, so they need no loaded column. Other keys must be loaded in at
    // least one of the logs.
    if (definition.point_mode == "windward" && (key == "atw" || loaded_keys.contains(key))) windward.insert(key);
    if (definition.point_mode == "legwise" && (key == "vmg" || loaded_keys.contains(key))) legwise.insert(key);
  }
  WindRecomputeRequest request;
  request.contract_name = std::string(kWindRecomputeContractName);
  request.contract_version = kWindRecomputeContractVersion;
  request.log_handles.assign(log_handles.begin(), log_handles.end());
  request.wind_deg = wind_deg;
  request.point_mode_windward_keys.assign(windward.begin(), windward.end());
  request.point_mode_legwise_keys.assign(legwise.begin(), legwise.end());
  for (WindRecomputePortStarboardPair& pair : derive_port_starboard_pairs(all_keys)) {
    // The key sets cover all logs together, so a port side loaded in one log and a starboard side
    // loaded in another satisfy this test. log_input later looks at each log by itself.
    if ((loaded_keys.contains(pair.port_key) && loaded_keys.contains(pair.stbd_key)) ||
        pair.lw_key == kRequestRideHeightLeewardKey) {
      request.portstarboard_pairs.push_back(std::move(pair));
    }
  }
  // log_input uses this source only for Sail GP CSV logs, though the hydration list names it for
  // every log.
  request.sail_gp_port_starboard_source = "twa_sgp_deg";
  return request;
}

}  // namespace bw::core
