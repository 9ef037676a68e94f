// SailLogger preamble lines and layout.
#include "brightwake/core/imports/hash_preamble.h"

#include <algorithm>
#include <set>

#include "brightwake/foundation/text.h"

namespace bw::core {

// Collects "#key: value" lines into optional text fields and recognises a SailLogger layout by its
// column names. The two functions share no state and can be called in either order. Stored values
// are copies, so the preamble does not depend on the lines staying alive.
HashPreamble read_hash_preamble(std::span<const std::string_view> lines, std::size_t line_count) {
  HashPreamble p;
  const std::pair<std::string_view, std::optional<std::string> HashPreamble::*> keys[] = {
      {"Source", &HashPreamble::Source},       {"Type", &HashPreamble::Type},
      {"FormatVersion", &HashPreamble::FormatVersion}, {"SessionID", &HashPreamble::SessionID},
      {"Team", &HashPreamble::Team},           {"BoatNo", &HashPreamble::BoatNo},
      {"Class", &HashPreamble::Class},         {"StartTime", &HashPreamble::StartTime},
      {"LoggingHz", &HashPreamble::LoggingHz}, {"Interpolation", &HashPreamble::Interpolation},
      {"Platform", &HashPreamble::Platform},   {"AppVersion", &HashPreamble::AppVersion},
  };
  for (std::string_view raw : lines.first(std::min(line_count, lines.size()))) {
    const std::string_view line = bw::trim(raw);
    if (line.empty() || line.front() != '#') continue;
    const std::string_view rest = line.substr(1);
    // Only the first colon splits, so "# StartTime: 10:30:00" keeps "10:30:00" whole.
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view value = bw::trim(rest.substr(colon + 1));
    if (value.empty()) continue;
    const std::string_view key = bw::trim(rest.substr(0, colon));
    for (const auto& [name, member] : keys) {
      // Key names must match in case, and the first value that is not blank stays when a key
      // repeats.
      if (name == key && !(p.*member)) p.*member = std::string(value);
    }
  }
  return p;
}

bool is_saillogger_ios_layout(std::span<const std::string> headers, std::string_view source) {
  const std::set<std::string_view> names(headers.begin(), headers.end());
  for (std::string_view required : {"timestamp", "latitude", "longitude", "sog", "cog", "heel", "pitch"}) {
    if (!names.contains(required)) return false;
  }
  // With the required columns present, this column settles the matter alone; otherwise the trimmed
  // source text must match exactly.
  if (names.contains("position_source")) return true;
  return bw::trim(source) == "SailLogger iOS";
}

}  // namespace bw::core
