// Reports of one physical line end merged into one group (the rows of the Lines projection): the
// observations are visited newest first, and each joins the first group made before it whose first
// member is the same line end (the same kind and side; for a start signal the same whole second, for
// a line end both positions, within 10 s and 0.000001 degrees in latitude and longitude).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "brightwake/core/lines/line_observations.h"

namespace bw::core {

struct LineEndGroups {
  // Every group's members in visiting order, group after group (`start` marks each).
  std::vector<const LineObservation*> all_members;
  std::vector<std::size_t> start;
  // Per observation of the normalised list, the group of a kept one (0 for the others).
  std::vector<std::size_t> group_of;

  std::size_t size() const { return start.empty() ? 0 : start.size() - 1; }
  std::span<const LineObservation* const> members(std::size_t group) const {
    return std::span<const LineObservation* const>(all_members).subspan(start[group], start[group + 1] - start[group]);
  }
};

// The groups, in order of creation, of the `kept` observations of a normalised list (indexes into
// it). Each observation is compared only with the groups that can still match it, so the work grows
// with the observations, not with their number times the groups'.
LineEndGroups group_line_ends(std::span<const LineObservation> normalized, std::span<const std::size_t> kept);

}  // namespace bw::core
