// SailLogger2 CSV: a strict, versioned text format. Every preamble key is required, the header is
// exact, and the first bad line fails the import with its line number; rows stay in file order.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "brightwake/core/imports/csv/csv_frame.h"
#include "brightwake/core/imports/csv/csv_providers.h"
#include "brightwake/core/imports/csv/csv_records.h"
#include "brightwake/core/imports/csv/dialect_cells.h"
#include "brightwake/core/imports/json_patch.h"
#include "brightwake/core/imports/xml_scan.h"
#include "brightwake/core/metadata/display_identity.h"
#include "brightwake/core/numeric/datetime_text.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Checks a SailLogger2 file line by line and builds the import record itself, without the shared
// CSV finalizer. parse_saillogger2_csv validates the text, the preamble and the header in turn,
// then reads the rows into parallel columns of times, positions and values. A row is appended to
// all columns or the whole import fails, so the columns have equal length when they are encoded.
// The metadata and diagnostics are built last, from the checked preamble and the row counts.
constexpr std::string_view kBaseHeader[] = {"timestamp_utc", "latitude", "longitude", "altitude", "sog",
                                            "cog",           "heading",  "heel",      "pitch",    "position_source"};
constexpr std::string_view kAccuracyColumn = "gps_accuracy";
// Value columns read from cells 3 to 8, in this order.
constexpr std::string_view kValueColumns[] = {"altitude", "sog", "cog", "heading", "heel", "pitch"};

// The line number counts from 1, while the row loop's index counts from 0; callers pass l + 1.
std::string line_message(std::size_t line, std::string_view rest) {
  return "SailLogger2 CSV line " + std::to_string(line) + " " + std::string(rest);
}

// Digits with an optional leading "+"; nothing beyond `max`.
template <class T>
std::optional<T> parse_unsigned_text(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // Refuses signs, spaces and decimal points before parsing, so "-1" and "10.0" give no value.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  T value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The type sets the limit: "256" is out of range for an 8-bit value and gives nothing instead of
  // wrapping to 0.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Both coordinates must be present and in range, with the limits 90 and 180 included. The exact
// pair 0, 0 is refused, but 0, 5 is accepted.
bool valid_saillogger_position(std::optional<double> lat, std::optional<double> lon) {
  return lat && lon && std::fabs(*lat) <= 90.0 && std::fabs(*lon) <= 180.0 && !(*lat == 0.0 && *lon == 0.0);
}

// Built from kBaseHeader, so the error message stays in step with the check.
std::string header_text() {
  std::string out;
  for (std::string_view name : kBaseHeader) {
    if (!out.empty()) out.push_back(',');
    out += name;
  }
  return out;
}

}  // namespace

