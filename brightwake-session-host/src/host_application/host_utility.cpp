// Texts of an array taken once each, and the help steps' statuses.
#include "brightwake/host/host_application/host_utility.h"

#include <string_view>
#include <unordered_set>

#include "brightwake/foundation/text.h"
#include "brightwake/host/host_application/help_guidance.h"

namespace bw::host {

// Builds two JSON arrays: the distinct trimmed texts of an input array up to a limit, and a [step,
// status] pair for each help step in the order of kHelpSteps.
json::Value unique_trimmed_texts(const json::Value& array, std::size_t limit) {
  json::Array taken;
  if (!array.is_array()) return json::Value(std::move(taken));
  std::unordered_set<std::string_view> seen;
  for (const json::Value& item : array.as_array()) {
    if (taken.size() >= limit) break;
    if (!item.is_string()) continue;
    std::string_view text = trim(item.as_string());
    // The set holds views into the input's strings, not copies. The first of equal texts wins: ["
    // a", "a", 3, ""] gives ["a"].
    if (text.empty() || !seen.insert(text).second) continue;
    taken.emplace_back(text);
  }
  return json::Value(std::move(taken));
}

json::Value help_step_statuses(const json::Value& progress) {
  json::Array statuses;
  for (std::string_view step : kHelpSteps) {
    statuses.emplace_back(json::Array{json::Value(step), json::Value(help_step_status(progress, step))});
  }
  return json::Value(std::move(statuses));
}

}  // namespace bw::host
