// The track window's context and payload on small sessions: request checks, tracks decoded from the
// packed bytes, hidden and unlisted boats, colour ranks, course lines, framing and the scene source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "brightwake/core/lines/race_file_lines.h"
#include "brightwake/core/windows/track/overlays/track_boat_overlays.h"
#include "brightwake/core/windows/track/overlays/track_payload_overlays.h"
#include "brightwake/core/windows/track/overlays/track_progress_phases.h"
#include "brightwake/core/windows/track/payload/track_scene_source.h"
#include "brightwake/core/windows/track/request/track_view_frame.h"
#include "brightwake/core/windows/track/payload/track_window_payload.h"
#include "brightwake/json/record.h"
#include "core_test_support.h"
#include "session/session_fixtures.h"
#include "windows/race/race_fixtures.h"
#include "windows/track/track_fixture.h"

namespace bw::core {
namespace {

// The starting request shared by the tests, each of which changes only the fields it examines. It
// sets no revisions, and the first test below shows such a request passing against a context at
// revisions 4 and 2, so an unset revision is not compared.
TrackWindowRequest base_request() {
  TrackWindowRequest r;
  r.contract_name = std::string(kTrackWindowRequestContract);
  r.contract_version = kTrackWindowRequestVersion;
  r.viewport = {800, 600, 1};
  // The value shown and the colour both use "sog" here. A test that sets one key must remember the
  // other still reads "sog", which decides how many series are built and how many conversion
  // warnings are expected.
  r.value_metric_key = "sog";
  r.color_metric_key = "sog";
  return r;
}

// Sessions whose logs carry "sog" = row / 10.
std::string log_with_sog(const std::string& id, std::uint64_t rows) {
  // Row 0 holds 0.0 and row 39 holds 3.9. The column is stored as f32, so tests compare it as
  // float or with a small tolerance instead of against the exact double.
  std::vector<double> sog(rows);
  for (std::uint64_t i = 0; i < rows; ++i) sog[i] = static_cast<double>(i) / 10.0;
  return testing::session_log(id, rows, {{"sog", "value", "f32", sog, {}}});
}

// What a payload needs, kept together so it stays consistent: the context is built from this
// session, and the memory holds the track source prepared from the same session. A test that edits
// the context by hand changes the next payload without touching the other two.
struct Built {
  ResidentSession session;
  ResidentTrackMemory memory;
  TrackSessionContext context;
};

// Loads the logs, prepares their track source and builds the context, in that order. The
// expectations are the non-fatal kind because gtest's fatal assertions return without a value and
// so only fit functions returning void; after a failure the caller still receives a Built, with a
// default context.
Built build(std::vector<std::string> logs, const TrackWindowRequest& request) {
  Built b{testing::load_session(logs), {}, {}};
  // The origin is assigned directly, without moving the projection revision. That works because
  // nothing has been prepared yet: the source and the context built below both start from this
  // origin. Changing it after the refresh would need a new revision, as the store's own refresh
  // test does.
  b.session.common_origin = CommonOrigin{10, 20};
  EXPECT_TRUE(refresh_track_prepared_source(b.memory, b.session).ok());
  auto context = build_track_session_context(b.session, request);
  EXPECT_TRUE(context.ok());
  if (context) b.context = std::move(context).value();
  return b;
}

// The checker does not stop at the first failure. It returns one diagnostic per broken field, in a
// fixed order that the expected list spells out, so reordering the checks breaks this test even
// when the same codes come back.
TEST(TrackWindowPayload, request_checks_collect_every_failure_in_order) {
  TrackSessionContext context;
  context.session_revision = 4;
  context.selection_revision = 2;
  TrackWindowRequest bad = base_request();
  bad.contract_version = 3;
  bad.viewport = {NAN, 100, 1};
  // One point is refused while a budget of 2 passes further down, so 2 is the smallest accepted
  // value. The two spellings after this line differ from accepted ones only in their capitals:
  // units and references are matched with case.
  bad.point_budget = 1;
  bad.speed_unit = "KMH";
  bad.bearing_reference = "Magnetic";
  // The request is one behind the context's session revision 4, which gives the stale code. The
  // selection revision equals the context's 2 and adds nothing, so the expected list ends with the
  // session's code and its message can be read from the back.
  bad.revisions.session_revision = 3;
  bad.revisions.selection_revision = 2;
  std::vector<std::string> codes;
  for (const SessionDiagnostic& d : check_track_window_request(bad, context)) codes.push_back(d.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"track_window_request_contract", "track_window_viewport_invalid",
                                             "track_window_point_budget_invalid", "track_window_speed_unit",
                                             "track_window_bearing_reference",
                                             "track_window_session_revision_stale"}));
  EXPECT_EQ(check_track_window_request(bad, context).back().message, "Track request session revision 3 does not match 4");

  // Values just inside the accepted ranges: spaces around a unit are ignored, a viewport merely
  // has to be positive however small, and the budget sits on its lower limit.
  TrackWindowRequest good = base_request();
  good.speed_unit = " kmh ";
  good.viewport = {1e-300, 1e-300, 1};
  good.point_budget = 2;
  EXPECT_TRUE(check_track_window_request(good, context).empty());
}

// The builder returns a variant, and these are its two alternatives that carry no payload: an
// error list when no source is registered, and a superseded notice when the request is older than
// the store's cancel mark.
TEST(TrackWindowPayload, outcomes_without_a_source_or_below_the_cancel_generation) {
  TrackWindowRequest request = base_request();
  TrackWindowStore store;
  const TrackSessionContext context;
  const CoreError failure = std::get<CoreError>(build_track_window_payload(store, request, context));
  ASSERT_EQ(failure.size(), 1u);
  EXPECT_EQ(failure[0].code, "track_window_geometry_failed");
  EXPECT_EQ(failure[0].message, "Track prepared source is not registered.");

  // Generation 8 lies below the mark of 9, so the request is dropped. The store still has no
  // source, yet the answer is the notice and not the error above, which shows that the cancel
  // check comes before the source lookup.
  store.cancel_before = 9;
  request.generation = 8;
  const TrackSuperseded s = std::get<TrackSuperseded>(build_track_window_payload(store, request, context));
  EXPECT_EQ(s.generation, 8u);
  EXPECT_EQ(s.cancel_before, 9u);
}

TEST(TrackWindowPayload, a_wind_a_hair_below_north_is_written_as_0) {
  TrackWindowRequest request = base_request();
  // Adding 360 to this angle gives exactly 360 in double precision, because neighbouring doubles
  // near 360 are about 6e-14 apart. A plain wrap of negative angles would therefore leave the
  // half-open range, and the result has to be brought to 0 once more.
  request.wind_angle_deg = -1e-20;
  Built b = build({log_with_sog("a", 50)}, request);
  auto outcome = build_track_window_payload(b.memory.store, request, b.context);
  ASSERT_TRUE(std::holds_alternative<BrightwakeTrackWindowPayload>(outcome));
  EXPECT_EQ(std::get<BrightwakeTrackWindowPayload>(outcome).wind_angle_deg, 0.0);  // in [0, 360)
}

// The broadest check of one payload: angle wrapping, the clamp of the scale factor, visibility,
// packed columns, ranks, runs and the boat anchor all come from a single build of three logs with
// one of them hidden.
TEST(TrackWindowPayload, tracks_decode_to_the_logs_positions_and_hidden_boats_are_left_out) {
  TrackWindowRequest request = base_request();
  request.wind_angle_deg = -10;
  // Above the accepted maximum on purpose. The payload reports 8, so an oversized scale factor is
  // clamped and does not fail the request.
  request.viewport.scale_factor = 12;
  request.fleet_role_scope.assignments.push_back({"b", FleetRole::hidden});
  request.settings.percentile_coloring_enabled = true;
  // Unequal lengths make the ranks tell something: "a" reaches 4.9 at row 49 and "c" only 2.9 at
  // row 29, so the highest value of the drawn fleet is the last row of "a".
  Built b = build({log_with_sog("a", 50), log_with_sog("b", 50), log_with_sog("c", 30)}, request);
  auto outcome = build_track_window_payload(b.memory.store, request, b.context);
  ASSERT_TRUE(std::holds_alternative<BrightwakeTrackWindowPayload>(outcome));
  const auto& p = std::get<BrightwakeTrackWindowPayload>(outcome);
  ASSERT_EQ(p.logs.size(), 2u);
  EXPECT_EQ(p.logs[0].identity.log_id, "a");
  EXPECT_EQ(p.logs[1].identity.log_id, "c");
  EXPECT_EQ(p.wind_angle_deg, 350);
  EXPECT_EQ(p.viewport.scale_factor, 8);
  EXPECT_EQ(p.packed_byte_length, p.packed.size());
  EXPECT_EQ(p.frame, "rotated_absolute_v1");
  EXPECT_EQ(p.frame_plan.layers.size(), 9u);
  EXPECT_EQ(p.layer_order.size(), 14u);

  const TrackLod& level0 = p.logs[0].lods[0];
  ASSERT_EQ(level0.point_count, 50u);
  ASSERT_TRUE(level0.bounds.has_value());
  // A sample of columns of different element types. A float64 column must start on a multiple of 8
  // and a 4-byte one on a multiple of 4, so that a reader can lay a typed view over the bytes
  // without copying them.
  for (const TrackColumnRef* ref : {&level0.columns.x, &level0.columns.ts, &level0.columns.cog, &level0.columns.value,
                                    &level0.bounds->min_x, &level0.bounds->finite_count}) {
    EXPECT_EQ(ref->bytes.offset % (ref->type == "float64" ? 8 : 4), 0u) << ref->type;
  }
  const auto x = track_fixture::decoded_column<float>(p.packed, level0.columns.x);
  const auto y = track_fixture::decoded_column<float>(p.packed, level0.columns.y);
  const auto value = track_fixture::decoded_column<float>(p.packed, level0.columns.value);
  const auto rank = track_fixture::decoded_column<std::uint8_t>(p.packed, level0.columns.color_rank);
  // The payload's wrapped angle of 350 is used here, not the requested -10; both give the same
  // sine and cosine. The expected positions are worked out in double precision, hence the
  // millimetre tolerance against the f32 columns.
  const double theta = 350 * M_PI / 180;
  for (std::size_t i = 0; i < 50; ++i) {
    const double r = static_cast<double>(i);  // the fixture's x = y = row
    // For row 10 the cosine is about 0.985 and the sine about -0.174, so x becomes 9.85 + 1.74 =
    // 11.58 and y becomes -1.74 + 9.85 = 8.11.
    EXPECT_NEAR(x[i], r * std::cos(theta) - r * std::sin(theta), 1e-3);
    EXPECT_NEAR(y[i], r * std::sin(theta) + r * std::cos(theta), 1e-3);
    EXPECT_FLOAT_EQ(value[i], static_cast<float>(r / 10.0));
  }
  // Fleet ranks over a and c (b hidden): the lowest value ranks 0, the highest 254.
  EXPECT_EQ(rank.front(), 0);
  EXPECT_EQ(rank.back(), 254);
  // The samples follow one another evenly and all have a position, so nothing breaks the track and
  // level 0 is a single run.
  EXPECT_EQ(level0.runs.size(), 1u);
  ASSERT_TRUE(p.logs[0].boat_anchor.has_value());
  // Without a time window or a selection the boat stands at its last sample, row 49 of 50.
  EXPECT_EQ(p.logs[0].boat_anchor->right_source_index, 49);
  EXPECT_EQ(p.overlays.labels.size(), 2u);

  // Ranks do not wait for percentile colouring: the page switches it on without a new payload.
  request.settings.percentile_coloring_enabled = false;
  // The context is the one built while the setting was on; just the request differs. Equal ranks
  // therefore show that the payload step writes the rank column whichever way the setting stands.
  auto plain = std::get<BrightwakeTrackWindowPayload>(build_track_window_payload(b.memory.store, request, b.context));
  EXPECT_EQ(track_fixture::decoded_column<std::uint8_t>(plain.packed, plain.logs[0].lods[0].columns.color_rank), rank);
}

