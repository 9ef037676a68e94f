// Decoding and tokenizing of arbitrary CSV tables.
#include "brightwake/core/imports/universal_csv/csv_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "brightwake/core/imports/universal_csv/csv_field.h"
#include "brightwake/core/numeric/datetime_text.h"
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
// The scoring never looks beyond these first rows.
constexpr std::size_t kScoredRows = kFirstRowCandidates + kRowsPerCandidate - 1;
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

constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;
constexpr std::uint64_t kEveryHighBit = 0x8080808080808080ull;

// High bit set in the bytes of `word` that equal `byte` (exact up to the first match, which is all
// the run scan looks at).
std::uint64_t bytes_equal_to(std::uint64_t word, unsigned char byte) {
  const std::uint64_t x = word ^ (kEveryByte * byte);
  return (x - kEveryByte) & ~x & kEveryHighBit;
}

// Most cells have no white space at either end: bytes strictly between space and DEL neither begin
// nor end a white space character.
[[gnu::always_inline]] inline std::string_view trim_cell(std::string_view cell) {
  if (cell.empty()) return cell;
  const auto front = static_cast<unsigned char>(cell.front());
  const auto back = static_cast<unsigned char>(cell.back());
  if (front > 0x20 && front < 0x80 && back > 0x20 && back < 0x80) return cell;
  return trim(cell);
}

constexpr std::uint64_t kEveryLow7Bits = 0x7F7F7F7F7F7F7F7Full;

// High bit set in exactly the bytes of `word` that equal `byte`.
std::uint64_t exact_bytes_equal_to(std::uint64_t word, unsigned char byte) {
  const std::uint64_t x = word ^ (kEveryByte * byte);
  return ~(((x & kEveryLow7Bits) + kEveryLow7Bits) | x) & kEveryHighBit;
}

std::uint64_t word_at(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// Which of the quote and the candidate delimiters occur in `text` (in that order). The text is searched
// a block at a time for all of them, so that it comes from memory once rather than once per byte.
std::array<bool, 1 + std::size(kDelimiters)> quote_and_delimiters_present(std::string_view text) {
  constexpr std::size_t kBlock = 64 * 1024;
  constexpr char kBytes[] = {'"', kDelimiters[0], kDelimiters[1], kDelimiters[2], kDelimiters[3]};
  std::array<bool, std::size(kBytes)> seen{};
  for (std::size_t at = 0; at < text.size(); at += kBlock) {
    const std::string_view block = text.substr(at, kBlock);
    bool all = true;
    for (std::size_t k = 0; k < seen.size(); ++k) {
      seen[k] = seen[k] || block.find(kBytes[k]) != std::string_view::npos;
      all = all && seen[k];
    }
    if (all) break;
  }
  return seen;
}

// The first CR or LF at or after `i`, or the end of the text.
std::size_t line_end(std::string_view text, std::size_t i) {
  const std::size_t n = text.size();
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
    if (hits != 0) return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(hits)));
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      const std::uint64_t word = word_at(text.data() + i);
      const std::uint64_t hits = bytes_equal_to(word, '\r') | bytes_equal_to(word, '\n');
      if (hits != 0) return i + static_cast<std::size_t>(std::countr_zero(hits) / 8);
    }
  }
  while (i < n && text[i] != '\r' && text[i] != '\n') ++i;
  return i;
}

// How often `byte` occurs in `line`.
std::size_t count_byte(std::string_view line, char byte) {
  std::size_t count = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Each byte lane counts up to 255 matches before the lanes are summed.
  constexpr std::size_t kBlocksPerSum = 255;
  const __m128i wanted = _mm_set1_epi8(byte);
  while (i + 16 <= line.size()) {
    __m128i lanes = _mm_setzero_si128();
    for (std::size_t blocks = 0; blocks < kBlocksPerSum && i + 16 <= line.size(); ++blocks, i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + i));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, wanted));
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; i < line.size(); ++i) count += line[i] == byte ? 1 : 0;
  return count;
}

// Offset after the line end at `end` (CR LF is one line end).
std::size_t after_line_end(std::string_view text, std::size_t end) {
  if (end >= text.size()) return text.size();
  return end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
}

