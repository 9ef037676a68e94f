// Open preparation and library summary of a decoded columnar log.
#include "brightwake/core/kf2/open_preparation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

// The spec is a function-local static, so it is built on the first call, once even if threads
// race, and the returned reference stays valid until the program exits. The quoted names are what
// the JSON carries; they are independent of the member pointers beside them, so renaming a member
// need not change the output.
const json::RecordSpec& Kf2OpenSummary::json_record() {
  using json::field;
  using S = Kf2OpenSummary;
  static const json::RecordSpec record_spec("Kf2OpenSummary", {
      field("openPointCount", &S::openPointCount),
      field("rowCount", &S::rowCount),
      field("startTs", &S::startTs),
      field("endTs", &S::endTs),
      field("firstLat", &S::firstLat),
      field("firstLon", &S::firstLon),
      field("hasUsableCore", &S::hasUsableCore),
  });
  return record_spec;
}

const json::RecordSpec& Kf2ColumnarMemory::json_record() {
  using json::field;
  using M = Kf2ColumnarMemory;
  static const json::RecordSpec record_spec("Kf2ColumnarMemory", {
      field("rowCount", &M::rowCount),
      field("valueColumns", &M::valueColumns),
      field("changeSeries", &M::changeSeries),
      field("coreBytes", &M::coreBytes),
      field("denseValueBytes", &M::denseValueBytes),
      field("denseChangeValueBytes", &M::denseChangeValueBytes),
      field("subsetBytes", &M::subsetBytes),
      field("totalTrackedBytes", &M::totalTrackedBytes),
  });
  return record_spec;
}

const json::RecordSpec& Kf2OpenTiming::json_record() {
  using json::field;
  static const json::RecordSpec record_spec("Kf2OpenTiming", {
      field("stage", &Kf2OpenTiming::stage),
      field("durationMs", &Kf2OpenTiming::durationMs),
  });
  return record_spec;
}

const json::RecordSpec& Kf2LatLon::json_record() {
  using json::field;
  static const json::RecordSpec record_spec("Kf2LatLon", {
      field("lat", &Kf2LatLon::lat),
      field("lon", &Kf2LatLon::lon),
  });
  return record_spec;
}

const json::RecordSpec& Kf2OpenPrep::json_record() {
  using json::field;
  using P = Kf2OpenPrep;
  static const json::RecordSpec record_spec("Kf2OpenPrep", {
      field("openShape", &P::openShape),
      field("parseMode", &P::parseMode),
      field("runtimeAvailableKeys", &P::runtimeAvailableKeys),
      field("openSummary", &P::openSummary),
      field("columnarMemory", &P::columnarMemory),
      field("thumbnail", &P::thumbnail),
      field("timezoneAnchor", &P::timezoneAnchor),
      field("projectionRef", &P::projectionRef),
      field("timings", &P::timings),
  });
  return record_spec;
}

namespace {

// NaN and both infinities become an empty optional, so a later test for presence also proves the
// number is finite.
std::optional<double> finite_prep_value(double v) { return std::isfinite(v) ? std::optional<double>(v) : std::nullopt; }

// Sorting has to come first because std::unique only drops equal neighbours: {"b", "a", "b"}
// becomes {"a", "b", "b"} and then {"a", "b"}.
void sort_unique_keys(std::vector<std::string>& keys) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
}

}  // namespace

// Start and end times are taken by position, from the first and last rows, with no search for a
// minimum or maximum. If row 0 holds a non-finite time, startTs stays empty even when later rows
// are good.
Kf2OpenSummary summarize_columnar_core(const Kf2ColumnarRecord& record) {
  Kf2OpenSummary s;
  const std::uint32_t n = record.rowCount;
  s.openPointCount = n;
  s.rowCount = n;
  // Leaving here keeps an empty record away from n - 1 below, which would wrap to 4294967295 in
  // unsigned arithmetic.
  if (n == 0) return s;
  s.startTs = finite_prep_value(f64_column_at(record.coreColumns.ts, 0));
  s.endTs = finite_prep_value(f64_column_at(record.coreColumns.ts, n - 1));
  for (std::uint32_t i = 0; i < n; ++i) {
    const double lat = f64_column_at(record.coreColumns.lat, i), lon = f64_column_at(record.coreColumns.lon, i);
    // Latitude and longitude are set together from one row, so testing firstLat alone elsewhere
    // also answers for firstLon.
    if (usable_track_fix(lat, lon)) {
      s.firstLat = lat;
      s.firstLon = lon;
      break;
    }
  }
  // These are presence tests, not value tests: a start time of 0.0 or a latitude of 0.0 still
  // counts.
  s.hasUsableCore = s.startTs && s.endTs && s.firstLat;
  return s;
}

