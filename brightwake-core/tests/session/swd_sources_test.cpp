// SWD inputs of the selection and the cached estimate: what a log contributes, when the cache
// answers, and what makes it recompute.
#include "brightwake/core/session/swd_sources.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>

#include "brightwake/core/numeric/hashes.h"

#include "brightwake/core/session/mutation_apply.h"
#include "mutation_fixtures.h"
#include "session_fixtures.h"

namespace bw::core {
namespace {

using testing::FixtureColumn;
using testing::load_session;
using testing::session_log;

// Tacking upwind in a wind from 200: 60-second boards at 1 Hz.
std::vector<FixtureColumn> tacking(std::size_t rows) {
  FixtureColumn sog{"sog", "value", "f32", {}, {}}, cog{"cog", "value", "f32", {}, {}};
  for (std::size_t i = 0; i < rows; ++i) {
    sog.values.push_back(6);
    // Integer division switches the course every 60 rows: 0 to 59 head 245, 60 to 119 head 155.
    // Both are 45 degrees from the wind at 200.
    cog.values.push_back((i / 60) % 2 == 0 ? 245 : 155);
  }
  return {sog, cog};
}

std::vector<SelectionLogIntervals> whole(const std::vector<std::pair<std::string, std::uint64_t>>& logs) {
  std::vector<SelectionLogIntervals> out;
  // Each log gets a single interval that starts at row 0 and covers the given number of rows.
  for (const auto& [id, rows] : logs) out.push_back({id, {{0, rows, rows}}});
  return out;
}

std::vector<std::string> stages(const std::vector<CalculationTimingEntry>& timings) {
  std::vector<std::string> out;
  // Entries stay in the order they were recorded. The part after the colon separates work that was
  // done ("exclusive") from work the cache saved ("cached").
  for (const auto& t : timings) out.push_back(t.stage + ":" + t.accounting);
  return out;
}

TEST(SwdSources, inputs_follow_the_selection_entries) {
  // Log a offers both heading and cog, log b only hdgtrue as a course. Both have a derived heel,
  // but only b also has a heel among its value columns.
  ResidentSession session = load_session({session_log("a", 3, {FixtureColumn{"heading", "value", "f32", {1, 2, 3}, {}},
                                                               FixtureColumn{"cog", "value", "f32", {4, 5, 6}, {}},
                                                               FixtureColumn{"heel", "derived", "f32", {1, 1, 1}, {}}}),
                                          session_log("b", 3, {FixtureColumn{"hdgtrue", "value", "f32", {7, 8, 9}, {}},
                                                               FixtureColumn{"heel", "derived", "f32", {1, 1, 1}, {}},
                                                               FixtureColumn{"heel_deg", "value", "f32", {2, 2, 2}, {}}})});
  // Starts true and must stay true: a selected id that the session does not know does not clear
  // it.
  bool all_resident = true;
  const auto inputs = collect_swd_log_inputs(whole({{"a", 3}, {"gone", 3}, {"b", 3}}), session, all_resident);
  ASSERT_EQ(inputs.size(), 3u);
  EXPECT_TRUE(all_resident);
  // Slot 2 holds the course and slot 3 the heel. cog is preferred to heading, and b falls back to
  // hdgtrue.
  EXPECT_EQ(inputs[0].columns[2]->key, "cog");
  EXPECT_FALSE(inputs[0].columns[3].has_value());  // a derived heel never serves
  // The unknown log keeps its place and intervals with a length of 0, so inputs stay in step with
  // the selection entries.
  EXPECT_EQ(inputs[1].log_id, "gone");
  EXPECT_EQ(inputs[1].length, 0u);
  EXPECT_EQ(inputs[1].intervals.size(), 1u);
  EXPECT_FALSE(inputs[1].columns[0].has_value());
  EXPECT_EQ(inputs[2].columns[2]->key, "hdgtrue");
  EXPECT_EQ(inputs[2].columns[3]->key, "heel_deg");
  const SwdSources sources = extract_swd_sources(inputs);
  ASSERT_EQ(sources.samples.size(), 6u);  // the log that is gone gives nothing
  // Sample 3 is the first row of b. Its boat number is the position in the selection, 2, not the
  // position among the logs that are loaded, which would be 1.
  EXPECT_EQ(sources.samples[3].boat, 2);
  EXPECT_EQ(sources.samples[3].course, 7);
  // Log b has only three rows, so index 3 reaches its heel only if log a takes up places in this
  // list despite having no usable heel.
  EXPECT_EQ(sources.heel_samples[3].heel, 2);
  // This resolves columns straight from a loaded log and returns pointers, null where no column
  // fits, as for the speed that b lacks.
  const SwdColumns b = resolve_swd_columns(*session.log_for_handle(session.log_order[1]));
  ASSERT_NE(b.heel, nullptr);
  EXPECT_EQ(b.heel->key, "heel_deg");
  EXPECT_EQ(b.course->key, "hdgtrue");
  EXPECT_EQ(b.sog, nullptr);

  // The series' source reads the same samples, the log that is gone giving nothing.
  auto fill = read_swd_fill_source(session, whole({{"a", 3}, {"gone", 3}, {"b", 3}}));
  ASSERT_TRUE(fill.ok()) << fill.error();
  ASSERT_EQ(fill->size(), 6u);
  for (std::size_t i = 0; i < fill->size(); ++i) {
    // Comparing bits is stricter than comparing doubles: it tells 0.0 from -0.0 and lets equal NaN
    // patterns match.
    EXPECT_EQ(std::bit_cast<std::uint64_t>((*fill)[i].course), std::bit_cast<std::uint64_t>(sources.samples[i].course));
    EXPECT_EQ((*fill)[i].boat, sources.samples[i].boat);
  }
}

TEST(SwdSources, no_samples_answer_too_few_with_the_empty_fingerprint) {
  ResidentSession session = load_session({});
  std::vector<CalculationTimingEntry> timings;
  auto r = estimate_swd_cached(session, {}, 10, timings);
  // Having nothing to estimate from is an ordinary result with a reason, not an error.
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->diagnostics.reason, "too_few_samples");
  // FNV-1a over no bytes returns its starting value, which is what this text shows.
  EXPECT_EQ(r->diagnostics.source_fingerprint, "fnv1a64:cbf29ce484222325");
}

// The fingerprint is FNV-1a over every sample's words as little-endian bytes, the boat sign-extended.
TEST(SwdSources, fingerprint_hashes_the_samples_bytes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The values cover cases where a hash of numbers and a hash of bits could part ways: a negative
  // zero, a NaN, a subnormal, a negative boat and the largest int32.
  const std::vector<SwdSample> samples = {{1.75e12, 6.5f, 262.0f, 0},
                                          {1.75e12 + 100, 0.0, -0.0, 3},
                                          {0.0, nan, 1e-310, -1},
                                          {-1.0, 12.125, 359.9, 2147483647}};
  // The policy is part of a heel sample but is not among the bytes hashed below.
  const std::vector<SwdHeelSample> heel = {{1.75e12, 12.0, 0, SwdHeelPolicy{}}, {0.0, 0.0, -7, SwdHeelPolicy{}},
                                           {5.0, nan, 1, SwdHeelPolicy{}}};
  std::string bytes;
  const auto put = [&bytes](std::uint64_t w) {
    // Shifting takes the lowest byte first whatever the byte order of the machine.
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(w >> (8 * i)));
  };
  // Widening through a signed 64-bit value turns boat -1 into eight 0xFF bytes.
  const auto boat = [](std::int32_t b) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(b)); };
  for (const SwdSample& s : samples) {
    // The order is part of the fingerprint: time, speed, course, then boat, 32 bytes for a sample.
    for (double v : {s.ts, s.speed, s.course}) put(std::bit_cast<std::uint64_t>(v));
    put(boat(s.boat));
  }
  // Heel samples follow directly, 24 bytes each, with no separator or count between the two lists.
  for (const SwdHeelSample& s : heel) {
    for (double v : {s.ts, s.heel}) put(std::bit_cast<std::uint64_t>(v));
    put(boat(s.boat));
  }
  EXPECT_EQ(swd_source_fingerprint(samples, heel), fnv1a64_text(fnv1a64(bytes)));
  EXPECT_EQ(swd_source_fingerprint({}, {}), "fnv1a64:cbf29ce484222325");
}

