// Registration of prepared track sources: the range checks in their order, the reuse of an
// unchanged source, the levels of odd logs, and the session refresh that repacks only the logs
// whose key part changed.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "brightwake/core/windows/track/geometry/track_store.h"
#include "session/session_fixtures.h"
#include "windows/track/track_fixture.h"

namespace bw::core {
namespace {

using track_fixture::append_log;
using track_fixture::request_of;
using track_fixture::seconds;

using track_fixture::one_log_request;

TEST(TrackStore, registration_refuses_bad_contracts_and_column_ranges_in_check_order) {
  struct Case {
    const char* name;
    void (*edit)(BrightwakeTrackPreparedSourceRequest&);
    const char* message;  // empty: accepted
  };
  const Case cases[] = {
      {"contract", [](auto& r) { r.contract_version = 2; }, "Unsupported Track prepared source contract."},
      {"rows", [](auto& r) { r.logs[0].row_count = 4294967296ull; }, "Track log a exceeds supported packed response length."},
      {"overflow", [](auto& r) { r.logs[0].columns.y.bytes = {~0ull, 2}; }, "Track packed byte range overflows for a.y."},
      {"beyond, type not looked at",
       [](auto& r) {
         r.logs[0].columns.ts.bytes.offset = 1000;
         r.logs[0].columns.ts.type = "float";
       },
       "Track packed byte range 1000..1024 for a.ts exceeds payload length 108."},
      {"short", [](auto& r) { r.logs[0].columns.seq.length = 2; }, "Track column a.seq length 2 is shorter than row count 3."},
      {"type", [](auto& r) { r.logs[0].columns.x.type = "float"; }, "Track column a.x has unsupported type 'float'."},
      {"bytes", [](auto& r) { r.logs[0].columns.cog.bytes.byte_length = 8; },
       "Track column a.cog byte length 8 is shorter than 3 rows of 4 bytes."},
      {"spelled type", [](auto& r) { r.logs[0].columns.heading.type = " Float32 "; }, ""},
  };
  for (const Case& c : cases) {
    BrightwakeTrackPreparedSourceRequest request = one_log_request(3);
    c.edit(request);
    TrackWindowStore store;
    const Result<void> registered = prepare_track_source(store, std::move(request));
    if (*c.message == 0) {
      EXPECT_TRUE(registered.ok()) << c.name;
      EXPECT_TRUE(store.registered.has_value()) << c.name;
    } else {
      ASSERT_FALSE(registered.ok()) << c.name;
      EXPECT_EQ(registered.error(), c.message) << c.name;
      EXPECT_FALSE(store.registered.has_value()) << c.name;
    }
  }
}

TEST(TrackStore, an_unchanged_source_is_reused_even_under_a_new_source_revision) {
  TrackWindowStore store;
  ASSERT_TRUE(prepare_track_source(store, one_log_request(50)).ok());
  const auto* first = store.registered->packed_bytes.get();
  EXPECT_EQ(store.registered->level_row_counts[0], 50u);
  BrightwakeTrackPreparedSourceRequest again = one_log_request(50);
  again.source_revision = 9;
  ASSERT_TRUE(prepare_track_source(store, std::move(again)).ok());
  EXPECT_EQ(store.registered->packed_bytes.get(), first);
  EXPECT_EQ(store.registered->source_revision, 0u);

  BrightwakeTrackPreparedSourceRequest moved = one_log_request(50);
  moved.projection_revision = 1;
  ASSERT_TRUE(prepare_track_source(store, std::move(moved)).ok());
  EXPECT_NE(store.registered->packed_bytes.get(), first);

  // No logs at all registers an empty source, reused the same way.
  TrackWindowStore empty;
  ASSERT_TRUE(prepare_track_source(empty, request_of({}, {})).ok());
  const auto* none = empty.registered->packed_bytes.get();
  ASSERT_TRUE(prepare_track_source(empty, request_of({}, {})).ok());
  EXPECT_EQ(empty.registered->packed_bytes.get(), none);
}

TEST(TrackStore, empty_logs_and_logs_whose_columns_do_not_fit_get_their_fixed_levels) {
  Bytes bytes;
  TrackPreparedLog empty = append_log(bytes, "empty", {}, {}, {});
  TrackPreparedLog loose = append_log(bytes, "loose", {0, 50, 100}, {0, 50, 0}, seconds(3));
  // Longer than its bytes hold: passes the range check (which uses the row count) but its views
  // do not resolve.
  loose.columns.cog.length = 1000;
  TrackWindowStore store;
  ASSERT_TRUE(prepare_track_source(store, request_of(std::move(bytes), {empty, loose})).ok());
  const RegisteredTrackSource& source = *store.registered;
  for (const TrackLevelRows& level : source.logs[0].levels) EXPECT_TRUE(level.empty());
  EXPECT_EQ(source.logs[1].levels[0].to_vector(), (std::vector<std::uint64_t>{0, 1, 2}));
  for (std::uint32_t level = 1; level < kTrackLevelCount; ++level) EXPECT_TRUE(source.logs[1].levels[level].empty());
}

// A clock that moves on by one millisecond at every reading.
double ticking_clock() {
  static double now = 0;
  return now += 1;
}

// Every level, level 0 included, is timed on its own and accounted at its own index, with the
// points it keeps; its rows are those the levels built together keep.
TEST(TrackStore, each_level_is_timed_on_its_own_with_its_points) {
  std::vector<double> x, y;
  for (int i = 0; i <= 300; ++i) x.push_back(i * 3.0), y.push_back(i % 40 < 20 ? i : 40 - i % 40);
  Bytes bytes;
  const TrackPreparedLog wavy = append_log(bytes, "wavy", x, y, seconds(x.size()));
  TrackPreparedLog loose = append_log(bytes, "loose", {0, 50, 100}, {0, 50, 0}, seconds(3));
  loose.columns.cog.length = 1000;  // its views do not resolve: no simplified levels
  RegisteredTrackSource source;
  const TrackLevelList levels = build_track_levels_timed(bytes, wavy, source, ticking_clock);
  build_track_levels_timed(bytes, loose, source, ticking_clock);
  EXPECT_EQ(source.level_timings_ms, (std::array<double, kTrackLevelCount>{2, 2, 2, 2, 2}));
  const TrackLevelList together =
      track_all_level_rows(*resolve_track_column_views(bytes, wavy), wavy.row_count,
                           track_level_gap_threshold(resolve_track_column_views(bytes, wavy)->ts, wavy.row_count));
  for (std::uint32_t level = 0; level < kTrackLevelCount; ++level) {
    EXPECT_EQ(levels[level].level(), level);
    EXPECT_EQ(levels[level].to_vector(), together[level].to_vector()) << level;
    EXPECT_EQ(source.level_row_counts[level], levels[level].size() + (level == 0 ? 3 : 0)) << level;
  }
  EXPECT_LT(levels[4].size(), levels[0].size());
}

TEST(TrackStore, a_session_refresh_repacks_only_changed_logs_and_everything_after_the_origin_moves) {
  ResidentSession session = testing::load_session({testing::session_log("a", 40), testing::session_log("b", 40)});
  ResidentTrackMemory memory;
  ASSERT_EQ(refresh_track_prepared_source(memory, session).value(), TrackSourceRefresh::registered);
  const Bytes* a = memory.store.registered->logs[0].bytes.get();
  const Bytes* b = memory.store.registered->logs[1].bytes.get();
  EXPECT_EQ(refresh_track_prepared_source(memory, session).value(), TrackSourceRefresh::kept);

  // Another value written to log b: the key changes, yet both logs keep their columns and levels.
  session.revisions.value_revision += 1;
  ResidentLog* log_b = session.mutable_log_for_handle(session.log_order[1]);
  log_b->revisions.derived_revision += 1;
  ASSERT_EQ(refresh_track_prepared_source(memory, session).value(), TrackSourceRefresh::registered);
  EXPECT_EQ(memory.store.registered->logs[0].bytes.get(), a);
  EXPECT_EQ(memory.store.registered->logs[1].bytes.get(), b);
  EXPECT_EQ(memory.store.registered->level_row_counts[0], 80u);

  // b's x column replaced: only b is packed again, from its new values.
  ResidentColumn& x = log_b->columns[log_b->column_index.at({ColumnKind::core, "x"})];
  store_hydrated_buffers(x, make_typed_buffer(std::vector<float>(40, 7.0f)), nullptr, nullptr);
  session.revisions.value_revision += 1;
  ASSERT_EQ(refresh_track_prepared_source(memory, session).value(), TrackSourceRefresh::registered);
  EXPECT_EQ(memory.store.registered->logs[0].bytes.get(), a);
  ASSERT_NE(memory.store.registered->logs[1].bytes.get(), b);
  const TrackSourceLog& repacked = memory.store.registered->logs[1];
  EXPECT_EQ(resolve_track_column_views(*repacked.bytes, repacked.log)->x.at(39), 7.0);

  // The common origin moved (and with it the projection revision, as the move does): no log
  // prepared under the old origin is kept.
  a = memory.store.registered->logs[0].bytes.get();
  b = memory.store.registered->logs[1].bytes.get();
  session.common_origin = CommonOrigin{1, 2};
  session.revisions.projection_revision += 1;
  ASSERT_EQ(refresh_track_prepared_source(memory, session).value(), TrackSourceRefresh::registered);
  EXPECT_NE(memory.store.registered->logs[0].bytes.get(), a);
  EXPECT_NE(memory.store.registered->logs[1].bytes.get(), b);
  EXPECT_EQ(memory.prepared_source_key, build_track_prepared_source_key(session).value());
}

}  // namespace
}  // namespace bw::core