// Logs whose tracks wander so every level keeps a different share of the rows, with a gap, a row
// without a position and a "sog" that turns colour often: break points, restricted levels and
// bounds trees all differ between the logs.
Built wandering_fleet(const TrackWindowRequest& request) {
  // Builds its session by hand instead of through build, because it needs columns of its own for
  // time and position. The two steps at the end are the same, the refresh first and then the
  // context.
  Built b;
  b.session.common_origin = CommonOrigin{10, 20};
  // Log "d" has a mere 40 rows, so one short track sits among long ones and work split between
  // threads is uneven. Tests that hide "b" expect four drawn logs out of these five.
  const std::size_t rows_of[] = {3000, 2000, 2500, 40, 1200};
  for (std::size_t k = 0; k < std::size(rows_of); ++k) {
    const std::size_t rows = rows_of[k];
    // Shifts each log's sine curves, so no two logs have the same turns or the same colour changes
    // at the same rows.
    const double phase = static_cast<double>(k);
    std::vector<double> sog(rows), x(rows), y(rows), ts(rows), lat(rows), lon(rows);
    for (std::size_t i = 0; i < rows; ++i) {
      const double r = static_cast<double>(i);
      sog[i] = 5 + 4 * std::sin(r / 37 + phase);
      x[i] = r * 2 + 40 * std::sin(r / 90 + phase);
      // Every seventh row is lifted by 3 m, which roughens an otherwise smooth curve and gives the
      // simplification small corners to keep or drop depending on its level.
      y[i] = 60 * std::cos(r / 55 + phase) + (i % 7 == 0 ? 3 : 0);
      // Rows are one second apart, with 90 s more from just past the middle on. In the log of 3000
      // rows the step from row 1500 to row 1501 is therefore 91 s, and the track breaks there.
      ts[i] = 1'750'500'000'000.0 + r * 1000 + (i > rows / 2 ? 90'000 : 0);
      lat[i] = 10 + y[i] / 111'000, lon[i] = 20 + x[i] / 109'000;
    }
    // Must come after the loop, which writes each x and derives the longitude from it. Done here,
    // the row loses only its x value, while its latitude and longitude stay finite. In the log of
    // 3000 rows this is row 1000.
    x[rows / 3] = NAN;
    testing::open_log(b.session, testing::race_log(std::string(1, static_cast<char>('a' + k)), rows,
                                                   {{"ts", ts}, {"lat", lat}, {"lon", lon}, {"x", x}, {"y", y}, {"sog", sog}}));
  }
  EXPECT_TRUE(refresh_track_prepared_source(b.memory, b.session).ok());
  auto context = build_track_session_context(b.session, request);
  EXPECT_TRUE(context.ok());
  if (context) b.context = std::move(context).value();
  return b;
}

// Writes the payload as compact JSON, so that two payloads compare as one string and a difference
// in any written member fails the test. The fixture's function of the same name differs: it takes
// the store, the request and a context and builds the payload itself.
std::string payload_text(const BrightwakeTrackWindowPayload& p) {
  std::string text;
  json::write_contract_compact(p, text);
  return text;
}

// A straight track of 1200 rows a second apart with a 9 s pause after row 599: the track breaks
// there (threshold 6 s from neighbouring rows), so every simplified level keeps both rows around
// the pause, though the simplification's own threshold (12 s from rows two apart) would pass it.
// Each piece also keeps the row every 255 rows where its colour check starts anew.
TEST(TrackWindowPayload, simplified_levels_keep_both_rows_around_a_pause_the_track_breaks_at) {
  TrackWindowRequest request = base_request();
  Built b;
  b.session.common_origin = CommonOrigin{10, 20};
  const std::size_t rows = 1200;
  // A constant speed and a constant y leave no colour change and no corner along the track. The
  // rows a coarse level keeps beyond its ends then come from the pause and from the regular colour
  // check alone.
  std::vector<double> sog(rows, 5.0), x(rows), y(rows, 0.0), ts(rows), lat(rows, 10.0), lon(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    const double r = static_cast<double>(i);
    x[i] = r;
    // Row 599 is at 599 s and row 600 at 608 s, which is the 9 s pause. It lies between the two
    // thresholds named above, which is what makes the case interesting.
    ts[i] = 1'750'500'000'000.0 + r * 1000 + (i >= 600 ? 8000 : 0);
    lon[i] = 20 + x[i] / 109'000;
  }
  testing::open_log(b.session, testing::race_log("a", rows, {{"ts", ts}, {"lat", lat}, {"lon", lon}, {"x", x}, {"y", y}, {"sog", sog}}));
  ASSERT_TRUE(refresh_track_prepared_source(b.memory, b.session).ok());
  auto context = build_track_session_context(b.session, request);
  ASSERT_TRUE(context.ok());
  b.context = std::move(context).value();
  const auto p = std::get<BrightwakeTrackWindowPayload>(build_track_window_payload(b.memory.store, request, b.context));
  ASSERT_EQ(p.logs.size(), 1u);
  ASSERT_EQ(p.logs[0].lods.size(), 5u);
  const TrackLod& coarsest = p.logs[0].lods[4];
  EXPECT_EQ(coarsest.lod, 4u);
  // The first piece runs from 0 to 599 and keeps 0, 255, 510 and its end. The second starts
  // counting anew at 600, giving 600 + 255 = 855, then 1110, then its end at 1199. Without the
  // break, the count would have continued to 765.
  EXPECT_EQ(track_fixture::decoded_column<std::int32_t>(p.packed, coarsest.columns.source_index),
            (std::vector<std::int32_t>{0, 255, 510, 599, 600, 855, 1110, 1199}));
}

// A session of one log "a" whose "heading" and "swd" are directions of no known reference, so
// their conversion into magnetic north warns; the context's warnings without their reasons.
std::vector<std::string> direction_warnings(const TrackWindowRequest& request) {
  // No bearing metadata is attached to the log, so nothing says whether its directions are true or
  // magnetic. That missing reference is what makes the conversion warn.
  ResidentSession session = testing::load_session(
      {testing::session_log("a", 20, {{"heading", "value", "f64", std::vector<double>(20, 90.0), {}}})});
  auto registry = std::make_shared<ValueRegistry>();
  for (const std::string key : {"heading", "swd"}) {
    ValueDefinition d;
    d.key = key;
    d.units = "deg";
    d.is360_degrees = true;
    // The index is taken before the row is pushed, so it names the place the new row is about to
    // get. After the push it would point one past it.
    registry->key_index[key] = registry->rows.size();
    registry->rows.push_back(std::move(d));
  }
  session.value_registry = std::move(registry);
  auto context = build_track_session_context(session, request);
  EXPECT_TRUE(context.ok());
  std::vector<std::string> messages;
  if (!context) return messages;
  // With the wind direction not convertible, the label falls back to a dash instead of showing an
  // angle in the wrong reference.
  EXPECT_EQ(context->wind_label, "-");
  // Each message is cut at " (", where its reason starts. When there is no such part, find returns
  // npos and substr keeps the whole message.
  for (const SessionDiagnostic& d : context->diagnostics) messages.push_back(d.message.substr(0, d.message.find(" (")));
  return messages;
}

// A course logged true with a declination that changes halfway, shown magnetic: each row turns by
// its own declination.
TEST(TrackSessionContext, a_bearing_series_turns_each_row_by_its_own_declination) {
  // Rows 0 to 19 have a declination of 5 and rows 20 to 39 one of -20. Two values in one log would
  // expose a conversion that reads the declination once and applies it to the whole series.
  std::vector<double> declination(40, 5.0);
  std::fill(declination.begin() + 20, declination.end(), -20.0);
  ResidentSession session = testing::load_session({testing::session_log(
      "a", 40, {{"cog", "value", "f64", std::vector<double>(40, 100.0), {}}, {"decl", "value", "f64", declination, {}}})});
  // Says that "cog" is logged against true north and that its declination is in column "decl". It
  // has to be in place before the context is built, since the conversion happens during that
  // build.
  session.mutable_log_for_handle(session.log_order[0])->metadata.bearing_source_metadata =
      BearingSourceMetadata{"BrightwakeBearingSourceMetadata", 1, {BearingSourceValue{"cog", "true", "decl"}}};
  auto registry = std::make_shared<ValueRegistry>();
  ValueDefinition cog;
  cog.key = "cog";
  cog.units = "deg";
  cog.is360_degrees = true;
  registry->key_index["cog"] = 0;
  registry->rows.push_back(std::move(cog));
  session.value_registry = std::move(registry);
  TrackWindowRequest request = base_request();
  request.bearing_reference = "magnetic";
  request.value_metric_key = "cog";
  request.color_metric_key = "cog";
  auto context = build_track_session_context(session, request);
  ASSERT_TRUE(context.ok());
  ASSERT_EQ(context->logs.size(), 1u);
  // Magnetic is true minus declination: 100 - 5 = 95 for the first half and 100 + 20 = 120 for the
  // second. These are whole numbers that a float holds exactly, so the series can be compared for
  // equality.
  std::vector<float> expected(40, 95.0f);
  std::fill(expected.begin() + 20, expected.end(), 120.0f);
  EXPECT_EQ(context->logs[0].value_metric, expected);
  EXPECT_EQ(context->logs[0].color_metric, expected);
}

// The order of the diagnostics is part of the contract: the wind label is resolved before any
// series. The colour key stays "sog", which is no direction, so "heading" warns once and not
// twice.
TEST(TrackSessionContext, the_wind_labels_warning_comes_before_those_of_the_logs_series) {
  TrackWindowRequest request = base_request();
  request.bearing_reference = "magnetic";
  request.value_metric_key = "heading";
  EXPECT_EQ(direction_warnings(request), (std::vector<std::string>{"a swd bearing conversion is unavailable",
                                                                   "a heading bearing conversion is unavailable"}));
}

// A series that serves a second key repeats the warnings of its build, as a build of its own would.
TEST(TrackSessionContext, a_series_shared_by_two_keys_repeats_its_warnings) {
  // The expected lists count the uses of "heading": value and colour give two warnings, the values
  // along the track add a third, and moving the value to "sog" takes one away. The wind's warning
  // appears once in each list, at its head.
  TrackWindowRequest request = base_request();
  request.bearing_reference = "magnetic";
  const std::string heading = "a heading bearing conversion is unavailable";
  const std::string wind = "a swd bearing conversion is unavailable";
  request.value_metric_key = "heading";
  request.color_metric_key = "heading";
  EXPECT_EQ(direction_warnings(request), (std::vector<std::string>{wind, heading, heading}));
  request.settings.show_values_along_track = true;
  request.settings.values_along_track_metric_key = "heading";
  EXPECT_EQ(direction_warnings(request), (std::vector<std::string>{wind, heading, heading, heading}));
  // The colour taken from the values along the track repeats theirs.
  request.value_metric_key = "sog";
  EXPECT_EQ(direction_warnings(request), (std::vector<std::string>{wind, heading, heading}));
}

TEST(TrackWindowPayload, logs_built_in_parts_and_into_a_spare_buffer_give_the_same_payload) {
  TrackWindowRequest request = base_request();
  request.wind_angle_deg = 33;
  request.fleet_role_scope.assignments.push_back({"b", FleetRole::hidden});
  // Pairs of start and end rows with the end left out, here 100 to 899 and 1500 to 2399 of the
  // 2500 rows in "c". Two separate ranges in one log make the selection more than a simple cut at
  // the ends.
  request.selection_source_ranges_by_log["c"] = {100, 900, 1500, 2400};
  request.segment_winner_mode = "leg";
  request.settings.show_values_along_track = true;
  // The scope decides which values a rank is measured against and the purpose is a separate switch
  // of the request. All four combinations are built, because splitting the work must not change
  // the result in any of them.
  for (const char* scope : {"fleet", "log"}) {
    for (const char* purpose : {"main", "report"}) {
      request.settings.percentile_scope = scope;
      request.purpose = purpose;
      // The helper builds the same session for both runs through the first function and hands the
      // second an executor to build the payload with. Sessions are not shared between the runs, so
      // nothing kept by the first can hide a difference in the second.
      auto [in_order, in_parts] = test::build_in_order_and_in_parts(
          [&] { return wandering_fleet(request); },
          [&](Built& b, Executor& executor) {
            return std::get<BrightwakeTrackWindowPayload>(build_track_window_payload(b.memory.store, request, b.context, executor));
          });
      ASSERT_EQ(in_order.logs.size(), 4u);
      EXPECT_EQ(payload_text(in_parts), payload_text(in_order)) << scope << " " << purpose;
      EXPECT_TRUE(in_parts.packed == in_order.packed) << scope << " " << purpose;

      // A handed-back buffer, longer than needed and full of old bytes, is written over in full.
      Built again = wandering_fleet(request);
      // The store offers this buffer for the next payload. Its extra 4096 bytes would show a
      // length that was not cut back, and the 0xAB filling would show through wherever an
      // alignment gap or a column was left unwritten.
      again.memory.store.spare_packed.assign(in_order.packed.size() + 4096, 0xAB);
      test::ThreadPerPart threads(3);
      auto reused = std::get<BrightwakeTrackWindowPayload>(build_track_window_payload(again.memory.store, request, again.context, threads));
      EXPECT_TRUE(reused.packed == in_order.packed) << scope << " " << purpose;
      EXPECT_EQ(payload_text(reused), payload_text(in_order));
    }
  }
}

// Every level, not only level 0, carries a bounds tree over its own drawn points in the byte list.
TEST(TrackWindowPayload, every_level_writes_its_bounds_tree) {
  TrackWindowRequest request = base_request();
  // A turned frame makes the check stricter: the trees must bound the points as they are drawn,
  // after the turn, not the positions of the log.
  request.wind_angle_deg = 20;
  Built b = wandering_fleet(request);
  const auto p = std::get<BrightwakeTrackWindowPayload>(build_track_window_payload(b.memory.store, request, b.context));
  ASSERT_FALSE(p.logs.empty());
  for (const TrackWindowLog& log : p.logs) {
    ASSERT_EQ(log.lods.size(), kTrackLevelCount) << log.identity.log_id;
    for (const TrackLod& lod : log.lods) {
      SCOPED_TRACE(log.identity.log_id + " level " + std::to_string(lod.lod));
      ASSERT_TRUE(lod.bounds.has_value());
      const TrackLevelBounds& tree = *lod.bounds;
      EXPECT_EQ(tree.leaf_base, track_bounds_leaf_base(lod.point_count));
      // The tree lies in an array with the root at index 1, as the checks on count[1] and min_x[1]
      // below show. Twice the leaf base leaves room for the inner nodes below the base and the
      // leaves from it on.
      EXPECT_EQ(tree.node_count, 2 * tree.leaf_base);
      const auto x = track_fixture::decoded_column<float>(p.packed, lod.columns.x);
      const auto y = track_fixture::decoded_column<float>(p.packed, lod.columns.y);
      const auto min_x = track_fixture::decoded_column<float>(p.packed, tree.min_x);
      const auto max_y = track_fixture::decoded_column<float>(p.packed, tree.max_y);
      const auto count = track_fixture::decoded_column<std::uint32_t>(p.packed, tree.finite_count);
      ASSERT_EQ(count.size(), tree.node_count);
      // Infinities of the opposite sign are the neutral start for a minimum and a maximum: the
      // first finite point replaces both.
      float lowest_x = INFINITY, highest_y = -INFINITY;
      std::uint32_t finite = 0;
      for (std::size_t i = 0; i < x.size(); ++i) {
        // A point counts only when both coordinates are finite. The row whose x is missing is
        // therefore left out of the y bounds as well, and it is what invalid_coordinate_count
        // reports.
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) continue;
        lowest_x = std::min(lowest_x, x[i]), highest_y = std::max(highest_y, y[i]);
        ++finite;
      }
      EXPECT_EQ(count[1], finite);
      EXPECT_EQ(tree.invalid_coordinate_count, x.size() - finite);
      EXPECT_EQ(min_x[1], lowest_x);
      EXPECT_EQ(max_y[1], highest_y);
      for (const TrackColumnRef* ref : {&tree.min_x, &tree.max_x, &tree.min_y, &tree.max_y, &tree.finite_count}) {
        EXPECT_EQ(ref->bytes.offset % 4, 0u);
        EXPECT_LE(ref->bytes.offset + ref->bytes.byte_length, p.packed.size());
      }
    }
  }
}

