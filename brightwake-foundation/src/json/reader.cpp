// JSON text reader: tokens, numbers, strings, skipping and Values, with the refusal texts and
// positions of the contracts.
#include "brightwake/json/reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "brightwake/foundation/large_buffers.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::json {

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }


int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the well-formed UTF-8 sequence at p (no overlongs, no surrogates, at most U+10FFFF);
// 0 when malformed.
std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
  unsigned char c = p[0];
  auto cont = [&](std::size_t i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;
    if (c == 0xED && p[1] >= 0xA0) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;
    if (c == 0xF4 && p[1] >= 0x90) return 0;
    return 4;
  }
  return 0;
}

// Whether a decimal float text that from_chars found out of range is too large (rather than too
// small): the power of ten of its first significant digit is positive.
bool overflows(std::string_view num) {
  std::size_t i = 0;
  if (i < num.size() && num[i] == '-') ++i;
  long long lead = 0;  // power of ten of the first nonzero digit, before the exponent
  bool found = false;
  long long int_digits = 0;
  for (; i < num.size() && is_digit(num[i]); ++i) {
    if (!found && num[i] != '0') found = true;
    if (found) ++int_digits;
  }
  if (found) lead = int_digits - 1;
  if (i < num.size() && num[i] == '.') {
    ++i;
    long long zeros = 0;
    for (; i < num.size() && is_digit(num[i]); ++i) {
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
    for (; i < num.size() && is_digit(num[i]); ++i) {
      if (exp < 1000000000) exp = exp * 10 + (num[i] - '0');
    }
  }
  return lead + (neg ? -exp : exp) > 0;
}

std::string found_number(const NumberToken& n) {
  std::string s;
  if (n.kind == Kind::floating) {
    s = "floating point `" + describe_float(n.f) + "`";
  } else {
    s = "integer `";
    if (n.kind == Kind::unsigned_integer) write_u64(n.u, s);
    else write_i64(n.i, s);
    s += '`';
  }
  return s;
}

}  // namespace

bool TextReader::fail_here(std::string message) {
  message_ = std::move(message);
  error_index_ = pos_;
  return false;
}

bool TextReader::fail_at_next(std::string message) {
  message_ = std::move(message);
  error_index_ = std::min(text_.size(), pos_ + 1);
  return false;
}

std::size_t TextReader::error_line() const {
  std::size_t line = 1;
  for (std::size_t i = 0; i < error_index_; ++i)
    if (text_[i] == '\n') ++line;
  return line;
}

std::size_t TextReader::error_column() const {
  std::size_t start = error_index_;
  while (start > 0 && text_[start - 1] != '\n') --start;
  return error_index_ - start;
}

std::string TextReader::error_text() const {
  std::string s = message_;
  s += " at line ";
  write_u64(error_line(), s);
  s += " column ";
  write_u64(error_column(), s);
  return s;
}

bool TextReader::take_budget() {
  if (budget_ <= 1) return fail_at_next("recursion limit exceeded");
  --budget_;
  return true;
}

bool TextReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= text_.size()) return fail_here("EOF while parsing a value");
    if (text_[pos_++] != expected) return fail_here("expected ident");
  }
  return true;
}

