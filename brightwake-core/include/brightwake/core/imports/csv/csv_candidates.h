// The distinct formats that the universal CSV analyser's candidate columns propose for one field role.
#pragma once

#include <set>
#include <span>
#include <string>
#include <vector>

#include "brightwake/json/value.h"

namespace bw::core {

// The "format" text of every candidate object that has one, in candidate order.
std::vector<std::string> collect_candidate_formats(std::span<const json::Value> candidates);
// The same texts ascending by bytes, each once.
std::set<std::string> distinct_candidate_formats(std::span<const json::Value> candidates);

}  // namespace bw::core
