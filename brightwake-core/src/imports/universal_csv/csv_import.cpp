// Universal CSV import: mapping checks, one pass over the rows, derived speed and course, hand-off to
// the telemetry row finisher.
#include "brightwake/core/imports/universal_csv/csv_import.h"

#include <algorithm>
#include <cmath>

#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/imports/telemetry_rows.h"
#include "brightwake/core/imports/universal_csv/csv_binding.h"
#include "brightwake/core/imports/universal_csv/csv_field.h"
#include "brightwake/core/imports/universal_csv/csv_text.h"
#include "brightwake/core/imports/universal_csv/csv_time.h"
#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/geodesy.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

constexpr const char* kOtherSourceOrVersion = "CSV mapping belongs to another source or version.";
// Step added to time-of-day readings each time the clock wraps past midnight. A drop of more than
// half of it counts as a wrap; a smaller drop counts as the clock moving backwards.
constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kHalfDayMs = 43'200'000;
// The step and course limits are written out again as literals in csvDerivedMotionPolicy at the
// end of the import, so a change here must be repeated there.
constexpr double kMaxStepSeconds = 30.0;
constexpr double kMaxSpeedMps = 80.0;
constexpr double kMinCourseMetres = 3.0;
// 3600 seconds per hour divided by 1852 metres per nautical mile.
constexpr double kKnotsPerMps = 1.9438444924406;

std::optional<std::size_t> non_negative_index(const json::Value& v) {
  if (!v.is_unsigned()) return std::nullopt;
  // The clamp matters where size_t is narrower than 64 bits: a huge index becomes SIZE_MAX and so
  // lies past the last row, rather than wrapping to a small valid one.
  return static_cast<std::size_t>(std::min<std::uint64_t>(v.as_unsigned(), SIZE_MAX));
}

// Expects a name that has already been through clean_csv_header; a raw header with other case or
// spacing may not match.
bool is_identity_column(std::string_view cleaned) {
  static constexpr std::string_view kNames[] = {"boat", "mmsi", "boatid", "boat_id", "trackid", "track_id", "boat_name"};
  return std::find(std::begin(kNames), std::end(kNames), cleaned) != std::end(kNames);
}

// True when no cell holds an ASCII digit (other Unicode digits do not count), also for no cells.
bool texts_without_ascii_digit(std::span<const std::string_view> row) {
  return std::none_of(row.begin(), row.end(), [](std::string_view cell) {
    return std::any_of(cell.begin(), cell.end(), [](char c) { return c >= '0' && c <= '9'; });
  });
}

// Also true for a row with no cells.
bool all_blank(std::span<const std::string_view> row) {
  return std::all_of(row.begin(), row.end(), [](std::string_view cell) { return trim(cell).empty(); });
}

std::string bearing_reference(const json::Value& field, std::string_view when_not_text) {
  const json::Value& reference = csv_member(field, "reference");
  return reference.is_string() ? reference.as_string() : std::string(when_not_text);
}

json::Value bearing_source_metadata(const json::Value& optional) {
  const json::Value& cog = csv_member(optional, "cog");
  const json::Value& heading = csv_member(optional, "heading");
  json::Array values;
  // With no cog field mapped, the cog in the log is the bearing derived from positions, which is
  // relative to true north. A mapped field that does not state its reference stays "unknown".
  // Heading is never derived, so it has no "true" fallback.
  values.emplace_back(json::make_object({{"key", "cog"}, {"reference", bearing_reference(cog, cog.is_null() ? "true" : "unknown")}}));
  values.emplace_back(json::make_object({{"key", "heading"}, {"reference", bearing_reference(heading, "unknown")}}));
  return json::make_object({{"contractName", "BrightwakeBearingSourceMetadata"},
                            {"contractVersion", std::uint64_t{1}},
                            {"values", std::move(values)}});
}

// One optional angle channel of the mapping, read once.
struct OptionalField {
  std::string name;
  CsvAngleField field;
  bool bearing = false;
  bool attitude = false;
  bool unknown_reference = false;
  bool negated = false;

