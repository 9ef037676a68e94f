// Shared-day legs: physical legs of one track, the matching of legs across boats, the chooser's
// classification, and the shared episodes the leg calculation reports for generated boats.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "../session/mutation_fixtures.h"
#include "../session/session_fixtures.h"
#include "../wind/generated_track.h"
#include "brightwake/core/legs/leg_calculation.h"
#include "brightwake/core/legs/shared_day/physical_legs.h"
#include "brightwake/core/legs/shared_day/shared_day_chooser.h"
#include "brightwake/core/legs/shared_day/shared_day_matching.h"
#include "brightwake/core/legs/shared_day_state.h"
#include "brightwake/core/numeric/geodesy.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

using testing::load_session;
using testing::session_log;

// Builds small synthetic boat tracks on a plane in metres and checks what each stage of the
// shared-day code makes of them. Tracks go from sail through track_session into a loaded session,
// where detect runs the detector on a single log. The pairing and chooser tests skip that path and
// fill in legs and episodes by hand, so that times and distances are exact. The last tests run
// calculate_legs over whole sessions, where a repeated call reuses earlier detections, so the
// order of calls matters. Sample ranges are half-open: an end index is one past the last sample.
constexpr double kLat0 = 43.0;
constexpr double kLon0 = 5.0;

// t is in milliseconds; x and y are metres east and north of the reference point, because
// track_session turns x into longitude and y into latitude.
struct DaySample {
  double t;
  double x;
  double y;
};

// One sample a second moving (vx, vy) metres per second from the last sample.
void sail(std::vector<DaySample>& track, int seconds, double vx, double vy) {
  for (int s = 0; s < seconds; ++s) {
    // An empty track begins one step away from the origin at 1e12 ms, so 300 seconds at 2 m/s give
    // y = 2 to 600 at samples 0 to 299. The last sample is copied because push_back may move the
    // storage it came from.
    const DaySample last = track.empty() ? DaySample{1e12 - 1000, 0, 0} : track.back();
    track.push_back({last.t + 1000, last.x + vx, last.y + vy});
  }
}

// Every track becomes one log whose positions sit on the plane around (kLat0, kLon0).
ResidentSession track_session(const std::vector<std::vector<DaySample>>& tracks) {
  std::vector<std::string> fixtures;
  for (std::size_t b = 0; b < tracks.size(); ++b) {
    // Each log gets as many rows as its track has samples, so that the columns written below fit
    // it row for row.
    fixtures.push_back(session_log("boat" + std::to_string(b), tracks[b].size()));
  }
  ResidentSession session = load_session(fixtures);
  const MetresPerDegree scale = metres_per_degree(kLat0);
  for (std::size_t b = 0; b < tracks.size(); ++b) {
    std::vector<double> ts, lat, lon, x, y;
    for (const DaySample& s : tracks[b]) {
      ts.push_back(s.t);
      x.push_back(s.x);
      y.push_back(s.y);
      // A y of NAN stands for a lost position: it spoils both the latitude and the y column, while
      // time, longitude and x stay valid.
      lat.push_back(std::isfinite(s.y) ? kLat0 + s.y / scale.lat : NAN);
      lon.push_back(kLon0 + s.x / scale.lon);
    }
    const std::uint64_t handle = session.log_order[b];
    testing::set_core_values(session, handle, "ts", ts);
    testing::set_core_values(session, handle, "lat", lat);
    testing::set_core_values(session, handle, "lon", lon);
    testing::set_core_values(session, handle, "x", x);
    testing::set_core_values(session, handle, "y", y);
    // Without a race type the log takes part in the shared day; a race log would be left out.
    session.mutable_log_for_handle(handle)->metadata.race_type.clear();
  }
  return session;
}

// With the default wind from the north, growing y is upwind and falling y is downwind.
SharedDayDetection detect(const std::vector<DaySample>& track, double wind_deg = 0) {
  ResidentSession session = track_session({track});
  return detect_physical_legs(*session.log_for_handle(session.log_order[0]), wind_deg, 200);
}

// Keeps the detector's order, so one comparison checks the number, the kind and the sequence of
// the stretches.
std::vector<std::string> reasons(const SharedDayDetection& d) {
  std::vector<std::string> out;
  for (const UnclassifiedStretch& s : d.unclassified) out.push_back(s.reason);
  return out;
}

