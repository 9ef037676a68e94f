// Coordinate entry: reading typed coordinates, entry fields, joined entry texts and display texts.
#include "brightwake/core/value_entry/coordinate_entry.h"

#include <cmath>
#include <string>

#include "brightwake/core/numeric/number_text.h"
#include "brightwake/core/value_entry/number_entry.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Turns typed latitude and longitude texts into signed decimal degrees, and turns such degrees
// back into editable fields and display texts. The parser folds spelling variants together, takes
// off an axis word and a hemisphere letter, checks the order of the symbols and then adds up to
// three numeric segments. Field building and text composing mirror each other: segments come first
// and the hemisphere last, so a composed text can go straight back to the parser. Magnitude and
// sign travel separately throughout, and the sign survives even on zero.
struct Axis {
  double limit;  // largest accepted absolute value, degrees
  // Letters and words are uppercase because the parser compares them with uppercased input.
  char positive;
  char negative;
  std::string_view long_word;
  std::string_view short_word;
  // Used for the names of entry fields, not for parsing.
  std::string_view label;
};

constexpr Axis kLatitude{90, 'N', 'S', "LATITUDE", "LAT", "Latitude"};
constexpr Axis kLongitude{180, 'E', 'W', "LONGITUDE", "LON", "Longitude"};

const Axis& axis_of(bool is_latitude) { return is_latitude ? kLatitude : kLongitude; }

constexpr std::string_view kCoordinateUnicodeMinus = "\xE2\x88\x92";
constexpr std::string_view kDegreeSign = "\xC2\xB0";
constexpr double kMinutesPerDegree = 60;
constexpr double kSecondsPerDegree = 3600;
// Display rounding: minutes to a millionth, seconds to a ten-thousandth.
constexpr double kMinuteDisplayScale = 1'000'000;
constexpr double kSecondDisplayScale = 10'000;

constexpr const char* kConflictingMarkers = "conflicting hemisphere markers.";
constexpr const char* kWrongHemisphere = "Hemisphere does not match this coordinate.";
constexpr const char* kMarkerInside = "Place the hemisphere before or after the coordinate.";
constexpr const char* kSignConflict = "sign conflicts with hemisphere.";
constexpr const char* kSymbolsMisplaced = "coordinate symbols do not match their segments.";
constexpr const char* kSymbolsOutOfOrder = "Coordinate symbols must be in degrees, minutes, seconds order.";
constexpr const char* kSegmentCount = "Use degrees, degrees/minutes, or degrees/minutes/seconds.";
constexpr const char* kSegmentRange = "Minutes and seconds must be below 60; only the final segment may have decimals.";
constexpr const char* kUnknownCoordinateFormat = "Unknown coordinate format.";
constexpr const char* kIncompleteSegments = "Complete every coordinate segment.";

// The search resumes after the inserted text, so a replacement is never scanned again. The
// searched text must not be empty, since an empty one matches at every position.
void replace_all_in(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The symbol at `at` and its rank (1 degrees, 2 minutes, 3 seconds) and byte length; rank 0 for none.
struct Symbol {
  int rank;
  std::size_t size;
};
// The index must lie inside the text. Size is 1 when there is no symbol, so scanning loops move on
// byte by byte through other characters.
Symbol symbol_at(std::string_view text, std::size_t at) {
  if (text.substr(at).starts_with(kDegreeSign)) return {1, kDegreeSign.size()};
  if (text[at] == '\'') return {2, 1};
  if (text[at] == '"') return {3, 1};
  return {0, 1};
}

// Every degree sign, apostrophe and quotation mark turned into a space.
std::string symbols_as_spaces(std::string_view text) {
  // Each symbol yields one space, even the two-byte degree sign, so "12°30'" becomes "12 30 " and
  // splits into two segments. Offsets in the result therefore don't match offsets in the input.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Symbol s = symbol_at(text, i);
    out.push_back(s.rank == 0 ? text[i] : ' ');
    i += s.size;
  }
  return out;
}

bool is_whole(double x) { return x == std::trunc(x); }

