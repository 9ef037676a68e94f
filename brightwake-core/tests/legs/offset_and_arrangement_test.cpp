// Windward visits, arrangements and course labels, and offset decisions with their relabelled legs.
#include <gtest/gtest.h>

#include <cmath>

#include "brightwake/core/legs/offset_legs.h"
#include "brightwake/core/legs/windward_arrangement.h"

namespace bw::core {
namespace {

// A run holds its kind, its first and last sample, both inclusive, and its number counted from 1,
// so the lone downwind sample at index 5 is run 4. A windward visit is given as the first sample
// of a downwind run after an upwind one, here 2 and 5.
TEST(WindwardArrangement, runs_and_visit_indices_of_a_kind_series) {
  const std::vector<LegRun> runs = leg_runs_from_kinds({1, 1, -1, -1, 1, -1});
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0], (LegRun{"upwind", 0, 1, 1}));
  EXPECT_EQ(runs[3], (LegRun{"downwind", 5, 5, 4}));
  EXPECT_EQ(windward_visit_indices(runs), (std::vector<std::uint64_t>{2, 5}));
  // NaN never equals NaN, so two missing kinds in a row stay two runs instead of merging, which
  // gives three runs for three samples. A finite kind outside the known ones, such as 4, gets an
  // empty name.
  const std::vector<LegRun> odd = leg_runs_from_kinds({NAN, NAN, 4});
  ASSERT_EQ(odd.size(), 3u);
  EXPECT_EQ(odd[0].kind, "prestart");
  EXPECT_EQ(odd[2].kind, "");
}

// Samples lie 30 s apart from t0, so index 2 is 60 s in. The times are built before kinds is moved
// from, because the loop reads its size, and upwindleg is copied once leg_kind holds the values.
PreparedLegLog boat(std::string id, std::vector<double> kinds, double t0, std::string sailing_class = "") {
  PreparedLegLog log;
  log.log_id = std::move(id);
  log.fleet_key = "F";
  log.race_key = "1";
  log.race_type = "ww/lw";
  log.sailing_class = std::move(sailing_class);
  for (std::size_t i = 0; i < kinds.size(); ++i) log.ts.push_back(t0 + 30000.0 * static_cast<double>(i));
  log.leg_kind = std::move(kinds);
  log.upwindleg = log.leg_kind;
  return log;
}

// Keeps one list of runs per log in the order of logs, because arrange hands the two over side by
// side.
std::vector<std::vector<LegRun>> runs_of(const std::vector<PreparedLegLog>& logs) {
  std::vector<std::vector<LegRun>> out;
  for (const auto& l : logs) out.push_back(leg_runs_from_kinds(l.leg_kind));
  return out;
}

std::vector<WindwardVisit> arrange(const std::vector<PreparedLegLog>& logs, std::string_view mode) {
  LegCalculationRequest request;
  request.mark_search_window_ms = 120000;
  return arrange_windward_course(logs, runs_of(logs), mode, request, ResidentSession{});
}