TEST(PhysicalLegs, cuts_a_track_at_confirmed_reversals_and_recording_breaks) {
  std::vector<DaySample> up_down;
  sail(up_down, 300, 0, 2);
  // y peaks at 600 m at sample 299 and is back at 0 at sample 599, so the way back is long enough
  // to confirm the turn.
  sail(up_down, 300, 0, -2);
  const SharedDayDetection d = detect(up_down);
  ASSERT_EQ(d.physical_legs.size(), 2u);
  const PhysicalLeg& up = d.physical_legs[0];
  EXPECT_EQ(up.kind, "Upwind");
  EXPECT_EQ(up.start_index, 0u);
  EXPECT_EQ(up.end_index, 300u);  // ends at the extreme sample
  // The recording starts and stops in mid-leg, which makes the outer ends partial. The turn
  // between them is a true end for the first leg and a true start for the second.
  EXPECT_TRUE(up.partial_start);
  EXPECT_FALSE(up.partial_end);
  EXPECT_EQ(up.boundary_reason, "confirmed_reversal");
  // The id holds the exact bits of both times, so finding the same leg again gives the same id,
  // and moving either end gives another.
  EXPECT_EQ(up.id, "day:5:boat0:" + time_bits_hex(up.start_ts_ms) + ":Upwind:" + time_bits_hex(up.end_ts_ms));
  const PhysicalLeg& down = d.physical_legs[1];
  EXPECT_EQ(down.kind, "Downwind");
  EXPECT_EQ(down.start_index, 300u);
  EXPECT_FALSE(down.partial_start);
  EXPECT_TRUE(down.partial_end);
  EXPECT_EQ(down.boundary_reason, "recording_end");
  EXPECT_EQ(d.samples_inspected, 600u);
  ASSERT_EQ(d.recording.size(), 1u);

  // The same track with the wind from the south is sailed downwind first.
  EXPECT_EQ(detect(up_down, 180).physical_legs.at(0).kind, "Downwind");

  for (const auto& [gap_s, legs] : {std::pair{15, 2u}, {10, 1u}}) {
    std::vector<DaySample> gap;
    sail(gap, 400, 0, 2);
    // Samples 199 and 200 are already 1 s apart, so adding gap_s - 1 makes the step exactly 15 s,
    // which breaks the track, or 10 s, which does not.
    for (std::size_t i = 200; i < gap.size(); ++i) gap[i].t += (gap_s - 1) * 1000.0;
    const SharedDayDetection g = detect(gap);
    ASSERT_EQ(g.physical_legs.size(), legs) << gap_s;
    if (legs == 2) {
      EXPECT_EQ(g.physical_legs[0].boundary_reason, "continuity_break");
      EXPECT_EQ(g.physical_legs[1].start_index, 200u);
      EXPECT_EQ(g.recording.size(), 2u);
    }
  }

  std::vector<DaySample> backwards;
  sail(backwards, 400, 0, 2);
  // Time falls from 199 s to 195 s after the start at sample 200. A step backwards splits the
  // track just as a long gap does.
  for (std::size_t i = 200; i < backwards.size(); ++i) backwards[i].t -= 5000;
  EXPECT_EQ(detect(backwards).physical_legs.at(0).boundary_reason, "continuity_break");
}

