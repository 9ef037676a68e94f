// The offset-mark detection request: the logs to search with their anchor rows, the search settings
// and the marks the user placed by hand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/json/record_fwd.h"

namespace bw::core {

inline constexpr std::string_view kOffsetDetectionRequestContractName = "BrightwakeOffsetDetectionRequest";
inline constexpr std::uint32_t kOffsetDetectionRequestContractVersion = 1;

// `Override`: a windward ("W") or offset ("O") mark placed by hand, in the logs' local plane
// (metres); `targetTs` ties it to the rounding near that time.
struct Override {
  std::string race_key;
  std::string mark_type;
  double x = 0;
  double y = 0;
  std::optional<double> target_ts;

  static const json::RecordSpec& json_record();
  bool operator==(const Override&) const = default;
};

// `OffsetDetectionQuery`: one log, the race its episodes are reported under, and its anchor rows.
struct OffsetDetectionQuery {
  std::string log_id;
  std::string race_key;
  std::vector<std::uint64_t> pivots;

  static const json::RecordSpec& json_record();
  bool operator==(const OffsetDetectionQuery&) const = default;
};

struct OffsetDetectionRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  double wind_deg = 0;
  double window_ms = 0;
  double min_distance_m = 0;
  bool applied = false;
  std::vector<OffsetDetectionQuery> queries;
  std::vector<Override> overrides;

  static const json::RecordSpec& json_record();
  bool operator==(const OffsetDetectionRequest&) const = default;
};

}  // namespace bw::core