// The byte list runs log by log and, within a log, level by level, each level's columns in their
// order with only the zero bytes that align a column to its element: every descriptor lies where
// walking that order from offset 0 puts it, and the walk ends at the list's length.
TEST(TrackWindowPayload, the_byte_list_runs_log_by_log_then_level_by_level) {
  TrackWindowRequest request = base_request();
  request.wind_angle_deg = 20;
  // A hidden log must take no room in the byte list. The walk below goes over drawn logs alone, so
  // bytes left for "b" would shift every later offset away from the expected one.
  request.fleet_role_scope.assignments.push_back({"b", FleetRole::hidden});
  Built b = wandering_fleet(request);
  const auto p = std::get<BrightwakeTrackWindowPayload>(build_track_window_payload(b.memory.store, request, b.context));
  ASSERT_EQ(p.logs.size(), 4u);
  std::uint64_t at = 0;
  for (const TrackWindowLog& log : p.logs) {
    ASSERT_EQ(log.lods.size(), kTrackLevelCount) << log.identity.log_id;
    for (std::size_t k = 0; k < log.lods.size(); ++k) {
      const TrackLod& lod = log.lods[k];
      SCOPED_TRACE(log.identity.log_id + " level " + std::to_string(lod.lod));
      EXPECT_EQ(lod.lod, k);
      const TrackLodColumns& c = lod.columns;
      ASSERT_TRUE(lod.bounds.has_value());
      const TrackLevelBounds& tree = *lod.bounds;
      // This list is the layout itself: moving a column here or in the writer breaks the walk. The
      // one-byte ranks come last among a level's columns, so the alignment needed after them falls
      // before the tree's first column.
      for (const TrackColumnRef* ref : {&c.x, &c.y, &c.ts, &c.seq, &c.source_index, &c.cog, &c.heading, &c.value,
                                        &c.color_value, &c.color_rank, &tree.min_x, &tree.max_x, &tree.min_y,
                                        &tree.max_y, &tree.finite_count}) {
        const std::uint64_t width = ref->type == "float64" ? 8 : ref->type == "uint8" ? 1 : 4;
        // Rounds the position up to the next multiple of the element size. At 13 with a width of
        // 8, (13 + 7) / 8 gives 2 and the column starts at 16; a position that is already a
        // multiple stays where it is.
        at = (at + width - 1) / width * width;
        EXPECT_EQ(ref->bytes.offset, at) << ref->type;
        EXPECT_EQ(ref->bytes.byte_length, width * ref->length) << ref->type;
        at += ref->bytes.byte_length;
      }
    }
  }
  // Nothing may follow the last column, not even padding, so the walk has to end exactly at the
  // stated length.
  EXPECT_EQ(at, p.packed_byte_length);
  EXPECT_EQ(p.packed.size(), p.packed_byte_length);
}

