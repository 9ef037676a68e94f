// The reader's numbers one at a time: the token (digit by digit, eight digits at a time) and its
// reading as a float or an integer of a given range, with the refusal texts.
#include "brightwake/json/reader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"
#include "reader_internal.h"

namespace bw::json {

using namespace reader_detail;

namespace {

// The kind alone tells which member holds the value, so it is tested before `f`, `u` or `i` is
// read; 300 comes out as "integer `300`".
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

// After an optional minus (already taken). Integers keep their value up to 64 bits; anything
// with a fraction or exponent, and integers beyond 64 bits, are floats; -0 is one where the reader
// was told so.
bool TextReader::parse_number_after_sign(bool negative, NumberToken& out) {
  const std::size_t len = text_.size();
  if (pos_ >= len) return fail_here("EOF while parsing a value");
  // The first character is consumed here, so the digit loops below start at the second one and
  // `digits` starts at 1.
  char c = text_[pos_++];
  std::uint64_t mag = 0;
  bool overflow = false;
  // Decimal significand and its digit count (19 digits always fit), for the exact fast
  // conversion of floats below.
  std::uint64_t sig = 0;
  int sig_digits = 0;
  if (c == '0') {
    // A leading zero must stand alone: "01" is refused, while "0", "0.5" and "0e3" go on with
    // `mag`, `sig` and `sig_digits` still 0.
    if (pos_ < len && is_digit(text_[pos_])) return fail_at_next("invalid number");
  } else if (c >= '1' && c <= '9') {
    mag = static_cast<std::uint64_t>(c - '0');
    int digits = 1;
    // Eight digits at a time while the value cannot pass 19 digits (a short number is told by its
    // eighth byte, without the whole test).
    for (std::uint32_t eight = 0; digits <= 11 && pos_ + 8 <= len && is_digit(text_[pos_ + 7]) &&
                                  eight_digits(text_.data() + pos_, eight);) {
      mag = mag * 100000000u + eight;
      digits += 8;
      pos_ += 8;
    }
    while (pos_ < len && is_digit(text_[pos_])) {
      auto d = static_cast<std::uint64_t>(text_[pos_] - '0');
      if (digits < 19) {
        mag = mag * 10 + d;
      } else if (!overflow) {
        // Only a 20th digit or a later one can pass 64 bits. With `mag` at 1844674407370955161, a
        // 5 still fits (18446744073709551615), but for a 6 the limit becomes 1844674407370955160
        // and the integer overflows. From then on `mag` stands still while the digits are still
        // consumed.
        if (mag > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
        else mag = mag * 10 + d;
      }
      ++digits;
      ++pos_;
    }
    // The fraction's digits continue this significand: 12.34 ends as `sig` 1234 with `frac_digits`
    // 2, and is then formed as 1234 / 100.
    sig = mag;
    sig_digits = digits;
  } else {
    return fail_here("invalid number");
  }
  bool is_float = overflow;
  bool fraction_or_exponent = false;
  int frac_digits = 0;
  if (pos_ < len && text_[pos_] == '.') {
    is_float = true;
    fraction_or_exponent = true;
    ++pos_;
    if (pos_ >= len) return fail_at_next("EOF while parsing a value");
    if (!is_digit(text_[pos_])) return fail_at_next("invalid number");
    for (std::uint32_t eight = 0; sig_digits <= 11 && pos_ + 8 <= len && is_digit(text_[pos_ + 7]) &&
                                  eight_digits(text_.data() + pos_, eight);) {
      sig = sig * 100000000u + eight;
      sig_digits += 8;
      frac_digits += 8;
      pos_ += 8;
    }
    while (pos_ < len && is_digit(text_[pos_])) {
      if (sig_digits < 19) {
        sig = sig * 10 + static_cast<std::uint64_t>(text_[pos_] - '0');
        ++sig_digits;
        ++frac_digits;
      } else {
        // Any count above 19 will do: it keeps further digits out of `sig` and sends the number
        // past the exact conversion to the one from its text.
        sig_digits = 99;
      }
      ++pos_;
    }
  }
  long exp = 0;
  if (pos_ < len && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_float = true;
    fraction_or_exponent = true;
    ++pos_;
    bool neg_exp = false;
    if (pos_ < len && (text_[pos_] == '+' || text_[pos_] == '-')) neg_exp = text_[pos_++] == '-';
    if (pos_ >= len) return fail_here("EOF while parsing a value");
    if (!is_digit(text_[pos_])) {
      // Steps past the offending byte before reporting, as the first character was already
      // consumed when its own refusal is made.
      ++pos_;
      return fail_here("invalid number");
    }
    while (pos_ < len && is_digit(text_[pos_])) {
      // Growth stops once six digits are held, so a long exponent cannot overflow `exp`: 1e1234567
      // keeps 123456. At most 19 fraction digits are subtracted later, so a capped exponent stays
      // far outside what exact_decimal accepts, and the text decides.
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
    // The bound lets in -9223372036854775808, whose magnitude is 2^63; subtracting from zero in
    // unsigned arithmetic avoids negating a signed value that has no positive counterpart. A
    // larger magnitude falls through to the float path.
    if (mag != 0 && mag <= (std::uint64_t{1} << 63)) {
      out.kind = Kind::signed_integer;
      out.i = static_cast<std::int64_t>(0 - mag);
      return true;
    }
    if (mag == 0) {
      out.kind = rules_.minus_zero_float ? Kind::floating : Kind::unsigned_integer;
      out.f = -0.0;
      out.u = 0;
      return true;
    }
  }
  out.kind = Kind::floating;
  // Marks a float that was written as an integer and became one only by its size, such as
  // 18446744073709551616; the refusal texts depend on the difference.
  out.wide_integer = !fraction_or_exponent;
  if (sig_digits <= 19 && exact_decimal(sig, exp - frac_digits, negative, out.f)) return true;
  std::string_view num = text_.substr(out.begin, out.end - out.begin);
  double d = 0.0;
  auto r = std::from_chars(num.data(), num.data() + num.size(), d);
  // from_chars reports overflow and underflow alike and leaves `d` unset, so the text is asked
  // which it was: 1e400 is refused, 1e-400 becomes a zero of its sign.
  if (r.ec == std::errc::result_out_of_range) {
    if (decimal_text_overflows(num)) return fail_here("number out of range");
    d = negative ? -0.0 : 0.0;
  }
  out.f = d;
  return true;
}

bool TextReader::read_number(NumberToken& out) {
  int c = peek_token();
  // Taken before the minus is consumed, since the conversions from text need the sign within the
  // token.
  out.begin = pos_;
  if (c == '-') {
    ++pos_;
    return parse_number_after_sign(true, out);
  }
  if (is_digit(c)) return parse_number_after_sign(false, out);
  if (c < 0) return eof_value();
  return fail_at_next("expected value");
}

// Tests the first character ahead of read_number so that a value of another type is refused by
// type, naming `word`, and not with the plain "expected value".
[[gnu::always_inline]] inline bool TextReader::read_number_for(NumberToken& out, std::string_view word) {
  const int c = peek_token();
  if (c != '-' && !is_digit(c)) {
    if (c < 0) return eof_value();
    return invalid_type(word);
  }
  return read_number(out);
}

bool TextReader::read_f64(double& out) {
  NumberToken n;
  if (!read_number_for(n, "f64")) return false;
  switch (n.kind) {
    case Kind::unsigned_integer: out = static_cast<double>(n.u); break;
    case Kind::signed_integer: out = static_cast<double>(n.i); break;
    default: out = n.f;
  }
  return true;
}

// Rounding twice can differ: 1.00000005960464477540 lies just above halfway between two floats,
// but its nearest double is exactly halfway and would then round down to 1. Text too large for a
// double has already been refused by the token's own reading.
bool TextReader::read_f32(float& out) {
  NumberToken n;
  if (!read_number_for(n, "f32")) return false;
  switch (n.kind) {
    case Kind::unsigned_integer: out = static_cast<float>(n.u); break;
    case Kind::signed_integer: out = static_cast<float>(n.i); break;
    default: {
      // Rounded once from the decimal text, not through the 64-bit float.
      std::string_view num = text_.substr(n.begin, n.end - n.begin);
      // Past a float's range it reads as infinity or zero of its sign.
      from_chars_decimal(num.data(), num.data() + num.size(), out);
    }
  }
  return true;
}

// Under the `wide_integers` rule, an integer beyond 64 bits is quoted with the digits it was
// written with, as its float would show a rounded value.
std::string TextReader::found_of(const NumberToken& n) const {
  if (n.kind != Kind::floating || !n.wide_integer || !rules_.wide_integers) return found_number(n);
  std::string s = "integer `";
  s += text_.substr(n.begin, n.end - n.begin);
  s += '`';
  return s;
}

std::string TextReader::integer_refusal(const NumberToken& n, std::string_view word) const {
  const bool by_type = n.kind == Kind::floating && !(n.wide_integer && rules_.wide_integers);
  std::string m = by_type ? "invalid type: " : "invalid value: ";
  m += found_of(n);
  m += ", expected ";
  m += word;
  return m;
}

// A signed kind is set only for values below zero, so it is refused outright; floats are refused
// even when whole, such as 1.0 or 1e2. `out` is written only on success.
bool TextReader::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view word) {
  NumberToken n;
  if (!read_number_for(n, word)) return false;
  if (n.kind == Kind::floating || n.kind == Kind::signed_integer || n.u > max) {
    return fail_here(integer_refusal(n, word));
  }
  out = n.u;
  return true;
}

bool TextReader::read_signed(std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view word) {
  NumberToken n;
  if (!read_number_for(n, word)) return false;
  // Non-negative values are compared with `max` alone and negative ones with `min` alone, so the
  // range has to span zero; a negative `max` would turn into a huge unsigned bound.
  bool in_range = (n.kind == Kind::unsigned_integer && n.u <= static_cast<std::uint64_t>(max)) ||
                  (n.kind == Kind::signed_integer && n.i >= min);
  if (!in_range) {
    return fail_here(integer_refusal(n, word));
  }
  out = n.kind == Kind::unsigned_integer ? static_cast<std::int64_t>(n.u) : n.i;
  return true;
}

}  // namespace bw::json
