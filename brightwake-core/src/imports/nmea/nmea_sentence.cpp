// NMEA 0183 line decoding: framing and checksum, then one field reader per supported sentence type.
#include "brightwake/core/imports/nmea/nmea_sentence.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "brightwake/core/imports/nmea/nmea_fields.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Fields read by any decoder lie within the first eleven; later ones are only counted.
constexpr std::size_t kMaxReadFields = 12;
// Dates outside these years are not dates of a log.
constexpr std::int64_t kMinNmeaYear = 1970;
constexpr std::int64_t kMaxNmeaYear = 2100;
// Two-digit RMC years below this belong to the 2000s.
constexpr int kRmcCenturyPivot = 80;

// The comma-separated fields of a sentence's data; `count` includes the address. Only the positions of
// the first commas are kept, and they are written before they are read, so nothing is cleared per line.
struct NmeaFields {
  std::string_view data;
  std::size_t commas[kMaxReadFields + 1];  // the last slot takes the commas past the ones kept
  std::size_t count = 0;

  std::optional<std::string_view> field(std::size_t k) const {
    if (k >= count || k >= kMaxReadFields) return std::nullopt;
    const std::size_t start = k == 0 ? 0 : commas[k - 1] + 1;
    const std::size_t end = k + 1 < count ? commas[k] : data.size();
    return data.substr(start, end - start);
  }
};

// The data before the first '*' of the body, its XOR checksum and its fields, in one pass.
struct NmeaFrame {
  bool starred = false;
  std::uint8_t checksum = 0;
  NmeaFields fields;
};

// The high bit of each byte of `word` that is zero, exactly: no carry crosses a byte.
constexpr std::uint64_t zero_bytes(std::uint64_t word) {
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
  return ~(((word & kLow7) + kLow7) | word | kLow7);
}

NmeaFrame scan_body(std::string_view body) {
  static_assert(std::endian::native == std::endian::little);
  constexpr std::uint64_t kBytes = 0x0101010101010101ull;
  NmeaFrame frame;
  NmeaFields& f = frame.fields;
  const char* data = body.data();
  const std::size_t size = body.size();
  std::size_t end = size;  // the first '*', else the end
  std::size_t found = 0;
  const auto add_commas = [&](std::uint64_t commas, std::size_t at) {
    for (; commas != 0; commas &= commas - 1) {
      f.commas[std::min(found++, kMaxReadFields)] = at + static_cast<std::size_t>(std::countr_zero(commas)) / 8;
    }
  };
  // Eight bytes at a time: the XOR of the words folds to the XOR of the bytes.
  std::uint64_t sum = 0;
  std::size_t i = 0;
  bool starred = false;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    std::uint64_t commas = zero_bytes(word ^ (kBytes * ','));
    if (const std::uint64_t stars = zero_bytes(word ^ (kBytes * '*')); stars != 0) {
      const auto before = static_cast<unsigned>(std::countr_zero(stars)) / 8;  // bytes before the star
      const std::uint64_t kept = before == 0 ? 0 : ~std::uint64_t{0} >> (64 - 8 * before);
      sum ^= word & kept;
      add_commas(commas & kept, i);
      end = i + before;
      starred = true;
      break;
    }
    sum ^= word;
    add_commas(commas, i);
  }
  sum ^= sum >> 32;
  sum ^= sum >> 16;
  sum ^= sum >> 8;
  auto checksum = static_cast<std::uint8_t>(sum);
  for (; !starred && i < size; ++i) {
    if (data[i] == '*') {
      end = i;
      starred = true;
      break;
    }
    checksum ^= static_cast<std::uint8_t>(data[i]);
    if (data[i] == ',') f.commas[std::min(found++, kMaxReadFields)] = i;
  }
  frame.checksum = checksum;
  f.data = body.substr(0, end);
  f.count = found + 1;
  frame.starred = starred;
  return frame;
}