bool TextReader::invalid_type(std::string_view expected) {
  int c = peek_token();
  std::string found;
  switch (c) {
    case 'n':
      ++pos_;
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      ++pos_;
      if (!parse_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      ++pos_;
      if (!parse_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      ++pos_;
      std::string_view s;
      if (!parse_string(s)) return false;
      found = "string ";
      write_string(s, found);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: {
      if (c != '-' && !is_digit(c)) return fail_at_next("expected value");
      NumberToken n;
      if (!read_number(n)) return false;
      found = found_number(n);
    }
  }
  std::string m = "invalid type: ";
  m += found;
  m += ", expected ";
  m += expected;
  return fail_here(std::move(m));
}

bool TextReader::begin_array(std::string_view expected) {
  int c = peek_token();
  if (c == '[') {
    if (!take_budget()) return false;
    ++pos_;
    return true;
  }
  if (c < 0) return eof_value();
  return invalid_type(expected);
}

bool TextReader::begin_object(std::string_view expected) {
  int c = peek_token();
  if (c == '{') {
    if (!take_budget()) return false;
    ++pos_;
    return true;
  }
  if (c < 0) return eof_value();
  return invalid_type(expected);
}

bool TextReader::next_element(bool& first, bool& has) {
  int c = peek_token();
  if (c == ']') {
    has = false;
    return true;
  }
  if (c == ',' && !first) {
    ++pos_;
    c = peek_token();
    if (c == ']') return fail_at_next("trailing comma");
    if (c < 0) return eof_value();
    has = true;
    return true;
  }
  if (c < 0) return fail_at_next("EOF while parsing a list");
  if (!first) return fail_at_next("expected `,` or `]`");
  first = false;
  has = true;
  return true;
}

bool TextReader::end_array() {
  int c = peek_token();
  if (c == ']') {
    ++pos_;
    ++budget_;
    return true;
  }
  if (c == ',') {
    ++pos_;
    if (peek_token() == ']') return fail_at_next("trailing comma");
    return fail_at_next("trailing characters");
  }
  if (c < 0) return fail_at_next("EOF while parsing a list");
  return fail_at_next("expected `,` or `]`");
}

bool TextReader::next_key(bool& first, bool& has, std::string_view& key) {
  int c = peek_token();
  if (c == '}') {
    has = false;
    return true;
  }
  if (c == ',' && !first) {
    ++pos_;
    c = peek_token();
  } else if (c < 0) {
    return fail_at_next("EOF while parsing an object");
  } else if (first) {
    first = false;
  } else {
    return fail_at_next("expected `,` or `}`");
  }
  if (c == '"') {
    ++pos_;
    has = true;
    return parse_string(key);
  }
  if (c == '}') return fail_at_next("trailing comma");
  if (c < 0) return eof_value();
  return fail_at_next("key must be a string");
}

bool TextReader::member_colon() {
  int c = peek_token();
  if (c == ':') {
    ++pos_;
    return true;
  }
  if (c < 0) return fail_at_next("EOF while parsing an object");
  return fail_at_next("expected `:`");
}

bool TextReader::end_object() {
  int c = peek_token();
  if (c == '}') {
    ++pos_;
    ++budget_;
    return true;
  }
  if (c == ',') return fail_at_next("trailing comma");
  if (c < 0) return fail_at_next("EOF while parsing an object");
  return fail_at_next("trailing characters");
}

bool TextReader::parse_hex4(std::uint32_t& out) {
  if (pos_ + 4 > text_.size()) {
    pos_ = text_.size();
    return fail_here("EOF while parsing a string");
  }
  out = 0;
  for (int i = 0; i < 4; ++i) {
    int h = hex_value(static_cast<unsigned char>(text_[pos_++]));
    if (h < 0) return fail_here("invalid escape");
    out = out * 16 + static_cast<std::uint32_t>(h);
  }
  return true;
}

// After the backslash; appends the decoded character.
bool TextReader::parse_escape(std::string& out) {
  if (pos_ >= text_.size()) return fail_here("EOF while parsing a string");
  char c = text_[pos_++];
  switch (c) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default: return fail_here("invalid escape");
  }
  std::uint32_t n = 0;
  if (!parse_hex4(n)) return false;
  if (n >= 0xDC00 && n <= 0xDFFF) return fail_here("invalid unicode code point");
  if (n < 0xD800 || n > 0xDBFF) {
    append_utf8(out, n);
    return true;
  }
  // A leading surrogate needs its trailing partner as a second escape.
  if (pos_ >= text_.size()) return fail_here("EOF while parsing a string");
  if (text_[pos_++] != '\\') return fail_here("unexpected end of hex escape");
  if (pos_ >= text_.size()) return fail_here("EOF while parsing a string");
  if (text_[pos_++] != 'u') return fail_here("unexpected end of hex escape");
  std::uint32_t n2 = 0;
  if (!parse_hex4(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  append_utf8(out, 0x10000 + ((n - 0xD800) << 10) + (n2 - 0xDC00));
  return true;
}

// After the opening quote. The view points into the text when the string has no escapes, else
// into the scratch buffer.
bool TextReader::parse_string(std::string_view& out) {
  const std::size_t start = pos_;
  const auto* base = reinterpret_cast<const unsigned char*>(text_.data());
  const auto* end = base + text_.size();
  bool bad_utf8 = false;
  bool escaped = false;
  std::size_t run = start;
  std::size_t p = pos_;
  while (true) {
    // Fast scan over plain ASCII.
    while (p < text_.size()) {
      unsigned char c = base[p];
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++p;
    }
    if (p >= text_.size()) {
      pos_ = text_.size();
      return fail_here("EOF while parsing a string");
    }
    unsigned char c = base[p];
    if (c == '"') {
      pos_ = p + 1;
      if (bad_utf8) return fail_here("invalid unicode code point");
      if (!escaped) {
        out = text_.substr(start, p - start);
      } else {
        scratch_.append(text_.data() + run, p - run);
        out = scratch_;
      }
      return true;
    }
    if (c == '\\') {
      if (!escaped) {
        escaped = true;
        scratch_.clear();
      }
      scratch_.append(text_.data() + run, p - run);
      pos_ = p + 1;
      if (!parse_escape(scratch_)) return false;
      p = run = pos_;
      continue;
    }
    if (c < 0x20) {
      pos_ = p + 1;
      return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    std::size_t len = utf8_sequence(base + p, end);
    if (len == 0) {
      bad_utf8 = true;
      len = 1;
    }
    p += len;
  }
}

bool TextReader::skip_string() {
  const auto* base = reinterpret_cast<const unsigned char*>(text_.data());
  while (true) {
    while (pos_ < text_.size()) {
      unsigned char c = base[pos_];
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    if (pos_ >= text_.size()) return fail_here("EOF while parsing a string");
    unsigned char c = base[pos_++];
    if (c == '"') return true;
    if (c < 0x20) return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    if (pos_ >= text_.size()) return fail_here("EOF while parsing a string");
    char e = text_[pos_++];
    if (e == 'u') {
      std::uint32_t n = 0;
      if (!parse_hex4(n)) return false;
    } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't') {
      return fail_here("invalid escape");
    }
  }
}

bool TextReader::read_string_view(std::string_view& out) {
  int c = peek_token();
  if (c == '"') {
    ++pos_;
    return parse_string(out);
  }
  if (c < 0) return eof_value();
  return invalid_type("a string");
}

bool TextReader::read_string(std::string& out) {
  std::string_view v;
  if (!read_string_view(v)) return false;
  out.assign(v.data(), v.size());
  return true;
}

bool TextReader::read_bool(bool& out) {
  int c = peek_token();
  if (c == 't') {
    ++pos_;
    out = true;
    return parse_ident("rue");
  }
  if (c == 'f') {
    ++pos_;
    out = false;
    return parse_ident("alse");
  }
  if (c < 0) return eof_value();
  return invalid_type("a boolean");
}

bool TextReader::read_null_if_present(bool& is_null) {
  is_null = peek_token() == 'n';
  if (!is_null) return true;
  ++pos_;
  return parse_ident("ull");
}

bool TextReader::read_unit(std::string_view expected) {
  int c = peek_token();
  if (c == 'n') {
    ++pos_;
    return parse_ident("ull");
  }
  if (c < 0) return eof_value();
  return invalid_type(expected);
}

// After an optional minus (already taken). Integers keep their value up to 64 bits; anything
// with a fraction or exponent, -0, and integers beyond 64 bits are floats.
bool TextReader::parse_number_after_sign(bool negative, NumberToken& out) {
  const std::size_t len = text_.size();
  if (pos_ >= len) return fail_here("EOF while parsing a value");
  char c = text_[pos_++];
  std::uint64_t mag = 0;
  bool overflow = false;
  // Decimal significand and its digit count (19 digits always fit), for the exact fast
  // conversion of floats below.
  std::uint64_t sig = 0;
  int sig_digits = 0;
  if (c == '0') {
    if (pos_ < len && is_digit(text_[pos_])) return fail_at_next("invalid number");
  } else if (c >= '1' && c <= '9') {
    mag = static_cast<std::uint64_t>(c - '0');
    int digits = 1;
    while (pos_ < len && is_digit(text_[pos_])) {
      auto d = static_cast<std::uint64_t>(text_[pos_] - '0');
      if (digits < 19) {
        mag = mag * 10 + d;
      } else if (!overflow) {
        if (mag > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
        else mag = mag * 10 + d;
      }
      ++digits;
      ++pos_;
    }
    sig = mag;
    sig_digits = digits;
  } else {
    return fail_here("invalid number");
  }
  bool is_float = overflow;
  int frac_digits = 0;
  if (pos_ < len && text_[pos_] == '.') {
    is_float = true;
    ++pos_;
    if (pos_ >= len) return fail_at_next("EOF while parsing a value");
    if (!is_digit(text_[pos_])) return fail_at_next("invalid number");
    while (pos_ < len && is_digit(text_[pos_])) {
      if (sig_digits < 19) {
        sig = sig * 10 + static_cast<std::uint64_t>(text_[pos_] - '0');
        ++sig_digits;
        ++frac_digits;
      } else {
        sig_digits = 99;
      }
      ++pos_;
    }
  }
  long exp = 0;
  if (pos_ < len && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    bool neg_exp = false;
    if (pos_ < len && (text_[pos_] == '+' || text_[pos_] == '-')) neg_exp = text_[pos_++] == '-';
    if (pos_ >= len) return fail_here("EOF while parsing a value");
    if (!is_digit(text_[pos_])) {
      ++pos_;
      return fail_here("invalid number");
    }
    while (pos_ < len && is_digit(text_[pos_])) {
      if (exp < 100000) exp = exp * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    if (neg_exp) exp = -exp;
  }
  out.end = pos_;
  if (!is_float) {
    if (!negative) {
      out.kind = Kind::unsigned_integer;
      out.u = mag;
      return true;
    }
    if (mag != 0 && mag <= (std::uint64_t{1} << 63)) {
      out.kind = Kind::signed_integer;
      out.i = static_cast<std::int64_t>(0 - mag);
      return true;
    }
    if (mag == 0) {
      out.kind = Kind::floating;
      out.f = -0.0;
      return true;
    }
  }
  out.kind = Kind::floating;
  // A significand below 2^53 scaled by an exact power of ten is correctly rounded by one
  // multiplication or division.
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const long exp10 = exp - frac_digits;
  if (sig_digits <= 19 && sig <= (std::uint64_t{1} << 53) && exp10 >= -22 && exp10 <= 22) {
    double d = static_cast<double>(sig);
    d = exp10 < 0 ? d / kPow10[-exp10] : d * kPow10[exp10];
    out.f = negative ? -d : d;
    return true;
  }
  std::string_view num = text_.substr(out.begin, out.end - out.begin);
  double d = 0.0;
  auto r = std::from_chars(num.data(), num.data() + num.size(), d);
  if (r.ec == std::errc::result_out_of_range) {
    if (overflows(num)) return fail_here("number out of range");
    d = negative ? -0.0 : 0.0;
  }
  out.f = d;
  return true;
}

bool TextReader::read_number(NumberToken& out) {
  int c = peek_token();
  out.begin = pos_;
  if (c == '-') {
    ++pos_;
    return parse_number_after_sign(true, out);
  }
  if (is_digit(c)) return parse_number_after_sign(false, out);
  if (c < 0) return eof_value();
  return fail_at_next("expected value");
}

namespace {

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// The byte literal at p: one to three digits, no leading zero, nothing of a longer number after
// them. Returns the end of the literal, or nullptr when none stands at p. `end` bounds the reads.
const char* byte_literal(const char* p, const char* end, unsigned& value) {
  auto digit = [end](const char* q) { return q < end && static_cast<unsigned>(*q - '0') < 10u; };
  if (!digit(p)) return nullptr;
  const char* q = p;
  unsigned v = static_cast<unsigned>(*q++ - '0');
  if (v != 0 && digit(q)) {
    v = v * 10 + static_cast<unsigned>(*q++ - '0');
    if (digit(q)) v = v * 10 + static_cast<unsigned>(*q++ - '0');
  }
  if (v > 255 || (q < end && (digit(q) || *q == '.' || *q == 'e' || *q == 'E'))) return nullptr;
  value = v;
  return q;
}

// A long run gets room at once for every element up to the next closing bracket (its commas
// counted at memory speed), on huge pages: no regrowing copies, no fault per small page.
void reserve_for_run(std::vector<std::uint8_t>& out, const char* p, const char* end) {
  const char* close = static_cast<const char*>(std::memchr(p, ']', static_cast<std::size_t>(end - p)));
  const auto commas = std::count(p, close ? close : end, ',');
  out.reserve(out.size() + static_cast<std::size_t>(commas) + 1);
  advise_huge_pages(out.data() + out.size(), out.capacity() - out.size());
}

}  // namespace

bool TextReader::take_byte_run(std::vector<std::uint8_t>& out) {
  const char* p = text_.data() + pos_;
  const char* const end = text_.data() + text_.size();
  const char* taken = nullptr;
  // Bytes gather in a local block: stores to the list itself would make the compiler reload its
  // end after every byte.
  std::uint8_t block[4096];
  std::size_t n = 0;
  for (;;) {
    unsigned v = 0;
    const char* q = nullptr;
    // Away from the end, the usual "d", "dd" or "ddd" and its separator are read without bounds checks.
    if (end - p >= 8) {
      const unsigned d0 = static_cast<unsigned>(p[0] - '0');
      const unsigned d1 = static_cast<unsigned>(p[1] - '0');
      const unsigned d2 = static_cast<unsigned>(p[2] - '0');
      if (d0 > 9) break;
      if (d1 > 9) {
        v = d0;
        q = p + 1;
      } else if (d0 != 0 && d2 > 9) {
        v = d0 * 10 + d1;
        q = p + 2;
      } else if (d0 != 0 && static_cast<unsigned>(p[3] - '0') > 9u) {
        v = d0 * 100 + d1 * 10 + d2;
        q = p + 3;
        if (v > 255) break;
      } else {
        q = byte_literal(p, end, v);
      }
    } else {
      q = byte_literal(p, end, v);
    }
    if (q == nullptr) break;
    if (q < end && (*q == '.' || *q == 'e' || *q == 'E')) break;
    block[n++] = static_cast<std::uint8_t>(v);
    if (n == sizeof block) {
      if (out.capacity() - out.size() < n) reserve_for_run(out, p, end);
      out.insert(out.end(), block, block + n);
      n = 0;
    }
    taken = p = q;
    if (p < end && *p == ',') {
      ++p;
    } else {
      while (p < end && is_space(*p)) ++p;
      if (p == end || *p != ',') break;
      ++p;
    }
    while (p < end && is_space(*p)) ++p;
  }
  out.insert(out.end(), block, block + n);
  if (taken == nullptr) return false;
  pos_ = static_cast<std::size_t>(taken - text_.data());
  return true;
}

bool TextReader::read_f64(double& out) {
  int c = peek_token();
  if (c != '-' && !is_digit(c)) {
    if (c < 0) return eof_value();
    return invalid_type("f64");
  }
  NumberToken n;
  if (!read_number(n)) return false;
  switch (n.kind) {
    case Kind::unsigned_integer: out = static_cast<double>(n.u); break;
    case Kind::signed_integer: out = static_cast<double>(n.i); break;
    default: out = n.f;
  }
  return true;
}

bool TextReader::read_f32(float& out) {
  int c = peek_token();
  if (c != '-' && !is_digit(c)) {
    if (c < 0) return eof_value();
    return invalid_type("f32");
  }
  NumberToken n;
  if (!read_number(n)) return false;
  switch (n.kind) {
    case Kind::unsigned_integer: out = static_cast<float>(n.u); break;
    case Kind::signed_integer: out = static_cast<float>(n.i); break;
    default: {
      // Rounded once from the decimal text, not through the 64-bit float.
      std::string_view num = text_.substr(n.begin, n.end - n.begin);
      auto r = std::from_chars(num.data(), num.data() + num.size(), out);
      if (r.ec == std::errc::result_out_of_range) {
        float zero = std::signbit(n.f) ? -0.0f : 0.0f;
        float inf = std::signbit(n.f) ? -std::numeric_limits<float>::infinity()
                                      : std::numeric_limits<float>::infinity();
        out = overflows(num) ? inf : zero;
      }
    }
  }
  return true;
}

bool TextReader::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view word) {
  int c = peek_token();
  if (c != '-' && !is_digit(c)) {
    if (c < 0) return eof_value();
    return invalid_type(word);
  }
  NumberToken n;
  if (!read_number(n)) return false;
  if (n.kind == Kind::floating || n.kind == Kind::signed_integer || n.u > max) {
    std::string m = n.kind == Kind::floating ? "invalid type: " : "invalid value: ";
    m += found_number(n);
    m += ", expected ";
    m += word;
    return fail_here(std::move(m));
  }
  out = n.u;
  return true;
}

bool TextReader::read_signed(std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view word) {
  int c = peek_token();
  if (c != '-' && !is_digit(c)) {
    if (c < 0) return eof_value();
    return invalid_type(word);
  }
  NumberToken n;
  if (!read_number(n)) return false;
  bool in_range = (n.kind == Kind::unsigned_integer && n.u <= static_cast<std::uint64_t>(max)) ||
                  (n.kind == Kind::signed_integer && n.i >= min);
  if (!in_range) {
    std::string m = n.kind == Kind::floating ? "invalid type: " : "invalid value: ";
    m += found_number(n);
    m += ", expected ";
    m += word;
    return fail_here(std::move(m));
  }
  out = n.kind == Kind::unsigned_integer ? static_cast<std::int64_t>(n.u) : n.i;
  return true;
}

bool TextReader::read_value(Value& out) {
  int c = peek_token();
  switch (c) {
    case -1: return eof_value();
    case 'n':
      ++pos_;
      out = Value();
      return parse_ident("ull");
    case 't':
      ++pos_;
      out = Value(true);
      return parse_ident("rue");
    case 'f':
      ++pos_;
      out = Value(false);
      return parse_ident("alse");
    case '"': {
      ++pos_;
      std::string_view s;
      if (!parse_string(s)) return false;
      out = Value(std::string(s));
      return true;
    }
    case '[': {
      if (!take_budget()) return false;
      ++pos_;
      Array a;
      std::vector<std::uint8_t> packed;
      bool packing = pack_bytes_;
      bool first = true, has = false;
      for (;;) {
        if (!next_element(first, has)) return false;
        if (!has) break;
        if (packing) {
          if (take_byte_run(packed)) continue;
          // Another element: the bytes so far become Values and the array is read as usual.
          packing = false;
          a.reserve(packed.size() + 1);
          for (std::uint8_t b : packed) a.emplace_back(std::uint64_t{b});
          packed = {};
        }
        a.emplace_back();
        if (!read_value(a.back())) return false;
      }
      if (!end_array()) return false;
      if (packing) out = Value(PackedBytes{std::move(packed)});
      else out = Value(std::move(a));
      return true;
    }
    case '{': {
      if (!take_budget()) return false;
      ++pos_;
      std::vector<Member> members;
      bool first = true, has = false;
      std::string_view key;
      for (;;) {
        if (!next_key(first, has, key)) return false;
        if (!has) break;
        members.push_back(Member{std::string(key), Value()});
        if (!member_colon() || !read_value(members.back().value)) return false;
      }
      if (!end_object()) return false;
      out = Value(Object::from_members(std::move(members)));
      return true;
    }
    default: {
      if (c != '-' && !is_digit(c)) return fail_at_next("expected value");
      NumberToken n;
      if (!read_number(n)) return false;
      switch (n.kind) {
        case Kind::unsigned_integer: out = Value(n.u); break;
        case Kind::signed_integer: out = Value(n.i); break;
        default: out = Value(n.f);
      }
      return true;
    }
  }
}

// Iterative: open brackets live on skip_stack_, not on the call stack, and take no budget.
bool TextReader::skip_value() {
  skip_stack_.clear();
  for (;;) {
    int c = peek_token();
    bool opened = false;
    switch (c) {
      case -1: return eof_value();
      case 'n': ++pos_; if (!parse_ident("ull")) return false; break;
      case 't': ++pos_; if (!parse_ident("rue")) return false; break;
      case 'f': ++pos_; if (!parse_ident("alse")) return false; break;
      case '"': ++pos_; if (!skip_string()) return false; break;
      case '[':
      case '{':
        ++pos_;
        skip_stack_ += static_cast<char>(c);
        opened = true;
        break;
      default: {
        if (c != '-' && !is_digit(c)) return fail_at_next("expected value");
        // Grammar only: a skipped number is not converted, so no range refusal.
        if (c == '-') ++pos_;
        const std::size_t len = text_.size();
        if (pos_ >= len) return fail_here("EOF while parsing a value");
        char d = text_[pos_++];
        if (d == '0') {
          if (pos_ < len && is_digit(text_[pos_])) return fail_at_next("invalid number");
        } else if (d >= '1' && d <= '9') {
          while (pos_ < len && is_digit(text_[pos_])) ++pos_;
        } else {
          return fail_here("invalid number");
        }
        if (pos_ < len && text_[pos_] == '.') {
          ++pos_;
          if (pos_ >= len) return fail_at_next("EOF while parsing a value");
          if (!is_digit(text_[pos_])) return fail_at_next("invalid number");
          while (pos_ < len && is_digit(text_[pos_])) ++pos_;
        }
        if (pos_ < len && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
          ++pos_;
          if (pos_ < len && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
          if (pos_ >= len) return fail_here("EOF while parsing a value");
          if (!is_digit(text_[pos_++])) return fail_here("invalid number");
          while (pos_ < len && is_digit(text_[pos_])) ++pos_;
        }
      }
    }
    if (skip_stack_.empty()) return true;
    // After a value, or right after an opening bracket: close what can be closed, then find the
    // start of the next element or member.
    bool accept_comma = !opened;
    for (;;) {
      char frame = skip_stack_.back();
      int n = peek_token();
      if (n == ',' && accept_comma) {
        ++pos_;
        break;
      }
      if ((n == ']' && frame == '[') || (n == '}' && frame == '{')) {
        ++pos_;
        skip_stack_.pop_back();
        if (skip_stack_.empty()) return true;
        accept_comma = true;
        continue;
      }
      if (n < 0) return fail_at_next(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
      if (accept_comma) return fail_at_next(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
      break;
    }
    if (skip_stack_.back() == '{') {
      int k = peek_token();
      if (k < 0) return fail_at_next("EOF while parsing an object");
      if (k != '"') return fail_at_next("key must be a string");
      ++pos_;
      if (!skip_string()) return false;
      if (!member_colon()) return false;
    }
  }
}

bool TextReader::finish() {
  if (peek_token() >= 0) return fail_at_next("trailing characters");
  return true;
}

Result<Value> parse(std::string_view text) {
  TextReader reader(text);
  Value v;
  if (!reader.read_value(v) || !reader.finish()) return fail(reader.error_text());
  return v;
}

Result<Value> parse_arguments(std::string_view text) {
  TextReader reader(text, ByteArrays::packed);
  Value v;
  if (!reader.read_value(v) || !reader.finish()) return fail(reader.error_text());
  return v;
}

}  // namespace bw::json
