// The media workspace document: repair and migration, the checks, media timing, the active media,
// and the video window's media workspace form over a small session.
#include "brightwake/core/windows/video/media_workspace.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "brightwake/core/windows/video/video_window_payload.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"
#include "session/session_fixtures.h"

namespace bw::core {
namespace {

using testing::FixtureColumn;
using testing::load_session;
using testing::session_log;

// The parse result is dereferenced unchecked, so the text passed in must be valid JSON.
json::Value parse(std::string_view text) { return *json::parse(text); }

// A member that is missing reads "absent", while one that holds JSON null reads "null", so the
// tests can tell the two apart. Comparing compact text also shows number forms: 0.0 and 0 differ.
std::string member_text(const json::Value& value, std::string_view key) {
  const json::Value* m = value.find(key);
  return m == nullptr ? "absent" : json::to_compact(*m);
}

TEST(MediaWorkspace, repairs_any_value_into_a_version_two_document) {
  const json::Value defaults = default_media_workspace();
  // A null value, as when nothing was saved, gives exactly the defaults, and these pass the check
  // by themselves.
  EXPECT_EQ(build_media_workspace(json::Value()), defaults);
  EXPECT_EQ(validate_media_workspace(defaults), std::nullopt);

  struct Case {
    // The document as it might be stored, with wrong types, repeated ids or older members.
    // Building must not fail on it: each bad part is dropped or replaced on its own while its
    // neighbours are kept.
    const char* input;
    // Only this top-level member of the repaired document is compared, so a case says nothing
    // about the rest.
    const char* key;
    // Compact text with the members in alphabetical order, whatever their order in the input.
    // Repaired or computed numbers read as 0.0 or 3800.0, while a value passed through keeps its
    // form, such as 1000.
    const char* expected;
  };
  // Metric keys lose repeats, blanks and non-strings, and eight keys are cut to the first six. A
  // lone "sog" without a version gives way to the three default keys, but either version member at
  // 2 marks it as a choice and keeps it. Words must match exactly: "Large" falls back to "medium"
  // and the text "false" to true. The source id "unassigned" is reserved, so a group using it is
  // dropped, as is the second "g".
  const std::vector<Case> cases = {
      {R"({"contractVersion":2,"selectedMetricKeys":["sog","sog"," ","cog",3]})", "selectedMetricKeys",
       R"(["sog","cog"])"},
      {R"({"contractVersion":2,"selectedMetricKeys":["a","b","c","d","e","f","g","h"]})", "selectedMetricKeys",
       R"(["a","b","c","d","e","f"])"},
      {R"({"selectedMetricKeys":["sog"]})", "selectedMetricKeys", R"(["sog","vmg","heel"])"},
      {R"({"contractVersion":2,"selectedMetricKeys":["sog"]})", "selectedMetricKeys", R"(["sog"])"},
      {R"({"metricDefaultsVersion":2,"selectedMetricKeys":["sog"]})", "selectedMetricKeys", R"(["sog"])"},
      {R"({"display":{"textSize":"Large","showData":"false","background":"strong","extra":1}})", "display",
       R"({"background":"strong","showClock":true,"showData":true,"textSize":"medium"})"},
      {R"({"boatChoices":[1]})", "boatChoices", "{}"},
      {R"({"boatChoices":{"b":false,"c":1}})", "boatChoices", R"({"b":false,"c":1})"},
      {R"({"timelineEvents":{"legs":false,"tacks":"no"}})", "timelineEvents",
       R"({"gybes":true,"legs":false,"starts":true,"tacks":true})"},
      {R"({"contractVersion":2,"groups":[{"id":"unassigned"},{"id":"g","name":"   ","color":"#ABCDEF"},{"id":"g"},
          {"id":"h","color":"57a9e5x","offsetMs":"5","timestampReference":"END"}]})",
       "groups",
       R"([{"color":"#ABCDEF","id":"g","name":"Source","offsetMs":0.0,"timestampReference":"start"},)"
       R"({"color":"#57a9e5","id":"h","name":"Source","offsetMs":0.0,"timestampReference":"start"}])"},
      {R"({"contractVersion":2,"groups":[{"id":"g","offsetMs":5}],"associations":[7,
          {"id":"p","kind":"photo","groupId":"gone","timestampReference":"end","durationMs":-5,"mappedStartTsMs":1},
          {"id":"v","kind":"video","groupId":"g","timestampReference":"end","durationMs":"60","individualOffsetMs":2}]})",
       "associations",
       R"([{"durationMs":0.0,"groupId":"unassigned","id":"p","individualOffsetMs":0.0,"kind":"photo","timestampReference":"start"},)"
       R"({"durationMs":0.0,"groupId":"g","id":"v","individualOffsetMs":2.0,"kind":"video","timestampReference":"end"}])"},
      // Version 1: lanes become sources, and the anchor becomes the item's own correction.
      {R"({"contractVersion":2.0,"associations":[
          {"id":"a","kind":"video","laneId":"camera-2","captureTimestampMs":1000,"timestampReference":"start",
           "syncAnchor":{"sessionTsMs":5000,"mediaTimeMs":200}},
          {"id":"b","kind":"video","laneId":"gopro","effectiveOffsetMs":9},{"id":"c","kind":"video"}]})",
       "associations",
       R"([{"captureTimestampMs":1000,"durationMs":0.0,"groupId":"camera-2","id":"a","individualOffsetMs":3800.0,)"
       R"("kind":"video","laneId":"camera-2","syncAnchor":{"mediaTimeMs":200,"sessionTsMs":5000},"timestampReference":"start",)"
       R"("timingKnown":true},)"
       R"({"durationMs":0.0,"groupId":"gopro","id":"b","individualOffsetMs":9.0,"kind":"video","laneId":"gopro",)"
       R"("timestampReference":"start","timingKnown":false},)"
       R"({"durationMs":0.0,"groupId":"camera-1","id":"c","individualOffsetMs":0.0,"kind":"video",)"
       R"("timestampReference":"start","timingKnown":false}])"},
  };
  // In the anchor case, media time 200 belongs at session time 5000, so the file starts at 4800.
  // Its capture time is 1000, which leaves a correction of 3800. The photo case shows other
  // repairs: its unknown source becomes "unassigned", "end" becomes "start", the duration of -5
  // becomes 0.0 and the stored mappedStartTsMs is dropped.
  for (const Case& c : cases) {
    EXPECT_EQ(member_text(build_media_workspace(parse(c.input)), c.key), c.expected) << c.input;
  }
  // There is no group list here, so the sources are made from the lanes in the order they are met.
  // "gopro" keeps its id but takes the name "Camera 1", and an item without a lane goes to
  // "camera-1".
  const json::Value migrated = build_media_workspace(parse(R"({"associations":[{"id":"a","laneId":"camera-2"},
      {"id":"b","laneId":"gopro"},{"id":"c"}]})"));
  std::vector<std::string> names;
  // Id and name are joined into one text, so a single comparison covers the pairing and the order
  // of the sources.
  for (const json::Value& s : list_items_of(migrated.find("groups")))
    names.push_back(s.find("id")->as_string() + "=" + s.find("name")->as_string());
  EXPECT_EQ(names, (std::vector<std::string>{"camera-2=Camera 2", "gopro=Camera 1", "camera-1=Camera 1"}));
}

