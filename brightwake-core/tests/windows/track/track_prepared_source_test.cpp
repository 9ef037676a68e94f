// The prepared source built from a session: the column aliases read row by row, the alignment of
// every log's columns, the key that follows the revisions and the common origin, and the refusal of
// a log without its position columns.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brightwake/core/windows/track/geometry/track_prepared_source.h"
#include "session/session_fixtures.h"

namespace bw::core {
namespace {

using testing::FixtureColumn;
using testing::load_session;
using testing::session_log;

std::vector<double> read_all(const BrightwakeTrackPreparedSourceRequest& r, const TrackPreparedLog& log,
                             TrackColumnView TrackColumnViews::*column) {
  const TrackColumnViews views = *resolve_track_column_views(r.packed_bytes, log);
  std::vector<double> out;
  for (std::uint64_t i = 0; i < log.row_count; ++i) out.push_back((views.*column).at(i));
  return out;
}

TEST(TrackPreparedSource, headings_take_the_first_alias_with_a_value_per_row_and_courses_default_to_nan) {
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
  EXPECT_EQ(a.columns.heading.bytes.byte_length, 12u);
  // Log a ends with three f32 values; log b's first f64 column still starts on a multiple of 8.
  const TrackPreparedLog& b = request.logs[1];
  EXPECT_EQ(b.columns.x.bytes.offset % 8, 0u);
  EXPECT_GT(b.columns.x.bytes.offset, a.columns.heading.bytes.offset);
  const RevisionSnapshot& r = session.revisions;
  EXPECT_EQ(key.substr(0, key.find("|origin")),
            "projection:" + std::to_string(r.projection_revision) + "|value:" + std::to_string(r.value_revision) +
                "|derived:" + std::to_string(r.derived_revision) + "|subset:" + std::to_string(r.subset_revision));
  const ResidentLog& log_a = *session.log_for_handle(session.log_order[0]);
  EXPECT_NE(key.find("|a:" + log_a.resident_identity + ":3:"), std::string::npos) << key;
}

TEST(TrackPreparedSource, the_key_changes_with_the_value_revision_and_with_the_common_origin) {
  ResidentSession session = load_session({session_log("a", 3)});
  const std::string before = build_track_prepared_source_key(session).value();
  EXPECT_EQ(build_track_prepared_source_key(session).value(), before);

  session.revisions.value_revision += 1;
  const std::string after_value = build_track_prepared_source_key(session).value();
  EXPECT_NE(after_value, before);

  // A new origin without reprojection: the tracks still hold the old origin's x/y, so nothing
  // prepared under the old key may be reused for it.
  session.common_origin = CommonOrigin{10.5, 20.5};
  const std::string moved = build_track_prepared_source_key(session).value();
  EXPECT_NE(moved, after_value);
  session.common_origin = CommonOrigin{10.25, 20.5};
  EXPECT_NE(build_track_prepared_source_key(session).value(), moved);
}

TEST(TrackPreparedSource, a_log_without_its_position_columns_is_refused_by_name) {
  ResidentSession session = load_session({session_log("a", 2), session_log("b", 2)});
  ResidentLog* b = session.mutable_log_for_handle(session.log_order[1]);
  std::erase_if(b->columns, [](const ResidentColumn& c) { return c.key == "y"; });
  rebuild_column_index(*b);
  for (const auto& failure : {build_track_prepared_source_key(session).error(),
                              build_track_prepared_source(session).error()}) {
    ASSERT_EQ(failure.size(), 1u);
    EXPECT_EQ(failure[0].code, "track_prepared_source_missing_core_column");
    EXPECT_EQ(failure[0].message, "Log b does not have canonical x/y/ts Track columns");
  }
}

}  // namespace
}  // namespace bw::core