TEST(SwdSources, the_cache_answers_until_sources_or_anchor_change) {
  ResidentSession session = load_session({session_log("a", 600, tacking(600))});
  const auto selection = whole({{"a", 600}});
  std::vector<CalculationTimingEntry> first, second, other_anchor;
  // The 600 rows hold ten boards, five on each course, and the cache is still empty.
  auto r1 = estimate_swd_cached(session, selection, 45.0, first);
  ASSERT_TRUE(r1.ok());
  ASSERT_TRUE(r1->swd_deg.has_value()) << r1->diagnostics.reason;
  // The axis has ends at 20 and 200. The anchor 45 lies 25 degrees from the first and 155 from the
  // second, so 20 is expected.
  EXPECT_NEAR(*r1->axis_deg, 20, 1);  // upwind only: the anchor picks the end of the axis
  // There are two stores because the sources and the estimate are cached separately, which lets
  // one be reused without the other.
  EXPECT_EQ(stages(first), (std::vector<std::string>{"swd_cache_lookup:exclusive", "swd_source:exclusive",
                                                      "swd_fingerprint:exclusive", "swd_cache_store:exclusive",
                                                      "swd_estimate:exclusive", "swd_cache_store:exclusive"}));
  // Repeating the same request must return an equal result with no store stage.
  auto r2 = estimate_swd_cached(session, selection, 45.0, second);
  ASSERT_TRUE(r2.ok());
  EXPECT_EQ(*r2, *r1);
  EXPECT_EQ(stages(second), (std::vector<std::string>{"swd_cache_lookup:exclusive", "swd_source:cached",
                                                       "swd_fingerprint:cached", "swd_estimate:cached"}));
  // 0.0 and -0.0 are different anchors: only the estimate runs again.
  ASSERT_TRUE(estimate_swd_cached(session, selection, 0.0, other_anchor).ok());
  // The call with 0.0 is there to fill the cache. Dropping its timings makes the indices below
  // refer to the call with -0.0.
  other_anchor.clear();
  ASSERT_TRUE(estimate_swd_cached(session, selection, -0.0, other_anchor).ok());
  EXPECT_EQ(stages(other_anchor)[1], "swd_source:cached");
  EXPECT_EQ(stages(other_anchor)[3], "swd_estimate:exclusive");
  // Another row range rebuilds the sources.
  std::vector<CalculationTimingEntry> narrower;
  // The anchor stays -0.0, so the row range is the only thing that differs from the previous call.
  ASSERT_TRUE(estimate_swd_cached(session, whole({{"a", 500}}), -0.0, narrower).ok());
  EXPECT_EQ(stages(narrower)[1], "swd_source:exclusive");
}