  OptionalField(std::string field_name, const json::Value& field_mapping)
      : name(std::move(field_name)), field(field_mapping) {
    bearing = name == "cog" || name == "heading";
    attitude = name == "heel" || name == "pitch";
    const json::Value& reference = csv_member(field_mapping, "reference");
    // Only a reference given as text can be unknown; a missing one is accepted here and reported
    // as "unknown" in the metadata.
    unknown_reference = bearing && reference.is_string() && reference.as_string() != "magnetic" &&
                        reference.as_string() != "unknown" && reference.as_string() != "true";
    const json::Value& sign = csv_member(field_mapping, "sign");
    negated = sign.is_signed() && sign.as_signed() == -1;
  }
};

// Reads one optional angle channel of a row into `value` (left empty when the row has none); a failure
// message ends the import.
std::optional<std::string> read_optional_field(const OptionalField& entry, CsvCells row, std::optional<float>& out,
                                               std::string& scratch) {
  if (entry.field.cells.missing(row)) return std::nullopt;
  // Raised only once a row holds a value for the channel, so a bad reference on a column that
  // stays empty does not stop the import.
  if (entry.unknown_reference) return std::string("Unknown bearing reference.");
  const auto raw = entry.field.cells.text(row, scratch);
  // Noted before field.read is handed the same scratch buffer. It decides whether a failed read is
  // an error (text was there but did not fit the format) or just an absent value.
  const bool has_raw_text = raw && !raw->empty();
  auto value = entry.field.read(row, scratch);
  if (!value) {
    if (has_raw_text) return "CSV " + entry.name + " value does not match its selected angular format.";
    return std::nullopt;
  }
  // Negated before normalising, so a bearing still ends up in range: 90 becomes -90 and then 270.
  // A heel of 12 simply becomes -12.
  if (entry.negated) *value = -*value;
  if (entry.bearing) {
    *value = norm360(*value);  // never 360
  } else if (entry.attitude) {
    // Written as a negated comparison so that NaN is refused too.
    if (!(std::fabs(*value) <= 180.0)) return entry.name + " is outside an attitude angle range.";
  } else {
    return std::string("Unknown optional sailing field.");
  }
  out = static_cast<float>(*value);
  return std::nullopt;
}

// A position field's reading, taking the number the row already read for a single "degrees" cell.
std::optional<double> read_position(const CsvAngleField& field, const CsvNumberedCells& row, std::string& scratch) {
  // Other formats, and fields made of several cells, need the field's own parser; the row's ready
  // number is only good for one plain degrees cell.
  if (field.format == CsvAngleFormat::degrees && field.cells.columns.size() == 1) {
    const std::size_t column = field.cells.columns.front();
    // A row too short to reach the column reads as no value, the same as a cell that is not a
    // number.
    if (column >= row.cells.size() || row.readsAsNumber[column] == 0) return std::nullopt;
    return row.numbers[column];
  }
  return field.read(row.cells, scratch);
}

// Whether the position field's cells are missing; a single cell that reads as a number never is.
bool position_missing(const CsvAngleField& field, const CsvNumberedCells& row) {
  if (field.cells.columns.size() == 1) {
    const std::size_t column = field.cells.columns.front();
    if (column < row.cells.size() && row.readsAsNumber[column] != 0) return false;
  }
  return field.cells.missing(row.cells);
}

// Value columns grown one accepted row at a time; a new column starts with no value in earlier rows.
class ValueColumns {
 public:
  // Finds or creates the column for a key. Indices stay valid as columns are added, so callers
  // keep them instead of looking the key up for each row. The search is linear.
  std::size_t column(std::string_view key) {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (columns_[i].first == key) return i;
    }
    // Back-filled for the rows already added, so all columns keep the same length as the row
    // count. If the first number turns up in the fourth accepted row, the vector starts with four
    // entries, the last of them waiting to be set through last().
    std::vector<float> column(rows_, absent_);
    column.reserve(expected_rows_);
    columns_.emplace_back(std::string(key), std::move(column));
    return columns_.size() - 1;
  }
  // Room for this many rows in every column, so that no column grows by copying.
  void expect_rows(std::size_t rows) { expected_rows_ = rows; }
  // Must run once for each accepted row before last() is used; cells nobody sets keep the absent
  // value.
  void add_row() {
    ++rows_;
    for (auto& c : columns_) c.second.push_back(absent_);
  }
  float& last(std::size_t column) { return columns_[column].second.back(); }
  std::vector<std::pair<std::string, std::vector<float>>> take() { return std::move(columns_); }

 private:
  std::vector<std::pair<std::string, std::vector<float>>> columns_;
  std::size_t rows_ = 0;
  std::size_t expected_rows_ = 0;
  // Callers test a cell with isnan to see whether it is still unset, so this has to remain a NaN.
  float absent_ = absent_f32();
};

}  // namespace

