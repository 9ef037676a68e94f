// The slice request of a race cut and its metadata patch, and the rewrite of the source log's
// metadata for the cut log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "brightwake/core/lines/race_lines.h"
#include "brightwake/core/race_cut/race_cut_records.h"
#include "brightwake/core/snapshot/race_cut_finish_gap.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

struct RaceCutMetadataPatch {
  std::string title;
  std::string venue_name;
  std::optional<std::int64_t> race_number;
  std::string comments;
  std::string race_type;
  std::string sailing_class;
  std::string event_name;
  std::string time_zone;
  std::optional<double> race_start_time;
  std::optional<RaceCutLine> start_line;
  std::optional<RaceLines> race_lines;
  std::optional<double> header_twd;
  std::optional<RaceCutFinishGap> finish_boundary;
  std::optional<json::Value> experimental_provenance;

  static const json::RecordSpec& json_record();
};

struct RaceCutSliceRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  double from_ts_ms = 0;
  double to_ts_ms = 0;
  RaceCutMetadataPatch metadata;

  static const json::RecordSpec& json_record();
};

// Sets `key` to the trimmed text unless nothing is left.
void insert_trimmed_text(json::Object& object, std::string_view key, std::string_view text);
// Sets `key` when the number is present and finite.
void insert_finite_number(json::Object& object, std::string_view key, bool present, double value);

// `ts`, `lat`, `lon`: the cut's core columns as little-endian f64 bytes.
Result<json::Value> rewrite_race_cut_metadata(const json::Value& source, const RaceCutSliceRequest& request,
                                              double first_ts, double last_ts, ByteSpan ts, ByteSpan lat, ByteSpan lon);

}  // namespace bw::core
