// Checks and decoding of packed cross-log entries: every refusal's message, the accepted type
// spellings and the rounding of series row numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "brightwake/core/cross_log/packed_request.h"
#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/json/record.h"

namespace bw::core::crosslog {
namespace {

// Pins how a packed cross-log request is read, checked and decoded. Small byte payloads and
// hand-made column references go through the range check and the column, series and entry
// decoders; the later tests read whole requests from JSON and bound their sizes. Refusals are
// compared by their text, so a reworded message or a changed order of checks fails here. The tests
// share no state, only this helper, which leaves the reference's first field empty.
CrossLogInputColumnRef column(std::string type, std::uint64_t offset, std::uint64_t byte_length, std::uint64_t length) {
  return {std::nullopt, std::move(type), {offset, byte_length}, length};
}

// Each refused case passes the checks that come before the one it names: range overflow, payload
// end, value count, type, then byte length.
TEST(CrossLogPackedRequest, column_checks_give_each_message_in_order) {
  struct Case {
    CrossLogInputColumnRef column;
    std::uint64_t required;
    std::string message;  // empty: passes
  };
  // As an offset, max - 7 plus 16 bytes wraps past 64 bits. As a length, max values of 4 bytes
  // overflow the product, while the byte range 0..0 still fits the payload, so that last check is
  // reached.
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // The bytes are measured against the required count, not the declared one: the INT32 case
  // declares 12 values in 40 bytes and passes, because 10 are required and 10 * 4 is 40.
  const Case cases[] = {
      {column("f64", max - 7, 16, 2), 2, "Current-leg packed byte range overflows for a.ts."},
      {column("f64", 8, 96, 12), 12, "Current-leg packed byte range 8..104 for a.ts exceeds payload length 100."},
      {column("f64", 0, 96, 10), 12, "Current-leg column a.ts length 10 is shorter than required length 12."},
      // The refusal is the sentence alone: describe names the types taken.
      {column("double", 0, 96, 12), 12, "Current-leg column a.ts has unsupported type 'double'."},
      {column("FLOAT64", 0, 96, 12), 12, ""},
      {column("float32", 0, 40, 10), 10, ""},
      {column("float32", 0, 39, 10), 10, "Current-leg column a.ts byte length 39 is shorter than 10 values of 4 bytes."},
      {column("INT32", 0, 40, 12), 10, ""},
      {column("i32", 0, 0, max), max, "Current-leg column a.ts byte length overflows."},
  };
  for (const Case& c : cases) {
    const Status status = check_current_leg_packed_range(100, c.column, c.required, "a.ts");
    // A passing status is turned into the empty string, so one comparison covers both outcomes.
    EXPECT_EQ(status ? std::string() : status.error(), c.message) << c.column.type;
  }
}

TEST(CrossLogPackedRequest, decodes_every_scalar_type_to_doubles) {
  // One value of each type lies back to back: the double at 0, the float at 8, the integer at 12.
  // All three are exact in binary, so the decoded doubles can be compared with ==.
  std::vector<std::uint8_t> payload(8 + 4 + 4);
  const double d = 1.5;
  const float f = -2.25f;
  const std::int32_t i = 7;
  std::memcpy(payload.data(), &d, 8);
  std::memcpy(payload.data() + 8, &f, 4);
  std::memcpy(payload.data() + 12, &i, 4);
  EXPECT_EQ(*decode_current_leg_column(payload, column("f64", 0, 8, 1), 1, "l"), std::vector<double>{1.5});
  EXPECT_EQ(*decode_current_leg_column(payload, column("f32", 8, 4, 1), 1, "l"), std::vector<double>{-2.25});
  EXPECT_EQ(*decode_current_leg_column(payload, column("int32", 12, 4, 1), 1, "l"), std::vector<double>{7});
}

TEST(CrossLogPackedRequest, series_rows_round_half_up_and_must_stay_below_the_row_count) {
  // The first half of the payload holds the row numbers; the second half stays zero and serves as
  // the series values. The row count is fixed at 4.
  const auto series_of = [](std::vector<double> rows) {
    std::vector<std::uint8_t> payload(16 * rows.size());
    std::memcpy(payload.data(), rows.data(), 8 * rows.size());
    const CrossLogSeriesRef ref{column("f64", 0, 8 * rows.size(), rows.size()),
                                column("f64", 8 * rows.size(), 8 * rows.size(), rows.size())};
    return decode_current_leg_series(payload, ref, 4, "a.leg");
  };
  auto decoded = series_of({2.5, -2.5, std::nan("")});
  ASSERT_TRUE(decoded) << decoded.error();
  // Half rounds towards positive infinity, as floor(x + 0.5) does: 2.5 gives 3 and -2.5 gives -2.
  // NaN becomes the smallest int32, and neither it nor a negative row is refused.
  EXPECT_EQ((*decoded)->idx, (std::vector<std::int32_t>{3, -2, std::numeric_limits<std::int32_t>::min()}));
  // With 4 rows the last valid index is 3, so 4 is already outside.
  EXPECT_EQ(series_of({0, 4}).error(), "Current-leg series a.leg has an index outside row count 4.");
  // The star takes the optional out of the result, so this asserts that a series is present, not
  // just that decoding succeeded.
  EXPECT_TRUE(*series_of({0, 3}));
}

TEST(CrossLogPackedRequest, entry_decoding_stops_at_the_first_failing_column) {
  CurrentLegEntryRequest entry;
  entry.log_id = "boat";
  entry.length = 1;
  // Three columns may share the same 8 bytes; only y points past the end of the payload, so the
  // error has to name y.
  entry.ts = entry.x = entry.updistabs = column("f64", 0, 8, 1);
  entry.y = column("f64", 8, 8, 1);
  // The infinite start is there from the beginning, yet it causes no error: it is decoded to NaN,
  // as checked below.
  entry.race_start_time = std::numeric_limits<double>::infinity();
  const std::vector<std::uint8_t> payload(8, 0);
  EXPECT_EQ(decode_current_leg_entry(entry, payload).error(),
            "Current-leg packed byte range 8..16 for boat.y exceeds payload length 8.");
  entry.y = entry.ts;
  // The value column must be as long as the index column: one index with no value is refused, and
  // the label gains ".leg_kind.val".
  entry.leg_kind_series = CrossLogSeriesRef{column("f64", 0, 8, 1), column("f64", 0, 0, 0)};
  EXPECT_EQ(decode_current_leg_entry(entry, payload).error(),
            "Current-leg column boat.leg_kind.val length 0 is shorter than required length 1.");
  // With the kind series gone the entry decodes, so the two refusals above came from the columns
  // alone.
  entry.leg_kind_series.reset();
  auto decoded = decode_current_leg_entry(entry, payload);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(std::isnan(decoded->race_start_time));
  EXPECT_FALSE(decoded->leg_series);
  // Every finite start is kept as given, also one beyond what a clock holds.
  for (const double start : {-8.64e15, 8.64e15 + 1, -1e300}) {
    entry.race_start_time = start;
    auto kept = decode_current_leg_entry(entry, payload);
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(kept->race_start_time, start);
  }
}

TEST(CrossLogPackedRequest, reads_both_forms_with_their_defaults) {
  // Only entries and openLogIds are given; the other fields fall back to empty, absent or false.
  auto minimal = json::read_contract_from_text<CrossLogDerivedPackedRequest>(R"({"entries":[],"openLogIds":[]})");
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_TRUE(minimal->packed_bytes.empty());
  EXPECT_FALSE(minimal->cross_log_open_log_ids);
  EXPECT_FALSE(minimal->max_gap_ms);
  EXPECT_FALSE(minimal->detailed_profiling);
  // The array form goes by position: a column is its empty first field, type, [offset, byte
  // length] and value count.
  const std::string ref = R"([null,"float64",[0,8],1])";
  // Eight elements stop after the two series, so the race flag and the race start take their
  // defaults.
  const std::string entry8 = R"(["a",1,)" + ref + "," + ref + "," + ref + "," + ref + ",null,null]";
  // The outer array holds the packed bytes, the entries and the open log ids, in that order.
  auto array = json::read_contract_from_text<CrossLogDerivedPackedRequest>("[[0,0,0,0,0,0,0,0],[" + entry8 + "],[]]");
  ASSERT_TRUE(array) << array.error();
  EXPECT_FALSE(array->entries[0].is_race_log);
  EXPECT_FALSE(array->entries[0].race_start_time);
  // Leaving out the two series as well is refused, although they may be null: the trailing
  // defaults cover just the last two of the ten elements.
  const std::string entry6 = R"(["a",1,)" + ref + "," + ref + "," + ref + "," + ref + "]";
  EXPECT_NE(json::read_contract_from_text<CrossLogDerivedPackedRequest>("[[],[" + entry6 + "],[]]").error().find(
                "invalid length 6, expected struct CurrentLegEntryRequest with 10 elements"),
            std::string::npos);
  // A missing detailedProfiling means false, but an explicit null is not taken as missing.
  EXPECT_NE(json::read_contract_from_text<CrossLogDerivedPackedRequest>(R"({"entries":[],"openLogIds":[],"detailedProfiling":null})")
                .error()
                .find("invalid type: null, expected a boolean"),
            std::string::npos);
}

TEST(CrossLogPackedRequest, reads_up_to_its_most_entries_and_refuses_one_more_as_it_reads) {
  const std::string ref = R"([null,"float64",[0,8],1])";
  const std::string entry = R"(["a",1,)" + ref + "," + ref + "," + ref + "," + ref + ",null,null]";
  // Every entry points at the same 8 payload bytes, so the text grows with the entry count and the
  // payload does not.
  const auto request_of = [&](std::size_t entries) {
    std::string text = R"({"packedBytes":[0,0,0,0,0,0,0,0],"entries":[)";
    for (std::size_t i = 0; i < entries; ++i) text += (i == 0 ? "" : ",") + entry;
    return text + R"(],"openLogIds":[]})";
  };
  auto within = json::read_contract_from_text<CrossLogDerivedPackedRequest>(request_of(kMaxCrossLogEntries));
  // The message is cut to 200 characters to keep a failure readable.
  ASSERT_TRUE(within) << within.error().substr(0, 200);
  EXPECT_EQ(within->entries.size(), kMaxCrossLogEntries);
  auto beyond = json::read_contract_from_text<CrossLogDerivedPackedRequest>(request_of(kMaxCrossLogEntries + 1));
  ASSERT_FALSE(beyond);
  // Only the start of the message is compared, so whatever the reader appends after it does not
  // matter.
  EXPECT_TRUE(beyond.error().starts_with("invalid length " + std::to_string(kMaxCrossLogEntries + 1) +
                                         ", expected a sequence of at most " + std::to_string(kMaxCrossLogEntries) +
                                         " elements"))
      << beyond.error();
}

// The rows a request's entries hold, the points of their series, and the rows its listed and
// compared logs cost (a log as often as it is named, with its later entry's rows), are bounded from
// the request alone.
TEST(CrossLogPackedRequest, rows_of_the_entries_and_of_the_outputs_stay_within_the_read_bound) {
  // Sets lengths without any column or byte behind them; the check works on these counts alone.
  const auto entry = [](std::string id, std::uint64_t length, std::uint64_t legs = 0, std::uint64_t kinds = 0) {
    CurrentLegEntryRequest e;
    e.log_id = std::move(id);
    e.length = length;
    const auto series = [](std::uint64_t points) {
      CrossLogSeriesRef ref;
      // Both columns get the same length, and the cases below count such a pair as one point, not
      // two.
      ref.idx.length = ref.val.length = points;
      return ref;
    };
    if (legs > 0) e.leg_series = series(legs);
    if (kinds > 0) e.leg_kind_series = series(kinds);
    return e;
  };
  // The bound is 10000000 rows, so this is 5000000: naming such a log twice just fits, and three
  // times asks for 15000000.
  constexpr std::uint64_t kHalf = kMaxRowsPerRead / 2;
  struct Case {
    std::string name;
    std::vector<CurrentLegEntryRequest> entries;
    std::vector<std::string> open_log_ids;
    std::string message;  // empty: passes
    std::optional<std::vector<std::string>> cross_log_open_log_ids = std::nullopt;
  };
  // With no list, each entry counts as listed, at its later namesake's length: the two "a" entries
  // hold exactly 10000000 rows, but the outputs cost 2 * 5000001 = 10000002. Lengths that overflow
  // stop at the largest 64-bit value; wrapping would turn max + 2 into 1 and pass. The unknown id
  // "z" costs nothing. Leg and kind points are added together over all entries.
  const Case cases[] = {
      {"entries at the bound", {entry("a", kMaxRowsPerRead - 1), entry("b", 1)}, {}, ""},
      {"entries one row past it", {entry("a", kMaxRowsPerRead - 1), entry("b", 2)}, {},
       "Current-leg entries hold at most 10000000 rows in all; these hold 10000001."},
      {"a log's entries each count", {entry("a", kHalf + 1), entry("a", kHalf)}, {"a"},
       "Current-leg entries hold at most 10000000 rows in all; these hold 10000001."},
      {"a log listed twice at the bound", {entry("a", kHalf)}, {"a", "a", "z"}, ""},
      {"a log listed three times", {entry("a", kHalf)}, {"a", "a", "a"},
       "Current-leg outputs hold at most 10000000 rows in all; the listed logs ask for 15000000."},
      {"its later entry answers", {entry("a", 1), entry("a", kHalf)}, {"a", "a", "a"},
       "Current-leg outputs hold at most 10000000 rows in all; the listed logs ask for 15000000."},
      {"no list: each entry listed", {entry("a", kHalf - 1), entry("a", kHalf + 1)}, {},
       "Current-leg outputs hold at most 10000000 rows in all; the listed logs ask for 10000002."},
      {"lengths that overflow", {entry("a", std::numeric_limits<std::uint64_t>::max()), entry("b", 2)}, {},
       "Current-leg entries hold at most 10000000 rows in all; these hold 18446744073709551615."},
      {"compared logs at the bound", {entry("a", kHalf)}, {"a"}, "", {{"a", "a", "z"}}},
      {"a log compared three times", {entry("a", kHalf)}, {"a"},
       "Current-leg comparisons hold at most 10000000 rows in all; the compared logs ask for 15000000.",
       {{"a", "a", "a"}}},
      {"series at the bound", {entry("a", 10, kHalf, kHalf - 1), entry("b", 10, 1)}, {}, ""},
      {"series one point past it, over several entries", {entry("a", 10, kHalf, kHalf), entry("a", 10, 0, 1)}, {},
       "Current-leg series hold at most 10000000 points in all; these hold 10000001."},
  };
  for (const Case& c : cases) {
    CrossLogDerivedPackedRequest request;
    request.entries = c.entries;
    request.open_log_ids = c.open_log_ids;
    // An absent comparison list costs no rows, so the cases that leave it out test the other
    // bounds alone.
    request.cross_log_open_log_ids = c.cross_log_open_log_ids;
    const Status status = check_current_leg_request_rows(request);
    EXPECT_EQ(status ? std::string() : status.error(), c.message) << c.name;
  }
}

}  // namespace
}  // namespace bw::core::crosslog