// Calls `at(offset)` for every offset of `byte` in `line`, in order.
template <class At>
void for_each_byte(std::string_view line, char byte, At&& at) {
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= line.size(); i += 8) {
      std::uint64_t hits = exact_bytes_equal_to(word_at(line.data() + i), static_cast<unsigned char>(byte));
      while (hits != 0) {
        at(i + static_cast<std::size_t>(std::countr_zero(hits) / 8));
        hits &= hits - 1;
      }
    }
  }
  for (; i < line.size(); ++i) {
    if (line[i] == byte) at(i);
  }
}

// A line of a text without quotes split at a one-byte delimiter (none when `delimiter` is empty),
// its cells trimmed: the tokenizer's reading of such a line.
void split_quote_free_line(std::string_view line, std::string_view delimiter, std::vector<std::string_view>& cells) {
  cells.clear();
  std::size_t start = 0;
  if (!delimiter.empty()) {
    for_each_byte(line, delimiter.front(), [&](std::size_t at) {
      cells.push_back(trim_cell(line.substr(start, at - start)));
      start = at + 1;
    });
  }
  cells.push_back(trim_cell(line.substr(start)));
}

// A row's cells and their numbers, reused from row to row.
struct NumberedRow {
  // Rows hold at most 130 cells: 129 delimiters pass when the last one ends the text, and a line without
  // quotes is read this way only with at most 128 delimiters.
  static constexpr std::size_t kMostCells = kCsvMaxRowCells + 2;
  std::array<std::string_view, kMostCells> cells;
  std::array<double, kMostCells> numbers{};
  // What each of `numbers` is still to be divided by (1 once it is the cell's number).
  std::array<double, kMostCells> divisors{};
  std::array<std::uint8_t, kMostCells> reads{};
  std::size_t size = 0;

  // Adds the cell read by `read_csv_number` when `wanted`, else as no number.
  void add(std::string_view cell, bool wanted) {
    if (size == kMostCells) return;
    double number = 0;
    const bool is_number = wanted && read_csv_number(cell, number);
    cells[size] = cell;
    numbers[size] = is_number ? number : 0;
    divisors[size] = 1;
    reads[size] = is_number ? 1 : 0;
    ++size;
  }
  // Divides the numbers by their powers of ten, two at a time where the processor can.
  void divide() {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 2 <= size; i += 2) {
      _mm_storeu_pd(numbers.data() + i, _mm_div_pd(_mm_loadu_pd(numbers.data() + i), _mm_loadu_pd(divisors.data() + i)));
    }
#endif
    for (; i < size; ++i) numbers[i] /= divisors[i];
  }
  CsvNumberedCells view() const {
    return {std::span(cells.data(), size), std::span(numbers.data(), size), std::span(reads.data(), size)};
  }
};

// `split_quote_free_line` with the cells not flagged in `unread` read as numbers. A cell that begins with
// a short plain decimal running up to the delimiter or the line's end is that decimal (it has no white
// space to trim), read while its end is found and divided by its power of ten with the row's other
// cells (one division instruction serves two cells); any other cell is found first, then trimmed and
// read in full.
void split_quote_free_line_numbered(std::string_view line, std::string_view delimiter,
                                    std::span<const std::uint8_t> unread, NumberedRow& row) {
  // No delimiter: a line end, which never occurs inside a line.
  const char stop = delimiter.empty() ? '\n' : delimiter.front();
  const bool comma_is_point = stop != ',';
  // A delimiter a decimal could run over (a digit, sign or point) leaves every cell to the full reading.
  const bool prefix_reads = !((stop >= '0' && stop <= '9') || stop == '+' || stop == '-' || stop == '.');
  const char* p = line.data();
  const char* const line_end = p + line.size();
  std::size_t count = 0;
  for (;;) {
    const bool wanted = count >= unread.size() || unread[count] == 0;
    double digits_value = 0;
    std::size_t fraction_digits = 0;
    const std::size_t length =
        prefix_reads && wanted
            ? read_csv_decimal_parts(std::string_view(p, static_cast<std::size_t>(line_end - p)), comma_is_point,
                                     digits_value, fraction_digits)
            : 0;
    const char* end = p + length;
    if (length != 0 && (end == line_end || *end == stop)) {
      if (count == NumberedRow::kMostCells) break;
      row.cells[count] = std::string_view(p, length);
      row.numbers[count] = digits_value;
      row.divisors[count] = kExactPowersOfTen[fraction_digits];
      row.reads[count] = 1;
      ++count;
    } else {
      if (delimiter.empty()) {
        end = line_end;
      } else {
        const void* found = std::memchr(p, stop, static_cast<std::size_t>(line_end - p));
        end = found == nullptr ? line_end : static_cast<const char*>(found);
      }
      row.size = count;
      row.add(trim_cell(std::string_view(p, static_cast<std::size_t>(end - p))), wanted);
      count = row.size;
    }
    if (end == line_end) break;
    p = end + 1;
  }
  row.size = count;
  row.divide();
}

