// The boat log and the start-mark logs of a decoded Velocitek VTK file, with the start-line values
// their metadata carries.
#include "brightwake/core/imports/vtk/vtk_log.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "brightwake/core/imports/json_patch.h"
#include "brightwake/core/imports/vtk/vtk_diagnostics.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Turns a decoded Velocitek VTK log into import records, one for the boat's track and one for each
// start mark it is asked to build. The boat builder lays down dense columns, then change series,
// then the metadata, and encodes the time and position columns last. The mark builder reads a boat
// metadata object under the same key names the boat builder writes, so the two functions have to
// agree on those names. Values that are missing or not finite reach the metadata as JSON null. The
// decoder and both builders are handed out together through one shared table.
json::Value vtk_number_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

// Rounded half away from zero and held to the signed 64-bit range; NaN is 0.
std::int64_t saturating_time(double ms) {
  // NaN has to be caught first: it fails both range tests below and would reach the cast, where
  // converting it to an integer is undefined.
  if (std::isnan(ms)) return 0;
  const double r = bw::round_half_away(ms);
  // The bound is 2^63, because the largest int64 has no exact double. The test is >=, so 2^63
  // itself saturates, while the lower test is strict because -2^63 is representable and casts
  // exactly.
  if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (r < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

// Hardware identifiers are stored and read as signed 32-bit numbers (a code of all ones is -1).
json::Value optional_i32(std::optional<std::uint32_t> v) {
  // An absent code becomes null, which keeps it apart from a code of 0.
  if (!v) return json::Value();
  // The step through int32 turns the top bit into a sign, so 0x80000000 is written as -2147483648.
  // Widening the unsigned value directly would give 2147483648.
  return json::Value(static_cast<std::int64_t>(static_cast<std::int32_t>(*v)));
}

// Collects the decoder's counters and last-seen device values for the vtkMeta key. Missing
// hardware or declination data is written as an explicit null, so the set of keys is the same for
// every log.
json::Value build_vtk_meta(const DecodedVtkLog& log) {
  const VtkDecodeCounters& s = log.stats;
  json::Object meta;
  const std::pair<const char*, std::uint32_t> counters[] = {
      {"records", s.records},
      {"trackpoints", s.trackpoints},
      {"validTrackpoints", s.validTrackpoints},
      {"buttonEvents", s.buttonEvents},
      {"timerEvents", s.timerEvents},
      {"hardwareDescriptions", s.hardwareDescriptions},
      {"magneticDeclinations", s.magneticDeclinations},
      {"startEventCount", s.startEventCount},
      {"rtkMarkRecords", s.rtkMarkRecords},
      {"rtkValidPortMarks", s.rtkValidPortMarks},
      {"rtkValidStbdMarks", s.rtkValidStbdMarks},
      {"rtkSessionRecords", s.rtkSessionRecords},
      {"rtkStatusRecords", s.rtkStatusRecords},
      {"rtkGunSnapshots", s.rtkGunSnapshots},
      {"rtkGunTimeRecords", s.rtkGunTimeRecords},
      {"rtkStartSets", s.rtkStartSets},
      {"rtkCompleteStartSnapshots", s.rtkCompleteStartSnapshots},
      {"rtkPortMarkSogFinite", s.rtkPortMarkSogFinite},
      {"rtkPortMarkCogFinite", s.rtkPortMarkCogFinite},
      {"rtkStbdMarkSogFinite", s.rtkStbdMarkSogFinite},
      {"rtkStbdMarkCogFinite", s.rtkStbdMarkCogFinite},
  };
  // A counter reaches the metadata only through a row in the table above; adding one to
  // VtkDecodeCounters alone does not make it appear here.
  for (const auto& [key, value] : counters) meta.insert(key, static_cast<std::uint64_t>(value));
  meta.insert("rtkVariant", s.rtkVariant);
  if (const auto& h = log.lastHardwareDescription) {
    // The serial number is an unsigned code; the identifiers are written signed.
    meta.insert("lastHardwareDescription", json::make_object({{"modelId", optional_i32(h->modelId)},
                                                              {"hardwareId", optional_i32(h->hardwareId)},
                                                              {"firmwareId", optional_i32(h->firmwareId)},
                                                              {"serialNumber", optional_i32(h->serialNumberCode)}}));
  } else {
    meta.insert("lastHardwareDescription", json::Value());
  }
  meta.insert("lastMagneticDeclination", log.lastMagneticDeclination
                                             ? json::Value(static_cast<std::int64_t>(*log.lastMagneticDeclination))
                                             : json::Value());
  return json::Value(std::move(meta));
}

// Returns its own copy of at most n leading values. The clamp keeps the end iterator inside the
// vector: n = 5 on three values copies three.
std::vector<float> first_floats(const std::vector<float>& values, std::size_t n) {
  return {values.begin(), values.begin() + static_cast<std::ptrdiff_t>(std::min(n, values.size()))};
}

// Clamps like first_floats but returns a view, so the vector must outlive the result.
std::span<const double> first_doubles(const std::vector<double>& values, std::size_t n) {
  return std::span<const double>(values).first(std::min(n, values.size()));
}

// Infinities are left out along with NaN: {1.5, NaN, inf} counts as 1.
std::uint64_t finite_count(std::span<const float> values) {
  std::uint64_t count = 0;
  for (float v : values) count += std::isfinite(v) ? 1 : 0;
  return count;
}

}  // namespace

Result<CanonicalImportRecord> build_velocitek_vtk_log(const DecodedVtkLog& log, std::string_view file_name,
                                                      std::optional<json::Value> metadata_patch) {
  CanonicalImportRecord record;
  // The table holds pointers, so listing the five columns does not copy them.
  const std::pair<const char*, const std::vector<float>*> row_columns[] = {
      {"sog", &log.sog}, {"cog", &log.cog}, {"heel", &log.heel}, {"pitch", &log.pitch}, {"heading", &log.heading}};
  for (const auto& [key, values] : row_columns) {
    add_float32_value_column(key, *values, record.schemaColumns, record.valueColumns);
  }
  for (const VtkDenseColumn& column : log.valueColumns) {
    add_float32_value_column(column.name, column.values, record.schemaColumns, record.valueColumns);
  }
  // The loop below touches only the schema, the storage modes and the change series, so this is
  // already the final number of dense columns for the diagnostics.
  const std::size_t dense_count = record.valueColumns.size();
  for (const ChangeSeries& series : log.changeColumns) {
    // A series without rows gets no schema entry, no storage mode and no data, so the schema does
    // not announce a change column with nothing behind it.
    if (series.rows.empty()) continue;
    // The key may already be listed, by a dense column or an earlier series. It is then not listed
    // again, but the storage mode is still set and the encoded series still appended.
    if (std::find(record.schemaColumns.begin(), record.schemaColumns.end(), series.key) == record.schemaColumns.end()) {
      record.schemaColumns.push_back(series.key);
    }
    record.storageModeByKey[series.key] = "change";
    record.changeSeries.push_back(encode_change_series(series));
  }
  const std::size_t n = log.timeMs.size();
  record.diagnostics = build_vtk_import_diagnostics(log, dense_count);

  json::Array line_sets;
  // Remembers the first snapshot that yields a line set, so the default set and the top-level
  // start values below describe the same start. If snapshot 0 yields nothing and 1 and 2 do, this
  // points to 1 and line_sets ends with two entries. It points into log.startSnapshots, which
  // stays unchanged during the call.
  const VtkStartSnapshot* complete = nullptr;
  for (const VtkStartSnapshot& s : log.startSnapshots) {
    if (auto set = vtk_snapshot_line_set(s)) {
      line_sets.push_back(std::move(*set));
      if (!complete) complete = &s;
    }
  }
  // Has to be copied here, before line_sets is moved into the metadata further down; after that
  // move front() could no longer be relied on.
  json::Value default_set = line_sets.empty() ? json::Value() : line_sets.front();
  json::Object meta;
  meta.insert("fileSource", "Velocitek VTK");
  meta.insert("headerTitle", "No Title");
  meta.insert("logName", "No Title");
  meta.insert("timeZone", "UTC");
  meta.insert("originalFileName", std::string(file_name));
  // The row count is tested first because front() and back() on an empty vector are undefined.
  // Times are stored as whole milliseconds, so 1500.5 becomes 1501.
  meta.insert("firstTs", n > 0 ? json::Value(saturating_time(log.timeMs.front())) : json::Value());
  meta.insert("lastTs", n > 0 ? json::Value(saturating_time(log.timeMs.back())) : json::Value());
  // Null here means either no rows or a first value that is not finite. Only the first row is
  // looked at; there is no search for a later valid fix.
  meta.insert("firstLat", log.latitudeDeg.empty() ? json::Value() : vtk_number_or_null(log.latitudeDeg.front()));
  meta.insert("firstLon", log.longitudeDeg.empty() ? json::Value() : vtk_number_or_null(log.longitudeDeg.front()));
  meta.insert("metadataSchemaVersion", 1u);
  meta.insert("isVtk", true);
  meta.insert("sourceFormat", "velocitek_vtk");
  meta.insert("importProviderId", "vtk");
  meta.insert("importedStartEvents",
              json::make_object({{"manual", vtk_start_event_values(log.lineMarkCandidates)},
                                 {"raceSense", json::Value(json::Array())},
                                 {"lineSets", json::Value(std::move(line_sets))},
                                 {"defaultStartSet", std::move(default_set)}}));
  meta.insert("raceStartTime", complete ? json::Value(complete->gunTime) : json::Value());
  // The port and stbd members are read without a test of their own. This relies on
  // vtk_snapshot_line_set yielding a set only for snapshots that hold both ends, so loosening that
  // function means adding checks here.
  meta.insert("portStartLat", complete ? vtk_number_or_null(complete->port->latitude) : json::Value());
  meta.insert("portStartLon", complete ? vtk_number_or_null(complete->port->longitude) : json::Value());
  meta.insert("stbdStartLat", complete ? vtk_number_or_null(complete->stbd->latitude) : json::Value());
  meta.insert("stbdStartLon", complete ? vtk_number_or_null(complete->stbd->longitude) : json::Value());
  meta.insert("vtkRtkStartSnapshots", vtk_start_snapshot_values(log.startSnapshots));
  meta.insert("vtkMeta", build_vtk_meta(log));
  // Passed as a plain lvalue, so record.diagnostics keeps its content for whoever receives the
  // record.
  meta.insert("parseDiagnostics", record.diagnostics);
  meta.insert("vtkImportSchemaVersion", log.importSchemaVersion);
  meta.insert("vtkTimeOriginSeconds", log.origins.timeOriginSeconds);
  meta.insert("vtkCoordinateOriginLatE7", static_cast<std::int64_t>(log.origins.originLatE7));
  meta.insert("vtkCoordinateOriginLonE7", static_cast<std::int64_t>(log.origins.originLonE7));
  meta.insert("vtkIntegerCodebooks", log.integerCodebooks);
  meta.insert("vtkFieldCatalog", log.fieldCatalog);
  // The patch is merged last, when every key above is in place. Without a patch, null is passed in
  // its stead.
  record.meta = merge_json_object(json::Value(std::move(meta)), metadata_patch ? std::move(*metadata_patch) : json::Value());

  record.coreColumns.ts = encode_f64_column_bytes(log.timeMs);
  record.coreColumns.lat = encode_f64_column_bytes(log.latitudeDeg);
  record.coreColumns.lon = encode_f64_column_bytes(log.longitudeDeg);
  // The row count is the number of timestamps, so latitude and longitude need one entry for each
  // of them.
  record.rowCount = static_cast<std::uint32_t>(n);
  return record;
}

Result<CanonicalImportRecord> build_velocitek_rtk_mark_log(const VtkMarkFixSeries& fixes, std::string_view side,
                                                           std::string_view label, std::uint32_t mark_number,
                                                           std::string_view file_name, const json::Value& boat_meta) {
  // The record is cut to the shortest of the five vectors: 10 times and positions with 8 speeds
  // and courses give 8 rows. derive_mark_speed_and_course fills sog and cog, so it has to run
  // first; while either is empty, n is 0.
  const std::size_t n = std::min({fixes.timestampMs.size(), fixes.latitude.size(), fixes.longitude.size(),
                                  fixes.sog.size(), fixes.cog.size()});
  // Past this check each vector has at least one element, which the front() and [n - 1] reads
  // below depend on.
  if (n == 0) return fail("VTK RTK " + std::string(side) + " mark has no valid coordinates.");
  const std::string comment = "Velocitek RTK start-line endpoint movement | Source: " + std::string(file_name) +
                              " | Mark: " + std::string(label);
  const std::vector<float> sog = first_floats(fixes.sog, n);
  const std::vector<float> cog = first_floats(fixes.cog, n);
  CanonicalImportRecord record;
  record.diagnostics = json::make_object({{"sourceFormat", "velocitek_vtk_rtk_mark"},
                                          {"side", side},
                                          {"parsedRows", static_cast<std::uint64_t>(n)},
                                          {"sogFinite", finite_count(sog)},
                                          {"cogFinite", finite_count(cog)}});
  // Returns a copy of the boat's value. The fallback is used only when the key is absent, so a
  // time zone present as null stays null and does not turn into UTC.
  auto copied = [&](std::string_view key, json::Value fallback) {
    const json::Value* v = boat_meta.find(key);
    return v ? *v : fallback;
  };
  json::Object meta;
  meta.insert("fileSource", "Velocitek RTK Mark");
  meta.insert("headerTitle", "Velocitek Marks");
  meta.insert("logName", "Velocitek Marks");
  meta.insert("headerComments", comment);
  meta.insert("teamName", std::string(label));
  meta.insert("boatNumber", static_cast<std::uint64_t>(mark_number));
  meta.insert("sailingClass", "RaceSense Mark");
  meta.insert("logKind", "mark");
  meta.insert("eventName", copied("eventName", json::Value()));
  meta.insert("timeZone", copied("timeZone", json::Value("UTC")));
  meta.insert("originalFileName", std::string(file_name));
  meta.insert("firstTs", saturating_time(fixes.timestampMs.front()));
  // Uses n - 1 and not back(), because timestamps beyond the shortest vector are not rows of this
  // record.
  meta.insert("lastTs", saturating_time(fixes.timestampMs[n - 1]));
  meta.insert("firstLat", vtk_number_or_null(fixes.latitude.front()));
  meta.insert("firstLon", vtk_number_or_null(fixes.longitude.front()));
  meta.insert("metadataSchemaVersion", 1u);
  meta.insert("isVtk", true);
  meta.insert("isVtkRtkMark", true);
  meta.insert("isVtkRtkMarkProjection", true);
  meta.insert("vtkRtkMarkSide", std::string(side));
  meta.insert("sourceFormat", "velocitek_vtk_rtk_mark");
  meta.insert("importProviderId", "vtk");
  // These names repeat keys written by build_velocitek_vtk_log. A key renamed there must be
  // renamed here too, or the mark log carries null for it.
  for (const char* key : {"importedStartEvents", "raceStartTime", "portStartLat", "portStartLon", "stbdStartLat",
                          "stbdStartLon", "vtkRtkStartSnapshots", "vtkImportSchemaVersion", "vtkTimeOriginSeconds",
                          "vtkCoordinateOriginLatE7", "vtkCoordinateOriginLonE7"}) {
    meta.insert(key, copied(key, json::Value()));
  }
  meta.insert("parseDiagnostics", record.diagnostics);
  record.meta = json::Value(std::move(meta));
  add_float32_value_column("sog", sog, record.schemaColumns, record.valueColumns);
  add_float32_value_column("cog", cog, record.schemaColumns, record.valueColumns);
  // The views point into `fixes`, which the caller keeps alive for the whole call, so no cut copy
  // is needed.
  record.coreColumns.ts = encode_f64_column_bytes(first_doubles(fixes.timestampMs, n));
  record.coreColumns.lat = encode_f64_column_bytes(first_doubles(fixes.latitude, n));
  record.coreColumns.lon = encode_f64_column_bytes(first_doubles(fixes.longitude, n));
  record.rowCount = static_cast<std::uint32_t>(n);
  return record;
}

const VtkImportServices& default_vtk_import_services() {
  // Initialised once on the first call, even with concurrent first callers, and kept until program
  // exit, so the returned reference may be stored. The entries are positional and must follow the
  // member order of VtkImportServices.
  static const VtkImportServices services{decode_vtk_log, build_velocitek_vtk_log, build_velocitek_rtk_mark_log};
  return services;
}

}  // namespace bw::core
