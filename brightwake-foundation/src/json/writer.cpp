// Number, string and value text of the JSON writer.
#include "brightwake/json/writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>

#include <fmt/format.h>

namespace bw::json {

namespace {

// Lays out shortest digits (`digits`, n of them, the first at decimal exponent `exp`) as contract
// text in `dst`: plain notation for decimal exponents lo..hi with at least one fraction digit,
// otherwise d[.ddd]e[+-]X. Returns the end of the text.
char* lay_out(const char* digits, int n, int exp, int lo, int hi, char* dst) {
  if (exp < lo || exp > hi) {
    *dst++ = digits[0];
    if (n > 1) {
      *dst++ = '.';
      std::memcpy(dst, digits + 1, static_cast<std::size_t>(n - 1));
      dst += n - 1;
    }
    *dst++ = 'e';
    *dst++ = exp < 0 ? '-' : '+';
    return std::to_chars(dst, dst + 8, exp < 0 ? -exp : exp).ptr;
  }
  if (exp < 0) {
    *dst++ = '0';
    *dst++ = '.';
    for (int i = -1; i > exp; --i) *dst++ = '0';
    std::memcpy(dst, digits, static_cast<std::size_t>(n));
    return dst + n;
  }
  const int int_digits = exp + 1;
  if (n <= int_digits) {
    std::memcpy(dst, digits, static_cast<std::size_t>(n));
    dst += n;
    for (int i = n; i < int_digits; ++i) *dst++ = '0';
    *dst++ = '.';
    *dst++ = '0';
    return dst;
  }
  std::memcpy(dst, digits, static_cast<std::size_t>(int_digits));
  dst += int_digits;
  *dst++ = '.';
  std::memcpy(dst, digits + int_digits, static_cast<std::size_t>(n - int_digits));
  return dst + (n - int_digits);
}

// "00" to "99".
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The decimal digits of v, written to end just before `end`; returns their start. Eight-digit
// groups are written two digits at a time in 32-bit arithmetic, each group on its own short chain.
char* digits_before(std::uint64_t v, char* end) {
  char* p = end;
  auto pair = [&p](std::uint32_t two) {
    p -= 2;
    std::memcpy(p, kDigitPairs.data() + 2 * two, 2);
  };
  while (v >= 100000000u) {
    auto group = static_cast<std::uint32_t>(v % 100000000u);
    v /= 100000000u;
    for (int i = 0; i < 4; ++i) {
      pair(group % 100);
      group /= 100;
    }
  }
  auto rest = static_cast<std::uint32_t>(v);
  while (rest >= 100) {
    pair(rest % 100);
    rest /= 100;
  }
  if (rest >= 10) pair(rest);
  else *--p = static_cast<char>('0' + rest);
  return p;
}

// The decimal digits of v at dst; returns their end.
char* write_digits(std::uint64_t v, char* dst) {
  char digits[24];
  const char* first = digits_before(v, digits + sizeof digits);
  const auto n = static_cast<std::size_t>(digits + sizeof digits - first);
  std::memcpy(dst, first, n);
  return dst + n;
}

// The shortest digits that read back to `value` (finite, not zero), laid out for exponents lo..hi.
// libfmt's Dragonbox gives the same digits as std::to_chars, in about half the time.
template <class Float>
char* shortest(Float value, int lo, int hi, char* dst) {
  const auto decimal = fmt::detail::dragonbox::to_decimal(value);
  if (value < 0) *dst++ = '-';
  char digits[24];
  const char* first = digits_before(decimal.significand, digits + sizeof digits);
  const int n = static_cast<int>(digits + sizeof digits - first);
  return lay_out(first, n, decimal.exponent + n - 1, lo, hi, dst);
}

// Escape text for each byte below 0x20: the short forms where JSON has one, \u00xx otherwise.
constexpr char kHex[] = "0123456789abcdef";

}  // namespace

char* format_f64(double value, char* dst) {
  if (!std::isfinite(value)) {
    std::memcpy(dst, "null", 4);
    return dst + 4;
  }
  if (value == 0.0) {
    if (std::signbit(value)) *dst++ = '-';
    std::memcpy(dst, "0.0", 3);
    return dst + 3;
  }
  // Whole values below 2^53 (millisecond times, counts) are their integer digits: no shorter digit
  // string reads back to them, and all lie in the plain range.
  // (Truncation by conversion: std::trunc and std::round are library calls on baseline x86-64.)
  if (std::fabs(value) < 9007199254740992.0 && static_cast<double>(static_cast<std::int64_t>(value)) == value) {
    const auto whole = static_cast<std::int64_t>(value);
    if (whole < 0) *dst++ = '-';
    dst = write_digits(static_cast<std::uint64_t>(whole < 0 ? -whole : whole), dst);
    std::memcpy(dst, ".0", 2);
    return dst + 2;
  }
  // Values with one to three decimals (instrument readings): the nearest k-decimal text is the
  // shortest when it reads back exactly; m / 10^k is correctly rounded since both are exact doubles.
  const double mag = std::fabs(value);
  // A value with one or two decimals reads back from three too, so a value that does not read back
  // from its nearest three-decimal text (a computed value) goes straight to the shortest digits.
  if (mag >= 1e-3 && mag < 1e12 &&
      static_cast<double>(static_cast<std::int64_t>(mag * 1000.0 + 0.5)) / 1000.0 == mag) {
    static constexpr double kScale[] = {10.0, 100.0, 1000.0};
    for (int k = 0; k < 3; ++k) {
      // Nearest by adding a half and truncating: exact below 2^52; the check below decides anyway.
      const double m = static_cast<double>(static_cast<std::int64_t>(mag * kScale[k] + 0.5));
      if (m / kScale[k] != mag) continue;
      if (value < 0) *dst++ = '-';
      auto digits = static_cast<std::uint64_t>(m);
      const std::uint64_t unit = static_cast<std::uint64_t>(kScale[k]);
      dst = write_digits(digits / unit, dst);
      *dst++ = '.';
      std::uint64_t frac = digits % unit;
      for (int i = k; i >= 0; --i) {
        dst[i] = static_cast<char>('0' + frac % 10);
        frac /= 10;
      }
      return dst + k + 1;
    }
  }
  return shortest(value, -5, 15, dst);
}

char* format_f32(float value, char* dst) {
  if (!std::isfinite(value)) {
    std::memcpy(dst, "null", 4);
    return dst + 4;
  }
  if (value == 0.0f) {
    if (std::signbit(value)) *dst++ = '-';
    std::memcpy(dst, "0.0", 3);
    return dst + 3;
  }
  return shortest(value, -6, 12, dst);
}

void write_f64(double value, std::string& out) {
  char text[kMaxNumberText];
  out.append(text, format_f64(value, text));
}

void write_f32(float value, std::string& out) {
  char text[kMaxNumberText];
  out.append(text, format_f32(value, text));
}

namespace {
char* format_number(double v, char* dst) { return format_f64(v, dst); }
char* format_number(float v, char* dst) { return format_f32(v, dst); }
template <class T>
char* format_number(T v, char* dst) {
  return std::to_chars(dst, dst + kMaxNumberText, v).ptr;
}
}  // namespace

namespace {

// The decimal text of every byte value followed by a comma, and its length with the comma.
struct ByteTexts {
  char text[256][4];
  std::uint8_t length[256];
  constexpr ByteTexts() : text{}, length{} {
    for (int b = 0; b < 256; ++b) {
      int n = 0;
      if (b >= 100) text[b][n++] = static_cast<char>('0' + b / 100);
      if (b >= 10) text[b][n++] = static_cast<char>('0' + b / 10 % 10);
      text[b][n++] = static_cast<char>('0' + b % 10);
      text[b][n++] = ',';
      length[b] = static_cast<std::uint8_t>(n);
    }
  }
};
constexpr ByteTexts kByteTexts;

// Compact byte list elements, each as a copy of its text, gathered in a stack chunk.
void append_byte_texts(std::span<const std::uint8_t> bytes, std::string& out) {
  if (bytes.empty()) return;
  out.reserve(out.size() + 4 * bytes.size());
  constexpr std::size_t kChunk = 8192;
  char buf[kChunk + 4];
  std::size_t n = 0;
  for (std::uint8_t b : bytes) {
    std::memcpy(buf + n, kByteTexts.text[b], 4);
    n += kByteTexts.length[b];
    if (n >= kChunk) {
      out.append(buf, n);
      n = 0;
    }
  }
  out.append(buf, n);
  // Without the last comma.
  out.pop_back();
}

}  // namespace

// Compact columns are formatted into a stack chunk and appended a few kilobytes at a time.
template <class T>
void TextWriter::numbers(std::span<const T> values) {
  begin_array();
  if constexpr (std::is_same_v<T, std::uint8_t>) {
    if (!pretty_ && !values.empty()) {
      // Toward a sink, a slice at a time that fits one piece.
      const std::size_t slice = sink_ != nullptr ? kPieceBytes / 4 : values.size();
      for (std::size_t at = 0; at < values.size(); at += slice) {
        if (at > 0) out_ += ',';
        append_byte_texts(values.subspan(at, std::min(slice, values.size() - at)), out_);
        pass_on();
      }
      has_value_ = true;
      end_array();
      return;
    }
  }
  if (pretty_) {
    for (T v : values) {
      element();
      char text[kMaxNumberText];
      out_.append(text, format_number(v, text));
    }
  } else if (!values.empty()) {
    constexpr std::size_t kChunk = 4096;
    char buf[kChunk];
    std::size_t n = 0;
    bool first = true;
    for (T v : values) {
      if (n > kChunk - kMaxNumberText - 1) {
        out_.append(buf, n);
        n = 0;
        pass_on();
      }
      if (!first) buf[n++] = ',';
      first = false;
      n = static_cast<std::size_t>(format_number(v, buf + n) - buf);
    }
    out_.append(buf, n);
  }
  if (!values.empty()) has_value_ = true;
  end_array();
}

template void TextWriter::numbers(std::span<const double>);
template void TextWriter::numbers(std::span<const float>);
template void TextWriter::numbers(std::span<const std::uint8_t>);
template void TextWriter::numbers(std::span<const std::uint16_t>);
template void TextWriter::numbers(std::span<const std::uint32_t>);
template void TextWriter::numbers(std::span<const std::uint64_t>);
template void TextWriter::numbers(std::span<const std::int32_t>);
template void TextWriter::numbers(std::span<const std::int64_t>);

void write_u64(std::uint64_t value, std::string& out) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

void write_i64(std::int64_t value, std::string& out) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

void write_string(std::string_view text, std::string& out) {
  out += '"';
  const char* run = text.data();
  const char* end = text.data() + text.size();
  for (const char* p = run; p < end; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(run, p);
    run = p + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(esc, 6);
      }
    }
  }
  out.append(run, end);
  out += '"';
}

