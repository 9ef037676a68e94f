// The comparison group of the cross-log race metrics: never across race and non-race logs.
#include "brightwake/core/session/cross_log_group.h"

#include "brightwake/core/session/cross_log_pack.h"

namespace bw::core {

CrossLogGroup crosslog_comparison_scope(const ResidentSession& session) {
  std::vector<std::string> race, non_race;
  for (const std::uint64_t handle : session.log_order) {
    const auto at = session.handle_index.find(handle);
    if (at == session.handle_index.end() || at->second >= session.logs.size()) continue;
    const ResidentLog& log = *session.logs[at->second];
    (is_race_log(log) ? race : non_race).push_back(log.log_id);
  }
  if (non_race.size() >= 2) return {"non_race", std::move(non_race)};
  if (non_race.empty() && race.size() >= 2) return {"race", std::move(race)};
  return {"none", {}};
}

}  // namespace bw::core
