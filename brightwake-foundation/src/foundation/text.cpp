// UTF-8 validation and lossy decoding, Unicode white space, ICU case mapping and rounding.
#include "brightwake/foundation/text.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>

#include <cmath>
#include <cstring>

#include <fmt/format.h>

namespace bw {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
// ICU takes lengths as int32_t; longer text is mapped in pieces of at most this many bytes.
constexpr std::size_t kMaxCaseMapPiece = std::size_t{1} << 30;

// Where validation stopped: `length` bytes of an invalid sequence at `index`, or 0 when the text ends
// inside a sequence that could still have been valid.
struct Utf8Error {
  std::size_t index;
  int length;
};

bool is_continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// The first error at or after `i`, checking each byte as soon as it is read (a bad second byte is an
// invalid sequence of 1 byte even when the text ends right after it).
std::optional<Utf8Error> find_utf8_error(std::string_view text, std::size_t i) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  while (i < n) {
    if (s[i] < 0x80) {
      // Skips ASCII 32 bytes at a time, then eight (large texts are mostly ASCII).
      while (i + 32 <= n) {
        std::uint64_t words[4];
        std::memcpy(words, s + i, 32);
        if ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull) break;
        i += 32;
      }
      while (i + 8 <= n) {
        std::uint64_t word;
        std::memcpy(&word, s + i, 8);
        if (word & 0x8080808080808080ull) break;
        i += 8;
      }
      while (i < n && s[i] < 0x80) ++i;
      continue;
    }
    const std::uint8_t lead = s[i];
    std::uint8_t second_lo = 0x80, second_hi = 0xBF;
    int width;
    if (lead >= 0xC2 && lead <= 0xDF) {
      width = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      width = 3;
      if (lead == 0xE0) second_lo = 0xA0;      // overlong
      else if (lead == 0xED) second_hi = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      width = 4;
      if (lead == 0xF0) second_lo = 0x90;       // overlong
      else if (lead == 0xF4) second_hi = 0x8F;  // above U+10FFFF
    } else {
      return Utf8Error{i, 1};
    }
    if (i + 1 >= n) return Utf8Error{i, 0};
    if (s[i + 1] < second_lo || s[i + 1] > second_hi) return Utf8Error{i, 1};
    for (int k = 2; k < width; ++k) {
      if (i + k >= n) return Utf8Error{i, 0};
      if (!is_continuation(s[i + k])) return Utf8Error{i, k};
    }
    i += width;
  }
  return std::nullopt;
}

// Length of the white space character starting at byte i, or 0. Every pattern begins with a byte that
// cannot continue a sequence, so a match is always a whole character.
std::size_t white_space_at(std::string_view t, std::size_t i) {
  const std::size_t n = t.size();
  const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(t[i + k]); };
  const std::uint8_t c = b(0);
  if (c == 0x20 || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2 && i + 1 < n) return (b(1) == 0x85 || b(1) == 0xA0) ? 2 : 0;
  if (i + 2 >= n) return 0;
  const std::uint8_t c1 = b(1), c2 = b(2);
  if (c == 0xE1) return (c1 == 0x9A && c2 == 0x80) ? 3 : 0;  // U+1680
  if (c == 0xE2 && c1 == 0x80) {                              // U+2000..200A, 2028, 2029, 202F
    return ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF) ? 3 : 0;
  }
  if (c == 0xE2) return (c1 == 0x81 && c2 == 0x9F) ? 3 : 0;  // U+205F
  if (c == 0xE3) return (c1 == 0x80 && c2 == 0x80) ? 3 : 0;  // U+3000
  return 0;
}

std::size_t white_space_before(std::string_view t, std::size_t end) {
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    if (white_space_at(t, end - len) == len) return len;
  }
  return 0;
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

enum class Case { lower, upper };