// A byte list written over the last one keeps only the columns that are where they go. A colour that
// turns often adds break points to the simplified levels of the first log and so moves the logs after
// it; each of them must then be written whole at its new place, as into a fresh buffer.
TEST(TrackWindowPayload, a_list_written_over_the_last_puts_a_moved_log_at_its_new_offset) {
  ResidentSession session;
  session.common_origin = CommonOrigin{10, 20};
  const std::size_t rows = 600;
  for (const char* id : {"a", "b", "c"}) {
    // Two colour columns over the same track: a constant one that adds no break points and one
    // that swings quickly and adds many. Switching between them changes how many rows the
    // simplified levels keep while the positions stay the same.
    std::vector<double> x(rows), y(rows), lat(rows), lon(rows), turning(rows), steady(rows, 5.0);
    for (std::size_t i = 0; i < rows; ++i) {
      const double r = static_cast<double>(i);
      x[i] = r * 3 + 30 * std::sin(r / 40);
      // Each boat sails 200 m north of the one before, so the bytes of one log cannot be mistaken
      // for those of its neighbour when a column ends up in the wrong place.
      y[i] = 50 * std::cos(r / 70) + (id[0] - 'a') * 200;
      lat[i] = 10 + y[i] / 111'000, lon[i] = 20 + x[i] / 109'000;
      turning[i] = 5 + 4 * std::sin(r / 9);
    }
    testing::open_log(session, testing::race_log(id, rows,
                                                 {{"lat", lat}, {"lon", lon}, {"x", x}, {"y", y},
                                                  {"turning", turning}, {"steady", steady}}));
  }
  ResidentTrackMemory memory;
  ASSERT_TRUE(refresh_track_prepared_source(memory, session).ok());
  TrackWindowRequest request = base_request();
  // The list and the layout belong together: the layout describes what the list holds at that
  // moment. The writer relies on this pair to decide which columns can stay, so they are updated
  // together at the end of each step.
  Bytes list;  // written over by each payload in turn
  TrackPackedLayout written;
  bool moved = false;
  // Each step: the colour, and whether the camera moves too.
  const std::pair<const char*, bool> steps[] = {{"steady", false}, {"turning", false}, {"turning", true},
                                                {"steady", true}, {"turning", false}};
  for (const auto& [colour, pan] : steps) {
    SCOPED_TRACE(std::string(colour) + (pan ? " panned" : ""));
    request.color_metric_key = colour;
    if (pan) {
      request.view_state.mode = "manual";
      request.view_state.zoom += 1;
    }
    auto context = track_session_context(memory, session, request);
    ASSERT_TRUE(context.ok());
    TrackPlacedOutcome outcome = place_track_window_payload(memory.store, request, (*context)->context);
    ASSERT_TRUE(std::holds_alternative<TrackPlacedPayload>(outcome));
    TrackPlacedPayload& placed = std::get<TrackPlacedPayload>(outcome);
    const TrackPackedLayout& layout = placed.columns.layout;
    ASSERT_EQ(layout.log_offsets.size(), 3u);
    // A shape of 0 marks the default layout, before anything was written, so the comparisons start
    // with the second step.
    if (written.shape != 0) {
      EXPECT_EQ(layout.shape, written.shape) << "the tracks are the same";
      EXPECT_EQ(layout.log_offsets[0], written.log_offsets[0]);
      // The offset of the second log depends on the size of the first. The first log always starts
      // at the same place, as the line above checks, so it could never show a move.
      moved = moved || layout.log_offsets[1] != written.log_offsets[1];
    }
    const std::uint64_t length = placed.payload.packed_byte_length;
    Bytes fresh(length, 0);
    write_track_window_packed(placed, fresh);
    // Old bytes up to the new length are kept, and just the bytes added by growth get 0xAB. A
    // column wrongly taken as already in place would then differ from the list written into zeros
    // above.
    list.resize(length, 0xAB);
    write_track_window_packed(placed, list, sequential_executor(), written);
    EXPECT_TRUE(list == fresh);
    written = layout;
  }
  // Guards the test itself: if no step had shifted a log, the comparisons above would pass without
  // ever reaching the case they are meant for.
  EXPECT_TRUE(moved) << "no colour change moved a log";
}

