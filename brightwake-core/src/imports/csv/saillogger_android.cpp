// SailLogger Android raw CSV reader.
#include "brightwake/core/imports/csv/saillogger_android.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "brightwake/core/imports/csv/csv_frame.h"
#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/imports/csv/dialect_cells.h"
#include "brightwake/core/imports/json_patch.h"
#include "brightwake/core/imports/motion_alignment.h"
#include "brightwake/core/metadata/display_identity.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

namespace {

// Turns a SailLogger Android raw CSV into a CanonicalImportRecord. The parser decodes the bytes,
// finds the header line, reads the preamble above it and refuses the text unless the preamble's
// source equals this marker. It then locates the required columns, turns data rows into motion
// samples while counting what it rejects, and passes the samples to align_motion_samples. The
// aligned rows, not the source rows, supply the core columns, the four optional channels and the
// metadata. The reader's counts, the alignment's counts and the timestamp reader's state are
// flattened into one diagnostics object.
constexpr std::string_view kMarker = "SailLoggerRaw";
constexpr char32_t kAndroidDelimiterCandidates[] = {U',', U';', U'\t'};
// The order matters: the parser unpacks the column positions by place into ts_col to pitch_col.
// The spellings must be the ones canonical_track_header produces, because the header is compared
// after that conversion.
constexpr std::string_view kRequiredColumns[] = {"timestamp", "latitude", "longitude", "sog", "cog", "heel", "pitch"};

// Maps a lower-case preamble key to the member that stores it, or gives nullptr for a key that is
// not kept. The pointer refers into p and is valid only as long as p is.
std::optional<std::string>* android_preamble_slot(SailLoggerAndroidPreamble& p, std::string_view key) {
  if (key == "source") return &p.source;
  if (key == "team") return &p.team;
  if (key == "class") return &p.sailingClass;
  if (key == "boatno") return &p.boatNo;
  if (key == "device") return &p.device;
  if (key == "android") return &p.android;
  if (key == "interval") return &p.interval;
  return nullptr;
}

SailLoggerAndroidPreamble read_preamble(std::span<const std::string_view> lines) {
  SailLoggerAndroidPreamble preamble;
  for_each_preamble_entry(lines, [&](std::string_view key, std::string_view value) {
    // The key is lowered first, so "BoatNo" and "boatno" reach the same slot.
    std::optional<std::string>* slot = android_preamble_slot(preamble, ascii_lower(key));
    // The first entry for a key wins: after "team" has been stored, a second "team" entry is
    // ignored, even if the first value was empty.
    if (slot && !*slot) *slot = std::string(value);
  });
  return preamble;
}

// What the reader sees before alignment. The counts overlap and need not add up to sourceDataRows:
// a row with a valid fix and a heel value raises both sourceGpsRows and sourceMotionRows.
struct ReaderCounts {
  std::uint32_t sourceDataRows = 0;
  std::uint32_t droppedTimestampRows = 0;
  std::uint32_t sourceGpsRows = 0;
  std::uint32_t invalidGpsSourceRows = 0;
  std::uint32_t sourceMotionRows = 0;
  std::uint32_t droppedNoMeasurementRows = 0;
};

// The per-field conflict counts in a form that can be written as JSON. build_diagnostics fills it
// by position, so the member order has to stay latitude, longitude, sog, cog, heel, pitch.
struct FieldConflictCounts {
  std::uint32_t latitude = 0, longitude = 0, sog = 0, cog = 0, heel = 0, pitch = 0;

