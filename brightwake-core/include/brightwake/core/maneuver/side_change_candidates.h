// Side-change candidates: every change of tack side of one log turned into a tack or gybe
// candidate with a keep or drop decision and its evidence, from packed or resident columns.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brightwake/core/maneuver/packed_columns.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record.h"

namespace bw::core {

// Every setting optional; the kernel resolves an absent one to its type default.
struct ManeuverTypeConfig {
  // Absent and 0 mean different things: nullopt asks for the type default, while 0 is a value the
  // caller chose. Filling gaps with 0 before the call would lose the default.
  std::optional<double> min_angle_deg;
  std::optional<double> min_lateral_dist_bl;
  std::optional<double> pre_sec;
  std::optional<double> post_sec;
  std::optional<double> sail_before_sec;
  std::optional<double> sail_after_sec;

  static const json::RecordSpec& json_record();
  bool operator==(const ManeuverTypeConfig&) const = default;
};

struct ManeuverColumnsRequest {
  ManeuverInputColumnRef ts;
  ManeuverInputColumnRef x;
  ManeuverInputColumnRef y;
  ManeuverInputColumnRef rotated_x;
  ManeuverInputColumnRef atw;
  ManeuverInputColumnRef starboard;

  static const json::RecordSpec& json_record();
  bool operator==(const ManeuverColumnsRequest&) const = default;
};

struct ManeuverPackedRequest {
  std::uint64_t row_count = 0;
  // The one setting here without an absent state: a request that leaves it out of its initialiser
  // carries a wind direction of 0 degrees. A NaN in it makes the request unequal even to its own
  // copy.
  double wind_deg = 0;
  std::optional<double> boat_length_m;
  std::optional<double> min_time_between_tacks_sec;
  std::optional<double> min_time_between_gybes_sec;
  std::optional<bool> gybe_enabled;
  std::optional<ManeuverTypeConfig> tack;
  std::optional<ManeuverTypeConfig> gybe;
  std::vector<std::uint8_t> packed_bytes;
  ManeuverColumnsRequest columns;

  static const json::RecordSpec& json_record();
  bool operator==(const ManeuverPackedRequest&) const = default;
};

// Both codes are non-zero, so the initial `type_code` of 0 in a record is neither a tack nor a
// gybe.
inline constexpr std::uint8_t kManeuverTypeTack = 1;
inline constexpr std::uint8_t kManeuverTypeGybe = 2;

// Records carry reasons as plain numbers, so changing a value here changes what readers of the
// output see; give a new reason a new number. `keep` is 0, which is also the initial
// `reason_code`: a record that was never decided cannot be told from a kept one by its reason
// alone.
enum class SideChangeReason : std::uint8_t {
  keep = 0,
  lateral = 1,
  angle = 2,
  min_gap = 3,
  deduped_by_lateral = 4,
  gybe_disabled = 5,
  wrong_axis_head_to_wind = 6,
  wrong_axis_dead_downwind = 7,
  angle_axis_missing = 8,
};

// `none` is 0 so that it agrees with the initial `axis_code` of a record. The two pairs stay
// separate: `upwind` is 1 and `head_to_wind` is 3, so a test for one does not cover the other.
enum class CrossingAxis : std::uint8_t { none = 0, upwind = 1, downwind = 2, head_to_wind = 3, dead_downwind = 4 };

// Floats a step does not set stay NaN (written null).
struct SideChangeCandidateRecord {
  std::uint8_t type_code = 0;
  std::uint8_t status_code = 0;
  std::uint8_t reason_code = 0;
  std::int32_t source_index = 0;
  double event_ts = kNoValue;
  double htw_ts = kNoValue;
  double maneuver_start_ts = kNoValue;
  double maneuver_end_ts = kNoValue;
  double window_start_ts = kNoValue;
  double window_end_ts = kNoValue;
  // The signs start at 0, which is neither side; code that tests only for a positive sign would
  // take an unset side for the negative one.
  std::int8_t from_side_sign = 0;
  std::int8_t to_side_sign = 0;
  // Starts at 1, unlike the other codes of the record, so a non-zero value does not show that a
  // step has set it.
  std::uint8_t angle_source_code = 1;
  double crossing_angle_before_deg = kNoValue;
  double crossing_angle_after_deg = kNoValue;
  std::uint8_t axis_code = 0;
  double lateral_before_m = kNoValue;
  double lateral_after_m = kNoValue;
  double lateral_target_m = kNoValue;
  double lateral_before_point_ts = kNoValue;
  double lateral_before_point_x = kNoValue;
  double lateral_before_point_y = kNoValue;
  double lateral_after_point_ts = kNoValue;
  double lateral_after_point_x = kNoValue;
  double lateral_after_point_y = kNoValue;
  double lateral_cross_x = kNoValue;
  double lateral_cross_y = kNoValue;
  double lateral_cross_wind_deg = kNoValue;
  double lateral_before_rot_x = kNoValue;
  double lateral_after_rot_x = kNoValue;
  double lateral_cross_rot_x = kNoValue;

