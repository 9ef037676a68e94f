// Team name and boat number read from a log's file name.
#include "brightwake/core/imports/file_title.h"

#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

std::optional<std::int64_t> parse_boat_number(std::string_view text) {
  std::string_view t = text;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    unsigned d = static_cast<unsigned>(c - '0');
    if (value > (static_cast<std::uint64_t>(INT64_MAX) - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return static_cast<std::int64_t>(value);
}

}  // namespace

FileTitleIdentity team_and_boat_number_from_title(std::string_view title) {
  FileTitleIdentity identity;
  identity.teamName = std::string(bw::trim(title.substr(0, title.find('-'))));
  if (identity.teamName.empty()) identity.teamName = std::string(title);
  // The text after the last "-" holds no "-", so a sign there can only be "+".
  if (std::size_t dash = title.rfind('-'); dash != std::string_view::npos) {
    identity.boatNumber = parse_boat_number(bw::trim(title.substr(dash + 1)));
  }
  return identity;
}

}  // namespace bw::core