  static const json::RecordSpec& json_record() {
    using json::field;
    using R = FieldConflictCounts;
    // The static is built on the first call and shared afterwards, so the returned reference stays
    // valid for the life of the program.
    static const json::RecordSpec record_spec("FieldConflictCounts", {
        field("latitude", &R::latitude),
        field("longitude", &R::longitude),
        field("sog", &R::sog),
        field("cog", &R::cog),
        field("heel", &R::heel),
        field("pitch", &R::pitch),
    });
    return record_spec;
  }
};

// The reader's diagnostics: its own counts, the alignment's counts, the timestamp reader's state and
// the description of the alignment, one flat object.
struct SailLoggerAndroidDiagnostics {
  std::string sourceFormat = "saillogger_android_raw";
  std::uint32_t sourceDataRows = 0;
  std::uint32_t droppedTimestampRows = 0;
  std::uint32_t sourceGpsRows = 0;
  std::uint32_t invalidGpsSourceRows = 0;
  std::uint32_t skippedInvalidCoreRows = 0;
  std::uint32_t sourceMotionRows = 0;
  std::uint32_t droppedNoMeasurementRows = 0;
  std::uint32_t emittedRows = 0;
  // Zero-based position of the header among the decoded lines, with preamble lines counted.
  std::uint64_t headerLineIndex = 0;
  std::string sourceDelimiter;
  std::uint32_t parsedSourceRows = 0;
  std::uint32_t uniqueTimestampRows = 0;
  std::uint32_t timestampMerges = 0;
  std::uint32_t timestampConflicts = 0;
  FieldConflictCounts timestampFieldConflicts;
  std::uint32_t chronologicallyReorderedRows = 0;
  std::uint32_t validGpsAnchors = 0;
  std::uint32_t invalidGpsAnchorRows = 0;
  std::uint32_t exactGpsRows = 0;
  std::uint32_t interpolatedRows = 0;
  std::uint32_t droppedUnbracketedRows = 0;
  std::uint32_t droppedGapRows = 0;
  std::uint32_t droppedInvalidGpsOnlyRows = 0;
  std::uint32_t droppedEmptyRows = 0;
  std::uint32_t sourceHeelSamples = 0;
  std::uint32_t sourcePitchSamples = 0;
  std::uint32_t smoothedHeelSamples = 0;
  std::uint32_t smoothedPitchSamples = 0;
  // Stays empty when the timestamp reader has not locked on to a format.
  std::optional<std::string> timestampFormat;
  std::uint32_t timestampParsed = 0;
  std::uint32_t timestampRejected = 0;
  std::uint32_t timestampFallbacks = 0;
  std::uint32_t timestampRegressions = 0;
  std::uint32_t timestampComparisons = 0;
  // This and the method names below are fixed text, not read from the alignment, so a change of
  // method there must be repeated here by hand.
  std::string motionAlignmentOwner = "brightwake-core/imports/motion_alignment";
  // Taken from the same constant that is passed to align_motion_samples, so the reported window is
  // the one used. The interpolation gap below works the same way.
  std::int64_t smoothingWindowMs = kSailLoggerAndroidSmoothingWindowMs;
  std::string smoothingMethod = "centered_elapsed_time_weighted_mean";
  std::int64_t maxInterpolationGapMs = kSailLoggerAndroidMaxInterpolationGapMs;
  std::string locationInterpolation = "linear_latitude_shortest_arc_longitude";
  std::string sogInterpolation = "linear_recorded_anchors";
  std::string cogInterpolation = "shortest_arc_recorded_anchors";
  bool extrapolation = false;
  SailLoggerAndroidPreamble sourcePreamble;

