// Side-token rules of port and starboard column names.
#include "brightwake/core/wind/port_starboard_aliases.h"

#include "brightwake/core/columns/value_key.h"

namespace bw::core {

namespace {

// Rewrites the side token inside a column name, either by a caller's literal pattern or by looking
// for the side in a normalized key. The key search goes from the clearest form to the loosest:
// suffix, infix, then a side glued to the text before it. Names without a usable token give
// nullopt, so callers can tell "no alias" from an unchanged name.
bool is_wind_side(std::string_view target) { return target == "ww" || target == "lw"; }

std::string_view trim_trailing_underscores(std::string_view text) {
  while (!text.empty() && text.back() == '_') text.remove_suffix(1);
  return text;
}

// Needs a non-empty from, since an empty one would match at start forever; both callers ensure
// that. The scan resumes after each match, so inserted text is not searched again.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
    out.append(text.substr(start, at - start)).append(to);
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

}  // namespace

// The rule of a value key, whose separators already swallow the white space at either end.
std::string normalize_column_key(std::string_view name) { return normalize_value_key(name); }

// Works on the name as given, without normalizing it. A pattern ending in an underscore is
// replaced throughout, any other only at the end: "_ps" matches "cp_ps" but not "cp_ps_avg".
std::optional<std::string> swap_side_token(std::string_view name, std::string_view pattern,
                                           std::string_view replacement) {
  if (pattern.empty()) return std::nullopt;
  if (pattern.back() == '_') {
    if (name.find(pattern) == std::string_view::npos) return std::nullopt;
    return replace_all(name, pattern, replacement);
  }
  if (!name.ends_with(pattern)) return std::nullopt;
  return std::string(name.substr(0, name.size() - pattern.size())) + std::string(replacement);
}

std::optional<std::string> port_starboard_aliases(std::string_view name, std::string_view side,
                                                  std::string_view target) {
  const std::string key = normalize_column_key(name);
  if (key.empty() || key == side) return std::nullopt;
  const std::string suffix = "_" + std::string(side);
  // A trailing token wins over inner ones: for side "ps" and target "ww", "a_ps_b_ps" becomes
  // "a_ps_b_ww".
  if (key.ends_with(suffix)) return key.substr(0, key.size() - suffix.size()) + "_" + std::string(target);
  const std::string infix = suffix + "_";
  if (key.find(infix) != std::string::npos) return replace_all(key, infix, "_" + std::string(target) + "_");
  const std::string glued = std::string(side) + "_";
  if (const std::size_t at = key.find(glued); at != std::string::npos && at > 0) {
    const std::string_view left = trim_trailing_underscores(std::string_view(key).substr(0, at));
    const std::string_view right = std::string_view(key).substr(at + glued.size());
    if (!left.empty() && !right.empty()) {
      // Targets "ww" and "lw" get a separating underscore, others stay glued: "cpps_avg" becomes
      // "cp_ww_avg" for "ww" but "cpstbd_avg" for "stbd".
      return std::string(left) + (is_wind_side(target) ? "_" : "") + std::string(target) + "_" + std::string(right);
    }
  }
  if (key.ends_with(side)) {
    const std::string_view left = trim_trailing_underscores(std::string_view(key).substr(0, key.size() - side.size()));
    if (!left.empty()) return std::string(left) + (is_wind_side(target) ? "_" : "") + std::string(target);
  }
  return std::nullopt;
}

}  // namespace bw::core
