// Delimited line splitting and number cells.
#include "brightwake/core/text/line_split.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

void finish_cell(std::string& buffer, std::vector<std::string>& cells, std::size_t& used) {
  std::string_view trimmed = bw::trim(buffer);
  if (used < cells.size()) {
    cells[used].assign(trimmed);
  } else {
    cells.emplace_back(trimmed);
  }
  ++used;
  buffer.clear();
}

// Calls `at(i)` for each i where text[i] == byte, in order, sixteen characters at a time where SSE2 is.
// With a `stop` character (0-255), answers false as soon as the text is seen to hold one (some calls
// made); true otherwise.
template <class At>
bool for_each_byte_at(std::string_view text, char byte, At&& at, int stop = -1) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(byte);
  const __m128i stopper = _mm_set1_epi8(static_cast<char>(stop));
  for (; text.size() - i >= 16; i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    if (stop >= 0 && _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, stopper)) != 0) return false;
    for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted))); mask != 0;
         mask &= mask - 1) {
      at(i + static_cast<std::size_t>(std::countr_zero(mask)));
    }
  }
#endif
  for (; i < text.size(); ++i) {
    if (stop >= 0 && text[i] == static_cast<char>(stop)) return false;
    if (text[i] == byte) at(i);
  }
  return true;
}

}  // namespace

std::vector<std::string_view> split_text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t feeds = 0;
  for_each_byte_at(text, '\n', [&feeds](std::size_t) { ++feeds; });
  lines.reserve(feeds + 1);
  std::size_t start = 0;
  for_each_byte_at(text, '\n', [&](std::size_t feed) {
    std::size_t end = feed;
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = feed + 1;
  });
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::size_t count_text_lines(std::string_view text) {
  std::size_t feeds = 0;
  for_each_byte_at(text, '\n', [&feeds](std::size_t) { ++feeds; });
  return feeds + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

void split_delimited_line_into(std::string_view line, char32_t delimiter, std::vector<std::string>& cells) {
  std::string delim;
  append_utf8(delim, delimiter);
  // At most one cell per delimiter and one more: the list takes its room once, not in doublings that
  // move every cell already cut (a line of a quarter million commas is a bad file the readers meet).
  std::size_t most_cells = 1;
  if (delim.size() == 1) {
    most_cells += static_cast<std::size_t>(std::count(line.begin(), line.end(), delim.front()));
  } else {
    for (std::size_t at = line.find(delim); at != std::string_view::npos; at = line.find(delim, at + delim.size())) {
      ++most_cells;
    }
  }
  if (most_cells > cells.capacity()) cells.reserve(most_cells);
  std::string buffer;
  std::size_t used = 0;
  bool in_quotes = false;
  std::size_t i = 0;
  std::size_t next_quote = line.find('"');
  while (i < line.size()) {
    if (!in_quotes && buffer.empty()) {
      // A cell without quotes (the usual case) is taken in one piece, not character by character.
      // The next quote is searched once and remembered, so a long line is not scanned again per cell.
      if (next_quote != std::string_view::npos && next_quote < i) next_quote = line.find('"', i);
      const std::size_t end = std::min({line.find(delim, i), next_quote, line.size()});
      if (end != next_quote) {
        const std::string_view trimmed = bw::trim(line.substr(i, end - i));
        if (used < cells.size()) {
          cells[used].assign(trimmed);
        } else {
          cells.emplace_back(trimmed);
        }
        ++used;
        if (end == line.size()) {
          cells.resize(used);
          return;
        }
        i = end + delim.size();
        continue;
      }
      buffer.assign(line.substr(i, end - i));
      i = end;
    }
    char c = line[i];
    if (c == '"') {
      if (!in_quotes) {
        in_quotes = true;
        ++i;
        continue;
      }
      if (i + 1 < line.size() && line[i + 1] == '"') {
        buffer.push_back('"');
        i += 2;
        continue;
      }
      in_quotes = false;
      ++i;
      continue;
    }
    if (!in_quotes && line.compare(i, delim.size(), delim) == 0) {
      finish_cell(buffer, cells, used);
      i += delim.size();
      continue;
    }
    buffer.push_back(c);
    ++i;
  }
  finish_cell(buffer, cells, used);
  cells.resize(used);
}

bool split_unquoted_line_views(std::string_view line, char delimiter, std::vector<std::string_view>& cells) {
  cells.clear();
  std::size_t start = 0;
  const bool unquoted = for_each_byte_at(
      line, delimiter,
      [&](std::size_t at) {
        cells.push_back(trim_visible_ends(line.substr(start, at - start)));
        start = at + 1;
      },
      '"');
  if (!unquoted) return false;
  cells.push_back(trim_visible_ends(line.substr(start)));
  return true;
}

std::vector<std::string> split_delimited_line(std::string_view line, char32_t delimiter) {
  std::vector<std::string> cells;
  split_delimited_line_into(line, delimiter, cells);
  return cells;
}

std::vector<std::string> split_csv_line(std::string_view line) { return split_delimited_line(line, U','); }

char32_t choose_line_delimiter(std::string_view header_line, std::span<const char32_t> candidates) {
  char32_t best = candidates.empty() ? U',' : candidates.front();
  std::size_t best_count = 0;
  std::vector<std::string> cells;
  for (char32_t candidate : candidates) {
    split_delimited_line_into(header_line, candidate, cells);
    if (cells.size() >= best_count) {
      best_count = cells.size();
      best = candidate;
    }
  }
  return best;
}

bool read_decimal_number_any_form(std::string_view text, double& value) {
  if (text.empty()) return false;
  bool negative = false;
  std::string_view body = text;
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (body.empty()) return false;
  // The words start with a letter; a number with a digit or a point (the usual case skips them).
  const bool word = !(body.front() >= '0' && body.front() <= '9') && body.front() != '.';
  if (word && (ascii_iequals(body, "inf") || ascii_iequals(body, "infinity"))) {
    value = negative ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  if (word && ascii_iequals(body, "nan")) {
    value = std::nan("");
    return true;
  }
  // Grammar check first: from_chars alone would also take forms such as "nan(...)". The short form
  // (no exponent, at most 15 digits) never gets here: `read_decimal_number` reads it inline.
  std::size_t i = 0;
  std::size_t digits = 0;
  auto take_digits = [&] {
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  };
  take_digits();
  if (i < body.size() && body[i] == '.') {
    ++i;
    take_digits();
  }
  if (digits == 0) return false;
  const bool exponent = i < body.size() && (body[i] == 'e' || body[i] == 'E');
  if (exponent) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  if (i != body.size()) return false;
  value = 0.0;
  // Overflow reads as infinity, underflow as zero.
  auto [end, ec] = from_chars_decimal(body.data(), body.data() + body.size(), value);
  if (ec != std::errc() || end != body.data() + body.size()) return false;
  if (negative) value = -value;
  return true;
}

std::optional<double> parse_finite_number_cell(std::string_view cell) {
  std::string_view text = bw::trim(cell);
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return parse_finite_decimal(bw::trim(text));
}

}  // namespace bw::core