// The segment values of a format code; any unknown code is decimal degrees.
std::vector<std::pair<std::string_view, double>> segments_of(std::string_view format_code, double a) {
  // Expects a magnitude without sign. Nothing is rounded here, unlike in format_coordinate_text,
  // so the fields keep the precision of the value.
  const double degrees = std::floor(a);
  if (format_code == "dms") {
    const double minutes = std::floor((a - degrees) * kMinutesPerDegree);
    // For 12.51 the remainder 0.51 gives 30.6 minutes; 30 is taken off and 0.6 * 60 leaves about
    // 36 seconds.
    const double seconds = ((a - degrees) * kMinutesPerDegree - minutes) * 60;
    return {{"degrees", degrees}, {"minutes", minutes}, {"seconds", seconds}};
  }
  if (format_code == "dm") return {{"degrees", degrees}, {"minutes", (a - degrees) * kMinutesPerDegree}};
  return {{"degrees", a}};
}

}  // namespace

// Finds uppercase letters only, so callers uppercase the text first. Repeats are kept: "N 5 N"
// gives two markers, which the parser refuses as conflicting although the letters agree.
std::vector<char> hemisphere_markers(std::string_view text) {
  std::vector<char> markers;
  for (const char c : text) {
    if (c == 'N' || c == 'S' || c == 'E' || c == 'W') markers.push_back(c);
  }
  return markers;
}

