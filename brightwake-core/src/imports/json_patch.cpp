// Metadata patch and object join rules shared by every reader and finisher.
#include "brightwake/core/imports/json_patch.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

// Combines JSON objects in two ways and finds skipped-row counts inside diagnostics. Merging
// treats the second object as a patch whose null and blank-text members leave the target's value
// alone. Joining lays each overlay member over the base, nulls included, and gives an object
// whatever it is handed.
json::Value merge_json_object(json::Value target, json::Value patch) {
  if (!target.is_object()) return patch;
  if (!patch.is_object()) return target;
  json::Object& out = target.as_object();
  for (auto& member : patch.as_object()) {
    if (member.value.is_null()) continue;
    if (member.value.is_string() && bw::trim(member.value.as_string()).empty()) continue;
    out.insert(member.key, std::move(member.value));
  }
  return target;
}

// A side that is not an object counts as having no members: null joined with {"a": 1} gives {"a":
// 1}.
json::Value join_json_objects(json::Value base, json::Value overlay) {
  json::Object out;
  if (base.is_object()) out = std::move(base.as_object());
  if (overlay.is_object()) {
    for (auto& member : overlay.as_object()) out.insert(member.key, std::move(member.value));
  }
  return json::Value(std::move(out));
}

std::uint32_t skipped_invalid_core_count(const json::Value& root) {
  // Iterative walk: diagnostics come from readers and from saved logs, so their depth is not trusted.
  std::uint64_t best = 0;
  std::vector<const json::Value*> pending{&root};
  while (!pending.empty()) {
    const json::Value* value = pending.back();
    pending.pop_back();
    if (value->is_array()) {
      for (const auto& element : value->as_array()) pending.push_back(&element);
    } else if (value->is_object()) {
      for (const auto& member : value->as_object()) {
        if ((ascii_iequals(member.key, "skippedInvalidCoreRows") ||
             ascii_iequals(member.key, "skippedInvalidCorePoints")) &&
            member.value.is_unsigned()) {
          // Takes the largest count, not the sum, so one repeated at several levels is not added
          // twice: 3 outside and 5 nested give 5. Clamping first keeps the final cast from losing
          // bits.
          best = std::max<std::uint64_t>(best, std::min<std::uint64_t>(member.value.as_unsigned(), UINT32_MAX));
        }
        pending.push_back(&member.value);
      }
    }
  }
  return static_cast<std::uint32_t>(best);
}

}  // namespace bw::core