namespace {

// Compact text of a Value, gathered in a stack chunk and appended to the string a few kilobytes at
// a time (one capacity check per chunk, not per token).
class CompactValueWriter {
 public:
  explicit CompactValueWriter(std::string& out) : out_(out) {}
  ~CompactValueWriter() { flush(); }

  void value(const Value& v) {
    switch (v.kind()) {
      case Kind::null: put("null", 4); return;
      case Kind::boolean:
        if (v.as_bool()) put("true", 4);
        else put("false", 5);
        return;
      case Kind::unsigned_integer:
        room(kMaxNumberText);
        n_ = static_cast<std::size_t>(std::to_chars(buf_ + n_, buf_ + kChunk, v.as_unsigned()).ptr - buf_);
        return;
      case Kind::signed_integer:
        room(kMaxNumberText);
        n_ = static_cast<std::size_t>(std::to_chars(buf_ + n_, buf_ + kChunk, v.as_signed()).ptr - buf_);
        return;
      case Kind::floating:
        room(kMaxNumberText);
        n_ = static_cast<std::size_t>(format_f64(v.as_float(), buf_ + n_) - buf_);
        return;
      case Kind::string: string(v.as_string()); return;
      case Kind::array: {
        if (const std::vector<std::uint8_t>* bytes = v.packed_bytes()) {
          flush();
          out_ += '[';
          append_byte_texts(*bytes, out_);
          out_ += ']';
          return;
        }
        put("[", 1);
        bool first = true;
        for (const Value& e : v.as_array()) {
          if (!first) put(",", 1);
          first = false;
          value(e);
        }
        put("]", 1);
        return;
      }
      case Kind::object: {
        put("{", 1);
        bool first = true;
        for (const Member& m : v.as_object()) {
          if (!first) put(",", 1);
          first = false;
          string(m.key);
          put(":", 1);
          value(m.value);
        }
        put("}", 1);
        return;
      }
    }
  }

