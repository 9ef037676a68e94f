// AutoWindSystem CSV: comma-separated $TEXYS sentences without a header, each field in a fixed place.
#include <charconv>

#include "brightwake/core/imports/csv/csv_records.h"
#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/imports/csv/specialized_csv.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/core/imports/nmea/nmea_fields.h"
#include "brightwake/core/numeric/number_text.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Turns each sentence into one row of canonical CSV text under this fixed header. The parser fills
// the columns by position: cells 2 and 3 give the timestamp, 4 to 7 the two coordinates, and the
// remaining cells are copied as trimmed text. The header order and the order in which cells are
// pushed must therefore change together. Lines that are not usable sentences are counted and
// skipped, and the parse fails only when no line carries the expected tag.
const std::vector<std::string> kHeader = {"timestamp", "latitude", "longitude", "tw_mag",      "tws_kn",
                                          "twd",       "awa",      "aws_kn",    "sog",         "heading",
                                          "rot",       "temperature", "humidity", "thr_flg"};
// Cells 0 to 14 are required; 15 to 18 are optional values.
constexpr std::size_t kMinRecordCells = 15;
// Cells 8 to 18 are eleven values; with the timestamp and two coordinates they fill the fourteen
// header columns.
constexpr std::size_t kFirstValueCell = 8;
constexpr std::size_t kLastValueCell = 18;
// Two-digit years below this are in the 2000s.
constexpr int kCenturyPivot = 80;

// Unsigned: a sign other than a "+" before one digit is no number ("-0" too).
std::optional<int> two_digits(std::string_view text) {
  unsigned value = 0;
  const char* begin = text.data();
  // std::from_chars does not accept a leading plus, so it is stepped over here: "+7" reads as 7.
  if (text.size() == 2 && text.front() == '+') ++begin;
  auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
  // The whole text must be consumed; otherwise "4x" would pass as 4.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return static_cast<int>(value);
}

std::string two_digit_text(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// DDMMYY and hhmmss[.fff] as "YYYY-MM-DDThh:mm:ss[.fff]Z"; empty when a group does not read.
std::string texys_timestamp(std::string_view date, std::string_view time) {
  date = bw::trim(date);
  time = bw::trim(time);
  if (date.size() != 6 || time.size() < 6) return {};
  for (std::size_t cut : {std::size_t{2}, std::size_t{4}}) {
    // A UTF-8 continuation byte at position 2 or 4 would mean that the cuts below split a
    // character, so such a time gives an empty timestamp.
    if ((static_cast<unsigned char>(time[cut]) & 0xC0) == 0x80) return {};
  }
  const auto day = two_digits(date.substr(0, 2)), month = two_digits(date.substr(2, 2)), year = two_digits(date.substr(4, 2));
  if (!day || !month || !year) return {};
  // With the pivot at 80, 24 becomes 2024, 79 becomes 2079 and 80 becomes 1980.
  const int full_year = 1900 + *year + (*year < kCenturyPivot ? 100 : 0);
  // The date groups are rebuilt from numbers while the time groups are copied as text, which
  // carries any fraction along: "050624" and "143015.5" give "2024-06-05T14:30:15.5Z".
  return std::to_string(full_year) + "-" + two_digit_text(*month) + "-" + two_digit_text(*day) + "T" +
         std::string(time.substr(0, 2)) + ":" + std::string(time.substr(2, 2)) + ":" + std::string(time.substr(4)) + "Z";
}

std::string coordinate_text(std::string_view value, std::string_view hemisphere) {
  const auto degrees = parse_nmea_degrees_minutes(value, hemisphere);
  return degrees ? format_plain_number(*degrees) : std::string();
}

}  // namespace

Result<CanonicalCsvSource> parse_autowind_system_csv(std::span<const std::uint8_t> bytes) {
  const CsvText csv = decode_device_csv_text(bytes);
  CanonicalCsvSource source;
  append_csv_row(source.text, kHeader);
  bool any_record = false;
  std::uint32_t rows = 0, malformed = 0;
  std::vector<std::string> cells, out;
  for (std::string_view line : csv.lines) {
    if (bw::trim(line).empty()) continue;
    split_delimited_line_into(line, U',', cells);
    // Blank lines are passed over without a count, but any other line whose first cell is not the
    // tag counts as malformed.
    if (clean_csv_header(cells.front()) != "texys") {
      malformed = bw::saturating_add_u32(malformed, 1);
      continue;
    }
    // Set before the length check, so a file holding only short sentences is still accepted as
    // this format and yields a header with no rows.
    any_record = true;
    if (cells.size() < kMinRecordCells) {
      malformed = bw::saturating_add_u32(malformed, 1);
      continue;
    }
    out.clear();
    // A timestamp or coordinate that does not read leaves an empty cell; the row is still appended
    // and counted.
    out.push_back(texys_timestamp(cells[2], cells[3]));
    out.push_back(coordinate_text(cells[4], cells[5]));
    out.push_back(coordinate_text(cells[6], cells[7]));
    for (std::size_t i = kFirstValueCell; i <= kLastValueCell; ++i) {
      // Optional cells beyond the end of the line become empty text, which keeps the row as wide
      // as the header.
      const std::string_view cell = i < cells.size() ? std::string_view(cells[i]) : std::string_view();
      // Cutting at "*" removes the checksum that NMEA-style sentences append to their last field,
      // so "1*5A" becomes "1". Without a "*", find returns npos and the whole cell is kept.
      out.emplace_back(bw::trim(cell.substr(0, cell.find('*'))));
    }
    append_csv_row(source.text, out);
    rows = bw::saturating_add_u32(rows, 1);
  }
  if (!any_record) return fail("CSV is not AutoWindSystem: missing $TEXYS records.");
  source.diagnostics = json::contract_to_value(AutoWindSystemDiagnostics{rows, malformed});
  return source;
}

}  // namespace bw::core