TEST(SwdSources, the_sources_belong_to_the_model_revision_not_the_selections) {
  // Another selection committed in between leaves the model, and so the sources, as they were.
  struct Case {
    const char* bumped;
    // A pointer to member, so each case can name the revision counter that the loop raises.
    std::uint64_t RevisionSnapshot::*revision;
    const char* source_stage;
  };
  const Case cases[] = {
      {"selection", &RevisionSnapshot::selection_revision, "swd_source:cached"},
      {"model", &RevisionSnapshot::model_revision, "swd_source:exclusive"},
  };
  for (const Case& c : cases) {
    ResidentSession session = load_session({session_log("a", 600, tacking(600))});
    std::vector<CalculationTimingEntry> first, again;
    ASSERT_TRUE(estimate_swd_cached(session, whole({{"a", 500}}), 45.0, first).ok());
    // The parentheses are needed: prefix ++ binds tighter than .* and would otherwise apply to the
    // whole revisions struct.
    ++(session.revisions.*c.revision);
    ASSERT_TRUE(estimate_swd_cached(session, whole({{"a", 500}}), 45.0, again).ok());
    // Entry 1 is the source stage, after the lookup. at() throws on a shorter list instead of
    // reading past its end.
    EXPECT_EQ(stages(again).at(1), c.source_stage) << c.bumped;
  }
}

TEST(SwdSources, changing_a_course_column_drops_the_cache) {
  ResidentSession session = load_session({session_log("a", 600, tacking(600))});
  std::vector<CalculationTimingEntry> timings;
  ASSERT_TRUE(estimate_swd_cached(session, whole({{"a", 600}}), 45.0, timings).ok());
  // Without a filled cache here, the null checks after the mutation would pass for the wrong
  // reason.
  ASSERT_TRUE(session.swd_cache.source != nullptr);
  // The log is addressed by its handle from log_order. The new column has 600 values, one for each
  // row.
  CoreSessionMutationRequest set = testing::mutation("setValueColumn", session.log_order[0], "cog");
  set.values = testing::samples(600, 100);
  ASSERT_TRUE(apply_mutation(session, set).ok());
  // Both cached parts must go, since the estimate was computed from the old course.
  EXPECT_TRUE(session.swd_cache.source == nullptr);
  EXPECT_TRUE(session.swd_cache.result == nullptr);
  CoreSessionMutationRequest other = testing::mutation("setValueColumn", session.log_order[0], "rudder");
  other.values = testing::samples(600);
  // The cog mutation emptied the cache, so it is filled again before the rudder column is set.
  ASSERT_TRUE(estimate_swd_cached(session, whole({{"a", 600}}), 45.0, timings).ok());
  ASSERT_TRUE(apply_mutation(session, other).ok());
  EXPECT_TRUE(session.swd_cache.source != nullptr);  // not an input of the estimate
}

}  // namespace
}  // namespace bw::core
