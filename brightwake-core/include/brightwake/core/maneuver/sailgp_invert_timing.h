// SailGP invert timing: for each tack and gybe, the time from the wind crossing to the sign change
// of the wing camber `angle_ca1_deg` nearest to it inside the maneuver span.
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

// Two groups of different length: `ts` and `angle_ca1_deg` go by log row, the other five by event,
// in step with `row_count` and `event_count` of the request. Equality also compares the
// informative `key` of each reference, so requests with the same data can still differ.
struct SailGpInvertTimingColumnsRequest {
  ManeuverInputColumnRef ts;
  ManeuverInputColumnRef angle_ca1_deg;
  ManeuverInputColumnRef event_type_code;
  ManeuverInputColumnRef event_source_index;
  ManeuverInputColumnRef event_ts;
  ManeuverInputColumnRef maneuver_start_ts;
  ManeuverInputColumnRef maneuver_end_ts;

  static const json::RecordSpec& json_record();
  bool operator==(const SailGpInvertTimingColumnsRequest&) const = default;
};

struct SailGpInvertTimingPackedRequest {
  std::uint64_t row_count = 0;
  std::uint64_t event_count = 0;
  std::optional<std::string> invert_twa_source;
  std::optional<std::string> ca1_source;
  // The column references are byte ranges into this buffer, so the two must change together:
  // moving bytes without rewriting the offsets makes a column read other values. Three f64 rows at
  // offset 16 occupy bytes 16 to 39.
  std::vector<std::uint8_t> packed_bytes;
  SailGpInvertTimingColumnsRequest columns;

  static const json::RecordSpec& json_record();
  bool operator==(const SailGpInvertTimingPackedRequest&) const = default;
};

struct SailGpInvertTimingRecord {
  std::int32_t event_index = 0;
  std::uint8_t type_code = 0;
  std::uint8_t status_code = 0;
  std::uint8_t reason_code = 0;
  // -1 cannot be a position, so an unset source stays distinct from source 0.
  std::int32_t source_index = -1;
  // The times below start as NaN, which is unequal even to itself: find an unset one with
  // std::isnan, not with `==`.
  double twa_flip_ts = std::numeric_limits<double>::quiet_NaN();
  double ca1_flip_ts = std::numeric_limits<double>::quiet_NaN();
  double invert_time_sec = std::numeric_limits<double>::quiet_NaN();
  double maneuver_start_ts = std::numeric_limits<double>::quiet_NaN();
  double maneuver_end_ts = std::numeric_limits<double>::quiet_NaN();

  static const json::RecordSpec& json_record();
};

struct SailGpInvertTimingStats {
  std::uint32_t input_count = 0;
  std::uint32_t computed = 0;
  std::uint32_t missing_crossing = 0;
  std::uint32_t missing_ca1 = 0;
  std::uint32_t invalid_window = 0;
  std::uint32_t invalid_result = 0;
  std::uint32_t unsupported_type = 0;

  static const json::RecordSpec& json_record();
};

struct SailGpInvertTimingProfile {
  bool native = true;
  double core_ms = 0;
  double scan_ms = 0;
  std::uint32_t count = 0;
  // Narrower than the 64-bit counts of the request and stopping at the largest value: 5000000000
  // rows read 4294967295 here, so do not size a buffer from it.
  std::uint32_t row_count = 0;
  std::uint32_t event_count = 0;
  std::uint64_t input_bytes = 0;
  SailGpInvertTimingStats stats;

  static const json::RecordSpec& json_record();
};

struct SailGpInvertTimingPackedResponse {
  std::string transport_mode = "packed_maneuver_sailgp_invert_timing";
  std::string parse_mode = "columnar";
  std::uint32_t row_count = 0;
  std::uint32_t event_count = 0;
  std::string invert_twa_source;
  std::string ca1_source;
  std::vector<SailGpInvertTimingRecord> rows;
  SailGpInvertTimingProfile profile;

  static const json::RecordSpec& json_record();
};

Result<SailGpInvertTimingPackedResponse> compute_packed_sailgp_invert_timing(SailGpInvertTimingPackedRequest request);

// One event across the five event columns of the packed form. An unset time is 0 here, a finite
// time, not the NaN that marks a missing one in the output record.
struct SailGpInvertEvent {
  double event_ts = 0;
  double maneuver_start_ts = 0;
  double maneuver_end_ts = 0;
  std::int32_t source_index = 0;
  std::uint8_t type_code = 0;
};

// The records keep `eventIndex` unset (0); callers address them by position.
struct ResidentSailGpInvertTiming {
  std::string invert_twa_source;
  std::string ca1_source;
  std::vector<SailGpInvertTimingRecord> records;
};

// The spans are views, so the caller's arrays must stay alive and unchanged during the call; the
// result owns its records and source names.
Result<ResidentSailGpInvertTiming> compute_resident_sailgp_invert_timing(std::span<const double> ts,
                                                                         std::span<const double> angle_ca1_deg,
                                                                         std::span<const SailGpInvertEvent> events,
                                                                         std::string invert_twa_source,
                                                                         std::string ca1_source);

}  // namespace bw::core
