// Small sessions for the statistics windows: logs of one value column, value definitions and a
// committed selection set directly.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "brightwake/core/session/resident_session.h"
#include "session/session_fixtures.h"

namespace bw::core::testing {

// One log "<id>" whose column `key` holds the values (f64), one row each.
inline std::string value_log(const std::string& id, const std::string& key, std::vector<double> values) {
  const std::uint64_t rows = values.size();
  return session_log(id, rows, {FixtureColumn{key, "value", "f64", std::move(values), {}}});
}

// Adds (or replaces) a value definition of the session's registry.
inline void define_value(ResidentSession& session, ValueDefinition definition) {
  auto registry = std::make_shared<ValueRegistry>(*session.value_registry);
  const auto found = registry->key_index.find(definition.key);
  if (found != registry->key_index.end()) {
    registry->rows[found->second] = definition;
  } else {
    registry->key_index[definition.key] = registry->rows.size();
    registry->rows.push_back(definition);
  }
  session.value_registry = registry;
}

inline ValueDefinition value_definition(std::string key, std::string units, bool bearing = false) {
  ValueDefinition d;
  d.key = std::move(key);
  d.units = std::move(units);
  d.is360_degrees = bearing;
  return d;
}

// Commits a selection of the given rows of each listed log (handle, start, end exclusive).
struct SelectedRows {
  std::uint64_t handle = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};
inline void commit_rows(ResidentSession& session, const std::vector<SelectedRows>& rows) {
  session.selection_cache = SelectionCache{};
  session.selection_cache.selection_key = "test|intervals_only";
  for (const SelectedRows& r : rows) {
    session.selection_cache.intervals_by_log[r.handle].push_back({r.start, r.end, r.end - r.start});
  }
  bump_revision(session.revisions.selection_revision);
}

inline void name_team(ResidentSession& session, std::size_t position, std::string team) {
  session.mutable_log_for_handle(session.log_order[position])->metadata.team_name = std::move(team);
}

}  // namespace bw::core::testing