TEST(PhysicalLegs, stationary_starts_invalid_samples_and_short_stretches_stay_unclassified) {
  std::vector<DaySample> standing;
  sail(standing, 120, 0, 0);
  sail(standing, 200, 0, 2);
  const SharedDayDetection s = detect(standing);
  ASSERT_EQ(s.physical_legs.size(), 1u);
  EXPECT_EQ(s.physical_legs[0].start_index, 119u);  // the last standing sample
  ASSERT_EQ(s.unclassified.size(), 1u);
  // The stretch covers samples 0 to 118. Sample 119 belongs to the leg, so the two ranges meet
  // without sharing a sample.
  EXPECT_EQ(s.unclassified[0], (UnclassifiedStretch{0, 119, "stationary_prefix"}));

  std::vector<DaySample> holes;
  sail(holes, 220, 0, 2);
  holes[150].y = NAN;
  holes[151].y = NAN;
  const SharedDayDetection h = detect(holes);
  // Each invalid sample gives a stretch of its own, even when two lie side by side.
  EXPECT_EQ(reasons(h), (std::vector<std::string>{"invalid_position_or_timestamp", "invalid_position_or_timestamp",
                                                  "insufficient_progress"}));
  EXPECT_EQ(h.unclassified[0], (UnclassifiedStretch{150, 151, "invalid_position_or_timestamp"}));
  // The 68 samples after the hole span 134 m, too little for a leg, while the 150 before it span
  // 298 m and form one. The hole is not bridged, or the two parts would make a single leg.
  EXPECT_EQ(h.unclassified[2], (UnclassifiedStretch{152, 220, "insufficient_progress"}));
  ASSERT_EQ(h.physical_legs.size(), 1u);
  EXPECT_EQ(h.physical_legs[0].end_index, 150u);

  // Falling back 240 m within 8 s and then stepping forward again keeps the leg.
  std::vector<DaySample> setback;
  // y reaches 400 m at sample 199, drops to 160 m at sample 207 and climbs to 560 m at the end, so
  // the first peak is passed again later.
  sail(setback, 200, 0, 2);
  sail(setback, 8, 0, -30);
  sail(setback, 200, 0, 2);
  EXPECT_EQ(detect(setback).physical_legs.size(), 1u);
}

// Takes times in seconds and the ends as start x, start y, end x, end y. Sample indices and
// partial flags keep their defaults, so a test that depends on them sets them afterwards.
PhysicalLeg leg(std::string log, std::string kind, double t0_s, double t1_s, std::array<double, 4> ends) {
  PhysicalLeg l;
  // The id must be built before log is moved from on the next line.
  l.id = log + ":" + std::to_string(t0_s);
  l.log_id = std::move(log);
  l.kind = std::move(kind);
  l.start_ts_ms = t0_s * 1000;
  l.end_ts_ms = t1_s * 1000;
  l.start_x = ends[0];
  l.start_y = ends[1];
  l.end_x = ends[2];
  l.end_y = ends[3];
  return l;
}

TEST(SharedDayMatching, pairs_legs_sailed_together) {
  const PhysicalLeg a = leg("a", "Upwind", 0, 600, {0, 0, 0, 1500});
  struct Case {
    const char* name;
    PhysicalLeg b;
    bool match;
  };
  // Each refused case spoils one condition of a pair that would otherwise match. In the 11 s case,
  // for example, b starts at 589 s and a ends at 600 s.
  const std::vector<Case> cases = {
      {"close ends, 90 s and 100 s apart", leg("b", "Upwind", 90, 700, {100, 0, 300, 1500}), true},
      {"ends 600 m apart", leg("b", "Upwind", 90, 700, {100, 0, 600, 1500}), false},
      {"other kind", leg("b", "Downwind", 0, 600, {0, 0, 0, 1500}), false},
      {"same log", leg("a", "Upwind", 0, 600, {0, 0, 0, 1500}), false},
      {"overlap of 11 s", leg("b", "Upwind", 589, 1200, {0, 0, 0, 1500}), false},
      {"opposite direction", leg("b", "Upwind", 0, 600, {0, 1500, 0, 0}), false},
  };
  for (const Case& c : cases) {
    // The match depends on the order of its arguments, as the contained leg below shows, so a pair
    // counts when either order matches.
    EXPECT_EQ(physical_legs_match(a, c.b) || physical_legs_match(c.b, a), c.match) << c.name;
  }
  // A 5-minute leg in the middle of a 20-minute one, ends far apart: the long one contains it.
  const PhysicalLeg long_leg = leg("a", "Upwind", 0, 1200, {0, 0, 0, 4000});
  // At an even pace the long leg is at 4000 * 450 / 1200 = 1500 m when the short one starts and at
  // 2500 m when it ends, so the boats are side by side although their leg ends lie 1500 m apart.
  const PhysicalLeg short_leg = leg("b", "Upwind", 450, 750, {0, 1500, 0, 2500});
  // The contained leg has to be the first argument; the other way round there is no match.
  EXPECT_TRUE(physical_legs_match(short_leg, long_leg));
  EXPECT_FALSE(physical_legs_match(long_leg, short_leg));

  // Tight, whole, simultaneous previous legs that end 600 m apart make the pair disagree.
  std::vector<PhysicalLeg> legs = {leg("a", "Downwind", 0, 600, {0, 1500, 0, 0}),
                                   leg("b", "Downwind", 0, 600, {0, 1500, 600, 0}),
                                   leg("a", "Upwind", 605, 1200, {0, 0, 0, 1500}),
                                   leg("b", "Upwind", 605, 1200, {0, 0, 0, 1500})};
  // Legs 2 and 3 coincide exactly, so the answer rests on the downwind legs before them. The links
  // are worked out again for each check because the legs change in between.
  EXPECT_FALSE(neighbouring_physical_legs_agree(2, 3, legs, link_physical_legs(legs)));
  legs[1].end_x = 0;
  EXPECT_TRUE(neighbouring_physical_legs_agree(2, 3, legs, link_physical_legs(legs)));
  legs[1].end_x = 600;
  legs[1].partial_end = true;  // a neighbour cut by a break says nothing
  EXPECT_TRUE(neighbouring_physical_legs_agree(2, 3, legs, link_physical_legs(legs)));

  // Support counts other logs of similar duration and timing; the best-supported leg seeds first.
  const std::vector<PhysicalLeg> trio = {a, leg("b", "Upwind", 30, 620, {0, 0, 0, 1500}),
                                         leg("c", "Upwind", 0, 1000, {0, 0, 0, 1500})};
  // Leg b lasts 590 s against 600 s and its ends are 30 s and 20 s off, so it counts. Leg c starts
  // together with a but lasts 1000 s, so it does not, although it is among the candidates.
  EXPECT_EQ(physical_leg_support(trio[0], trio, {1, 2}), 1u);
  const std::vector<std::uint64_t> supports = {1, 1, 0};
  const std::vector<std::vector<std::size_t>> matched = {{1, 2}, {0}, {0}};
  // Legs 0 and 1 have equal support, so something else must decide; leg 0 has two matches against
  // one and starts 30 s earlier.
  EXPECT_TRUE(physical_leg_order(0, 1, trio, supports, matched));
  // Support comes before start time: leg 1 goes first although leg 2 starts 30 s earlier.
  EXPECT_TRUE(physical_leg_order(1, 2, trio, supports, matched));
}

