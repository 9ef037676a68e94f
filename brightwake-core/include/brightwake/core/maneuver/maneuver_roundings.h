// Maneuver roundings: one event at each boundary between two legs whose kinds make a mark rounding
// (roundup, bear-away, reach to downwind), measured from packed or resident columns.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/foundation/result.h"
#include "brightwake/json/record.h"

namespace bw::core {

// Lower-cased kind reduced to "upwind", "downwind", "offset", "reach" when it contains one of them.
std::string normalize_leg_kind(std::string_view kind);

struct RoundingClassification {
  std::string_view type;
  std::string_view rounding_class;
};
std::optional<RoundingClassification> classify_leg_transition(std::string_view previous, std::string_view next);

struct ManeuverRoundingLeg {
  std::optional<std::int32_t> leg_no;
  std::string kind;
  std::uint64_t start_index = 0;
  std::optional<double> start_ts_ms;

  static const json::RecordSpec& json_record();
  bool operator==(const ManeuverRoundingLeg&) const = default;
};

// A leg of a log's "legList" annotation as the maneuver detection reads it: the same four fields,
// with "startIdx" and "startTs" also taken for "startIndex" and "startTsMs".
struct AnnotatedRoundingLeg : ManeuverRoundingLeg {
  static const json::RecordSpec& json_record();
};

struct ManeuverRoundingByteRange {
  std::uint64_t offset = 0;
  std::uint64_t byte_length = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const ManeuverRoundingByteRange&) const = default;
};

struct ManeuverRoundingColumnRef {
  std::string type;
  ManeuverRoundingByteRange bytes;
  std::uint64_t length = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const ManeuverRoundingColumnRef&) const = default;
};

struct ManeuverRoundingColumnsRequest {
  ManeuverRoundingColumnRef ts;
  std::optional<ManeuverRoundingColumnRef> lat, lon, twd, twd_sgp_deg, sog, vmg, updistabs;

  static const json::RecordSpec& json_record();
};

struct ManeuverRoundingPackedRequest {
  std::uint64_t row_count = 0;
  ManeuverRoundingColumnsRequest columns;
  double rounding_pre_sec = 10;
  double rounding_post_sec = 10;
  std::vector<ManeuverRoundingLeg> legs;
  std::vector<std::uint8_t> packed_bytes;

  static const json::RecordSpec& json_record();
};

struct ManeuverRoundingValues {
  std::string leg_from;
  std::string leg_to;
  std::optional<double> sog, vmg, updistabs, preupdistm, postupdistm, updistm;

  static const json::RecordSpec& json_record();
};

struct ManeuverRoundingEvent {
  std::string type;
  std::string family = "rounding";
  double event_ts = 0;
  std::uint64_t source_index = 0;
  std::string prev_leg_kind;
  std::string next_leg_kind;
  std::optional<std::int32_t> prev_leg_no;
  std::optional<std::int32_t> next_leg_no;
  std::string transition_label;
  std::string rounding_class;
  double window_start_ts = 0;
  double window_end_ts = 0;
  ManeuverRoundingValues values;

  static const json::RecordSpec& json_record();
};

struct ManeuverRoundingProfile {
  bool native = true;
  std::uint32_t row_count = 0;
  std::uint32_t leg_count = 0;
  std::uint32_t count = 0;
  std::uint64_t input_bytes = 0;

  static const json::RecordSpec& json_record();
};

struct ManeuverRoundingPackedResponse {
  std::string transport_mode = "packed_maneuver_roundings";
  std::string parse_mode = "packed_columns";
  std::uint32_t row_count = 0;
  std::vector<ManeuverRoundingEvent> events;
  ManeuverRoundingProfile profile;

  static const json::RecordSpec& json_record();
};

Result<ManeuverRoundingPackedResponse> compute_packed_maneuver_roundings(ManeuverRoundingPackedRequest request);

// Resident columns by key; an empty span is an absent column ("ts" is always present).
struct ResidentRoundingColumns {
  std::span<const double> ts;
  std::optional<std::span<const double>> lat{}, lon{}, twd{}, twd_sgp_deg{}, sog{}, vmg{}, updistabs{};
};

Result<std::vector<ManeuverRoundingEvent>> compute_resident_maneuver_roundings(const ResidentRoundingColumns& columns,
                                                                               std::span<const ManeuverRoundingLeg> legs,
                                                                               double pre_sec, double post_sec);

}  // namespace bw::core