// A number field: the plain form read directly, a quoted or unusual one by the number-cell rule.
std::optional<double> finite_number(std::string_view field) {
  const std::string_view t = trim_nmea_field(field);
  if (t.empty() || t.front() == '"' || t.back() == '"' || static_cast<unsigned char>(t.front()) >= 0x80) {
    return parse_finite_number_cell(field);
  }
  std::optional<double> v = parse_decimal_number(t);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool checksum_matches(std::uint8_t checksum, std::string_view given) {
  const int high = hex_value(given[0]);
  const int low = hex_value(given[1]);
  if (high < 0 || low < 0) return false;
  return checksum == static_cast<std::uint8_t>(high * 16 + low);
}

std::optional<double> angle_of(const NmeaFields& f, std::size_t k) {
  std::optional<std::string_view> text = f.field(k);
  if (!text) return std::nullopt;
  std::optional<double> value = finite_number(*text);
  if (!value) return std::nullopt;
  return normalize_nmea_angle(*value);
}

std::optional<double> finite_of(const NmeaFields& f, std::size_t k) {
  std::optional<std::string_view> text = f.field(k);
  return text ? finite_number(*text) : std::nullopt;
}

bool is_status(const NmeaFields& f, std::size_t k, char expected) {
  std::optional<std::string_view> text = f.field(k);
  if (!text) return false;
  std::string_view t = trim_nmea_field(*text);
  return t.size() == 1 && ascii_lower_char(t.front()) == ascii_lower_char(expected);
}

std::optional<std::int64_t> time_of(const NmeaFields& f, std::size_t k) {
  std::optional<std::string_view> text = f.field(k);
  return text ? parse_nmea_time_of_day_ms(*text) : std::nullopt;
}

bool is_valid_date(const NmeaDate& d) {
  return d.day >= 1 && d.day <= 31 && d.month >= 1 && d.month <= 12 && d.year >= kMinNmeaYear &&
         d.year <= kMaxNmeaYear;
}

void set(NmeaSentenceUpdate& u, NmeaSlot slot, std::optional<double> value) {
  if (value) u.values.values[static_cast<std::size_t>(slot)] = value;
}

void set_position(NmeaSentenceUpdate& u, const NmeaFields& f, std::size_t lat, std::size_t lon) {
  set(u, NmeaSlot::lat, parse_nmea_degrees_minutes(f.field(lat), f.field(lat + 1)));
  set(u, NmeaSlot::lon, parse_nmea_degrees_minutes(f.field(lon), f.field(lon + 1)));
}

void decode_heading(const NmeaFields& f, NmeaSentenceUpdate& u) {
  std::optional<double> heading = angle_of(f, 1);
  set(u, NmeaSlot::heading, heading);
  set(u, NmeaSlot::heading_deg, heading);
}

void decode_zda(const NmeaFields& f, NmeaSentenceUpdate& u) {
  if (f.count < 2) return;
  u.timeOfDayMs = time_of(f, 1);
  std::optional<std::int64_t> day, month, year;
  if (auto t = f.field(2)) day = parse_signed_decimal_integer<std::int64_t>(trim_nmea_field(*t));
  if (auto t = f.field(3)) month = parse_signed_decimal_integer<std::int64_t>(trim_nmea_field(*t));
  if (auto t = f.field(4)) year = parse_signed_decimal_integer<std::int64_t>(trim_nmea_field(*t));
  if (!day || !month || !year) return;
  const NmeaDate date{*year, *month, *day};
  if (is_valid_date(date)) u.date = date;
}

void decode_rmc(const NmeaFields& f, NmeaSentenceUpdate& u) {
  u.fixSentence = true;
  if (f.count < 2) return;
  u.timeOfDayMs = time_of(f, 1);
  if (is_status(f, 2, 'A')) set_position(u, f, 3, 5);
  if (f.count >= 8) set(u, NmeaSlot::sog, parse_nmea_speed_knots(f.field(7), std::string_view("N")));
  if (f.count >= 9) set(u, NmeaSlot::cog, angle_of(f, 8));
  if (f.count < 10) return;
  const std::string_view text = trim_nmea_field(*f.field(9));
  if (text.size() != 6) return;
  for (char c : text) {
    if (c < '0' || c > '9') return;
  }
  auto two = [&](std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
  const int yy = two(4);
  const NmeaDate date{yy < kRmcCenturyPivot ? 2000 + yy : 1900 + yy, two(2), two(0)};
  if (is_valid_date(date)) u.date = date;
}

void decode_gga(const NmeaFields& f, NmeaSentenceUpdate& u) {
  u.fixSentence = true;
  if (f.count < 2) return;
  u.timeOfDayMs = time_of(f, 1);
  if (f.count < 7) return;
  std::optional<double> quality = finite_of(f, 6);
  if (quality && *quality > 0) set_position(u, f, 2, 4);
}

void decode_gll(const NmeaFields& f, NmeaSentenceUpdate& u) {
  u.fixSentence = true;
  if (f.count <= 5) return;
  u.timeOfDayMs = time_of(f, 5);
  if (f.count >= 7 && is_status(f, 6, 'A')) set_position(u, f, 1, 3);
}

void decode_vtg(const NmeaFields& f, NmeaSentenceUpdate& u) {
  std::optional<double> sog = parse_nmea_speed_knots(f.field(5), f.field(6));
  if (!sog) sog = parse_nmea_speed_knots(f.field(7), f.field(8));
  set(u, NmeaSlot::sog, sog);
  set(u, NmeaSlot::cog, angle_of(f, 1));
}

void decode_mwd(const NmeaFields& f, NmeaSentenceUpdate& u) {
  set(u, NmeaSlot::twd, angle_of(f, 1));
  set(u, NmeaSlot::twd_mag, angle_of(f, 3));
  std::optional<double> speed = parse_nmea_speed_knots(f.field(5), f.field(6));
  if (!speed) speed = parse_nmea_speed_knots(f.field(7), f.field(8));
  if (!speed) speed = parse_nmea_speed_knots(f.field(9), f.field(10));
  set(u, NmeaSlot::tws_kn, speed);
}

void decode_mwv(const NmeaFields& f, NmeaSentenceUpdate& u) {
  if (f.count < 3) return;
  // Relative wind only: true wind is derived from the boat's own data.
  if (!is_status(f, 2, 'R') || !is_status(f, 5, 'A')) return;
  set(u, NmeaSlot::awa, angle_of(f, 1));
  set(u, NmeaSlot::aws_kn, parse_nmea_speed_knots(f.field(3), f.field(4)));
}

using Decoder = void (*)(const NmeaFields&, NmeaSentenceUpdate&);

// The three bytes of a sentence type as one number.
constexpr std::uint32_t sentence_type_code(const char* type) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(type[0])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(type[1])) << 8 | static_cast<unsigned char>(type[2]);
}