TEST(SharedDayMatching, membership_is_partial_unless_it_covers_a_whole_leg) {
  std::vector<DaySample> track;
  sail(track, 300, 0, 2);
  ResidentSession session = track_session({track});
  const ResidentLog& log = *session.log_for_handle(session.log_order[0]);
  // The leg's own times are far from the track's, which begin at 1e12 ms, so the checks below show
  // that a membership takes its times from the log's samples.
  PhysicalLeg whole_leg = leg("boat0", "Upwind", 0, 299, {0, 0, 0, 600});
  whole_leg.start_index = 10;
  whole_leg.end_index = 200;
  const EpisodeMembership m = episode_membership(whole_leg, 10, 200, log);
  EXPECT_FALSE(m.partial);
  EXPECT_EQ(m.start_ts_ms, track[10].t);
  // The end index 200 is exclusive, so the end time is that of sample 199.
  EXPECT_EQ(m.end_ts_ms, track[199].t);
  // Leaving out a single sample at the start is enough to make the membership partial.
  EXPECT_TRUE(episode_membership(whole_leg, 11, 200, log).partial);
  whole_leg.partial_start = true;
  // Full coverage of a leg that was itself cut off is still partial.
  EXPECT_TRUE(episode_membership(whole_leg, 10, 200, log).partial);
}

// Makes one membership per span, for boat0, boat1 and so on. Only the first takes leg_id, so two
// episodes given the same leg_id share a physical leg of boat0; the other leg ids are unique to
// the episode.
SharedDayEpisode day_episode(std::string id, std::vector<std::array<double, 2>> spans, std::string leg_id = "L") {
  SharedDayEpisode e;
  e.id = id;
  e.kind = "Upwind";
  // The inverted infinite range lets the first span set both ends through min and max.
  e.coverage_start_ts_ms = INFINITY;
  e.coverage_end_ts_ms = -INFINITY;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    EpisodeMembership m;
    m.log_id = "boat" + std::to_string(i);
    m.physical_leg_id = i == 0 ? leg_id : id + std::to_string(i);
    m.start_ts_ms = spans[i][0];
    m.end_ts_ms = spans[i][1];
    e.coverage_start_ts_ms = std::min(e.coverage_start_ts_ms, m.start_ts_ms);
    e.coverage_end_ts_ms = std::max(e.coverage_end_ts_ms, m.end_ts_ms);
    e.memberships.push_back(m);
  }
  e.participant_count = spans.size();
  return e;
}

