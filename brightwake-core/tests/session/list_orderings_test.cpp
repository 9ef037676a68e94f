// The fixed orders of user-facing lists, each checked through a stable sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "brightwake/core/session/list_orderings.h"
#include "brightwake/json/reader.h"

namespace bw::core {
namespace {

// Takes the rows by value, so the caller can sort the same starting order again and again. The
// sort is stable, which makes rows the comparator calls equal come out in the order they were
// built.
template <class T, class Before>
std::vector<T> sorted(std::vector<T> rows, Before before) {
  std::stable_sort(rows.begin(), rows.end(), before);
  return rows;
}

TEST(ListOrderings, table_rows) {
  using K = TableRowSortKey;
  // Each key is a value, a team and a log id, and the tests read the resulting order off the ids.
  const std::vector<K> rows = {{std::nullopt, "a", "1"}, {5.0, "a", "2"}, {5.0, "b", "3"}, {std::nullopt, "b", "4"},
                               {7.0, "c", "5"}};
  const auto ids = [](const std::vector<K>& r) {
    std::string s;
    for (const K& k : r) s += k.log_id;
    return s;
  };
  // The 5.0 rows come first, team a before b (2, 3), then 7.0 (5), then the rows without a value
  // by team (1, 4). Descending moves 5 to the front but leaves the valueless rows last.
  EXPECT_EQ(ids(sorted(rows, [](const K& a, const K& b) { return table_row_before(a, b, false); })), "23514");
  // Equal values keep their teams ascending in both directions, as rows without a value do.
  EXPECT_EQ(ids(sorted(rows, [](const K& a, const K& b) { return table_row_before(a, b, true); })), "52314");
}

TEST(ListOrderings, start_rows) {
  using K = StartRowSortKey;
  const std::vector<K> rows = {{"b", "Zulu", "1", 3.0}, {"A", "alpha", "2", std::nullopt}, {"c", "Bravo", "3", 9.0}};
  const auto ids = [](const std::vector<K>& r) {
    std::string s;
    for (const K& k : r) s += k.log_id;
    return s;
  };
  const auto by = [&](std::string_view key, bool desc) {
    return ids(sorted(rows, [&](const K& a, const K& b) { return start_row_before(a, b, key, desc); }));
  };
  // The row without a speed stays last both ways: 3.0, 9.0, none gives "132", and 9.0, 3.0, none
  // gives "312".
  EXPECT_EQ(by("sogAtGun", false), "132");
  EXPECT_EQ(by("sogAtGun", true), "312");
  // Teams compare without regard to case: alpha, Bravo, Zulu. A byte comparison would put both
  // capitals before "alpha" and give "312".
  EXPECT_EQ(by("team", false), "231");
  EXPECT_EQ(by("team", true), "132");
  EXPECT_EQ(by("distanceBasisLabel", false), "213");
  // Texts are compared trimmed; a value that is not finite counts as none.
  const std::vector<K> padded = {{"", " zulu", "1", INFINITY}, {"", "Alpha ", "2", NAN}, {"", "alpha", "3", 1.0}};
  const auto order = [&](std::string_view key, bool desc) {
    return ids(sorted(padded, [&](const K& a, const K& b) { return start_row_before(a, b, key, desc); }));
  };
  EXPECT_EQ(order("team", false), "231");
  // Were infinity taken as a value it would lead and give "132". As "none", rows 1 and 2 follow
  // row 3 in the order they were built, not by team.
  EXPECT_EQ(order("sogAtGun", true), "312");
  EXPECT_EQ(compare_text_folded(" Alpha", "alpha "), 0);
}

TEST(ListOrderings, maneuver_rows) {
  using K = ManeuverRowSortKey;
  // team, event time, count, cell, event id
  const std::vector<K> rows = {{"b", 30, 3, 2.0, "e1"},
                               {"a", 10, 1, std::string_view("x"), "e2"},
                               {"C", 20, 2, std::monostate{}, "e3"},
                               {"d", 20, 2, std::string_view(""), "e0"}};
  const auto teams = [](const std::vector<K>& r) {
    std::string s;
    for (const K& k : r) s += std::string(k.team_name);
    return s;
  };
  const auto overall = [&](std::string_view key, bool desc) {
    return teams(sorted(rows, [&](const K& a, const K& b) { return maneuver_overall_row_before(a, b, key, desc); }));
  };
  const auto detail = [&](std::string_view key, bool desc) {
    return teams(sorted(rows, [&](const K& a, const K& b) { return compare_maneuver_detail_rows(a, b, key, desc); }));
  };
  // An overall row is ordered by its count when "time" is asked for.
  EXPECT_EQ(overall("time", false), overall("count", false));
  EXPECT_EQ(overall("count", false), "aCdb");
  EXPECT_EQ(overall("count", true), "bCda");  // equal counts still by team ascending
  // Folded names give a, b, C, d; by bytes the capital C would come first.
  EXPECT_EQ(overall("boat", false), "abCd");
  EXPECT_EQ(overall("tackLoss", false), "Cdab");  // absent with the empty text, texts before numbers
  // The direction reverses the groups, number then text then empty, but the two empty cells keep C
  // before d.
  EXPECT_EQ(overall("tackLoss", true), "baCd");
  EXPECT_EQ(detail("time", false), "adCb");  // equal times by event id
  EXPECT_EQ(detail("time", true), "bdCa");
  // The empty cells of d and C tie and fall to their event ids, e0 before e3, where the overall
  // rows above put C first by team.
  EXPECT_EQ(detail("count", false), "dCab");  // a detail row has no count: the cells decide
  // The boat name is lower-cased in full Unicode, not only A-Z: "Öb" folds to "öb", after "öa".
  const std::vector<K> names = {{"\u00d6b", 0, 0, {}, {}}, {"\u00f6a", 0, 0, {}, {}}};
  // In UTF-8 the capital's bytes sort before the small letter's, so folding only A-Z would put the
  // "b" name first.
  EXPECT_EQ(teams(sorted(names, [](const K& a, const K& b) { return maneuver_overall_row_before(a, b, "boat", false); })),
            "\u00f6a\u00d6b");
}

TEST(ListOrderings, values_export_rows) {
  const std::vector<json::Value> rows = {*json::parse(R"({"key":"b","storedCount":0,"displayName":"Zed"})"),
                                         *json::parse(R"({"key":"a","displayName":"alpha"})"),
                                         *json::parse(R"({"key":"c","storedCount":5,"displayName":"Alpha"})")};
  const auto keys = [](const std::vector<json::Value>& r) {
    std::string s;
    for (const auto& v : r) s += v.find("key")->as_string();
    return s;
  };
  const auto by = [&](std::string_view column, bool desc) {
    return keys(sorted(rows, [&](const json::Value& a, const json::Value& b) {
      return values_export_row_before(a, b, column, desc);
    }));
  };
  // Here the row without a stored count comes first ascending and last descending, unlike the
  // table rows, where it stays last both ways.
  EXPECT_EQ(by("stored", false), "abc");
  EXPECT_EQ(by("stored", true), "cba");
  EXPECT_EQ(by("display", false), "acb");  // "alpha" and "alpha" tie, broken by key
  EXPECT_EQ(by("display", true), "bca");   // the tie-break reverses too
}

TEST(ListOrderings, video_media) {
  using K = VideoMediumSortKey;
  const std::size_t unlisted = 2;
  const std::vector<K> media = {{false, 0, 50, "m1"}, {false, unlisted, 1, "m2"}, {true, 1, 20, "m3"},
                                {false, 0, 10, "m4"}, {false, 0, 10, "m0"}};
  std::string ids;
  for (const K& k : sorted(media, active_media_order)) ids += std::string(k.id);
  // The flagged m3 leads despite its rank of 1. Rank 0 then comes before the unlisted m2, although
  // m2 has the smallest third value. Within rank 0, 10 comes before 50, and the tie between m4 and
  // m0 is broken by id, not by build order.
  EXPECT_EQ(ids, "m3m0m4m1m2");
}

TEST(ListOrderings, small_rules) {
  // The second texts, "z" against "a", point the other way, so the metric's group must be compared
  // before them.
  EXPECT_TRUE(polar_metric_before("atw", "z", "metric:x", "a"));
  EXPECT_TRUE(polar_metric_before("metric:x", "z", "sog", "a"));
  EXPECT_TRUE(polar_metric_before("sog", "a", "tws", "b"));
  // The comparison takes sort names, not display names, so this wrapper runs both steps in the
  // order a caller has to.
  const auto option_before = [](std::string_view name_a, std::string_view id_a, std::string_view name_b,
                                 std::string_view id_b) {
    return values_log_option_before(values_log_option_sort_name(name_a), id_a, values_log_option_sort_name(name_b),
                                    id_b);
  };
  EXPECT_TRUE(option_before("alpha", "2", "Bravo", "1"));
  EXPECT_TRUE(option_before("Alpha", "1", "alpha", "2"));
  EXPECT_TRUE(option_before("\u00c9lan", "1", "\u00e9lan", "2"));  // folded alike: by log id
  EXPECT_FALSE(option_before("\u00e9lan", "2", "\u00c9lan", "1"));

  // The number is padded with zeros to three characters, and a longer one such as 1234 is kept
  // whole. A minus sign uses up one of the three, so -7 becomes "-07". Without a number the
  // separating space remains.
  EXPECT_EQ(segments_boat_label(7, "  Team  "), "007 Team");
  EXPECT_EQ(segments_boat_label(1234, ""), "1234 Unnamed");
  EXPECT_EQ(segments_boat_label(std::nullopt, "X"), " X");
  EXPECT_EQ(segments_boat_label(-7, "X"), "-07 X");
  using S = SegmentsRowSortKey;
  EXPECT_TRUE(segments_row_before(S{"b", "1", std::nullopt}, S{"a", "2", std::nullopt}, "boat", true));
  EXPECT_TRUE(segments_row_before(S{"a", "1", std::nullopt}, S{"a", "2", std::nullopt}, "boat", false));
  // A row with a duration comes before one without, even when descending.
  EXPECT_TRUE(segments_row_before(S{"a", "1", 1.0}, S{"a", "2", std::nullopt}, "duration", true));
  EXPECT_TRUE(segments_row_before(S{"a", "1", 2.0}, S{"a", "2", 1.0}, "duration", true));
  // Equal values, and rows without one, stay in the order they were built, whatever their ids.
  EXPECT_FALSE(segments_row_before(S{"a", "1", 1.0}, S{"a", "2", 1.0}, "duration", false));
  // With the next line this asks about the same pair both ways round. Neither may come first, so
  // the caller needs a stable sort to keep the build order.
  EXPECT_FALSE(segments_row_before(S{"a", "2", std::nullopt}, S{"a", "1", std::nullopt}, "duration", true));
  EXPECT_FALSE(segments_row_before(S{"a", "1", std::nullopt}, S{"a", "2", std::nullopt}, "duration", true));
}

}  // namespace
}  // namespace bw::core
