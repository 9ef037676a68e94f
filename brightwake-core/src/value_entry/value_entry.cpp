// Typed value entry: numbers, time texts, number lists and coordinates under a descriptor.
#include "brightwake/core/value_entry/value_entry.h"

#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/numeric/number_text.h"
#include "brightwake/core/value_entry/coordinate_entry.h"
#include "brightwake/core/value_entry/number_entry.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Reads an entry text under a JSON descriptor that names its kind and limits, and returns a JSON
// value or a message. After trimming, read_entry passes the text to a reader for coordinates,
// lists or single numbers; list items come back through it as decimals. Numbers and times end in
// check_number, which applies sign, minimum and maximum, while coordinates are bound by the limits
// of their axis. Pair texts without a clear separator are tried at several split points and
// accepted only when a single reading remains.
constexpr std::string_view kUnicodeMinus = "\xE2\x88\x92";
constexpr double kValueSecondsPerMinute = 60;
constexpr double kValueSecondsPerDay = 86400;
// Larger totals no longer count whole seconds exactly in a double (2^53 - 1).
constexpr double kMaxSafeSeconds = 9007199254740991.0;
// Most values a number list holds when the descriptor names no "maxCount".
constexpr std::uint64_t kDefaultMaxListCount = 100;

constexpr const char* kMissingKind = "Missing value-entry kind.";
constexpr const char* kUnsupportedKind = "Unsupported value-entry kind.";
constexpr const char* kValueNotFinite = "Enter a finite value.";
constexpr const char* kNegative = "Negative values are not allowed.";
constexpr const char* kNotWhole = "Enter a whole number.";
constexpr const char* kInvalidTimeUnit = "Invalid time unit.";
constexpr const char* kTimeShape = "Use seconds, MM:SS or HH:MM:SS.";
constexpr const char* kTimeSegments = "Use whole time segments, with minutes and seconds below 60.";
constexpr const char* kValueTooLarge = "This duration is too large to represent safely.";
constexpr const char* kClockOutsideDay = "Use a clock time within the selected day.";
constexpr const char* kRepeatedValue = "Enter each value only once.";
constexpr const char* kListCount = "Enter the allowed number of values, separated by spaces.";
constexpr const char* kTooManyParts = "expected one latitude/longitude pair.";
constexpr const char* kNoSingleReading = "separate latitude and longitude with a semicolon or line break.";

// A descriptor member of another JSON type than the expected one counts as absent.
std::optional<double> value_number_member(const json::Value& descriptor, std::string_view key) {
  const json::Value* v = descriptor.find(key);
  if (v == nullptr) return std::nullopt;
  if (v->is_unsigned()) return static_cast<double>(v->as_unsigned());
  if (v->is_signed()) return static_cast<double>(v->as_signed());
  if (v->is_float()) return v->as_float();
  return std::nullopt;
}

// False for an absent or non-boolean member whichever value is wanted, so asking for false is not
// the opposite of asking for true.
bool flag_is(const json::Value& descriptor, std::string_view key, bool wanted) {
  const json::Value* v = descriptor.find(key);
  return v != nullptr && v->is_bool() && v->as_bool() == wanted;
}

// The view points into the descriptor and must not outlive it. Absent and empty look the same to
// callers.
std::string_view string_member(const json::Value& descriptor, std::string_view key) {
  const json::Value* v = descriptor.find(key);
  return v != nullptr && v->is_string() ? std::string_view(v->as_string()) : std::string_view();
}

bool has_fraction(double x) { return x != std::trunc(x); }

// Limits are inclusive and are compared in the unit of the returned value. The finite check comes
// first, since comparisons with NaN would let it slip past the others.
Result<double> check_number(const json::Value& descriptor, double value, bool whole) {
  if (!std::isfinite(value)) return fail(kValueNotFinite);
  if (value < 0 && !flag_is(descriptor, "signed", true)) return fail(kNegative);
  if (whole && has_fraction(value)) return fail(kNotWhole);
  if (const auto min = value_number_member(descriptor, "min"); min && value < *min) {
    return fail("Enter at least " + format_plain_number(*min) + ".");
  }
  if (const auto max = value_number_member(descriptor, "max"); max && value > *max) {
    return fail("Enter at most " + format_plain_number(*max) + ".");
  }
  return value;
}

// parse_number_text accepts a sign itself, so time pieces need this separate test to refuse
// "1:+30".
bool starts_with_sign(std::string_view piece) {
  return piece.starts_with('+') || piece.starts_with('-') || piece.starts_with(kUnicodeMinus);
}

