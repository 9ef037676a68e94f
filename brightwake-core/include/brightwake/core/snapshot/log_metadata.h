// `LogMetadata`: the session's descriptive record of one log (56 fields), with its readers from JSON
// text and parsed values and its value writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/bearing_reference/bearing_source_metadata.h"
#include "brightwake/core/lines/race_lines.h"
#include "brightwake/core/snapshot/race_cut_finish_gap.h"
#include "brightwake/core/snapshot/vakaros_race_identity.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

// Fields in declaration order; times are Unix milliseconds, angles and positions degrees. Texts
// are held exactly as read.
struct LogMetadata {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::string log_id;
  std::string log_name;
  std::string event_name;
  std::string season;
  std::string venue_name;
  std::optional<std::int32_t> race_number;
  std::string team_name;
  std::optional<std::int32_t> boat_number;
  std::string file_source;
  std::optional<double> header_twd;
  std::optional<json::Value> wind_provenance;
  std::string race_type;
  std::optional<double> race_start_time;
  std::optional<double> port_start_lat;
  std::optional<double> port_start_lon;
  std::optional<double> stbd_start_lat;
  std::optional<double> stbd_start_lon;
  std::optional<RaceLines> race_lines;
  std::optional<RaceCutFinishGap> race_cut_finish_boundary;
  std::optional<json::Value> imported_start_events;
  std::optional<BearingSourceMetadata> bearing_source_metadata;
  std::string time_zone;
  std::string source_type;
  std::string original_file_name;
  std::optional<std::uint32_t> metadata_schema_version;
  std::string kf2_metadata_signature;
  std::string sailing_class;
  std::optional<double> gps_device_offset_from_bow_m;
  std::string comments;
  std::optional<VakarosRaceIdentity> vakaros_race_identity;
  bool is_sail_gp_csv = false;
  std::string sail_gp_session_id;
  std::string sail_gp_config_id;
  std::string sail_gp_venue;
  std::string sail_gp_session_type;
  std::string sail_gp_performance_polar_id;
  std::string sail_gp_frequency;
  std::string sail_gp_polar_number;
  std::string sail_gp_wing_type;
  std::string sail_gp_board_type;
  std::string sail_gp_rudder_type;
  std::optional<std::int64_t> sail_gp_wing_config_number;
  std::optional<std::int64_t> sail_gp_board_selection_number;
  std::optional<std::int64_t> sail_gp_rudder_selection_number;
  std::optional<double> sail_gp_tws_kmh_median;
  std::optional<double> sail_gp_tws_kmh_p125;
  std::optional<double> sail_gp_tws_kmh_p875;
  std::vector<std::string> sail_gp_tws_kmh_buckets;
  std::string sail_gp_tws_kmh_bucket_summary;
  std::string load_mode;
  std::optional<double> created_at;
  std::optional<double> start_ts;
  std::optional<double> end_ts;
  bool is_open = false;

  static const json::RecordSpec& json_record();
  bool operator==(const LogMetadata& other) const = default;
};

// The metadata as a JSON object: every key, absent values as null, except that `windProvenance`
// and `raceCutFinishBoundary` are left out when absent; a non-finite number becomes null.
json::Value log_metadata_to_value(const LogMetadata& metadata);
// Reads the record from a parsed value (object or array form), taken over.
Result<LogMetadata> log_metadata_from_value(json::Value value);

}  // namespace bw::core
