// Ordering helpers: section ranks, FIT field keys and merged finite values.
#include "brightwake/core/maneuver/ordering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace bw::core {
namespace {

// Pins three ordering helpers through tables of small cases. Section names map to fixed ranks,
// field keys are built from a stand-alone field type and compared in both directions, and lists of
// numbers are merged into one sorted list. The cases concentrate on ties and odd input, where a
// changed comparison would reorder results unnoticed.
TEST(Ordering, ranks_known_sections_by_exact_name) {
  // Names that match no section share rank 7, after the known ones; a different case or a trailing
  // space is enough to miss.
  struct Case {
    const char* name;
    std::uint32_t rank;
  } cases[] = {{"legList", 0},      {"offsetLegOverlay", 1},   {"windwardArrangement", 2}, {"reachStartM1", 3},
               {"reachStartDebug", 4}, {"reachStartFirstLeg", 5}, {"gateDetection", 6},      {"LegList", 7},
               {"legList ", 7},     {"", 7}};
  for (const auto& c : cases) EXPECT_EQ(leg_section_rank(c.name), c.rank) << c.name;
}

// A decoded field as the FIT reader will hand it over.
struct FakeValue {
  int v;
};
struct FakeField {
  std::uint8_t number;
  std::optional<std::uint8_t> dev;
  std::string name, units;
  FakeValue value;
};
// These two functions are declared after the header, so the key template finds them by
// argument-dependent lookup. They must stay in the namespace of the fake types.
std::optional<std::uint8_t> fit_field_developer_data_index(const FakeField& f) { return f.dev; }
json::Value describe_fit_field_value(const FakeValue& v) { return json::Value(json::Array{"uint8", v.v}); }

TEST(Ordering, fit_field_keys_compare_component_by_component) {
  struct Case {
    FakeField a, b;  // a sorts strictly before b
  } cases[] = {
      {{1, std::nullopt, "z", "", {0}}, {1, 0, "a", "", {0}}},  // absent index first
      {{1, 0, "z", "", {0}}, {1, 1, "a", "", {0}}},             // index before name
      {{1, 5, "z", "", {0}}, {2, 0, "a", "", {0}}},             // field number first of all
      {{3, 0, "a", "m", {0}}, {3, 0, "a", "m/s", {0}}},         // a prefix first
      {{3, 0, "a", "m/s", {0}}, {3, 0, "b", "", {0}}},          // name before units
      {{3, 0, "a", "m", {3}}, {3, 0, "a", "m", {4}}},           // value text last
  };
  for (const auto& c : cases) {
    const auto ka = fit_developer_field_sort_key(c.a);
    const auto kb = fit_developer_field_sort_key(c.b);
    EXPECT_TRUE(ka < kb) << c.a.name << c.a.units;
    // The reverse comparison rules out a less-than that holds both ways.
    EXPECT_FALSE(kb < ka);
  }
  EXPECT_EQ(fit_developer_field_sort_key(FakeField{1, 2, "n", "u", {3}}).value_text, "[\"uint8\",3]");
}

TEST(Ordering, merges_distinct_finite_values) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  using L = std::optional<std::vector<double>>;
  struct Case {
    std::vector<L> lists;
    std::vector<double> expected;
    // Of two equal zeros the first one met is kept, sign included.
    bool first_is_negative_zero = false;
  } cases[] = {
      {{}, {}},
      {{std::nullopt, std::nullopt}, {}},
      {{L{{nan, inf, -inf}}}, {}},
      {{L{{1, 3, nan}}, std::nullopt, L{{3, 2, inf}}}, {1, 2, 3}},
      {{L{{+0.0}}, L{{-0.0, 5}}}, {0, 5}, false},
      {{L{{-0.0}}, L{{+0.0}}}, {0}, true},
      {{L{{7}}}, {7}},
  };
  for (const auto& c : cases) {
    const auto got = sorted_unique_finite_values(c.lists);
    EXPECT_EQ(got, c.expected);
    // Vector equality treats -0.0 and +0.0 as equal, so the sign needs a separate check.
    if (!got.empty() && got.front() == 0) {
      EXPECT_EQ(std::signbit(got.front()), c.first_is_negative_zero);
    }
  }
}

}  // namespace
}  // namespace bw::core
