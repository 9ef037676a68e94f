// Building the session's log metadata from a metadata object.
#include "brightwake/core/session/session_log_metadata.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_set>

#include "brightwake/core/bearing_reference/bearing_source_check.h"
#include "brightwake/core/lines/race_lines_check.h"
#include "brightwake/core/metadata/boat_number.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Turns a loosely typed metadata object into a LogMetadata record and applies patches to an
// existing one. build_log_metadata reads each key through small helpers that replace unusable
// input with a default or with nothing, so a bad field does not stop the rest from being read.
// Race lines and boat number are worked out last because they depend on fields already set. A
// patch is applied by writing the current record back to an object, laying the patch over it and
// building again, so both routes follow the same rules.
constexpr std::string_view kLogMetadataContract = "BrightwakeLogMetadata";

// Reads entries by exact key; a value that is not an object reads as one with no entries.
class Entries {
 public:
  // Holds a pointer into the given value, so that value must outlive the reader. For a non-object
  // it points to the reader's own empty_, which is why Entries is passed by reference: a copy
  // would still point into the first reader.
  explicit Entries(const json::Value& metadata) : object_(metadata.is_object() ? &metadata.as_object() : &empty_) {}
  const json::Value* operator[](std::string_view key) const { return object_->find(key); }
  const json::Object& object() const { return *object_; }

 private:
  json::Object empty_;
  const json::Object* object_;
};

std::string text_or(const json::Value* v, std::string_view fallback = {}) { return json_text_or(v, fallback); }

// NaN and infinities count as no number, which keeps them out of the rounding and clamping below.
std::optional<double> finite_metadata_number(const json::Value& v) {
  auto n = json_to_number(v);
  if (!n || !std::isfinite(*n)) return std::nullopt;
  return n;
}

// Absent, null and blank text give none; so does anything that is not a finite number.
std::optional<double> optional_metadata_number(const json::Value* v) {
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (v->is_string() && trim(v->as_string()).empty()) return std::nullopt;
  return finite_metadata_number(*v);
}

// floor(x + 0.5): halves go up, unlike the saved-log encoders, which round them away from zero.
std::int64_t rounded(double x) { return saturating_i64(std::floor(x + 0.5)); }

// Present whenever the key is: null, false and blank text count as 0.
std::optional<double> loose_number(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  return finite_metadata_number(*v);
}

// Counts from 1 after rounding: 0.5 becomes 1, while 0.4 becomes 0 and is refused. Null reads as 0
// and so gives none as well. Numbers too large for the type are held at its maximum.
std::optional<std::int32_t> race_number(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  auto n = finite_metadata_number(*v);
  if (!n) return std::nullopt;
  const std::int64_t r = rounded(*n);
  if (r < 1) return std::nullopt;
  return static_cast<std::int32_t>(std::min<std::int64_t>(r, std::numeric_limits<std::int32_t>::max()));
}

std::optional<double> direction(const json::Value* v) {
  auto x = optional_metadata_number(v);
  if (!x) return std::nullopt;
  // fmod keeps the sign of its input, so negative angles need the extra turn: -90 becomes 270,
  // while 725 becomes 5 and 360 becomes 0.
  double r = std::fmod(*x, 360.0);
  if (r < 0) r += 360;
  return r;
}

std::optional<std::uint32_t> schema_version(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  auto n = finite_metadata_number(*v);
  if (!n) return std::nullopt;
  const std::int64_t r = rounded(*n);
  // A low value is raised rather than refused, so a present null, read as 0, gives version 1; only
  // an absent or unreadable value gives none.
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(r, 1, std::numeric_limits<std::uint32_t>::max()));
}

// Negative offsets are dropped, not clamped to 0. Others keep two decimals: 1.236 becomes 1.24.
std::optional<double> bow_offset(const json::Value* v) {
  auto x = optional_metadata_number(v);
  if (!x || *x < 0) return std::nullopt;
  return std::round(*x * 100) / 100;
}

std::optional<json::Value> object_copy(const json::Value* v) {
  if (v == nullptr || !v->is_object()) return std::nullopt;
  return *v;
}

// A record that fails to read is treated like an absent one, and the reason is not passed on. The
// value is copied because the reader takes its own.
template <class Record>
std::optional<Record> read_record(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  auto read = json::read_contract_from_value<Record>(json::Value(*v));
  if (!read) return std::nullopt;
  return std::move(*read);
}

// The record must both read and pass the check, and the result is what the check returns, not the
// record as read.
std::optional<BearingSourceMetadata> bearing_record(const json::Value* v) {
  auto read = read_record<BearingSourceMetadata>(v);
  if (!read) return std::nullopt;
  auto checked = check_bearing_source_metadata(*read);
  if (!checked) return std::nullopt;
  return std::move(*checked);
}

