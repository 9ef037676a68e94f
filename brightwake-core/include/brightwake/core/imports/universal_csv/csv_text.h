// Text of an arbitrary sailing CSV table: its bytes decoded (UTF-8 or UTF-16 with a mark) and split
// into rows of trimmed cells for one delimiter.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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

// The cells of one row, held either as texts or as views of a decoded text; the field readers take
// both without copying.
class CsvCells {
 public:
  CsvCells(std::span<const std::string> cells) : strings_(cells.data()), size_(cells.size()) {}
  CsvCells(const std::vector<std::string>& cells) : CsvCells(std::span<const std::string>(cells)) {}
  CsvCells(std::span<const std::string_view> cells) : views_(cells.data()), size_(cells.size()) {}

  std::size_t size() const { return size_; }
  std::string_view operator[](std::size_t i) const { return views_ != nullptr ? views_[i] : std::string_view(strings_[i]); }
  bool operator==(std::span<const std::string> other) const;

 private:
  const std::string* strings_ = nullptr;
  const std::string_view* views_ = nullptr;
  std::size_t size_ = 0;
};

// The table found in a CSV file: every row of the chosen delimiter and where the table begins.
struct CsvTable {
  std::vector<std::vector<std::string>> rows;
  std::size_t startRow = 0;
  char delimiter = ',';
  bool hasHeader = false;
};

// Decoded text that stays where it is when its holder moves: a view of UTF-8 input (which must then
// outlive it) or its own converted copy.
class CsvDecodedText {
 public:
  CsvDecodedText() = default;
  static CsvDecodedText borrowed(std::string_view text);
  static CsvDecodedText owned(std::string text);
  std::string_view view() const { return view_; }

 private:
  std::unique_ptr<const std::string> owned_;
  std::string_view view_;
};

// One kept row: its cells (views valid during the call only) and the offset in the text where its
// line begins; answering false stops the reading.
using CsvRowVisit = std::function<bool(std::span<const std::string_view> cells, std::size_t line_start)>;

// A row's trimmed cells with what each reads as under `read_csv_number` (0 where `readsAsNumber` is 0).
struct CsvNumberedCells {
  std::span<const std::string_view> cells;
  std::span<const double> numbers;
  std::span<const std::uint8_t> readsAsNumber;
};
using CsvNumberedRowVisit = std::function<bool(const CsvNumberedCells& row)>;

// The rows of a decoded text for one delimiter, known by where each begins and read again on demand,
// so that no table of cell texts is kept.
struct CsvRowIndex {
  std::string_view text;
  std::string delimiter;
  std::vector<std::size_t> starts;
  // Where each row's line ends when the reading knew it (a text without quotes), else empty.
  std::vector<std::size_t> ends;
  // No quote in the text: each row is its line split at the delimiter.
  bool quoteFree = false;

  std::size_t size() const { return starts.size(); }
  CsvRow row(std::size_t index) const;
  // Rows from `first` on, in order (the reading was checked when the index was built).
  void visit(std::size_t first, const CsvRowVisit& visit) const;
  // The same rows with their cells read as numbers, for readers of many number cells (a text without
  // quotes reads a short decimal while it looks for the cell's end); cells flagged in `unread` (by
  // column) are left unread.
  void visit_numbered(std::size_t first, std::span<const std::uint8_t> unread, const CsvNumberedRowVisit& visit) const;
};

// The detected table without its rows: the decoded text, the row index of the chosen delimiter and
// the table's first row.
struct CsvTableLayout {
  CsvDecodedText decoded;
  CsvRowIndex rows;
  std::size_t startRow = 0;
  char delimiter = ',';
  bool hasHeader = false;
  CsvRow firstRow;
};

// UTF-16 after an FF FE or FE FF mark, else strict UTF-8 without its leading U+FEFF marks.
Result<std::string> decode_csv_text(std::span<const std::uint8_t> bytes);
// The same without copying UTF-8 input: the result views `bytes`.
Result<CsvDecodedText> decode_csv_text_in_place(std::span<const std::uint8_t> bytes);
// Rows of trimmed cells; blank lines and lines of empty cells are not rows. Quotes follow the usual
// CSV rules; CR LF, LF and a lone CR end a line. `delimiter` is one character as UTF-8.
Result<std::vector<CsvRow>> tokenize_csv(std::string_view text, std::string_view delimiter);
// The same reading from offset `from` (a line start), handing each row to `visit` instead of keeping it.
Status visit_universal_csv_rows(std::string_view text, std::string_view delimiter, std::size_t from,
                                const CsvRowVisit& visit);
// Reads the whole text once and keeps where each row begins; fails as the tokenizer does.
Result<CsvRowIndex> index_universal_csv_rows(std::string_view text, std::string_view delimiter);
// Tries ",", ";", tab and "|", keeps the delimiter and first row whose rows agree best on their cell
// count, and tells whether that first row is a header.
Result<CsvTable> detect_csv_table(std::span<const std::uint8_t> bytes);
// The same detection keeping only the row index; UTF-8 input is viewed in place, so `bytes` must
// outlive the result.
Result<CsvTableLayout> detect_csv_table_layout(std::span<const std::uint8_t> bytes);

}  // namespace bw::core