bool any_text(std::span<const std::string_view> cells) {
  return std::any_of(cells.begin(), cells.end(), [](std::string_view c) { return !c.empty(); });
}

// Whether the quote-free reading applies: no quote anywhere and a delimiter of at most one byte that
// is not a line end (a CR or LF delimiter splits cells instead of ending lines).
bool reads_quote_free(std::string_view text, std::string_view delimiter) {
  return delimiter.size() <= 1 && delimiter != "\"" && delimiter != "\r" && delimiter != "\n" &&
         text.find('"') == std::string_view::npos;
}

// One finished cell of the row being read: a range of the text, or of the row's buffer of quoted cells.
struct CellRange {
  std::size_t offset = 0;
  std::size_t length = 0;
  bool buffered = false;
};

// The character-by-character reading of the tokenizer, done a run of ordinary characters at a time.
// Cells are ranges of the text; only a field that holds quotes is copied (without its quotes).
class RowReader {
 public:
  // The first `visited_rows` rows go to `visit` with their cells; later rows only add where they
  // begin to `starts`, without their cells being put together.
  RowReader(std::string_view text, std::string_view delimiter, const CsvRowVisit& visit, std::size_t visited_rows,
            std::vector<std::size_t>* starts)
      : text_(text), delimiter_(delimiter), visit_(visit), visited_rows_(visited_rows), starts_(starts) {
    for (const char c : {'"', '\r', '\n'}) special_[static_cast<unsigned char>(c)] = true;
    delimiter_byte_ = static_cast<unsigned char>(delimiter.empty() ? '"' : delimiter.front());
    special_[delimiter_byte_] = true;
  }

  Status read(std::size_t from) {
    const std::size_t n = text_.size();
    std::size_t i = from;
    line_start_ = from;
    start_field(i);
    while (i < n) {
      const std::size_t j = in_quotes_ ? quoted_run_end(i) : run_end(i);
      if (buffered_) buffer_.append(text_.data() + i, j - i);
      if (field_breaks_limit(i, j)) return fail(kLimit);
      if (j == n) break;
      const char c = text_[j];
      if (c == '"') {
        i = j + 1;
        if (in_quotes_) {
          if (i < n && text_[i] == '"') {
            buffer_.push_back('"');
            ++i;
          } else {
            in_quotes_ = false;  // the next character is handled as it stands
          }
        } else if (trim(field_so_far(j)).empty()) {
          if (!buffered_) {
            buffered_ = true;
            buffer_field_start_ = buffer_.size();
            buffer_.append(text_.substr(field_start_, j - field_start_));
          }
          in_quotes_ = true;
        } else if (buffered_) {
          buffer_.push_back('"');
        }
        continue;
      }
      if (static_cast<unsigned char>(c) == delimiter_byte_ && !delimiter_.empty() &&
          (delimiter_.size() == 1 || text_.substr(j).starts_with(delimiter_))) {
        finish_cell(j);
        i = j + delimiter_.size();
        start_field(i);
        if (cell_count_ > kCsvMaxRowCells && i < n) return fail(kLimit);
        continue;
      }
      if (c == '\n' || c == '\r') {
        i = j + ((c == '\r' && j + 1 < n && text_[j + 1] == '\n') ? 2 : 1);
        if (!finish_row(j)) return {};
        line_start_ = i;
        start_field(i);
        if (rows_ > kCsvMaxRows && i < n) return fail(kLimit);
        continue;
      }
      if (buffered_) buffer_.push_back(c);
      i = j + 1;
    }
    if (in_quotes_) return fail(kUnclosedQuote);
    finish_row(n);
    return {};
  }

