// The video window's lane form: request checks, files placed on the session clock lane by lane,
// the analysis range, and the timeline's starts, legs, tacks and gybes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "brightwake/core/windows/video/video_timeline_events.h"
#include "brightwake/core/windows/video/video_window_payload.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"
#include "session/session_fixtures.h"

namespace bw::core {
namespace {

using testing::load_session;
using testing::session_log;

// Stands for a wind angle that isn't a finite number, which the request check has to refuse.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Gives a file that passes the checks, with no capture time, timestamp reference or anchor, so its
// recorded start alone places it. The id is moved into the file first and the names are built from
// a.id, since the parameter can't be relied on after the move.
VideoMediaAssociation video_file(std::string id, std::string lane, double recorded_start, double duration) {
  VideoMediaAssociation a;
  a.id = std::move(id);
  a.lane_id = std::move(lane);
  a.kind = "video";
  a.file_ref = {"clips/" + a.id + ".mp4", a.id + ".mp4", 1024, 1.7e12};
  a.recorded_start_ts_ms = recorded_start;
  a.duration_ms = duration;
  return a;
}

// Version 1 goes with the lane form, which reads the associations. The request id of 7 is expected
// back in the payload.
VideoWindowRequest lane_request(std::vector<VideoMediaAssociation> associations = {}) {
  VideoWindowRequest r;
  r.contract_name = "BrightwakeVideoWindowRequest";
  r.contract_version = 1;
  r.request_id = 7;
  r.associations = std::move(associations);
  return r;
}

// The order is kept, because the tests compare the order in which the checks report as well as the
// codes.
std::vector<std::string> codes_of(const CoreError& failures) {
  std::vector<std::string> codes;
  for (const auto& f : failures) codes.push_back(f.code);
  return codes;
}

// The reference points into the session, so a change made through it is seen by later calls. The
// position follows load order and must lie inside log_order.
ResidentLog& log_at(ResidentSession& session, std::size_t position) {
  return *session.mutable_log_for_handle(session.log_order[position]);
}

TEST(VideoWindow, association_reader_requires_every_file_reference_field) {
  const std::string head = R"("id":"a","laneId":"camera-1","kind":"video",)";
  const std::string tail = R"(,"recordedStartTsMs":1,"durationMs":2})";
  // Only the file reference differs between the texts, so a refusal can be put down to it alone.
  const auto with_file = [&](std::string file) { return "{" + head + R"("fileRef":)" + file + tail; };
  auto minimal = json::read_contract_from_text<VideoMediaAssociation>(
      with_file(R"({"relativePath":"clips/a.mp4","name":"a.mp4","size":0,"lastModifiedMs":3})"));
  ASSERT_TRUE(minimal.ok()) << minimal.error();
  // A size of 0 is read as given: a required field has to be present but may be zero.
  EXPECT_EQ(minimal->file_ref, (VideoHostFileRef{"clips/a.mp4", "a.mp4", 0, 3}));
  // Optional members that were left out stay empty and don't turn into zeros, while a missing
  // offset does become 0.
  EXPECT_FALSE(minimal->capture_timestamp_ms || minimal->timestamp_reference || minimal->sync_anchor);
  EXPECT_EQ(minimal->offset_ms, 0.0);
  // An array is read by position: path, name, size, last change. That is why the two-element array
  // below is refused for its length and not for a named field.
  auto array = json::read_contract_from_text<VideoMediaAssociation>(with_file(R"(["clips/a.mp4","a.mp4",9,3])"));
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(array->file_ref.relative_path, "clips/a.mp4");
  EXPECT_EQ(array->file_ref.size, 9u);

  // The size must be a whole number of 0 or more, so -1 and 1.5 are both refused. A null reference
  // is an error as well and isn't taken as a missing one.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {with_file(R"({"name":"a.mp4","size":9,"lastModifiedMs":3})"), "missing field `relativePath`"},
      {with_file(R"({"relativePath":"a.mp4","name":"a.mp4","lastModifiedMs":3})"), "missing field `size`"},
      {with_file(R"(["a.mp4","a.mp4"])"), "invalid length 2"},
      {with_file(R"({"relativePath":"a.mp4","name":"a.mp4","size":-1,"lastModifiedMs":3})"), "invalid"},
      {with_file(R"({"relativePath":"a.mp4","name":"a.mp4","size":1.5,"lastModifiedMs":3})"), "invalid"},
      {with_file("null"), "invalid type: null"},
  };
  for (const auto& [text, fragment] : refused) {
    auto read = json::read_contract_from_text<VideoMediaAssociation>(text);
    ASSERT_FALSE(read.ok()) << text;
    // The fragment may stand anywhere in the message, so the test doesn't depend on the wording
    // around it.
    EXPECT_NE(read.error().find(fragment), std::string::npos) << text << ": " << read.error();
  }
}

TEST(VideoWindow, request_reader_requires_the_request_id) {
  // Three elements are the shortest array that is accepted: name, version and request id. The
  // fields after them take their empty or zero values.
  auto minimal =
      json::read_contract_from_text<VideoWindowRequest>(R"(["BrightwakeVideoWindowRequest",2,7])");
  ASSERT_TRUE(minimal.ok()) << minimal.error();
  EXPECT_EQ(minimal->request_id, 7u);
  EXPECT_TRUE(minimal->associations.empty());
  EXPECT_EQ(minimal->wind_angle_deg, 0.0);

  // The second text lacks both the name and the request id, and the name is the one reported. An
  // array of two ends before the request id, so its length is reported.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"({"contractName":"BrightwakeVideoWindowRequest","contractVersion":2})", "missing field `requestId`"},
      {R"({"contractVersion":2})", "missing field `contractName`"},
      {R"(["BrightwakeVideoWindowRequest",2])",
       "invalid length 2, expected struct VideoWindowRequest with 9 elements"},
  };
  for (const auto& [text, fragment] : refused) {
    auto read = json::read_contract_from_text<VideoWindowRequest>(text);
    ASSERT_FALSE(read.ok()) << text;
    // rfind with position 0 matches only at the start of the text, so here the message has to
    // begin with the fragment.
    EXPECT_EQ(read.error().rfind(fragment, 0), 0u) << text << ": " << read.error();
  }
}

