// Events placed at the nearest recorded position; names and colours of export document logs.
#include "brightwake/core/track/track_lookups.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "brightwake/json/reader.h"

namespace bw::core {
namespace {

// The result carries the time asked for, not the time of the fix it was placed at. Times before
// the first fix or after the last use the end fix, and an empty track gives no result.
TEST(TrackLookups, events_take_the_nearest_position) {
  const TrackFix positions[] = {{1000, 10, 20}, {2000, 11, 21}, {3000, 91, 22}};
  EXPECT_EQ(position_at_time(positions, 1500), (PlacedEvent{1500, 10, 20}));  // tie: the earlier
  EXPECT_EQ(position_at_time(positions, 1501), (PlacedEvent{1501, 11, 21}));
  EXPECT_EQ(position_at_time(positions, 500), (PlacedEvent{500, 10, 20}));
  EXPECT_FALSE(position_at_time(positions, 9000));  // latitude 91, the neighbour is not tried
  EXPECT_FALSE(position_at_time({}, 1000));
  // Distances between 64-bit times are exact, past what a double or a signed difference holds.
  constexpr std::int64_t kBig = std::int64_t{1} << 53;
  // In the first row the distances are 2^63 and 2^63 - 1, and the first of them overflows a signed
  // 64-bit number. In the third, as doubles both 2^53 + 3 and 2^53 + 5 round to 2^53 + 4, which
  // would make the later fix look like an exact match.
  const struct {
    const char* name;
    std::int64_t before, after, t;
    double lat;
  } far[] = {
      {"the whole range, the later is nearer by 1", INT64_MIN, INT64_MAX, 0, 2},
      {"the whole range, the earlier is nearer by 1", INT64_MIN, INT64_MAX, -1, 1},
      {"past 2^53, the earlier is nearer", kBig + 2, kBig + 5, kBig + 3, 1},
      {"past 2^53, the later is nearer", kBig + 2, kBig + 5, kBig + 4, 2},
  };
  for (const auto& c : far) {
    const TrackFix two[] = {{c.before, 1, 1}, {c.after, 2, 2}};
    EXPECT_EQ(position_at_time(two, c.t)->lat, c.lat) << c.name;
  }
}

TEST(TrackLookups, export_log_names_and_colours) {
  const json::Value logs = json::parse(R"([{"logId":7,"name":"Seven"},{"logId":true,"name":"Yes"},)"
                                       R"({"name":"Nameless"},{"logId":"a","name":"Alpha"}])")
                               .value();
  const json::Value options =
      json::parse(R"({"boatColorsByLogId":{"a":"#aBc","7":"#12AB9f","true":"#1234","x":"123456","y":"#12345g"}})")
          .value();
  // Ids are compared as text, so the number 7 and the value true match "7" and "true", and an
  // entry without an id matches the empty one. An id found in no log serves as its own name. A
  // colour needs # and three or six hex digits, and keeps its letter case.
  struct Case {
    const char* id;
    const char* name;
    std::optional<std::string> color;
  } cases[] = {
      {"7", "Seven", "#12AB9f"}, {"true", "Yes", std::nullopt}, {"", "Nameless", std::nullopt},
      {"a", "Alpha", "#aBc"},    {"zz", "zz", std::nullopt},    {"x", "x", std::nullopt},
      {"y", "y", std::nullopt},
  };
  for (const Case& c : cases) {
    ExportLogEntry e = export_log_entry(logs, options, c.id);
    EXPECT_EQ(e.name, c.name) << c.id;
    EXPECT_EQ(e.color, c.color) << c.id;
    EXPECT_TRUE(e.detail.empty());
  }
  // A null pointer and an array both give empty text.
  EXPECT_EQ(json_value_text(nullptr), "");
  EXPECT_EQ(json_value_text(&logs), "");
}

}  // namespace
}  // namespace bw::core