 private:
  // The next quote, line end or delimiter byte at or after `i`, eight bytes at a time.
  std::size_t run_end(std::size_t i) const {
    const auto* s = reinterpret_cast<const unsigned char*>(text_.data());
    const std::size_t n = text_.size();
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, s + i, 8);
      const std::uint64_t hits = bytes_equal_to(word, '"') | bytes_equal_to(word, '\r') | bytes_equal_to(word, '\n') |
                                 bytes_equal_to(word, delimiter_byte_);
      if (hits != 0) {
        if constexpr (std::endian::native == std::endian::little) return i + static_cast<std::size_t>(std::countr_zero(hits) / 8);
        break;
      }
      i += 8;
    }
    while (i < n && !special_[s[i]]) ++i;
    return i;
  }
  // Inside quotes only a quote ends the run.
  std::size_t quoted_run_end(std::size_t i) const {
    const std::size_t q = text_.find('"', i);
    return q == std::string_view::npos ? text_.size() : q;
  }

  void start_field(std::size_t i) {
    field_start_ = i;
    buffered_ = false;
  }

  // The field's text before offset `end` of the text.
  std::string_view field_so_far(std::size_t end) const {
    if (buffered_) return std::string_view(buffer_).substr(buffer_field_start_);
    return text_.substr(field_start_, end - field_start_);
  }
  std::size_t field_length(std::size_t end) const {
    return buffered_ ? buffer_.size() - buffer_field_start_ : end - field_start_;
  }

  // The field limit is checked before each character: after the run [i, j) that is the character at j,
  // or, when the text ends there, the last character that began inside the run.
  bool field_breaks_limit(std::size_t i, std::size_t j) const {
    const std::size_t after = field_length(j);
    if (after <= kCsvMaxFieldBytes) return false;
    if (j < text_.size()) return true;
    std::size_t last = j;
    while (last > i && is_continuation_byte(text_[last - 1])) --last;
    if (last == i) return false;
    --last;
    return after - (j - last) > kCsvMaxFieldBytes;
  }

  void finish_cell(std::size_t end) {
    ++cell_count_;
    const std::string_view field = buffered_ ? std::string_view(buffer_).substr(buffer_field_start_)
                                             : text_.substr(field_start_, end - field_start_);
    if (rows_ >= visited_rows_) {
      // Only whether the row holds any text matters here.
      row_has_text_ = row_has_text_ || !trim_cell(field).empty();
      return;
    }
    const std::string_view cell = trim_cell(field);
    row_has_text_ = row_has_text_ || !cell.empty();
    const std::size_t base = buffered_ ? 0 : static_cast<std::size_t>(field.data() - text_.data());
    const std::size_t offset = buffered_ ? buffer_field_start_ + static_cast<std::size_t>(cell.data() - field.data())
                                         : base + static_cast<std::size_t>(cell.data() - field.data());
    cells_.push_back({offset, cell.size(), buffered_});
  }

  // Ends the line at offset `end`; false when the visitor asks to stop.
  bool finish_row(std::size_t end) {
    finish_cell(end);
    in_quotes_ = false;
    bool go_on = true;
    if (row_has_text_) {
      if (rows_ < visited_rows_) {
        views_.clear();
        for (const CellRange& c : cells_) {
          views_.push_back(c.buffered ? std::string_view(buffer_).substr(c.offset, c.length) : text_.substr(c.offset, c.length));
        }
        go_on = visit_(views_, line_start_);
      } else {
        starts_->push_back(line_start_);
      }
      ++rows_;
    }
    cells_.clear();
    buffer_.clear();
    cell_count_ = 0;
    row_has_text_ = false;
    return go_on;
  }

  std::string_view text_;
  std::string_view delimiter_;
  const CsvRowVisit& visit_;
  std::size_t visited_rows_;
  std::vector<std::size_t>* starts_;
  std::size_t cell_count_ = 0;
  bool row_has_text_ = false;
  std::array<bool, 256> special_{};
  unsigned char delimiter_byte_ = '"';
  std::vector<CellRange> cells_;
  std::vector<std::string_view> views_;
  std::string buffer_;  // the quoted cells of the current row
  std::size_t rows_ = 0;
  std::size_t line_start_ = 0;
  std::size_t field_start_ = 0;
  std::size_t buffer_field_start_ = 0;
  bool buffered_ = false;
  bool in_quotes_ = false;
};

