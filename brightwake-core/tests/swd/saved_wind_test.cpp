// Saved wind: eligibility, column reads of the written log, sampling bounds and the stored provenance.
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/swd/saved_wind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "brightwake/core/imports/import_entry.h"
#include "brightwake/json/reader.h"
#include "imports/import_test_support.h"
#include "swd_fixtures.h"

namespace bw::core {
namespace {

// Values keep the JSON kind they are given, which matters because the rows below tell a number, a
// numeric text and a null apart.
json::Value wind_meta(std::initializer_list<std::pair<std::string_view, json::Value>> members) {
  return json::Value(json::make_object(members));
}

// A log is passed over when it is a mark or already has a header wind. An explicit boat kind
// outranks the mark flag, and class names match "mark" in either case. Any finite number counts as
// a wind, including 0, an integer or numeric text. "1e-400" underflows to 0 and so still counts,
// while "inf", "+-270" and "270,5" are no wind and leave the log eligible. Metadata that is not an
// object is eligible too.
TEST(SavedWind, eligibility_skips_marks_and_logs_with_a_wind) {
  struct Case {
    const char* name;
    json::Value metadata;
    bool eligible;
  } cases[] = {
      {"empty", wind_meta({}), true},
      {"mark kind", wind_meta({{"logKind", "mark"}}), false},
      {"RaceSense mark class", wind_meta({{"sailingClass", "RaceSense Mark"}}), false},
      {"mark class", wind_meta({{"sailingClass", "MARK"}}), false},
      {"vkx mark flag", wind_meta({{"isVkxRaceSenseMark", true}}), false},
      {"boat kind wins over the flag", wind_meta({{"logKind", "boat"}, {"isVkxRaceSenseMark", true}}), true},
      {"header wind 0", wind_meta({{"headerTwd", 0.0}}), false},
      {"header wind integer", wind_meta({{"headerTwd", std::uint64_t{270}}}), false},
      {"header wind text", wind_meta({{"headerTwd", "270.5"}}), false},
      {"header wind not a number", wind_meta({{"headerTwd", "abc"}}), true},
      {"header wind text with a plus", wind_meta({{"headerTwd", "+270"}}), false},
      {"header wind text rounding to 0", wind_meta({{"headerTwd", "1e-400"}}), false},
      {"header wind text with two signs", wind_meta({{"headerTwd", "+-270"}}), true},
      {"header wind text infinite", wind_meta({{"headerTwd", "inf"}}), true},
      {"header wind text with a comma", wind_meta({{"headerTwd", "270,5"}}), true},
      {"header wind null", wind_meta({{"headerTwd", nullptr}}), true},
      {"not an object", json::Value(json::Array{}), true},
  };
  for (const auto& c : cases) EXPECT_EQ(needs_saved_wind(c.metadata), c.eligible) << c.name;
}

// Gives a view, not a copy: the vector must outlive the span and must not grow while it is in use.
// The length is in bytes, so a column states its number of values separately.
ByteSpan bytes_of(const std::vector<float>& v) {
  return {reinterpret_cast<const std::uint8_t*>(v.data()), v.size() * sizeof(float)};
}
ByteSpan bytes_of(const std::vector<double>& v) {
  return {reinterpret_cast<const std::uint8_t*>(v.data()), v.size() * sizeof(double)};
}

// A written log with dense "sog" (f32) and "cog" (f64) columns.
struct LogFixture {
  // The class is no mark and there is no header wind, so the fixture starts out eligible. The heel
  // policy test relies on this exact class name.
  json::Value metadata = wind_meta({{"sailingClass", "ILCA 7"}});
  std::vector<double> ts;
  std::vector<float> sog;
  std::vector<double> cog;
  std::vector<WrittenDenseColumn> dense;
  std::vector<WrittenChangeColumn> changes;