TEST(VideoWindow, request_checks_report_every_failure_in_order) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below can't capture anything. Each gets a request
    // that would pass and breaks just the part it is about.
    void (*change)(VideoWindowRequest&);
    std::vector<std::string> codes;
  };
  // Faults of the request come before those of its files, so the wind angle precedes the lane. Ids
  // are compared after trimming, which makes " a" a repeat of "a", while lanes and kinds must
  // match to the letter. A photo may have a duration of 0, and -0.0 compares equal to that. A
  // timestamp reference is checked even if there is no capture time for it to apply to.
  const std::vector<Case> cases = {
      {"passes", [](VideoWindowRequest&) {}, {}},
      {"version 3", [](VideoWindowRequest& r) { r.contract_version = 3; }, {"video_contract"}},
      {"wind then lane",
       [](VideoWindowRequest& r) {
         r.wind_angle_deg = kNan;
         r.associations[0].lane_id = "camera-3";
       },
       {"video_wind_angle", "video_lane"}},
      {"trimmed duplicate id", [](VideoWindowRequest& r) { r.associations[1].id = " a"; }, {"video_media_id"}},
      {"capitalised lane and kind",
       [](VideoWindowRequest& r) {
         r.associations[0].lane_id = "Camera-1";
         r.associations[0].kind = "Video";
       },
       {"video_lane", "video_media_kind"}},
      {"photo with a duration",
       [](VideoWindowRequest& r) {
         r.associations[0].kind = "photo";
         r.associations[0].duration_ms = 5;
       },
       {"video_photo_duration"}},
      {"photo of -0 ms",
       [](VideoWindowRequest& r) {
         r.associations[0].kind = "photo";
         r.associations[0].duration_ms = -0.0;
       },
       {}},
      {"negative duration", [](VideoWindowRequest& r) { r.associations[0].duration_ms = -1; }, {"video_media_time"}},
      {"reference in capitals without a capture time",
       [](VideoWindowRequest& r) { r.associations[0].timestamp_reference = "END"; },
       {"video_timestamp_reference"}},
      {"blank file name", [](VideoWindowRequest& r) { r.associations[0].file_ref.name = "  "; }, {"video_file_ref"}},
      {"anchor before the recording",
       [](VideoWindowRequest& r) {
         // The first value is the time in the media and the second the session time, so -1 is a
         // moment before the recording began.
         r.associations[0].sync_anchor = VideoSyncAnchor{-1, 0};
       },
       {"video_sync_anchor"}},
      {"hidden scope of an unknown version",
       [](VideoWindowRequest& r) { r.fleet_role_scope.contract_version = 9; },
       {"video_fleet_roles"}},
  };
  for (const Case& c : cases) {
    // The request is built anew for each case, so a change made by one can't reach the next.
    VideoWindowRequest request = lane_request({video_file("a", "camera-1", 0, 10), video_file("b", "camera-2", 0, 10)});
    c.change(request);
    EXPECT_EQ(codes_of(validate_video_window_request(request)), c.codes) << c.name;
  }

  // The limit is 10,000 files, and one more is a fault. Going over it doesn't stop the checks of
  // the single files, so the repeated ids are still reported after the count.
  VideoWindowRequest crowded = lane_request();
  for (int i = 0; i < 10001; ++i) crowded.associations.push_back(video_file("x", "camera-1", 0, 1));
  const std::vector<std::string> codes = codes_of(validate_video_window_request(crowded));
  ASSERT_EQ(codes.size(), 1u + 10000u);  // the count, then the id of every copy after the first
  EXPECT_EQ(codes.front(), "video_media_count");
  crowded.associations.resize(10000);
  // At exactly 10,000 files the count passes, which leaves one code for each copy after the first:
  // 9,999.
  EXPECT_EQ(codes_of(validate_video_window_request(crowded)).size(), 9999u);
}