TEST(WindwardArrangement, boats_of_a_race_share_visits_within_the_window) {
  // A rounds at 60 s and 180 s, B at 150 s: B joins the visit A opened, A's second rounding opens another.
  std::vector<PreparedLegLog> logs = {boat("a", {1, 1, -1, -1, 1, 1, -1}, 0), boat("b", {1, 1, -1, -1}, 90000)};
  // B rounds 90 s after A's first rounding, inside the 120 s window, and only 30 s before A's
  // second, yet it belongs to the first visit. Pivots are sample indices, hence 6 for A's rounding
  // at 180 s.
  std::vector<WindwardVisit> visits = arrange(logs, "auto");
  ASSERT_EQ(visits.size(), 2u);
  EXPECT_EQ(visits[0].id, "F:visit:1");
  EXPECT_EQ(visits[0].log_ids, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(visits[0].arrangement, "pending-offset");
  EXPECT_EQ(visits[0].source, "track-offset-search");
  EXPECT_EQ(visits[0].evidence.at(0), "Windward visit 1: track-offset-search; base family ww/lw retained");
  EXPECT_EQ(visits[1].pivots.at("a"), 6u);

  // Mode off settles the visit as a single mark at once, with no search left pending. For the 49er
  // the class decides even in auto.
  visits = arrange(logs, "off");
  EXPECT_EQ(visits[0].arrangement, "single");
  EXPECT_EQ(visits[0].source, "manual");
  std::vector<PreparedLegLog> skiffs = {boat("c", {1, -1}, 0, "49er")};
  EXPECT_EQ(arrange(skiffs, "auto")[0].source, "class-default");

  visits = arrange(logs, "on");
  // The empty list means no decision backs an offset. Mode on still keeps the arrangement but
  // flags the visit as unresolved.
  resolve_pending_offset_visits(visits, {}, "on");
  EXPECT_EQ(visits[0].arrangement, "offset");
  EXPECT_EQ(visits[0].source, "manual-offset-unresolved");
  EXPECT_TRUE(visits[0].unresolved);
}

// Equal arrangements share one suffix and differing ones read as mixed. An offset in the race type
// is dropped from the base, so the label does not name it twice. Loop and reaching start types
// keep their text even with a gate, as does a type without visits.
TEST(WindwardArrangement, course_labels) {
  EXPECT_EQ(windward_course_label("ww/lw", {"single", "single"}), "WW/LW \u00b7 Single mark");
  EXPECT_EQ(windward_course_label("ww/lw offset", {"offset"}), "WW/LW \u00b7 Mark with offset");
  EXPECT_EQ(windward_course_label("outer/inner loop", {"gate"}), "outer/inner loop");
  EXPECT_EQ(windward_course_label("triangle", {"gate", "single"}), "triangle \u00b7 Mixed windward arrangement");
  EXPECT_EQ(windward_course_label("WW/LW Reaching Start", {"gate"}), "WW/LW Reaching Start");
  EXPECT_EQ(windward_course_label("triangle", {}), "triangle");
}

// The windward mark sits at the origin and the offset mark distance_m west of it, so distance_m is
// the length under test. The pivot and the crossings refer to samples 100, 110 and 130 of boat a;
// without ordered the passage has no crossings.
Episode episode(std::string presence, double distance_m, bool ordered) {
  Episode e;
  e.id = "1:100";
  e.race_key = "1";
  e.presence = std::move(presence);
  e.ww_mark = {0, 0, "Detected", 2};
  e.offset_mark = {-distance_m, 0, "Detected", 2};
  Passage p;
  p.log_id = "a";
  p.pivot_index = 100;
  if (ordered) {
    p.start = Crossing{1000, 110, false, 1};
    p.end = Crossing{2000, 130, false, 1};
  }
  e.passages.push_back(p);
  return e;
}

TEST(OffsetLegs, decisions_follow_mode_presence_and_length) {
  struct Case {
    const char* mode;
    const char* presence;
    double distance_m;  // the reference boat is the 7 m unknown class
    bool ordered;
    bool applied;
    const char* reason;
  };
  // The minimum is 3 lengths * 7 m = 21 m and has to be exceeded, so 21 fails and 21.1 passes; a
  // NaN distance fails too. Mode on overrides both the minimum and the lack of evidence. Without
  // ordered crossings auto applies nothing, however long the offset is.
  const std::vector<Case> cases = {
      {"auto", "Offset likely", 17.5, true, false, "at_or_below_minimum_length"},
      {"auto", "Offset likely", 21, true, false, "at_or_below_minimum_length"},  // exactly the minimum
      {"auto", "Offset likely", 21.1, true, true, "included"},
      {"on", "Offset likely", 17.5, true, true, "on_overrode_minimum_length"},
      {"auto", "No offset evidence", 70, true, false, "clear_no_offset_evidence"},
      {"on", "No offset evidence", 70, true, true, "included"},
      {"auto", "Uncertain", 70, true, true, "uncertain_estimate_included"},
      {"auto", "Offset likely", 70, false, false, "ordered_crossings_unavailable"},
      {"auto", "Offset likely", NAN, true, false, "at_or_below_minimum_length"},
      {"on", "Offset likely", NAN, true, true, "on_overrode_minimum_length"},
  };
  for (const Case& c : cases) {
    // Each case needs fresh logs, because an applied offset rewrites the kinds in place. The empty
    // sailing class brings in the 7 m fallback length.
    std::vector<PreparedLegLog> logs = {boat("a", std::vector<double>(1000, 1), 0)};
    std::vector<Episode> episodes = {episode(c.presence, c.distance_m, c.ordered)};
    const std::vector<OffsetDecision> d = classify_offset_evidence(logs, episodes, c.mode, 3);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].applied, c.applied) << c.mode << " " << c.presence << " " << c.distance_m;
    EXPECT_EQ(d[0].reason, c.reason) << c.mode << " " << c.presence << " " << c.distance_m;
    EXPECT_EQ(d[0].episode.applied, c.applied);
    EXPECT_TRUE(d[0].reference_length_fallback);
  }
}

TEST(OffsetLegs, an_applied_offset_relabels_the_leg_and_notes_the_decision) {
  std::vector<PreparedLegLog> logs = {boat("a", std::vector<double>(1000, -1), 0, "J70")};
  std::vector<Episode> episodes = {episode("Offset likely", 70, true)};
  const std::vector<OffsetDecision> d = classify_offset_evidence(logs, episodes, "auto", 3);
  ASSERT_TRUE(d[0].applied);
  // The J70 has a known length, so the note reads 70 / 6.93 = 10.10 lengths and the minimum is
  // 20.79 m.
  EXPECT_EQ(d[0].reference_boat_length_m, 6.93);
  EXPECT_EQ(d[0].episode.evidence.back(),
            "Offset decision mode=auto; distance 70.0 m (10.10 BL); minimum 3.00 BL; reference boat length 6.93 m; "
            "result=included");
  // Samples from the pivot up to the start crossing, 100 to 109, turn upwind, and those from there
  // up to the end crossing, 110 to 129, become the offset leg. That leg is 3 in leg_kind but 2 in
  // upwindleg. Both ends are exclusive, so 130 keeps its downwind kind.
  EXPECT_EQ(logs[0].leg_kind[99], -1);
  EXPECT_EQ(logs[0].leg_kind[100], 1);
  EXPECT_EQ(logs[0].leg_kind[109], 1);
  EXPECT_EQ(logs[0].leg_kind[110], 3);
  EXPECT_EQ(logs[0].upwindleg[110], 2);
  EXPECT_EQ(logs[0].leg_kind[129], 3);
  EXPECT_EQ(logs[0].leg_kind[130], -1);

  const CoreSessionMutationRequest overlay = build_offset_overlay_mutation(1, "a", d);
  ASSERT_TRUE(overlay.wind_annotations.has_value());
  const json::Value& value = overlay.wind_annotations->at(0).value;
  const json::Value& entry = value.find("searches")->as_array().at(0);
  EXPECT_EQ(entry.find("decisionReason")->as_string(), "included");
  EXPECT_EQ(entry.find("passage")->find("pivotIndex")->as_unsigned(), 100u);
  // Boat b has no passage in the decisions, yet its mutation still carries the annotation, with an
  // empty list of searches.
  EXPECT_TRUE(build_offset_overlay_mutation(2, "b", d).wind_annotations->at(0).value.find("searches")->as_array().empty());
}

}  // namespace
}  // namespace bw::core