  // The value vectors are filled completely before any span is taken, because a later push_back
  // could move their storage. A copied fixture would still have spans into the vectors of the one
  // it came from.
  explicit LogFixture(const std::vector<SwdSample>& samples) {
    for (const auto& s : samples) {
      ts.push_back(s.ts);
      sog.push_back(static_cast<float>(s.speed));
      cog.push_back(s.course);
    }
    // One column uses the short type name and the other the long one, so both spellings are read
    // by each test built on this fixture.
    dense = {{"sog", "f32", bytes_of(sog), sog.size()}, {"cog", "float64", bytes_of(cog), cog.size()}};
  }
  // The view points into this fixture, metadata included, so what the resolver stores shows up in
  // `metadata`. Take it after the last change to the columns or timestamps.
  WrittenLogView view() {
    return {&metadata, static_cast<std::uint32_t>(ts.size()), ts, dense, changes};
  }
};

// Ignores the class, so that heel plays no part and the estimate has to rest on course and speed.
SwdHeelPolicy no_heel_policy(std::string_view) { return SwdHeelPolicy::none; }

// The legs are sailed about a wind of 200 degrees at speeds 6 and 8. That difference lets the
// estimate tell the upwind end from the downwind one, hence the method "speed_halves".
TEST(SavedWind, stores_the_estimate_with_its_provenance) {
  LogFixture log(testing::sail(testing::race_legs(200, 6, 8)));
  WrittenLogView view = log.view();
  ASSERT_TRUE(resolve_saved_wind(view, no_heel_policy));
  const json::Value* twd = log.metadata.find("headerTwd");
  ASSERT_NE(twd, nullptr);
  // The tolerance lets a result a tenth of a degree off pass, with a little room for floating
  // point error.
  EXPECT_NEAR(twd->as_float(), 200.0, 0.11);
  const json::Value* provenance = log.metadata.find("windProvenance");
  ASSERT_NE(provenance, nullptr);
  EXPECT_EQ(*provenance->find("contractName"), json::Value("BrightwakeSavedWind"));
  EXPECT_EQ(*provenance->find("contractVersion"), json::Value(std::uint64_t{1}));
  EXPECT_EQ(*provenance->find("source"), json::Value("automatic_swd"));
  EXPECT_EQ(*provenance->find("estimatorVersion"), json::Value(std::uint64_t{2}));
  EXPECT_EQ(*provenance->find("method"), json::Value("speed_halves"));
  EXPECT_EQ(*provenance->find("diagnostics")->find("reason"), json::Value("ok"));
  // A log that now has a wind is left alone the second time.
  EXPECT_FALSE(resolve_saved_wind(view, no_heel_policy));
}

TEST(SavedWind, leaves_logs_alone_that_cannot_or_need_not_be_estimated) {
  struct Case {
    const char* name;
    // A plain function pointer takes only lambdas without captures. Buffers they add must outlive
    // the call because columns just view them, hence the static vectors and arrays in the rows.
    void (*change)(LogFixture&);
    bool resolved;
  } cases[] = {
      {"nothing changed", [](LogFixture&) {}, true},
      {"a mark", [](LogFixture& l) { l.metadata = wind_meta({{"logKind", "mark"}}); }, false},
      {"wind column all missing",
       [](LogFixture& l) {
         // Sized once, from the first log that reaches it. This works because each case builds its
         // log from the same legs and so has the same number of rows.
         static const std::vector<float> twd(l.ts.size(), std::numeric_limits<float>::quiet_NaN());
         l.dense.push_back({"twd_deg", "f32", bytes_of(twd), twd.size()});
       },
       true},
      {"wind column with one value",
       [](LogFixture& l) {
         static std::vector<float> twd(l.ts.size(), std::numeric_limits<float>::quiet_NaN());
         // A single finite value among the missing ones is enough for the log to count as having a
         // wind.
         twd[5] = 10;
         l.dense.push_back({"twd_deg", "f32", bytes_of(twd), twd.size()});
       },
       false},
      {"wind value past the logical rows",
       [](LogFixture& l) {
         static std::vector<float> twd(l.ts.size(), std::numeric_limits<float>::quiet_NaN());
         twd.back() = 10;
         // The count is one less than the values in the buffer, so the 10 in the last place lies
         // beyond the column's rows and must not be taken for a wind.
         l.dense.push_back({"twd", "f32", bytes_of(twd), twd.size() - 1});
       },
       true},
      {"change-based wind",
       [](LogFixture& l) {
         static const std::uint32_t rows[] = {0};
         static const float values[] = {45};
         // A wind recorded as changes blocks the estimate just as a dense one does, even with a
         // single entry at row 0.
         l.changes.push_back({"swd", rows, values});
       },
       false},
      {"one tack only: weak estimate",
       [](LogFixture& l) {
         // 245 is 45 degrees to one side of the wind at 200. With the other tack absent there are
         // no mirrored courses to fix the axis.
         for (auto& c : l.cog) c = 245;
       },
       false},
      {"first timestamp missing", [](LogFixture& l) { l.ts.front() = kNan; }, false},
      {"no speed column", [](LogFixture& l) { l.dense.erase(l.dense.begin()); }, false},
  };
  for (const auto& c : cases) {
    LogFixture log(testing::sail(testing::race_legs(200, 6, 8)));
    c.change(log);
    const json::Value before = log.metadata;
    // Taken after the change, since adding a column may move the list that the view refers to.
    WrittenLogView view = log.view();
    EXPECT_EQ(resolve_saved_wind(view, no_heel_policy), c.resolved) << c.name;
    if (!c.resolved) {
      // A refusal must leave no trace, neither a header wind nor a partial provenance. The copy
      // was taken after the case's own change, so that change is not mistaken for one made by the
      // resolver.
      EXPECT_EQ(log.metadata, before) << c.name;
    }
  }
}

TEST(SavedWind, short_logs_get_nothing) {
  // 19 is one short of the twenty retained seconds the estimator needs.
  for (std::uint32_t rows : {0u, 19u}) {
    LogFixture log(testing::sail(testing::race_legs(200, 6, 8)));
    WrittenLogView view = log.view();
    // Only the row count is lowered. The columns still hold the full track, so the refusal comes
    // from the count and not from absent data.
    view.row_count = rows;
    EXPECT_FALSE(resolve_saved_wind(view, no_heel_policy)) << rows;
  }
  LogFixture log(testing::sail(testing::race_legs(200, 6, 8)));
  WrittenLogView view = log.view();
  view.ts = view.ts.first(10);  // fewer timestamps than rows
  EXPECT_FALSE(resolve_saved_wind(view, no_heel_policy));
}

TEST(SavedWind, samples_at_most_7200_buckets_of_at_least_a_second) {
  struct Case {
    double hz;
    int seconds_per_leg;
    // Inclusive bounds on the samples handed to the estimator, read back from the stored
    // diagnostics.
    std::uint64_t min_inputs, max_inputs;
  } cases[] = {
      // Three hours at 1 Hz: buckets of about 1.5 s cover the whole log; a row lost to a tack
      // may lose its bucket. One-second buckets would stop at 7200 two thirds of the way in.
      {1, 1350, 7190, 7199},
      {2, 75, 600, 600},  // ten minutes at 2 Hz: one sample a second
  };
  for (const auto& c : cases) {
    std::vector<SwdSample> samples;
    for (const auto& leg : testing::race_legs(200, 6, 8, c.seconds_per_leg)) {
      for (int i = 0; i < leg.seconds * c.hz; ++i) {
        // Time follows the running number of samples rather than the position within the leg, so
        // it carries on across legs without a gap or repeat. At 2 Hz the fourth sample lies 3 *
        // 1000 / 2 = 1500 ms after the start.
        samples.push_back({testing::kStartMs + static_cast<double>(samples.size()) * 1000 / c.hz, leg.speed,
                           leg.course, 0});
      }
    }
    LogFixture log(samples);
    WrittenLogView view = log.view();
    ASSERT_TRUE(resolve_saved_wind(view, no_heel_policy)) << c.hz;
    const json::Value& diagnostics = *log.metadata.find("windProvenance")->find("diagnostics");
    const std::uint64_t inputs = diagnostics.find("inputSamples")->as_unsigned();
    EXPECT_GE(inputs, c.min_inputs) << c.hz;
    EXPECT_LE(inputs, c.max_inputs) << c.hz;
  }
}

TEST(SavedWind, passes_the_class_heel_policy_to_the_estimate) {
  // Equal speeds on every course: only heel tells the ends apart.
  const auto samples =
      testing::sail({{245, 6, 60}, {155, 6, 60}, {335, 6, 60}, {65, 6, 60}, {245, 6, 60}, {155, 6, 60}});
  LogFixture log(samples);
  std::vector<float> heel;
  // Positive heel goes with the wind on the port side. For course 245 the remainder of 200 - 245
  // is -45, giving +15; for 155 it is +45, giving -15. Courses 335 and 65 give -135 and +135, so
  // the sign also holds downwind.
  for (const auto& s : samples) heel.push_back(std::remainder(200 - s.course, 360.0) < 0 ? 15.0f : -15.0f);
  log.dense.push_back({"heel_deg", "f32", bytes_of(heel), heel.size()});
  WrittenLogView view = log.view();
  // The leeward policy is returned for the fixture's class alone, so the method "heel" below also
  // proves that the class text from the metadata reached this callback.
  ASSERT_TRUE(resolve_saved_wind(view, [](std::string_view cls) {
    return cls == "ILCA 7" ? SwdHeelPolicy::leeward : SwdHeelPolicy::none;
  }));
  EXPECT_EQ(*log.metadata.find("windProvenance")->find("method"), json::Value("heel"));
  EXPECT_NEAR(log.metadata.find("headerTwd")->as_float(), 200.0, 0.11);
}

// A dense column answers for the rows it covers, even when its value is missing: row 1 of "a" is
// NaN and gives nothing, although the change column has 20 there. Rows 2 and 3 lie past its two
// values and fall through to the changes.
TEST(SavedWind, reads_the_first_dense_column_then_changes) {
  const std::vector<double> ts(4, 0.0);
  const std::vector<double> dense_values = {1.5, kNan};
  const std::vector<std::int64_t> ints = {-7, 9};
  // A change holds until the next one, so row 2 still reads the 20 set at row 1 and row 3 reads
  // 30. Before the first change there is no value, as row 0 of "c" shows.
  const std::uint32_t change_rows[] = {1, 3};
  const float change_values[] = {20, 30};
  const WrittenDenseColumn dense[] = {
      {"a", "f64", bytes_of(dense_values), 2},
      {"a", "f64", bytes_of(std::vector<double>{99, 99, 99, 99}), 4},  // second column of that name is unused
      {"n", "int64", {reinterpret_cast<const std::uint8_t*>(ints.data()), 16}, 2},
  };
  const WrittenChangeColumn changes[] = {{"a", change_rows, change_values}, {"c", change_rows, change_values}};
  // Reading a value needs no metadata, so the pointer may be null here. The log has 4 rows while
  // its first dense column covers 2.
  const WrittenLogView log{nullptr, 4, ts, dense, changes};
  struct Case {
    const char* name;
    std::uint64_t row;
    std::optional<double> expected;
  } cases[] = {
      {"a", 0, 1.5},  {"a", 1, std::nullopt}, {"a", 2, 20},          {"a", 3, 30}, {"c", 0, std::nullopt},
      {"c", 2, 20},   {"n", 0, -7},           {"n", 1, 9},           {"zz", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written_log_value_at(log, c.name, c.row), c.expected) << c.name << c.row;
  }
}

// A real dinghy track of 1 Hz positions only, its course and speed worked out from them: every step of
// the estimate counted against a computation of its own from the positions. Its courses are nearly as
// symmetric about 45 as about 110 degrees, and both halves sail at the same median speed, so the saved
// wind says it is a guess: an ambiguous method and a low confidence, with the runner-up axis close.
TEST(SavedWind, a_track_without_a_clear_axis_is_saved_as_an_ambiguous_guess) {
  const std::filesystem::path path = test::testdata_dir() / "gpx" / "maxsail_2025-06-21-ESP29375-P02.gpx";
  // The track may be absent from a checkout, which skips the test rather than failing it.
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "test data absent: " << path;
  NativeImportSourceRequest request;
  request.providerId = "gpx";
  request.fileName = path.filename().string();
  request.bytes = test::read_file(path);
  // Runs the whole import rather than calling the resolver, so this also covers the saved wind
  // being stored during import.
  auto imported = parse_native_import_source(std::move(request));
  ASSERT_TRUE(imported.ok()) << imported.error();
  const json::Value& meta = imported->meta;
  EXPECT_EQ(*meta.find("headerTwd"), json::Value(44.8));
  const json::Value& provenance = *meta.find("windProvenance");
  EXPECT_EQ(*provenance.find("method"), json::Value("ambiguous_default"));
  const json::Value& d = *provenance.find("diagnostics");
  const auto count = [&](std::string_view key) { return d.find(key)->as_unsigned(); };
  const auto real = [&](std::string_view key) {
    double v = 0;
    // An EXPECT is needed because gtest's ASSERT macros return without a value and cannot be used
    // in a lambda that returns one.
    EXPECT_TRUE(d.find(key)->to_double(v)) << key;
    return v;
  };
  // Sampling: 2300 rows over 2305 s in buckets of a second, 429 rows skipped as turning; then the
  // estimate's own resampling, fences and turning filter.
  EXPECT_EQ(count("inputSamples"), 1871u);
  EXPECT_EQ(count("resampledSeconds"), 1871u);
  EXPECT_EQ(count("speedOutliers"), 1u);
  EXPECT_EQ(count("turningSamples"), 33u);
  // What is left after the two filters: 1871 - 1 - 33 = 1837.
  EXPECT_EQ(count("retainedSamples"), 1837u);
  EXPECT_EQ(count("speedBinCount"), 14u);
  EXPECT_NEAR(real("matchedMass"), 0.371754, 1e-5);
  EXPECT_NEAR(real("unmatchedMass"), 0.563739, 1e-5);
  EXPECT_NEAR(real("forbiddenMass"), 0.063419, 1e-5);
  // Matched mass less 0.35 of the unmatched and 1.5 of the forbidden: about 0.3718 - 0.1973 -
  // 0.0951 = 0.0793.
  EXPECT_NEAR(real("bestScore"), 0.079318, 1e-5);
  // The axis of 110 degrees scores 0.0724, within a tenth of the best.
  EXPECT_NEAR(real("scoreMargin"), 0.006948, 1e-5);
  EXPECT_NEAR(real("confidence"), 0.3666, 1e-4);
  EXPECT_LT(std::fabs(real("orientationFirstMedianKn") - real("orientationOppositeMedianKn")), 0.5);
}

}  // namespace
}  // namespace bw::core
