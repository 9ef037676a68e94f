// SailGP source metadata: first non-empty value of each constant column, read once per file.
#include "brightwake/core/imports/csv/sailgp_source_metadata.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "brightwake/core/text/ascii.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Collects the columns that describe a whole SailGP session and returns them as one JSON object,
// with null for what the file does not tell. build_sailgp_source_metadata looks up each column's
// position, then reads rows just until every column present has a value. The logging frequency
// comes from the file name instead. The enum values index the column names, positions and
// collected texts alike, which ties the three arrays together.
enum Source : std::size_t {
  // The order must match kSourceColumns: a new source needs its entry at the same place in both,
  // before source_count, which sizes the arrays.
  team, session_id, config_id, performance_polar_id, wing_config, polar_selection, board_selection,
  rudder_selection, venue, session_type, source_count
};

constexpr std::array<std::string_view, source_count> kSourceColumns = {
    "boat", "session_id", "config_id", "performance_polar_id", "wing_config_unk", "polar_selection_unk",
    "md4_sel_db_unk", "md4_sel_rud_unk", "venue", "session_type"};

json::Value text_or_null(const std::string& text) { return text.empty() ? json::Value() : json::Value(text); }

// Rounds halves away from zero, so "2.5" gives 3 and "-2.5" gives -3. Text that is no finite
// number gives null.
json::Value integer_or_null(const std::string& text) {
  std::optional<double> value = parse_decimal_number(bw::trim(text));
  if (!value || !std::isfinite(*value)) return json::Value();
  const double rounded = bw::round_half_away(*value);
  // The largest 64-bit integer has no exact double, so the limit is the power of two just above
  // it. Values at or beyond the limits are clamped first, as casting an out-of-range double is
  // undefined.
  constexpr double kTwoPow63 = 9223372036854775808.0;
  if (rounded >= kTwoPow63) return json::Value(std::numeric_limits<std::int64_t>::max());
  if (rounded <= -kTwoPow63) return json::Value(std::numeric_limits<std::int64_t>::min());
  return json::Value(static_cast<std::int64_t>(rounded));
}

std::optional<std::uint32_t> frequency_number(std::string_view digits) {
  // from_chars takes no plus sign, so one is removed here; a second one makes the parse fail.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // The whole piece must be a number that fits 32 bits: "50" passes, "5x" stops early and is
  // refused.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

}  // namespace

// Splits the name at spaces, dashes, dots and underscores and takes the first piece that gives a
// rate. "Race-2 50Hz.csv" becomes "race_2_50hz_csv", and its third piece gives "50HZ". A piece
// "1s" counts as "1HZ", "0hz" is passed over, and a name without a match gives null.
json::Value sailgp_frequency_from_file_name(std::string_view file_name) {
  std::string name = ascii_lower(bw::trim(file_name));
  for (char& c : name) {
    if (c == ' ' || c == '-' || c == '.') c = '_';
  }
  std::string_view rest = name;
  while (true) {
    const std::size_t cut = rest.find('_');
    std::string_view piece = rest.substr(0, cut);
    if (piece == "1s") return json::Value("1HZ");
    if (piece.size() > 2 && piece.ends_with("hz")) {
      if (auto n = frequency_number(piece.substr(0, piece.size() - 2)); n && *n != 0) {
        return json::Value(std::to_string(*n) + "HZ");
      }
    }
    // Must come before the cut: npos + 1 wraps to 0, which would remove nothing and loop forever.
    if (cut == std::string_view::npos) return json::Value();
    rest.remove_prefix(cut + 1);
  }
}

json::Value build_sailgp_source_metadata(std::span<const std::string_view> lines, std::size_t header_line_index,
                                         std::span<const std::string> header_names, std::string_view file_name) {
  std::array<std::optional<std::size_t>, source_count> position;
  for (std::size_t s = 0; s < source_count; ++s) {
    for (std::size_t i = 0; i < header_names.size(); ++i) {
      if (header_names[i] == kSourceColumns[s]) {
        position[s] = i;
        // With duplicate headers the first column is used.
        break;
      }
    }
  }
  std::array<std::string, source_count> collected;
  // Nothing more to learn once every column present has given its first value (at once without any).
  auto all_known = [&] {
    for (std::size_t s = 0; s < source_count; ++s) {
      if (position[s] && collected[s].empty()) return false;
    }
    return true;
  };
  std::vector<std::string> cells;
  for (std::size_t line = header_line_index + 1; line < lines.size() && !all_known(); ++line) {
    if (bw::trim(lines[line]).empty()) continue;
    split_delimited_line_into(lines[line], U',', cells);
    for (std::size_t s = 0; s < source_count; ++s) {
      // A row too short to reach a column leaves it open, and later rows may still fill it. A
      // column that is empty throughout keeps the scan going to the last line.
      if (position[s] && collected[s].empty() && *position[s] < cells.size()) collected[s] = cells[*position[s]];
    }
  }

  json::Object source_meta;
  // name_team_from_boat_column in the SailGP parser looks up this key inside "sailGpSourceMeta",
  // so both names must stay in step with it.
  source_meta.insert("team", text_or_null(collected[team]));
  source_meta.insert("sessionId", text_or_null(collected[session_id]));
  source_meta.insert("configId", text_or_null(collected[config_id]));
  source_meta.insert("performancePolarId", text_or_null(collected[performance_polar_id]));
  source_meta.insert("wingConfigNumber", integer_or_null(collected[wing_config]));
  source_meta.insert("polarSelectionNumber", integer_or_null(collected[polar_selection]));
  source_meta.insert("boardSelectionNumber", integer_or_null(collected[board_selection]));
  source_meta.insert("rudderSelectionNumber", integer_or_null(collected[rudder_selection]));
  source_meta.insert("venue", text_or_null(collected[venue]));
  source_meta.insert("sessionType", text_or_null(collected[session_type]));
  source_meta.insert("frequency", sailgp_frequency_from_file_name(file_name));

  json::Object out;
  // Tells a missing boat column from an empty one: if the column exists without values, this is
  // true while "team" is null.
  out.insert("sailGpBoatColumnPresent", position[team].has_value());
  out.insert("sailGpConfigId", text_or_null(collected[config_id]));
  out.insert("sailGpPerformancePolarId", text_or_null(collected[performance_polar_id]));
  out.insert("sailGpWingConfigNumber", integer_or_null(collected[wing_config]));
  out.insert("sailGpBoardSelectionNumber", integer_or_null(collected[board_selection]));
  out.insert("sailGpRudderSelectionNumber", integer_or_null(collected[rudder_selection]));
  out.insert("sailGpSourceMeta", std::move(source_meta));
  return json::Value(std::move(out));
}

}  // namespace bw::core
