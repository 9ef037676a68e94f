// The RaceSense WW/LW finder of VKX logs: races from gun packets, each boat's course, review and save.
#include "brightwake/core/race_cut/racesense_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "brightwake/core/numeric/geodesy.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"
#include "../session/session_fixtures.h"

namespace bw::core {
namespace {

constexpr double kRsT0 = 1'714'550'400'000;  // 2024-05-01 08:00 UTC
// Track positions and the default line ends are built from this latitude, so a track's offset from
// it in metres is also its distance above or below the line.
constexpr double kRsLat = 50.0;
// An east-west start line of about 72 m; the course lies to the north.
constexpr double kRsPortLon = -1.0005;
// The ends lie symmetrically about longitude -1.0, where the tracks run, so a boat meets the line
// halfway along it and not near an end.
constexpr double kRsStbdLon = -0.9995;
// The boat rises 5 m/s from 20 m below the line at the gun to 800 m above it after 164 s, turns and
// comes back down through the line 324 s after the gun.
constexpr double kRsTurnS = 164;
// Follows from the climb: at the turn the boat is at -20 + 5 * 164 = 800 m, the way down takes 800
// / 5 = 160 s, and 164 + 160 = 324. A new speed or turn time in rs_across has to be carried over
// here by hand.
constexpr double kRsFinishS = 324;

// Builds one gun packet in the JSON shape the finder reads, with its time in milliseconds. The
// port end can be moved while the starboard end stays fixed, so a test can pass 0, 0 for an end
// that was not set, or a shifted longitude for a line that disagrees with the other boats.
json::Value rs_gun(double ts, double port_lat = kRsLat, double port_lon = kRsPortLon) {
  json::Object port, stbd, entry;
  port.insert("lat", json::Value(port_lat));
  port.insert("lon", json::Value(port_lon));
  stbd.insert("lat", json::Value(kRsLat));
  stbd.insert("lon", json::Value(kRsStbdLon));
  entry.insert("startTime", json::Value(ts));
  entry.insert("port", json::Value(std::move(port)));
  entry.insert("stbd", json::Value(std::move(stbd)));
  return json::Value(std::move(entry));
}

// Metres north of the line, t seconds after the gun. Both moving legs give 800 m at t = 164, so
// the track has no step there. The boat crosses upwards at t = 4 (-20 + 5 * 4 = 0), and the lower
// bound holds it 100 m below the line from t = 344 on, 20 s after its finish.
double rs_across(double t) {
  if (t < 0) return -20;
  if (t <= kRsTurnS) return -20 + 5 * t;
  return std::max(-100.0, 800 - 5 * (t - kRsTurnS));
}

// A boat at one sample a second from a minute before the first gun to three minutes after the
// finish of the last, sailing the same windward/leeward race after every gun (seconds after kRsT0).
ResidentLog rs_boat(std::uint64_t handle, std::string event, std::vector<double> guns_s, std::vector<json::Value> packets) {
  ResidentLog log;
  log.handle = handle;
  log.log_id = "boat-" + std::to_string(handle);
  // The outer spaces have to be trimmed by the plan: the label expected for handle 1 is "Boat 1".
  log.metadata.team_name = " Boat " + std::to_string(handle) + " ";
  log.metadata.event_name = std::move(event);
  log.metadata.venue_name = "Bay";
  // With no packets the start events stay unset, which gives a log that has a full track but does
  // not count as a boat.
  if (!packets.empty()) {
    json::Object events;
    events.insert("raceSense", json::Value(json::Array(std::move(packets))));
    log.metadata.imported_start_events = json::Value(std::move(events));
  }
  std::vector<double> ts, lat, lon;
  const double m_lat = metres_per_degree_lat(kRsLat);
  // guns_s must be non-empty and ascending, because its first and last entries set the extent of
  // the recording. For guns at 300 and 900 s it runs from 240 to 900 + 324 + 180 = 1404 s, which
  // makes 1165 samples.
  for (double s = guns_s.front() - 60; s <= guns_s.back() + kRsFinishS + 180; s += 1) {
    double gun = guns_s.front();
    // Ends on the latest gun not after s, or on the first gun during the minute before it, where
    // the negative time holds the boat at -20 m. With guns 600 s apart the track jumps from -100 m
    // to -20 m at the second one; both are below the line, so the jump adds no crossing.
    for (double g : guns_s) gun = s >= g ? g : gun;
    ts.push_back(kRsT0 + s * 1000);
    lat.push_back(kRsLat + rs_across(s - gun) / m_lat);
    lon.push_back(-1.0);
  }
  // The length has to be read before the next statement moves ts into its column and leaves the
  // vector without its samples.
  log.length = ts.size();
  log.columns.push_back(testing::resident_column("ts", ColumnKind::core, std::move(ts)));
  log.columns.push_back(testing::resident_column("lat", ColumnKind::core, std::move(lat)));
  log.columns.push_back(testing::resident_column("lon", ColumnKind::core, std::move(lon)));
  // Runs after the last column is added, so that the index is built from all three.
  rebuild_column_index(log);
  return log;
}

void add_rs_log(ResidentSession& session, ResidentLog log) {
  // Copied out first because the log is moved from inside the call below, and C++ does not fix the
  // order in which arguments are evaluated.
  const std::uint64_t handle = log.handle;
  commit_resident_log(session, std::make_shared<const ResidentLog>(std::move(log)), handle + 1);
}

// Two boats of one event whose packets of two guns ten minutes apart arrived 1.5 s apart.
ResidentSession rs_session() {
  ResidentSession session;
  // The two event names differ in case and outer spaces, yet both boats have to land in the same
  // races, so this also checks that names are normalised before grouping.
  add_rs_log(session, rs_boat(1, " Regatta ", {300, 900}, {rs_gun(kRsT0 + 300'000), rs_gun(kRsT0 + 900'000)}));
  add_rs_log(session, rs_boat(2, "regatta", {300, 900}, {rs_gun(kRsT0 + 301'500), rs_gun(kRsT0 + 901'500)}));
  return session;
}

// The experimental options are set even when a test passes none, so each request asks for a
// RaceSense plan. Without a reviewed plan id and selected cuts the request is a preview; with them
// it is a save.
VkxRaceCutPlanRequest rs_request(ExperimentalRaceCutOptions options = {}, std::int32_t starting = 1) {
  VkxRaceCutPlanRequest r;
  r.contract_name = "BrightwakeVkxRaceCutPlanRequest";
  r.contract_version = 1;
  r.reason = " web_vkx_race_cut ";
  r.starting_race_number = starting;
  r.experimental = std::move(options);
  return r;
}

// Turns a result into one comparable string, so a request that wrongly succeeds shows up as "ok"
// against the expected code. A failure is expected to carry at least one error, because front() is
// read directly.
std::string first_code(const Result<VkxRaceCutPlanResult, CoreError>& r) {
  return r ? std::string("ok") : r.error().front().code;
}

TEST(RaceSensePlan, proposes_one_race_per_gun_with_each_boats_lap_and_finish) {
  ResidentSession session = rs_session();
  auto result = plan_vkx_race_cut(session, rs_request());
  // GoogleTest evaluates the streamed message only when the assertion fails, so error() is not
  // called on a successful result.
  ASSERT_TRUE(result) << result.error().front().message;
  // Unlike team and event names, the reason comes back with its spaces.
  EXPECT_EQ(result->reason, " web_vkx_race_cut ");
  EXPECT_EQ(result->counts.boats, 2u);
  EXPECT_EQ(result->counts.complete_race_clusters, 2u);
  // A preview only proposes. Cuts to write appear once a reviewed plan id and a selection are
  // sent.
  EXPECT_TRUE(result->explicit_cuts.empty());
  ASSERT_TRUE(result->experimental_plan);
  const ExperimentalRaceCutPlan& plan = *result->experimental_plan;
  EXPECT_EQ(plan.plan_id.size(), 64u);
  EXPECT_EQ(plan.sources.size(), 2u);
  EXPECT_EQ(plan.limitations.size(), 2u);
  ASSERT_EQ(plan.races.size(), 2u);
  const ExperimentalRace& race = plan.races[0];
  // With an even number of packets the median is the mean of the middle two: (300'000 + 301'500) /
  // 2 = 300'750 ms after kRsT0.
  const double gun = kRsT0 + 300'750;  // the median of the two packets
  EXPECT_EQ(race.gun_ts, gun);
  // The id is the normalised event name, a colon and the gun in whole milliseconds, here
  // "regatta:1714550700750". Cut ids contain it, so a packet that shifts the median also changes
  // the ids of that race's cuts.
  EXPECT_EQ(race.id, "regatta:" + std::to_string(static_cast<std::int64_t>(gun)));
  EXPECT_EQ(race.day_utc, "2024-05-01");
  ASSERT_TRUE(race.start_line);
  // No finish line was supplied in the options, so the start line serves as the finish too.
  EXPECT_EQ(race.finish_line, race.start_line);
  ASSERT_EQ(race.boats.size(), 2u);
  const ExperimentalRaceBoat& boat = race.boats[0];
  EXPECT_EQ(boat.label, "Boat 1");
  EXPECT_EQ(boat.cut_id, "experimental:" + race.id + ":boat-1");
  EXPECT_EQ(boat.status, "supported") << ::testing::PrintToString(boat.review_reasons);
  EXPECT_EQ(boat.laps, 1u);
  ASSERT_TRUE(boat.finish_ts);
  // The track counts from its own gun at 300 s, not from the median at 300.75 s, so the finish is
  // at 624'000 ms. The 1 ms tolerance covers rounding where the crossing time is worked out from
  // positions in degrees.
  EXPECT_NEAR(*boat.finish_ts, kRsT0 + (300 + kRsFinishS) * 1000, 1);
  ASSERT_TRUE(boat.start_crossing_ts);
  // The boat starts 20 m below the line at 5 m/s and reaches it 4 s after 300 s, which is still
  // after the race's gun at 300.75 s.
  EXPECT_NEAR(*boat.start_crossing_ts, kRsT0 + 304'000, 1);
  // The default options add no time after the finish, so the cut ends exactly there.
  EXPECT_EQ(boat.cut_end_ts, boat.finish_ts);
  ASSERT_EQ(boat.visits.size(), 1u);
  EXPECT_EQ(boat.visits[0].kind, "windward_mark_candidate");
  // Compared exactly because the highest point of the track, 800 m at 464 s, falls on a sample.
  EXPECT_EQ(boat.visits[0].ts, kRsT0 + (300 + kRsTurnS) * 1000);
  EXPECT_EQ(boat.alternatives.size(), 1u);
  EXPECT_FALSE(boat.route.empty());
  // Both boats turned at the same place: one shared region.
  ASSERT_EQ(race.rounding_regions.size(), 1u);
  EXPECT_EQ(race.rounding_regions[0].find("boatCount")->as_unsigned(), 2u);
  EXPECT_EQ(boat.evidence.back(), "2 boat(s) share a windward_mark_candidate candidate region on lap 1 (spread 0 m).");

  // The same logs and options give the same plan id; a course option changes it.
  auto again = plan_vkx_race_cut(session, rs_request());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->experimental_plan->plan_id, plan.plan_id);
  // One changed field is enough for a new id. That is what lets a save detect that the plan it
  // refers to was made with other options.
  ExperimentalRaceCutOptions padded;
  padded.post_finish_seconds = 30;
  auto other = plan_vkx_race_cut(session, rs_request(padded));
  ASSERT_TRUE(other);
  EXPECT_NE(other->experimental_plan->plan_id, plan.plan_id);
}

TEST(RaceSensePlan, saves_the_reviewed_cuts_numbered_by_race_position) {
  ResidentSession session = rs_session();
  // The starting number must be the same in the preview and in the save below, since it goes into
  // the plan id.
  auto preview = plan_vkx_race_cut(session, rs_request({}, 5));
  ASSERT_TRUE(preview);
  const ExperimentalRaceCutPlan& plan = *preview->experimental_plan;
  ExperimentalRaceCutOptions save;
  save.reviewed_plan_id = plan.plan_id;
  // Picks one of the four proposed cuts: the second boat of the second race. Different positions
  // in the result would reveal a mix-up of races and boats.
  save.selected_cut_ids = {plan.races[1].boats[1].cut_id};
  auto saved = plan_vkx_race_cut(session, rs_request(save, 5));
  ASSERT_TRUE(saved) << saved.error().front().message;
  // The reviewed id and the selection do not feed into the plan id. If they did, no save could
  // match its own preview.
  EXPECT_EQ(saved->experimental_plan->plan_id, plan.plan_id);
  ASSERT_EQ(saved->explicit_cuts.size(), 1u);
  const VkxExplicitCut& cut = saved->explicit_cuts[0];
  // The number is the starting number plus the race's position in the plan, 5 + 1 = 6. It stays 6
  // although race 1 was not selected, so saving a subset does not renumber the rest.
  EXPECT_EQ(cut.title, "Race 6");
  EXPECT_EQ(cut.race_number, 6);
  EXPECT_EQ(cut.log_id, "boat-2");
  EXPECT_EQ(cut.dataset_id, plan.races[1].id);
  EXPECT_EQ(cut.start_ts, plan.races[1].boats[1].cut_start_ts);
  EXPECT_EQ(cut.end_ts, *plan.races[1].boats[1].cut_end_ts);
  EXPECT_EQ(cut.event_name, "regatta");
  EXPECT_EQ(cut.race_type, "WW/LW");
  EXPECT_TRUE(cut.race_lines.start_port && cut.race_lines.finish_port);
  EXPECT_EQ(cut.race_lines.finish_port->value.kind, "finish_line_end");
  ASSERT_TRUE(cut.metadata && cut.metadata->experimental_provenance);
  const json::Value& provenance = *cut.metadata->experimental_provenance;
  EXPECT_EQ(provenance.find("contractName")->as_string(), "BrightwakeExperimentalRaceCutProvenance");
  EXPECT_EQ(provenance.find("planId")->as_string(), plan.plan_id);
  EXPECT_EQ(provenance.find("source")->find("logId")->as_string(), "boat-2");

  struct Case {
    const char* name;
    // Left empty when the case needs the id of a fresh preview, made with its own starting number.
    std::optional<std::string> reviewed;
    std::vector<std::string> selected;
    std::int32_t starting;
    const char* code;
  };
  const std::string id = plan.plan_id;
  // Built from the race id and log id, which do not contain the race number, so this cut id also
  // holds for the plans below that start from other numbers.
  const std::string cut_id = plan.races[1].boats[0].cut_id;
  const std::vector<Case> refusals = {
      {"stale plan id", std::string(64, '0'), {cut_id}, 5, "experimental_racesense_review_stale"},
      {"empty selection", id, {}, 5, "experimental_selection_invalid"},
      {"unknown cut", id, {"experimental:nothing"}, 5, "experimental_selection_invalid"},
      // Two races from the top of the 32-bit range would number the second past it.
      {"race number past the range", std::nullopt, {cut_id}, std::numeric_limits<std::int32_t>::max(),
       "vkx_race_cut_options_invalid"},
  };
  for (const Case& c : refusals) {
    ExperimentalRaceCutOptions o;
    o.selected_cut_ids = c.selected;
    o.reviewed_plan_id = c.reviewed;
    if (!c.reviewed) {  // the plan id depends on the starting number
      // The preview itself is accepted at this starting number. Sending the fresh id gets the save
      // past the stale-plan check, so the refusal comes from the number: 2'147'483'647 + 1 does
      // not fit.
      auto p = plan_vkx_race_cut(session, rs_request({}, c.starting));
      ASSERT_TRUE(p) << c.name;
      o.reviewed_plan_id = p->experimental_plan->plan_id;
    }
    EXPECT_EQ(first_code(plan_vkx_race_cut(session, rs_request(o, c.starting))), c.code) << c.name;
  }
  ExperimentalRaceCutOptions top;
  // One lower is the largest start that works for two races: the second gets 2'147'483'646 + 1 =
  // 2'147'483'647, the top of the range.
  auto last_preview = plan_vkx_race_cut(session, rs_request({}, std::numeric_limits<std::int32_t>::max() - 1));
  ASSERT_TRUE(last_preview);
  top.reviewed_plan_id = last_preview->experimental_plan->plan_id;
  top.selected_cut_ids = {cut_id};
  auto at_top = plan_vkx_race_cut(session, rs_request(top, std::numeric_limits<std::int32_t>::max() - 1));
  ASSERT_TRUE(at_top) << at_top.error().front().message;
  EXPECT_EQ(at_top->explicit_cuts.at(0).race_number, std::numeric_limits<std::int32_t>::max());
}

TEST(RaceSensePlan, bad_input_gives_a_plan_with_reasons_and_no_line_from_a_sentinel) {
  ResidentSession session;
  // Line ends "not set" arrive as (0, 0); a log without gun packets is no boat.
  add_rs_log(session, rs_boat(1, "regatta", {300}, {rs_gun(kRsT0 + 300'000, 0, 0)}));
  add_rs_log(session, rs_boat(2, "regatta", {300}, {}));
  auto result = plan_vkx_race_cut(session, rs_request());
  ASSERT_TRUE(result) << result.error().front().message;
  // Only the first log counts; the second has a track but no gun packet.
  EXPECT_EQ(result->counts.boats, 1u);
  const ExperimentalRaceCutPlan& plan = *result->experimental_plan;
  ASSERT_EQ(plan.races.size(), 1u);
  // The packet's time is still used when its line is not. One bad end costs the race its geometry,
  // not its gun.
  EXPECT_EQ(plan.races[0].gun_ts, kRsT0 + 300'000);
  EXPECT_FALSE(plan.races[0].start_line);
  EXPECT_FALSE(plan.races[0].finish_line);
  const ExperimentalRaceBoat& boat = plan.races[0].boats.at(0);
  EXPECT_EQ(boat.status, "incomplete");
  EXPECT_EQ(boat.review_reasons,
            std::vector<std::string>{"Missing valid RaceSense start-line or supplied finish-line geometry."});

  // A save of that cut names the boat and its reason.
  ExperimentalRaceCutOptions save;
  save.reviewed_plan_id = plan.plan_id;
  save.selected_cut_ids = {boat.cut_id};
  // The plan id is current and the cut exists, so what refuses the save is the cut's status. The
  // message joins the boat's label and its review reason.
  auto refused = plan_vkx_race_cut(session, rs_request(save));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().front().code, "experimental_cut_needs_review");
  EXPECT_EQ(refused.error().front().message,
            "Boat 1: Missing valid RaceSense start-line or supplied finish-line geometry.");

  // Races that overlap: the next gun ends the first race before its boats can finish.
  ResidentSession overlapping;
  // The second gun comes 200 s into a race that needs 324 s, while the boat is still about 620 m
  // above the line on its way down.
  add_rs_log(overlapping, rs_boat(1, "regatta", {300, 500}, {rs_gun(kRsT0 + 300'000), rs_gun(kRsT0 + 500'000)}));
  auto crowded = plan_vkx_race_cut(overlapping, rs_request());
  ASSERT_TRUE(crowded);
  const ExperimentalRaceBoat& cut_short = crowded->experimental_plan->races.at(0).boats.at(0);
  EXPECT_EQ(cut_short.status, "incomplete");
  // Only the first reason is compared, so the finder may list others after it.
  EXPECT_EQ(cut_short.review_reasons.at(0),
            "No complete WW/LW sequence followed by a downwind finish-line crossing before the next gun or recording "
            "end.");

  // Finding no boats is not an error: the caller gets a plan with an empty race list.
  ResidentSession empty;
  add_rs_log(empty, rs_boat(1, "regatta", {300}, {}));
  auto none = plan_vkx_race_cut(empty, rs_request());
  ASSERT_TRUE(none);
  EXPECT_EQ(none->counts.boats, 0u);
  EXPECT_TRUE(none->experimental_plan->races.empty());
}

TEST(RaceSensePlan, start_lines_that_disagree_turn_supported_cuts_to_review) {
  const std::string disagree = "RaceSense start-line observations disagree by more than 30 m.";
  // Boat 3 stops recording before the second gun, and its packet of that gun moves the port end east.
  for (const double shift_m : {29.9, 30.1}) {
    const bool apart = shift_m > 30;
    ResidentSession session = rs_session();
    // A shift east is a change of longitude, and the metres in a degree of longitude depend on the
    // latitude.
    const double port_lon = kRsPortLon + shift_m / metres_per_degree_lon(kRsLat);
    add_rs_log(session, rs_boat(3, "regatta", {300},
                                {rs_gun(kRsT0 + 300'000), rs_gun(kRsT0 + 900'500, kRsLat, port_lon)}));
    auto preview = plan_vkx_race_cut(session, rs_request());
    ASSERT_TRUE(preview) << preview.error().front().message;
    const ExperimentalRaceCutPlan& plan = *preview->experimental_plan;
    ASSERT_EQ(plan.races.size(), 2u);
    const ExperimentalRace& first = plan.races[0];
    const ExperimentalRace& second = plan.races[1];
    // Boat 3's recording stops at 300 + 324 + 180 = 804 s, but its packet for the second gun still
    // makes it a member of that race.
    ASSERT_EQ(second.boats.size(), 3u);
    // The check is made race by race: all boats of the first race sent the same line, so the shift
    // in the second race leaves them supported.
    for (const ExperimentalRaceBoat& boat : first.boats) EXPECT_EQ(boat.status, "supported") << shift_m;
    // The id passed must belong to a boat of the second race, since the search result is
    // dereferenced directly. The explicit return type hands back a reference into the plan instead
    // of a copy of the boat.
    const auto boat_of = [&](const char* log_id) -> const ExperimentalRaceBoat& {
      return *std::find_if(second.boats.begin(), second.boats.end(),
                           [&](const ExperimentalRaceBoat& b) { return b.log_id == log_id; });
    };
    for (const char* log_id : {"boat-1", "boat-2"}) {
      EXPECT_EQ(boat_of(log_id).status, apart ? "needs_review" : "supported") << shift_m << " " << log_id;
      EXPECT_EQ(boat_of(log_id).review_reasons, apart ? std::vector<std::string>{disagree} : std::vector<std::string>{})
          << shift_m << " " << log_id;
    }
    // A boat without a finish stays incomplete; the reason is still listed.
    const ExperimentalRaceBoat& unfinished = boat_of("boat-3");
    EXPECT_EQ(unfinished.status, "incomplete") << shift_m;
    // The disagreement is expected last, after the reasons that made the boat incomplete. back()
    // must not be called on an empty vector, so emptiness is tested first.
    EXPECT_EQ(!unfinished.review_reasons.empty() && unfinished.review_reasons.back() == disagree, apart) << shift_m;

    ExperimentalRaceCutOptions save;
    save.reviewed_plan_id = plan.plan_id;
    save.selected_cut_ids = {boat_of("boat-1").cut_id};
    // Boat 1 sailed a complete race and sent an unshifted line, yet above 30 m its cut is refused
    // too: the disagreement counts against the whole race, not just the boat that caused it.
    auto saved = plan_vkx_race_cut(session, rs_request(save));
    if (apart) {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().front().code, "experimental_cut_needs_review");
      EXPECT_EQ(saved.error().front().message, "Boat 1: " + disagree);
    } else {
      EXPECT_TRUE(saved) << saved.error().front().message;
    }
    // The race whose lines agree saves either way.
    save.selected_cut_ids = {first.boats[0].cut_id};
    // Status is checked for the selected cuts only, so the same reviewed plan can be saved in part
    // while its other race waits for review.
    EXPECT_TRUE(plan_vkx_race_cut(session, rs_request(save))) << shift_m;
  }
}

TEST(RaceSensePlan, refuses_options_outside_what_the_finder_handles) {
  // Starts each case from the default options and applies one change, so a refusal can only come
  // from that field.
  const auto with = [](auto change) {
    ExperimentalRaceCutOptions o;
    change(o);
    return o;
  };
  // Runs north to south and is 4.9 m long, just under the 5 m minimum.
  const RaceCutLine short_line{{kRsLat, -1.0}, {kRsLat + 4.9 / metres_per_degree_lat(kRsLat), -1.0}};
  struct Case {
    const char* name;
    ExperimentalRaceCutOptions options;
    bool ok;
  };
  // Limits are tested on both sides: 12 laps and 600 s pass, 13 laps and 600.5 s do not.
  // Arrangement names are matched exactly, so a capital letter is enough to refuse one.
  const std::vector<Case> cases = {
      {"defaults", {}, true},
      {"laps 0", with([](auto& o) { o.laps = 0; }), false},
      {"laps 12", with([](auto& o) { o.laps = 12; }), true},
      {"laps 13", with([](auto& o) { o.laps = 13; }), false},
      {"windward Auto", with([](auto& o) { o.windward = "Auto"; }), false},
      {"leeward offset", with([](auto& o) { o.leeward = "offset"; }), false},
      {"padding 600", with([](auto& o) { o.post_finish_seconds = 600; }), true},
      {"padding 600.5", with([](auto& o) { o.post_finish_seconds = 600.5; }), false},
      {"padding NaN", with([](auto& o) { o.post_finish_seconds = std::nan(""); }), false},
      {"finish line under 5 m", with([&](auto& o) { o.finish_line = short_line; }), false},
      {"finish line with a NaN end", with([](auto& o) { o.finish_line = RaceCutLine{{std::nan(""), 0}, {1, 1}}; }), false},
  };
  for (const Case& c : cases) {
    auto checked = check_experimental_options(c.options);
    EXPECT_EQ(static_cast<bool>(checked), c.ok) << c.name;
    if (!checked) {
      EXPECT_EQ(checked.error().front().code, "experimental_racesense_options_invalid") << c.name;
      // All refusals share one code and one message, so a caller cannot tell from them which field
      // was at fault.
      EXPECT_EQ(checked.error().front().message,
                "Choose 1\u201312 laps, a WW/LW arrangement and a valid finish line/padding.");
    }
  }
}

TEST(RaceSensePlan, reads_the_options_defaulted_as_a_whole) {
  // Deliberately left open: each case adds nothing or a comma with its member, and the closing
  // brace is added where the text is read.
  const std::string head = R"({"contractName":"BrightwakeVkxRaceCutPlanRequest","contractVersion":1)";
  struct Case {
    const char* experimental;
    bool reads;
    // An absent or null member leaves the options unset, which differs from {} or [], where they
    // are present and hold their defaults.
    std::optional<ExperimentalRaceCutOptions> expected;
  };
  ExperimentalRaceCutOptions three;
  three.laps = 3;
  ExperimentalRaceCutOptions gate;
  gate.windward = "gate";
  // An array fills the fields by position, laps first and windward second, and a null entry there
  // keeps that field's default. In the object form a null for a named field is refused, as is a
  // fractional lap count.
  const std::vector<Case> cases = {
      {"", true, std::nullopt},
      {R"(,"experimental":null)", true, std::nullopt},
      {R"(,"experimental":{})", true, ExperimentalRaceCutOptions{}},
      {R"(,"experimental":[])", true, ExperimentalRaceCutOptions{}},
      {R"(,"experimental":[3])", true, three},
      {R"(,"experimental":[null,"gate"])", true, gate},
      {R"(,"experimental":{"laps":2.5})", false, std::nullopt},
      {R"(,"experimental":{"windward":null})", false, std::nullopt},
      {R"(,"experimental":{"postFinishSeconds":null})", false, std::nullopt},
  };
  for (const Case& c : cases) {
    auto read = json::read_contract_from_text<VkxRaceCutPlanRequest>(head + c.experimental + "}");
    ASSERT_EQ(static_cast<bool>(read), c.reads) << c.experimental;
    if (read) {
      EXPECT_EQ(read->experimental, c.expected) << c.experimental;
      EXPECT_EQ(read->prestart_minutes, 0);
    }
  }
}

TEST(RaceSensePlan, gun_packets_group_into_races_by_event_and_time) {
  // Each is compared with the last one kept, 2 s counting as the same gun.
  std::vector<RaceSenseGunRecord> records(4);
  records[0].start_time = 3000;
  records[1].start_time = 1000;
  records[2].start_time = 2500;
  records[3].start_time = 3001;
  // In time order, 2500 and 3000 lie 1500 and 2000 ms after 1000 and are dropped, while 3001 lies
  // 2001 ms after it and is kept. Comparing with the previous record instead of the last kept one
  // would drop 3001 as well, being 1 ms after 3000.
  const auto thinned = thin_gun_records(records);
  ASSERT_EQ(thinned.size(), 2u);
  EXPECT_EQ(thinned[0].start_time, 1000);
  EXPECT_EQ(thinned[1].start_time, 3001);

  const auto boat = [](std::string event, std::vector<double> starts) {
    RaceSenseBoat b;
    b.event_key = std::move(event);
    // The records carry no valid line, so the grouping is shown to rest on event and time alone.
    for (double s : starts) b.gun_records.push_back({false, {}, s});
    return b;
  };
  // Within 2 s of the first member joins; 2.5 s after it starts a race even when near the second.
  const auto clusters = cluster_racesense_guns(
      {boat("b", {1000.2}), boat("b", {1001.0}), boat("b", {2200}), boat("b", {3500}), boat("a", {1000})});
  // For event b, 2200 is 1199.8 ms after the first member and joins; 3500 is 2499.8 ms after it
  // and starts a race, although only 1300 ms after 2200. Event a stays apart despite its close
  // time, and comes first although it was passed last.
  ASSERT_EQ(clusters.size(), 3u);
  EXPECT_EQ(clusters[0].event_key, "a");
  EXPECT_EQ(clusters[1].members.size(), 3u);
  // The middle one of 1000.2, 1001 and 2200. A mean would be pulled towards the late packet.
  EXPECT_EQ(clusters[1].gun_ts, 1001);
  EXPECT_EQ(clusters[2].gun_ts, 3500);
}

// The event key lower-cases only ASCII capitals: an accented capital stays as written.
TEST(RaceSensePlan, event_keys_lower_case_only_ascii_letters) {
  ResidentSession session;
  add_rs_log(session, rs_boat(1, " \u00c9T\u00c9 Regatta ", {300}, {rs_gun(kRsT0 + 300'000)}));
  auto result = plan_vkx_race_cut(session, rs_request());
  ASSERT_TRUE(result) << result.error().front().message;
  ASSERT_TRUE(result->experimental_plan);
  ASSERT_EQ(result->experimental_plan->races.size(), 1u);
  const ExperimentalRace& race = result->experimental_plan->races[0];
  // The outer spaces go and the plain T and R become lower case, while both accented capitals are
  // kept.
  EXPECT_EQ(race.event_name, "\u00c9t\u00c9 regatta");
  // rfind with position 0 can match only at the very start, so this tests the prefix and ignores
  // the gun time after the colon.
  EXPECT_EQ(race.id.rfind("\u00c9t\u00c9 regatta:", 0), 0u) << race.id;
}

TEST(RaceSensePlan, proposal_boats_write_their_cut_start_as_cut_start) {
  ExperimentalRaceBoat b;
  b.cut_id = "c";
  b.cut_start_ts = 5;
  // Not a number has no JSON form, so it is expected to be written as null, the same as the lap
  // count that was left unset.
  b.finish_ts = std::nan("");
  EXPECT_EQ(json::to_compact(proposal_boats_to_value({b})),
            R"([{"alternatives":[],"cutId":"c","cutStart":5.0,"finishTs":null,"laps":null,"startCrossingTs":null,)"
            R"("visits":[]}])");
  // A proposal without lines still lists its boats.
  ExperimentalRace race;
  race.id = "r";
  race.gun_ts = 7;
  race.boats = {b};
  const json::Value proposals = race_proposals_to_value({race});
  const json::Value& proposal = proposals.as_array().at(0);
  // find returns a pointer, so the key has to be present with a null value; leaving it out would
  // not pass.
  EXPECT_TRUE(proposal.find("finishLine")->is_null());
  EXPECT_TRUE(proposal.find("startLine")->is_null());
  EXPECT_EQ(proposal.find("boats")->as_array().size(), 1u);
}

TEST(RaceSensePlan, line_crossings_follow_direction_and_skip_equal_times) {
  const RaceCutLine line{{kRsLat, kRsPortLon}, {kRsLat, kRsStbdLon}};
  // Degrees of latitude per metre, so the cases below can give positions in metres north of the
  // line.
  const double d = 1 / metres_per_degree_lat(kRsLat);
  const std::vector<double> lon(4, -1.0);
  struct Case {
    const char* name;
    std::vector<double> ts;
    std::vector<double> north_m;
    bool leaving;
    std::size_t crossings;
  };
  // Each case has four samples, to match lon. Reaching the line counts as the crossing, and the
  // following steps along it, from 0 to 0, do not count again. In the last case the whole step
  // from -5 to 5 happens in no time, so it has no moment to report.
  const std::vector<Case> cases = {
      {"onto the line from below enters", {0, 1000, 2000, 3000}, {-5, 0, 0, 0}, false, 1},
      {"onto the line from above leaves", {0, 1000, 2000, 3000}, {5, 0, 0, 0}, true, 1},
      {"from above does not enter", {0, 1000, 2000, 3000}, {5, -5, -5, -5}, false, 0},
      {"equal times never cross", {0, 1000, 1000, 2000}, {-5, -5, 5, 5}, false, 0},
  };
  for (const Case& c : cases) {
    std::vector<double> lat;
    for (double m : c.north_m) lat.push_back(kRsLat + m * d);
    const BoatTrack track{c.ts, lat, lon};
    EXPECT_EQ(line_crossings_between(track, line, 1, 0, 3000, c.leaving).size(), c.crossings) << c.name;
  }
}

TEST(RaceSensePlan, gun_packets_read_their_line_only_when_both_ends_are_set) {
  struct Case {
    const char* text;
    bool read;
    bool line_valid;
    // Defaults to unset so that cases which do not check the starboard end can leave it out.
    std::optional<std::pair<double, double>> stbd = std::nullopt;  // the starboard end as read
  };
  // The start time decides whether the packet is read at all: missing or given as text, the packet
  // is refused. Faults in the line only clear line_valid, and the packet still counts as a gun.
  const std::vector<Case> cases = {
      {R"({"startTime":1000,"port":{"lat":50,"lon":-1.0005},"stbd":{"lat":50,"lon":-0.9995}})", true, true},
      {R"({"startTime":1000.0,"port":{"lat":50,"lon":-1.0005},"stbd":{"lat":50,"lon":-0.9995}})", true, true},
      {R"({"port":{"lat":50,"lon":-1.0005},"stbd":{"lat":50,"lon":-0.9995}})", false, false},
      {R"({"startTime":"1000","port":{"lat":50,"lon":-1.0005},"stbd":{"lat":50,"lon":-0.9995}})", false, false},
      // One-sided: only the pin pinged.
      {R"({"startTime":1000,"port":{"lat":50,"lon":-1.0005}})", true, false},
      {R"({"startTime":1000,"port":{"lat":50,"lon":-1.0005}})", true, false, std::pair{0.0, 0.0}},
      // A missing coordinate reads as 0 alone; its partner is kept.
      {R"({"startTime":1000,"port":{"lat":50,"lon":-1.0005},"stbd":{"lat":50}})", true, false, std::pair{50.0, 0.0}},
      {R"({"startTime":1000,"port":{"lat":50,"lon":-1.0005},"stbd":{"lon":-0.9995}})", true, false,
       std::pair{0.0, -0.9995}},
      // Ends not set, and ends 3.6 m apart.
      {R"({"startTime":1000,"port":{"lat":0,"lon":0},"stbd":{"lat":50,"lon":-0.9995}})", true, false},
      {R"({"startTime":1000,"port":{"lat":50,"lon":-1.0},"stbd":{"lat":50,"lon":-0.99995}})", true, false},
  };
  for (const Case& c : cases) {
    auto value = json::read_contract_from_text<json::Value>(c.text);
    // A failure here means that the case's own JSON is malformed, which is kept apart from a
    // packet the reader turns down.
    ASSERT_TRUE(value) << c.text;
    const auto record = parse_racesense_gun_record(*value);
    ASSERT_EQ(record.has_value(), c.read) << c.text;
    if (record) {
      EXPECT_EQ(record->start_time, 1000) << c.text;
      EXPECT_EQ(record->line_valid, c.line_valid) << c.text;
      if (c.stbd) {
        EXPECT_EQ(record->line.stbd.lat, c.stbd->first) << c.text;
        EXPECT_EQ(record->line.stbd.lon, c.stbd->second) << c.text;
      }
    }
  }
}

}  // namespace
}  // namespace bw::core