std::string category_of(const SharedDayChooser& c, const std::string& id) {
  for (const ChooserEntry& e : c.entries) {
    if (e.id == id) return e.category;
  }
  // An id without an entry gives a word that is no category, so a failed check shows the cause.
  return "missing";
}

TEST(SharedDayChooser, classifies_episodes_and_lays_out_the_boats) {
  ResidentSession session = load_session({session_log("boat0", 10), session_log("boat1", 10)});
  // With neither a team name nor a boat number the lane falls back to the log id. A team name of
  // blanks counts as none, so the other boat is named after its number.
  session.mutable_log_for_handle(session.log_order[0])->metadata.team_name.clear();
  session.mutable_log_for_handle(session.log_order[0])->metadata.boat_number.reset();
  session.mutable_log_for_handle(session.log_order[1])->metadata.boat_number = 7;
  session.mutable_log_for_handle(session.log_order[1])->metadata.team_name = "  ";
  // Two minutes together are short and three are sustained. The pair lasts 100 s, which would be
  // short too, but its leg G is also in the larger group episode around the same time, so it is a
  // portion of that one.
  const std::vector<SharedDayEpisode> episodes = {
      day_episode("solo", {{0, 500000}}),
      day_episode("short", {{0, 120000}, {0, 120000}}, "S"),
      day_episode("sustained", {{0, 180000}, {0, 180000}}, "T"),
      day_episode("group", {{1000000, 1400000}, {1000000, 1400000}, {1000000, 1400000}}, "G"),
      day_episode("pair", {{1100000, 1200000}, {1100000, 1200000}}, "G"),
  };
  std::map<std::string, SharedDayDetection> detections;
  // The two spans overlap from 4000 to 5000 ms and must come out as one.
  detections["boat0"].recording = {{0, 5000}, {4000, 8000}};
  detections["boat0"].unclassified = {{2, 4, "insufficient_progress"}, {9, 10, "insufficient_progress"}};
  // A boat without any recording still gets a lane, because its log is in the session.
  detections["boat1"].recording = {};
  detections["closed"].recording = {{0, 1}};
  const SharedDayChooser c = choose_shared_day(session, episodes, detections);
  EXPECT_EQ(category_of(c, "solo"), "solo");
  EXPECT_EQ(category_of(c, "short"), "short_shared");
  EXPECT_EQ(category_of(c, "sustained"), "sustained_shared");
  EXPECT_EQ(category_of(c, "group"), "sustained_shared");
  EXPECT_EQ(category_of(c, "pair"), "shared_portion");
  ASSERT_EQ(c.boats.size(), 2u);  // the closed log has no lane
  EXPECT_EQ(c.boats[0].name, "boat0");
  EXPECT_EQ(c.boats[1].name, "Boat 7");
  EXPECT_EQ(c.boats[0].recording, (std::vector<SharedDayTimeSpan>{{0, 8000}}));
  // Fixture times are 1000 ms a row: rows 2..3 lie inside the recording, row 9 outside it.
  EXPECT_EQ(c.boats[0].unclassified, (std::vector<SharedDayTimeSpan>{{2000, 3000}}));
  EXPECT_EQ(c.start_ts_ms, 0);
  // The range comes from the recordings; the episodes run on to 1400000 ms and do not stretch it.
  EXPECT_EQ(c.end_ts_ms, 8000);
  EXPECT_EQ(c.activity_order.size(), episodes.size() + 1);
  // The solo episode is not shared, which leaves four of the five.
  EXPECT_EQ(c.shared_order.size(), 4u);
  EXPECT_EQ(c.entries.front().start_ts_ms, 0);

  const SharedDayChooser empty = choose_shared_day(session, {}, {});
  EXPECT_FALSE(empty.start_ts_ms.has_value());

}

// The default wind of 220 degrees suits the generated track, whose first leg is upwind under it.
// Tests with tracks made by sail set the wind to 0.
LegCalculationRequest shared_day_request() {
  LegCalculationRequest r;
  r.contract_name = std::string(kLegCalculationRequestContractName);
  r.contract_version = kLegCalculationRequestContractVersion;
  r.reason = "day";
  r.shared_day_legs = true;
  r.wind_deg = 220;
  return r;
}

