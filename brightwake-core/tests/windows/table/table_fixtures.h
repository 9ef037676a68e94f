// A small fleet for the table window tests: three boats with speed, a magnetic heading with its
// logged declination, and a tack change halfway.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "brightwake/core/windows/table/table_window_payload.h"
#include "session/session_fixtures.h"

namespace bw::core::testing {

inline TableWindowRequest table_request(std::vector<std::string> keys) {
  TableWindowRequest r;
  r.contractName = "BrightwakeTableWindowRequest";
  r.contractVersion = 2;
  r.metricKeys = std::move(keys);
  return r;
}

inline std::vector<double> constant(std::size_t rows, double value) { return std::vector<double>(rows, value); }

// Three boats of 10 rows 1 s apart: bsp 7, 5 and 3 kn; heading 20 degrees magnetic with a logged
// declination of +10; starboard from row 5.
inline ResidentSession fleet_session() {
  std::vector<double> starboard(10, 0);
  for (std::size_t r = 5; r < 10; ++r) starboard[r] = 1;
  std::vector<std::string> logs;
  for (const auto& [id, bsp] : {std::pair{"a", 7.0}, std::pair{"b", 5.0}, std::pair{"c", 3.0}}) {
    logs.push_back(session_log(id, 10,
                               {FixtureColumn{"bsp", "value", "f32", constant(10, bsp), {}},
                                FixtureColumn{"hdg", "value", "f32", constant(10, 20), {}},
                                FixtureColumn{"decl", "value", "f32", constant(10, 10), {}},
                                FixtureColumn{"starboard", "value", "f32", starboard, {}}}));
  }
  ResidentSession session = load_session(logs);
  for (const std::uint64_t handle : session.log_order) {
    ResidentLog& log = *session.mutable_log_for_handle(handle);
    log.metadata.team_name = "Team " + log.log_id;
    log.metadata.race_type = "none";
    log.metadata.bearing_source_metadata =
        BearingSourceMetadata{"", 1, {BearingSourceValue{"hdg", "magnetic", "decl"}}};
  }
  auto registry = std::make_shared<ValueRegistry>(*session.value_registry);
  const auto define = [&](std::string key, std::string units, bool bearing) {
    ValueDefinition d;
    d.key = key;
    d.show_name = key == "bsp" ? " Boat speed " : "";
    d.units = std::move(units);
    d.digits_show = 1;
    d.is360_degrees = bearing;
    registry->key_index[key] = registry->rows.size();
    registry->rows.push_back(std::move(d));
  };
  define("bsp", "kn", false);
  define("hdg", "deg", true);
  session.value_registry = registry;
  return session;
}

}  // namespace bw::core::testing
