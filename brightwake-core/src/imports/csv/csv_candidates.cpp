// Candidate formats of the universal CSV analyser.
#include "brightwake/core/imports/csv/csv_candidates.h"

namespace bw::core {

// Gathers the "format" member of each candidate, skipping candidates where it is missing or not a
// string; the list keeps order and repeats, and the set is built from that list.
std::vector<std::string> collect_candidate_formats(std::span<const json::Value> candidates) {
  std::vector<std::string> out;
  for (const json::Value& candidate : candidates) {
    const json::Value* format = candidate.find("format");
    if (format && format->is_string()) out.push_back(format->as_string());
  }
  return out;
}

// The list is local, so its strings can be moved into the set.
std::set<std::string> distinct_candidate_formats(std::span<const json::Value> candidates) {
  std::vector<std::string> formats = collect_candidate_formats(candidates);
  return std::set<std::string>(std::make_move_iterator(formats.begin()), std::make_move_iterator(formats.end()));
}

}  // namespace bw::core
