// The segments window's request checks, its best-stretch search (partial last interval, gaps,
// ties, single samples, absolute values, spans), its row order and its duration labels.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brightwake/core/windows/values_segments/segments_search.h"
#include "brightwake/json/record.h"
#include "session/session_fixtures.h"

namespace bw::core {
namespace {

using testing::resident_column;

// Valid as it stands, so a case fails only on what it edits. The sort names duration 0 in
// milliseconds, which matches the first entry of duration_seconds; a case that drops 0 from the
// list must also set sort.duration_ms, or it gains a segments_window_sort_duration code.
SegmentsWindowRequest segments_request() {
  SegmentsWindowRequest r;
  r.contract_name = "BrightwakeSegmentsWindowRequest";
  r.contract_version = 1;
  r.metric_key = "sog";
  r.mode = "max";
  r.duration_seconds = {0, 5, 10};
  r.sort = {"duration", 0, "desc"};
  return r;
}

// Keeps repeats and order, because the tests compare the whole list: an extra, missing or swapped
// diagnostic fails them.
std::vector<std::string> segment_check_codes(const CoreError& failures) {
  std::vector<std::string> out;
  for (const SessionDiagnostic& d : failures) out.push_back(d.code);
  return out;
}

TEST(SegmentsRequest, every_check_runs_and_reports_in_table_order) {
  struct Case {
    const char* name;
    // A plain function pointer, so the edits must be lambdas without captures.
    void (*edit)(SegmentsWindowRequest&);
    std::vector<std::string> codes;
  };
  // Entries are checked as whole milliseconds: 5.0004 s becomes 5000 and so repeats 5 s, while
  // 3600.001 s becomes 3600001, one past the limit of 3600000. The cases with a bad entry still
  // sort on an accepted duration, which keeps the sort check out of their expected codes.
  const Case cases[] = {
      {"valid", [](SegmentsWindowRequest&) {}, {}},
      {"version, unit and mode",
       [](SegmentsWindowRequest& r) {
         // Three unrelated faults in one request show that a failed check does not stop the later
         // ones.
         r.contract_version = 2;
         r.speed_unit = "mph";
         r.mode = "avg";
       },
       {"segments_window_request_contract_version", "segments_window_speed_unit", "segments_window_mode"}},
      {"rounds to a duplicate",
       [](SegmentsWindowRequest& r) { r.duration_seconds = {5, 5.0004}; r.sort.duration_ms = 5000; },
       {"segments_window_duration_unique"}},
      {"descending", [](SegmentsWindowRequest& r) { r.duration_seconds = {10, 5}; r.sort.duration_ms = 5000; },
       {"segments_window_duration_order"}},
      {"negative", [](SegmentsWindowRequest& r) { r.duration_seconds = {-1, 0}; },
       {"segments_window_duration"}},
      {"an hour, the longest", [](SegmentsWindowRequest& r) { r.duration_seconds = {5, 3600}; r.sort.duration_ms = 3'600'000; },
       {}},
      {"just past an hour", [](SegmentsWindowRequest& r) { r.duration_seconds = {5, 3600.001}; r.sort.duration_ms = 5000; },
       {"segments_window_duration"}},
      {"24 durations, the most",
       [](SegmentsWindowRequest& r) {
         // Gives 0 to 23 s, exactly 24 entries; the sort on 23000 ms shows that the last of them
         // is accepted too.
         r.duration_seconds.clear();
         for (int i = 0; i < 24; ++i) r.duration_seconds.push_back(i);
         r.sort.duration_ms = 23'000;
       },
       {}},
      {"a repeat before a bad entry: range check first",
       [](SegmentsWindowRequest& r) { r.duration_seconds = {5, 5, -1}; r.sort.duration_ms = 5000; },
       {"segments_window_duration", "segments_window_duration_unique"}},
      {"too many, per-entry checks still run",
       [](SegmentsWindowRequest& r) {
         r.duration_seconds.clear();
         for (int i = 0; i < 24; ++i) r.duration_seconds.push_back(i);
         // The 25th entry breaks two rules at once, the count and the one-hour range. The sort
         // still names 0, which is in the list, so no third code follows.
         r.duration_seconds.push_back(4000);
       },
       {"segments_window_duration_count", "segments_window_duration"}},
      {"sort on a duration not asked",
       [](SegmentsWindowRequest& r) { r.duration_seconds = {5, 10}; r.sort.duration_ms = 7000; },
       {"segments_window_sort_duration"}},
      {"blank key, bad reference and sort texts",
       [](SegmentsWindowRequest& r) {
         r.metric_key = "  ";
         r.bearing_reference = " magnetic ";
         // The missing duration draws no code here because the kind is not "duration"; under that
         // kind a missing duration is reported, as the long out-of-range list further down
         // expects.
         r.sort = {"team", std::nullopt, "up"};
       },
       {"segments_window_metric_key", "segments_window_sort_kind", "segments_window_sort_direction"}},
  };
  for (const Case& c : cases) {
    // A fresh request for each case, so edits cannot carry over to the next.
    SegmentsWindowRequest request = segments_request();
    c.edit(request);
    EXPECT_EQ(segment_check_codes(validate_segments_window_request(request).diagnostics), c.codes) << c.name;
  }
  const SegmentsRequestCheck ok = validate_segments_window_request(segments_request());
  // The accepted durations come back in milliseconds, in the order asked.
  EXPECT_EQ(ok.durations_ms, (std::vector<std::uint64_t>{0, 5000, 10000}));
  SegmentsWindowRequest many = segments_request();
  // 25 copies of 1 s also repeat and leave out the sort's 0 s, so several diagnostics come back.
  // Reading front() relies on the count being reported first.
  many.duration_seconds.assign(25, 1);
  EXPECT_EQ(validate_segments_window_request(many).diagnostics.front().message,
            "Segments durationSeconds must contain 1 to 24 values");
}

// Runs of equal codes, in order: a long list's diagnostics at a glance.
std::vector<std::pair<std::string, std::size_t>> segment_check_runs(const CoreError& failures) {
  std::vector<std::pair<std::string, std::size_t>> runs;
  for (const SessionDiagnostic& d : failures) {
    // A new run starts at zero and the line below counts its first entry, so codes A, B, B give
    // {A, 1}, {B, 2}. A code that returns after another opens a second run, which means the
    // comparison also checks that equal codes stay together.
    if (runs.empty() || runs.back().first != d.code) runs.emplace_back(d.code, 0);
    ++runs.back().second;
  }
  return runs;
}

// Past the count bound the entries are still checked, every one of them: each bad or repeated entry
// has its diagnostic, the order at most one, and the sort meets every accepted duration.
TEST(SegmentsRequest, per_entry_checks_run_over_every_entry_past_the_count) {
  // Long enough to run far past the bound of 24, yet with steps of 18 ms the last entry is 199999
  // x 0.018 = 3599.982 s, still within the hour.
  constexpr std::size_t kLong = 200'000;
  struct Case {
    const char* name;
    std::vector<double> seconds;
    // Put into the sort as it is; nullopt stands for a duration sort that names no duration.
    std::optional<std::uint64_t> sort_ms;
    std::vector<std::pair<std::string, std::size_t>> runs;
  };
  std::vector<double> one_to_28_then_4000_and_1;
  for (int s = 1; s <= 28; ++s) one_to_28_then_4000_and_1.push_back(s);
  // The closing 1 is both a repeat and lower than the 28 accepted before it, but is expected to
  // count as a repeat only, with no order code. The sort on 27 s names an entry beyond the 24th,
  // so accepted durations are not cut off at the bound.
  one_to_28_then_4000_and_1.insert(one_to_28_then_4000_and_1.end(), {4000, 1});
  std::vector<double> ascending_25_then_half;
  for (int s = 1; s <= 25; ++s) ascending_25_then_half.push_back(s);
  // 0.5 s is in range and new, so the order is its only fault besides the count.
  ascending_25_then_half.push_back(0.5);
  std::vector<double> long_ascending, long_descending;
  for (std::size_t i = 0; i < kLong; ++i) long_ascending.push_back(static_cast<double>(i) * 0.018);
  // Each of the 199999 steps goes down, yet one order diagnostic is expected for the whole list.
  long_descending.assign(long_ascending.rbegin(), long_ascending.rend());
  const std::string count = "segments_window_duration_count";
  // Where all entries are 4000 s none is accepted, so the sort has nothing to match and adds its
  // own code. Where all are 5 s the first is accepted and the other 199999 are repeats.
  const Case cases[] = {
      {"one bad entry and one repeat past the bound", one_to_28_then_4000_and_1, 27'000,
       {{count, 1}, {"segments_window_duration", 1}, {"segments_window_duration_unique", 1}}},
      {"out of order past the bound", ascending_25_then_half, 1'000, {{count, 1}, {"segments_window_duration_order", 1}}},
      {"long valid list sorted on its last entry", long_ascending, 3'599'982, {{count, 1}}},
      {"long list out of order", long_descending, 0, {{count, 1}, {"segments_window_duration_order", 1}}},
      {"long list out of range", std::vector<double>(kLong, 4000), std::nullopt,
       {{count, 1}, {"segments_window_duration", kLong}, {"segments_window_sort_duration", 1}}},
      {"long list of one duration", std::vector<double>(kLong, 5), 5'000,
       {{count, 1}, {"segments_window_duration_unique", kLong - 1}}},
  };
  for (const Case& c : cases) {
    SegmentsWindowRequest request = segments_request();
    request.duration_seconds = c.seconds;
    request.sort.duration_ms = c.sort_ms;
    // Comparing runs keeps a failure readable: a few pairs are printed instead of up to 200000
    // codes.
    EXPECT_EQ(segment_check_runs(validate_segments_window_request(request).diagnostics), c.runs) << c.name;
  }
}

// Each value the field tables list for the request and its sort passes the check.
TEST(SegmentsRequest, takes_every_value_its_field_tables_list) {
  // Counts the values tried, since a table whose choices were empty would otherwise pass without
  // testing anything.
  int listed = 0;
  // The place function turns a request into the address of the record that the table describes,
  // because field offsets count from that record's start. It is called anew for each value, as
  // each value gets its own request.
  const auto try_each = [&](const json::RecordSpec& table, auto place) {
    for (const json::Field& field : table.fields()) {
      for (std::string_view value : field.choices) {
        ++listed;
        SegmentsWindowRequest request = segments_request();
        std::string error;
        // Writes through the field's own codec, so the value lands in whatever type the member
        // has. A failed ASSERT leaves only this lambda, not the test.
        ASSERT_TRUE(field.codec->read_value(place(request) + field.offset, json::Value(std::string(value)), error));
        EXPECT_EQ(segment_check_codes(validate_segments_window_request(request).diagnostics),
                  std::vector<std::string>{})
            << field.key << " " << value;
      }
    }
  };
  try_each(SegmentsWindowRequest::json_record(), [](SegmentsWindowRequest& r) { return reinterpret_cast<char*>(&r); });
  // The sort is a nested record with its own table, so the base address is that of r.sort and not
  // of the request.
  try_each(SegmentsWindowSort::json_record(), [](SegmentsWindowRequest& r) { return reinterpret_cast<char*>(&r.sort); });
  // One term for each list of choices, 11 values in all. Adding a choice to either table means
  // updating this sum.
  EXPECT_EQ(listed, 2 + 3 + 2 + 2 + 2);
}

// Columns in the form the search takes, with times in milliseconds; row i of one belongs to row i
// of the other.
struct SegmentsTrack {
  ResidentColumn ts;
  ResidentColumn values;
  std::uint64_t rows = 0;
};

SegmentsTrack segments_track(std::vector<double> ts, std::vector<double> values) {
  // Read before ts is moved into its column. The count comes from the times alone, so callers must
  // pass as many values.
  const std::uint64_t rows = ts.size();
  return {resident_column("ts", ColumnKind::core, std::move(ts)),
          resident_column("sog", ColumnKind::value, std::move(values)), rows};
}

std::optional<BestSegment> best_stretch(const SegmentsTrack& t, std::uint64_t duration_ms, std::string_view mode = "max",
                                bool absolute = false, std::vector<MetricRowSpan> spans = {}) {
  // An empty list means the whole track here, so this helper cannot be used to test a search with
  // no spans.
  if (spans.empty()) spans = {{0, t.rows}};
  return find_best_segment(t.ts, t.values, t.rows, spans, duration_ms, mode, absolute);
}

// A sample holds its value until the next one. From row 0 the stretch takes 1000 ms of 2 and 500
// ms of 5, a mean of 3. From row 1 it would end at 2500, past the last time, so row 0 is the only
// start.
TEST(SegmentsSearch, a_stretch_ending_between_samples_takes_the_partial_interval) {
  const SegmentsTrack t = segments_track({0, 1000, 2000}, {2, 5, 9});
  const auto found = best_stretch(t, 1500);
  ASSERT_TRUE(found);
  EXPECT_DOUBLE_EQ(found->mean, (2 * 1000.0 + 5 * 500.0) / 1500.0);
  EXPECT_EQ(found->start_ts, 0);
  EXPECT_EQ(found->end_ts, 1500);
  EXPECT_EQ(found->start_row, 0u);
  // The last row at or before the end time, inclusive; row 2 at 2000 ms lies beyond 1500.
  EXPECT_EQ(found->end_row, 1u);
  EXPECT_EQ(found->sample_count, 2u);
  // A stretch that would end past the last sample is never considered.
  EXPECT_FALSE(best_stretch(t, 2500));
}

TEST(SegmentsSearch, stretches_across_missing_values_are_rejected_and_ties_keep_the_earlier) {
  // 1 Hz over 80 s; values missing for rows 30..39; the best rows sit on both sides of the gap.
  std::vector<double> ts, values;
  for (int r = 0; r < 80; ++r) {
    ts.push_back(1000.0 * r);
    // Rows 25 to 29 and 40 to 44 hold 10, and the rest outside the gap hold 1. Starts at rows 0
    // and 40 both give (25 x 1 + 5 x 10) / 30 = 2.5.
    values.push_back(r >= 30 && r < 40 ? std::nan("") : (r >= 25 && r < 45 ? 10.0 : 1.0));
  }
  const auto found = best_stretch(segments_track(ts, values), 30000);
  ASSERT_TRUE(found);
  // 25 s of 1 and 5 s of 10 before the gap equal 5 s of 10 and 25 s of 1 after it.
  EXPECT_DOUBLE_EQ(found->mean, 2.5);
  EXPECT_EQ(found->start_row, 0u);
  // Row 30 has no value, but the stretch ends exactly at its time and takes nothing from it, so it
  // is not a gap.
  EXPECT_EQ(found->end_row, 30u);
}

// Where times run back, a stretch ends at the row a binary search over the later rows finds, not
// where a forward walk stops: from row 0 over 3 s, times 0, 1000, 5000, 2000, 3000 end at row 4,
// and the stretch covers 6 s of intervals, so it has gaps and is rejected.
TEST(SegmentsSearch, times_that_run_back_end_a_stretch_by_binary_search) {
  struct Case {
    const char* name;
    std::vector<double> ts;
    std::uint64_t duration_ms;
    const char* mode;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> rows;  // first and last row of the best
  };
  // With rising times the best 3 s start at row 1: (2 + 3 + 4) / 3 = 3 against 2 from row 0. Row 4
  // is the end row though its value has no weight.
  const Case cases[] = {
      {"a late row among earlier ones", {0, 1000, 5000, 2000, 3000}, 3000, "max", std::nullopt},
      // From row 0 the search ends at row 2 (1000 ms), over 2 s of intervals: rejected, so the
      // lowest stretch is row 2's second.
      {"an early row after a late one", {0, 2000, 1000, 3000, 4000}, 1000, "min", std::pair{2u, 2u}},
      {"rising times", {0, 1000, 2000, 3000, 4000}, 3000, "max", std::pair{1u, 4u}},
  };
  for (const Case& c : cases) {
    const auto found = best_stretch(segments_track(c.ts, {1, 2, 3, 4, 5}), c.duration_ms, c.mode);
    // Must stop the case here on a mismatch, since the lines below read c.rows whenever a stretch
    // was found.
    ASSERT_EQ(found.has_value(), c.rows.has_value()) << c.name;
    if (found) {
      EXPECT_EQ(found->start_row, c.rows->first) << c.name;
      EXPECT_EQ(found->end_row, c.rows->second) << c.name;
    }
  }
}

TEST(SegmentsSearch, passing_over_hopeless_blocks_finds_what_every_stretch_gives) {
  // Irregular rising times, a wandering value with spikes, and stretches of several lengths; each
  // best against the mean of every stretch worked out on its own.
  std::vector<double> ts, values;
  std::uint64_t state = 99;
  // A fixed generator with a fixed seed, so each run sees the same track. The product wraps at 64
  // bits by design of unsigned arithmetic; the shift leaves 53 bits, and dividing by 2^53 gives a
  // number from 0 up to but not including 1.
  const auto uniform = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  double t = 0, v = 5;
  for (int i = 0; i < 3000; ++i) {
    ts.push_back(t);
    v += uniform() - 0.5;
    // Spikes fall on rows 350, 1050, 1750 and 2450. Only those rows draw an extra number, so
    // changing the condition changes the rest of the track.
    values.push_back(i % 700 == 350 ? v + 30 * uniform() : v);
    // Steps are whole milliseconds from 100 to 1499, so times strictly rise.
    t += 100 + std::floor(1400 * uniform());
  }
  // Copies both vectors; the reference loop below still needs them.
  const SegmentsTrack track = segments_track(ts, values);
  for (const std::uint64_t d : {1000u, 5000u, 30000u, 120000u}) {
    for (const char* mode : {"max", "min"}) {
      const bool minimum = std::string_view(mode) == "min";
      std::optional<double> best_mean;
      std::size_t best_start = 0;
      for (std::size_t i = 0; i < ts.size(); ++i) {
        const double end = ts[i] + static_cast<double>(d);
        // Times rise, so once one start runs past the last sample all later ones do too.
        if (end > ts.back()) break;
        double area = 0;
        // Reading ts[k + 1] stays in range: end is at most the last time, so a row before end has
        // a successor. The min cuts the final interval at end.
        for (std::size_t k = i; ts[k] < end; ++k) area += values[k] * (std::min(end, ts[k + 1]) - ts[k]);
        const double mean = area / static_cast<double>(d);
        // The strict comparison keeps the earliest start on a tie, the same rule the search
        // follows.
        if (!best_mean || (minimum ? mean < *best_mean : mean > *best_mean)) best_mean = mean, best_start = i;
      }
      const auto found = best_stretch(track, d, mode);
      ASSERT_TRUE(found && best_mean) << d << " " << mode;
      EXPECT_EQ(found->start_row, best_start) << d << " " << mode;
      // The start must match exactly, but the mean gets a tolerance because sums built up in a
      // different order can round differently.
      EXPECT_NEAR(found->mean, *best_mean, 1e-9) << d << " " << mode;
    }
  }
}

// Duration 0 compares single samples instead of time-weighted means, so start and end fall on the
// same time.
TEST(SegmentsSearch, single_samples_absolute_values_and_spans) {
  const SegmentsTrack t = segments_track({0, 1000, 2000, 3000}, {4, -8, 6, 1});
  const auto lowest = best_stretch(t, 0, "min");
  ASSERT_TRUE(lowest);
  EXPECT_EQ(lowest->mean, -8);
  EXPECT_EQ(lowest->start_ts, lowest->end_ts);
  EXPECT_EQ(lowest->sample_count, 1u);
  // The magnitude of -8 beats 6; without the flag the largest would be 6.
  EXPECT_EQ(best_stretch(t, 0, "max", true)->mean, 8);
  // Only rows inside the spans count; a span past the rows is clamped.
  const auto in_span = best_stretch(t, 0, "max", false, {{2, 3}, {3, 99}});
  ASSERT_TRUE(in_span);
  // Spans leave out their end row: {2, 3} is row 2 alone, with value 6, and {3, 99} shrinks to row
  // 3, with value 1.
  EXPECT_EQ(in_span->start_row, 2u);
  // Row 3 is the last sample, so no time follows it to fill 1000 ms.
  EXPECT_FALSE(best_stretch(t, 1000, "max", false, {{3, 99}}));
}

// One cell for 5000 ms; without a value the cell stays but has no segment, which is how a row with
// no stretch looks to the sort.
SegmentsWindowRow segments_row(std::string id, std::optional<std::int32_t> boat, std::optional<double> value) {
  SegmentsWindowRow r;
  r.log_id = std::move(id);
  r.team_name = "Team";
  r.boat_number = boat;
  SegmentsWindowCell cell{5000, std::nullopt};
  if (value) cell.segment = SegmentsWindowSegment{0, 5000, 5000, *value, "", 0, 5, 6};
  r.cells = {cell};
  return r;
}

std::vector<std::string> segments_sorted_ids(std::vector<SegmentsWindowRow> rows, const SegmentsWindowSort& sort) {
  // Stability matters: rows that compare equal, such as a and c at 4.0, must stay in the order
  // given.
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const auto& a, const auto& b) { return compare_segments_rows(a, b, sort); });
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.log_id);
  return ids;
}