TEST(VideoWindow, places_files_on_the_session_clock_lane_by_lane) {
  // The clip ended at 1,060,000 and lasts 60,000, so it began at 1,000,000. The offset of 500 is
  // then added, giving 1,000,500. Its recorded start of 0 plays no part, because the capture time
  // is used instead.
  VideoMediaAssociation end_stamped = video_file("end", "camera-2", 0, 60000);
  end_stamped.capture_timestamp_ms = 1060000;
  end_stamped.timestamp_reference = "end";
  end_stamped.offset_ms = 500;
  VideoMediaAssociation anchored = video_file("anchored", "camera-2", 990000, 1000);
  // Media time 5,000 belongs at session time 1,000,000, so the file starts at 995,000. Measured
  // from the recorded start of 990,000, that is an offset of 5,000, and the 123 set below has no
  // effect.
  anchored.sync_anchor = VideoSyncAnchor{5000, 1000000};
  anchored.offset_ms = 123;
  // The files go in with the lanes and the starts the wrong way round, so the order checked below
  // must come from sorting.
  const auto resolved =
      resolve_video_associations({end_stamped, anchored, video_file("c", "camera-1", 12000, 3000),
                                  video_file("b", "camera-1", 5000, 3000), video_file("a", "camera-1", 0, 10000)});
  ASSERT_EQ(resolved.size(), 5u);
  // camera-1 first: spans 0-10,000, 5,000-8,000, 12,000-15,000; the running end stays 10,000.
  EXPECT_EQ(resolved[0].id, "a");
  // The first file of a lane has nothing before it, so it has no gap, which isn't the same as a
  // gap of 0.
  EXPECT_FALSE(resolved[0].gap_before_ms.has_value());
  EXPECT_EQ(resolved[1].id, "b");
  // A negative gap is an overlap: "b" starts at 5,000 while "a" runs until 10,000.
  EXPECT_EQ(resolved[1].gap_before_ms, -5000.0);
  EXPECT_EQ(resolved[2].id, "c");
  EXPECT_EQ(resolved[2].sequence_index, 2u);
  // The gap is measured from the latest end so far and not from the end of the file just before:
  // 12,000 - 10,000, where the end of "b" at 8,000 would give 4,000.
  EXPECT_EQ(resolved[2].gap_before_ms, 2000.0);
  // camera-2: the anchor replaces the offset; the end stamp counts back by the duration.
  EXPECT_EQ(resolved[3].id, "anchored");
  EXPECT_EQ(resolved[3].effective_offset_ms, 5000.0);
  EXPECT_EQ(resolved[3].mapped_start_ts_ms, 995000.0);
  EXPECT_EQ(resolved[4].id, "end");
  EXPECT_EQ(resolved[4].effective_offset_ms, 500.0);
  EXPECT_EQ(resolved[4].mapped_start_ts_ms, 1000500.0);
  EXPECT_EQ(resolved[4].mapped_end_ts_ms, 1060500.0);
  // The index starts again at 0 in each lane, so the second file of "camera-2" has 1 although it
  // is the fifth in the list.
  EXPECT_EQ(resolved[4].sequence_index, 1u);

  // Equal starts are ordered by id.
  const auto tied = resolve_video_associations({video_file("z", "camera-1", 0, 1), video_file("y", "camera-1", 0, 1)});
  EXPECT_EQ(tied[0].id, "y");
}

