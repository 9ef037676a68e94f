// Real recordings through the track window: a GPX and an NMEA log imported, attached and projected;
// every level's points decode to the log's own positions, every simplified level stays near the
// full track, and a boat hidden by its fleet role is not drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

#include "brightwake/core/imports/import_entry.h"
#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/core/session/kf2_v4_attach.h"
#include "brightwake/core/session/projection_mutation.h"
#include "brightwake/core/windows/track/payload/track_window_payload.h"
#include "imports/import_test_support.h"
#include "windows/track/track_fixture.h"

namespace bw::core {
namespace {

// Takes real recordings from import to a finished track payload and compares the payload with the
// session's own columns. The helper imports one file, attaches it under two ids and finalizes the
// projection once. The test then prepares the track source, builds a context and asks for the
// payload, in that order, because each step reads what the one before it produced. The session's x
// and y columns, rotated by the requested wind angle, serve as the reference positions.
struct RealLog {
  const char* folder;
  const char* file;
  const char* provider;
};

// Attaches the recording twice, as "shown" and "hidden", and projects both.
bool attach_twice(ResidentSession& session, const RealLog& real) {
  const std::filesystem::path path = test::testdata_dir() / real.folder / real.file;
  NativeImportSourceRequest request;
  request.providerId = real.provider;
  request.fileName = real.file;
  request.bytes = test::read_file(path);
  auto imported = parse_native_import_source(std::move(request));
  // EXPECT_TRUE records a failure but does not return, so the check below is still needed before
  // the result is dereferenced.
  EXPECT_TRUE(imported.ok()) << (imported ? "" : imported.error());
  if (!imported) return false;
  for (const char* id : {"shown", "hidden"}) {
    // The probe runs once per id because its result is moved into the shared pointer, which gives
    // each attached log its own file object.
    auto file = probe_kf2_v4(imported->bytes, kKf2V4DecodeAllBudget);
    if (!file) return false;
    if (!attach_kf2_v4_all(session, std::make_shared<const Kf2V4File>(std::move(file).value()), id)) return false;
  }
  return finalize_open_projection(session).ok();
}

TEST(TrackWindowRealLogs, levels_decode_to_the_logs_positions_near_the_full_track) {
  const RealLog logs[] = {{"gpx", "regatta-analyser_kolmap-2023-09-27.gpx", "gpx"},
                          {"nmea0183", "anemomind_Irene_2014-06-19_NMEA0002.TXT", "nmea"}};
  for (const RealLog& real : logs) {
    if (!std::filesystem::exists(test::testdata_dir() / real.folder / real.file)) {
      // GTEST_SKIP returns from the test body, so an absent recording also ends the run for the
      // logs listed after it.
      GTEST_SKIP() << "test data absent: " << real.file;
    }
    // Session and track memory are new for each recording, which keeps log_order[0] below pointing
    // into the current one.
    ResidentSession session;
    ASSERT_TRUE(attach_twice(session, real)) << real.file;
    ResidentTrackMemory memory;
    ASSERT_TRUE(refresh_track_prepared_source(memory, session).ok()) << real.file;
    TrackWindowRequest request;
    request.contract_name = std::string(kTrackWindowRequestContract);
    request.contract_version = kTrackWindowRequestVersion;
    request.viewport = {1000, 800, 1};
    request.wind_angle_deg = 30;
    request.source_range_scope = SourceRangeScope::full_log;
    request.fleet_role_scope.assignments.push_back({"hidden", FleetRole::hidden});
    auto context = build_track_session_context(session, request);
    ASSERT_TRUE(context.ok()) << real.file;
    auto outcome = build_track_window_payload(memory.store, request, *context);
    ASSERT_TRUE(std::holds_alternative<BrightwakeTrackWindowPayload>(outcome)) << real.file;
    const auto& payload = std::get<BrightwakeTrackWindowPayload>(outcome);
    ASSERT_EQ(payload.logs.size(), 1u) << real.file;
    EXPECT_EQ(payload.logs[0].identity.log_id, "shown");

    const ResidentLog& log = *session.log_for_handle(session.log_order[0]);
    const ResidentColumn* x = find_core_column(log, "x");
    const ResidentColumn* y = find_core_column(log, "y");
    ASSERT_TRUE(x && y);
    const double theta = 30 * M_PI / 180;
    // Rotates a row's position counter-clockwise by the wind angle: at 30 degrees, (100, 0)
    // becomes about (86.6, 50). A row without a value gives NaN instead of a false position at the
    // origin.
    const auto expected = [&](std::int32_t row) {
      const double px = value_at(*x, static_cast<std::uint64_t>(row)).value_or(NAN);
      const double py = value_at(*y, static_cast<std::uint64_t>(row)).value_or(NAN);
      return std::pair{px * std::cos(theta) - py * std::sin(theta), px * std::sin(theta) + py * std::cos(theta)};
    };
    // The first level is unsimplified, with one point for each row of the log.
    EXPECT_EQ(payload.logs[0].lods[0].point_count, log.length) << real.file;
    track_fixture::expect_levels_follow_track(payload.logs[0], payload.packed, expected, 0.01, real.file);
  }
}

}  // namespace
}  // namespace bw::core