// Each identity column is judged by itself: the first usable cell is remembered, and a different
// one later means several tracks. Without an identity column the rows are not visited at all and
// the answer is false.
bool csv_has_several_tracks(std::span<const std::string> header, const CsvRowIndex& rows, std::size_t first_data_row) {
  struct IdentityColumn {
    std::size_t column;
    std::string own;
    std::optional<std::string> seen;
  };
  std::vector<IdentityColumn> identities;
  for (std::size_t c = 0; c < header.size(); ++c) {
    std::string own = clean_csv_header(header[c]);
    if (is_identity_column(own)) identities.push_back({c, std::move(own), std::nullopt});
  }
  if (identities.empty()) return false;
  bool several = false;
  rows.visit(first_data_row, [&](std::span<const std::string_view> cells, std::size_t) {
    for (IdentityColumn& identity : identities) {
      if (identity.column >= cells.size()) continue;
      const std::string_view cell = cells[identity.column];
      // Blank cells carry no identity, and a cell that repeats its own column name comes from a
      // header line repeated among the data; neither may count as a second track.
      if (trim(cell).empty() || clean_csv_header(cell) == identity.own) continue;
      if (!identity.seen) identity.seen = std::string(cell);
      else if (*identity.seen != cell) several = true;
    }
    // Ends the visit at the first conflict, since more rows cannot change the answer.
    return !several;
  });
  return several;
}

namespace {

// The import after its first checks; `table` is the detection of `bytes`, or none when it is still to run.
Result<CanonicalImportRecord> import_checked(std::span<const std::uint8_t> bytes, std::optional<CsvTableLayout> table,
                                             std::string_view source_fingerprint, std::string_view file_name,
                                             std::optional<std::int64_t> source_modified_ms, json::Value mapping,
                                             std::optional<json::Value> metadata_patch);

// Anchor fill, contract version and source fingerprint: the checks that come before the table.
std::optional<std::string> check_mapping_source(json::Value& mapping, std::string_view source_fingerprint,
                                                std::optional<std::int64_t> source_modified_ms) {
  // Works on the caller's mapping in place, before references into it are taken below. The
  // anchored mapping is also what is later stored as csvMapping.
  fill_csv_time_anchor(mapping, source_modified_ms);
  const json::Value& version = csv_member(mapping, "contractVersion");
  const json::Value& source = csv_member(mapping, "sourceFingerprint");
  // The type tests come first so that as_unsigned and as_string are only called on values of that
  // type.
  if (!version.is_unsigned() || version.as_unsigned() != 1 || !source.is_string() ||
      source.as_string() != source_fingerprint) {
    return std::string(kOtherSourceOrVersion);
  }
  return std::nullopt;
}

}  // namespace

// Computes the fingerprint from the bytes and leaves table detection to import_checked, so a
// mapping made for another source is turned away before the text is parsed.
Result<CanonicalImportRecord> import_universal_csv_with_mapping(std::span<const std::uint8_t> bytes,
                                                                std::string_view file_name,
                                                                std::optional<std::int64_t> source_modified_ms,
                                                                json::Value mapping,
                                                                std::optional<json::Value> metadata_patch) {
  const std::string source_fingerprint = csv_source_fingerprint(bytes);
  if (auto message = check_mapping_source(mapping, source_fingerprint, source_modified_ms)) return fail(std::move(*message));
  return import_checked(bytes, std::nullopt, source_fingerprint, file_name, source_modified_ms, std::move(mapping),
                        std::move(metadata_patch));
}

