// Text of an arbitrary sailing CSV table: its bytes decoded (UTF-8 or UTF-16 with a mark) and split
// into rows of trimmed cells for one delimiter.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/foundation/result.h"

namespace bw::core {

using CsvRow = std::vector<std::string>;

// Largest field, in bytes, before the next character fails.
inline constexpr std::size_t kCsvMaxFieldBytes = 1'048'576;
// Finished cells a row may hold before the next character fails (a 129th, last cell still passes).
inline constexpr std::size_t kCsvMaxRowCells = 128;
// Finished rows before the next character fails.
inline constexpr std::size_t kCsvMaxRows = 2'000'000;
// Largest input the table detection looks at (128 MiB), checked before anything is decoded.
inline constexpr std::size_t kCsvMaxInspectionBytes = 134'217'728;

// The table found in a CSV file: every row of the chosen delimiter and where the table begins.
struct CsvTable {
  std::vector<std::vector<std::string>> rows;
  std::size_t startRow = 0;
  char delimiter = ',';
  bool hasHeader = false;
};

// UTF-16 after an FF FE or FE FF mark, else strict UTF-8 without its leading U+FEFF marks.
Result<std::string> decode_universal_csv_text(std::span<const std::uint8_t> bytes);
// Rows of trimmed cells; blank lines and lines of empty cells are not rows. Quotes follow the usual
// CSV rules; CR LF, LF and a lone CR end a line. `delimiter` is one character as UTF-8.
Result<std::vector<CsvRow>> tokenize_universal_csv(std::string_view text, std::string_view delimiter);
// Tries ",", ";", tab and "|", keeps the delimiter and first row whose rows agree best on their cell
// count, and tells whether that first row is a header.
Result<CsvTable> detect_csv_table(std::span<const std::uint8_t> bytes);

}  // namespace bw::core