struct FirstRowCandidate {
  std::size_t row = 0;
  std::size_t score = 0;
};

// `cells` holds the cell count of the first rows (at least the scored ones), `rows` the row count.
std::optional<FirstRowCandidate> best_first_row(std::span<const std::size_t> cells, std::size_t rows) {
  std::optional<FirstRowCandidate> best;
  for (std::size_t i = 0; i < std::min(rows, kFirstRowCandidates); ++i) {
    const std::size_t k = cells[i];
    if (k < kMinTableCells || k > kMaxTableCells) continue;
    const std::size_t end = std::min(rows, i + kRowsPerCandidate);
    std::size_t agreeing = 0;
    for (std::size_t j = i; j < end; ++j) agreeing += cells[j] == k ? 1 : 0;
    const std::size_t score = std::min(k, kCellScoreCap) + kAgreeingRowScore * agreeing;
    if (!best || score > best->score) best = FirstRowCandidate{i, score};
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
  if (parse_iso_datetime_ms(cell)) return true;
  if (trim(cell).starts_with("POINT") && converts_as(cell, "wkt-lat")) return true;
  const bool hemisphere = cell.find_first_of("NSEW") != std::string::npos || cell.find("\xC2\xB0") != std::string::npos;
  return hemisphere && converts_as(cell, "dms");
}

// One whole reading for one delimiter: where its rows begin and the cell counts of the scored rows.
struct DelimiterReading {
  std::vector<std::size_t> starts;
  // Where each row's line ends; known only for the line by line reading.
  std::vector<std::size_t> ends;
  std::vector<std::size_t> scoredCells;
};

// A text without quotes reads line by line: a line is a row when it holds any text, and its cells are
// its delimiters plus one. Several delimiters (each of at most one byte, empty for none) are read in
// the same pass over the lines. A reading is none when a line is long or wide enough for the
// tokenizer's limits to matter; the character reading then decides.
std::vector<std::optional<Result<DelimiterReading>>> count_quote_free(std::string_view text,
                                                                      std::span<const std::string_view> delimiters,
                                                                      std::size_t scored_rows) {
  struct Reading {
    std::string_view delimiter;
    DelimiterReading reading;
    std::optional<Result<DelimiterReading>> result;
    bool open = true;
  };
  std::vector<Reading> readings;
  for (const std::string_view delimiter : delimiters) readings.push_back({delimiter, {}, std::nullopt, true});
  std::size_t open = readings.size();
  std::vector<std::string_view> cells;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n && open != 0) {
    const std::size_t end = line_end(text, i);
    const std::string_view line = text.substr(i, end - i);
    const std::size_t next = after_line_end(text, end);
    const auto first = line.empty() ? 0 : static_cast<unsigned char>(line.front());
    const bool long_line = line.size() > kCsvMaxFieldBytes;
    for (Reading& r : readings) {
      if (!r.open) continue;
      const std::string_view delimiter = r.delimiter;
      const std::size_t count = long_line || delimiter.empty() ? 0 : count_byte(line, delimiter.front());
      if (long_line || count > kCsvMaxRowCells) {
        r.open = false;
        --open;
        continue;
      }
      bool row = first > 0x20 && first < 0x80 && (delimiter.empty() || line.front() != delimiter.front());
      if (!row && !line.empty()) {
        split_quote_free_line(line, delimiter, cells);
        row = any_text(cells);
      }
      if (!row) continue;
      if (r.reading.scoredCells.size() < scored_rows) r.reading.scoredCells.push_back(count + 1);
      r.reading.starts.push_back(i);
      r.reading.ends.push_back(end);
      if (r.reading.starts.size() > kCsvMaxRows && next < n) {
        r.result = Result<DelimiterReading>(fail(kLimit));
        r.open = false;
        --open;
      }
    }
    i = next;
  }
  std::vector<std::optional<Result<DelimiterReading>>> results;
  for (Reading& r : readings) {
    if (r.open) r.result = Result<DelimiterReading>(std::move(r.reading));
    results.push_back(std::move(r.result));
  }
  return results;
}