// The check reads a document as it stands and repairs nothing, so faults that building would mend
// are reported here. It returns one message, or none when the document passes.
TEST(MediaWorkspace, checks_stop_at_the_first_thing_to_correct) {
  struct Case {
    const char* document;
    std::optional<std::string> message;
  };
  // This document breaks two rules, a reserved source id and 10,001 files. The expected message is
  // about the source, which shows that sources are checked before the media are counted.
  std::string many = R"({"groups":[{"id":"unassigned"}],"associations":[)";
  for (int i = 0; i < 10001; ++i) many += std::string(i ? "," : "") + "{}";
  many += "]}";
  // "unassigned" as a source id gets the uniqueness message, and a source without offsetMs gets
  // the correction message. As a media id "unassigned" is no problem: there only the capital in
  // "Video" is refused. A null timestampReference passes like a missing one, but "auto" doesn't.
  // "end" needs a duration above 0, so 1 is enough. The case built from many holds a pointer into
  // that string, which must therefore stay unchanged while the cases are read.
  const std::vector<Case> cases = {
      {R"({"groups":[{"id":"unassigned","offsetMs":0}]})", "Source identities must be unique."},
      {R"({"groups":[{"id":"a"}]})", "Enter a valid source clock correction."},
      {many.c_str(), "Source identities must be unique."},
      {R"({"associations":[{"id":"a","kind":"video"},{"id":"a","kind":"photo"}]})", "Media identities must be unique."},
      {R"({"associations":[{"id":"unassigned","kind":"Video"}]})", "Unsupported media type."},
      {R"({"associations":[{"id":"a","kind":"audio","timestampReference":null}]})", std::nullopt},
      {R"({"associations":[{"id":"a","kind":"audio","timestampReference":"auto"}]})", "Choose Start or End."},
      {R"({"associations":[{"id":"a","kind":"photo","timestampReference":"end","durationMs":0}]})",
       "A recording duration is required for End timestamps."},
      {R"({"associations":[{"id":"a","kind":"video","timestampReference":"end","durationMs":1}]})", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(validate_media_workspace(parse(c.document)), c.message) << c.document;

  // Without a bad source the count is reached. The empty items lack an id and a kind too, yet the
  // limit is reported, so the count is checked before the single files.
  std::string limit = R"({"associations":[)";
  for (int i = 0; i < 10001; ++i) limit += std::string(i ? "," : "") + "{}";
  limit += "]}";
  EXPECT_EQ(validate_media_workspace(parse(limit)), "The media catalog is limited to 10,000 files.");
}

TEST(MediaWorkspace, maps_media_onto_the_logs_and_finds_overlaps) {
  // The source correction of 500 ms applies to each file whose groupId is "cam", on top of the
  // file's own correction.
  const json::Value ws = parse(R"({"groups":[{"id":"cam","offsetMs":500}]})");
  struct Case {
    const char* item;
    // Empty means the file has no known place on the session clock, which is different from a
    // start at 0.
    std::optional<double> start;
  };
  // A start stamp gives 1,000,000 + 500 - 200 = 1,000,300. An end stamp also takes off the
  // duration of 60,000, giving 940,300. An end stamp without a duration gives no start, and the
  // recorded start of 5 doesn't step in. A manual start wins over the capture time but is still
  // corrected: 7 + 500 + 1 = 508.
  const std::vector<Case> starts = {
      {R"({"captureTimestampMs":1000000,"timestampReference":"start","durationMs":60000,"groupId":"cam","individualOffsetMs":-200})",
       1000300.0},
      {R"({"captureTimestampMs":1000000,"timestampReference":"end","durationMs":60000,"groupId":"cam","individualOffsetMs":-200})",
       940300.0},
      {R"({"captureTimestampMs":1000000,"timestampReference":"end","durationMs":0,"recordedStartTsMs":5})",
       std::nullopt},
      {R"({"manualStartTsMs":7,"captureTimestampMs":1000000,"groupId":"cam","individualOffsetMs":1})", 508.0},
      {R"({"timingKnown":false,"recordedStartTsMs":5})", std::nullopt},
      {R"({"recordedStartTsMs":5,"groupId":"unassigned"})", 5.0},
  };
  for (const Case& c : starts) EXPECT_EQ(media_mapped_start(ws, parse(c.item)), c.start) << c.item;

  // One log that covers 0 to 10,000 ms. The cases below turn on whether a file touches either end
  // of it.
  const std::vector<MediaLogSpan> log = {{0, 10000}};
  struct Overlap {
    const char* item;
    // The "null" here is a JSON null: the member is written even when there is no overlap.
    const char* first;
    bool overlaps;
  };
  // The first overlap is the later of the file's start and the log's start: a file from -5,000 to
  // 2,000 first meets the log at 0. The log's last instant belongs to it, so a start at 10,000
  // overlaps. The file's end doesn't belong to the file, so one from -2,000 to 0 misses. A video
  // of no length overlaps nothing, while a photo without a duration counts as a single moment.
  const std::vector<Overlap> overlaps = {
      {R"({"recordedStartTsMs":9000,"durationMs":3000})", "9000.0", true},
      {R"({"recordedStartTsMs":-5000,"durationMs":7000})", "0.0", true},
      {R"({"recordedStartTsMs":10000,"durationMs":1000})", "10000.0", true},
      {R"({"recordedStartTsMs":-2000,"durationMs":2000})", "null", false},
      {R"({"recordedStartTsMs":0,"durationMs":0})", "null", false},
      {R"({"recordedStartTsMs":10000,"kind":"photo"})", "10000.0", true},
      {R"({"timingKnown":false})", "null", false},
  };
  for (const Overlap& c : overlaps) {
    // With a null workspace there are no source corrections, so the mapped start equals the
    // recorded one.
    const json::Array out = annotate_media_timing({parse(c.item)}, json::Value(), log);
    EXPECT_EQ(member_text(out[0], "firstOverlapTsMs"), c.first) << c.item;
    EXPECT_EQ(out[0].find("overlapsLogs")->as_bool(), c.overlaps) << c.item;
  }
  // The spans are out of order and overlap on purpose. The file runs from 20 to 70 and meets the
  // first span at 50 and the second at 20, so the result must be the earliest time and not that of
  // the first span listed.
  const std::vector<MediaLogSpan> two = {{50, 200}, {0, 100}};
  const json::Array out =
      annotate_media_timing({parse(R"({"recordedStartTsMs":20,"durationMs":50})")}, json::Value(), two);
  EXPECT_EQ(member_text(out[0], "firstOverlapTsMs"), "20.0");
  EXPECT_EQ(member_text(out[0], "mappedEndTsMs"), "70.0");
}

TEST(MediaWorkspace, chooses_the_media_to_play_at_the_cursor) {
  // The order of this list is the order of preference between sources: "cam1" goes before "cam2".
  const json::Value ws = parse(R"({"groups":[{"id":"cam1"},{"id":"cam2"}]})");
  // The mapped times are given directly, so only the choice is tested and not the timing. "loose"
  // starts before the others but has no source, and "mic" names a source that the workspace
  // doesn't list.
  const json::Array items = parse(R"([
      {"id":"late","kind":"video","groupId":"cam1","mappedStartTsMs":50,"mappedEndTsMs":200},
      {"id":"early","kind":"video","groupId":"cam2","mappedStartTsMs":0,"mappedEndTsMs":200},
      {"id":"b","kind":"video","groupId":"cam1","mappedStartTsMs":50,"mappedEndTsMs":200},
      {"id":"past","kind":"video","groupId":"cam2","mappedStartTsMs":0,"mappedEndTsMs":10},
      {"id":"loose","kind":"video","groupId":"unassigned","mappedStartTsMs":-5,"mappedEndTsMs":200},
      {"id":"mic","kind":"audio","groupId":"camera","mappedStartTsMs":0,"mappedEndTsMs":200},
      {"id":"pic","kind":"photo","groupId":"cam1","mappedStartTsMs":0,"mappedEndTsMs":200}])")
                                .as_array();
  struct Case {
    // The values are the kind, a source id or "auto", the preferred file (empty for none) and the
    // cursor, which may be missing.
    ActiveMediaChoice choice;
    // Empty means that nothing is to be played, as when there is no cursor.
    std::optional<std::string> id;
  };
  // At 100, "late" and "b" of "cam1" both start at 50, so the id decides for "b", although "early"
  // in "cam2" starts sooner. "past" ended at 10, but preferring it still puts "cam2" first and so
  // gives "early". Asking for "cam1" rules "early" out even as the preferred file. At 0 no "cam1"
  // file has begun, and "early" and "past" tie on their start, so the id decides again.
  const std::vector<Case> cases = {
      {{"video", "auto", "", std::nullopt}, std::nullopt},
      {{"video", "auto", "", 100.0}, "b"},           // earliest source, then start, then id
      {{"video", "auto", "early", 100.0}, "early"},  // the preferred file stays while under the cursor
      {{"video", "auto", "past", 100.0}, "early"},   // its source comes first
      {{"video", "cam1", "early", 100.0}, "b"},
      {{"video", "auto", "", 200.0}, std::nullopt},  // the end is not part of a file
      {{"video", "auto", "", 0.0}, "early"},
      {{"audio", "camera", "", 100.0}, "mic"},
      {{"photo", "auto", "", 100.0}, "pic"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_active_media(ws, items, c.choice), c.id)
        << c.choice.kind << " " << c.choice.preferred_id << " " << c.choice.cursor_ts_ms.value_or(-1);
  }
}

// Three logs of 11 samples at ts 0..10,000 ms; "boat-2" has a tack and a heel column of NaN only.
ResidentSession workspace_session() {
  const double nan = std::nan("");
  ResidentSession session = load_session(
      {session_log("boat-1", 11, {FixtureColumn{"sog", "value", "f32", std::vector<double>(11, 5.0), {}}}),
       session_log("boat-2", 11, {FixtureColumn{"heel", "value", "f32", std::vector<double>(11, nan), {}}}),
       session_log("boat-3", 11, {FixtureColumn{"sog", "value", "f32", std::vector<double>(11, 6.0), {}}})});
  // One text for each log, in load order: the loop below pairs events[i] with the log at position
  // i, so the two lists must stay in step.
  const char* events[] = {R"({"events":[{"type":"tack","eventTs":1000},{"type":"gybe","eventTs":2000}]})",
                          R"({"events":[{"type":"tack","eventTs":3000}]})", R"({"events":[]})"};
  for (std::size_t i = 0; i < 3; ++i) {
    ResidentLog& log = *session.mutable_log_for_handle(session.log_order[i]);
    log.maneuver_data = std::make_shared<const json::Value>(parse(events[i]));
    // The three logs get the same key list whatever columns they hold: it names "sog" for
    // "boat-2", which was given none. A listed key is therefore no proof that there is data to
    // show.
    log.value_keys = {"heel", "lat", "lon", "sog", "ts"};
    // Samples are 1,000 ms apart, so indexes 1 and 5 stand for 1,000 and 5,000 ms. The second leg
    // has no indexes or times, so it adds neither an event nor a band. The list goes in front
    // because the first "legList" annotation is the one that is read.
    log.annotations.insert(
        log.annotations.begin(),
        {"legList", parse(R"([{"kind":"uw","startIndex":1,"endIndex":5,"label":"L1"},{"kind":"dw"}])")});
  }
  return session;
}

// Both arguments are JSON text. Even the text "null" gives the request a workspace, holding a JSON
// null, and version 2 goes with this form.
VideoWindowRequest workspace_request(std::string_view workspace, std::string_view playback = "null") {
  VideoWindowRequest r;
  r.contract_name = "BrightwakeVideoWindowRequest";
  r.contract_version = 2;
  r.workspace = parse(workspace);
  r.playback = parse(playback);
  // Not read in this form: neither the lanes nor the fleet roles.
  r.associations.push_back({});
  // "boat-1" is hidden by role here, yet its events are expected below, so a change that starts to
  // read the roles in this form fails the test.
  r.fleet_role_scope.assignments.push_back({"boat-1", FleetRole::hidden});
  return r;
}

// The order is kept, so comparing the ids also checks how the events are sorted.
std::vector<std::string> event_ids(const BrightwakeVideoWindowPayload& payload) {
  std::vector<std::string> ids;
  for (const auto& e : payload.events) ids.push_back(e.id);
  return ids;
}

TEST(MediaWorkspace, video_window_form_follows_the_ticked_boats) {
  ResidentSession session = workspace_session();
  // The null workspace is repaired to the defaults, in which no boat is unticked and the timeline
  // switches are on.
  auto all = build_video_window_payload(session, workspace_request("null"));
  ASSERT_TRUE(all.ok()) << all.error().front().message;
  EXPECT_EQ(all->contract_version, 2u);
  EXPECT_EQ(all->fleet_role_revision, 0u);
  EXPECT_TRUE(all->associations.empty());
  // Events go by time first. At 1,000 ms the leg and the tack of "boat-1" precede the legs of the
  // other two boats.
  EXPECT_EQ(event_ids(*all), (std::vector<std::string>{"boat-1|leg|upwind|1000", "boat-1|maneuver|tack|1000",
                                                       "boat-2|leg|upwind|1000", "boat-3|leg|upwind|1000",
                                                       "boat-1|maneuver|gybe|2000", "boat-2|maneuver|tack|3000"}));
  const json::Value& media = *all->media_workspace;
  EXPECT_EQ(member_text(media, "selectedLogIds"), R"(["boat-1","boat-2","boat-3"])");
  EXPECT_EQ(member_text(media, "referenceLogId"), R"("boat-1")");
  EXPECT_EQ(member_text(media, "availableMetricKeys"), R"(["sog"])");  // heel holds only NaN
  // The three logs hold the same leg, but there is one band and not three, while the event list
  // has the leg once for each boat.
  EXPECT_EQ(member_text(media, "legBands"), R"([{"fromTsMs":1000.0,"kind":"uw","label":"L1","toTsMs":5000.0}])");
  EXPECT_EQ(member_text(media, "defaultMetricKeys"), R"(["sog","vmg","heel"])");
  EXPECT_EQ(member_text(media, "activeVideoId"), "null");

  // "boat-1" is unticked and also named as the reference. An unticked boat can't be the reference,
  // so the next ticked one, "boat-2", takes its place. With legs off too, its tack is the one
  // event left.
  auto narrowed = build_video_window_payload(
      session, workspace_request(R"({"contractVersion":2,"boatChoices":{"boat-1":false},"referenceLogId":"boat-1",
                                     "timelineEvents":{"legs":false},
                                     "associations":[{"id":"v","kind":"video","recordedStartTsMs":500,"durationMs":1000}]})",
                                 R"({"cursorTsMs":900})"));
  ASSERT_TRUE(narrowed.ok());
  EXPECT_EQ(event_ids(*narrowed), (std::vector<std::string>{"boat-2|maneuver|tack|3000"}));
  const json::Value& state = *narrowed->media_workspace;
  EXPECT_EQ(member_text(state, "referenceLogId"), R"("boat-2")");
  // The clip runs from 500 to 1,500 ms, so the cursor at 900 is inside it.
  EXPECT_EQ(member_text(state, "activeVideoId"), R"("v")");
  // An unticked boat stays in the list, marked as not selected, so it can be ticked again. The
  // intervals still cover all three logs as well.
  EXPECT_EQ(member_text(state.find("logs")->as_array()[0], "selected"), "false");
  EXPECT_EQ(state.find("intervals")->as_array().size(), 3u);
  EXPECT_EQ(member_text(state.find("media")->as_array()[0], "firstOverlapTsMs"), "500.0");

  // Unticking each boat is allowed. The payload is built without events or leg bands, and the
  // reference is null.
  auto none = build_video_window_payload(
      session, workspace_request(R"({"boatChoices":{"boat-1":false,"boat-2":false,"boat-3":false}})"));
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->events.empty());
  EXPECT_EQ(member_text(*none->media_workspace, "referenceLogId"), "null");
  EXPECT_EQ(member_text(*none->media_workspace, "legBands"), "[]");

  // Building drops a repeated source but leaves a repeated media id to the check.
  auto refused = build_video_window_payload(
      session, workspace_request(R"({"associations":[{"id":"a","kind":"video"},{"id":"a","kind":"audio"}]})"));
  // The message comes from the check that the repaired document goes through before the payload is
  // made.
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().front().code, "video_workspace");
  EXPECT_EQ(refused.error().front().message, "Media identities must be unique.");
}

