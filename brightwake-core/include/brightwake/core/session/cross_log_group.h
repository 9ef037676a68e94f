// Which open logs compare with each other: the non-race logs when two or more are open, else the
// race logs when they are the only ones and at least two, else none.
#pragma once

#include <string>
#include <vector>

#include "brightwake/core/session/resident_session.h"

namespace bw::core {

struct CrossLogGroup {
  std::string mode;                  // "non_race", "race" or "none"
  std::vector<std::string> log_ids;  // session order; empty for "none"

  bool operator==(const CrossLogGroup&) const = default;
};

CrossLogGroup crosslog_comparison_scope(const ResidentSession& session);

}  // namespace bw::core