struct SentenceRow {
  std::string_view type;
  Decoder decode;
  std::uint32_t code = sentence_type_code(type.data());
};

constexpr SentenceRow kSentences[] = {
    {"ZDA", decode_zda}, {"RMC", decode_rmc}, {"GGA", decode_gga}, {"GLL", decode_gll},
    {"VTG", decode_vtg}, {"HDT", decode_heading}, {"HDG", decode_heading}, {"MWD", decode_mwd},
    {"MWV", decode_mwv},
};

}  // namespace

double normalize_nmea_angle(double degrees) {
  double r = std::fmod(degrees, 360.0);
  if (r < 0) r += 360.0;
  // -1e-20 + 360 rounds to 360 itself.
  return r >= 360.0 ? 0.0 : r;
}

NmeaLineKind decode_nmea_line_into(std::string_view line, NmeaSentenceUpdate& update) {
  const std::string_view text = trim_nmea_field(line);
  if (text.empty()) return NmeaLineKind::blank;
  if (text.front() != '$' && text.front() != '!') return NmeaLineKind::malformed;
  const NmeaFrame frame = scan_body(text.substr(1));
  std::optional<std::string_view> given;
  if (frame.starred) {
    const std::string_view tail = trim_nmea_field(text.substr(1 + frame.fields.data.size() + 1));
    // A third byte inside a multi-byte character means the two bytes are no checksum.
    const bool splits_character = tail.size() > 2 && (static_cast<unsigned char>(tail[2]) & 0xC0) == 0x80;
    if (tail.size() >= 2 && !splits_character) given = tail.substr(0, 2);
  }
  if (frame.fields.data.empty()) return NmeaLineKind::malformed;
  if (given && !checksum_matches(frame.checksum, *given)) return NmeaLineKind::invalid_checksum;

  const NmeaFields& fields = frame.fields;
  const std::string_view address = trim_nmea_field(*fields.field(0));
  if (address.empty()) return NmeaLineKind::malformed;
  if (address.size() < 3) return NmeaLineKind::unsupported;
  char type[3];
  for (std::size_t i = 0; i < 3; ++i) {
    const char c = address[address.size() - 3 + i];
    type[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const std::uint32_t code = sentence_type_code(type);
  for (const SentenceRow& row : kSentences) {
    if (row.code != code) continue;
    update.values.sentenceType.assign(row.type);
    update.values.values.fill(std::optional<double>());  // plain stores, no test of each slot
    update.date.reset();
    update.timeOfDayMs.reset();
    update.fixSentence = false;
    row.decode(fields, update);
    return NmeaLineKind::sentence;
  }
  return NmeaLineKind::unsupported;
}

NmeaLineOutcome decode_nmea_line(std::string_view line) {
  NmeaLineOutcome out;
  out.kind = decode_nmea_line_into(line, out.update);
  return out;
}

}  // namespace bw::core
