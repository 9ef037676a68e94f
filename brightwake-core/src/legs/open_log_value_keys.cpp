// Open log value keys.
#include "brightwake/core/legs/open_log_value_keys.h"

#include "brightwake/core/columns/value_key.h"

namespace bw::core {

// Collects normalised keys of non-core columns from the logs the session finds, in log_order.
// Repeats are kept, so a key held by two logs appears twice; keys ending in _windward or _legwise
// are left out.
std::vector<std::string> open_log_value_keys(const ResidentSession& session) {
  std::vector<std::string> out;
  for (std::uint64_t handle : session.log_order) {
    const ResidentLog* log = session.log_for_handle(handle);
    if (log == nullptr) continue;
    for (const ResidentColumn& column : log->columns) {
      if (column.kind == ColumnKind::core) continue;
      std::string key = normalize_value_key(column.key);
      if (key.empty() || key.ends_with("_windward") || key.ends_with("_legwise")) continue;
      out.push_back(std::move(key));
    }
  }
  return out;
}

}  // namespace bw::core
