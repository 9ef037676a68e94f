// The guided help's progress, kept in the feature settings family "help": the host rebuilds the
// value the page commits from its known members only.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "brightwake/json/value.h"

namespace bw::host {

// The guide's steps, in their order.
inline constexpr std::array<std::string_view, 6> kHelpSteps = {"open", "wind", "leg", "filter", "clear-filter", "close"};
// The step index once the guide is through.
inline constexpr std::uint64_t kHelpStepsDone = kHelpSteps.size();

// The eleven members from what is given, each of its type or its default; never fails.
json::Value normalize_help_progress(const json::Value& value);

// A step's stored status when it is "completed" or "skipped", else "pending".
std::string_view help_step_status(const json::Value& progress, std::string_view step);

}  // namespace bw::host