  static const json::RecordSpec& json_record() {
    using json::field;
    using R = SailLoggerAndroidDiagnostics;
    // Pairs each output key with its member; a member added above also needs an entry here. The
    // keys are what consumers of the diagnostics see, so renaming one changes the output.
    static const json::RecordSpec record_spec("SailLoggerAndroidDiagnostics", {
        field("sourceFormat", &R::sourceFormat),
        field("sourceDataRows", &R::sourceDataRows),
        field("droppedTimestampRows", &R::droppedTimestampRows),
        field("sourceGpsRows", &R::sourceGpsRows),
        field("invalidGpsSourceRows", &R::invalidGpsSourceRows),
        field("skippedInvalidCoreRows", &R::skippedInvalidCoreRows),
        field("sourceMotionRows", &R::sourceMotionRows),
        field("droppedNoMeasurementRows", &R::droppedNoMeasurementRows),
        field("emittedRows", &R::emittedRows),
        field("headerLineIndex", &R::headerLineIndex),
        field("sourceDelimiter", &R::sourceDelimiter),
        field("parsedSourceRows", &R::parsedSourceRows),
        field("uniqueTimestampRows", &R::uniqueTimestampRows),
        field("timestampMerges", &R::timestampMerges),
        field("timestampConflicts", &R::timestampConflicts),
        field("timestampFieldConflicts", &R::timestampFieldConflicts),
        field("chronologicallyReorderedRows", &R::chronologicallyReorderedRows),
        field("validGpsAnchors", &R::validGpsAnchors),
        field("invalidGpsAnchorRows", &R::invalidGpsAnchorRows),
        field("exactGpsRows", &R::exactGpsRows),
        field("interpolatedRows", &R::interpolatedRows),
        field("droppedUnbracketedRows", &R::droppedUnbracketedRows),
        field("droppedGapRows", &R::droppedGapRows),
        field("droppedInvalidGpsOnlyRows", &R::droppedInvalidGpsOnlyRows),
        field("droppedEmptyRows", &R::droppedEmptyRows),
        field("sourceHeelSamples", &R::sourceHeelSamples),
        field("sourcePitchSamples", &R::sourcePitchSamples),
        field("smoothedHeelSamples", &R::smoothedHeelSamples),
        field("smoothedPitchSamples", &R::smoothedPitchSamples),
        field("timestampFormat", &R::timestampFormat),
        field("timestampParsed", &R::timestampParsed),
        field("timestampRejected", &R::timestampRejected),
        field("timestampFallbacks", &R::timestampFallbacks),
        field("timestampRegressions", &R::timestampRegressions),
        field("timestampComparisons", &R::timestampComparisons),
        field("motionAlignmentOwner", &R::motionAlignmentOwner),
        field("smoothingWindowMs", &R::smoothingWindowMs),
        field("smoothingMethod", &R::smoothingMethod),
        field("maxInterpolationGapMs", &R::maxInterpolationGapMs),
        field("locationInterpolation", &R::locationInterpolation),
        field("sogInterpolation", &R::sogInterpolation),
        field("cogInterpolation", &R::cogInterpolation),
        field("extrapolation", &R::extrapolation),
        field("sourcePreamble", &R::sourcePreamble),
    });
    return record_spec;
  }
};

// Copies the three sources of counts into one flat object. It must run after the last timestamp
// has been read, since the reader's counters are copied as they stand. The delimiter and preamble
// are taken by value so that they can be moved in.
SailLoggerAndroidDiagnostics build_diagnostics(const ReaderCounts& c, const MotionAlignmentResult& a,
                                               const CsvTimestampReader& ts, std::size_t header_line_index,
                                               std::string delimiter, SailLoggerAndroidPreamble preamble) {
  SailLoggerAndroidDiagnostics d;
  d.sourceDataRows = c.sourceDataRows;
  d.droppedTimestampRows = c.droppedTimestampRows;
  d.sourceGpsRows = c.sourceGpsRows;
  d.invalidGpsSourceRows = c.invalidGpsSourceRows;
  // Carries the same number as invalidGpsSourceRows under a second key.
  d.skippedInvalidCoreRows = c.invalidGpsSourceRows;
  d.sourceMotionRows = c.sourceMotionRows;
  d.droppedNoMeasurementRows = c.droppedNoMeasurementRows;
  // Clamped before the cast, because a plain narrowing would wrap: 4294967296 rows would be
  // reported as 0.
  d.emittedRows = static_cast<std::uint32_t>(std::min<std::size_t>(a.rows.size(), UINT32_MAX));
  d.headerLineIndex = header_line_index;
  d.sourceDelimiter = std::move(delimiter);
  d.parsedSourceRows = a.parsedSourceRows;
  d.uniqueTimestampRows = a.uniqueTimestampRows;
  d.timestampMerges = a.timestampMerges;
  d.timestampConflicts = a.timestampConflicts;
  const MotionFieldConflicts& f = a.timestampFieldConflicts;
  // Filled by position, so the order here must match the declaration of FieldConflictCounts.
  d.timestampFieldConflicts = {f.latitude, f.longitude, f.sog, f.cog, f.heel, f.pitch};
  d.chronologicallyReorderedRows = a.chronologicallyReorderedRows;
  d.validGpsAnchors = a.validGpsAnchors;
  d.invalidGpsAnchorRows = a.invalidGpsAnchorRows;
  d.exactGpsRows = a.exactGpsRows;
  d.interpolatedRows = a.interpolatedRows;
  d.droppedUnbracketedRows = a.droppedUnbracketedRows;
  d.droppedGapRows = a.droppedGapRows;
  d.droppedInvalidGpsOnlyRows = a.droppedInvalidGpsOnlyRows;
  d.droppedEmptyRows = a.droppedEmptyRows;
  d.sourceHeelSamples = a.sourceHeelSamples;
  d.sourcePitchSamples = a.sourcePitchSamples;
  d.smoothedHeelSamples = a.smoothedHeelSamples;
  d.smoothedPitchSamples = a.smoothedPitchSamples;
  if (ts.lockedFormat()) d.timestampFormat = std::string(csv_timestamp_format_name(*ts.lockedFormat()));
  d.timestampParsed = ts.parsed;
  d.timestampRejected = ts.rejected;
  d.timestampFallbacks = ts.fallbacks;
  d.timestampRegressions = ts.regressions;
  d.timestampComparisons = ts.comparisons;
  d.sourcePreamble = std::move(preamble);
  return d;
}

// Builds the metadata from the aligned rows and the preamble. aligned.rows must not be empty,
// since front() and back() are read without a check; the parser returns a failure for that case
// before calling.
json::Value build_metadata(const MotionAlignmentResult& aligned, const SailLoggerAndroidPreamble& preamble,
                           std::string_view file_name) {
  // A missing coordinate is written as a JSON null, so the firstLat and firstLon keys are present
  // either way.
  auto number_or_null = [](const std::optional<double>& v) { return v ? json::Value(*v) : json::Value(); };
  const MotionAlignmentRow& first = aligned.rows.front();
  json::Object meta;
  meta.insert("fileSource", "SailLogger Android");
  meta.insert("headerTitle", default_log_title());
  meta.insert("logName", default_log_title());
  meta.insert("timeZone", "UTC");
  meta.insert("originalFileName", file_name);
  meta.insert("metadataSchemaVersion", 1u);
  meta.insert("isSailLoggerAndroidCsv", true);
  meta.insert("csvProviderId", "saillogger-android-csv");
  meta.insert("csvFormatId", "saillogger_android");
  meta.insert("sourceFormat", "saillogger_android_raw");
  // The time range comes from the rows that survived alignment, so it can be narrower than the
  // range of timestamps in the source.
  meta.insert("firstTs", first.timestampMs);
  meta.insert("lastTs", aligned.rows.back().timestampMs);
  meta.insert("firstLat", number_or_null(first.latitude));
  meta.insert("firstLon", number_or_null(first.longitude));
  // The preamble values are left out when absent, not written as null.
  if (preamble.team) meta.insert("teamName", *preamble.team);
  if (preamble.sailingClass) meta.insert("sailingClass", *preamble.sailingClass);
  // The text goes through parse_positive_boat_number, and boatNumber is omitted both when the
  // preamble has no boatno and when the text yields no number. The original text still appears in
  // the diagnostics.
  if (auto number = preamble.boatNo ? parse_positive_boat_number(*preamble.boatNo) : std::nullopt) {
    meta.insert("boatNumber", *number);
  }
  return json::Value(std::move(meta));
}

}  // namespace

