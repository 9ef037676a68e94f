// Cyclops CSV: an instrument export whose first column is Timestamp(UTC), often written with decimal
// commas and unpadded milliseconds; the reader repairs what it can and blanks unusable positions.
#include <algorithm>
#include <cmath>

#include "brightwake/core/imports/csv/csv_records.h"
#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/imports/csv/specialized_csv.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Decimal commas split across fields are merged for at most this many leading value cells, and only
// in rows of at least this many cells with at least this many extra cells.
constexpr std::size_t kMergeablePairs = 3;
constexpr std::size_t kMinCellsForMerge = 7;
constexpr std::size_t kMinExtraCellsForMerge = 3;
// "YYYY-MM-DD hh:mm:ss" before the fraction separator.
constexpr std::size_t kClockLength = 19;

// "2024-06-15 12:34:56.5" -> "2024-06-15 12:34:56.005"; false when the cell has no such fraction.
bool pad_android_milliseconds(std::string& cell) {
  const std::string_view t = bw::trim(cell);
  std::size_t sep = t.rfind('.');
  if (sep == std::string_view::npos) sep = t.rfind(',');
  if (sep != kClockLength || t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' || t[16] != ':') return false;
  const std::string_view digits = t.substr(sep + 1);
  if (digits.empty() || digits.size() > 3 || !std::all_of(digits.begin(), digits.end(), is_ascii_digit)) return false;
  cell = std::string(t.substr(0, kClockLength)) + "." + std::string(3 - digits.size(), '0') + std::string(digits);
  return true;
}

bool usable_position(std::optional<double> lat, std::optional<double> lon) {
  return lat && lon && std::fabs(*lat) <= 90.0 && std::fabs(*lon) <= 180.0 && !(*lat == 0.0 && *lon == 0.0);
}

}  // namespace

Result<CanonicalCsvSource> parse_cyclops_csv(std::span<const std::uint8_t> bytes) {
  auto text = find_specialized_header(bytes, "Cyclops CSV");
  if (!text.ok()) return std::move(text).failure();
  const std::vector<std::string_view>& lines = text->csv.lines;
  const char32_t delimiter = choose_csv_delimiter(lines[text->headerLine]);
  const std::vector<std::string> raw = split_delimited_line(lines[text->headerLine], delimiter);
  if (clean_csv_header(raw.front()) != "timestamp_utc") {
    return fail("CSV is not Cyclops CSV: first column is not Timestamp(UTC).");
  }
  std::vector<std::string> keys;
  for (const auto& cell : raw) keys.push_back(canonical_track_header(cell));
  keys.front() = "timestamp";
  if (!has_track_columns(keys)) return fail("Cyclops CSV is missing latitude/longitude columns.");
  const std::size_t lat_at = static_cast<std::size_t>(std::find(keys.begin(), keys.end(), "latitude") - keys.begin());
  const std::size_t lon_at = static_cast<std::size_t>(std::find(keys.begin(), keys.end(), "longitude") - keys.begin());
  const std::size_t width = keys.size();

  CanonicalCsvSource source;
  append_csv_row(source.text, keys);
  std::uint32_t rows = 0, android_ms = 0, locale_rows = 0, unrepaired = 0;
  std::vector<std::string> cells;
  for (std::size_t l = text->headerLine + 1; l < lines.size(); ++l) {
    if (bw::trim(lines[l]).empty()) continue;
    split_delimited_line_into(lines[l], delimiter, cells);
    while (cells.size() > width && cells.back().empty()) cells.pop_back();
    if (delimiter == U',' && cells.size() >= width + kMinExtraCellsForMerge && cells.size() >= kMinCellsForMerge) {
      for (std::size_t p = 1; p <= kMergeablePairs && cells.size() > width && p + 1 < cells.size(); ++p) {
        cells[p] = std::string(bw::trim(cells[p])) + "." + std::string(bw::trim(cells[p + 1]));
        cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(p + 1));
      }
      locale_rows = bw::saturating_add_u32(locale_rows, 1);
    }
    bool replaced = false;
    for (std::size_t i = 1; i < cells.size(); ++i) {
      std::string& cell = cells[i];
      if (std::count(cell.begin(), cell.end(), ',') != 1 || cell.find('.') != std::string::npos) continue;
      std::string copy = cell;
      copy[copy.find(',')] = '.';
      if (parse_finite_number_cell(copy)) {
        cell = std::move(copy);
        replaced = true;
      }
    }
    if (replaced) locale_rows = bw::saturating_add_u32(locale_rows, 1);
    if (pad_android_milliseconds(cells.front())) android_ms = bw::saturating_add_u32(android_ms, 1);
    const auto lat = lat_at < cells.size() ? parse_finite_number_cell(cells[lat_at]) : std::nullopt;
    const auto lon = lon_at < cells.size() ? parse_finite_number_cell(cells[lon_at]) : std::nullopt;
    if (!usable_position(lat, lon)) {
      if (lat_at < cells.size()) cells[lat_at].clear();
      if (lon_at < cells.size()) cells[lon_at].clear();
    }
    if (cells.size() != width) unrepaired = bw::saturating_add_u32(unrepaired, 1);
    append_csv_row(source.text, cells);
    rows = bw::saturating_add_u32(rows, 1);
  }
  source.diagnostics = json::contract_to_value(CyclopsDiagnostics{
      text->headerLine, std::string(1, static_cast<char>(delimiter)), rows, android_ms, locale_rows, unrepaired});
  return source;
}

}  // namespace bw::core
