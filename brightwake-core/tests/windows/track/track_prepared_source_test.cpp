// The prepared source built from a session: the column aliases read row by row, the alignment of
// every log's columns, the key that follows the revisions (a moved origin through the projection
// revision), and the refusal of a log without its position columns.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brightwake/core/windows/track/geometry/track_prepared_source.h"
#include "session/mutation_fixtures.h"
#include "session/session_fixtures.h"

namespace bw::core {
namespace {

using testing::FixtureColumn;
using testing::load_session;
using testing::session_log;

// The column is chosen by member pointer, so one helper reads them all, and at() widens f32 and
// i32 values to double for comparison. The views are dereferenced unchecked, so the log's columns
// must resolve against the packed bytes.
std::vector<double> read_all(const BrightwakeTrackPreparedSourceRequest& r, const TrackPreparedLog& log,
                             TrackColumnView TrackColumnViews::*column) {
  const TrackColumnViews views = *resolve_track_column_views(r.packed_bytes, log);
  std::vector<double> out;
  for (std::uint64_t i = 0; i < log.row_count; ++i) out.push_back((views.*column).at(i));
  return out;
}

// The whole key: the four session revisions, then one piece per open log, nothing else.
std::string expected_key(const ResidentSession& session) {
  const RevisionSnapshot& r = session.revisions;
  // The session part already ends with a bar, so the loop adds one only between logs. A session
  // without logs gives a key that ends right after the subset revision's bar.
  std::string key = "projection:" + std::to_string(r.projection_revision) + "|value:" + std::to_string(r.value_revision) +
                    "|derived:" + std::to_string(r.derived_revision) + "|subset:" + std::to_string(r.subset_revision) + "|";
  for (std::size_t i = 0; i < session.log_order.size(); ++i) {
    const ResidentLog& log = *session.log_for_handle(session.log_order[i]);
    if (i > 0) key += "|";
    // A log's piece holds its id, identity, length, derived revision and projection revision, in
    // that order; changing one of them changes the key.
    key += log.log_id + ":" + log.resident_identity + ":" + std::to_string(log.length) + ":" +
           std::to_string(log.revisions.derived_revision) + ":" + std::to_string(log.revisions.projection_revision);
  }
  return key;
}

TEST(TrackPreparedSource, headings_take_the_first_alias_with_a_value_per_row_and_courses_default_to_nan) {
  // The choice between aliases is made for each row, not for the whole column: row 0 takes 10 from
  // hdg although heading_true has 20, row 1 falls through to 30, and row 2 has no value in either
  // and stays NaN.
  ResidentSession session =
      load_session({session_log("a", 3,
                                {FixtureColumn{"hdg", "value", "f32", {10, NAN, NAN}, {}},
                                 FixtureColumn{"heading_true", "value", "f32", {20, 30, NAN}, {}}}),
                    session_log("b", 1)});
  auto built = build_track_prepared_source(session);
  ASSERT_TRUE(built.ok()) << built.error().front().message;
  const auto& [key, request] = built.value();
  EXPECT_EQ(request.contract_name, "BrightwakeTrackPreparedSourceRequest");
  ASSERT_EQ(request.logs.size(), 2u);
  const TrackPreparedLog& a = request.logs[0];
  const std::vector<double> heading = read_all(request, a, &TrackColumnViews::heading);
  EXPECT_EQ(heading[0], 10);
  EXPECT_EQ(heading[1], 30);
  EXPECT_TRUE(std::isnan(heading[2]));
  for (double cog : read_all(request, a, &TrackColumnViews::cog)) EXPECT_TRUE(std::isnan(cog));
  EXPECT_EQ(read_all(request, a, &TrackColumnViews::x), (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(read_all(request, a, &TrackColumnViews::seq), (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(a.columns.x.type, "f64");
  EXPECT_EQ(a.columns.seq.type, "i32");
  EXPECT_EQ(a.columns.heading.type, "f32");
  // Three f32 rows take 12 bytes, which is not a multiple of 8, so the packing has to pad before
  // an f64 column that follows.
  EXPECT_EQ(a.columns.heading.bytes.byte_length, 12u);
  // Log a ends with three f32 values; log b's first f64 column still starts on a multiple of 8.
  const TrackPreparedLog& b = request.logs[1];
  EXPECT_EQ(b.columns.x.bytes.offset % 8, 0u);
  EXPECT_GT(b.columns.x.bytes.offset, a.columns.heading.bytes.offset);
  EXPECT_EQ(key, expected_key(session));
}

TEST(TrackPreparedSource, the_key_is_the_revisions_and_the_log_pieces_alone) {
  ResidentSession session = load_session({session_log("a", 3), session_log("b", 1)});
  // The session revisions get different numbers, so two swapped fields in the key would show up as
  // a different string.
  session.revisions.projection_revision = 4;
  session.revisions.value_revision = 5;
  session.revisions.derived_revision = 6;
  session.revisions.subset_revision = 7;
  session.mutable_log_for_handle(session.log_order[1])->revisions = {8, 9};
  // The origin is assigned directly, with no revision bumped, and the key must stay the same with
  // or without it. Code that moves the origin therefore has to bump the projection revision for
  // the key to notice.
  for (const std::optional<CommonOrigin>& origin : {std::optional<CommonOrigin>{}, std::optional{CommonOrigin{10.5, 20.5}}}) {
    session.common_origin = origin;
    const std::string key = build_track_prepared_source_key(session).value();
    EXPECT_EQ(key, expected_key(session));
    // The key computed alone must equal the one returned by the full build, or a prepared source
    // could not be recognised again by its key.
    EXPECT_EQ(build_track_prepared_source(session).value().first, key);
  }
  // The literal pins the order and the names without relying on expected_key; its length is 39
  // characters.
  EXPECT_EQ(build_track_prepared_source_key(session).value().substr(0, 39), "projection:4|value:5|derived:6|subset:7");
  ResidentSession none = load_session({});
  EXPECT_EQ(build_track_prepared_source_key(none).value(), expected_key(none));
}

TEST(TrackPreparedSource, the_key_changes_with_the_value_revision_and_with_every_reprojection) {
  ResidentSession session = load_session({session_log("a", 3), session_log("b", 3)});
  // The positions are written before the first key is taken, so this write cannot account for the
  // key changes checked below.
  testing::set_core_values(session, 2, "lat", {12, 13, 14});
  testing::set_core_values(session, 2, "lon", {22, 23, 24});
  const std::string before = build_track_prepared_source_key(session).value();
  // Asking twice without a change gives the same key, so computing it leaves no trace in the
  // session.
  EXPECT_EQ(build_track_prepared_source_key(session).value(), before);

  session.revisions.value_revision += 1;
  std::string last = build_track_prepared_source_key(session).value();
  EXPECT_NE(last, before);

  // The tracks hold the old origin's x/y after the origin moves: the projection revision the move
  // bumps keeps anything prepared under the old key from being reused.
  for (const std::vector<std::uint64_t>& handles : {std::vector<std::uint64_t>{2}, std::vector<std::uint64_t>{1}}) {
    for (const std::string_view command : {"recomputeCommonOrigin", "reprojectLogs"}) {
      auto request = testing::mutation(std::string(command));
      request.log_handles = handles;
      // A command that changed nothing would make the key comparison meaningless, so the test
      // stops here in that case. The request is moved away, which is why each pass builds a new
      // one.
      ASSERT_TRUE(testing::apply_ok(session, std::move(request)).changed) << command;
      const std::string now = build_track_prepared_source_key(session).value();
      EXPECT_NE(now, last) << command;
      EXPECT_EQ(now, expected_key(session));
      // Moving the reference on makes each of the four commands differ from the one before it, not
      // merely from the starting key.
      last = now;
    }
  }
}

TEST(TrackPreparedSource, a_log_without_its_position_columns_is_refused_by_name) {
  ResidentSession session = load_session({session_log("a", 2), session_log("b", 2)});
  ResidentLog* b = session.mutable_log_for_handle(session.log_order[1]);
  std::erase_if(b->columns, [](const ResidentColumn& c) { return c.key == "y"; });
  // Erasing shifts the columns behind y, so the index is rebuilt before anything looks a column up
  // by key.
  rebuild_column_index(*b);
  // Both entry points must refuse in the same way. The braced list holds its own copies of the
  // errors, so they outlive the temporary results they came from.
  for (const auto& failure : {build_track_prepared_source_key(session).error(),
                              build_track_prepared_source(session).error()}) {
    ASSERT_EQ(failure.size(), 1u);
    // Log a is intact and is not mentioned: the single error names only the log that lacks a
    // column.
    EXPECT_EQ(failure[0].code, "track_prepared_source_missing_core_column");
    EXPECT_EQ(failure[0].message, "Log b does not have canonical x/y/ts Track columns");
  }
}

}  // namespace
}  // namespace bw::core