// Defines how the preamble appears inside the diagnostics. The member sailingClass is written
// there as "class", while build_metadata uses the key "sailingClass" for the same value.
const json::RecordSpec& SailLoggerAndroidPreamble::json_record() {
  using json::field;
  using R = SailLoggerAndroidPreamble;
  static const json::RecordSpec record_spec("SailLoggerAndroidPreamble", {
      field("source", &R::source),
      field("interval", &R::interval),
      field("device", &R::device),
      field("android", &R::android),
      field("team", &R::team),
      field("boatNo", &R::boatNo),
      field("class", &R::sailingClass),
  });
  return record_spec;
}

// Gives the zero-based position of the first cell equal to name, so a duplicate column further
// right is ignored. The match is exact, which is why the header must already be normalized: in
// {"timestamp", "latitude"}, "latitude" gives 1.
Result<std::size_t> find_saillogger_android_column(std::span<const std::string> normalized_header,
                                                   std::string_view name) {
  auto it = std::find(normalized_header.begin(), normalized_header.end(), name);
  if (it == normalized_header.end()) return fail("SailLogger Android missing " + std::string(name) + " column.");
  return static_cast<std::size_t>(it - normalized_header.begin());
}

// The reader collects a locked format and counters as it goes, so each import needs a fresh one.
CsvTimestampReader start_saillogger_android_timestamp_reader() { return CsvTimestampReader(csv_timestamp_candidates({})); }