// Returns degrees, negative for south and west, or the message of the first rule that the text
// breaks. One to three segments are read as degrees, minutes and seconds, with or without symbols.
Result<double> parse_coordinate_text(std::string_view input, bool is_latitude) {
  const Axis& axis = axis_of(is_latitude);
  std::string text = to_upper(trim(input));
  replace_all_in(text, kCoordinateUnicodeMinus, "-");

  std::string_view rest = text;
  std::size_t lead = 0;
  // The long word is tested first because the short one is its prefix; otherwise "LATITUDE 5"
  // would leave "ITUDE 5". The word has to go before markers are counted, as "LONGITUDE" itself
  // contains N and E.
  if (rest.starts_with(axis.long_word)) lead = axis.long_word.size();
  else if (rest.starts_with(axis.short_word)) lead = axis.short_word.size();
  if (lead > 0) {
    rest.remove_prefix(lead);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == ':' || rest.front() == '=')) rest.remove_prefix(1);
  }

  const std::vector<char> markers = hemisphere_markers(rest);
  if (markers.size() > 1) return fail(kConflictingMarkers);
  const std::size_t marker_count = markers.size();
  // The one marker's only occurrence.
  const std::size_t marker_at = marker_count == 1 ? rest.find(markers.front()) : 0;
  // Stays 0 without a marker, which matches neither letter of the axis when the sign is applied at
  // the end.
  char marker = 0;
  bool negative = false;
  std::string body;
  if (marker_count == 1) {
    marker = rest[marker_at];
    if (marker != axis.positive && marker != axis.negative) return fail(kWrongHemisphere);
    if (marker_at != 0 && marker_at + 1 != rest.size()) return fail(kMarkerInside);
    const std::string_view unmarked = trim(marker_at == 0 ? rest.substr(1) : rest.substr(0, marker_at));
    const bool positive_marker = marker == 'N' || marker == 'E';
    // A minus may accompany S or W and a plus may accompany N or E; the opposite pairings
    // contradict each other. "-12 S" is accepted and means 12 degrees south, not a double
    // negation.
    if (unmarked.starts_with('-') && positive_marker) return fail(kSignConflict);
    if (unmarked.starts_with('+') && !positive_marker) return fail(kSignConflict);
    // The sign is taken from the text and not from the parsed number, so "-0 30" still becomes
    // -0.5 although its degrees are zero.
    negative = unmarked.starts_with('-');
    body = unmarked;
  } else {
    negative = rest.starts_with('-');
    body = rest;
  }

  // Alternative characters for the three symbols are folded into one form each, so that the checks
  // below need to know only that form.
  replace_all_in(body, "\xC2\xBA", kDegreeSign);
  replace_all_in(body, "\xE2\x80\x99", "'");
  replace_all_in(body, "\xE2\x80\xB2", "'");
  replace_all_in(body, "\xE2\x80\xB3", "\"");
  replace_all_in(body, "\xE2\x80\x9C", "\"");
  replace_all_in(body, "\xE2\x80\x9D", "\"");

  const std::string_view symbols[] = {kDegreeSign, "'", "\""};
  for (std::size_t expected = 1; expected <= 3; ++expected) {
    const std::size_t at = body.find(symbols[expected - 1]);
    if (at == std::string::npos) continue;
    // The number of segments before the first occurrence of a symbol must equal its rank. In "12°
    // 30'" two segments precede the apostrophe, which fits minutes; in "30'" there is only one, so
    // the text is refused.
    if (split_whitespace(symbols_as_spaces(std::string_view(body).substr(0, at))).size() != expected) {
      return fail(kSymbolsMisplaced);
    }
  }
  int last_rank = 0;
  for (std::size_t i = 0; i < body.size();) {
    const Symbol s = symbol_at(body, i);
    if (s.rank != 0) {
      // Ranks must rise strictly, which catches repeated symbols as well as reversed ones. The
      // check above looks only at first occurrences and would miss a second degree sign.
      if (s.rank <= last_rank) return fail(kSymbolsOutOfOrder);
      last_rank = s.rank;
    }
    i += s.size;
  }

  // The segments are views into this string, so it has to outlive them.
  const std::string spaced = symbols_as_spaces(body);
  const std::vector<std::string_view> segments = split_whitespace(spaced);
  if (segments.empty() || segments.size() > 3) return fail(kSegmentCount);
  double parts[3] = {0, 0, 0};
  for (std::size_t i = 0; i < segments.size(); ++i) {
    auto part = parse_number_text(segments[i]);
    if (!part) return std::move(part).failure();
    parts[i] = *part;
  }
  const double degrees = parts[0];
  const double minutes = parts[1];
  const double seconds = parts[2];
  // Missing segments are 0 and pass. A signed "-30" in the minutes fails the lower bound, and
  // "12.5 30" fails because a fraction is allowed only in the last segment.
  const bool in_range = minutes >= 0 && minutes < 60 && seconds >= 0 && seconds < 60 &&
                        (segments.size() < 2 || is_whole(degrees)) && (segments.size() < 3 || is_whole(minutes));
  if (!in_range) return fail(kSegmentRange);

  // "12 30 36" gives 12 + 0.5 + 0.01 = 12.51. The limit applies to this sum, so latitude "90 0 0"
  // passes and "90 0 1" does not.
  double value = (std::fabs(degrees) + minutes / kMinutesPerDegree) + seconds / kSecondsPerDegree;
  if (value > axis.limit) return fail("Coordinate must be within \xC2\xB1" + format_plain_number(axis.limit) + "\xC2\xB0.");
  // Negated once even when both a minus and a marker ask for it. "0 S" yields negative zero, which
  // keeps the southern hemisphere for the formatting functions.
  if (negative || marker == axis.negative) value = -value;
  return value;
}

// The order is judged from the first text alone: a leading "LON", or E or W at either end, makes
// it the longitude. "5 E" and "12 N" are swapped, but "12" and "5 N" fail, because the second is
// then read as a longitude. Latitude errors are reported first.
Result<json::Value> parse_coordinate_pair(std::string_view first, std::string_view second) {
  const std::string head = to_upper(trim(first));
  const bool first_is_longitude =
      head.starts_with("LON") || (!head.empty() && (head.front() == 'E' || head.front() == 'W' ||
                                                    head.back() == 'E' || head.back() == 'W'));
  const std::string_view latitude_text = first_is_longitude ? second : first;
  const std::string_view longitude_text = first_is_longitude ? first : second;
  auto latitude = parse_coordinate_text(latitude_text, true);
  if (!latitude) return std::move(latitude).failure();
  auto longitude = parse_coordinate_text(longitude_text, false);
  if (!longitude) return std::move(longitude).failure();
  json::Object pair;
  pair.insert("latitude", *latitude);
  pair.insert("longitude", *longitude);
  return json::Value(std::move(pair));
}