TEST(SharedDayLegs, two_generated_boats_offset_in_time_share_one_episode) {
  // Nine minutes of the generator's first (upwind) leg.
  const auto track = testing::generate_track(0.15, 1);
  if (!track) GTEST_SKIP() << "python3 or the log generator is not available";
  const std::size_t n = track->ts.size();
  ResidentSession session = load_session({session_log("alpha", n), session_log("bravo", n)});
  for (std::size_t b = 0; b < 2; ++b) {
    const double shift_ms = 60000.0 * static_cast<double>(b);
    // Each boat shifts a fresh copy of the times, so bravo follows the very same path exactly 60 s
    // behind alpha.
    std::vector<double> ts = track->ts;
    for (double& t : ts) t += shift_ms;
    const std::uint64_t handle = session.log_order[b];
    testing::set_core_values(session, handle, "ts", ts);
    testing::set_core_values(session, handle, "lat", track->lat);
    testing::set_core_values(session, handle, "lon", track->lon);
    testing::set_core_values(session, handle, "x", track->x);
    testing::set_core_values(session, handle, "y", track->y);
    session.mutable_log_for_handle(handle)->metadata.race_type.clear();
  }

  auto r = calculate_legs(session, shared_day_request());
  ASSERT_TRUE(r.ok()) << r.error().front().message;
  ASSERT_TRUE(r->shared_day_legs.has_value());
  const SharedDayLegs& day = *r->shared_day_legs;
  std::vector<const SharedDayEpisode*> shared;
  // Stretches sailed by one boat may form episodes of their own, so they are filtered out before
  // counting.
  for (const SharedDayEpisode& e : day.episodes) {
    if (e.participant_count >= 2) shared.push_back(&e);
  }
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0]->participant_count, 2u);
  ASSERT_EQ(shared[0]->memberships.size(), 2u);
  EXPECT_EQ(shared[0]->memberships[0].log_id, "alpha");
  EXPECT_EQ(shared[0]->memberships[1].log_id, "bravo");
  EXPECT_EQ(shared[0]->kind, "Upwind");
  EXPECT_EQ(day.chooser.shared_order, std::vector<std::string>{shared[0]->id});
  // The first run has nothing to reuse and reads all n samples of both logs.
  EXPECT_EQ(day.cache_hits, 0u);
  EXPECT_EQ(day.samples_inspected, 2 * n);

  // Both logs take their legs from the shared day and get no mutations.
  ASSERT_EQ(r->outputs.size(), 2u);
  EXPECT_EQ(r->outputs[0].source_mode, "shared_day");
  EXPECT_EQ(r->outputs[0].legs.at(0).kind, "Upwind");
  EXPECT_FALSE(r->mutation_batch.has_value());
  EXPECT_EQ(r->column_sources_unchanged_log_ids, (std::vector<std::string>{"alpha", "bravo"}));
  EXPECT_NE(std::find(r->revisions.changed.begin(), r->revisions.changed.end(), "derivedRevision"),
            r->revisions.changed.end());
  const std::string written = json::write_contract_compact(*r);
  EXPECT_NE(written.find("\"sharedDayLegs\":{\"configVersion\":1,"), std::string::npos);
  auto read_back = json::read_contract_from_text<SharedDayLegs>(json::write_contract_compact(day));
  ASSERT_TRUE(read_back.ok()) << read_back.error();
  EXPECT_EQ(*read_back, day);
  // A stretch is written as an array of exactly start, end and reason, so one without the reason
  // is refused.
  EXPECT_FALSE(json::read_contract_from_text<UnclassifiedStretch>(R"([1,2])").ok());
  EXPECT_EQ(json::read_contract_from_text<UnclassifiedStretch>(R"([1,2,"x"])").value(), (UnclassifiedStretch{1, 2, "x"}));
  EXPECT_EQ(json::write_contract_compact(UnclassifiedStretch{10, 20, "insufficient_progress"}),
            R"([10,20,"insufficient_progress"])");

  // Unchanged sources: every detection is reused and nothing changes.
  auto again = calculate_legs(session, shared_day_request());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->shared_day_legs->cache_hits, 2u);
  EXPECT_EQ(again->shared_day_legs->samples_inspected, 0u);
  EXPECT_TRUE(again->column_sources_unchanged_log_ids.empty());
  EXPECT_TRUE(again->revisions.changed.empty());

  // Another wind direction changes every fingerprint.
  LegCalculationRequest turned = shared_day_request();
  // One degree is enough; no detection made for 220 may be reused.
  turned.wind_deg = 221;
  auto detected = calculate_legs(session, turned);
  ASSERT_TRUE(detected.ok());
  EXPECT_EQ(detected->shared_day_legs->cache_hits, 0u);
}

