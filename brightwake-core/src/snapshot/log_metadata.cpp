// Field table of the log metadata record, the one description behind its readers and writers.
#include "brightwake/core/snapshot/log_metadata.h"

namespace bw::core {

// Describes the log metadata record in one table and exposes conversion to and from a JSON value.
// Both directions are chosen by the LogMetadata type, so the two functions at the end hold no
// field names of their own. The table is built on the first call and shared by reference
// afterwards. Adding a persisted member therefore means adding one entry here and deciding whether
// it is defaulted.
const json::RecordSpec& LogMetadata::json_record() {
  using json::field;
  using M = LogMetadata;
  // Fields without defaulted() sit among those with it, so check the entry itself and not its
  // neighbours. For example, season is not defaulted but venueName right after it is, and the
  // three sailGp number fields for wing, board and rudder are defaulted while the matching type
  // fields are not. windProvenance and raceCutFinishBoundary carry omit_when_absent() as well as
  // defaulted(). Keep those two markers together: a key that can be left out on writing has to be
  // acceptable as missing on reading.
  static const json::RecordSpec record_spec(
      "LogMetadata",
      {
          field("contractName", &M::contract_name),
          field("contractVersion", &M::contract_version),
          field("logId", &M::log_id),
          field("logName", &M::log_name),
          field("eventName", &M::event_name),
          field("season", &M::season),
          field("venueName", &M::venue_name).defaulted(),
          field("raceNumber", &M::race_number).defaulted(),
          field("teamName", &M::team_name),
          field("boatNumber", &M::boat_number),
          field("fileSource", &M::file_source).defaulted(),
          field("headerTwd", &M::header_twd).defaulted(),
          field("windProvenance", &M::wind_provenance).defaulted().omit_when_absent(),
          field("raceType", &M::race_type),
          field("raceStartTime", &M::race_start_time),
          field("portStartLat", &M::port_start_lat),
          field("portStartLon", &M::port_start_lon),
          field("stbdStartLat", &M::stbd_start_lat),
          field("stbdStartLon", &M::stbd_start_lon),
          field("raceLines", &M::race_lines).defaulted(),
          field("raceCutFinishBoundary", &M::race_cut_finish_boundary).defaulted().omit_when_absent(),
          field("importedStartEvents", &M::imported_start_events).defaulted(),
          field("bearingSourceMetadata", &M::bearing_source_metadata).defaulted(),
          field("timeZone", &M::time_zone),
          field("sourceType", &M::source_type),
          field("originalFileName", &M::original_file_name),
          field("metadataSchemaVersion", &M::metadata_schema_version),
          field("kf2MetadataSignature", &M::kf2_metadata_signature),
          field("sailingClass", &M::sailing_class),
          field("gpsDeviceOffsetFromBowM", &M::gps_device_offset_from_bow_m).defaulted(),
          field("comments", &M::comments),
          field("vakarosRaceIdentity", &M::vakaros_race_identity).defaulted(),
          field("isSailGpCsv", &M::is_sail_gp_csv),
          field("sailGpSessionId", &M::sail_gp_session_id),
          field("sailGpConfigId", &M::sail_gp_config_id),
          field("sailGpVenue", &M::sail_gp_venue),
          field("sailGpSessionType", &M::sail_gp_session_type),
          field("sailGpPerformancePolarId", &M::sail_gp_performance_polar_id),
          field("sailGpFrequency", &M::sail_gp_frequency),
          field("sailGpPolarNumber", &M::sail_gp_polar_number),
          field("sailGpWingType", &M::sail_gp_wing_type),
          field("sailGpBoardType", &M::sail_gp_board_type),
          field("sailGpRudderType", &M::sail_gp_rudder_type),
          field("sailGpWingConfigNumber", &M::sail_gp_wing_config_number).defaulted(),
          field("sailGpBoardSelectionNumber", &M::sail_gp_board_selection_number).defaulted(),
          field("sailGpRudderSelectionNumber", &M::sail_gp_rudder_selection_number).defaulted(),
          field("sailGpTwsKmhMedian", &M::sail_gp_tws_kmh_median),
          field("sailGpTwsKmhP125", &M::sail_gp_tws_kmh_p125),
          field("sailGpTwsKmhP875", &M::sail_gp_tws_kmh_p875),
          field("sailGpTwsKmhBuckets", &M::sail_gp_tws_kmh_buckets),
          field("sailGpTwsKmhBucketSummary", &M::sail_gp_tws_kmh_bucket_summary),
          field("loadMode", &M::load_mode),
          field("createdAt", &M::created_at),
          field("startTs", &M::start_ts),
          field("endTs", &M::end_ts),
          field("isOpen", &M::is_open),
      });
  return record_spec;
}

// Borrows the metadata as const and builds a separate value, so the record itself is left as it
// was.
json::Value log_metadata_to_value(const LogMetadata& metadata) { return json::contract_to_value(metadata); }

// Consumes its argument: a caller that still needs the parsed value must pass a copy. Problems
// found while reading are reported through the Result and not through a partly filled record.
Result<LogMetadata> log_metadata_from_value(json::Value value) {
  return json::read_contract_from_value<LogMetadata>(std::move(value));
}

}  // namespace bw::core
