// Maneuver detail pages: the checks in order, the filters and the paging of events and intervals.
#include "brightwake/core/session/maneuver_detection/maneuver_detail_read.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "session/maneuver_detection/maneuver_session_fixture.h"

namespace bw::core {
namespace {

// A log whose maneuver data holds 25 tacks one second apart, the last without any time.
ResidentSession session_with_events() {
  ResidentSession session = maneuver_fixture::session_with_tracks({maneuver_fixture::make_track({{30, 315}}, 0)});
  ResidentLog* log = session.mutable_log_for_handle(session.log_order[0]);
  json::Array events;
  // Event i sits at i seconds with a window of half a second on each side. Those with i = 4, 9,
  // 14, 19 and 24 are gybes and the other 20 are tacks. Event 24 has no eventTs but keeps its
  // window, 23500 to 24500 ms, so interval reads can still place it.
  for (int i = 0; i < 25; ++i) {
    json::Object e;
    e.insert("type", json::Value(i % 5 == 4 ? "gybe" : "tack"));
    if (i < 24) e.insert("eventTs", json::Value(1000.0 * i));
    e.insert("windowStartTs", json::Value(1000.0 * i - 500));
    e.insert("windowEndTs", json::Value(1000.0 * i + 500));
    e.insert("label", json::Value("P->S"));
    events.push_back(json::Value(std::move(e)));
  }
  json::Object data;
  data.insert("events", json::Value(std::move(events)));
  log->maneuver_data = std::make_shared<const json::Value>(json::Value(std::move(data)));
  return session;
}

// Builds a request that passes every check, with the identity and revision copied from the log as
// it stands now. The tests then change single fields; time bounds, types, paging and the SailGP
// filter keep their defaults.
ManeuverDetailReadRequest request_for(const ResidentSession& session) {
  const ResidentLog& log = *session.log_for_handle(session.log_order[0]);
  ManeuverDetailReadRequest r;
  r.contract_name = "BrightwakeManeuverDetailReadRequest";
  r.contract_version = 1;
  r.log_handle = log.handle;
  r.resident_identity = log.resident_identity;
  r.maneuver_revision = log.maneuver_revision;
  r.kind = "events";
  return r;
}

// Two cases break a second field to show which check wins: an unknown log is reported before the
// bad kind "x", and a blank type before that same kind. "Events" is refused because the kind is
// case-sensitive.
TEST(ManeuverDetailRead, refuses_in_the_order_of_its_checks) {
  const ResidentSession session = session_with_events();
  const auto base = request_for(session);
  struct Case {
    void (*change)(ManeuverDetailReadRequest&);
    const char* code;
  } cases[] = {
      {[](ManeuverDetailReadRequest& r) { r.log_handle = 999; r.kind = "x"; }, "maneuver_detail_log"},
      {[](ManeuverDetailReadRequest& r) { r.contract_version = 2; }, "maneuver_detail_stale"},
      {[](ManeuverDetailReadRequest& r) { r.maneuver_revision += 1; }, "maneuver_detail_stale"},
      {[](ManeuverDetailReadRequest& r) { r.from_ts_ms = 2000; r.to_ts_ms = 1000; }, "maneuver_detail_range"},
      {[](ManeuverDetailReadRequest& r) { r.to_ts_ms = std::numeric_limits<double>::infinity(); }, "maneuver_detail_range"},
      {[](ManeuverDetailReadRequest& r) { r.types = {" "}; r.kind = "x"; }, "maneuver_detail_types"},
      {[](ManeuverDetailReadRequest& r) { r.kind = "Events"; }, "maneuver_detail_kind"},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh copy, so one case's change can't trigger the refusal expected
    // of the next.
    auto r = base;
    c.change(r);
    auto result = read_maneuver_detail_v1(session, r);
    // The assertion must stop the test here, since a successful result has no error to read below.
    // One error is expected even where two fields are wrong.
    ASSERT_FALSE(result) << c.code;
    ASSERT_EQ(result.error().size(), 1u);
    EXPECT_EQ(result.error()[0].code, c.code);
  }
}

TEST(ManeuverDetailRead, pages_filtered_events_and_projects_intervals) {
  const ResidentSession session = session_with_events();
  auto r = request_for(session);
  // The total counts what passes the filters, before paging. Offset 10 with limit 10 returns 10 of
  // 25 and points on to 20; offset 20 returns the last 5 and a null nextOffset. Offset 30 lies
  // past the end and gives an empty page with the total still 25, not an error.
  r.offset = 10;
  r.limit = 10;
  auto page = read_maneuver_detail_v1(session, r);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->find("total")->as_unsigned(), 25u);
  EXPECT_EQ(page->find("nextOffset")->as_unsigned(), 20u);
  EXPECT_EQ(page->find("items")->as_array().size(), 10u);
  r.offset = 20;
  page = read_maneuver_detail_v1(session, r);
  EXPECT_TRUE(page->find("nextOffset")->is_null());
  EXPECT_EQ(page->find("items")->as_array().size(), 5u);
  r.offset = 30;
  page = read_maneuver_detail_v1(session, r);
  EXPECT_EQ(page->find("total")->as_unsigned(), 25u);
  EXPECT_TRUE(page->find("items")->as_array().empty());

