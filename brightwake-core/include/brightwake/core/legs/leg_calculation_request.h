// The leg calculation request, its option records and its check against the session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/offset_marks/offset_detection_request.h"
#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

inline constexpr std::string_view kLegCalculationRequestContractName = "BrightwakeLegCalculationRequest";
inline constexpr std::uint32_t kLegCalculationRequestContractVersion = 1;

// `GateOptions`: settings of the leeward gate analysis, carried through unchanged; a missing number
// lets the analysis use its own.
struct GateOptions {
  std::optional<double> pre_window_ms;
  std::optional<double> post_window_ms;
  std::optional<double> cluster_window_ms;
  std::optional<double> min_turn_deg;
  std::optional<double> min_vector_distance_m;
  std::optional<double> default_boat_length_m;
  std::optional<double> min_gate_spacing_m;
  std::map<std::string, json::Value> metadata_by_log;

  static const json::RecordSpec& json_record();
  bool operator==(const GateOptions&) const = default;
};

// The member's position in declaration order, or the member count for any other name.
std::size_t gate_options_field_from_key(std::string_view key);

// `ManualReachStartM1Override`: the first mark of a reaching start placed by hand for one race.
struct ManualReachStartM1Override {
  std::string race_key = "all";  // "all" applies to every race
  double x = 0;
  double y = 0;
  std::optional<double> target_ts;
  std::optional<double> updated_ts;

  static const json::RecordSpec& json_record();
  bool operator==(const ManualReachStartM1Override&) const = default;
};

// `default_auto`: the mode of a request field left out.
std::string default_auto();

struct LegCalculationRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::string reason;
  std::vector<std::uint64_t> log_handles;
  double wind_deg = 0;
  double min_leg_dist_m = 200;
  double min_leg_change_ms = 12000;
  std::string offset_leg_mode = default_auto();
  bool calculate_offset_legs = false;
  double min_offset_length_bl = 3;
  double min_loop_reach_length_m = 100;
  double ww_mark_search_angle_deg = 10;
  double offset_mark_search_angle_deg = -40;
  double mark_search_window_ms = 120000;
  double min_offset_distance_m = 30;
  GateOptions gate_detection;
  bool shared_day_legs = false;
  bool use_sail_gp_source_legs = true;
  std::vector<ManualReachStartM1Override> manual_reach_start_m1_overrides;
  std::vector<Override> offset_mark_overrides;

  static const json::RecordSpec& json_record();
  bool operator==(const LegCalculationRequest&) const = default;
};

// `AnalysisLegCalculationOptions`: the leg settings of an analysis control intent; every field has
// its default.
struct AnalysisLegCalculationOptions {
  bool use_sail_gp_source_legs = true;
  double min_leg_dist_m = 200;
  double min_leg_change_ms = 12000;
  bool calculate_offset_legs = false;
  std::string offset_leg_mode = default_auto();
  double ww_mark_search_angle_deg = 10;
  double offset_mark_search_angle_deg = -40;
  double mark_search_window_ms = 120000;
  double min_offset_distance_m = 30;
  double min_offset_length_bl = 3;
  double min_loop_reach_length_m = 100;
  std::vector<Override> offset_mark_overrides;
  GateOptions gate_detection;
  std::vector<ManualReachStartM1Override> manual_reach_start_m1_overrides;

  static const json::RecordSpec& json_record();
  bool operator==(const AnalysisLegCalculationOptions&) const = default;
};

// One of the eight accepted arrangement texts, after trimming and ASCII lower-casing.
bool accepted_offset_leg_mode(std::string_view text);

// Every check of the request in order; on success the handles to work on: the distinct requested
// handles ascending, or every open log in opening order when none are named.
Result<std::vector<std::uint64_t>, CoreError> check_leg_calculation_request(const ResidentSession& session,
                                                                           const LegCalculationRequest& request);

}  // namespace bw::core