TEST(MediaWorkspace, each_timeline_switch_hides_only_its_own_kind) {
  ResidentSession session = workspace_session();
  const struct {
    // Only the switches under test are written. The repair turns the missing ones on, so they hide
    // nothing.
    const char* switches;
    // The full list in order, so an event that is hidden by mistake shows up just like one that
    // should have gone.
    std::vector<std::string> events;
  } cases[] = {
      {R"({"gybes":false})",
       {"boat-1|leg|upwind|1000", "boat-1|maneuver|tack|1000", "boat-2|leg|upwind|1000", "boat-3|leg|upwind|1000",
        "boat-2|maneuver|tack|3000"}},
      {R"({"tacks":false})",
       {"boat-1|leg|upwind|1000", "boat-2|leg|upwind|1000", "boat-3|leg|upwind|1000", "boat-1|maneuver|gybe|2000"}},
      {R"({"legs":false,"tacks":false})", {"boat-1|maneuver|gybe|2000"}},
      {R"({"legs":false,"gybes":false})", {"boat-1|maneuver|tack|1000", "boat-2|maneuver|tack|3000"}},
      {R"({"tacks":false,"gybes":false,"starts":true})",
       {"boat-1|leg|upwind|1000", "boat-2|leg|upwind|1000", "boat-3|leg|upwind|1000"}},
  };
  // The session gives no start events, so in the last case "starts" adds nothing and the three
  // legs remain.
  for (const auto& c : cases) {
    const std::string workspace = std::string(R"({"timelineEvents":)") + c.switches + "}";
    auto payload = build_video_window_payload(session, workspace_request(workspace));
    ASSERT_TRUE(payload.ok()) << c.switches;
    EXPECT_EQ(event_ids(*payload), c.events) << c.switches;
  }

  // The switch a maneuver reads is the one of its own type; other maneuver types are never marked.
  const json::Value no_gybes = parse(R"({"timelineEvents":{"gybes":false}})");
  const json::Value no_tacks = parse(R"({"timelineEvents":{"tacks":false}})");
  EXPECT_TRUE(timeline_event_enabled(no_gybes, "maneuver", "tack"));
  EXPECT_FALSE(timeline_event_enabled(no_gybes, "maneuver", "gybe"));
  EXPECT_FALSE(timeline_event_enabled(no_tacks, "maneuver", "tack"));
  EXPECT_TRUE(timeline_event_enabled(no_tacks, "maneuver", "gybe"));
  // "roundup" has no switch of its own and stays off the timeline even though only tacks are
  // switched off here.
  EXPECT_FALSE(timeline_event_enabled(no_tacks, "maneuver", "roundup"));
  // A start has no subtype to look at, and the missing "starts" switch counts as on.
  EXPECT_TRUE(timeline_event_enabled(no_tacks, "start", ""));
}

}  // namespace
}  // namespace bw::core