// Seconds, MM:SS or HH:MM:SS with an optional sign, divided by the descriptor's time unit.
Result<double> read_time_text(const json::Value& descriptor, std::string_view kind, std::string_view text) {
  // Must be positive and finite because the total is divided by it.
  const double unit = value_number_member(descriptor, "secondsPerUnit").value_or(1.0);
  if (!std::isfinite(unit) || !(unit > 0)) return fail(kInvalidTimeUnit);
  // One sign covers the whole time: "-1:30" means minus 90 seconds.
  bool negative = false;
  if (text.starts_with(kUnicodeMinus)) {
    negative = true;
    text.remove_prefix(kUnicodeMinus.size());
  } else if (text.starts_with('-') || text.starts_with('+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::vector<std::string_view> pieces;
  for (std::size_t from = 0;;) {
    const std::size_t colon = text.find(':', from);
    pieces.push_back(text.substr(from, colon == std::string_view::npos ? std::string_view::npos : colon - from));
    // Stops at a fourth piece, which is enough to refuse the text without splitting the rest.
    if (colon == std::string_view::npos || pieces.size() > 3) break;
    from = colon + 1;
  }
  if (pieces.size() > 3) return fail(kTimeShape);
  const bool whole_only = flag_is(descriptor, "fractionalSeconds", false);
  double total = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string_view piece = pieces[i];
    const auto number = parse_number_text(piece);
    // An empty piece, as in "1::3", fails here with the message for a missing value.
    if (!number) return number.failure();
    const double n = *number;
    // Only the first piece may reach 60, so "90:00" is 5400 seconds but "1:60" is refused. Only
    // the last may have a fraction, and among several pieces none may begin with a separator: ".5"
    // is fine alone, "1:.5" is not.
    const bool broken = starts_with_sign(piece) ||
                        (pieces.size() > 1 && (piece.starts_with('.') || piece.starts_with(','))) || n < 0 ||
                        (i > 0 && n >= kValueSecondsPerMinute) || (i + 1 < pieces.size() && has_fraction(n)) ||
                        (whole_only && has_fraction(n));
    if (broken) return fail(kTimeSegments);
    // Each step moves the earlier pieces up by a factor of 60: "1:02:03" goes 1, 62, 3723.
    total = total * kValueSecondsPerMinute + n;
  }
  if (!std::isfinite(total) || total > kMaxSafeSeconds) return fail(kValueTooLarge);
  if (kind == "clock") {
    // "23:59:59" is 86399 seconds and passes; "24:00:00" is refused.
    if (negative || total >= kValueSecondsPerDay) return fail(kClockOutsideDay);
  } else if (negative) {
    total = -total;
  }
  // The descriptor's limits apply after the division: "1:30" at 60 seconds per unit is checked as
  // 1.5. Fractions were judged on the seconds above, so a whole result is not required here.
  return check_number(descriptor, total / unit, false);
}

// A number kind after the unit suffix is removed.
Result<json::Value> read_scalar(const json::Value& descriptor, std::string_view kind, std::string_view text) {
  // The suffix must match exactly, including case. With the unit "cm", "12.5 cm" leaves "12.5"
  // once the gap is trimmed.
  if (const std::string_view unit = string_member(descriptor, "unit"); !unit.empty() && text.ends_with(unit)) {
    text = trim(text.substr(0, text.size() - unit.size()));
  }
  // Starts as a refusal, so a kind that matches neither branch is reported as unsupported.
  Result<double> value = fail(kUnsupportedKind);
  if (kind == "clock" || kind == "duration" || kind == "offset") {
    value = read_time_text(descriptor, kind, text);
  } else if (kind == "decimal" || kind == "integer" || kind == "angle") {
    value = parse_number_text(text);
    if (value) value = check_number(descriptor, *value, kind == "integer");
  }
  if (!value) return value.failure();
  return json::Value(*value);
}

// Needed before read_number_list, which reads its items through read_entry with the kind "decimal"
// and so never nests lists.
Result<json::Value> read_entry(const json::Value& descriptor, std::string_view kind, std::string_view text);

Result<json::Value> read_number_list(const json::Value& descriptor, std::string_view text) {
  std::uint64_t max_count = kDefaultMaxListCount;
  // A limit that is not stored as an unsigned integer is ignored, and the default stays.
  if (const json::Value* v = descriptor.find("maxCount"); v != nullptr && v->is_unsigned()) max_count = v->as_unsigned();
  json::Array values;
  std::set<double> seen;
  std::size_t from = 0;
  while (from <= text.size()) {
    // The comma is not a separator because it may be a decimal sign: "1,5 2" holds 1.5 and 2.
    const std::size_t end = text.find_first_of(" \n;", from);
    const std::string_view piece = text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
    // One past the end finishes the loop. Neighbouring separators give empty pieces, which are
    // skipped.
    from = end == std::string_view::npos ? text.size() + 1 : end + 1;
    if (piece.empty()) continue;
    auto item = read_entry(descriptor, "decimal", piece);
    if (!item) return item.failure();
    // A blank piece of an optional list (a lone tab) reads as null: it holds no value to keep.
    if (item->is_null()) continue;
    const double value = item->as_float();
    // Compared by value and not by spelling, so "1.5 1,5" counts as a repeat.
    if (!seen.insert(value).second) return fail(kRepeatedValue);
    values.push_back(value);
  }
  // A list needs at least one value. A blank optional entry does not get this far, as read_entry
  // has already returned null.
  if (values.empty() || values.size() > max_count) return fail(kListCount);
  return json::Value(std::move(values));
}

// Both values must come from parse_coordinate_pair, which always sets the two members.
bool same_pair(const json::Value& a, const json::Value& b) {
  return a.find("latitude")->as_float() == b.find("latitude")->as_float() &&
         a.find("longitude")->as_float() == b.find("longitude")->as_float();
}

// Length of the UTF-8 sequence at `at` and whether it is Unicode white space.
std::pair<std::size_t, bool> white_space_at(std::string_view text, std::size_t at) {
  const auto b = static_cast<unsigned char>(text[at]);
  // The length follows from the lead byte. A stray continuation byte or a sequence cut off by the
  // end counts as one byte, so a scan always advances and stays inside the text.
  std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (at + n > text.size()) n = 1;
  // The shifted mask keeps the payload bits of the lead byte. For the bytes C2 A0 it leaves 2, and
  // (2 << 6) | 0x20 gives A0, the no-break space.
  char32_t c = n == 1 ? b : b & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return {n, is_unicode_white_space(c)};
}

Result<json::Value> read_coordinates(std::string_view text) {
  // Strips one matching pair of brackets; "[1; 2)" keeps both.
  if (text.size() >= 2 && ((text.front() == '[' && text.back() == ']') || (text.front() == '(' && text.back() == ')'))) {
    text = text.substr(1, text.size() - 2);
  }
  std::vector<std::string_view> parts;
  for (std::size_t from = 0;;) {
    const std::size_t end = text.find_first_of(";\n", from);
    parts.push_back(text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
    // A third part already decides the refusal, so splitting ends there.
    if (end == std::string_view::npos || parts.size() > 2) break;
    from = end + 1;
  }
  if (parts.size() == 2) return parse_coordinate_pair(parts[0], parts[1]);
  if (parts.size() > 2) return fail(kTooManyParts);

  std::vector<json::Value> candidates;
  // A comma may separate the pair or mark decimals, so each one is tried as the separator. "12.5,
  // 30" has one reading, but "1,2,3" can be 1 and 2.3 or 1.2 and 3, and is refused as ambiguous.
  for (std::size_t comma = text.find(','); comma != std::string_view::npos; comma = text.find(',', comma + 1)) {
    auto pair = parse_coordinate_pair(text.substr(0, comma), text.substr(comma + 1));
    if (pair) candidates.push_back(std::move(pair).value());
  }
  if (candidates.empty()) {
    const std::string upper = to_upper(text);
    const bool north_south = upper.find_first_of("NS") != std::string::npos;
    const bool east_west = upper.find_first_of("EW") != std::string::npos;
    // Splitting at white space is tried only when letters for both axes occur, since bare numbers
    // such as "12 30 45" could be divided in several ways.
    if (north_south && east_west) {
      for (std::size_t i = 0; i < text.size();) {
        const auto [size, white] = white_space_at(text, i);
        if (white) {
          // In "12 30 N 5 E" only the split after N works; the others leave a marker inside a part
          // or two markers in one.
          auto pair = parse_coordinate_pair(text.substr(0, i), trim(text.substr(i)));
          if (pair) {
            bool repeated = false;
            // Two spaces in a row give the same pair twice, which must not count as two readings.
            for (const auto& c : candidates) repeated = repeated || same_pair(c, *pair);
            if (!repeated) candidates.push_back(std::move(pair).value());
          }
        }
        i += size;
      }
    }
  }
  // Zero readings and several readings get the same message, because a semicolon settles both.
  if (candidates.size() != 1) return fail(kNoSingleReading);
  return std::move(candidates.front());
}

Result<json::Value> read_entry(const json::Value& descriptor, std::string_view kind, std::string_view raw_text) {
  const std::string_view text = trim(raw_text);
  // Checked before the kind, so a blank optional entry is null for every kind. When it is not
  // optional, the empty text goes on and the reader for the kind supplies the message.
  if (text.empty() && flag_is(descriptor, "optional", true)) return json::Value(nullptr);
  if (kind == "latitude" || kind == "longitude") {
    auto value = parse_coordinate_text(text, kind == "latitude");
    if (!value) return value.failure();
    return json::Value(*value);
  }
  if (kind == "number-list") return read_number_list(descriptor, text);
  if (kind == "coordinates") return read_coordinates(text);
  return read_scalar(descriptor, kind, text);
}

}  // namespace

Result<json::Value> parse_value_entry(const json::Value& request) {
  static const json::Value kNoDescriptor;
  const json::Value* found = request.find("descriptor");
  const json::Value& descriptor = found != nullptr && found->is_object() ? *found : kNoDescriptor;
  const json::Value* kind = descriptor.find("kind");
  if (kind == nullptr || !kind->is_string()) return fail(kMissingKind);
  const json::Value* text = request.find("text");
  // A missing or non-string text is read as empty, so it is either null or refused, depending on
  // "optional".
  return read_entry(descriptor, kind->as_string(), text != nullptr && text->is_string() ? std::string_view(text->as_string()) : std::string_view());
}

}  // namespace bw::core