std::string map_case(std::string_view text, Case which) {
  std::string out;
  if (is_ascii(text)) {
    out.assign(text);
    for (char& c : out) {
      if (which == Case::lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      if (which == Case::upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return out;
  }
  const std::string_view original = text;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  while (!text.empty()) {
    std::size_t piece = std::min(text.size(), kMaxCaseMapPiece);
    // Cut before a lead byte so that no character is split between pieces.
    while (piece < text.size() && piece > 0 && is_continuation(static_cast<std::uint8_t>(text[piece]))) --piece;
    const icu::StringPiece src(text.data(), static_cast<std::int32_t>(piece));
    UErrorCode status = U_ZERO_ERROR;
    // "" is ICU's root locale: no Turkish or Lithuanian special cases, whatever the machine's settings.
    if (which == Case::lower) {
      icu::CaseMap::utf8ToLower("", 0, src, sink, nullptr, status);
    } else {
      icu::CaseMap::utf8ToUpper("", 0, src, sink, nullptr, status);
    }
    // ICU fails only on allocation; the text is then kept as it was rather than half mapped.
    if (U_FAILURE(status)) return std::string(original);
    text.remove_prefix(piece);
  }
  return out;
}

}  // namespace

Status validate_utf8(std::string_view bytes) {
  const auto error = find_utf8_error(bytes, 0);
  if (!error) return {};
  if (error->length == 0) return fail(fmt::format("incomplete utf-8 byte sequence from index {}", error->index));
  return fail(fmt::format("invalid utf-8 sequence of {} bytes from index {}", error->length, error->index));
}

void append_utf8(std::string& out, char32_t c) {
  char encoded[4];
  out.append(encoded, put_utf8(encoded, c));
}

char* put_utf8(char* out, char32_t c) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (c >> 18));
    *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  std::size_t done = 0;
  while (auto error = find_utf8_error(bytes, done)) {
    if (out.empty()) out.reserve(bytes.size() + 16);
    out.append(bytes.substr(done, error->index - done));
    out.append(kReplacement);
    if (error->length == 0) return out;
    done = error->index + static_cast<std::size_t>(error->length);
  }
  if (done == 0) return std::string(bytes);
  out.append(bytes.substr(done));
  return out;
}

bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// ASCII white space; every other ASCII byte ends a trim at once.
bool ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trim_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      if (!ascii_white_space(text[i])) break;
      ++i;
      continue;
    }
    const std::size_t w = white_space_at(text, i);
    if (w == 0) break;
    i += w;
  }
  return text.substr(i);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    if (static_cast<unsigned char>(text[end - 1]) < 0x80) {
      if (!ascii_white_space(text[end - 1])) break;
      --end;
      continue;
    }
    const std::size_t w = white_space_before(text, end);
    if (w == 0) break;
    end -= w;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

namespace {

std::vector<std::string_view> split_at_white_space(std::string_view text, bool keep_empty) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t w = white_space_at(text, i);
    if (w == 0) {
      ++i;
      continue;
    }
    if (keep_empty || i > start) pieces.push_back(text.substr(start, i - start));
    i += w;
    start = i;
  }
  if (keep_empty || i > start) pieces.push_back(text.substr(start, i - start));
  return pieces;
}

}  // namespace

std::vector<std::string_view> split_whitespace(std::string_view text) { return split_at_white_space(text, false); }
std::vector<std::string_view> split_at_each_white_space(std::string_view text) {
  return split_at_white_space(text, true);
}

std::string to_lower(std::string_view text) { return map_case(text, Case::lower); }
std::string to_upper(std::string_view text) { return map_case(text, Case::upper); }

double round_half_away(double x) { return std::round(x); }

namespace {
bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

bool decimal_text_overflows(std::string_view num) {
  std::size_t i = 0;
  if (i < num.size() && num[i] == '-') ++i;
  long long lead = 0;  // power of ten of the first nonzero digit, before the exponent
  bool found = false;
  long long int_digits = 0;
  for (; i < num.size() && is_decimal_digit(num[i]); ++i) {
    if (!found && num[i] != '0') found = true;
    if (found) ++int_digits;
  }
  if (found) lead = int_digits - 1;
  if (i < num.size() && num[i] == '.') {
    ++i;
    long long zeros = 0;
    for (; i < num.size() && is_decimal_digit(num[i]); ++i) {
      if (!found) {
        if (num[i] == '0') ++zeros;
        else {
          found = true;
          lead = -zeros - 1;
        }
      }
    }
  }
  if (!found) return false;
  long long exp = 0;
  bool neg = false;
  if (i < num.size() && (num[i] == 'e' || num[i] == 'E')) {
    ++i;
    if (i < num.size() && (num[i] == '+' || num[i] == '-')) neg = num[i++] == '-';
    for (; i < num.size() && is_decimal_digit(num[i]); ++i) {
      if (exp < 1000000000) exp = exp * 10 + (num[i] - '0');
    }
  }
  return lead + (neg ? -exp : exp) > 0;
}


}  // namespace bw