// Appends to the given fields, so a caller can place latitude and longitude one after the other.
// The order must match what compose_coordinate_entry_text expects.
void coordinate_entry_fields(std::string_view format_code, std::vector<json::Value>& fields, double value,
                             bool is_latitude) {
  const Axis& axis = axis_of(is_latitude);
  const auto segments = segments_of(format_code, std::fabs(value));
  for (std::size_t i = 0; i < segments.size(); ++i) {
    json::Object field;
    field.insert("label", std::string(axis.label) + " " + std::string(segments[i].first));
    field.insert("text", format_plain_number(segments[i].second));
    // Only the last segment takes decimals, the same rule the parser enforces.
    field.insert("decimal", i + 1 == segments.size());
    field.insert("signed", false);
    fields.emplace_back(std::move(field));
  }
  json::Object hemisphere;
  hemisphere.insert("label", std::string(axis.label) + " hemisphere");
  // The sign bit is tested instead of a comparison with zero, so negative zero shows the negative
  // letter.
  hemisphere.insert("text", std::string(1, std::signbit(value) ? axis.negative : axis.positive));
  hemisphere.insert("choices", json::Array{std::string(1, axis.positive), std::string(1, axis.negative)});
  fields.emplace_back(std::move(hemisphere));
}

// Joins the segments and the hemisphere with spaces, for example "12 30 N". Numbers and ranges are
// left to the parser; here only the count and empty entries are checked.
Result<std::string> compose_coordinate_entry_text(std::string_view format_code,
                                                  const std::vector<std::string>& entry_texts) {
  std::size_t segment_count = 0;
  if (format_code == "dms") segment_count = 3;
  else if (format_code == "dm") segment_count = 2;
  else if (format_code == "dd") segment_count = 1;
  else return fail(kUnknownCoordinateFormat);
  // One more text than there are segments, for the hemisphere.
  if (entry_texts.size() != segment_count + 1) return fail(kIncompleteSegments);
  std::string text;
  for (const std::string& entry : entry_texts) {
    if (entry.empty()) return fail(kIncompleteSegments);
    if (!text.empty()) text.push_back(' ');
    text += entry;
  }
  return text;
}

std::string format_coordinate_text(double value, bool is_latitude, std::string_view format_code) {
  const Axis& axis = axis_of(is_latitude);
  const std::string hemisphere(1, std::signbit(value) ? axis.negative : axis.positive);
  const double a = std::fabs(value);
  if (format_code == "dm") {
    // Rounding the total before splitting lets a carry reach the degrees: 12.9999999999 rounds to
    // 780 minutes and shows 13 degrees 0 minutes, never 12 degrees 60 minutes.
    const double total_minutes = round_half_away(a * kMinutesPerDegree * kMinuteDisplayScale) / kMinuteDisplayScale;
    const double degrees = std::floor(total_minutes / kMinutesPerDegree);
    const double minutes = std::fmod(total_minutes, kMinutesPerDegree);
    return format_plain_number(degrees) + "\xC2\xB0 " + format_numeric_presentation(minutes, 6, false) +
           "\xE2\x80\xB2 " + hemisphere;
  }
  if (format_code == "dms") {
    // Rounded as a total for the same reason. 12.51 gives 45036 seconds, which split into 12
    // degrees, 30 minutes and 36 seconds.
    const double total_seconds = round_half_away(a * kSecondsPerDegree * kSecondDisplayScale) / kSecondDisplayScale;
    const double degrees = std::floor(total_seconds / kSecondsPerDegree);
    const double minutes = std::floor(std::fmod(total_seconds, kSecondsPerDegree) / 60);
    const double seconds = std::fmod(total_seconds, 60);
    return format_plain_number(degrees) + "\xC2\xB0 " + format_plain_number(minutes) + "\xE2\x80\xB2 " +
           format_numeric_presentation(seconds, 4, false) + "\xE2\x80\xB3 " + hemisphere;
  }
  return format_numeric_presentation(a, 8, false) + "\xC2\xB0 " + hemisphere;
}

}  // namespace bw::core