Result<CanonicalImportRecord> parse_saillogger2_csv(CsvBytes bytes, std::string_view file_name, CsvPatch patch) {
  if (bytes.empty()) return fail("SailLogger2 CSV import bytes are empty.");
  // The text is copied because the byte order mark is cut from it. The lines are views into this
  // string, so it must not change after the split.
  std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto valid = bw::validate_utf8(text); !valid.ok()) return fail("SailLogger2 CSV must be UTF-8 text: " + valid.error());
  strip_byte_order_mark(text);
  const std::vector<std::string_view> lines = split_text_lines(text);
  auto header = find_csv_header_line(lines);
  if (!header) return fail("SailLogger2 CSV header row not found.");
  // The header index limits the reading to the lines above it.
  const HashPreamble p = read_hash_preamble(lines, *header);

  auto require = [](const std::optional<std::string>& value, std::string_view key) {
    return require_saillogger2_metadata(value, key);
  };
  // Type and version are tested before the other keys, so a file of another kind is told so
  // instead of being blamed for a missing SessionID. From here on, the first failing key decides
  // the message.
  auto type = require(p.type, "Type");
  if (!type.ok()) return std::move(type).failure();
  if (*type != "SailLogger2") return fail("CSV is not SailLogger2: exact #Type:SailLogger2 metadata is required.");
  auto version = require(p.formatVersion, "FormatVersion");
  if (!version.ok()) return std::move(version).failure();
  if (*version != "1") {
    return fail("SailLogger2 CSV FormatVersion " + *version + " is unsupported; supported version is 1.");
  }
  auto session = require(p.sessionId, "SessionID");
  if (!session.ok()) return std::move(session).failure();
  auto team = require(p.team, "Team");
  if (!team.ok()) return std::move(team).failure();
  auto boat = require(p.boatNo, "BoatNo");
  if (!boat.ok()) return std::move(boat).failure();
  auto sailing_class = require(p.sailingClass, "Class");
  if (!sailing_class.ok()) return std::move(sailing_class).failure();
  auto start_text = require(p.startTime, "StartTime");
  if (!start_text.ok()) return std::move(start_text).failure();
  auto start_ms = parse_saillogger2_utc_timestamp(*start_text, "StartTime");
  if (!start_ms.ok()) return std::move(start_ms).failure();
  auto hz_text = require(p.loggingHz, "LoggingHz");
  if (!hz_text.ok()) return std::move(hz_text).failure();
  // "+10" is read as 10, while "10.5" fails.
  const auto hz = parse_unsigned_text<std::uint32_t>(*hz_text);
  if (!hz) return fail("SailLogger2 CSV LoggingHz must be a positive integer: " + *hz_text);
  // Zero passes the digit parser, so it needs a test of its own.
  if (*hz == 0) return fail("SailLogger2 CSV LoggingHz must be a positive integer.");
  auto interpolation = require(p.interpolation, "Interpolation");
  if (!interpolation.ok()) return std::move(interpolation).failure();
  auto platform = require(p.platform, "Platform");
  if (!platform.ok()) return std::move(platform).failure();
  auto app_version = require(p.appVersion, "AppVersion");
  if (!app_version.ok()) return std::move(app_version).failure();

  const std::vector<std::string> header_cells = split_delimited_line(lines[*header], U',');
  const bool with_accuracy = header_cells.size() == std::size(kBaseHeader) + 1 && header_cells.back() == kAccuracyColumn;
  // The size is tested first because std::equal reads ten header cells without knowing where they
  // end. Names must match in spelling, case and order.
  if (!(header_cells.size() == std::size(kBaseHeader) || with_accuracy) ||
      !std::equal(std::begin(kBaseHeader), std::end(kBaseHeader), header_cells.begin())) {
    return fail("SailLogger2 CSV header must exactly be: " + header_text() + "; FormatVersion 1 also permits " +
                std::string(kAccuracyColumn) + " as the single trailing column.");
  }

  const std::size_t width = header_cells.size();
  std::vector<double> times, lats, lons;
  // The three leading cells go to times, lats and lons. A width of 10 leaves 7 value columns: 0 to
  // 5 follow kValueColumns and 6 holds the position source. A width of 11 adds column 7 for the
  // accuracy.
  std::vector<std::vector<float>> values(width - 3);
  std::uint32_t source_counts[3] = {0, 0, 0};
  std::vector<std::string> cells;
  for (std::size_t l = *header + 1; l < lines.size(); ++l) {
    const std::size_t line_no = l + 1;
    const std::string_view trimmed = bw::trim(lines[l]);
    if (trimmed.empty()) continue;
    // Blank lines may stand between rows, but a preamble line may not.
    if (trimmed.front() == '#') return fail(line_message(line_no, "contains metadata after the data header."));
    split_delimited_line_into(lines[l], U',', cells);
    // The fixed cell indexes below, up to 9 or 10, rely on this exact width.
    if (cells.size() != width) {
      return fail(line_message(line_no, "must contain exactly " + std::to_string(width) + " fields; found " +
                                            std::to_string(cells.size()) + "."));
    }
    auto time = parse_saillogger2_utc_timestamp(cells[0], "line " + std::to_string(line_no) + " timestamp_utc");
    if (!time.ok()) return std::move(time).failure();
    const std::string_view lat_cell = bw::trim(cells[1]), lon_cell = bw::trim(cells[2]);
    const auto lat = parse_finite_number_cell(lat_cell), lon = parse_finite_number_cell(lon_cell);
    // The parser gives no value for both empty and unreadable text, so the cell itself is checked:
    // an empty one may pass here, "abc" may not.
    if ((!lat_cell.empty() && !lat) || (!lon_cell.empty() && !lon)) {
      return fail(line_message(line_no, "latitude and longitude must be finite numbers or empty."));
    }
    const auto source = parse_unsigned_text<std::uint8_t>(bw::trim(cells[9]));
    // The limit of 2 also keeps the later index into source_counts inside its three entries.
    if (!source || *source > 2) return fail(line_message(line_no, "position_source must be 0, 1, or 2."));
    // Source 0 stands for a row without a position, so even one filled coordinate is an error.
    if (*source == 0 && (!lat_cell.empty() || !lon_cell.empty())) {
      return fail(line_message(line_no, "must leave latitude and longitude empty when position_source is 0."));
    }
    if (*source != 0 && !valid_saillogger_position(lat, lon)) {
      return fail(line_message(line_no, "requires valid latitude and longitude when position_source is " +
                                            std::to_string(*source) + "."));
    }
    // A double holds whole milliseconds exactly up to 2 to the power of 53, far beyond present-day
    // timestamps.
    times.push_back(static_cast<double>(*time));
    // Rows without a position still add an entry to both columns, which keeps them aligned with
    // times.
    lats.push_back(lat.value_or(absent_f64()));
    lons.push_back(lon.value_or(absent_f64()));
    for (std::size_t c = 0; c < std::size(kValueColumns); ++c) {
      // Takes the index l, not line_no. With c = 0 it reads cell 3, the altitude, and with c = 5
      // cell 8, the pitch.
      auto v = read_saillogger2_float_cell(cells, l, 3 + c, kValueColumns[c]);
      if (!v.ok()) return std::move(v).failure();
      values[c].push_back(*v);
    }
    // Stored as a float like the other value columns; 0, 1 and 2 are exact in that type.
    values[6].push_back(static_cast<float>(*source));
    if (with_accuracy) {
      auto v = read_saillogger2_float_cell(cells, l, 10, kAccuracyColumn);
      if (!v.ok()) return std::move(v).failure();
      values[7].push_back(*v);
    }
    source_counts[*source] = bw::saturating_add_u32(source_counts[*source], 1);
  }
  if (times.empty()) return fail("SailLogger2 CSV contains no data rows.");
  // Rows with source 0 are valid one by one, but a file made up of nothing else is refused here.
  const auto first_position = first_valid_position(lats, lons);
  if (!first_position) return fail("SailLogger2 CSV contains no usable GPS positions.");

  CanonicalImportRecord record;
  record.rowCount = static_cast<std::uint32_t>(times.size());
  for (std::size_t c = 0; c < values.size(); ++c) {
    // Names follow the layout of values: the first six from kValueColumns, then "position_source",
    // then the accuracy column if the header had it.
    const std::string key = c < std::size(kValueColumns) ? std::string(kValueColumns[c])
                            : c == std::size(kValueColumns) ? std::string("position_source")
                                                            : std::string(kAccuracyColumn);
    record.schemaColumns.push_back(key);
    record.valueColumns.push_back({key, "float32", encode_f32_column_bytes(values[c]), record.rowCount});
  }
  record.coreColumns.ts = encode_f64_column_bytes(times);
  record.coreColumns.lat = encode_f64_column_bytes(lats);
  record.coreColumns.lon = encode_f64_column_bytes(lons);

  const PositionSourceCounts counts{source_counts[0], source_counts[1], source_counts[2]};
  SailLogger2Metadata meta;
  meta.headerTitle = default_log_title();
  meta.logName = default_log_title();
  meta.originalFileName = std::string(file_name);
  meta.sessionId = *session;
  meta.teamName = *team;
  meta.boatNo = *boat;
  // The preamble check asks for the BoatNo text, not for a number, so this conversion may give no
  // value while boatNo keeps the text.
  meta.boatNumber = parse_positive_boat_number(*boat);
  meta.sailingClass = *sailing_class;
  meta.startTime = *start_text;
  meta.startTimeMs = *start_ms;
  meta.loggingHz = *hz;
  meta.interpolation = *interpolation;
  meta.platform = *platform;
  meta.appVersion = *app_version;
  // First and last mean file order, not the smallest and largest time, as the rows are not sorted.
  meta.firstTs = times.front();
  meta.lastTs = times.back();
  // May belong to a later row than firstTs if the log starts without a position.
  meta.firstLat = first_position->first;
  meta.firstLon = first_position->second;
  meta.positionSourceCounts = counts;
  // The patch is merged after the file's own metadata is complete; without one, null is passed.
  record.meta = merge_json_object(json::contract_to_value(meta), patch ? std::move(*patch) : json::Value());

  SailLogger2Diagnostics diagnostics;
  diagnostics.sourceDataRows = record.rowCount;
  diagnostics.headerLineIndex = *header;
  diagnostics.headerVariant = with_accuracy ? "base_plus_gps_accuracy" : "base";
  diagnostics.positionSourceCounts = counts;
  // Keeps the preamble values as text: a LoggingHz of "+10" stays "+10" here, while the metadata
  // holds the number 10.
  diagnostics.sourcePreamble = {*type,   *version, *session,       *team,     *boat,       *sailing_class,
                                *start_text, *hz_text, *interpolation, *platform, *app_version};
  record.diagnostics = json::contract_to_value(diagnostics);
  return record;
}

}  // namespace bw::core
