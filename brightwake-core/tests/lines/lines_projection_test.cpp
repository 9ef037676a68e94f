// The Lines projection: merging reports of one line end, selection rows, paging and pair statuses.
#include "brightwake/core/lines/lines_projection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <tuple>

#include "line_fixtures.h"

namespace bw::core {
namespace {

using namespace line_fixtures;

constexpr double kProjectionT0 = 1'700'000'000'000;  // a UTC day's middle is irrelevant; only differences count

RaceFileLinesResolution persisted(LineSelection selection) { return {std::move(selection), "persisted", std::nullopt}; }

LinesQuery all_history(std::uint64_t page_size = 200) { return lines_query({}, page_size, true); }

TEST(LinesProjection, merges_reports_of_one_line_end_around_its_first_member) {
  LineObservation a = imported("dev-a", "start_line_end", "port", kProjectionT0);
  LineObservation b = imported("dev-b", "start_line_end", "port", kProjectionT0 + 4000, 50.0000005, -1.0);
  b.provider = "vtk";
  LineObservation far = imported("dev-c", "start_line_end", "port", kProjectionT0 + 15'000);
  auto projection = build_lines_projection({a, b, far}, all_history(), persisted(empty_line_selection()), false);
  ASSERT_TRUE(projection) << projection.error().message;
  ASSERT_EQ(projection->rows.size(), 2u);
  EXPECT_EQ(projection->candidate_count, 3u);
  const LinesProjectionRow& merged = projection->rows[1];
  EXPECT_EQ(merged.provenance_count, 2u);
  EXPECT_EQ(merged.providers, (std::vector<std::string>{"vakaros", "vtk"}));
  EXPECT_TRUE(merged.row_id.starts_with("line_row_"));

  // Pins at 0, 8 and 16 s: the newest two merge, the oldest is 16 s from that group's first member.
  auto chain = build_lines_projection({imported("p0", "start_line_end", "port", kProjectionT0),
                                       imported("p8", "start_line_end", "port", kProjectionT0 + 8000),
                                       imported("p16", "start_line_end", "port", kProjectionT0 + 16'000)},
                                      all_history(), persisted(empty_line_selection()), false);
  ASSERT_TRUE(chain);
  ASSERT_EQ(chain->rows.size(), 2u);
  EXPECT_EQ(chain->rows[0].provenance_count, 2u);

  // A manual report represents its row even when the imported one is newer.
  LineObservation by_hand = port_end(kUuidA, kProjectionT0 + 1000);
  by_hand.note = "hand";
  LineObservation device = imported("dev-d", "start_line_end", "port", kProjectionT0 + 1000);
  device.updated_at_ms = kProjectionT0 + 99'000;
  auto rep = build_lines_projection({device, by_hand}, all_history(), persisted(empty_line_selection()), false);
  ASSERT_TRUE(rep);
  ASSERT_EQ(rep->rows.size(), 1u);
  EXPECT_EQ(rep->rows[0].note, "hand");
}

// The merge rule read plainly: each observation, newest first, is compared with the first member of
// every group made before it and joins the first that is the same line end.
std::vector<std::vector<std::string>> groups_by_scan(const std::vector<LineObservation>& observations) {
  std::vector<LineObservation> visited = *normalize_line_observations(observations);
  std::stable_sort(visited.begin(), visited.end(), [](const LineObservation& a, const LineObservation& b) {
    return std::tie(b.ts_ms, a.kind, a.side) < std::tie(a.ts_ms, b.kind, b.side);  // ids are in order already
  });
  const auto same = [](const LineObservation& first, const LineObservation& o) {
    if (first.kind != o.kind || first.side != o.side) return false;
    if (o.kind == "start_signal") return std::round(first.ts_ms / 1000) == std::round(o.ts_ms / 1000);
    return std::fabs(first.ts_ms - o.ts_ms) <= 10'000 && std::fabs(*first.lat - *o.lat) <= 0.000001 &&
           std::fabs(*first.lon - *o.lon) <= 0.000001;
  };
  std::vector<std::vector<const LineObservation*>> groups;
  for (const LineObservation& o : visited) {
    const auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return same(*g.front(), o); });
    if (group == groups.end()) groups.push_back({&o});
    else group->push_back(&o);
  }
  std::vector<std::vector<std::string>> ids;
  for (const auto& group : groups) {
    std::vector<std::string>& row = ids.emplace_back();
    for (const LineObservation* o : group) row.push_back(o->id);
    std::sort(row.begin(), row.end());
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST(LinesProjection, groups_as_a_scan_of_every_group_does) {
  // Reports crowded around one spot and one minute, on the tolerances' edges and just past them, in
  // every kind and side: every group's first member has many near misses.
  std::mt19937 random(7);
  const auto pick = [&](std::initializer_list<double> values) { return values.begin()[random() % values.size()]; };
  std::vector<LineObservation> observations;
  for (int i = 0; i < 400; ++i) {
    const double ts = kProjectionT0 + pick({0, 2'500, 5'000, 9'999, 10'000, 10'001, 12'500, 20'000}) + 1000 * (random() % 4);
    const double lat = 50.0 + pick({0, 5e-7, 1e-6, 1.0000001e-6, 1.5e-6, 2e-6, -1e-6, 3e-6});
    const double lon = -1.0 + pick({0, 1e-6, -1e-6, 2e-6, 4.9e-7});
    const std::string id = "a" + std::to_string(i);
    switch (random() % 5) {
      case 0: observations.push_back(imported(id, "start_signal", std::nullopt, ts + pick({0, 400, 499, 500, 900}))); break;
      case 1: observations.push_back(imported(id, "start_line_end", "starboard", ts, lat, lon)); break;
      case 2: observations.push_back(imported(id, "finish_line_end", "port", ts, lat, lon)); break;
      default: observations.push_back(imported(id, "start_line_end", "port", ts, lat, lon)); break;
    }
  }
  auto projection = build_lines_projection(observations, all_history(), persisted(empty_line_selection()), false);
  ASSERT_TRUE(projection) << projection.error().message;
  ASSERT_FALSE(projection->next_page_token);  // every row on the one page
  std::vector<std::vector<std::string>> rows;
  for (const LinesProjectionRow& row : projection->rows) {
    rows.push_back(row.observation_ids);
    EXPECT_EQ(row.provenance_count, row.observation_ids.size());
  }
  std::sort(rows.begin(), rows.end());
  const auto expected = groups_by_scan(observations);
  EXPECT_GT(expected.size(), 40u);
  EXPECT_LT(expected.size(), 200u);
  EXPECT_EQ(rows, expected);
}

TEST(LinesProjection, pins_selected_rows_and_pages_the_rest) {
  std::vector<LineObservation> observations;
  for (int i = 0; i < 3; ++i) observations.push_back(imported("u" + std::to_string(i), "finish_line_end", "port", kProjectionT0 + i * 60'000));
  const LineObservation used = *validate_line_observation(port_end(kUuidA, kProjectionT0 - 3'600'000));
  observations.push_back(used);
  LineSelection selection = empty_line_selection();
  selection.start_port = selection_entry_from_observation(used);
  // Typed-in start time without an observation.
  selection.start_time = LineSelectionEntry{std::nullopt, {"start_signal", std::nullopt, kProjectionT0 + 400, std::nullopt, std::nullopt, "", ""}};

  auto first = build_lines_projection(observations, all_history(1), persisted(selection), false);
  ASSERT_TRUE(first) << first.error().message;
  // Newest unpinned row, the pinned start port row and the selection row of the start time.
  ASSERT_EQ(first->rows.size(), 3u);
  EXPECT_EQ(first->flattened_count, 3u);
  ASSERT_TRUE(first->next_page_token);
  EXPECT_EQ(first->rows[0].ts_ms, kProjectionT0 + 120'000);
  const auto pinned = std::find_if(first->rows.begin(), first->rows.end(), [](const auto& r) { return r.pinned && !r.observation_ids.empty(); });
  ASSERT_NE(pinned, first->rows.end());
  EXPECT_EQ(pinned->using_slots, std::vector<std::string>{"startPort"});
  const auto typed = std::find_if(first->rows.begin(), first->rows.end(), [](const auto& r) { return r.observation_ids.empty(); });
  ASSERT_NE(typed, first->rows.end());
  EXPECT_EQ(typed->providers, std::vector<std::string>{"selection_snapshot"});
  EXPECT_EQ(typed->ts_ms, kProjectionT0 + 0);  // start signals in whole seconds

  // An id the query pins keeps its row listed beside the page, pinned, however old it is.
  LinesQuery pinning = all_history(1);
  const std::string oldest = validate_line_observation(observations[0])->id;
  pinning.pinned_observation_ids = {oldest};
  auto pinned_too = build_lines_projection(observations, pinning, persisted(selection), false);
  ASSERT_TRUE(pinned_too);
  ASSERT_EQ(pinned_too->rows.size(), 4u);
  const auto oldest_row = std::find_if(pinned_too->rows.begin(), pinned_too->rows.end(),
                                       [&](const auto& r) { return r.observation_ids == std::vector<std::string>{oldest}; });
  ASSERT_NE(oldest_row, pinned_too->rows.end());
  EXPECT_TRUE(oldest_row->pinned);
  EXPECT_EQ(pinned_too->next_page_token, first->next_page_token);

  LinesQuery next = all_history(1);
  next.page_token = first->next_page_token;
  auto second = build_lines_projection(observations, next, persisted(selection), false);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->rows[0].ts_ms, kProjectionT0 + 60'000);
  for (const char* malformed : {"abc", "|x", "12x|y"}) {
    next.page_token = malformed;
    EXPECT_EQ(build_lines_projection(observations, next, persisted(selection), false)->rows, first->rows) << malformed;
  }
  // The time before "|" is a signed 64-bit decimal integer: one optional sign, then digits only.
  const std::string token = *first->next_page_token;
  const std::size_t bar = token.find('|');
  const std::string unread[] = {"+-" + token, "-+" + token, "++" + token, " " + token,
                                token.substr(0, bar) + ".0" + token.substr(bar), token.substr(0, bar) + "e0" + token.substr(bar),
                                "99999999999999999999" + token.substr(bar)};
  for (const std::string& malformed : unread) {
    next.page_token = malformed;
    EXPECT_EQ(build_lines_projection(observations, next, persisted(selection), false)->rows, first->rows) << malformed;
  }
  next.page_token = "+" + token;
  EXPECT_EQ(build_lines_projection(observations, next, persisted(selection), false)->rows, second->rows);

  // A hidden selected observation stays listed, as a selection row with its own row id.
  LineObservation hidden = used;
  hidden.tombstone = true;
  observations.back() = hidden;
  auto with_hidden = build_lines_projection(observations, all_history(), persisted(selection), false);
  ASSERT_TRUE(with_hidden);
  const auto snapshot_row = std::find_if(with_hidden->rows.begin(), with_hidden->rows.end(), [&](const auto& r) {
    return r.observation_ids == std::vector<std::string>{used.id};
  });
  ASSERT_NE(snapshot_row, with_hidden->rows.end());
  EXPECT_EQ(snapshot_row->row_id, pinned->row_id);
  EXPECT_EQ(snapshot_row->providers, std::vector<std::string>{"selection_snapshot"});
}

// A merged row is named by its members' ids in byte order, whichever member is newer, and the page
// token names the row as its rowId does.
// A slot is listed, in slot order, when its entry names one of the row's ids (exact text, any
// order of the ids); an entry without an id lists nothing.
TEST(LinesProjection, a_rows_using_slots_are_the_slots_naming_one_of_its_ids) {
  const auto entry = [](std::optional<std::string> id) {
    LineSelectionEntry e;
    e.observation_id = std::move(id);
    return e;
  };
  LineSelection selection;
  selection.start_port = entry("a");
  selection.start_time = entry(std::nullopt);
  selection.finish_port = entry("a");
  selection.finish_starboard = entry("c");
  const struct {
    std::vector<std::string> ids;
    std::vector<std::string> slots;
  } cases[] = {
      {{"a"}, {"startPort", "finishPort"}},
      {{"z", "c"}, {"finishStarboard"}},
      {{"c", "a"}, {"startPort", "finishPort", "finishStarboard"}},
      {{"A", " a"}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(row_using_slots(selection, c.ids), c.slots) << ::testing::PrintToString(c.ids);
}

TEST(LinesProjection, a_merged_row_and_its_page_token_are_named_by_the_sorted_ids) {
  const LineObservation older = port_end(kUuidA, kProjectionT0);
  const LineObservation newer = port_end(kUuidB, kProjectionT0 + 4000);  // kUuidB > kUuidA
  const LineObservation other = port_end(kUuidC, kProjectionT0 - 600'000, 51.0, -1.0);
  auto projection = build_lines_projection({older, newer, other}, all_history(1), persisted(empty_line_selection()), false);
  ASSERT_TRUE(projection) << projection.error().message;
  ASSERT_EQ(projection->rows.size(), 1u);
  const LinesProjectionRow& row = projection->rows[0];
  EXPECT_EQ(row.observation_ids, (std::vector<std::string>{kUuidA, kUuidB}));
  EXPECT_EQ(row.row_id, "line_row_" + line_hash_hex(std::string(kUuidA) + "|" + kUuidB));
  ASSERT_TRUE(projection->next_page_token);
  EXPECT_EQ(*projection->next_page_token, std::to_string(static_cast<std::int64_t>(kProjectionT0 + 4000)) + "|" + row.row_id);
}

// Start signals 0.4 s either side of 0 ms are one second once rounded half away from zero: one row.
TEST(LinesProjection, start_signals_around_zero_ms_round_into_one_second) {
  auto projection = build_lines_projection({imported("before", "start_signal", std::nullopt, -400),
                                            imported("after", "start_signal", std::nullopt, 400)},
                                           all_history(), persisted(empty_line_selection()), false);
  ASSERT_TRUE(projection) << projection.error().message;
  ASSERT_EQ(projection->rows.size(), 1u);
  EXPECT_EQ(projection->rows[0].provenance_count, 2u);
  EXPECT_EQ(projection->rows[0].ts_ms, 0);
}

// A slot naming an id that no stored observation has lists a selection row for that id, even when a
// stored id sorts right after it: the lookup takes no neighbour.
TEST(LinesProjection, a_slot_naming_an_unknown_id_takes_no_stored_observation) {
  const char* unknown = "00000000-0000-4000-8000-000000000000";  // sorts before every fixture id
  const LineObservation stored = *validate_line_observation(port_end(kUuidA, kProjectionT0));
  LineSelection selection = empty_line_selection();
  LineSelectionEntry entry = selection_entry_from_observation(stored);
  entry.observation_id = unknown;
  entry.value.ts_ms = kProjectionT0 - 3'600'000;
  selection.start_port = entry;
  auto projection = build_lines_projection({stored}, lines_query({}, 200, false), persisted(selection), false);
  ASSERT_TRUE(projection) << projection.error().message;
  const auto listed = std::find_if(projection->rows.begin(), projection->rows.end(), [&](const auto& r) {
    return r.observation_ids == std::vector<std::string>{unknown};
  });
  ASSERT_NE(listed, projection->rows.end());
  EXPECT_EQ(listed->providers, std::vector<std::string>{"selection_snapshot"});
  EXPECT_EQ(listed->row_id, "line_row_" + line_hash_hex(unknown));
  EXPECT_EQ(listed->ts_ms, kProjectionT0 - 3'600'000);
  EXPECT_EQ(listed->using_slots, std::vector<std::string>{"startPort"});
  for (const LinesProjectionRow& r : projection->rows) {
    if (r.observation_ids == std::vector<std::string>{kUuidA}) {
      EXPECT_TRUE(r.using_slots.empty());
    }
  }
}

TEST(LinesProjection, hidden_history_lists_only_hidden_observations) {
  LineObservation gone = port_end(kUuidA, kProjectionT0);
  gone.tombstone = true;
  auto hidden = build_lines_projection({gone, port_end(kUuidB, kProjectionT0 + 60'000)}, all_history(), std::nullopt, true);
  ASSERT_TRUE(hidden);
  ASSERT_EQ(hidden->rows.size(), 1u);
  EXPECT_EQ(hidden->rows[0].observation_ids, std::vector<std::string>{kUuidA});
  EXPECT_EQ(hidden->selection_source, "hidden_history");
  EXPECT_TRUE(hidden->statuses.empty());
  // One invalid observation fails the whole projection.
  EXPECT_EQ(build_lines_projection({port_end("abc", 1)}, all_history(), std::nullopt, false).error().code,
            "lines_manual_uuid");
}

TEST(LinesProjection, states_each_pair_and_warns_about_far_apart_ends) {
  const auto end = [](const char* kind, const char* side, double ts) {
    return LineSelectionEntry{std::nullopt, {kind, std::string(side), ts, 50.0, -1.0, "", ""}};
  };
  const double midnight = 19'700.0 * 86'400'000;
  LineSelection s = empty_line_selection();
  s.start_port = end("start_line_end", "port", midnight - 30'000);
  s.start_starboard = end("start_line_end", "starboard", midnight + 10'000);
  s.finish_port = end("finish_line_end", "port", midnight + 3'600'000);
  s.finish_starboard = end("finish_line_end", "starboard", midnight + 3'600'000 + 7'200'000);
  EXPECT_EQ(line_set_statuses(s), (std::vector<std::string>{"Start line set.", "Finish line set."}));
  auto projection = build_lines_projection({}, all_history(), persisted(s), false);
  ASSERT_TRUE(projection);
  EXPECT_EQ(projection->warnings, (std::vector<std::string>{"Start ends come from different UTC days.",
                                                            "Finish ends are unusually far apart in time."}));
  s.finish_starboard->value.ts_ms = midnight + 3'600'000 + 59 * 60'000;
  s.start_starboard.reset();
  EXPECT_EQ(line_set_statuses(s), (std::vector<std::string>{"Start line missing Starboard.", "Finish line set."}));
  EXPECT_TRUE(build_lines_projection({}, all_history(), persisted(s), false)->warnings.empty());
}

}  // namespace
}  // namespace bw::core
