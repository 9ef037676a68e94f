// Race cut slice request records and the cut log's metadata.
#include "brightwake/core/race_cut/race_cut_metadata.h"

#include <cmath>

#include "brightwake/core/lines/race_file_lines.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/foundation/byte_io.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// The spec is built on the first call and shared afterwards; initialization of a function-local
// static is thread-safe. The quoted names are the JSON keys, so changing one changes the exchanged
// format, while renaming a C++ member does not.
const json::RecordSpec& RaceCutMetadataPatch::json_record() {
  using P = RaceCutMetadataPatch;
  static const json::RecordSpec record_spec(
      "RaceCutMetadataPatch", {
                                  field("title", &P::title).defaulted(),
                                  field("venueName", &P::venue_name).defaulted(),
                                  field("raceNumber", &P::race_number),
                                  field("comments", &P::comments).defaulted(),
                                  field("raceType", &P::race_type).defaulted(),
                                  field("sailingClass", &P::sailing_class).defaulted(),
                                  field("eventName", &P::event_name).defaulted(),
                                  field("timeZone", &P::time_zone).defaulted(),
                                  field("raceStartTime", &P::race_start_time),
                                  field("startLine", &P::start_line),
                                  field("raceLines", &P::race_lines).defaulted(),
                                  field("headerTwd", &P::header_twd),
                                  field("finishBoundary", &P::finish_boundary).defaulted(),
                                  field("experimentalProvenance", &P::experimental_provenance).defaulted(),
                              });
  return record_spec;
}

// The patch is nested under "metadata" and described by its own spec, so new patch fields are
// added there and not here.
const json::RecordSpec& RaceCutSliceRequest::json_record() {
  using R = RaceCutSliceRequest;
  static const json::RecordSpec record_spec("RaceCutSliceRequest", {
                                                                       field("contractName", &R::contract_name),
                                                                       field("contractVersion", &R::contract_version),
                                                                       field("fromTsMs", &R::from_ts_ms),
                                                                       field("toTsMs", &R::to_ts_ms),
                                                                       field("metadata", &R::metadata).defaulted(),
                                                                   });
  return record_spec;
}

namespace {

// Members that rewrite_race_cut_metadata removes from its copy of the source metadata. They would
// otherwise carry the source log's values into the cut, which has its own rows.
constexpr std::array<std::string_view, 7> kThumbnailMembers = {"thumbnailPoints", "thumbnailLatLon",
                                                               "thumbnailPointCount", "thumbnailMinLat",
                                                               "thumbnailMaxLat", "thumbnailMinLon",
                                                               "thumbnailMaxLon"};

// Reads eight bytes without checking the length, so the caller must pass at least one whole value.
double first_f64(ByteSpan bytes) { return load_le<double>(bytes.data()); }

}  // namespace

// Blank text inserts nothing, so a value already in the object stays. A patch can therefore
// replace a text but not clear it.
void insert_trimmed_text(json::Object& object, std::string_view key, std::string_view text) {
  const std::string_view trimmed = trim(text);
  if (!trimmed.empty()) object.insert(std::string(key), json::Value(trimmed));
}

// JSON has no form for NaN or infinity, so such values are left out and the object keeps what it
// had.
void insert_finite_number(json::Object& object, std::string_view key, bool present, double value) {
  if (present && std::isfinite(value)) object.insert(std::string(key), json::Value(value));
}

// Works on a copy of the source object: patch values go in first, then the facts of the cut
// itself, and the thumbnail members come out last. A failure returns only the error, never a
// half-rewritten object.
Result<json::Value> rewrite_race_cut_metadata(const json::Value& source, const RaceCutSliceRequest& request,
                                              double first_ts, double last_ts, ByteSpan ts, ByteSpan lat,
                                              ByteSpan lon) {
  if (!source.is_object()) return fail("Race Cut source metadata must be an object.");
  json::Object meta = source.as_object();
  const RaceCutMetadataPatch& patch = request.metadata;
  // The title and the comments are each written under two keys, which must stay in step.
  insert_trimmed_text(meta, "headerTitle", patch.title);
  insert_trimmed_text(meta, "logName", patch.title);
  insert_trimmed_text(meta, "venueName", patch.venue_name);
  insert_trimmed_text(meta, "headerComments", patch.comments);
  insert_trimmed_text(meta, "comments", patch.comments);
  insert_trimmed_text(meta, "raceType", patch.race_type);
  insert_trimmed_text(meta, "sailingClass", patch.sailing_class);
  insert_trimmed_text(meta, "eventName", patch.event_name);
  insert_trimmed_text(meta, "timeZone", patch.time_zone);
  // Zero or a negative number is ignored and leaves the source's race number in place.
  if (patch.race_number && *patch.race_number > 0) meta.insert("raceNumber", json::Value(*patch.race_number));
  if (patch.race_start_time) {
    insert_finite_number(meta, "raceStartTime", true, std::round(*patch.race_start_time));
  }
  if (patch.header_twd) {
    // Brings the angle into [0, 360): fmod keeps the sign, so -10 needs the added 360 to become
    // 350, while 370 becomes 10 directly.
    double h = std::fmod(*patch.header_twd, 360);
    if (h < 0) h += 360;
    insert_finite_number(meta, "headerTwd", true, h);
    json::Object provenance;
    provenance.insert("contractName", json::Value("BrightwakeSavedWind"));
    provenance.insert("contractVersion", json::Value(std::uint64_t{1}));
    provenance.insert("source", json::Value("race_cut"));
    meta.insert("windProvenance", json::Value(std::move(provenance)));
  }
  if (patch.start_line) {
    insert_finite_number(meta, "portStartLat", true, patch.start_line->port.lat);
    insert_finite_number(meta, "portStartLon", true, patch.start_line->port.lon);
    insert_finite_number(meta, "stbdStartLat", true, patch.start_line->stbd.lat);
    insert_finite_number(meta, "stbdStartLon", true, patch.start_line->stbd.lon);
  }
  if (patch.race_lines) {
    // The lines are serialized first and that very value is checked by the reader, so what is
    // inserted is what was accepted. The move has to come after the check.
    json::Value written = json::contract_to_value(*patch.race_lines);
    if (!race_lines_snapshot_from_value(written)) return fail("Race Cut requires canonical BrightwakeRaceLines/v1 metadata.");
    meta.insert("raceLines", std::move(written));
  }
  meta.insert("firstTs", json::Value(saturating_i64(std::round(first_ts))));
  meta.insert("lastTs", json::Value(saturating_i64(std::round(last_ts))));
  // The spans hold raw bytes of 8-byte values: 80 bytes mean 10 rows.
  meta.insert("rowsCount", json::Value(static_cast<std::uint64_t>(ts.size() / 8)));
  meta.insert("raceCutSliceVersion", json::Value(std::uint64_t{1}));
  // Must precede the reads below: a non-empty span whose size is a multiple of 8 holds at least
  // the one value first_f64 needs.
  if (lat.size() % 8 != 0 || lon.size() % 8 != 0) return fail("Race Cut f64 column is misaligned.");
  // Both columns are required, so a log with only one of them gets neither coordinate from the
  // cut.
  if (!lat.empty() && !lon.empty()) {
    insert_finite_number(meta, "firstLat", true, first_f64(lat));
    insert_finite_number(meta, "firstLon", true, first_f64(lon));
  }
  for (std::string_view member : kThumbnailMembers) meta.erase(member);
  return json::Value(std::move(meta));
}

}  // namespace bw::core