TEST(TrackWindowPayload, listed_logs_time_windows_and_an_empty_session) {
  TrackWindowRequest request = base_request();
  request.visible_log_ids = {"b"};
  // The ends are given the wrong way round. The payload swaps them, reports 10 000 as the start,
  // and puts the boat at the later end, 20 000.
  request.time_window = TrackWindowTimeWindow{20'000, 10'000};
  Built b = build({log_with_sog("a", 40), log_with_sog("b", 40)}, request);
  auto p = std::get<BrightwakeTrackWindowPayload>(build_track_window_payload(b.memory.store, request, b.context));
  ASSERT_EQ(p.logs.size(), 1u);
  EXPECT_EQ(p.logs[0].identity.log_id, "b");
  // Samples are one second apart and both ends of the window count, so rows 10 to 20 are selected.
  // As a range with its end left out that is {10, 21}, or 11 points. The filter range below is not
  // narrowed by the window.
  EXPECT_EQ(p.logs[0].selected_source_ranges, (std::vector<std::int32_t>{10, 21}));
  EXPECT_EQ(p.logs[0].selected_source_point_count, 11u);
  EXPECT_EQ(p.logs[0].filter_source_ranges, (std::vector<std::int32_t>{0, 40}));
  ASSERT_TRUE(p.time_window.has_value());
  EXPECT_EQ(p.time_window->from_ts_ms, 10'000);
  EXPECT_EQ(p.logs[0].boat_anchor->timestamp_ms, 20'000);

  TrackWindowRequest none = base_request();
  Built empty = build({}, none);
  auto q = std::get<BrightwakeTrackWindowPayload>(build_track_window_payload(empty.memory.store, none, empty.context));
  EXPECT_TRUE(q.logs.empty());
  EXPECT_EQ(q.packed_byte_length, 0u);
  // With no points to frame, the content falls back to a box from -1 to 1, which keeps the
  // camera's fit from dividing by a zero extent.
  const TrackWindowBounds& framed = *q.camera.content_bounds;
  EXPECT_EQ(framed.min_x, -1);
  EXPECT_EQ(framed.max_y, 1);
  // Without values along the track their formatting is left out; an absent time window is null.
  const std::string text = payload_text(q);
  EXPECT_EQ(text.find("\"valuesAlongTrackFormatting\""), std::string::npos);
  EXPECT_NE(text.find("\"timeWindow\":null"), std::string::npos);
}

// The lines are turned in the context's order; one whose ends do not turn ends the list.
TEST(TrackWindowPayload, a_course_line_that_cannot_be_turned_hides_the_lines_after_it) {
  TrackWindowRequest request = base_request();
  request.settings.gate_bias_mode = "show";
  Built b = build({log_with_sog("a", 10)}, request);
  // The lines are put into the context directly, so their order and their odd coordinates are
  // under the test's control. The third line is the one that stops the list; the valid finish line
  // at the end is there to show that it no longer appears.
  b.context.lines = {{"start", "Start line", 0, 0, 10, 0, {}, {}},
                     {"gate", "Gate bias", 0, 5, 10, 5, {}, 2.0},
                     {"finish", "Finish line", 1e9, 0, 10, 0, {}, {}},
                     {"gate", "Gate bias", NAN, 0, 10, 0, {}, 3.0},
                     {"finish", "Finish line", 0, 50, 10, 50, {}, {}}};
  auto p = std::get<BrightwakeTrackWindowPayload>(build_track_window_payload(b.memory.store, request, b.context));
  ASSERT_EQ(p.overlays.start_finish_lines.size(), 1u);
  EXPECT_EQ(p.overlays.start_finish_lines[0].label, "Start line");
  ASSERT_EQ(p.overlays.gate_lines.size(), 1u);
  // The label is completed with the line's bias of 2.0, and the gate with bias 3.0 is missing
  // because it comes after the stop.
  EXPECT_EQ(p.overlays.gate_lines[0].label, "Gate bias 2 m");

  // Gate lines are dropped while the payload is built, so the same context serves both modes. The
  // start line is unaffected, and the stop at the third line still holds.
  request.settings.gate_bias_mode = "hide";
  auto hidden = std::get<BrightwakeTrackWindowPayload>(build_track_window_payload(b.memory.store, request, b.context));
  EXPECT_TRUE(hidden.overlays.gate_lines.empty());
  EXPECT_EQ(hidden.overlays.start_finish_lines.size(), 1u);
}

TEST(TrackSessionContext, wind_labels_read_whole_degrees_within_one_turn) {
  // The angle is first brought into one turn, so -10 becomes 350, and then rounded. 359.6
  // therefore reads 360 and does not go back to 0. Spaces around the reference are ignored, but a
  // capital letter makes it unknown and gives the dash.
  const struct {
    const char* reference;
    double angle;
    const char* label;
  } cases[] = {{"true", -10, "350\u00B0T"}, {"true", 359.6, "360\u00B0T"}, {" true ", 359.4, "359\u00B0T"},
               {"True", 10, "-"}};
  for (const auto& c : cases) {
    TrackWindowRequest request = base_request();
    request.bearing_reference = c.reference;
    request.wind_angle_deg = c.angle;
    Built b = build({}, request);
    EXPECT_EQ(b.context.wind_label, c.label) << c.reference << " " << c.angle;
  }
}

TEST(TrackSessionContext, logs_take_colour_slots_identity_series_and_formatting) {
  TrackWindowRequest request = base_request();
  request.color_metric_key = "missing";
  request.speed_unit = "ms";
  ResidentSession session = testing::load_session(
      {log_with_sog("a", 5), log_with_sog("b", 5), log_with_sog("c", 5), log_with_sog("d", 5)});
  // A positive boat number gives the slot one below it, wrapped round the available slots: 7 gives
  // 6, and 21 gives 20, which wraps to 0. A number of 0 or none at all falls back to the log's
  // place in the session, here 2 and 3.
  const struct {
    std::optional<std::int32_t> boat_number;
    std::uint64_t slot;
  } slots[] = {{7, 6}, {21, 0}, {0, 2}, {std::nullopt, 3}};
  for (std::size_t i = 0; i < 4; ++i) session.mutable_log_for_handle(session.log_order[i])->metadata.boat_number = slots[i].boat_number;
  LogMetadata& first = session.mutable_log_for_handle(session.log_order[0])->metadata;
  first.log_name = "  ";
  first.sailing_class = "";
  // Without a common origin there is no way to place metres on the map, so the context must still
  // be built but carry no projection, as the last check shows.
  session.common_origin.reset();
  auto context = build_track_session_context(session, request);
  ASSERT_TRUE(context.ok());
  ASSERT_EQ(context->logs.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(context->logs[i].identity.color_slot, slots[i].slot) << i;
  const TrackLogContext& a = context->logs[0];
  EXPECT_EQ(a.identity.title, "Unnamed");
  EXPECT_EQ(a.identity.sailing_class, "Unknown");
  EXPECT_EQ(a.filter_ranges, (std::vector<std::uint32_t>{0, 5}));
  // A colour key that no log has still yields one value per row, all not-a-number, so it stays
  // aligned with the rows. Values along the track that were not asked for give an empty series
  // instead.
  ASSERT_EQ(a.color_metric.size(), 5u);
  EXPECT_TRUE(std::isnan(a.color_metric[3]));
  EXPECT_TRUE(a.values_along_track_metric.empty());
  EXPECT_EQ(context->color_formatting.key, "missing");
  // A blank key is treated as no choice and formatted as "sog", whereas the unknown key above
  // keeps its own name.
  EXPECT_EQ(build_track_metric_formatting(session, "  ", std::nullopt).key, "sog");
  EXPECT_FALSE(context->map_projection.has_value());
}

TEST(TrackViewFrame, cameras_grids_levels_and_tile_sources) {
  const TrackWindowBounds content{0, 100, 0, 50};
  TrackWindowViewState view;
  // Zoom is clamped at both ends: 100 becomes 64 here, and 0 becomes 0.2 further down.
  view.zoom = 100;
  const TrackWindowCamera zoomed = frame_track_camera(content, {800, 600, 1}, view);
  EXPECT_EQ(zoomed.zoom, 64);
  EXPECT_EQ(zoomed.mode, "auto");
  // The content is 100 m by 50 m in a view of 800 by 600 pixels. Width allows 8 pixels a metre and
  // height 12, the smaller decides, and 0.94 of it leaves a margin round the track.
  EXPECT_NEAR(zoomed.fit_pixels_per_meter, 0.94 * 8, 1e-12);
  view.mode = "Manual";
  view.zoom = 0;
  // Just one coordinate of the centre is given. The other is taken from the middle of the content,
  // (0 + 50) / 2 = 25, so the two fall back independently.
  view.center_x_m = 7;
  const TrackWindowCamera manual = frame_track_camera(content, {800, 600, 1}, view);
  EXPECT_EQ(manual.mode, "manual");
  EXPECT_EQ(manual.zoom, 0.2);
  EXPECT_EQ(manual.center_x_m, 7);
  EXPECT_EQ(manual.center_y_m, 25);

  // p is the scale in pixels per metre. At 0.7 a step of 100 m is 70 pixels wide, and at 70 a step
  // of 1 m is too. At the tiny last scale no step would be wide enough, so the largest one is
  // used.
  const struct {
    double p;
    double step;
  } grids[] = {{1, 100}, {0.7, 100}, {70, 1}, {1e-12, 10'000'000}};
  for (const auto& g : grids) {
    EXPECT_EQ(track_window_grid(g.p, 0, 0, 800, 600).step_meters, g.step) << g.p;
  }

  // The list gives the rows of each level. In the first case the levels before 3 hold none, and
  // level 3 fits with 500 of 1000. In the second, level 3 is too large for 400 while level 2 fits
  // with 350. With no rows at all the answer is level 0.
  EXPECT_EQ(recommended_track_lod(0.2, 1000, {0, 0, 0, 500, 100}), 3u);
  EXPECT_EQ(recommended_track_lod(0.2, 400, {0, 300, 350, 500, 100}), 2u);
  EXPECT_EQ(recommended_track_lod(100, 1000, {0, 0, 0, 0, 0}), 0u);

  // Style and provider are compared without regard to case or outer spaces. The provider matters
  // just for the normal style: the satellite style keeps its own source although "carto" is asked
  // for.
  EXPECT_EQ(track_tile_source(" Land_Sea ", "x").label, "Land & Sea");
  EXPECT_EQ(track_tile_source("satellite", "carto").label, "Esri Satellite");
  EXPECT_EQ(track_tile_source("normal", "Carto-Voyager").label, "Carto Light");
  EXPECT_EQ(track_tile_source("normal", "openstreetmap").label, "OpenStreetMap");
}

// A degree measures the same at 36.78 S as at 36.78 N: the map plane of a southern race is not
// squeezed east-west.
TEST(TrackViewFrame, the_map_plane_scales_a_southern_latitude_as_its_northern_mirror) {
  const auto north = track_map_projection(CommonOrigin{36.78, 174.8}, 0);
  const auto south = track_map_projection(CommonOrigin{-36.78, 174.8}, 0);
  ASSERT_TRUE(north.has_value() && south.has_value());
  EXPECT_NEAR(north->meters_per_lon, 89260.9, 1.0);
  EXPECT_DOUBLE_EQ(south->meters_per_lon, north->meters_per_lon);
  EXPECT_DOUBLE_EQ(south->meters_per_lat, north->meters_per_lat);
}

TEST(TrackViewFrame, the_map_underlay_lists_the_tiles_of_the_view_or_nothing_when_off) {
  TrackWindowFeatureSettings settings;
  settings.map_style = "normal";
  // The origin lies 0.001 degrees west of the 180th meridian, about 111 m at the equator, while
  // the view reaches 2000 m to each side. The tiles on the far side must therefore wrap round to
  // column 0.
  const auto projection = track_map_projection(CommonOrigin{0, 179.999}, 0);
  ASSERT_TRUE(projection.has_value());
  TrackWindowCamera camera = frame_track_camera({-2000, 2000, -2000, 2000}, {800, 600, 1}, {});
  const TrackMapUnderlay map = build_track_map_underlay(settings, projection, camera);
  ASSERT_TRUE(map.zoom.has_value());
  ASSERT_FALSE(map.tiles.empty());
  EXPECT_LE(map.tiles.size(), 36u);
  // At zoom z the world is 2^z tiles wide, so a valid column lies below n. A column computed past
  // the date line without wrapping would be n or more.
  const std::uint32_t n = 1u << *map.zoom;
  bool wrapped = false;
  for (const TrackMapTile& tile : map.tiles) {
    EXPECT_LT(tile.x, n);
    wrapped = wrapped || tile.x == 0;
    EXPECT_EQ(tile.patches.size(), 8u);
  }
  EXPECT_TRUE(wrapped);

  settings.show_map = false;
  const TrackMapUnderlay off = build_track_map_underlay(settings, projection, camera);
  EXPECT_FALSE(off.enabled);
  EXPECT_FALSE(off.source.has_value());
  EXPECT_TRUE(off.tiles.empty());
  // Switching the map off removes the source and the tiles, but these two members keep their
  // values, so a reader of the payload finds them set in either state.
  EXPECT_TRUE(off.attribution_required);
  EXPECT_EQ(off.fallback, "sea_background");
}

// True when a round trip through float changes nothing. Not-a-number compares unequal to itself,
// so such a value is refused as well.
bool is_f32_value(double v) { return static_cast<double>(static_cast<float>(v)) == v; }

// The turn rounds to f32 precision in every build: an optimiser that packs the two conversions of a
// point into one vector once dropped that rounding.
TEST(TrackViewFrame, turned_points_and_map_patch_corners_are_f32_values) {
  for (const double angle : {0.0, 37.0, 110.0, 293.5}) {
    // Most of these coordinates have no exact float form, so a missing rounding shows up as a
    // difference. Small, large and negative values are combined with four angles.
    for (const auto& [x, y] : {std::pair{-2435.080976660798, 1187.3312}, std::pair{0.1, 0.2}, std::pair{12345.678, -98.7654321}}) {
      const TrackWindPoint p = rotate_track_point(x, y, angle);
      const double a = angle * M_PI / 180;
      // The sum is formed in double and rounded once at the end. Rounding each product first could
      // give a neighbouring float, and the equality here is exact.
      EXPECT_EQ(p.x, static_cast<double>(static_cast<float>(x * std::cos(a) - y * std::sin(a)))) << angle;
      EXPECT_EQ(p.y, static_cast<double>(static_cast<float>(y * std::cos(a) + x * std::sin(a)))) << angle;
      // The prepared turn object is a second way to the same point and must round as well, because
      // tracks and overlays are only comparable when both give values of the same precision.
      const TrackWindPoint q = TrackFrameTurn(angle)(x, y);
      EXPECT_TRUE(is_f32_value(q.x) && is_f32_value(q.y)) << angle;
    }
  }

  TrackWindowFeatureSettings settings;
  settings.map_style = "normal";
  const auto projection = track_map_projection(CommonOrigin{36.7812345, 174.8123456}, 37.0);
  ASSERT_TRUE(projection.has_value());
  const TrackWindowCamera camera = frame_track_camera({-2000, 2000, -2000, 2000}, {800, 600, 1}, {});
  const TrackMapUnderlay map = build_track_map_underlay(settings, projection, camera);
  ASSERT_FALSE(map.tiles.empty());
  std::size_t corners = 0;
  for (const TrackMapTile& tile : map.tiles) {
    for (const auto& patch : tile.patches) {
      for (const TrackPoint& corner : {patch.top_left, patch.top_right, patch.bottom_left}) {
        EXPECT_TRUE(is_f32_value(corner.x) && is_f32_value(corner.y)) << corner.x << " " << corner.y;
        ++corners;
      }
    }
  }
  // Without this, a map whose tiles carried no patches would pass without a single corner being
  // examined.
  EXPECT_GT(corners, 0u);
}

TEST(TrackWindowPayload, values_along_the_track_keep_the_digits_their_unit_needs) {
  // The digit setting is an upper limit, not a fixed width: 9.5 stays as it is with 3, and 1.234
  // is cut to one decimal with 1. The size of the value counts too: 19.99 kts keeps two decimals
  // and 20.26 kts just one. Units ignore case.
  const struct {
    double value;
    const char* units;
    std::uint8_t digits;
    const char* text;
  } cases[] = {{19.99, "kts", 3, "19.99"}, {20.0, "kts", 3, "20"},   {20.26, "kts", 3, "20.3"}, {150, "m", 3, "150"},
               {9.5, "m", 3, "9.5"},       {245, "deg", 3, "245"},   {245.26, "DEG", 3, "245.3"}, {1.234, "kn", 1, "1.2"},
               // exact halves round away from zero
               {150.5, "m", 3, "151"},     {0.125, "m", 3, "0.13"},  {-2.25, "kn", 1, "-2.3"}, {244.25, "deg", 3, "244.3"}};
  for (const auto& c : cases) EXPECT_EQ(along_track_value_text(c.value, c.units, c.digits), c.text) << c.value;
}

TEST(TrackSceneSource, metric_series_follow_the_source_bytes_on_four_byte_boundaries) {
  TrackWindowStore store;
  // Six source bytes without any log. The length is not a multiple of 4, so the first series
  // cannot follow directly and has to start at 8.
  ASSERT_TRUE(prepare_track_source(store, track_fixture::request_of(Bytes(6, 1), {})).ok());
  TrackSessionContext context;
  context.diagnostics.push_back(core_warning_with_detail("w", "warned"));
  TrackLogContext with_along;
  with_along.value_metric = {1, 2};
  with_along.color_metric = {3, 4};
  with_along.values_along_track_metric = {5, 6};
  TrackLogContext plain;
  context.logs = {with_along, plain};
  const BrightwakeTrackSceneSource scene = build_track_scene_source("id", *store.registered, context, 7);
  EXPECT_EQ(scene.geometry.source_revision, 7u);
  // The geometry's own byte list is left empty because its bytes are at the front of the scene's
  // single list. The revision comes from the last argument, not from the registered source.
  EXPECT_TRUE(scene.geometry.packed_bytes.empty());
  ASSERT_EQ(scene.context.logs.size(), 2u);
  const TrackSceneLogContext& first = scene.context.logs[0];
  ASSERT_TRUE(first.values_along_track_metric.has_value());
  // Two floats take 8 bytes, so the three series start at 8, 16 and 24 and end at 32. The values
  // along the track come first, and the second log, which has no series, adds nothing to the
  // total.
  EXPECT_EQ(first.values_along_track_metric->bytes.offset, 8u);
  EXPECT_EQ(first.value_metric.bytes.offset, 16u);
  EXPECT_EQ(first.color_metric.bytes.offset, 24u);
  EXPECT_EQ(track_fixture::decoded_column<float>(scene.packed, first.color_metric), (std::vector<float>{3, 4}));
  const TrackSceneLogContext& second = scene.context.logs[1];
  EXPECT_FALSE(second.values_along_track_metric.has_value());
  EXPECT_EQ(second.value_metric.length, 0u);
  EXPECT_EQ(second.value_metric.bytes.byte_length, 0u);
  EXPECT_EQ(scene.packed_byte_length, 32u);
  EXPECT_EQ(scene.packed_byte_length, scene.packed.size());
}

TEST(TrackSceneSource, gate_transitions_say_favoured_as_a_nullable_flag) {
  TrackWindowStore store;
  ASSERT_TRUE(prepare_track_source(store, track_fixture::request_of(Bytes(6, 1), {})).ok());
  TrackSessionContext context;
  TrackLogContext log;
  // The side is stored as a small number with 2 for unknown, and written as true, false or null.
  // The texts end with the closing brace, which also fixes this member as the last one in the
  // record.
  const struct {
    std::uint8_t side;
    const char* written;
  } cases[] = {{1, R"("favored":true})"}, {0, R"("favored":false})"}, {2, R"("favored":null})"}};
  // All three sides go into the same log in the order of the cases, so transition i below belongs
  // to case i.
  for (const auto& c : cases) {
    TrackRoundingSide side;
    side.event_id = "e";
    side.favored_side = c.side;
    log.legs.roundings.push_back(side);
  }
  context.logs = {log};
  const BrightwakeTrackSceneSource scene = build_track_scene_source("id", *store.registered, context, 7);
  ASSERT_EQ(scene.context.logs.size(), 1u);
  const auto& transitions = scene.context.logs[0].segment_winner_context.gate_transitions;
  ASSERT_EQ(transitions.size(), std::size(cases));
  for (std::size_t i = 0; i < transitions.size(); ++i) {
    const std::string text = json::write_contract_compact(transitions[i]);
    EXPECT_TRUE(text.ends_with(cases[i].written)) << text;
  }
}

// The page measures segment winners and draws the course from these records: every member in its
// place, rows as signed integers, an unknown favoured side and an absent bias as null.
TEST(TrackSceneSource, segment_winner_context_and_course_items_write_every_key_in_order) {
  TrackWindowStore store;
  ASSERT_TRUE(prepare_track_source(store, track_fixture::request_of(Bytes(6, 1), {})).ok());
  // The run's race start is left unset, and so are the rounding's favoured side and the line's
  // bias. These are the members expected as null below.
  TrackLegRun run;
  run.direction_sign = 1;
  run.start_ts = 1000;
  run.end_ts = 9000;
  run.kind = "upwind";
  run.race_key = "1";
  run.leg_label = "1|1";
  run.start_row = 2;
  run.end_row = 40;
  TrackRoundingSide side;
  side.mark_value = 812.5;
  side.apex_ts = 9000;
  side.event_id = "windward:1";
  side.mark_role = "windward";
  side.race_key = "1";
  side.leg_label = "1|1";
  side.apex_row = 39;
  TrackLogContext log;
  log.legs.runs = {run};
  log.legs.roundings = {side};
  TrackSessionContext context;
  context.logs = {log};
  context.lines = {{"start", "Start line", -1, 2, 3, -4, 500, std::nullopt}};
  const TrackSceneMark mark{"xml-mark", "M1", "#ffe16e", 10, 20};
  context.xml_marks = {mark};
  context.xml_boundaries = {{"zone", "red", {mark}}};
  const BrightwakeTrackSceneSource scene = build_track_scene_source("id", *store.registered, context, 7);
  const std::string written = json::write_contract_compact(scene.context);
  // Each entry is one stretch of the written text, split over several literals that the compiler
  // joins. Comparing stretches checks the order of the keys within them without fixing the rest of
  // the context.
  const char* expected[] = {
      R"("segmentWinnerContext":{"phaseSpans":[{"raceId":"1","legId":"1|1","legKind":"upwind","direction":1.0,)"
      R"("sourceStart":2,"sourceEnd":40,"startTsMs":1000.0,"endTsMs":9000.0,"raceStartTimeMs":null}],)"
      R"("gateTransitions":[{"eventId":"windward:1","raceId":"1","legId":"1|1","rung":"windward","incoming":true,)"
      R"("sourceIndex":39,"y":812.5,"timestampMs":9000.0,"favored":null}]})",
      R"("lines":[{"kind":"start","label":"Start line","aX":-1.0,"aY":2.0,"bX":3.0,"bY":-4.0,"timestampMs":500.0,)"
      R"("biasMeters":null}])",
      R"("xmlBoundaries":[{"label":"zone","color":"red","points":[{"kind":"xml-mark","label":"M1","color":"#ffe16e",)"
      R"("x":10.0,"y":20.0}]}],"xmlMarks":[{"kind":"xml-mark","label":"M1","color":"#ffe16e","x":10.0,"y":20.0}])"};
  // The full text follows the missing stretch in the message, since a failed search alone would
  // not say which key differs.
  for (const char* e : expected) EXPECT_NE(written.find(e), std::string::npos) << e << "\n" << written;
}

// Logs registered one by one lie as one prepared source would hold them, each on its columns'
// boundaries with zeros between, whatever the buffer held, in order and in parts alike.
TEST(TrackSceneSource, a_source_registered_log_by_log_reads_as_one_prepared_source) {
  // Logs of 3, 1 and 5 rows end at uneven positions, so padding is needed between columns of
  // different element sizes and between the logs.
  ResidentSession session =
      testing::load_session({testing::session_log("a", 3), testing::session_log("b", 1), testing::session_log("c", 5)});
  ResidentTrackMemory memory;
  ASSERT_TRUE(refresh_track_prepared_source(memory, session).ok());
  // Builds the same session as one contiguous source, the reference for the log-by-log plan below.
  // Its byte list must reappear unchanged at the front of the scene's bytes.
  auto whole = build_track_prepared_source(session);
  ASSERT_TRUE(whole.ok());
  const Bytes& prepared = whole->second.packed_bytes;
  TrackSessionContext context;
  for (const float v : {1.0f, 2.0f, 3.0f}) {
    TrackLogContext log;
    log.value_metric = {v};
    log.color_metric = {v, -v};
    context.logs.push_back(log);
  }

  // Planning fixes all offsets and the total length without writing a byte. The blocks can then be
  // copied in any order or by several threads, because each already knows its place.
  const TrackScenePlan plan = plan_track_scene_source("id", *memory.store.registered, context, 3);
  EXPECT_EQ(plan.scene.geometry.logs, whole->second.logs);
  EXPECT_EQ(plan.scene.geometry.projection_revision, whole->second.projection_revision);
  // Filled with a non-zero byte, so that a gap the writer fails to clear differs from the zeros in
  // the reference.
  Bytes in_order(plan.scene.packed_byte_length, 0xAB);
  Bytes in_parts(plan.scene.packed_byte_length, 0xAB);
  write_track_scene_bytes(plan.blocks, in_order);
  test::ThreadPerPart threads(4);
  write_track_scene_bytes(plan.blocks, in_parts, threads);
  EXPECT_EQ(in_order, in_parts);
  ASSERT_GT(in_order.size(), prepared.size());
  EXPECT_TRUE(std::equal(prepared.begin(), prepared.end(), in_order.begin()));
  const TrackSceneLogContext& last = plan.scene.context.logs.back();
  EXPECT_GE(plan.scene.context.logs.front().value_metric.bytes.offset, prepared.size());
  EXPECT_EQ(track_fixture::decoded_column<float>(in_order, last.color_metric), (std::vector<float>{3, -3}));
  // The colour of the last log is the final series, so its end must coincide with the end of the
  // buffer.
  EXPECT_EQ(last.color_metric.bytes.offset + last.color_metric.bytes.byte_length, in_order.size());
}

}  // namespace
}  // namespace bw::core

namespace bw::core {
namespace {

TEST(TrackWindowPayload, the_podium_basis_follows_the_fleets_coverage) {
  const auto entry = [](const char* kind) {
    TrackElapsedCoverage c;
    c.kind = kind;
    return c;
  };
  // Read together, the cases give the ranking: a rounding beats a race, a race beats a leg, and
  // anything else falls back to the average. The position in the list does not matter here.
  // Prestart entries are passed over unless the fleet has nothing else.
  const struct {
    const char* name;
    std::vector<TrackElapsedCoverage> coverage;
    const char* basis;
    std::optional<std::string> reason;
  } cases[] = {
      {"no entries", {}, "average_vmg", std::nullopt},
      {"prestart only", {entry("prestart"), entry("prestart")}, "unavailable", "prestart_only"},
      {"leg and race", {entry("complete_leg"), entry("incomplete_race")}, "race_elapsed", std::nullopt},
      {"rounding first", {entry("complete_race"), entry("rounding_distance")}, "rounding_elapsed", std::nullopt},
      {"leg", {entry("prestart"), entry("complete_leg")}, "leg_elapsed", std::nullopt},
      {"partial", {entry("partial")}, "average_vmg", std::nullopt},
  };
  for (const auto& c : cases) {
    const TrackPodiumBasis basis = choose_podium_basis(c.coverage);
    EXPECT_EQ(basis.basis, c.basis) << c.name;
    EXPECT_EQ(basis.unavailable_reason, c.reason) << c.name;
  }
}

TEST(TrackWindowPayload, the_podium_orders_values_by_the_total_order) {
  // -0 and +0 do not tie: boat "a" would lead on the identity texts, the values put "b" first.
  TrackLevelPoints level;
  level.x = {0, 0};
  level.y = {0, 10};
  level.ts = {1000, 2000};
  level.source_index = {0, 1};
  TrackLogIdentity a, b;
  a.log_id = a.title = "a";
  b.log_id = b.title = "b";
  const std::vector<const TrackLogIdentity*> identities = {&a, &b};
  const std::vector<TrackBoatContext> boats = {{"a", 0, &level, {}}, {"b", 1, &level, {}}};
  const auto coverage = [](const char* kind, double value) {
    TrackElapsedCoverage c;
    c.kind = kind;
    c.available = true;
    c.value = value;
    c.secondary_value = value;
    return c;
  };
  const struct {
    const char* kind;
    double a_value, b_value;
  } cases[] = {{"rounding_distance", 0.0, -0.0}, {"partial", -0.0, 0.0}};
  // The two kinds sort in opposite directions. For a rounding the smaller value leads, so "b" gets
  // -0; for partial coverage the larger one leads, so "b" gets +0. A plain comparison would see a
  // tie and put "a" first both times.
  TrackWindowFeatureSettings resolved;
  resolved.show_podium_badges = true;
  for (const auto& c : cases) {
    BrightwakeTrackWindowPayload payload;
    payload.logs.resize(2);
    for (TrackWindowLog& log : payload.logs) log.boat_anchor = TrackBoatAnchor{};
    place_podium(payload, std::vector{coverage(c.kind, c.a_value), coverage(c.kind, c.b_value)}, boats, identities,
                 resolved);
    std::vector<std::string> order;
    for (const TrackPodiumBadge& badge : payload.overlays.podium) order.push_back(badge.log_id);
    EXPECT_EQ(order, (std::vector<std::string>{"b", "b", "b", "a", "a", "a"})) << c.kind;
  }
}

TEST(TrackWindowPayload, podium_badges_sit_at_fractions_of_the_sailed_distance_shifted_by_place) {
  // A straight track 1000 m north over 100 s; "still" has no length, so it takes second place
  // without a badge; "d" is fourth and off the podium.
  TrackLevelPoints line;
  // Two points are enough: a badge's position and time are interpolated between them. One metre of
  // track takes 100 ms, which the time check at the end uses.
  line.x = {0, 0};
  line.y = {0, 1000};
  line.ts = {0, 100000};
  line.source_index = {0, 1};
  TrackLevelPoints still;
  still.x = {5};
  still.y = {5};
  still.ts = {0};
  still.source_index = {0};
  TrackLogIdentity a, b, c, d;
  a.log_id = a.title = "a";
  b.log_id = b.title = "still";
  c.log_id = c.title = "c";
  d.log_id = d.title = "d";
  const std::vector<const TrackLogIdentity*> identities = {&a, &b, &c, &d};
  const std::vector<TrackBoatContext> boats = {
      {"a", 0, &line, {}}, {"still", 1, &still, {}}, {"c", 2, &line, {}}, {"d", 3, &line, {}}};
  std::vector<TrackElapsedCoverage> coverage;
  // Elapsed values rise from boat to boat, so the places follow the list: "a", "still", "c", "d".
  for (const double value : {1.0, 2.0, 3.0, 4.0}) {
    TrackElapsedCoverage e;
    e.kind = "rounding_distance";
    e.available = true;
    e.value = value;
    e.secondary_value = value;
    coverage.push_back(e);
  }
  TrackWindowFeatureSettings resolved;
  resolved.show_podium_badges = true;
  BrightwakeTrackWindowPayload payload;
  payload.logs.resize(4);
  place_podium(payload, coverage, boats, identities, resolved);
  const struct {
    const char* log_id;
    unsigned rank;
    double y;
  } expected[] = {{"a", 1, 500}, {"a", 1, 220}, {"a", 1, 780}, {"c", 3, 600}, {"c", 3, 320}, {"c", 3, 880}};
  ASSERT_EQ(payload.overlays.podium.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const TrackPodiumBadge& badge = payload.overlays.podium[i];
    EXPECT_EQ(badge.log_id, expected[i].log_id) << i;
    EXPECT_EQ(badge.rank, expected[i].rank) << i;
    EXPECT_NEAR(badge.x, 0, 1e-9) << i;
    EXPECT_NEAR(badge.y, expected[i].y, 1e-6) << i;
    EXPECT_NEAR(badge.timestamp_ms, expected[i].y * 100, 1e-6) << i;
  }
}

TEST(TrackWindowPayload, segment_winners_stay_empty_in_mode_none_and_without_legs) {
  TrackWindowRequest request = base_request();
  request.settings.show_segment_winners = true;
  // Two separate reasons for an empty list: "none" asks for no winners, and "leg" finds no leg
  // data in these logs. The podium does not depend on the mode and falls back to the average in
  // both.
  for (const char* mode : {"none", "leg"}) {
    request.segment_winner_mode = mode;
    Built b = build({log_with_sog("a", 20), log_with_sog("b", 20)}, request);
    auto p = std::get<BrightwakeTrackWindowPayload>(build_track_window_payload(b.memory.store, request, b.context));
    EXPECT_TRUE(p.overlays.segment_winners.empty()) << mode;
    EXPECT_EQ(p.overlays.podium_basis, "average_vmg") << mode;
  }
}

}  // namespace
}  // namespace bw::core

namespace bw::core {
namespace {

// Like log_with_sog, with a constant course added, so the hull's direction is known wherever the
// boat's anchor falls.
std::string log_with_sog_and_course(const std::string& id, std::uint64_t rows, double cog) {
  std::vector<double> sog(rows), course(rows, cog);
  for (std::uint64_t i = 0; i < rows; ++i) sog[i] = static_cast<double>(i) / 10.0;
  return testing::session_log(id, rows, {{"sog", "value", "f32", sog, {}}, {"cog", "value", "f32", course, {}}});
}

TEST(TrackWindowPayload, boats_carry_their_hulls_value_and_progress_against_the_fleet) {
  TrackWindowRequest request = base_request();
  request.wind_angle_deg = 30;
  request.purpose = "report";
  // Restricts "a" to rows 10 to 39, so its boat stands at row 39 although the log has 50 rows. "b"
  // has no selection and stands at its last row, 29.
  request.selection_source_ranges_by_log["a"] = {10, 40};
  ResidentSession session =
      testing::load_session({log_with_sog_and_course("a", 50, 120), log_with_sog_and_course("b", 30, 120)});
  session.mutable_log_for_handle(session.log_order[0])->metadata.sailing_class = " J70 ";
  session.common_origin = CommonOrigin{10, 20};
  ResidentTrackMemory memory;
  ASSERT_TRUE(refresh_track_prepared_source(memory, session).ok());
  auto built = build_track_session_context(session, request);
  ASSERT_TRUE(built.ok());
  TrackSessionContext context = std::move(built).value();
  // The logs bring no start line, so one is added to the context after it is built. It gives the
  // hull a line to measure its distance to, which is checked below.
  context.lines.push_back({"Start", "Start line", -10, 0, 10, 0, {}, {}});
  auto p = std::get<BrightwakeTrackWindowPayload>(build_track_window_payload(memory.store, request, context));
  ASSERT_EQ(p.logs.size(), 2u);

  // The anchor's value is the shown metric at its own row, drawn from row 10 on.
  const TrackBoatAnchor& a = *p.logs[0].boat_anchor;
  EXPECT_EQ(a.right_source_index, 39);
  EXPECT_NEAR(*a.value, 3.9, 1e-6);

  // The class hulls stand at the anchor, turned to the course as the frame sees it (120 - 30).
  ASSERT_TRUE(p.logs[0].boat_geometry.has_value());
  const BoatSceneGeometry& hulls = *p.logs[0].boat_geometry;
  ASSERT_FALSE(hulls.cog_hulls.empty());
  ASSERT_TRUE(hulls.gps_device_point.has_value());
  EXPECT_NEAR(hulls.gps_device_point->x, a.x, 1e-9);
  const auto& polygon = p.logs[0].identity.class_geometry.hull_polygons_meters.front();
  // Courses count clockwise and the rotation formula counts anticlockwise, hence the minus sign.
  // The frame itself is turned by the wind's 30 degrees, which leaves 90 of the course of 120.
  const double turn = -90 * M_PI / 180;
  for (std::size_t k = 0; k < polygon.size(); ++k) {
    const BoatPoint placed = hulls.cog_hulls.front()[k];
    EXPECT_NEAR(placed.x, a.x + polygon[k].x * std::cos(turn) - polygon[k].y * std::sin(turn), 1e-6);
    EXPECT_NEAR(placed.y, a.y + polygon[k].x * std::sin(turn) + polygon[k].y * std::cos(turn), 1e-6);
  }
  ASSERT_TRUE(hulls.cog_distance.has_value());
  EXPECT_GT(hulls.cog_distance->meters, 0);
  // A class the registry does not know is drawn with the generic outline and no device point.
  ASSERT_TRUE(p.logs[1].boat_geometry.has_value());
  EXPECT_FALSE(p.logs[1].boat_geometry->cog_hulls.empty());
  EXPECT_FALSE(p.logs[1].boat_geometry->gps_device_point.has_value());

  // Progress along the wind: a (row 39) leads b (row 29).
  const double ahead = (std::sin(M_PI / 6) + std::cos(M_PI / 6)) * 10;
  ASSERT_EQ(p.overlays.distance_lines.size(), 2u);
  EXPECT_TRUE(p.overlays.distance_lines[0].is_leader);
  EXPECT_EQ(p.overlays.distance_lines[0].label, "Leader");
  EXPECT_EQ(p.overlays.distance_lines[1].log_index, 1u);
  EXPECT_NEAR(*p.overlays.distance_lines[1].length_meters, ahead, 1e-3);
  EXPECT_EQ(p.overlays.distance_lines[1].label, "-14 m");
  EXPECT_EQ(p.overlays.distance_lines[1].a_y, p.logs[1].boat_anchor->y);
  ASSERT_EQ(p.overlays.progress_gaps.size(), 1u);
  EXPECT_EQ(p.overlays.progress_gaps[0].first_log_index, 0u);
  EXPECT_EQ(p.overlays.progress_gaps[0].second_log_index, 1u);
  EXPECT_EQ(p.overlays.progress_gaps[0].label, "14 m");

  // The scope limits the lines to the leader's but leaves the gaps between boats alone. Switching
  // the lines off altogether, as the next request does, removes both.
  request.settings.distance_line_scope = "leader";
  auto leader = std::get<BrightwakeTrackWindowPayload>(build_track_window_payload(memory.store, request, context));
  EXPECT_EQ(leader.overlays.distance_lines.size(), 1u);
  EXPECT_EQ(leader.overlays.progress_gaps.size(), 1u);
  request.settings.show_distance_lines = false;
  auto off = std::get<BrightwakeTrackWindowPayload>(build_track_window_payload(memory.store, request, context));
  EXPECT_TRUE(off.overlays.distance_lines.empty());
  EXPECT_TRUE(off.overlays.progress_gaps.empty());
}

TEST(TrackWindowPayload, progress_ties_go_to_the_first_log_and_lone_boats_get_a_wide_line) {
  std::vector<TrackBoatAnchor> anchors(3);
  // The first two boats stand at the same point, and the lower log index wins although it comes
  // second in the list. The third has no valid x and is left out; its y of 9 would otherwise have
  // made it the leader.
  anchors[0].log_index = 4, anchors[0].x = 3, anchors[0].y = 5;
  anchors[1].log_index = 2, anchors[1].x = 3, anchors[1].y = 5;
  anchors[2].log_index = 7, anchors[2].x = NAN, anchors[2].y = 9;
  const TrackProgressOverlays p = build_track_progress_overlays(anchors, 1, "all");
  ASSERT_EQ(p.distance_lines.size(), 2u);
  EXPECT_EQ(p.distance_lines[0].log_index, 2u);
  // Boats at a single x give the line no width of its own, so it is drawn 50 m to either side: 3 -
  // 50 = -47 and 3 + 50 = 53.
  EXPECT_EQ(p.distance_lines[0].a_x, -47);
  EXPECT_EQ(p.distance_lines[0].b_x, 53);
  EXPECT_EQ(p.distance_lines[1].label, "0 m");
  EXPECT_TRUE(build_track_progress_overlays({}, 1, "all").distance_lines.empty());
  // Downwind the boat furthest down leads.
  anchors[1].y = 1;
  const TrackProgressOverlays down = build_track_progress_overlays(anchors, -1, "all");
  EXPECT_EQ(down.distance_lines[0].log_index, 2u);
  EXPECT_EQ(down.progress_gaps[0].meters, 4);
  TrackLegContext legs;
  legs.runs.push_back({-1.0, 0.0, 100.0, std::nullopt, "downwind", std::nullopt, std::nullopt, 0, 0});
  legs.runs.push_back({1.0, 100.0, 200.0, std::nullopt, "upwind", std::nullopt, std::nullopt, 0, 0});
  // Each boat votes with the leg it is on at its own time: 50 and 60 fall in the downwind run, 150
  // in the upwind one. Two to one gives -1. Without the second boat's legs it is one to one, and
  // the tie goes upwind.
  anchors[0].timestamp_ms = 50, anchors[1].timestamp_ms = 60, anchors[2].timestamp_ms = 150;
  const TrackLegContext* two_down[] = {&legs, &legs, &legs};
  EXPECT_EQ(track_fleet_direction(anchors, two_down), -1);
  const TrackLegContext* one_down[] = {&legs, nullptr, &legs};
  EXPECT_EQ(track_fleet_direction(anchors, one_down), 1);
}

TEST(TrackSessionContext, rounding_cuts_reach_starts_and_the_chosen_leg_columns) {
  TrackWindowRequest request = base_request();
  ResidentSession session = testing::load_session({log_with_sog("plain", 5), log_with_sog("reach", 5)});
  session.common_origin = CommonOrigin{10, 20};
  ResidentLog& reach = *session.mutable_log_for_handle(session.log_order[1]);
  reach.metadata.race_type = "WW/LW Reaching Start";
  reach.annotations.push_back({"reachStartM1", json::make_object({{"x", 12.5}, {"y", -3}, {"manual", true}})});
  reach.metadata.race_lines = race_lines_from_legacy_start(1000, 10.0, 20.0, 10.0, 20.001);
  // Leeward and overall have the same entry and exit, so each gives one cut. Windward enters at 50
  // and leaves at 80 and gives two. The cuts keep this order and are not sorted by position.
  session.selection_cache.rounding_cut_positions = {{0, 100, 100, "leeward", "", 0, 0, 0, 1, "projected"},
                                                    {0, 50, 80, "windward", "", 0, 0, 0, 1, "projected"},
                                                    {0, 7, 7, "overall", "", 0, 0, 0, 1, "projected"}};
  session.selection_cache.active_leg_keys[session.log_order[1]] = {"my_leg", "my_leg_kind"};

  // The reach-start mark is read only from a listed log.
  auto unlisted = build_track_session_context(session, request);
  ASSERT_TRUE(unlisted.ok());
  EXPECT_TRUE(unlisted->reach_starts.empty());
  request.visible_log_ids = {"reach", "plain"};
  auto context = build_track_session_context(session, request);
  ASSERT_TRUE(context.ok());
  const std::vector<TrackRoundingCut> cuts = {{100, "leeward", "LW rounding entry cut"},
                                              {50, "windward", "WW rounding entry cut"},
                                              {80, "windward", "WW rounding exit cut"},
                                              {7, "overall", "Overall rounding entry cut"}};
  EXPECT_EQ(context->rounding_cuts, cuts);
  const auto start = std::find_if(context->lines.begin(), context->lines.end(),
                                  [](const TrackSceneLine& l) { return l.kind == "start"; });
  ASSERT_NE(start, context->lines.end());
  ASSERT_EQ(context->reach_starts.size(), 1u);
  const TrackReachStart& r = context->reach_starts[0];
  EXPECT_EQ(r.source, "auto");
  EXPECT_TRUE(r.manual);
  EXPECT_EQ(r.m1_x, 12.5);
  EXPECT_EQ(r.m1_y, -3);
  // The green end of a reaching start is taken from the second end of the start line. Comparing
  // with the context's own line avoids repeating the projection here.
  EXPECT_EQ(r.green_x, start->b_x);
  EXPECT_EQ(r.green_y, start->b_y);

  // The chosen leg columns are hydrated for their log alone, after the usual leg columns.
  const auto keys = collect_track_column_keys(request, session.log_order, session.selection_cache.active_leg_keys);
  std::vector<std::string> second;
  for (const auto& k : keys) {
    if (k.log_handle == session.log_order[1]) second.push_back(k.requested_key);
  }
  EXPECT_EQ(std::vector<std::string>(second.end() - 3, second.end()),
            (std::vector<std::string>{"trk_race_num", "my_leg", "my_leg_kind"}));
  // Both logs ask for the same 21 columns, and the two chosen leg columns are added for the log
  // that has them. A new usual column changes this count for both.
  EXPECT_EQ(keys.size(), 2 * 21u + 2);
}

}  // namespace
}  // namespace bw::core

namespace bw::core {
namespace {

// Two boats on one upwind leg from row 0, "fast" making 2 m a second towards the wind and "slow" 1 m.
ResidentSession start_race() {
  // The boats stay at x = 0 and the request leaves the wind at its default, so y alone measures
  // progress. No start signal is set, which the test below relies on for its first payload.
  ResidentSession session;
  for (const auto& [id, speed] : {std::pair{"fast", 2.0}, std::pair{"slow", 1.0}}) {
    const std::size_t n = 60;
    std::vector<double> ts(n), x(n, 0.0), y(n), leg(n, 1), kind(n, 1);
    for (std::size_t i = 0; i < n; ++i) ts[i] = 1000.0 * static_cast<double>(i), y[i] = speed * static_cast<double>(i);
    testing::open_log(session, testing::race_log(id, n, {{"ts", ts}, {"x", x}, {"y", y}, {"leg", leg}, {"leg_kind", kind}}));
  }
  session.common_origin = CommonOrigin{10, 20};
  return session;
}

TEST(TrackWindowPayload, the_start_phase_names_the_boat_first_through_each_start_segment) {
  ResidentSession session = start_race();
  ResidentTrackMemory memory;
  ASSERT_TRUE(refresh_track_prepared_source(memory, session).ok());
  TrackWindowRequest request = base_request();
  request.segment_winner_mode = "start";
  request.settings.show_segment_winners = true;
  request.settings.segment_winners_segment_count = 10;
  auto built = build_track_session_context(session, request);
  ASSERT_TRUE(built.ok());
  TrackSessionContext context = std::move(built).value();
  auto none = std::get<BrightwakeTrackWindowPayload>(build_track_window_payload(memory.store, request, context));
  EXPECT_TRUE(none.overlays.segment_winners.empty());  // no start signal

  // The signal is given through the context instead of the session, so the same context shows the
  // list empty before it and filled after it.
  context.start_time_ms = 5000;
  auto p = std::get<BrightwakeTrackWindowPayload>(build_track_window_payload(memory.store, request, context));
  ASSERT_EQ(p.overlays.segment_winners.size(), 3u);
  for (const TrackSegmentWinner& w : p.overlays.segment_winners) {
    EXPECT_EQ(w.phase, "start");
    EXPECT_EQ(w.log_id, "fast");
    EXPECT_EQ(w.direction, 1);
    // Both boats were measured in each segment; the faster one wins because it covers the same
    // distance in half the time.
    EXPECT_EQ(w.candidate_count, 2u);
  }
  request.settings.show_segment_winners = false;
  auto hidden = std::get<BrightwakeTrackWindowPayload>(build_track_window_payload(memory.store, request, context));
  EXPECT_TRUE(hidden.overlays.segment_winners.empty());
}

TEST(TrackWindowPayload, the_podium_takes_the_chosen_race_and_leg_of_the_fleets_coverage) {
  const auto entry = [](const char* kind, const char* race, std::optional<std::string> leg, std::uint64_t legs) {
    TrackElapsedCoverage c;
    c.kind = kind;
    c.race_id = race;
    c.leg_id = std::move(leg);
    c.index = legs;
    return c;
  };
  // The basis takes the first entry of its kind: race 2 is chosen although race 3 is complete, and
  // the earlier leg entry does not count once a race is present. The entry's index becomes the
  // expected number of legs.
  const TrackPodiumBasis race = choose_podium_basis(std::vector{entry("complete_leg", "1", "1|2", 1),
                                                                entry("incomplete_race", "2", std::nullopt, 2),
                                                                entry("complete_race", "3", std::nullopt, 4)});
  EXPECT_EQ(race.basis, "race_elapsed");
  EXPECT_EQ(race.of.race_id, "2");
  EXPECT_EQ(race.of.expected_leg_count, 2u);
  const TrackPodiumBasis leg = choose_podium_basis(std::vector{entry("partial", "1", std::nullopt, 0),
                                                               entry("complete_leg", "1", "1|3", 1)});
  EXPECT_EQ(leg.basis, "leg_elapsed");
  EXPECT_EQ(leg.of.race_id, "1");
  EXPECT_EQ(leg.of.leg_id, "1|3");
}

TEST(TrackWindowPayload, the_context_outlives_camera_changes_and_a_colour_change_rebuilds_only_the_colour) {
  const auto log = [](const std::string& id, std::uint64_t rows) {
    std::vector<double> sog(rows), heel(rows);
    // One metric rises with the row and the other falls, so a context that kept the old colour
    // cannot pass for a recoloured one.
    for (std::uint64_t i = 0; i < rows; ++i) sog[i] = static_cast<double>(i) / 10.0, heel[i] = 30.0 - static_cast<double>(i);
    return testing::session_log(id, rows, {{"sog", "value", "f32", sog, {}}, {"heel", "value", "f32", heel, {}}});
  };
  ResidentSession session = testing::load_session({log("a", 40), log("b", 25)});
  session.common_origin = CommonOrigin{10, 20};
  ResidentTrackMemory memory;
  ASSERT_TRUE(refresh_track_prepared_source(memory, session).ok());
  TrackWindowRequest request = base_request();
  auto first = track_session_context(memory, session, request);
  ASSERT_TRUE(first.ok());

  // Generation, viewport and camera have no part in what the context holds, so the same object
  // must come back, which is checked by its address.
  request.generation = 9;
  request.viewport = {1024, 700, 2};
  request.view_state.mode = "manual";
  request.view_state.zoom = 3;
  auto panned = track_session_context(memory, session, request);
  ASSERT_TRUE(panned.ok());
  EXPECT_EQ(panned->get(), first->get());

  // Recoloured while the first is still held: the first keeps its colour, the new one says what a
  // full build says.
  request.color_metric_key = "heel";
  auto recoloured = track_session_context(memory, session, request);
  auto full = build_track_session_context(session, request);
  ASSERT_TRUE(recoloured.ok() && full.ok());
  EXPECT_NE(recoloured->get(), first->get());
  // The first context was built with "sog" for both, so its two series must still be equal. A
  // recolouring that wrote into the shared object would break this for whoever still holds it.
  EXPECT_EQ((*first)->context.logs[0].color_metric, (*first)->context.logs[0].value_metric);
  EXPECT_EQ((*recoloured)->context.logs[0].color_metric, full->logs[0].color_metric);
  EXPECT_EQ(track_fixture::payload_text(memory.store, request, (*recoloured)->context),
            track_fixture::payload_text(memory.store, request, *full));

  // Back to the first colour with nothing else holding the context: recoloured in place.
  first->reset();
  panned->reset();
  const TrackContextCache* held = recoloured->get();
  recoloured->reset();
  request.color_metric_key = "sog";
  auto back = track_session_context(memory, session, request);
  auto full_back = build_track_session_context(session, request);
  ASSERT_TRUE(back.ok() && full_back.ok());
  EXPECT_EQ(back->get(), held);
  EXPECT_EQ(track_fixture::payload_text(memory.store, request, (*back)->context),
            track_fixture::payload_text(memory.store, request, *full_back));

  // A committed change of the session builds it again.
  session.revisions.value_revision += 1;
  auto rebuilt = track_session_context(memory, session, request);
  ASSERT_TRUE(rebuilt.ok());
  EXPECT_EQ((*rebuilt)->revisions, session.revisions);
}

}  // namespace
}  // namespace bw::core
