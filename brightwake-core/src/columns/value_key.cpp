// Value key normalisation.
#include "brightwake/core/columns/value_key.h"

#include <unordered_set>

#include "brightwake/foundation/text.h"

namespace bw::core {

// Turns free text into lower-case keys of ASCII letters and digits, with each inner run of other
// characters as one underscore: "Wind Speed (m/s)" becomes "wind_speed_m_s". distinct_value_keys
// applies this to a list, dropping empty and repeated keys and keeping first-seen order.
std::string normalize_value_key(std::string_view text) {
  const std::string_view trimmed = trim(text);
  std::string out;
  out.reserve(trimmed.size());
  bool pending_separator = false;
  for (char raw : trimmed) {
    const char c = (raw >= 'A' && raw <= 'Z') ? static_cast<char>(raw - 'A' + 'a') : raw;
    const bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!kept) {
      // Every byte of a non-ASCII character is a separator as well.
      pending_separator = true;
      continue;
    }
    // Written only ahead of a kept character, so a key neither starts nor ends with an underscore.
    if (pending_separator && !out.empty()) out.push_back('_');
    pending_separator = false;
    out.push_back(c);
  }
  return out;
}

std::vector<std::string> distinct_value_keys(std::span<const std::string> raw, std::size_t limit) {
  std::vector<std::string> keys;
  std::unordered_set<std::string> seen;
  for (const std::string& text : raw) {
    // Stops only above the limit: a limit of 2 can return 3 keys, which shows that there were more
    // than 2.
    if (keys.size() > limit) break;
    std::string key = normalize_value_key(text);
    if (key.empty() || !seen.insert(key).second) continue;
    keys.push_back(std::move(key));
  }
  return keys;
}

bool is_core_column_key(std::string_view key) {
  return key == "x" || key == "y" || key == "ts" || key == "lat" || key == "lon" || key == "seq" ||
         key == "latitude" || key == "longitude";
}

}  // namespace bw::core
