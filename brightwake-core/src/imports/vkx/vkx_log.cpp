// The boat log and the RaceSense mark logs of a decoded VKX file.
#include <cmath>

#include "brightwake/core/imports/bearing_metadata.h"
#include "brightwake/core/imports/file_title.h"
#include "brightwake/core/imports/json_patch.h"
#include "brightwake/core/imports/vkx/vkx.h"
#include "brightwake/core/imports/xml_scan.h"

namespace bw::core {

namespace {

// Builds canonical import records, with encoded columns, schema names and a meta object, from
// decoded VKX data: one for the boat, one per mark track. The boat builder consumes its record set
// and frees columns as it goes, so anything needed later is read beforehand. The mark builder only
// reads its track and borrows a few meta values from the boat, so the boat's meta has to exist
// first. Both fail on zero rows instead of returning an empty record.
constexpr std::string_view kDefaultBoatTitle = "Boat";

// The pair holds latitude first and longitude second. A missing point gives null, so the meta key
// is still written.
json::Value coordinate(const std::optional<std::pair<double, double>>& point, bool longitude) {
  if (!point) return json::Value();
  return json::Value(longitude ? point->second : point->first);  // non-finite becomes null
}

// Doubles hold whole numbers exactly up to 2^53, far above present-day millisecond times, so the
// conversion loses nothing for them.
std::vector<double> as_f64(std::span<const std::int64_t> times) {
  return std::vector<double>(times.begin(), times.end());
}

}  // namespace

Result<CanonicalImportRecord> build_vkx_log(VkxRecordSet records, std::string_view file_name,
                                            std::optional<json::Value> metadata_patch) {
  VkxLocationRows& rows = records.rows;
  const std::size_t n = rows.size();
  // This check must come before the front() and back() calls below, which are undefined on an
  // empty vector.
  if (n == 0) return fail(std::string(kVkxNoRowsMessage));

  CanonicalImportRecord record;
  record.rowCount = static_cast<std::uint32_t>(n);
  // Taken now because the columns are emptied below. The decoder delivers rows in ascending time,
  // so front and back are the earliest and latest.
  const std::int64_t first_ts = rows.time.front(), last_ts = rows.time.back();
  const double first_lat = rows.latitude.front(), first_lon = rows.longitude.front();
  // Each decoded column is released as soon as copied: the next column's bytes can take its memory.
  record.coreColumns.ts = encode_f64_column_bytes(as_f64(rows.time));
  // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
  std::vector<std::int64_t>().swap(rows.time);
  record.coreColumns.lat = encode_f64_column_bytes(rows.latitude);
  std::vector<double>().swap(rows.latitude);
  record.coreColumns.lon = encode_f64_column_bytes(rows.longitude);
  std::vector<double>().swap(rows.longitude);
  // The length written is n for each column, so a column must hold exactly one float per location
  // row, as the decoder sizes them. Schema names are appended in the same order as the column
  // bytes.
  for (VkxValueColumn& column : rows.values) {
    record.schemaColumns.push_back(column.name);
    Kf2ValueColumnBytes bytes;
    bytes.key = column.name;
    bytes.type = "float32";
    bytes.bytes = encode_f32_column_bytes(column.values);
    bytes.length = static_cast<std::uint32_t>(n);
    record.valueColumns.push_back(std::move(bytes));
    std::vector<float>().swap(column.values);
  }
  // The key is used twice before the series is moved away; reading it after the move would give an
  // unspecified string.
  record.schemaColumns.push_back(records.inRace.key);
  record.storageModeByKey[records.inRace.key] = "change";
  record.changeSeries.push_back(std::move(records.inRace));
  // A copy, because the same diagnostics are moved into the meta further down.
  record.diagnostics = records.parseDiagnostics;

  // The file's stem, or "Boat" as the default, serves only to derive the team name and boat
  // number; headerTitle and logName below do not use it.
  const std::string title = file_stem_or_default(file_name, kDefaultBoatTitle);
  const FileTitleIdentity identity = team_and_boat_number_from_title(title);
  // Course is declared relative to true north. Heading is magnetic and names "declination_deg",
  // the telemetry column the decoder fills from its declination records.
  const BearingSourceValue bearings[] = {{"cog", "true", std::nullopt},
                                         {"heading", "magnetic", std::string("declination_deg")}};
  json::Object meta;
  meta.insert("fileSource", "Vakaros VKX");
  meta.insert("headerTitle", "No Title");
  meta.insert("logName", "No Title");
  meta.insert("headerComments", "");
  meta.insert("headerLines", json::Array());
  meta.insert("teamName", identity.teamName);
  meta.insert("boatNumber", identity.boatNumber ? json::Value(*identity.boatNumber) : json::Value());
  meta.insert("timeZone", "UTC");
  meta.insert("originalFileName", std::string(file_name));
  meta.insert("firstTs", first_ts);
  meta.insert("lastTs", last_ts);
  meta.insert("firstLat", json::Value(first_lat));
  meta.insert("firstLon", json::Value(first_lon));
  meta.insert("metadataSchemaVersion", 1u);
  meta.insert("isVkx", true);
  meta.insert("sourceFormat", "vakaros_vkx");
  meta.insert("importProviderId", kVkxProviderId);
  meta.insert("bearingSourceMetadata", build_bearing_source_metadata_value(bearings));
  // Null when no race start was determined, so the key is present either way.
  meta.insert("raceStartTime", records.raceStartTime ? json::Value(*records.raceStartTime) : json::Value());
  meta.insert("portStartLat", coordinate(records.portStart, false));
  meta.insert("portStartLon", coordinate(records.portStart, true));
  meta.insert("stbdStartLat", coordinate(records.stbdStart, false));
  meta.insert("stbdStartLon", coordinate(records.stbdStart, true));
  meta.insert("vkxStartEvents", std::move(records.startEvents));
  meta.insert("valueRegistryPatches", std::move(records.valueRegistryPatches));
  meta.insert("vkxEventStats", std::move(records.eventStats));
  meta.insert("vkxImportSchemaVersion", 1u);
  meta.insert("parseDiagnostics", std::move(records.parseDiagnostics));
  // The patch is merged last, once all the built-in keys are in place; without a patch, a null
  // value is passed instead.
  record.meta = merge_json_object(json::Value(std::move(meta)), metadata_patch ? std::move(*metadata_patch) : json::Value());
  return record;
}

Result<CanonicalImportRecord> build_racesense_mark_logs(const VkxMarkTrack& track, std::string_view marks_title,
                                                        std::string_view file_name, const json::Value& boat_meta) {
  // Side 0 gives "port", "PIN" and boat number 1; any other side gives "stbd", "RC" and boat
  // number 2.
  const bool pin = track.side == 0;
  const std::string_view side = pin ? "port" : "stbd";
  const std::string_view mark = pin ? "PIN" : "RC";
  const std::vector<VkxMarkFix>& fixes = track.fixes;
  if (fixes.empty()) return fail("Vakaros VKX RaceSense " + std::string(side) + " mark has no valid coordinates.");
  const std::size_t n = fixes.size();

  std::vector<double> ts(n), lat(n), lon(n);
  // Every column starts out filled with the absent value, so a fix lacking a field leaves a gap
  // and not a false zero, and all columns keep n entries.
  std::vector<float> sog(n, absent_f32()), cog(n, absent_f32()), start_time(n, absent_f32()), race(n, absent_f32());
  std::uint64_t sog_count = 0, cog_count = 0, annotated = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const VkxMarkFix& f = fixes[i];
    ts[i] = static_cast<double>(f.time);
    lat[i] = f.latitude;
    lon[i] = f.longitude;
    // Counts the fixes that carry the value: with 5 fixes of which 3 have a speed, the count is 3
    // and two entries stay absent.
    if (f.sog) sog[i] = *f.sog, ++sog_count;
    if (f.cog) cog[i] = *f.cog, ++cog_count;
    if (f.startTs) {
      ++annotated;
      // The stored column is float32: present-day start times land on steps of 131,072 ms; the exact
      // times stay in "vkxStartEvents".
      start_time[i] = static_cast<float>(*f.startTs);
    }
    // Stored under "racesense_start_index" below. A float32 holds whole numbers exactly up to
    // 16,777,216.
    if (f.raceNumber) race[i] = static_cast<float>(*f.raceNumber);
  }

