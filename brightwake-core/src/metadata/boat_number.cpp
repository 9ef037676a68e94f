// Boat number resolution over loosely typed metadata values.
#include "brightwake/core/metadata/boat_number.h"

#include <array>
#include <cmath>
#include <utility>

#include "brightwake/core/text/ascii.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/writer.h"

namespace bw::core {

namespace {

// Largest boat number: the positive range of a signed 32-bit integer.
constexpr double kMaxBoatNumber = 2147483647.0;

// Codes are upper case and matched exactly. The array size must equal the number of rows: a spare
// slot would hold an empty code with number 0, and team_code_number does look up empty pieces.
constexpr std::array<std::pair<std::string_view, std::int32_t>, 13> kSailGpTeamBoatNumbers = {{
    {"DEN", 1}, {"USA", 2}, {"AUS", 3}, {"NZL", 4}, {"BRA", 5}, {"FRA", 6}, {"GER", 7},
    {"SUI", 8}, {"ITA", 9}, {"ESP", 10}, {"SWE", 11}, {"GBR", 17}, {"CAN", 18},
}};

// Setting bit 0x20 folds 'A' (0x41) onto 'a' (0x61), so one range test covers both cases. Bytes
// from 0x80 up keep their high bit and never count as letters.
bool is_ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
bool is_word_byte(unsigned char c) { return is_ascii_alnum(c) || c == '_'; }

// Cuts the upper-cased text at every byte that is not an ASCII letter or digit and returns the
// number of the first piece found in the table. "Team nzl-2" gives TEAM, then NZL, hence 4; "USAF"
// is one piece and matches nothing.
std::optional<std::int32_t> team_code_number(std::string_view team) {
  std::string upper(trim(team));
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  std::size_t start = 0;
  // The index runs one past the last byte so that a code at the very end of the text is also
  // closed and looked up.
  for (std::size_t i = 0; i <= upper.size(); ++i) {
    if (i == upper.size() || !is_ascii_alnum(static_cast<unsigned char>(upper[i]))) {
      if (auto n = sailgp_team_boat_number(std::string_view(upper).substr(start, i - start))) return n;
      start = i + 1;
    }
  }
  return std::nullopt;
}

// First whole-word run of one to three ASCII digits; its value (0 when the run is zero).
std::optional<std::int32_t> first_word_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < '0' || c > '9') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    const bool free_before = i == 0 || !is_word_byte(static_cast<unsigned char>(text[i - 1]));
    const bool free_after = end == text.size() || !is_word_byte(static_cast<unsigned char>(text[end]));
    // The three-digit limit also keeps std::stoi within range. "Boat 12" gives 12 and "F-50" gives
    // 50, while "R12" and "2024" are passed over.
    if (end - i <= 3 && free_before && free_after) return std::stoi(std::string(text.substr(i, end - i)));
    i = end + 1;
  }
  return std::nullopt;
}

}  // namespace

// Accepts a null pointer, so the result of a find can be passed straight in. Blank text such as "
// " is still true, as are empty arrays and objects.
bool json_truthy(const json::Value* value) {
  if (value == nullptr) return false;
  switch (value->kind()) {
    case json::Kind::null: return false;
    case json::Kind::boolean: return value->as_bool();
    case json::Kind::unsigned_integer: return value->as_unsigned() != 0;
    case json::Kind::signed_integer: return value->as_signed() != 0;
    case json::Kind::floating: return !std::isnan(value->as_float()) && value->as_float() != 0.0;
    case json::Kind::string: return !value->as_string().empty();
    case json::Kind::array:
    case json::Kind::object: return true;
  }
  return false;
}

// Arrays are joined by recursion without brackets, so nesting is flattened: [1,null,[2,3]] becomes
// "1,,2,3".
std::string json_to_text(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::null: return "null";
    case json::Kind::boolean: return value.as_bool() ? "true" : "false";
    case json::Kind::unsigned_integer: return std::to_string(value.as_unsigned());
    case json::Kind::signed_integer: return std::to_string(value.as_signed());
    case json::Kind::floating: {
      // Both float zeros read as "0.0": a negative zero has no sign in text.
      if (value.as_float() == 0.0) return "0.0";
      std::string out;
      json::write_f64(value.as_float(), out);
      return out;
    }
    case json::Kind::string: return value.as_string();
    case json::Kind::object: return "[object Object]";
    case json::Kind::array: {
      std::string out;
      bool first = true;
      for (const json::Value& element : value.as_array()) {
        if (!first) out += ',';
        first = false;
        // A null element keeps its comma but adds no text, unlike a null at the top level, which
        // reads "null".
        if (!element.is_null()) out += json_to_text(element);
      }
      return out;
    }
  }
  return {};
}

