// The start line of logs imported before line sets existed ("legacy_start_metadata"), turned into
// up to three line observations: port end, starboard end and start signal.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

// A number of the legacy object: present and finite counts as usable.
struct LegacyNumber {
  std::optional<double> value;  // any JSON number as f64; another type counts as absent
  bool usable() const;
};

// One observation as the legacy object gives it, before the line store validates it.
struct LegacyStartObservation {
  std::string_view name;  // "port_end", "stbd_end" or "start_time"
  LegacyNumber time;
  LegacyNumber lat;
  LegacyNumber lon;
  std::string source_mode;  // trimmed
};

// Calls `import_observation` (the line store's import of one metadata line observation, returning
// Status) for the port end and the starboard end when present, then always for the start signal.
// The first failure ends the walk and is returned; otherwise the start signal's result.
template <class ImportObservation>
Status legacy_start_observations(const json::Value& legacy, ImportObservation&& import_observation);

namespace legacy_start_detail {
LegacyNumber number_member(const json::Value* object, std::string_view key);
std::string source_mode_of(const json::Value& legacy);
}  // namespace legacy_start_detail

template <class ImportObservation>
Status legacy_start_observations(const json::Value& legacy, ImportObservation&& import_observation) {
  using legacy_start_detail::number_member;
  const LegacyNumber start_time = number_member(&legacy, "startTime");
  const std::string source_mode = legacy_start_detail::source_mode_of(legacy);
  for (const auto& [member, name] : {std::pair<std::string_view, std::string_view>{"port", "port_end"},
                                     std::pair<std::string_view, std::string_view>{"stbd", "stbd_end"}}) {
    const json::Value* end = legacy.find(member);
    if (end == nullptr || !end->is_object()) continue;
    LegacyNumber time = number_member(end, "ts");
    if (!time.usable()) time = start_time;
    BW_TRY_STATUS(import_observation(
        LegacyStartObservation{name, time, number_member(end, "lat"), number_member(end, "lon"), source_mode}));
  }
  const json::Value* reference = legacy.find("startReference");
  if (reference != nullptr && !reference->is_object()) reference = nullptr;
  return import_observation(LegacyStartObservation{"start_time", start_time, number_member(reference, "lat"),
                                                   number_member(reference, "lon"), source_mode});
}

}  // namespace bw::core