 private:
  static constexpr std::size_t kChunk = 8192;

  void flush() {
    out_.append(buf_, n_);
    n_ = 0;
  }
  void room(std::size_t n) {
    if (n_ + n > kChunk) flush();
  }
  void put(const char* s, std::size_t n) {
    room(n);
    std::memcpy(buf_ + n_, s, n);
    n_ += n;
  }
  // Strings without anything to escape are copied whole; others go through the string writer.
  void string(std::string_view s) {
    bool plain = s.size() + 2 <= kChunk;
    for (std::size_t i = 0; plain && i < s.size(); ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      plain = c >= 0x20 && c != '"' && c != '\\';
    }
    if (!plain) {
      flush();
      write_string(s, out_);
      return;
    }
    room(s.size() + 2);
    buf_[n_++] = '"';
    std::memcpy(buf_ + n_, s.data(), s.size());
    n_ += s.size();
    buf_[n_++] = '"';
  }

  std::string& out_;
  char buf_[kChunk];
  std::size_t n_ = 0;
};

}  // namespace

void TextWriter::value(const Value& v) {
  if (!pretty_) {
    {
      CompactValueWriter w(out_);
      w.value(v);
    }
    has_value_ = true;
    return;
  }
  switch (v.kind()) {
    case Kind::null: null(); return;
    case Kind::boolean: boolean(v.as_bool()); return;
    case Kind::unsigned_integer: u64(v.as_unsigned()); return;
    case Kind::signed_integer: i64(v.as_signed()); return;
    case Kind::floating: f64(v.as_float()); return;
    case Kind::string: string(v.as_string()); return;
    case Kind::array:
      if (const std::vector<std::uint8_t>* bytes = v.packed_bytes()) {
        numbers(std::span<const std::uint8_t>(*bytes));
        return;
      }
      begin_array();
      for (const Value& e : v.as_array()) {
        element();
        value(e);
      }
      end_array();
      return;
    case Kind::object:
      begin_object();
      for (const Member& m : v.as_object()) {
        key(m.key);
        value(m.value);
      }
      end_object();
      return;
  }
}

void write_compact(const Value& value, std::string& out) {
  CompactValueWriter w(out);
  w.value(value);
}

std::string to_compact(const Value& value) {
  std::string out;
  out.reserve(128);
  write_compact(value, out);
  return out;
}

std::string to_pretty(const Value& value) {
  std::string out;
  out.reserve(128);
  TextWriter w(out, true);
  w.value(value);
  return out;
}

}  // namespace bw::json