TEST(VideoWindow, analysis_range_is_clamped_to_the_timeline) {
  struct Case {
    VideoAnalysisRangeRequest range;
    VideoTimeline timeline;
    // When this is set the range must resolve to it. When it is empty the request must be refused
    // with the message below.
    std::optional<std::pair<double, double>> span;
    std::string message;
  };
  const VideoTimeline logs{1000.0, 2000.0};
  // Each end is clamped by itself: 500 rises to 1,000 while 1,500 stays. A range wholly after the
  // logs shrinks to the single moment 2,000 and isn't an error. With an empty timeline there is
  // nothing to clamp to. The mode is checked before the times, so "Fixed" without times is refused
  // for its mode, and a missing start is reported before a missing end.
  const std::vector<Case> cases = {
      {{"fixed", 500.0, 1500.0}, logs, std::pair{1000.0, 1500.0}, ""},
      {{"fixed", 2500.0, 3000.0}, logs, std::pair{2000.0, 2000.0}, ""},
      {{"fixed", 500.0, 1500.0}, {}, std::pair{500.0, 1500.0}, ""},
      // Times beyond any clock are still a range: clamped to the timeline, or left as requested.
      {{"fixed", -1e16, 1e16}, logs, std::pair{1000.0, 2000.0}, ""},
      {{"fixed", 1.5e3, std::numeric_limits<double>::max()}, logs, std::pair{1500.0, 2000.0}, ""},
      {{"fixed", 1e16, 2e16}, {}, std::pair{1e16, 2e16}, ""},
      {{"fixed", 1500.0, 1200.0}, logs, std::nullopt, "Video analysis range must contain finite ordered timestamps"},
      {{"Fixed", std::nullopt, std::nullopt}, logs, std::nullopt, "Video range mode must be fixed"},
      {{"fixed", std::nullopt, std::nullopt}, logs, std::nullopt, "Fixed Video range requires fromTsMs"},
      {{"fixed", 1.0, std::nullopt}, logs, std::nullopt, "Fixed Video range requires toTsMs"},
  };
  for (const Case& c : cases) {
    auto range = resolve_video_analysis_range(c.range, c.timeline);
    if (c.span) {
      ASSERT_TRUE(range.ok()) << range.error();
      EXPECT_EQ(range->from_ts_ms, c.span->first);
      EXPECT_EQ(range->to_ts_ms, c.span->second);
    } else {
      ASSERT_FALSE(range.ok());
      EXPECT_EQ(range.error(), c.message);
    }
  }
}