  // Usable by the initialisers above although declared after them, because default member
  // initialisers see the complete class. Being static, it adds nothing to the size of a record.
  static constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
  static const json::RecordSpec& json_record();
};

struct SideChangeProfile {
  bool native = true;
  double core_ms = 0;
  double crossing_ms = 0;
  double candidate_loop_ms = 0;
  std::uint32_t raw_count = 0;
  std::uint32_t tack_raw_count = 0;
  std::uint32_t gybe_raw_count = 0;
  std::uint32_t candidate_count = 0;
  std::uint32_t diagnostic_count = 0;
  std::uint32_t row_count = 0;
  std::uint64_t input_bytes = 0;

  static const json::RecordSpec& json_record();
};

// The three lists hold records by value, so a change to an entry of `kept` does not reach a
// matching entry in `wind_crosses` or `diagnostics`.
struct SideChangeCandidateResult {
  std::string transport_mode = "packed_maneuver_side_change_candidates";
  std::string parse_mode = "columnar";
  std::uint32_t row_count = 0;
  std::vector<SideChangeCandidateRecord> wind_crosses;
  std::vector<SideChangeCandidateRecord> kept;
  std::vector<SideChangeCandidateRecord> diagnostics;
  SideChangeProfile profile;

  static const json::RecordSpec& json_record();
};

struct ResidentSideChangeResult {
  std::vector<SideChangeCandidateRecord> wind_crosses;
  std::vector<SideChangeCandidateRecord> kept;
  std::vector<SideChangeCandidateRecord> diagnostics;
  std::uint32_t row_count = 0;
};

// The zeros are placeholders for the caller to fill, not the type defaults: without std::optional,
// a forgotten field cannot be told from a chosen 0.
struct SideChangeTypeSettings {
  double min_angle_deg = 0;
  double min_lateral_dist_bl = 0;
  double pre_sec = 0;
  double post_sec = 0;
  double sail_before_sec = 0;
  double sail_after_sec = 0;
};

// Every setting present; the kernel's resolution still applies.
struct SideChangeSettings {
  double wind_deg = 0;
  double boat_length_m = 0;
  double min_time_between_tacks_sec = 0;
  double min_time_between_gybes_sec = 0;
  SideChangeTypeSettings tack;
  SideChangeTypeSettings gybe;
  // Gybes are on unless the caller turns them off; the packed request can also leave the flag
  // absent.
  bool gybe_enabled = true;
};

Result<SideChangeCandidateResult> compute_packed_side_change_candidates(ManeuverPackedRequest request);

// ts, x, y, rotated_x, atw and starboard of one log, one length.
struct SideChangeColumns {
  // Six spans of one type: swapping two in a positional initialiser still compiles, so name the
  // members when filling them. The arrays behind them must outlive the call.
  std::span<const double> ts;
  std::span<const double> x;
  std::span<const double> y;
  std::span<const double> rotated_x;
  std::span<const double> atw;
  std::span<const double> starboard;
};

// Returns the same three record lists as the packed call, without the profile and the transport
// labels. Failure comes back in the Result, so check it before reading the lists; empty lists are
// not an error signal.
Result<ResidentSideChangeResult> compute_resident_side_change_candidates(const SideChangeColumns& columns,
                                                                         const SideChangeSettings& settings);

}  // namespace bw::core
