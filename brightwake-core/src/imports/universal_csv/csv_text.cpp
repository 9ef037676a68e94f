// Decoding and tokenizing of arbitrary CSV tables.
#include "brightwake/core/imports/universal_csv/csv_text.h"

#include <algorithm>
#include <optional>

#include "brightwake/core/imports/datetime_text.h"
#include "brightwake/core/imports/universal_csv/csv_field.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/value.h"

namespace bw::core {

namespace {

constexpr const char* kIncompleteUtf16 = "Incomplete UTF-16 text.";
constexpr const char* kInvalidUtf16 = "Invalid UTF-16 text.";
constexpr const char* kNotUtf8 = "Convert this file to UTF-8 or UTF-16.";
constexpr const char* kLimit = "CSV exceeds the supported field, column or row limit.";
constexpr const char* kUnclosedQuote = "CSV contains an unclosed quoted field.";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr const char* kTooLarge = "CSV exceeds the 128 MB inspection limit.";
constexpr const char* kNoTable = "No rectangular sailing CSV table found.";
constexpr char kDelimiters[] = {',', ';', '\t', '|'};
// Rows tried as the table's first row, and rows looked at from each of them.
constexpr std::size_t kFirstRowCandidates = 32;
constexpr std::size_t kRowsPerCandidate = 40;
constexpr std::size_t kMinTableCells = 2;
constexpr std::size_t kMaxTableCells = 128;
// Wide rows score more, but only up to this many cells; agreeing rows weigh far more.
constexpr std::size_t kCellScoreCap = 12;
constexpr std::size_t kAgreeingRowScore = 100;

Result<std::string> decode_utf16(std::span<const std::uint8_t> units, bool little_endian) {
  if (units.size() % 2 != 0) return fail(kIncompleteUtf16);
  std::string out;
  out.reserve(units.size() / 2 * 3);
  const auto unit_at = [&](std::size_t i) -> char32_t {
    return little_endian ? char32_t(units[i] | (units[i + 1] << 8)) : char32_t((units[i] << 8) | units[i + 1]);
  };
  for (std::size_t i = 0; i < units.size(); i += 2) {
    const char32_t u = unit_at(i);
    if (u >= 0xDC00 && u <= 0xDFFF) return fail(kInvalidUtf16);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 2 >= units.size()) return fail(kInvalidUtf16);
      const char32_t low = unit_at(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return fail(kInvalidUtf16);
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
      i += 2;
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

struct Candidate {
  std::size_t row = 0;
  std::size_t score = 0;
};

std::optional<Candidate> best_first_row(const std::vector<CsvRow>& rows) {
  std::optional<Candidate> best;
  for (std::size_t i = 0; i < std::min(rows.size(), kFirstRowCandidates); ++i) {
    const std::size_t k = rows[i].size();
    if (k < kMinTableCells || k > kMaxTableCells) continue;
    const std::size_t end = std::min(rows.size(), i + kRowsPerCandidate);
    std::size_t agreeing = 0;
    for (std::size_t j = i; j < end; ++j) agreeing += rows[j].size() == k ? 1 : 0;
    const std::size_t score = std::min(k, kCellScoreCap) + kAgreeingRowScore * agreeing;
    if (!best || score > best->score) best = Candidate{i, score};
  }
  return best;
}

bool converts_as(std::string_view cell, const char* format) {
  json::Object field_mapping;
  field_mapping.insert("columns", json::Array{json::Value(std::uint64_t{0})});
  field_mapping.insert("format", format);
  const std::string text(cell);
  return parse_csv_angle_field(json::Value(std::move(field_mapping)), std::span<const std::string>(&text, 1)).has_value();
}

bool is_value_cell(const std::string& cell) {
  if (parse_csv_number(cell)) return true;
  if (parse_iso_like_datetime_ms(cell)) return true;
  if (trim(cell).starts_with("POINT") && converts_as(cell, "wkt-lat")) return true;
  const bool hemisphere = cell.find_first_of("NSEW") != std::string::npos || cell.find("\xC2\xB0") != std::string::npos;
  return hemisphere && converts_as(cell, "dms");
}

}  // namespace

Result<std::string> decode_universal_csv_text(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return decode_utf16(bytes.subspan(2), true);
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return decode_utf16(bytes.subspan(2), false);
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!validate_utf8(text).ok()) return fail(kNotUtf8);
  while (text.starts_with(kUtf8Mark)) text.remove_prefix(kUtf8Mark.size());
  return std::string(text);
}

Result<std::vector<CsvRow>> tokenize_universal_csv(std::string_view text, std::string_view delimiter) {
  std::vector<CsvRow> rows;
  CsvRow row;
  std::string field;
  bool in_quotes = false;
  const auto finish_cell = [&] {
    row.emplace_back(trim(field));
    field.clear();
  };
  const auto finish_row = [&] {
    finish_cell();
    if (std::any_of(row.begin(), row.end(), [](const std::string& cell) { return !cell.empty(); })) {
      rows.push_back(std::move(row));
    }
    row.clear();
    in_quotes = false;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // Limits are checked before each character, not inside one.
    if (!is_continuation_byte(c) &&
        (field.size() > kCsvMaxFieldBytes || row.size() > kCsvMaxRowCells || rows.size() > kCsvMaxRows)) {
      return fail(kLimit);
    }
    if (c == '"') {
      if (in_quotes) {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field.push_back('"');
          i += 2;
          continue;
        }
        in_quotes = false;  // the next character is handled as it stands
      } else if (trim(field).empty()) {
        in_quotes = true;
      } else {
        field.push_back('"');
      }
      ++i;
      continue;
    }
    if (!in_quotes && !delimiter.empty() && text.substr(i).starts_with(delimiter)) {
      finish_cell();
      i += delimiter.size();
      continue;
    }
    if (!in_quotes && (c == '\n' || c == '\r')) {
      finish_row();
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    field.push_back(c);
    ++i;
  }
  if (in_quotes) return fail(kUnclosedQuote);
  finish_row();
  return rows;
}

Result<CsvTable> detect_csv_table(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kCsvMaxInspectionBytes) return fail(kTooLarge);
  auto text = decode_universal_csv_text(bytes);
  if (!text) return text.failure();
  std::optional<CsvTable> kept;
  std::size_t kept_score = 0;
  for (const char delimiter : kDelimiters) {
    auto rows = tokenize_universal_csv(*text, std::string_view(&delimiter, 1));
    if (!rows) return rows.failure();
    const auto best = best_first_row(*rows);
    if (!best || (kept && best->score <= kept_score)) continue;
    kept_score = best->score;
    kept = CsvTable{std::move(rows).value(), best->row, delimiter, false};
  }
  if (!kept) return fail(kNoTable);
  const CsvRow& first = kept->rows[kept->startRow];
  const auto values = static_cast<std::size_t>(std::count_if(first.begin(), first.end(), is_value_cell));
  kept->hasHeader = 2 * values < first.size();
  return std::move(*kept);
}

}  // namespace bw::core