Result<CanonicalImportRecord> parse_saillogger_android_csv(std::span<const std::uint8_t> bytes,
                                                           std::string_view file_name,
                                                           std::optional<json::Value> metadata_patch) {
  if (bytes.empty()) return fail("SailLogger Android import bytes are empty.");
  const CsvText text = decode_device_csv_text(bytes);
  // These are views, so text has to outlive every use of lines, down to the end of the row loop.
  const std::span<const std::string_view> lines = text.lines;
  const std::optional<std::size_t> header_index = find_csv_header_line(lines);
  if (!header_index) return fail("SailLogger Android CSV header row not found.");
  SailLoggerAndroidPreamble preamble = read_preamble(lines.first(*header_index));
  // An absent source compares unequal to the marker, so a missing entry and a different one fail
  // alike. The key may be in any case, but the value must match in case too.
  if (preamble.source != kMarker) {
    return fail("CSV is not SailLogger Android: exact #Source:SailLoggerRaw marker is required.");
  }

  const std::string_view header_line = lines[*header_index];
  // Chosen from the header line alone and then used for every data row.
  const char32_t delimiter = choose_line_delimiter(header_line, kAndroidDelimiterCandidates);
  std::vector<std::string> header = split_delimited_line(header_line, delimiter);
  // Renamed in place, so a position in header is still the position of the cell in a data row.
  for (std::string& cell : header) cell = canonical_track_header(cell);
  for (std::string_view name : kRequiredColumns) {
    // Checks the whole signature first, so a foreign CSV gets one message about its format. The
    // loop below then turns the names into positions.
    if (std::find(header.begin(), header.end(), name) == header.end()) {
      return fail("CSV is not SailLogger Android: missing timestamp/GPS/SOG/COG/heel/pitch signature.");
    }
  }
  std::size_t column[std::size(kRequiredColumns)] = {};
  for (std::size_t i = 0; i < std::size(kRequiredColumns); ++i) {
    auto found = find_saillogger_android_column(header, kRequiredColumns[i]);
    if (!found.ok()) return std::move(found).failure();
    column[i] = *found;
  }
  // Unpacked by place, so the number and order of these names must match kRequiredColumns.
  const auto [ts_col, lat_col, lon_col, sog_col, cog_col, heel_col, pitch_col] = column;

  CsvTimestampReader timestamps = start_saillogger_android_timestamp_reader();
  ReaderCounts counts;
  std::vector<MotionAlignmentRow> rows;
  std::vector<std::string> cells;
  // A row that ends early gives an empty view for its missing cells, which then count as blank.
  // The view points into cells and is valid only until the next line is split.
  auto cell_at = [&cells](std::size_t i) -> std::string_view { return i < cells.size() ? cells[i] : std::string_view(); };
  for (std::size_t li = *header_index + 1; li < lines.size(); ++li) {
    const std::string_view trimmed = bw::trim(lines[li]);
    // Blank lines and '#' comments are passed over before counting, so they are not part of
    // sourceDataRows.
    if (trimmed.empty() || trimmed.front() == '#') continue;
    saturating_bump(counts.sourceDataRows);
    // Splits the untrimmed line, because trimming could remove leading tabs from a tab-separated
    // row and shift its cells to the left. The cells vector is reused from row to row.
    split_delimited_line_into(lines[li], delimiter, cells);
    // A row too short to hold a timestamp does not reach the reader. It raises
    // droppedTimestampRows but not the reader's own rejected count, so the two can differ.
    std::optional<std::int64_t> time = ts_col < cells.size() ? timestamps.read(cells[ts_col]) : std::nullopt;
    if (!time) {
      saturating_bump(counts.droppedTimestampRows);
      continue;
    }
    MotionAlignmentRow row;
    const std::string_view lat_text = bw::trim(cell_at(lat_col));
    const std::string_view lon_text = bw::trim(cell_at(lon_col));
    row.latitude = parse_finite_number_cell(lat_text);
    row.longitude = parse_finite_number_cell(lon_text);
    row.sog = parse_finite_number_cell(cell_at(sog_col));
    row.cog = parse_finite_number_cell(cell_at(cog_col));
    row.heel = parse_finite_number_cell(cell_at(heel_col));
    row.pitch = parse_finite_number_cell(cell_at(pitch_col));
    // Looks at the text, not the parsed numbers, so that a blank position can be told from an
    // unreadable one: "abc" gives no latitude, yet counts as position text.
    const bool gps_text = !lat_text.empty() || !lon_text.empty();
    const bool motion = row.heel || row.pitch;
    // The limits are inclusive: latitude 90 passes and 90.5 fails. The exact pair 0, 0 is treated
    // as no fix, while 0, 5 is accepted.
    const bool valid_fix = row.latitude && row.longitude && std::fabs(*row.latitude) <= 90.0 &&
                           std::fabs(*row.longitude) <= 180.0 && !(*row.latitude == 0.0 && *row.longitude == 0.0);
    if (valid_fix) {
      saturating_bump(counts.sourceGpsRows);
    } else if (gps_text) {
      // The row is counted but not dropped: it goes on to the alignment with whatever coordinates
      // were parsed, so its heel and pitch are still available there.
      saturating_bump(counts.invalidGpsSourceRows);
    } else if (!motion) {
      // Reached when both position cells are blank and there is neither heel nor pitch. Speed or
      // course alone does not keep a row.
      saturating_bump(counts.droppedNoMeasurementRows);
      continue;
    }
    if (motion) saturating_bump(counts.sourceMotionRows);
    // Set before push_back, so it equals the row's own position in rows. It counts kept rows and
    // is not a line number in the source.
    row.sourceIndex = rows.size();
    row.timestampMs = *time;
    rows.push_back(row);
  }

  // rows is moved from here and must not be read afterwards; aligned holds the result.
  MotionAlignmentResult aligned = align_motion_samples(std::move(rows), kSailLoggerAndroidSmoothingWindowMs,
                                                       kSailLoggerAndroidMaxInterpolationGapMs);
  // Later steps rely on at least one row, above all build_metadata. The message gives the reader's
  // counts, to show whether positions or motion values were lacking.
  if (aligned.rows.empty()) {
    return fail("SailLogger Android has no valid aligned rows: GPS anchors=" + std::to_string(counts.sourceGpsRows) +
                ", motion rows=" + std::to_string(counts.sourceMotionRows) +
                ", invalid GPS rows=" + std::to_string(counts.invalidGpsSourceRows) + ".");
  }

  const std::size_t n = aligned.rows.size();
  CanonicalImportRecord record;
  {
    // The three buffers live only in this block, so they are released before the channels are
    // built.
    std::vector<double> times(n), lats(n), lons(n);
    for (std::size_t i = 0; i < n; ++i) {
      const MotionAlignmentRow& r = aligned.rows[i];
      times[i] = static_cast<double>(r.timestampMs);
      // A missing coordinate becomes the absent marker value, which keeps the three core columns
      // at the same length n.
      lats[i] = r.latitude.value_or(absent_f64());
      lons[i] = r.longitude.value_or(absent_f64());
    }
    record.coreColumns.ts = encode_f64_column_bytes(times);
    record.coreColumns.lat = encode_f64_column_bytes(lats);
    record.coreColumns.lon = encode_f64_column_bytes(lons);
  }
  // One buffer serves all four channels. Each call overwrites all n entries, so no value carries
  // over from the channel before.
  std::vector<std::optional<double>> channel(n);
  auto add_channel = [&](const char* key, std::optional<double> MotionAlignmentRow::*field) {
    for (std::size_t i = 0; i < n; ++i) channel[i] = aligned.rows[i].*field;
    add_optional_float32_value_column(key, channel, record.schemaColumns, record.valueColumns);
  };
  add_channel("sog", &MotionAlignmentRow::sog);
  add_channel("cog", &MotionAlignmentRow::cog);
  add_channel("heel", &MotionAlignmentRow::heel);
  add_channel("pitch", &MotionAlignmentRow::pitch);

  // Must come before the diagnostics are built, because the preamble is moved away there. Without
  // a patch, a null value is merged instead.
  record.meta = merge_json_object(build_metadata(aligned, preamble, file_name),
                                  metadata_patch ? std::move(*metadata_patch) : json::Value());
  // The delimiter comes from the three ASCII candidates, so narrowing it to one char loses
  // nothing.
  std::string delimiter_text(1, static_cast<char>(delimiter));
  record.diagnostics = json::contract_to_value(
      build_diagnostics(counts, aligned, timestamps, *header_index, std::move(delimiter_text), std::move(preamble)));
  record.rowCount = static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX));
  return record;
}

}  // namespace bw::core
