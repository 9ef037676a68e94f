// Small routines the settings normalisers and the help guidance share.
#pragma once

#include <cstddef>

#include "brightwake/json/value.h"

namespace bw::host {

// The distinct non-empty trimmed texts of an array, at most `limit`, in the order first met;
// elements that are not texts are skipped.
json::Value unique_trimmed_texts(const json::Value& array, std::size_t limit);

// [step id, status] for each help step in order.
json::Value help_step_statuses(const json::Value& progress);

}  // namespace bw::host