TEST(SegmentsRows, order_by_value_or_boat) {
  // Deliberately out of id order: e stands before d and d before c, so keeping the given order and
  // sorting by id give different results.
  const std::vector<SegmentsWindowRow> rows = {segments_row("e", 12, std::nullopt), segments_row("a", 3, 4.0), segments_row("d", std::nullopt, std::nullopt),
                                               segments_row("b", -7, 9.0), segments_row("c", std::nullopt, 4.0)};
  // Rows without a value come last in open-log order; equal values keep open-log order.
  EXPECT_EQ(segments_sorted_ids(rows, {"duration", 5000, "desc"}), (std::vector<std::string>{"b", "a", "c", "e", "d"}));
  // Turning the direction round moves b behind a and c but leaves e and d last, so missing values
  // do not follow the direction.
  EXPECT_EQ(segments_sorted_ids(rows, {"duration", 5000, "asc"}), (std::vector<std::string>{"a", "c", "b", "e", "d"}));
  // Boats without a number first, then "-07", "003", "012"; ties by log id.
  EXPECT_EQ(segments_sorted_ids(rows, {"boat", std::nullopt, "asc"}), (std::vector<std::string>{"c", "d", "b", "a", "e"}));
  // Numbers are padded to three characters, the minus sign included, so that they sort as text:
  // unpadded, "12" would come before "3".
  EXPECT_EQ(segments_boat_sort_key(segments_row("x", -7, std::nullopt)), "-07 Team");
  // With no number the key starts with the space, which sorts before "-" and the digits.
  EXPECT_EQ(segments_boat_sort_key(SegmentsWindowRow{}), " Unnamed");
}

TEST(SegmentsRows, duration_labels) {
  // Up to three decimals with trailing zeros dropped, and no change to minutes: 250 ms is "0.25s"
  // and an hour stays "3600s".
  const std::pair<std::uint64_t, const char*> cases[] = {
      {30000, "30s"}, {0, "0s"}, {1500, "1.5s"}, {250, "0.25s"}, {1001, "1.001s"}, {3600000, "3600s"}};
  for (const auto& [ms, label] : cases) EXPECT_EQ(format_duration_label(ms), label) << ms;
}

}  // namespace
}  // namespace bw::core
