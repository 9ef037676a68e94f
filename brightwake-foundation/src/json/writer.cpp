// Number, string and value text of the JSON writer.
#include "brightwake/json/writer.h"

#include <charconv>
#include <cmath>

namespace bw::json {

namespace {

// Lays out the shortest scientific digits of to_chars ("[-]d[.ddd]e[+-]XX") as contract text: plain
// notation for decimal exponents lo..hi with at least one fraction digit, otherwise d[.ddd]e[+-]X.
void lay_out(const char* begin, const char* end, int lo, int hi, std::string& out) {
  const char* p = begin;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  char digits[32];
  int n = 0;
  while (p < end && *p != 'e') {
    if (*p != '.') digits[n++] = *p;
    ++p;
  }
  int exp = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exp);
  if (exp < lo || exp > hi) {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits + 1, static_cast<std::size_t>(n - 1));
    }
    out += exp < 0 ? "e-" : "e+";
    char eb[8];
    auto r = std::to_chars(eb, eb + sizeof eb, exp < 0 ? -exp : exp);
    out.append(eb, r.ptr);
    return;
  }
  if (exp < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out.append(digits, static_cast<std::size_t>(n));
    return;
  }
  int int_digits = exp + 1;
  if (n <= int_digits) {
    out.append(digits, static_cast<std::size_t>(n));
    out.append(static_cast<std::size_t>(int_digits - n), '0');
    out += ".0";
  } else {
    out.append(digits, static_cast<std::size_t>(int_digits));
    out += '.';
    out.append(digits + int_digits, static_cast<std::size_t>(n - int_digits));
  }
}

// Escape text for each byte below 0x20: the short forms where JSON has one, \u00xx otherwise.
constexpr char kHex[] = "0123456789abcdef";

}  // namespace

void write_f64(double value, std::string& out) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (value == 0.0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  lay_out(buf, r.ptr, -5, 15, out);
}

void write_f32(float value, std::string& out) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (value == 0.0f) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  lay_out(buf, r.ptr, -6, 12, out);
}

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

void TextWriter::value(const Value& v) {
  switch (v.kind()) {
    case Kind::null: null(); return;
    case Kind::boolean: boolean(v.as_bool()); return;
    case Kind::unsigned_integer: u64(v.as_unsigned()); return;
    case Kind::signed_integer: i64(v.as_signed()); return;
    case Kind::floating: f64(v.as_float()); return;
    case Kind::string: string(v.as_string()); return;
    case Kind::array:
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
  TextWriter w(out);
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