std::optional<VakarosRaceIdentity> vakaros_identity(const json::Value* v) {
  auto read = read_record<VakarosRaceIdentity>(v);
  if (!read) return std::nullopt;
  // One blank text or a number below 1 discards the whole identity, as a partial one would not
  // name a race. Trimming serves the test only; the texts are returned as read.
  if (trim(read->event_id).empty() || trim(read->event_date).empty() || trim(read->division).empty() ||
      read->race_number < 1 || read->start_number < 1) {
    return std::nullopt;
  }
  return read;
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  for (const std::string_view part : split_whitespace(text)) {
    if (part.empty()) continue;
    if (!out.empty()) out.push_back(' ');
    out.append(part);
  }
  return out;
}

// Accepts an array, or one text split at commas and bars. "10-15 | 15-20,10-15" gives "10-15" and
// "15-20". Repeats are found without regard to case, and the first spelling and the input order
// are kept. Array elements are not split further.
std::vector<std::string> bucket_labels(const json::Value* v) {
  std::vector<std::string> labels;
  if (v == nullptr) return labels;
  std::unordered_set<std::string> seen;
  const auto add = [&](std::string_view text) {
    std::string label = collapse_white_space(text);
    if (label.empty() || !seen.insert(to_lower(label)).second) return;
    labels.push_back(std::move(label));
  };
  if (v->is_array()) {
    for (const json::Value& piece : v->as_array()) add(text_or(&piece));
    return labels;
  }
  const std::string text = text_or(v);
  std::size_t start = 0;
  // Runs one step past the last character so that the final piece, which no separator follows, is
  // added too.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ',' || text[i] == '|') {
      add(std::string_view(text).substr(start, i - start));
      start = i + 1;
    }
  }
  return labels;
}

// The choice between the two keys is made before trimming, so an originalFileName that trims to
// nothing does not lead back to fileName.
std::string file_name(const Entries& in) {
  std::string name;
  if (json_truthy(in["originalFileName"])) {
    name = json_to_text(*in["originalFileName"]);
  } else if (json_truthy(in["fileName"])) {
    name = json_to_text(*in["fileName"]);
  }
  return std::string(trim(name));
}

// Valid stored lines win in every case. Otherwise lines come from the start pins, unless imported
// start events are present with neither a race type nor a usable race number. Reads the start
// time, pins and imported events from m, so those must be set before the call.
std::optional<RaceLines> race_lines(const Entries& in, const LogMetadata& m) {
  bool suppressed = false;
  if (m.imported_start_events) {
    suppressed = json_trimmed_text(in["raceType"]).empty() && !race_number(in["raceNumber"]);
  }
  if (const json::Value* stored = in["raceLines"]) {
    if (auto valid = read_valid_race_lines(*stored)) return valid;
  }
  if (suppressed) return std::nullopt;
  return race_lines_from_start_pins(m.race_start_time, m.port_start_lat, m.port_start_lon, m.stbd_start_lat,
                                    m.stbd_start_lon);
}

}  // namespace

