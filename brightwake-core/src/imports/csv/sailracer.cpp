// SailRacer CSV: a tracking-app export with date and time apart, an optional "#trackee" preamble and
// comment rows among the data, which are skipped and counted.
#include <algorithm>

#include "brightwake/core/imports/csv/csv_records.h"
#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/imports/csv/specialized_csv.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Rewrites a SailRacer CSV as canonical CSV text for the shared parser. The header cells get
// canonical names, and the positions of date and time found there are used to join the two in each
// data row. The diagnostics carry the header position, the row and comment counts, and whether the
// first non-blank line starts with this marker, which is lower-case because that line is lowered
// before the test.
constexpr std::string_view kTrackeeMarker = "#trackee";

}  // namespace

Result<CanonicalCsvSource> parse_sailracer_csv(std::span<const std::uint8_t> bytes) {
  auto text = find_specialized_header(bytes, "SailRacer CSV");
  // Only the csv member is moved out, so text->headerLine can still be read below.
  const CsvText csv = text.ok() ? std::move(text->csv) : decode_device_csv_text(bytes);
  bool trackee = false;
  for (std::string_view line : csv.lines) {
    const std::string_view t = bw::trim(line);
    if (t.empty()) continue;
    trackee = ascii_lower(t).starts_with(kTrackeeMarker);
    break;
  }
  if (!text.ok()) return std::move(text).failure();
  const std::vector<std::string_view>& lines = csv.lines;
  const std::vector<std::string> raw = split_csv_line(lines[text->headerLine]);
  const std::vector<std::string> cleaned = clean_csv_headers(raw);
  const auto date = std::find(cleaned.begin(), cleaned.end(), "date");
  if (date == cleaned.end()) return fail("SailRacer CSV is missing date.");
  const auto time = std::find(cleaned.begin(), cleaned.end(), "time");
  if (time == cleaned.end()) return fail("SailRacer CSV is missing time.");
  const std::size_t date_at = static_cast<std::size_t>(date - cleaned.begin());
  const std::size_t time_at = static_cast<std::size_t>(time - cleaned.begin());
  std::vector<std::string> keys;
  // The date column becomes "timestamp", since it receives the joined value. date_at was found in
  // cleaned but is applied to raw, so both lists must have the same cell positions.
  for (std::size_t i = 0; i < raw.size(); ++i) keys.push_back(i == date_at ? "timestamp" : canonical_track_header(raw[i]));
  if (!has_track_columns(keys)) return fail("SailRacer CSV is missing latitude/longitude columns.");

  CanonicalCsvSource source;
  append_csv_row(source.text, keys);
  std::uint32_t rows = 0, comments = 0;
  std::vector<std::string> cells;
  for (std::size_t l = text->headerLine + 1; l < lines.size(); ++l) {
    const std::string_view t = bw::trim(lines[l]);
    // Blank lines are counted neither as rows nor as comments.
    if (t.empty()) continue;
    if (t.front() == '#') {
      comments = bw::saturating_add_u32(comments, 1);
      continue;
    }
    split_delimited_line_into(lines[l], U',', cells);
    // Works on the positions taken from the header, so it has to run before the row is appended.
    join_date_time_column(cells, date_at, time_at);
    append_csv_row(source.text, cells);
    rows = bw::saturating_add_u32(rows, 1);
  }
  source.diagnostics = json::contract_to_value(SailRacerDiagnostics{text->headerLine, rows, comments, trackee});
  return source;
}

}  // namespace bw::core