// Log "boat": 11 samples at ts 0..10,000 ms, race start 12.5, two legs, a tack listed twice and a gybe.
ResidentSession timeline_session() {
  ResidentSession session = load_session({session_log("boat", 11), session_log("rival", 3)});
  ResidentLog& boat = log_at(session, 0);
  // The half shows where rounding applies: the event id carries 13 while the timestamp stays 12.5.
  boat.metadata.race_start_time = 12.5;
  // Ahead of the fixture's empty leg list: the first "legList" annotation counts.
  boat.annotations.insert(boat.annotations.begin(), {"legList", *json::parse(R"([
      {"kind":"UW","startIndex":2,"startTsMs":99},
      {"label":"no kind"},
      {"kind":"Downwind","startTs":"text","startTsMs":7000,"endTsMs":9000},
      {"kind":"reach","legNo":0,"ts":8000},
      {"kind":"Beat","startTsMs":1}])")});
  // A "Tack" with htwTs and a "tack" with eventTs name the same moment, so they test that case and
  // field don't make two events of one. The gybe at 9000.4 tests the rounding in the id, and
  // "roundup" isn't a type the timeline shows.
  boat.maneuver_data = std::make_shared<const json::Value>(*json::parse(R"({
      "events":[{"type":"Tack","htwTs":5000},{"type":"tack","eventTs":5000},{"type":"gybe","eventTs":"x","htwTs":6000},
                {"type":"roundup","eventTs":6500},{"type":"gybe","eventTs":9000.4}],
      "eventsByType":{"tack":[{"type":"tack","eventTs":1}]}})"));
  log_at(session, 1).metadata.race_start_time = 1000;
  return session;
}

TEST(VideoWindow, timeline_events_come_from_starts_legs_and_maneuvers) {
  const ResidentSession session = timeline_session();
  // With the default roles both logs are visible, so their events are merged into one list ordered
  // by time.
  const auto events = build_video_timeline_events(session, default_fleet_role_scope());
  std::vector<std::string> ids;
  std::vector<std::string> labels;
  for (const auto& e : events) {
    ids.push_back(e.id);
    labels.push_back(e.label);
  }
  // The first leg takes its time from index 2, which is 2,000 ms, and its startTsMs of 99 is
  // ignored. The text in startTs is passed over in favour of startTsMs, 7,000. The entry without a
  // kind and the "Beat" entry give no event.
  EXPECT_EQ(ids,
            (std::vector<std::string>{"boat|start|race-start|13", "rival|start|race-start|1000", "boat|leg|upwind|2000",
                                      "boat|maneuver|tack|5000", "boat|maneuver|gybe|6000", "boat|leg|downwind|7000",
                                      "boat|leg|reach|8000", "boat|maneuver|gybe|9000"}));
  // Without a legNo the number comes from the place in the list, and the entry that was skipped
  // still counts, so the downwind leg is 3 and not 2. A legNo of 0 is used as given and isn't
  // taken as missing.
  EXPECT_EQ(labels, (std::vector<std::string>{"Start", "Start", "Upwind leg 1", "Tack", "Gybe", "Downwind leg 3",
                                              "Reach leg 0", "Gybe"}));
  EXPECT_EQ(events[0].timestamp_ms, 12.5);

  // The tack listed twice is one event; "events" wins over "eventsByType"; a text eventTs lets
  // htwTs decide.
  FleetRoleScope hidden = default_fleet_role_scope();
  hidden.assignments.push_back({"boat", FleetRole::hidden});
  const auto visible = build_video_timeline_events(session, hidden);
  // Hiding "boat" removes its start, legs and maneuvers together, which leaves the one start of
  // "rival".
  ASSERT_EQ(visible.size(), 1u);
  EXPECT_EQ(visible[0].log_id, "rival");
  // Halves are rounded away from zero, so -12.5 becomes -13, just as 12.5 becomes 13.
  EXPECT_EQ(make_video_timeline_event("b", "start", "race-start", -12.5, "Start").id, "b|start|race-start|-13");
}

TEST(VideoWindow, leg_bands_keep_their_ends_as_given) {
  const ResidentSession session = timeline_session();
  const ResidentLog& boat = *session.log_for_handle(session.log_order[0]);
  const ResidentColumn* ts = resolve_value_column(boat, "ts", std::nullopt);
  // The ts column is what turns the indexes of a leg into times. A leg that has its own times,
  // like the second one below, doesn't need it.
  const auto band = [&](const char* leg) { return video_leg_band(ts, *json::parse(leg)); };
  // Index 3 is 3,000 ms and index 4 is 4,000 ms. The label is passed on as the number 7 and isn't
  // made into text.
  EXPECT_EQ(json::to_compact(*band(R"({"startIndex":3,"endIndex":4,"kind":"uw","label":7})")),
            R"({"fromTsMs":3000.0,"kind":"uw","label":7,"toTsMs":4000.0})");
  // The end lies before the start and stays there: the two aren't swapped or clamped. A missing
  // kind or label is written as null.
  EXPECT_EQ(json::to_compact(*band(R"({"startTsMs":2000,"endTsMs":1000})")),
            R"({"fromTsMs":2000.0,"kind":null,"label":null,"toTsMs":1000.0})");
  // A start alone makes no band, since a band needs both ends.
  EXPECT_FALSE(band(R"({"startIndex":3})").has_value());
}

TEST(VideoWindow, an_anchored_file_shows_the_tacks_at_their_video_times) {
  ResidentSession session = timeline_session();
  // The camera's clock runs 2 s behind; the anchor says the gun (10 s into the clip) is at 0 ms.
  VideoMediaAssociation clip = video_file("clip", "camera-1", -12000, 20000);
  // The clip starts at 0 - 10,000 = -10,000 on the session clock. Against its recorded start of
  // -12,000 that is the correction of 2 s.
  clip.sync_anchor = VideoSyncAnchor{10000, 0};
  VideoWindowRequest request = lane_request({clip});
  // Wider than the logs on both sides, so the result shows the clamping to 0 and 10,000.
  request.analysis_range = VideoAnalysisRangeRequest{"fixed", -5000.0, 50000.0};
  auto payload = build_video_window_payload(session, request);
  ASSERT_TRUE(payload.ok()) << payload.error().front().message;
  ASSERT_EQ(payload->associations.size(), 1u);
  const VideoResolvedAssociation& placed = payload->associations[0];
  EXPECT_EQ(placed.mapped_start_ts_ms, -10000.0);
  // Subtracting the clip's mapped start from an event's time gives the time in the clip: 5,000 -
  // (-10,000) = 15,000.
  for (const VideoTimelineEvent& e : payload->events) {
    if (e.subtype != "tack") continue;
    // The tack at 5,000 ms of the log is 15 s into the clip.
    EXPECT_EQ(e.timestamp_ms - placed.mapped_start_ts_ms, 15000.0);
  }
  // The clip begins at -10,000, but the timeline covers the logs alone, so it still starts at 0.
  EXPECT_EQ(payload->timeline, (VideoTimeline{0.0, 10000.0}));
  EXPECT_EQ(payload->analysis_range, (VideoAnalysisRange{"fixed", 0.0, 10000.0}));
  EXPECT_EQ(payload->contract_version, 1u);
  EXPECT_EQ(payload->request_id, 7u);
  const std::string text = json::write_contract_compact(*payload);
  // The race start is present as an event of subtype "race-start", but the payload has no member
  // with this name.
  EXPECT_EQ(text.find("raceStart"), std::string::npos);
  // An unset workspace or capture time is left out of the text, while a missing gap is written as
  // null. A reader of the payload has to expect both forms.
  EXPECT_EQ(text.find("mediaWorkspace"), std::string::npos);
  EXPECT_NE(text.find(R"("gapBeforeMs":null)"), std::string::npos);
  EXPECT_NE(text.find(R"("syncAnchor":{"mediaTimeMs":10000.0,"sessionTsMs":0.0})"), std::string::npos);
  EXPECT_EQ(text.find("captureTimestampMs"), std::string::npos);

  // The range runs backwards. That refuses the whole payload, although the files and the rest of
  // the request are as valid as before.
  request.analysis_range = VideoAnalysisRangeRequest{"fixed", 2.0, 1.0};
  auto refused = build_video_window_payload(session, request);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(codes_of(refused.error()), std::vector<std::string>{"video_analysis_range"});
}

TEST(VideoWindow, fallback_start_time_prefers_the_reference_log) {
  ResidentSession session = timeline_session();
  VideoWindowRequest request = lane_request();
  // Without a focus log or a named log, the earlier of the two race starts is taken, 12.5 before
  // 1,000.
  EXPECT_EQ(video_fallback_start_time(session, request, std::nullopt), 12.5);  // the earliest
  request.fleet_role_scope.primary_focus_log_id = "rival";
  // The focus log wins although its start is later than the other one.
  EXPECT_EQ(video_fallback_start_time(session, request, std::nullopt), 1000.0);
  log_at(session, 1).metadata.race_start_time.reset();
  request.fleet_role_scope.assignments.push_back({"boat", FleetRole::hidden});
  // The focus log has lost its start and the other log is hidden, so there is no start time left
  // to give.
  EXPECT_EQ(video_fallback_start_time(session, request, std::nullopt), std::nullopt);
  // A log named by the caller is used even though its role hides it.
  EXPECT_EQ(video_fallback_start_time(session, request, std::string("boat")), 12.5);
}

TEST(VideoWindow, timeline_is_empty_without_visible_times) {
  const ResidentSession empty = load_session({});
  // Without logs the timeline has no bounds at all, which isn't the same as one running from 0 to
  // 0.
  EXPECT_EQ(compute_video_timeline(empty, default_fleet_role_scope()), VideoTimeline{});
  const ResidentSession session = timeline_session();
  FleetRoleScope hidden = default_fleet_role_scope();
  hidden.assignments.push_back({"boat", FleetRole::hidden});
  // With "boat" hidden only "rival" counts: its three samples lie at 0, 1,000 and 2,000 ms, so the
  // timeline ends at 2,000 and not at 10,000.
  EXPECT_EQ(compute_video_timeline(session, hidden), (VideoTimeline{0.0, 2000.0}));
}

}  // namespace
}  // namespace bw::core
