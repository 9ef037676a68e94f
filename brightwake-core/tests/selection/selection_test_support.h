// Selection requests over a loaded fixture session: every filter neutral, every log of the session
// named with its current length and derived revision.
#pragma once

#include <string>
#include <vector>

#include "../session/session_fixtures.h"
#include "brightwake/core/selection/resolved_selection_log.h"
#include "brightwake/core/selection/selection_request.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/json/reader.h"

namespace bw::core::testing {

// The lengths and revisions are read from the session at the time of the call, so a test that
// changes a log afterwards has to build the request again or set them itself.
inline SelectionRequest neutral_selection_request(const ResidentSession& session) {
  SelectionRequest r;
  r.contract_name = "BrightwakeSelectionRequest";
  r.contract_version = 1;
  r.reason = "test";
  r.time_range.key = "all";
  r.filters.selected_race = "all";
  r.filters.selected_leg = "all";
  // An empty object, not a null value, stands for no advanced filters.
  r.filters.advanced = json::Value(json::Object{});
  r.filters.polar.state_key = "off";
  r.filters.polar.angle_source = "atw";
  r.filters.maneuver.tack = {0, 0, 5};
  r.filters.maneuver.gybe = {0, 0, 5};
  r.options.allow_filter_rebuild = true;
  r.options.intervals_only = true;
  // Following log_order keeps logs and open_log_ids in the same order as the session. Each handle
  // there must resolve, since the pointer is dereferenced unchecked.
  for (std::uint64_t handle : session.log_order) {
    const ResidentLog& log = *session.log_for_handle(handle);
    // The entry is filled by position, so a change to the order of its fields must be repeated
    // here.
    r.logs.push_back({log.log_id, log.length, log.revisions.derived_revision, "leg", "leg_kind", log.log_id, {}});
    r.open_log_ids.push_back(log.log_id);
  }
  return r;
}

// "code: message" of each diagnostic.
inline std::vector<std::string> findings_of(const CoreError& error) {
  std::vector<std::string> out;
  for (const SessionDiagnostic& d : error) out.push_back(d.code + ": " + d.message);
  return out;
}

inline std::vector<std::string> codes_of(const CoreError& error) {
  std::vector<std::string> out;
  for (const SessionDiagnostic& d : error) out.push_back(d.code);
  return out;
}

// A parse failure is recorded without stopping the test, which goes on with a default value.
inline json::Value json_of(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v ? std::move(v).value() : json::Value();
}

inline FixtureColumn value_column(std::string key, std::vector<double> values, std::string scalar = "f32") {
  return FixtureColumn{std::move(key), "value", std::move(scalar), std::move(values), {}};
}

}  // namespace bw::core::testing