// Measures the record's buffers, then hands over to the overload below. The sizes are those of the
// byte buffers actually held, not row counts multiplied by an element width, so a short column
// counts for less.
Kf2OpenPrep prepare_columnar_open(const Kf2ColumnarRecord& record, double duration_ms) {
  Kf2ColumnarMemory memory;
  memory.rowCount = record.rowCount;
  memory.valueColumns = record.valueColumns.size();
  memory.changeSeries = record.changeSeries.size();
  memory.coreBytes = record.coreColumns.ts.size() + record.coreColumns.lat.size() + record.coreColumns.lon.size();
  for (const Kf2ValueColumnBytes& c : record.valueColumns) memory.denseValueBytes += c.bytes.size();
  for (const Kf2ChangeSeriesBytes& c : record.changeSeries) {
    memory.subsetBytes += c.idxBytes.size() + c.tsBytes.size() + c.valBytes.size();
  }
  // Saturating addition pins an oversized total at the 64-bit maximum instead of letting it wrap
  // to a small, believable number.
  memory.totalTrackedBytes =
      saturating_add_u64(saturating_add_u64(memory.coreBytes, memory.denseValueBytes), memory.subsetBytes);
  return prepare_columnar_open(record, memory, duration_ms);
}

// The memory figures are stored as given and not checked against the record, so a caller using
// this overload directly must pass figures that belong to it.
Kf2OpenPrep prepare_columnar_open(const Kf2ColumnarRecord& record, const Kf2ColumnarMemory& memory,
                                  double duration_ms) {
  Kf2OpenPrep prep;
  prep.openSummary = summarize_columnar_core(record);

  std::vector<std::string>& keys = prep.runtimeAvailableKeys;
  // The five core keys are listed whatever the schema names. The sort below makes the final order
  // alphabetical, so with no other columns the result is cog, lat, lon, sog, ts.
  keys = {"ts", "lat", "lon", "sog", "cog"};
  for (const std::string& name : record.schemaColumns) append_column_key(keys, name);
  std::sort(keys.begin(), keys.end());
  prep.columnarMemory = memory;

  prep.thumbnail = build_library_thumbnail(simplify_thumbnail_track(record, kLibraryThumbnailPoints),
                                           kLibraryThumbnailPoints, "rebuilt");
  // Without a usable fix both positions stay empty; otherwise both hold the same first fix.
  if (prep.openSummary.firstLat) {
    prep.timezoneAnchor = Kf2LatLon{prep.openSummary.firstLat, prep.openSummary.firstLon};
    prep.projectionRef = prep.timezoneAnchor;
  }
  // The comparison is false for negative values and for NaN, so either is recorded as 0.0.
  prep.timings.push_back({std::string(kNativeOpenPrepStage), duration_ms > 0 ? duration_ms : 0.0});
  return prep;
}

LibrarySummary columnar_library_summary(const Kf2ColumnarRecord& record) {
  const Kf2OpenSummary core = summarize_columnar_core(record);
  // The track stays in a local because it is used twice: the thumbnail is built from it first, and
  // only then are its vectors moved into the summary. Moving them earlier would leave the
  // thumbnail nothing to draw from.
  ThumbnailTrack track = simplify_thumbnail_track(record, kLibraryThumbnailPoints);
  LibrarySummary summary;
  summary.thumbnail = build_library_thumbnail(track, kLibraryThumbnailPoints, "rebuilt");
  for (const std::string& name : record.schemaColumns) {
    std::string key = normalize_kf2_column_key(name);
    // The comparison uses the normalized key, not the name as the schema spells it. Names that
    // normalize to nothing, or to one of these three, are not reported as imported values.
    if (key.empty() || key == "timestamp" || key == "latitude" || key == "longitude") continue;
    summary.importedValueKeys.push_back(std::move(key));
  }
  // Different schema names can normalize to one key, so duplicates go before the count is taken:
  // two names that both become "sog" give one key and a count of 1.
  sort_unique_keys(summary.importedValueKeys);
  summary.importedValueNames = summary.importedValueKeys.size();
  summary.rows = record.rowCount;
  summary.firstTs = core.startTs;
  summary.lastTs = core.endTs;
  summary.firstLat = core.firstLat;
  summary.firstLon = core.firstLon;
  summary.thumbPoints = std::move(track.points);
  summary.thumbLatLon = std::move(track.lat_lon);
  return summary;
}

json::Value kf2_open_prep_to_value(const Kf2OpenPrep& prep) { return json::contract_to_value(prep); }

}  // namespace bw::core
