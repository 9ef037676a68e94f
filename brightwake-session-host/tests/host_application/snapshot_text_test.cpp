// The transitions' snapshot text keeps the texts of unchanged parts and still equals, byte for
// byte, the snapshot written whole.
#include "brightwake/host/host_application/snapshot_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "brightwake/host/host_application/host_application.h"
#include "host_application_test_support.h"

namespace bw::host {
namespace {

TEST(SnapshotText, equals_the_whole_snapshot_after_every_kind_of_change) {
  HostApplication host = testing::loaded_with_open_logs({"a"});
  SnapshotTextCache cache;
  HostApplicationSnapshot& s = host.state.snapshot;
  const std::function<void()> changes[] = {
      [] {},
      [&] { s.workspace.profiles["tablet-landscape"].panels["graph"].frame.x = 0.25; },
      [&] { s.workspace.profiles["phone-portrait"].panels["track"].restore_frame = NormalizedFrame{}; },
      [&] { s.workspace.profiles.erase("desktop-freeform"); },
      [&] { s.workspace.profiles["desktop-freeform"].panels["graph"].mode = "background"; },
      [&] { s.workspace.profiles["tablet-portrait"].panels["x"].frame.y = std::numeric_limits<double>::quiet_NaN(); },
      [&] { s.feature_settings = json::make_object({{"contractName", "Other"}}); },
      [&] { s.picker_state = json::Value(std::uint64_t{1}); },
      [&] { s.picker_state = json::Value(1.0); },
      [&] { s.application_session.active_log_id = "a"; },
      [&] { s.workspace.phone_two_view.mode = "single"; },
  };
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    SCOPED_TRACE(i);
    changes[i]();
    EXPECT_EQ(cache.write(s), serialize_host_snapshot(s));
  }
}

}  // namespace
}  // namespace bw::host