// For callers that have already run the detection. The table and the fingerprint are taken as
// given and not computed again, so both must come from these same bytes.
Result<CanonicalImportRecord> import_universal_csv_table_with_mapping(std::span<const std::uint8_t> bytes,
                                                                      CsvTableLayout table,
                                                                      std::string_view source_fingerprint,
                                                                      std::string_view file_name,
                                                                      std::optional<std::int64_t> source_modified_ms,
                                                                      json::Value mapping,
                                                                      std::optional<json::Value> metadata_patch) {
  if (auto message = check_mapping_source(mapping, source_fingerprint, source_modified_ms)) return fail(std::move(*message));
  return import_checked(bytes, std::move(table), source_fingerprint, file_name, source_modified_ms, std::move(mapping),
                        std::move(metadata_patch));
}

namespace {

Result<CanonicalImportRecord> import_checked(std::span<const std::uint8_t> bytes, std::optional<CsvTableLayout> table,
                                             std::string_view source_fingerprint, std::string_view file_name,
                                             std::optional<std::int64_t> source_modified_ms, json::Value mapping,
                                             std::optional<json::Value> metadata_patch) {
  if (!table) {
    auto detected = detect_csv_table_layout(bytes);
    if (!detected) return detected.failure();
    table = std::move(detected).value();
  }
  // Binding comes before the field references below are taken, and they stay in use through the
  // whole row pass; the mapping must not be changed or moved until that is over.
  if (auto bound = bind_csv_mapping_to_table(*table, source_fingerprint, mapping); !bound) return bound.failure();

  const json::Value& time_field = csv_member(mapping, "timestamp");
  const json::Value& lat_field = csv_member(mapping, "latitude");
  const json::Value& lon_field = csv_member(mapping, "longitude");
  const auto time_columns = csv_field_columns(time_field);
  const auto lat_columns = csv_field_columns(lat_field);
  const auto lon_columns = csv_field_columns(lon_field);
  // Keeping time apart from position is also what lets the row pass skip number reading for time
  // cells: a position column among them would lose the number that read_position relies on.
  const auto shares_time_column = [&](const std::vector<std::size_t>& columns) {
    return std::any_of(time_columns.begin(), time_columns.end(), [&](std::size_t c) {
      return std::find(columns.begin(), columns.end(), c) != columns.end();
    });
  };
  if (time_columns.empty() || lat_columns.empty() || lon_columns.empty() || shares_time_column(lat_columns) ||
      shares_time_column(lon_columns)) {
    return fail("Timestamp and position require separate source columns.");
  }
  // One shared column is allowed only when its text holds both components, as with "wkt-lat"
  // beside "wkt-lon". The latitude format must be one of the pair formats and the longitude format
  // must differ from it; "pair-lat" on both sides would read the same component twice.
  if (lat_columns == lon_columns) {
    const json::Value& lat_format = csv_member(lat_field, "format");
    const bool pair_format = lat_format.is_string() &&
                             (lat_format.as_string() == "wkt-lat" || lat_format.as_string() == "wkt-lon" ||
                              lat_format.as_string() == "pair-lat" || lat_format.as_string() == "pair-lon");
    if (!pair_format || lat_format == csv_member(lon_field, "format")) {
      return fail("Latitude and longitude require distinct components.");
    }
  }

  // The detection decoded these very bytes; its row index is this split when the delimiters agree.
  const json::Value& delimiter = csv_member(mapping, "delimiter");
  if (!delimiter.is_string() || delimiter.as_string().empty()) return fail("CSV delimiter missing.");
  // The first character, whole even when it takes several UTF-8 bytes.
  const std::string& delimiter_text = delimiter.as_string();
  std::size_t delimiter_len = 1;
  // UTF-8 continuation bytes have the form 10xxxxxx. For the two bytes C2 A7, A7 & C0 is 80, so
  // the length becomes 2; a plain comma stays at 1.
  while (delimiter_len < delimiter_text.size() && (static_cast<unsigned char>(delimiter_text[delimiter_len]) & 0xC0) == 0x80) {
    ++delimiter_len;
  }
  CsvRowIndex rows;
  // Detection works with a one-byte delimiter, so a longer one always needs a new split of the
  // decoded text.
  if (delimiter_len == 1 && delimiter_text[0] == table->delimiter) {
    rows = std::move(table->rows);
  } else {
    auto indexed = index_universal_csv_rows(table->decoded.view(), std::string_view(delimiter_text.data(), delimiter_len));
    if (!indexed) return indexed.failure();
    rows = std::move(indexed).value();
  }

  const auto header_row = non_negative_index(csv_member(mapping, "headerRow"));
  // A header index past the last row is treated as no header, which also turns off the track check
  // and the skipping of repeated headers.
  const bool header_exists = header_row && *header_row < rows.size();
  const CsvRow header_cells = header_exists ? rows.row(*header_row) : CsvRow();
  const auto data_start = non_negative_index(csv_member(mapping, "dataStartRow"));
  // Runs before the missing data start is reported, so for a file with both problems the track
  // message wins. The 0 only serves this check.
  if (header_exists && csv_has_several_tracks(header_cells, rows, data_start.value_or(0))) {
    return fail("CSV contains multiple boats or tracks.");
  }
  if (!data_start) return fail("CSV data start missing.");

  std::vector<OptionalField> optional_fields;
  const json::Value& optional = csv_member(mapping, "optional");
  if (optional.is_object()) {
    for (const auto& [name, field] : optional.as_object()) optional_fields.emplace_back(name, field);
  }
  // What each cell of a row feeds: a mapped field (read by its reader), a value column, or a value
  // column still to be made when the cell first holds a number.
  constexpr std::size_t kMappedCell = SIZE_MAX;
  constexpr std::size_t kNoColumnYet = SIZE_MAX - 1;
  std::vector<std::size_t> cell_columns(kCsvMaxRowCells + 1, kNoColumnYet);
  // Cells of optional channels are not marked, so a plain number in one of them is kept twice:
  // converted under the channel name and raw under its source_column key.
  for (const auto* columns : {&time_columns, &lat_columns, &lon_columns}) {
    for (const std::size_t c : *columns) {
      if (c < cell_columns.size()) cell_columns[c] = kMappedCell;
    }
  }
  const CsvTimeField time_reader(time_field);
  const CsvAngleField lat_reader(lat_field);
  const CsvAngleField lon_reader(lon_field);
  const bool time_of_day = time_reader.format == CsvTimeFormat::time_only || time_reader.format == CsvTimeFormat::hhmmss;

  TelemetryColumns log;
  ValueColumns values;
  // A start past the end gives 0 instead of an unsigned wrap, which would ask reserve for an
  // enormous size.
  const std::size_t data_rows = *data_start < rows.size() ? rows.size() - *data_start : 0;
  log.times.reserve(data_rows);
  log.latitudes.reserve(data_rows);
  log.longitudes.reserve(data_rows);
  // Has to come before the first column is made, because the reservation happens at creation.
  values.expect_rows(data_rows);
  std::vector<std::size_t> optional_columns;
  // Made before any row, in the order of optional_fields, so index i means the same channel in
  // both vectors. These columns exist even if no row fills them.
  for (const OptionalField& entry : optional_fields) optional_columns.push_back(values.column(entry.name));
  std::optional<std::size_t> sog_column;
  std::optional<std::size_t> cog_column;
  std::uint64_t rejected = 0;
  std::uint64_t collisions = 0;
  std::optional<std::int64_t> previous_time;
  std::int64_t day_offset = 0;
  // False after a rejected row, so that speed and course are not derived across the gap it leaves.
  bool chain_intact = true;
  std::string scratch;
  std::optional<std::string> failure;

  // One data row; false (with `failure` set) ends the import.
  const auto read_row = [&](const CsvNumberedCells& numbered) -> bool {
    const std::span<const std::string_view> cells = numbered.cells;
    const CsvCells row(cells);
    // A row lacking its time or position is counted and passed over, unlike one whose cells are
    // filled but unreadable, which can end the import.
    if (time_reader.cells.missing(row) || position_missing(lat_reader, numbered) || position_missing(lon_reader, numbered)) {
      ++rejected;
      chain_intact = false;
      return true;
    }
    const auto converted = time_reader.read(row, source_modified_ms, scratch);
    const auto lat = read_position(lat_reader, numbered, scratch);
    const auto lon = read_position(lon_reader, numbered, scratch);
    const std::size_t accepted = log.times.size();
    if (!converted || !lat || !lon) {
      // Three kinds of unreadable row are harmless: a repeat of the header, a line without digits
      // before the first accepted row (such as a line of units), and a blank row. They are neither
      // counted as rejected nor do they break the chain.
      if ((header_exists && row == std::span<const std::string>(header_cells)) || (accepted == 0 && texts_without_ascii_digit(cells)) ||
          all_blank(cells)) {
        return true;
      }
      failure = "CSV row " + std::to_string(*data_start + accepted + rejected + 1) +
                " conflicts with the selected timestamp or position format.";
      return false;
    }
    if (std::fabs(*lat) > 90.0 || std::fabs(*lon) > 180.0) {
      failure = "CSV position is outside latitude/longitude limits.";
      return false;
    }

    std::int64_t t = *converted;
    if (time_of_day) {
      t += day_offset;
      // Example: 23:59:59 is 86,399,000 ms and the next row reads 00:00:01, or 1,000 ms. The drop
      // of 86,398,000 exceeds half a day, so the offset grows by 86,400,000 and t becomes
      // 86,401,000. Later rows get the offset above.
      if (previous_time && *previous_time - t > kHalfDayMs) {
        day_offset += kDayMs;
        t += kDayMs;
      }
    }
    // Equal times pass; they are counted as collisions and both rows are kept. From here on the
    // accepted times never decrease.
    if (previous_time && t < *previous_time) {
      failure = "CSV clock moves backwards. Resolve the clock reset or row ordering before import.";
      return false;
    }
    if (previous_time && t == *previous_time) ++collisions;
    previous_time = t;

    // Pairs with the push_back calls on log below: both happen once per accepted row, which keeps
    // value columns and times the same length. A failure in between ends the import, so a
    // half-added row is never handed on.
    values.add_row();
    for (std::size_t i = 0; i < optional_fields.size(); ++i) {
      std::optional<float> value;
      if (auto message = read_optional_field(optional_fields[i], row, value, scratch)) {
        failure = std::move(message);
        return false;
      }
      if (value) values.last(optional_columns[i]) = *value;
    }
    // Must precede the loop, which indexes cell_columns by cell and holds a reference into it.
    if (cells.size() > cell_columns.size()) cell_columns.resize(cells.size(), kNoColumnYet);
    for (std::size_t i = 0; i < cells.size(); ++i) {
      std::size_t& column = cell_columns[i];
      if (column == kMappedCell) continue;
      if (numbered.readsAsNumber[i] == 0) continue;
      const double number = numbered.numbers[i];
      // The column is made at the first number seen, so purely textual columns never appear in the
      // log. Keys count from 1: cell 0 becomes source_column_1.
      if (column == kNoColumnYet) column = values.column("source_column_" + std::to_string(i + 1));
      float& cell = values.last(column);
      if (std::isnan(cell)) cell = static_cast<float>(number);
    }
    const double ts = static_cast<double>(t);
    // The previous position is the back of log, so this has to run before the new row is pushed,
    // and never for the first row.
    if (chain_intact && accepted > 0) {
      const double dt = (ts - log.times.back()) / 1000.0;
      // The dt > 0 test keeps rows with equal times out of the division below.
      const auto d = dt > 0 && dt <= kMaxStepSeconds
                         ? haversine_distance_m(log.latitudes.back(), log.longitudes.back(), *lat, *lon)
                         : std::nullopt;
      // A step faster than the limit is taken as a position jump and yields neither speed nor
      // course, though the row itself is kept.
      if (d && *d / dt <= kMaxSpeedMps) {
        if (!sog_column) sog_column = values.column("sog");
        float& sog = values.last(*sog_column);
        if (std::isnan(sog)) sog = static_cast<float>(*d / dt * kKnotsPerMps);
        // Over very short distances the bearing says little about the course. A move of 2 m in 1 s
        // gives a sog of about 3.89 knots but no cog; 10 m in 2 s gives about 9.72 knots and a
        // course.
        if (*d >= kMinCourseMetres) {
          if (const auto bearing = initial_bearing_deg(log.latitudes.back(), log.longitudes.back(), *lat, *lon)) {
            if (!cog_column) cog_column = values.column("cog");
            float& cog = values.last(*cog_column);
            // A course read from the mapped field wins; the derived one only fills rows where it
            // is absent.
            if (std::isnan(cog)) cog = static_cast<float>(*bearing);
          }
        }
      }
    }
    log.times.push_back(ts);
    log.latitudes.push_back(*lat);
    log.longitudes.push_back(*lon);
    chain_intact = true;
    return true;
  };
  // The time cells are read by the time field alone.
  std::vector<std::uint8_t> unread_cells;
  for (const std::size_t c : time_columns) {
    if (c <= kCsvMaxRowCells + 1) {
      if (unread_cells.size() <= c) unread_cells.resize(c + 1, 0);
      unread_cells[c] = 1;
    }
  }
  rows.visit_numbered(*data_start, unread_cells, read_row);
  // Checked first, because rows accepted before the failure are still in log and must not be
  // returned as a partial import.
  if (failure) return fail(std::move(*failure));
  if (log.times.empty()) return fail("CSV contains no usable rows under the selected interpretation.");

  // Without a headerRow the first row supplies the names. With a headerRow past the end, both name
  // lists stay null.
  const std::size_t names_row = header_row.value_or(0);
  json::Value source_columns;
  json::Value source_field_names;
  if (names_row < rows.size()) {
    const CsvRow names_cells = header_exists && names_row == *header_row ? header_cells : rows.row(names_row);
    json::Array columns;
    json::Array names;
    for (std::size_t i = 0; i < names_cells.size(); ++i) {
      const std::string& name = names_cells[i];
      columns.emplace_back(name);
      // The key is built exactly as for the value columns in the row pass, which is how a reader
      // of the log finds the original name of a column.
      names.emplace_back(json::make_object({{"key", "source_column_" + std::to_string(i + 1)}, {"name", name}}));
    }
    source_columns = std::move(columns);
    source_field_names = std::move(names);
  }
  json::Object meta;
  // Reads through a reference into mapping, so it has to come before mapping is moved into
  // csvMapping further down.
  meta.insert("bearingSourceMetadata", bearing_source_metadata(optional));
  meta.insert("csvAssumedSourceTime", source_modified_ms ? json::Value(*source_modified_ms) : json::Value());
  // Lists what the import is able to derive; it is the same even when no row produced a speed or
  // course.
  meta.insert("csvDerivedFields", json::Array{json::Value("sog"), json::Value("cog")});
  meta.insert("csvDerivedMotionPolicy",
              json::make_object({{"maxGapSeconds", std::uint64_t{30}}, {"minCourseMovementMeters", std::uint64_t{3}}}));
  meta.insert("csvSourceColumns", std::move(source_columns));
  meta.insert("csvSourceFieldNames", std::move(source_field_names));
  meta.insert("timeZone", "UTC");
  meta.insert("csvMapping", std::move(mapping));
  json::Object diagnostics;
  diagnostics.insert("rejectedRows", rejected);
  diagnostics.insert("timestampCollisions", collisions);
  // The text and its row index are done with before the log is built.
  rows = CsvRowIndex();
  table.reset();
  log.values = values.take();
  return build_log_from_telemetry_columns(kUniversalCsvProviderId, file_name, "Universal CSV", std::move(log),
                                          json::Value(std::move(meta)), json::Value(std::move(diagnostics)),
                                          std::move(metadata_patch));
}

}  // namespace

}  // namespace bw::core
