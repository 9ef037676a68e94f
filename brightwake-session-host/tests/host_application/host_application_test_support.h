// The host application loaded from the test registry, for the tests.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brightwake/host/host_application/host_application.h"
#include "brightwake/host/host_application/host_command.h"
#include "brightwake/json/reader.h"
#include "host_application_fixtures.h"

namespace bw::host::testing {

// The test registry's default host application with these logs open.
inline HostApplication loaded_with_open_logs(std::vector<std::string> open) {
  auto loaded = load_host_application_state(test_registry(), std::nullopt);
  EXPECT_TRUE(loaded.ok()) << loaded.error();
  HostApplication host = std::move(loaded).value();
  host.state.snapshot.application_session.open_log_ids = std::move(open);
  return host;
}

// A JSON text the test wrote, as a value.
inline json::Value parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? std::move(value).value() : json::Value();
}

// "changed ids | effects" of the transition as written, or the refusal.
inline std::string outcome(HostApplication& host, json::Object kind) {
  auto answer = dispatch_host_command(host, command(std::move(kind)));
  if (!answer) return "refused: " + answer.error();
  const std::size_t ids = answer->find(",\"changedSurfaceIds\":") + 21;
  const std::size_t effects = answer->find(",\"effects\":", ids);
  // The effects are the transition's last member.
  return answer->substr(ids, effects - ids) + " | " + answer->substr(effects + 11, answer->size() - effects - 12);
}

// Ids from literals.
inline std::vector<std::string> ids(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

// The transition's effects as written, or "refused: " and the message.
inline std::string dispatched_effects(HostApplication& host,
                                      std::initializer_list<std::pair<std::string_view, json::Value>> kind) {
  auto answer = dispatch_host_command(host, command(json::make_object(kind)));
  if (!answer) return "refused: " + answer.error();
  const std::size_t begin = answer->find(",\"effects\":") + 11;
  return answer->substr(begin, answer->size() - begin - 1);
}

}  // namespace bw::host::testing