LogMetadata build_log_metadata(const json::Value& metadata) {
  const Entries in(metadata);
  LogMetadata m;
  m.contract_name = std::string(kLogMetadataContract);
  m.contract_version = 1;
  m.log_id = text_or(in["logId"]);
  m.log_name = text_or(in["logName"], "Unnamed");
  m.event_name = text_or(in["eventName"]);
  m.season = json_trimmed_text(in["season"]);
  m.venue_name = json_trimmed_text(in["venueName"]);
  m.race_number = race_number(in["raceNumber"]);
  m.team_name = text_or(in["teamName"]);
  m.file_source = json_trimmed_text(in["fileSource"]);
  m.header_twd = direction(in["headerTwd"]);
  m.wind_provenance = object_copy(in["windProvenance"]);
  m.race_type = text_or(in["raceType"]);
  if (auto start = optional_metadata_number(in["raceStartTime"])) m.race_start_time = static_cast<double>(rounded(*start));
  m.port_start_lat = optional_metadata_number(in["portStartLat"]);
  m.port_start_lon = optional_metadata_number(in["portStartLon"]);
  m.stbd_start_lat = optional_metadata_number(in["stbdStartLat"]);
  m.stbd_start_lon = optional_metadata_number(in["stbdStartLon"]);
  m.race_cut_finish_boundary = read_record<RaceCutFinishGap>(in["raceCutFinishBoundary"]);
  m.imported_start_events = object_copy(in["importedStartEvents"]);
  // The second key is consulted only when the first holds no object.
  if (!m.imported_start_events) m.imported_start_events = object_copy(in["vkxStartEvents"]);
  m.bearing_source_metadata = bearing_record(in["bearingSourceMetadata"]);
  m.time_zone = text_or(in["timeZone"], "UTC");
  m.source_type = text_or(in["sourceType"], "file");
  m.original_file_name = file_name(in);
  m.metadata_schema_version = schema_version(in["metadataSchemaVersion"]);
  m.kf2_metadata_signature = json_trimmed_text(in["kf2MetadataSignature"]);
  m.sailing_class = text_or(in["sailingClass"], "unknown");
  m.gps_device_offset_from_bow_m = bow_offset(in["gpsDeviceOffsetFromBowM"]);
  m.comments = text_or(in["comments"]);
  m.vakaros_race_identity = vakaros_identity(in["vakarosRaceIdentity"]);
  m.is_sail_gp_csv = json_truthy(in["isSailGpCsv"]);
  m.sail_gp_session_id = json_trimmed_text(in["sailGpSessionId"]);
  m.sail_gp_config_id = json_trimmed_text(in["sailGpConfigId"]);
  m.sail_gp_venue = json_trimmed_text(in["sailGpVenue"]);
  m.sail_gp_session_type = json_trimmed_text(in["sailGpSessionType"]);
  m.sail_gp_performance_polar_id = json_trimmed_text(in["sailGpPerformancePolarId"]);
  m.sail_gp_frequency = json_trimmed_text(in["sailGpFrequency"]);
  m.sail_gp_polar_number = json_trimmed_text(in["sailGpPolarNumber"]);
  m.sail_gp_wing_type = json_trimmed_text(in["sailGpWingType"]);
  m.sail_gp_board_type = json_trimmed_text(in["sailGpBoardType"]);
  m.sail_gp_rudder_type = json_trimmed_text(in["sailGpRudderType"]);
  if (auto n = optional_metadata_number(in["sailGpWingConfigNumber"])) m.sail_gp_wing_config_number = rounded(*n);
  if (auto n = optional_metadata_number(in["sailGpBoardSelectionNumber"])) m.sail_gp_board_selection_number = rounded(*n);
  if (auto n = optional_metadata_number(in["sailGpRudderSelectionNumber"])) m.sail_gp_rudder_selection_number = rounded(*n);
  m.sail_gp_tws_kmh_median = optional_metadata_number(in["sailGpTwsKmhMedian"]);
  m.sail_gp_tws_kmh_p125 = optional_metadata_number(in["sailGpTwsKmhP125"]);
  m.sail_gp_tws_kmh_p875 = optional_metadata_number(in["sailGpTwsKmhP875"]);
  m.sail_gp_tws_kmh_buckets = bucket_labels(in["sailGpTwsKmhBuckets"]);
  m.sail_gp_tws_kmh_bucket_summary = json_trimmed_text(in["sailGpTwsKmhBucketSummary"]);
  m.load_mode = text_or(in["loadMode"]);
  m.created_at = loose_number(in["createdAt"]);
  m.start_ts = loose_number(in["startTs"]);
  m.end_ts = loose_number(in["endTs"]);
  const json::Value* open = in["isOpen"];
  // Only a real boolean false closes the log; an absent key, a number or a text leaves it open.
  m.is_open = open != nullptr && open->is_bool() ? open->as_bool() : true;
  // Uses is_sail_gp_csv and source_type as set above, so this line has to stay below them.
  m.boat_number = resolve_boat_number(in.object(), m.is_sail_gp_csv, m.source_type).boatNumber;
  m.race_lines = race_lines(in, m);
  return m;
}

LogMetadata apply_log_metadata_patch(const LogMetadata& current, const json::Value& patch) {
  json::Value written = log_metadata_to_value(current);
  json::Object object = written.is_object() ? std::move(written.as_object()) : json::Object();
  // The contract object writes an absent value as null, and a present null reads back as 0 (times)
  // or 1 (schema version); leaving those keys out keeps the fields the patch does not name as they were.
  std::vector<std::string> absent;
  // Keys are collected first because erasing members while walking the object would upset the
  // loop.
  for (const auto& member : object) {
    if (member.value.is_null()) absent.push_back(member.key);
  }
  for (const std::string& key : absent) object.erase(key);
  // The patch goes in after the nulls are removed, so a null in the patch itself survives and
  // takes effect: it clears headerTwd but sets createdAt to 0. A patch that is not an object
  // changes no key.
  if (patch.is_object()) {
    for (const auto& member : patch.as_object()) object.insert(member.key, member.value);
  }
  // Building again puts patched values through the same rounding, trimming and checks as a first
  // load, and works out the boat number and race lines from the merged fields.
  return build_log_metadata(json::Value(std::move(object)));
}

}  // namespace bw::core