// The fallback replaces every falsy value, not just a missing one: a stored 0 or false never
// appears as text.
std::string json_text_or(const json::Value* value, std::string_view fallback) {
  return json_truthy(value) ? json_to_text(*value) : std::string(fallback);
}

std::string json_trimmed_text(const json::Value* value) { return std::string(trim(json_text_or(value, ""))); }

// No value means the input has no numeric reading; a floating value is passed on as it is, so
// callers must still test for NaN and infinity. Null, blank text and an empty array count as 0,
// and a one-element array counts as its element, so [["7"]] is read like "7".
std::optional<double> json_to_number(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::null: return 0.0;
    case json::Kind::boolean: return value.as_bool() ? 1.0 : 0.0;
    case json::Kind::unsigned_integer: return static_cast<double>(value.as_unsigned());
    case json::Kind::signed_integer: return static_cast<double>(value.as_signed());
    case json::Kind::floating: return value.as_float();
    case json::Kind::string: {
      const std::string_view t = trim(value.as_string());
      if (t.empty()) return 0.0;
      return parse_decimal_number(t);
    }
    case json::Kind::array: {
      const json::Array& a = value.as_array();
      if (a.empty()) return 0.0;
      if (a.size() == 1) return json_to_number(a.front());
      return std::nullopt;
    }
    case json::Kind::object: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::int32_t> sailgp_team_boat_number(std::string_view code) {
  for (const auto& [team, number] : kSailGpTeamBoatNumbers) {
    if (team == code) return number;
  }
  return std::nullopt;
}

// Tries the team code, then the stored boatNumber, then a number inside a name; the first rule
// that applies decides, and source records which kind of rule it was.
BoatNumberResolution resolve_boat_number(const json::Object& meta, bool sailgp_csv, std::string_view source_type) {
  const json::Value* team = meta.find("teamName");
  const std::string team_text = json_truthy(team) ? json_to_text(*team) : std::string();
  if (!trim(team_text).empty() && (sailgp_csv || ascii_iequals(trim(source_type), "influx"))) {
    if (auto n = team_code_number(team_text)) return {*n, "identity"};
    // An unknown team code ends the search here, so in this branch a stored boatNumber is never
    // consulted.
    return {kDefaultBoatNumber, "fallback"};
  }
  if (const json::Value* own = meta.find("boatNumber")) {
    const auto n = json_to_number(*own);
    // The range is tested before the cast because converting an out-of-range double to a 32-bit
    // integer is undefined. 42 passes; 12.5 and null (read as 0) fail and go on to the name scan.
    if (n && std::isfinite(*n) && *n >= 1.0 && *n <= kMaxBoatNumber && std::floor(*n) == *n) {
      return {static_cast<std::int32_t>(*n), "source"};
    }
  }
  std::string scan;
  // A truthy teamName shuts out logName even when it contains no number.
  if (json_truthy(team)) {
    scan = team_text;
  } else if (const json::Value* log_name = meta.find("logName"); json_truthy(log_name)) {
    scan = json_to_text(*log_name);
  }
  const auto found = first_word_number(scan);
  // Only the first run counts: "0 12" yields 0 and so the default, not 12.
  if (found && *found > 0) return {*found, "identity"};
  return {kDefaultBoatNumber, "fallback"};
}

BoatNumberResolution resolve_boat_number_of(const json::Value& meta) {
  if (!meta.is_object()) return {};
  const json::Object& object = meta.as_object();
  // The flag is read by truthiness, so a stored 1 works as well as true.
  return resolve_boat_number(object, json_truthy(object.find("isSailGpCsv")),
                             json_text_or(object.find("sourceType"), "file"));
}

std::string_view boat_number_source(const json::Value& meta) { return resolve_boat_number_of(meta).source; }

}  // namespace bw::core