TEST(SharedDayLegs, a_much_longer_matched_leg_joins_with_the_seeds_time_only) {
  // Boat 0 sails 10 minutes up the middle of boat 1's 20-minute upwind leg.
  std::vector<DaySample> inner, outer;
  sail(outer, 1200, 0, 2);
  // The inner boat copies samples 300 to 899 with their times and positions, so it sails exactly
  // alongside the outer one.
  for (std::size_t i = 300; i < 900; ++i) inner.push_back(outer[i]);
  ResidentSession session = track_session({inner, outer});
  LegCalculationRequest request = shared_day_request();
  request.wind_deg = 0;
  auto r = calculate_legs(session, request);
  ASSERT_TRUE(r.ok()) << r.error().front().message;
  const std::vector<SharedDayEpisode>& episodes = r->shared_day_legs->episodes;
  ASSERT_EQ(episodes.size(), 3u);
  const SharedDayEpisode& shared = episodes[1];
  ASSERT_EQ(shared.participant_count, 2u);
  EXPECT_EQ(shared.memberships[1].log_id, "boat1");
  // Indices count within each log: the inner boat's first sample is sample 300 of boat 1. The
  // episodes before and after meet this range at 300 and 900, leaving no gap or overlap.
  EXPECT_EQ(shared.memberships[1].start_index, 300u);
  EXPECT_EQ(shared.memberships[1].end_index, 900u);
  EXPECT_TRUE(shared.memberships[1].partial);
  // The rest of boat 1's leg before and after: one-boat episodes.
  EXPECT_EQ(episodes[0].participant_count, 1u);
  EXPECT_EQ(episodes[0].memberships[0].end_index, 300u);
  EXPECT_EQ(episodes[2].memberships[0].start_index, 900u);
  EXPECT_EQ(r->shared_day_legs->chooser.entries.size(), 3u);
  EXPECT_EQ(category_of(r->shared_day_legs->chooser, shared.id), "sustained_shared");
}

TEST(SharedDayLegs, race_logs_take_no_part_and_missing_columns_refuse) {
  std::vector<DaySample> track;
  sail(track, 300, 0, 2);
  // Both boats sail the same track, so they would share an episode if both took part; a
  // participant count of one shows that boat1 does not.
  ResidentSession session = track_session({track, track});
  // Case and surrounding blanks do not matter: this still reads as no race type.
  session.mutable_log_for_handle(session.log_order[0])->metadata.race_type = " NONE  ";
  session.mutable_log_for_handle(session.log_order[1])->metadata.race_type = "ww/lw";
  LegCalculationRequest request = shared_day_request();
  request.wind_deg = 0;
  request.log_handles = {session.log_order[0]};
  auto r = calculate_legs(session, request);
  ASSERT_TRUE(r.ok()) << r.error().front().message;
  EXPECT_EQ(r->shared_day_legs->detections.size(), 1u);
  EXPECT_TRUE(r->shared_day_legs->detections.contains("boat0"));
  ASSERT_EQ(r->shared_day_legs->episodes.size(), 1u);
  EXPECT_EQ(r->shared_day_legs->episodes[0].participant_count, 1u);
  EXPECT_EQ(r->shared_day_legs->episodes[0].id.rfind("day:5:boat0:", 0), 0u);

  ResidentLog* log = session.mutable_log_for_handle(session.log_order[0]);
  std::erase_if(log->columns, [](const ResidentColumn& c) { return c.key == "lat"; });
  // Erasing a column shifts those behind it, so the index has to be rebuilt before anything looks
  // up a column by key.
  rebuild_column_index(*log);
  // Taken after the column is removed, so the comparison at the end covers the refused call alone:
  // a failure must leave the revisions as they were.
  const RevisionSnapshot before = session.revisions;
  auto refused = calculate_legs(session, request);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().at(0).code, "day_leg_detection_failed");
  EXPECT_EQ(refused.error().at(0).message, "boat0: missing canonical lat");
  EXPECT_EQ(session.revisions, before);
}

}  // namespace
}  // namespace bw::core