Result<DelimiterReading> read_by_character(std::string_view text, std::string_view delimiter) {
  DelimiterReading reading;
  const CsvRowVisit score = [&](std::span<const std::string_view> cells, std::size_t start) {
    reading.scoredCells.push_back(cells.size());
    reading.starts.push_back(start);
    return true;
  };
  const auto status = RowReader(text, delimiter, score, kScoredRows, &reading.starts).read(0);
  if (!status) return status.failure();
  return reading;
}

Result<DelimiterReading> read_for_scoring(std::string_view text, std::string_view delimiter, bool quote_free) {
  if (quote_free) {
    if (auto counted = std::move(count_quote_free(text, std::span(&delimiter, 1), kScoredRows).front())) {
      return std::move(*counted);
    }
  }
  return read_by_character(text, delimiter);
}

}  // namespace

bool CsvCells::operator==(std::span<const std::string> other) const {
  if (other.size() != size_) return false;
  for (std::size_t i = 0; i < size_; ++i) {
    if ((*this)[i] != other[i]) return false;
  }
  return true;
}

CsvDecodedText CsvDecodedText::borrowed(std::string_view text) {
  CsvDecodedText decoded;
  decoded.view_ = text;
  return decoded;
}

CsvDecodedText CsvDecodedText::owned(std::string text) {
  CsvDecodedText decoded;
  decoded.owned_ = std::make_unique<const std::string>(std::move(text));
  decoded.view_ = *decoded.owned_;
  return decoded;
}

CsvRow CsvRowIndex::row(std::size_t index) const {
  CsvRow out;
  visit(index, [&](std::span<const std::string_view> cells, std::size_t) {
    out.assign(cells.begin(), cells.end());
    return false;
  });
  return out;
}

void CsvRowIndex::visit(std::size_t first, const CsvRowVisit& visit) const {
  if (first >= starts.size()) return;
  if (!quoteFree) {
    (void)visit_universal_csv_rows(text, delimiter, starts[first], visit);
    return;
  }
  // The index knows where every row begins: blank lines between them are passed over.
  std::vector<std::string_view> cells;
  const bool ends_known = ends.size() == starts.size();
  for (std::size_t r = first; r < starts.size(); ++r) {
    const std::size_t start = starts[r];
    split_quote_free_line(text.substr(start, (ends_known ? ends[r] : line_end(text, start)) - start), delimiter, cells);
    if (!visit(cells, start)) return;
  }
}

void CsvRowIndex::visit_numbered(std::size_t first, std::span<const std::uint8_t> unread,
                                 const CsvNumberedRowVisit& visit) const {
  if (first >= starts.size()) return;
  NumberedRow numbered;
  if (!quoteFree) {
    (void)visit_universal_csv_rows(text, delimiter, starts[first], [&](std::span<const std::string_view> cells, std::size_t) {
      numbered.size = 0;
      for (std::size_t c = 0; c < cells.size(); ++c) numbered.add(cells[c], c >= unread.size() || unread[c] == 0);
      return visit(numbered.view());
    });
    return;
  }
  const bool ends_known = ends.size() == starts.size();
  for (std::size_t r = first; r < starts.size(); ++r) {
    const std::size_t start = starts[r];
    split_quote_free_line_numbered(text.substr(start, (ends_known ? ends[r] : line_end(text, start)) - start), delimiter,
                                   unread, numbered);
    if (!visit(numbered.view())) return;
  }
}

Result<CsvDecodedText> decode_csv_text_in_place(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    auto text = decode_utf16(bytes.subspan(2), true);
    if (!text) return text.failure();
    return CsvDecodedText::owned(std::move(text).value());
  }
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    auto text = decode_utf16(bytes.subspan(2), false);
    if (!text) return text.failure();
    return CsvDecodedText::owned(std::move(text).value());
  }
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!validate_utf8(text).ok()) return fail(kNotUtf8);
  while (text.starts_with(kUtf8Mark)) text.remove_prefix(kUtf8Mark.size());
  return CsvDecodedText::borrowed(text);
}

Result<std::string> decode_csv_text(std::span<const std::uint8_t> bytes) {
  auto decoded = decode_csv_text_in_place(bytes);
  if (!decoded) return decoded.failure();
  return std::string(decoded->view());
}

Status visit_universal_csv_rows(std::string_view text, std::string_view delimiter, std::size_t from,
                                const CsvRowVisit& visit) {
  return RowReader(text, delimiter, visit, SIZE_MAX, nullptr).read(from);
}