  CanonicalImportRecord record;
  record.rowCount = static_cast<std::uint32_t>(n);
  record.coreColumns.ts = encode_f64_column_bytes(ts);
  record.coreColumns.lat = encode_f64_column_bytes(lat);
  record.coreColumns.lon = encode_f64_column_bytes(lon);
  add_float32_value_column("sog", std::move(sog), record.schemaColumns, record.valueColumns);
  add_float32_value_column("cog", std::move(cog), record.schemaColumns, record.valueColumns);
  add_float32_value_column("racesense_start_time", std::move(start_time), record.schemaColumns, record.valueColumns);
  add_float32_value_column("racesense_start_index", std::move(race), record.schemaColumns, record.valueColumns);
  record.diagnostics = json::make_object({{"sourceFormat", "vakaros_vkx_racesense_mark"},
                                          {"side", side},
                                          {"parsedRows", static_cast<std::uint64_t>(n)},
                                          {"sogFinite", sog_count},
                                          {"cogFinite", cog_count},
                                          {"annotatedStartRows", annotated}});

  // The fallback applies only when the boat's meta lacks the key; a null stored there is copied as
  // null.
  auto copied = [&](std::string_view key, json::Value fallback) {
    const json::Value* v = boat_meta.find(key);
    return v ? *v : fallback;
  };
  // Marks have no heading column, so only the course is described.
  const BearingSourceValue bearings[] = {{"cog", "true", std::nullopt}};
  json::Object meta;
  meta.insert("fileSource", "RaceSense Mark");
  meta.insert("headerTitle", std::string(marks_title));
  meta.insert("logName", std::string(marks_title));
  meta.insert("headerComments", "RaceSense mark movement | Source: " + std::string(file_name) + " | Mark: " +
                                    std::string(mark) +
                                    " | Coverage: full imported day; final 60s before each start are annotated");
  meta.insert("headerLines", json::Array());
  meta.insert("teamName", mark);
  meta.insert("boatNumber", pin ? 1u : 2u);
  meta.insert("sailingClass", "RaceSense Mark");
  meta.insert("logKind", "mark");
  meta.insert("eventName", copied("eventName", json::Value()));
  meta.insert("timeZone", copied("timeZone", json::Value("UTC")));
  meta.insert("originalFileName", std::string(file_name));
  // First and last follow the order of the fixes in the track; nothing here sorts them or compares
  // their times.
  meta.insert("firstTs", fixes.front().time);
  meta.insert("lastTs", fixes.back().time);
  meta.insert("firstLat", json::Value(fixes.front().latitude));
  meta.insert("firstLon", json::Value(fixes.front().longitude));
  meta.insert("metadataSchemaVersion", 1u);
  meta.insert("isVkx", true);
  meta.insert("isVkxRaceSenseMark", true);
  meta.insert("vkxRaceSenseMarkSide", side);
  meta.insert("sourceFormat", "vakaros_vkx_racesense_mark");
  meta.insert("importProviderId", kVkxProviderId);
  meta.insert("bearingSourceMetadata", build_bearing_source_metadata_value(bearings));
  meta.insert("vkxStartEvents", copied("vkxStartEvents", json::Value()));
  // These describe the boat's start and line, so a mark log carries the keys with null values. The
  // start events themselves are copied from the boat just above.
  for (const char* key : {"raceStartTime", "portStartLat", "portStartLon", "stbdStartLat", "stbdStartLon"}) {
    meta.insert(key, json::Value());
  }
  // Copied, so that the record keeps its own diagnostics beside those in the meta.
  meta.insert("parseDiagnostics", record.diagnostics);
  record.meta = json::Value(std::move(meta));
  return record;
}

}  // namespace bw::core