  // a bound drops the event without a time; the type filter matches bytes untrimmed
  r.offset = 0;
  r.from_ts_ms = 3000;
  r.types = {"gybe"};
  page = read_maneuver_detail_v1(session, r);
  EXPECT_EQ(page->find("total")->as_unsigned(), 4u);  // gybes at 4, 9, 14, 19 s; 24 has no time
  // The trailing space isn't blank, so the request is accepted, unlike the type " " above, but it
  // matches no event.
  r.types = {"gybe "};
  EXPECT_EQ(read_maneuver_detail_v1(session, r)->find("total")->as_unsigned(), 0u);

  // intervals touching [2500, 2500] overlap; items keep exactly six keys
  r = request_for(session);
  r.kind = "intervals";
  // Equal bounds are a valid range, while a start after the end is refused. The window of the
  // event at 2 s ends at exactly 2500 and that of the event at 3 s starts there, so both count and
  // the ends are inclusive.
  r.from_ts_ms = 2500;
  r.to_ts_ms = 2500;
  page = read_maneuver_detail_v1(session, r);
  ASSERT_EQ(page->find("total")->as_unsigned(), 2u);
  const json::Value& item = page->find("items")->as_array()[0];
  EXPECT_EQ(item.as_object().size(), 6u);
  EXPECT_EQ(item.find("eventTs")->as_float(), 2000.0);
  // The fixture writes no maneuverStartTs, so the projection has to supply the key with a null.
  EXPECT_TRUE(item.find("maneuverStartTs")->is_null());
}

// The filter takes effect only when three things hold together: the log is marked as SailGP, the
// kind is "intervals" and the mode isn't "off". The reads below lift one condition at a time, and
// each time all 25 items return.
TEST(ManeuverDetailRead, filters_the_intervals_of_sailgp_logs_by_race_mode) {
  ResidentSession session = session_with_events();
  ManeuverDetailReadRequest r = request_for(session);
  r.kind = "intervals";
  r.sail_gp_filter.mode = "mode3_only";
  EXPECT_EQ(read_maneuver_detail_v1(session, r)->find("total")->as_unsigned(), 25u) << "not a SailGP log";
  session.mutable_log_for_handle(session.log_order[0])->metadata.is_sail_gp_csv = true;
  // Without a "sailgpmode" channel no tack or gybe shows the foiling the filter asks for.
  EXPECT_EQ(read_maneuver_detail_v1(session, r)->find("total")->as_unsigned(), 0u);
  r.sail_gp_filter.mode = "off";
  EXPECT_EQ(read_maneuver_detail_v1(session, r)->find("total")->as_unsigned(), 25u);
  r.kind = "events";
  r.sail_gp_filter.mode = "mode3_only";
  EXPECT_EQ(read_maneuver_detail_v1(session, r)->find("total")->as_unsigned(), 25u) << "events are not filtered";
}

}  // namespace
}  // namespace bw::core
