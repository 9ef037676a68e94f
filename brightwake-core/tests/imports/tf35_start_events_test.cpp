// TF35 start events: one event per start, its line from the row closest to the gun, the first start as
// flat metadata keys; the any-format timestamp cell reader.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brightwake/core/text/line_split.h"
#include "brightwake/core/imports/csv/tf35_start_events.h"

namespace bw::core {
namespace {

constexpr std::int64_t kGun = 1700000700000;  // a whole minute (2023-11-14 22:25:00 UTC)

std::string tf35_row(std::int64_t t_ms, double to_gun_s, double port_lat, const char* stbd_lon = "6.2") {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "%lld,%.3f,%.6f,6.1,45.2,%s\n", static_cast<long long>(t_ms), to_gun_s,
                port_lat, stbd_lon);
  return buffer;
}

json::Value patch_of(const std::string& text) {
  const std::vector<std::string_view> lines = split_text_lines(text);
  const std::vector<std::string> header = split_csv_line(lines.front());
  return build_tf35_start_events_patch(lines, 0, header);
}

const json::Array& race_sense(const json::Value& patch) { return patch.find("vkxStartEvents")->find("raceSense")->as_array(); }

std::int64_t start_of(const json::Value& event) {
  const json::Value* v = event.find("startTime");
  return v->is_unsigned() ? static_cast<std::int64_t>(v->as_unsigned()) : v->as_signed();
}

const std::string kTf35Header = "timestamp,timetogun,portlat,portlon,stbdlat,stbdlon\n";

TEST(Tf35StartEvents, countdown_to_a_whole_minute_forms_one_start) {
  // Once a second from 300 s before the gun, with a few hundred ms of clock jitter.
  std::string text = kTf35Header;
  for (int s = 300; s >= -5; --s) {
    const std::int64_t jitter = (s % 3 - 1) * 300;
    text += tf35_row(kGun - s * 1000 + jitter, s, 45.0 + s * 1e-5);
  }
  const json::Value patch = patch_of(text);
  ASSERT_EQ(race_sense(patch).size(), 1u);
  const json::Value& event = race_sense(patch).front();
  EXPECT_EQ(start_of(event), kGun);
  EXPECT_EQ(event.find("sourceMode")->as_string(), "tf35");
  EXPECT_DOUBLE_EQ(event.find("port")->find("lat")->as_float(), 45.0);
  EXPECT_EQ(event.find("port")->find("side")->as_string(), "port");
  EXPECT_FALSE(event.find("__offsetMs"));
  EXPECT_EQ(*patch.find("vkxStartEvents")->find("defaultStartSet"), event);
  EXPECT_EQ(static_cast<std::int64_t>(patch.find("raceStartTime")->as_unsigned()), kGun);
  EXPECT_DOUBLE_EQ(patch.find("portStartLat")->as_float(), 45.0);
  EXPECT_DOUBLE_EQ(patch.find("stbdStartLon")->as_float(), 6.2);
  EXPECT_EQ(patch.find("sailingClass")->as_string(), "TF35");
  EXPECT_EQ(patch.find("valueRegistryPatches")->as_array().size(), 4u);
  EXPECT_TRUE(patch.find("vkxStartEvents")->find("manual")->as_array().empty());
}

TEST(Tf35StartEvents, start_off_the_minute_gives_one_start_per_estimate) {
  // A gun 3 s after the minute is not snapped: each row's jitter gives its own millisecond start, and
  // each start takes its line from its own row closest to the gun.
  const std::int64_t gun = kGun + 3000;
  const std::int64_t jitters[] = {-200, 0, 200};
  std::string text = kTf35Header;
  for (int s = 30; s >= 0; --s) {
    const std::int64_t jitter = jitters[s % 3];
    text += tf35_row(gun - s * 1000 + jitter, s, 45.0 + s * 1e-5);
  }
  const json::Value patch = patch_of(text);
  ASSERT_EQ(race_sense(patch).size(), 3u);
  // Start gun + jitter; the closest row of each is the one with the smallest time to the gun.
  const std::pair<std::int64_t, int> expected[] = {{gun - 200, 0}, {gun, 1}, {gun + 200, 2}};
  for (std::size_t i = 0; i < 3; ++i) {
    const json::Value& event = race_sense(patch)[i];
    EXPECT_EQ(start_of(event), expected[i].first) << i;
    EXPECT_DOUBLE_EQ(event.find("port")->find("lat")->as_float(), 45.0 + expected[i].second * 1e-5) << i;
    EXPECT_DOUBLE_EQ(event.find("offsetsMs")->find("port")->as_float(), expected[i].second * 1000.0) << i;
  }
  EXPECT_EQ(static_cast<std::int64_t>(patch.find("raceStartTime")->as_unsigned()), gun - 200);
}

TEST(Tf35StartEvents, equal_offsets_keep_the_earlier_row) {
  // Rows 1 s before and 1 s after an unsnapped start: both are 1000 ms off it; the first one stays.
  const std::int64_t gun = kGun + 3000;
  const std::string text = kTf35Header + tf35_row(gun - 1000, 1, 45.1) + tf35_row(gun + 1000, -1, 45.2);
  const json::Value patch = patch_of(text);
  ASSERT_EQ(race_sense(patch).size(), 1u);
  EXPECT_DOUBLE_EQ(race_sense(patch).front().find("port")->find("lat")->as_float(), 45.1);
}

TEST(Tf35StartEvents, recall_and_restart_give_two_starts_in_order) {
  std::string text = kTf35Header;
  const std::int64_t restart = kGun + 10 * 60000;
  for (int s = 30; s >= 0; --s) text += tf35_row(restart - s * 1000, s, 46.0);
  for (int s = 30; s >= 0; --s) text += tf35_row(kGun - s * 1000, s, 45.0);
  const json::Value patch = patch_of(text);
  ASSERT_EQ(race_sense(patch).size(), 2u);
  EXPECT_EQ(start_of(race_sense(patch)[0]), kGun);
  EXPECT_EQ(start_of(race_sense(patch)[1]), restart);
  EXPECT_EQ(static_cast<std::int64_t>(patch.find("raceStartTime")->as_unsigned()), kGun);
}

TEST(Tf35StartEvents, skips_rows_without_a_usable_line_or_time) {
  const std::string rows[] = {
      "1700000700000,0,0,0,45.2,6.2\n",
      tf35_row(kGun, 0, 45.0, ""),
      "1700000700000,NaN,45,6.1,45.2,6.2\n",
      "not a time,0,45,6.1,45.2,6.2\n",
      "1700000700000,0,95,6.1,45.2,6.2\n",
      "1700000700000,1e308,45,6.1,45.2,6.2\n",
      "\n",
      "1700000700000\n",
  };
  std::string text = kTf35Header;
  for (const auto& r : rows) text += r;
  const json::Value patch = patch_of(text);
  EXPECT_TRUE(race_sense(patch).empty());
  EXPECT_TRUE(patch.find("vkxStartEvents")->find("defaultStartSet")->is_null());
  EXPECT_FALSE(patch.find("raceStartTime"));
  EXPECT_FALSE(patch.find("portStartLat"));
}

TEST(Tf35StartEvents, missing_start_columns_give_the_class_entries_only) {
  const json::Value patch = patch_of("timestamp,portlat,portlon,stbdlat,stbdlon\n" + tf35_row(kGun, 0, 45.0));
  ASSERT_TRUE(patch.is_object());
  EXPECT_EQ(patch.as_object().size(), 2u);
  EXPECT_TRUE(patch.find("sailingClass"));
  EXPECT_TRUE(patch.find("valueRegistryPatches"));
}

TEST(Tf35StartEvents, reads_timestamp_cells_in_any_format) {
  const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
      {"1700000700", 1700000700000},
      {"2023-11-14T22:25:00Z", 1700000700000},
      {"14.11.2023 22:25:00", 1700000700000},
      {"03/04/2024 10:00:00", 1712138400000},  // day first wins over month first
      {"20231114 222500", 1700000700000},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [cell, expected] : cases) EXPECT_EQ(parse_timestamp_cell_any_format(cell), expected) << cell;
}

TEST(Tf35StartEvents, strips_offsets_in_key_order) {
  std::map<std::string, Tf35StartCandidate> held;
  held["20"].event.startTime = 20;
  held["100"].event.startTime = 100;
  const std::vector<Tf35StartEvent> events = strip_start_event_offsets(std::move(held));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].startTime, 100);  // "100" sorts before "20" as text
}

}  // namespace
}  // namespace bw::core