Result<std::vector<CsvRow>> tokenize_csv(std::string_view text, std::string_view delimiter) {
  std::vector<CsvRow> rows;
  const auto status = visit_universal_csv_rows(text, delimiter, 0, [&](std::span<const std::string_view> cells, std::size_t) {
    rows.emplace_back(cells.begin(), cells.end());
    return true;
  });
  if (!status) return status.failure();
  return rows;
}

Result<CsvRowIndex> index_universal_csv_rows(std::string_view text, std::string_view delimiter) {
  const bool quote_free = reads_quote_free(text, delimiter);
  auto reading = read_for_scoring(text, delimiter, quote_free);
  if (!reading) return reading.failure();
  return CsvRowIndex{text, std::string(delimiter), std::move(reading->starts), std::move(reading->ends), quote_free};
}

Result<CsvTableLayout> detect_csv_table_layout(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kCsvMaxInspectionBytes) return fail(kTooLarge);
  auto decoded = decode_csv_text_in_place(bytes);
  if (!decoded) return decoded.failure();
  const std::string_view text = decoded->view();
  const auto present = quote_and_delimiters_present(text);
  const bool quote_free = !present[0];
  // A delimiter that never occurs reads like no delimiter at all: every such reading is the same one,
  // made once, and one-cell rows are never a table.
  bool read_without_delimiter = false;
  std::optional<DelimiterReading> kept;
  std::size_t kept_score = 0;
  std::size_t kept_start = 0;
  char kept_delimiter = ',';
  // Without quotes, the readings of all delimiters share one pass over the lines.
  std::array<std::string_view, std::size(kDelimiters)> readings_of;
  std::vector<std::string_view> line_readings;
  for (std::size_t d = 0; d < std::size(kDelimiters); ++d) {
    const bool absent = !present[1 + d];
    readings_of[d] = absent ? std::string_view() : std::string_view(&kDelimiters[d], 1);
    if (quote_free && std::find(line_readings.begin(), line_readings.end(), readings_of[d]) == line_readings.end()) {
      line_readings.push_back(readings_of[d]);
    }
  }
  auto counted = count_quote_free(text, line_readings, kScoredRows);
  for (std::size_t d = 0; d < std::size(kDelimiters); ++d) {
    const char delimiter = kDelimiters[d];
    const bool absent = readings_of[d].empty();
    if (absent && read_without_delimiter) continue;
    std::optional<Result<DelimiterReading>> line_reading;
    if (quote_free) {
      const auto at = std::find(line_readings.begin(), line_readings.end(), readings_of[d]) - line_readings.begin();
      line_reading = std::move(counted[static_cast<std::size_t>(at)]);
    }
    auto reading = line_reading ? std::move(*line_reading) : read_by_character(text, readings_of[d]);
    if (!reading) return reading.failure();
    read_without_delimiter = read_without_delimiter || absent;
    const auto best = best_first_row(reading->scoredCells, reading->starts.size());
    if (!best || (kept && best->score <= kept_score)) continue;
    kept_score = best->score;
    kept_start = best->row;
    kept_delimiter = delimiter;
    kept = std::move(reading).value();
  }
  if (!kept) return fail(kNoTable);
  CsvTableLayout layout;
  layout.startRow = kept_start;
  layout.delimiter = kept_delimiter;
  layout.decoded = std::move(decoded).value();
  layout.rows = CsvRowIndex{layout.decoded.view(), std::string(1, kept_delimiter), std::move(kept->starts),
                            std::move(kept->ends), quote_free};
  layout.firstRow = layout.rows.row(layout.startRow);
  const auto values = static_cast<std::size_t>(std::count_if(layout.firstRow.begin(), layout.firstRow.end(), is_value_cell));
  layout.hasHeader = 2 * values < layout.firstRow.size();
  return layout;
}

Result<CsvTable> detect_csv_table(std::span<const std::uint8_t> bytes) {
  auto layout = detect_csv_table_layout(bytes);
  if (!layout) return layout.failure();
  CsvTable table{{}, layout->startRow, layout->delimiter, layout->hasHeader};
  layout->rows.visit(0, [&](std::span<const std::string_view> cells, std::size_t) {
    table.rows.emplace_back(cells.begin(), cells.end());
    return true;
  });
  return table;
}

}  // namespace bw::core
