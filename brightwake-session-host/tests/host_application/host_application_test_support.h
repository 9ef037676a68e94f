// The host application loaded from the test registry, for the tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "brightwake/host/host_application/host_application.h"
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

}  // namespace bw::host::testing
