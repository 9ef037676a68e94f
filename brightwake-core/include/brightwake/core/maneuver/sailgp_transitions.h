// SailGP foiling-mode transitions: the moments a catamaran steps up from H2 (both hulls in) to H1
// (one hull) or F (foiling), refined to the ride-height or heel crossing, each decision recorded.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brightwake/core/maneuver/packed_columns.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record.h"

namespace bw::core {

// Hull modes of the `sailgpmode` column.
inline constexpr std::int32_t kSailGpModeH2 = 1;
// The modes rise with the step up, so a higher mode is a larger number: H2 to F goes from 1 to 3.
// Renumbering them would break comparisons by size.
inline constexpr std::int32_t kSailGpModeH1 = 2;
inline constexpr std::int32_t kSailGpModeF = 3;
// The smallest 32-bit value lies below every real mode. Test for it before comparing modes, or a
// change from missing to H2 looks like a step up.
inline constexpr std::int32_t kMissingSailGpMode = std::numeric_limits<std::int32_t>::min();

// Transition codes are numbered apart from the modes: 2 is H1 as a mode but H1 to F as a
// transition. 0 is left free, and a record starts with it as its `type_code`.
inline constexpr std::uint8_t kSailGpTransitionH2H1 = 1;
inline constexpr std::uint8_t kSailGpTransitionH1F = 2;
inline constexpr std::uint8_t kSailGpTransitionH2F = 3;

struct SailGpTransitionColumnsRequest {
  ManeuverInputColumnRef ts;
  ManeuverInputColumnRef sailgpmode;
  ManeuverInputColumnRef heel_windward;
  // The one column a request may leave out; the references beside it have to be present.
  std::optional<ManeuverInputColumnRef> heel_deg_windward;
  ManeuverInputColumnRef length_rh_lw_mm;

  static const json::RecordSpec& json_record();
  bool operator==(const SailGpTransitionColumnsRequest&) const = default;
};

struct SailGpTransitionPackedRequest {
  std::uint64_t row_count = 0;
  // An absent setting stays distinct from an explicit 0 in these four fields; the numeric defaults
  // of `SailGpTransitionSettings` are not applied by this type.
  std::optional<double> pre_sec;
  std::optional<double> post_sec;
  std::optional<double> pre_stable_sec;
  std::optional<double> pre_hiccup_max_sec;
  std::vector<std::uint8_t> packed_bytes;
  SailGpTransitionColumnsRequest columns;

  static const json::RecordSpec& json_record();
  bool operator==(const SailGpTransitionPackedRequest&) const = default;
};

struct SailGpTransitionRecord {
  std::uint8_t type_code = 0;
  std::uint8_t status_code = 0;
  std::uint8_t reason_code = 0;
  std::int32_t source_index = 0;
  double event_ts = std::numeric_limits<double>::quiet_NaN();
  double candidate_ts = std::numeric_limits<double>::quiet_NaN();
  // Both modes start as missing rather than 0, since 0 is no hull mode and would still pass a test
  // against `kMissingSailGpMode`.
  std::int32_t mode_from = kMissingSailGpMode;
  std::int32_t mode_to = kMissingSailGpMode;
  std::uint8_t boundary_code = 0;
  double window_start_ts = std::numeric_limits<double>::quiet_NaN();
  double window_end_ts = std::numeric_limits<double>::quiet_NaN();
  bool synthesized = false;
  double pre_unstable_ms = std::numeric_limits<double>::quiet_NaN();
  double first_violation_ts = std::numeric_limits<double>::quiet_NaN();

  static const json::RecordSpec& json_record();
};

struct SailGpTransitionStats {
  std::uint32_t total_rows = 0;
  std::uint32_t finite_rows = 0;
  std::uint32_t short_forward_window = 0;
  std::uint32_t no_future_modes = 0;
  std::uint32_t future_not_higher = 0;
  std::uint32_t candidate_forward_higher = 0;
  std::uint32_t unclassified = 0;
  std::uint32_t duplicate = 0;
  std::uint32_t pre_instability = 0;
  std::uint32_t synthesized_h2f = 0;
  std::uint32_t kept = 0;
  std::uint32_t kept_h2h1 = 0;
  std::uint32_t kept_h1f = 0;
  std::uint32_t kept_h2f = 0;
  bool early_no_upward_mode_step = false;

  static const json::RecordSpec& json_record();
};

struct SailGpTransitionProfile {
  bool native = true;
  double core_ms = 0;
  double scan_ms = 0;
  double synthesize_ms = 0;
  std::uint32_t count = 0;
  std::uint32_t row_count = 0;
  std::uint64_t input_bytes = 0;
  // In milliseconds, while the settings of the request are in seconds: 5000 here is 5 s there.
  std::uint32_t min_change_duration_ms = 5000;
  std::uint32_t diagnostics_returned = 0;
  std::uint32_t diagnostics_truncated = 0;
  SailGpTransitionStats stats;

  static const json::RecordSpec& json_record();
};

struct SailGpTransitionPackedResponse {
  std::string transport_mode = "packed_maneuver_sailgp_transitions";
  std::string parse_mode = "columnar";
  std::uint32_t row_count = 0;
  std::vector<SailGpTransitionRecord> rows;
  std::vector<SailGpTransitionRecord> diagnostics;
  SailGpTransitionProfile profile;

  static const json::RecordSpec& json_record();
};

Result<SailGpTransitionPackedResponse> compute_packed_sailgp_transitions(SailGpTransitionPackedRequest request);

// Reason names of the transition decisions; "unknown" outside 0 to 7.
std::string_view sailgp_transition_reason_name(std::uint8_t code);

// The resident answer gives the diagnostics as a total and as counts by text; a caller that needs
// the single diagnostic records has to use the packed response, which lists them.
struct ResidentSailGpTransitions {
  std::vector<SailGpTransitionRecord> rows;
  std::uint64_t diagnostic_count = 0;
  // Iterates in byte order of the keys, not by count. Reading with operator[] would add a zero
  // entry for a key that is not there; use find instead.
  std::map<std::string, std::uint64_t> rejection_counts;
};

struct SailGpTransitionColumns {
  std::span<const double> ts;
  // Modes arrive as doubles, which hold every 32-bit integer exactly. A NaN must be caught before
  // a cast to std::int32_t, because that conversion is undefined in C++.
  std::span<const double> sailgpmode;
  std::span<const double> heel_windward;
  // An absent column and an empty span are different states: nullopt says there is no such column,
  // an empty span says there is one with no rows.
  std::optional<std::span<const double>> heel_deg_windward;
  std::span<const double> length_rh_lw_mm;
};

// These defaults reach resident callers only: a default-constructed value asks for 5, 5, 5 and 3
// seconds, whereas the packed request starts with all four settings absent.
struct SailGpTransitionSettings {
  double pre_sec = 5;
  double post_sec = 5;
  double pre_stable_sec = 5;
  double pre_hiccup_max_sec = 3;
};

Result<ResidentSailGpTransitions> compute_resident_sailgp_transitions(const SailGpTransitionColumns& columns,
                                                                      const SailGpTransitionSettings& settings);

}  // namespace bw::core
