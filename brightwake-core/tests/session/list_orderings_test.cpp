// The fixed orders of user-facing lists, each checked through a stable sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "brightwake/core/session/list_orderings.h"
#include "brightwake/json/reader.h"

namespace bw::core {
namespace {

template <class T, class Before>
std::vector<T> sorted(std::vector<T> rows, Before before) {
  std::stable_sort(rows.begin(), rows.end(), before);
  return rows;
}

TEST(ListOrderings, direction_text) {
  EXPECT_TRUE(is_descending_text("DESC"));
  EXPECT_TRUE(is_descending_text("desc"));
  EXPECT_FALSE(is_descending_text("descending"));
  EXPECT_FALSE(is_descending_text(""));
}

TEST(ListOrderings, table_rows) {
  using K = TableRowSortKey;
  const std::vector<K> rows = {{std::nullopt, "a", "1"}, {5.0, "a", "2"}, {5.0, "b", "3"}, {std::nullopt, "b", "4"},
                               {7.0, "c", "5"}};
  const auto ids = [](const std::vector<K>& r) {
    std::string s;
    for (const K& k : r) s += k.log_id;
    return s;
  };
  EXPECT_EQ(ids(sorted(rows, [](const K& a, const K& b) { return table_row_before(a, b, false); })), "23514");
  EXPECT_EQ(ids(sorted(rows, [](const K& a, const K& b) { return table_row_before(a, b, true); })), "53214");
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
  EXPECT_EQ(by("sogAtGun", false), "132");
  EXPECT_EQ(by("sogAtGun", true), "312");
  EXPECT_EQ(by("team", false), "231");
  EXPECT_EQ(by("team", true), "132");
  EXPECT_EQ(by("distanceBasisLabel", false), "213");
}

TEST(ListOrderings, maneuver_rows) {
  using K = ManeuverRowSortKey;
  const std::vector<K> rows = {{"b", 3, 2.0}, {"a", 1, std::string_view("x")}, {"C", 2, std::monostate{}},
                               {"d", 2, std::string_view("")}};
  const auto labels = [](const std::vector<K>& r) {
    std::string s;
    for (const K& k : r) s += std::string(k.boat_label);
    return s;
  };
  const auto by = [&](std::string_view key, bool desc) {
    return labels(sorted(rows, [&](const K& a, const K& b) { return maneuver_row_before(a, b, key, desc); }));
  };
  EXPECT_EQ(by("time", false), by("count", false));
  EXPECT_EQ(by("count", false), "aCdb");
  EXPECT_EQ(by("boat", false), "abCd");
  EXPECT_EQ(by("tackLoss", false), "Cdab");  // absent with the empty text, texts before numbers
  EXPECT_EQ(by("tackLoss", true), "baCd");   // ties still by label ascending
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
  EXPECT_EQ(by("stored", false), "abc");
  EXPECT_EQ(by("stored", true), "cba");
  EXPECT_EQ(by("display", false), "acb");  // "alpha" and "alpha" tie, broken by key
  EXPECT_EQ(by("display", true), "bca");   // the tie-break reverses too
}

TEST(ListOrderings, video_media) {
  const json::Value groups = *json::parse(R"([{"id":"g1"},{"id":"g2"}])");
  const std::vector<json::Value> media = {*json::parse(R"({"id":"m1","groupId":"g1","mappedStartTsMs":50})"),
                                          *json::parse(R"({"id":"m2","groupId":"gx","mappedStartTsMs":1})"),
                                          *json::parse(R"({"id":"m3","groupId":"g2","mappedStartTsMs":20})"),
                                          *json::parse(R"({"id":"m4","groupId":"g1","mappedStartTsMs":10})")};
  const auto ids = [](const std::vector<json::Value>& r) {
    std::string s;
    for (const auto& v : r) s += v.find("id")->as_string();
    return s;
  };
  EXPECT_EQ(ids(sorted(media, [&](const auto& a, const auto& b) { return video_medium_before(a, b, groups, std::nullopt); })),
            "m4m1m3m2");
  EXPECT_EQ(ids(sorted(media, [&](const auto& a, const auto& b) {
              return video_medium_before(a, b, groups, std::string_view("g2"));
            })),
            "m3m4m1m2");
}

TEST(ListOrderings, small_rules) {
  EXPECT_TRUE(race_file_line_group_before(3, "b", 2, "a"));
  EXPECT_TRUE(race_file_line_group_before(3, "a", 3, "b"));
  EXPECT_TRUE(polar_metric_before("atw", "z", "metric:x", "a"));
  EXPECT_TRUE(polar_metric_before("metric:x", "z", "sog", "a"));
  EXPECT_TRUE(polar_metric_before("sog", "a", "tws", "b"));
  EXPECT_TRUE(offset_mark_evidence_before("a", 5, "b", 1));
  EXPECT_TRUE(offset_mark_evidence_before("a", -0.0, "a", 0.0));
  EXPECT_TRUE(values_log_option_before("alpha", "2", "Bravo", "1"));
  EXPECT_TRUE(values_log_option_before("Alpha", "1", "alpha", "2"));

  EXPECT_EQ(segments_boat_label(7, "  Team  "), "007 Team");
  EXPECT_EQ(segments_boat_label(1234, ""), "1234 Unnamed");
  EXPECT_EQ(segments_boat_label(std::nullopt, "X"), " X");
  using S = SegmentsRowSortKey;
  EXPECT_TRUE(segments_row_before(S{"b", "1", std::nullopt, 0}, S{"a", "2", std::nullopt, 0}, "boat", true));
  EXPECT_TRUE(segments_row_before(S{"a", "1", 1.0, 9}, S{"a", "2", std::nullopt, 0}, "sog", true));
  EXPECT_TRUE(segments_row_before(S{"a", "1", 2.0, 9}, S{"a", "2", 1.0, 0}, "sog", true));
  EXPECT_TRUE(segments_row_before(S{"a", "2", std::nullopt, 1}, S{"a", "1", std::nullopt, 2}, "sog", true));
}

}  // namespace
}  // namespace bw::core
