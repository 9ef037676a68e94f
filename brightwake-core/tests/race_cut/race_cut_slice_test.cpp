// Race cut slicing of saved logs: rows in range, re-based change series, finish boundaries and the
// rewritten metadata of the new log.
#include "brightwake/core/race_cut/race_cut_slice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "brightwake/core/kf2/canonical_encoder.h"
#include "brightwake/core/kf2/columnar_decode.h"
#include "brightwake/core/kf2/rewrite.h"
#include "brightwake/core/kf2_v4/write_policy.h"
#include "brightwake/foundation/byte_io.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

// A whole number of milliseconds far below 2^53, so adding whole offsets stays exact in a double
// and the tests can compare timestamps with plain equality.
constexpr double kSliceT0 = 1'700'000'000'000;

// Columns hold raw little-endian bytes, so a fixture vector is stored element by element, value i
// at byte i * sizeof(T).
template <class T>
Bytes le_bytes(const std::vector<T>& values) {
  Bytes bytes(values.size() * sizeof(T));
  for (std::size_t i = 0; i < values.size(); ++i) store_le(bytes.data() + i * sizeof(T), values[i]);
  return bytes;
}

// The reverse of le_bytes. The bytes carry no type, so the caller must name the one they were
// stored with; the division drops a trailing partial value.
template <class T>
std::vector<T> le_values(const Bytes& bytes) {
  std::vector<T> values(bytes.size() / sizeof(T));
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = load_le<T>(bytes.data() + i * sizeof(T));
  return values;
}

// Ten rows a second apart except a 30 s hole between rows 6 and 7; "sog" dense, "mode" changes at
// rows 2 and 8.
Kf2ColumnarRecord source_record() {
  std::vector<double> ts, lat, lon;
  std::vector<float> sog;
  for (int i = 0; i < 10; ++i) {
    // Row 6 falls at +6,000 ms and row 7 at 7,000 + 30,000 = +37,000 ms, so the two are 31 s
    // apart. Row 9, the last, is at +39,000 ms.
    const double t = kSliceT0 + i * 1000.0 + (i >= 7 ? 30'000 : 0);
    ts.push_back(t);
    // Latitude is linear in time, so a position interpolated by time inside the hole lies on the
    // same line: +18,000 ms gives 50.00018.
    lat.push_back(50 + (t - kSliceT0) * 1e-8);
    lon.push_back(-1);
    // The value equals the row index, so the column of a cut shows directly which source rows were
    // kept.
    sog.push_back(static_cast<float>(i));
  }
  Kf2ColumnarRecord record;
  record.rowCount = 10;
  record.meta = *json::parse(R"({"logName":"Day","thumbnailPoints":[1],"raceNumber":4})");
  record.coreColumns = {le_bytes(ts), le_bytes(lat), le_bytes(lon)};
  record.valueColumns = {{"sog", "float32", le_bytes(sog), 10}};
  record.storageModeByKey = {{"sog", "dense"}, {"mode", "change"}};
  // Indexes, times and values are parallel: "mode" is 5 from row 2 and 6 from row 8, and has no
  // value before row 2.
  record.changeSeries = {{"mode", le_bytes(std::vector<std::int32_t>{2, 8}), le_bytes(std::vector<double>{ts[2], ts[8]}),
                          le_bytes(std::vector<float>{5, 6}), 10}};
  return record;
}

// Builds a request that passes the contract check, with empty metadata. Both ends are inclusive,
// so from equal to to can still select one row.
RaceCutSliceRequest slice(double from, double to) {
  RaceCutSliceRequest r;
  r.contract_name = "BrightwakeRaceCutSliceRequest";
  r.contract_version = 1;
  r.from_ts_ms = from;
  r.to_ts_ms = to;
  return r;
}

// Decodes the cut's own bytes, so the checks that follow look at what was written and not just at
// the counters in the result.
Kf2ColumnarRecord decoded_cut(const RaceCutSliceResult& cut) {
  auto record = decode_kf2_columnar(cut.bytes, std::nullopt);
  EXPECT_TRUE(record) << record.error();
  return std::move(record).value();
}

// Reads the column as f32 whatever type the source column had, since the cut stores its values
// that way. A missing key gives an empty vector, which fails a comparison with expected values.
std::vector<float> value_column(const Kf2ColumnarRecord& record, std::string_view key) {
  for (const auto& c : record.valueColumns) {
    if (c.key == key) return le_values<float>(c.bytes);
  }
  return {};
}

TEST(RaceCutSlice, keeps_the_rows_in_range_and_the_value_in_force) {
  const Kf2ColumnarRecord source = source_record();
  // Rows 3, 4 and 5 lie at +3,000, +4,000 and +5,000 ms; both limits hit a sample exactly and both
  // samples are kept.
  RaceCutSliceRequest request = slice(kSliceT0 + 3000, kSliceT0 + 5000);
  // The title is trimmed and replaces the source's logName "Day".
  request.metadata.title = "  Race 3 ";
  // A negative wind direction is wrapped into the compass circle: -10 becomes 350.
  request.metadata.header_twd = -10;
  auto cut = slice_decoded_race_cut(source, request);
  ASSERT_TRUE(cut) << cut.error();
  EXPECT_EQ(cut->row_count, 3u);
  EXPECT_EQ(cut->first_ts, kSliceT0 + 3000);
  EXPECT_EQ(cut->last_ts, kSliceT0 + 5000);
  const Kf2ColumnarRecord out = decoded_cut(*cut);
  EXPECT_EQ(value_column(out, "sog"), (std::vector<float>{3, 4, 5}));
  // The change at row 2 is in force at the first row of the cut.
  const auto mode = std::find_if(out.changeSeries.begin(), out.changeSeries.end(), [](const auto& c) { return c.key == "mode"; });
  ASSERT_NE(mode, out.changeSeries.end());
  // Source row 2 lies before the cut, so its change moves to index 0 of the new log with its value
  // 5. The change at row 8 is after the last kept row and leaves no entry.
  EXPECT_EQ(le_values<std::int32_t>(mode->idxBytes), std::vector<std::int32_t>{0});
  EXPECT_EQ(le_values<float>(mode->valBytes), std::vector<float>{5});
  const json::Value& meta = out.meta;
  EXPECT_EQ(meta.find("logName")->as_string(), "Race 3");
  EXPECT_EQ(meta.find("headerTwd")->as_float(), 350);
  EXPECT_EQ(meta.find("rowsCount")->as_unsigned(), 3u);
  EXPECT_EQ(meta.find("raceCutSliceVersion")->as_unsigned(), 1u);
  // The source's thumbnail goes; the writer lays in the cut's own.
  auto rewritten = rewrite_race_cut_metadata(source.meta, request, 1, 2, {}, {}, {});
  ASSERT_TRUE(rewritten);
  EXPECT_EQ(rewritten->find("thumbnailPoints"), nullptr);
  // The request sets no race number, so the source's 4 is carried over.
  EXPECT_EQ(rewritten->find("raceNumber")->as_unsigned(), 4u);

  // Ranges with the row count they should give. The first is a single instant on row 4; the second
  // falls between rows 4 and 5, so it is well ordered but selects nothing.
  const struct {
    double from, to;
    std::uint32_t rows;  // 0: refused
    const char* message;
  } ranges[] = {
      {kSliceT0 + 4000, kSliceT0 + 4000, 1, ""},
      {kSliceT0 + 4500, kSliceT0 + 4600, 0, "Race Cut range contains no source samples."},
      {kSliceT0 - 1e6, kSliceT0 + 1e6, 10, ""},
      // The two times are only searched for: any finite ordered range is one, however wide.
      {-1e16, 1e16, 10, ""},
      {-std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), 10, ""},
      {kSliceT0, std::numeric_limits<double>::infinity(), 0, "Race Cut requires a finite ordered time range."},
      {kSliceT0 + 2, kSliceT0 + 1, 0, "Race Cut requires a finite ordered time range."},
  };
  for (const auto& r : ranges) {
    auto result = slice_decoded_race_cut(source, slice(r.from, r.to));
    if (r.rows == 0) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), r.message);
    } else {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(result->row_count, r.rows);
    }
  }
  // The range alone would select row 0, so the refusal can only come from the contract version.
  RaceCutSliceRequest wrong = slice(kSliceT0, kSliceT0);
  wrong.contract_version = 2;
  EXPECT_EQ(slice_decoded_race_cut(source, wrong).error(), "Unsupported Race Cut slice request contract.");
}

// Describes the hole between rows 6 and 7 with an estimated finish 12 s into it, at +18,000 ms.
// The estimated latitude is 12/31 of the way from row 6 to row 7. The source needs at least eight
// timestamps and latitudes, because row 7 is read here.
RaceCutFinishGap gap_of(const Kf2ColumnarRecord& source, std::string choice) {
  const std::vector<double> ts = le_values<double>(source.coreColumns.ts), lat = le_values<double>(source.coreColumns.lat);
  RaceCutFinishGap gap;
  gap.key = "k";
  gap.before_ts = ts[6];
  gap.after_ts = ts[7];
  gap.estimated_ts = ts[6] + 12'000;
  gap.before_point = {lat[6], -1};
  gap.after_point = {lat[7], -1};
  gap.estimated_point = {lat[6] + (lat[7] - lat[6]) * 12'000 / (ts[7] - ts[6]), -1};
  gap.choice = std::move(choice);
  return gap;
}

TEST(RaceCutSlice, applies_an_approved_finish_boundary) {
  const Kf2ColumnarRecord source = source_record();
  // The range ends at the estimated time, inside the hole. Rows 0 to 6 are recorded and the
  // estimated endpoint is appended as the eighth row.
  RaceCutSliceRequest request = slice(kSliceT0, kSliceT0 + 18'000);
  request.metadata.finish_boundary = gap_of(source, "interpolated");
  auto cut = slice_decoded_race_cut(source, request);
  ASSERT_TRUE(cut) << cut.error();
  EXPECT_EQ(cut->row_count, 8u);
  EXPECT_EQ(cut->last_ts, kSliceT0 + 18'000);
  const Kf2ColumnarRecord out = decoded_cut(*cut);
  // Nothing was measured at the estimated time, so the added row holds NaN and not a copied or
  // interpolated speed.
  EXPECT_TRUE(std::isnan(value_column(out, "sog").back()));
  EXPECT_NE(out.meta.find("raceCutFinishBoundary"), nullptr);

  // A "last_point" boundary must end the cut at the last sample before the gap.
  request.metadata.finish_boundary = gap_of(source, "last_point");
  EXPECT_EQ(slice_decoded_race_cut(source, request).error(),
            "Finish gap decision is stale; review the current source again.");
  // +6,000 ms is row 6, the gap's before_ts, so the same boundary is now accepted.
  request.to_ts_ms = kSliceT0 + 6000;
  EXPECT_TRUE(slice_decoded_race_cut(source, request));
  // With the choice cleared and a decision required, the cut is refused even though the range
  // itself still fits.
  request.metadata.finish_boundary->choice.reset();
  request.metadata.finish_boundary->requires_decision = true;
  EXPECT_EQ(slice_decoded_race_cut(source, request).error(), "Choose a finish boundary for every recording gap before saving.");
}

// Positions shorter than the timestamps at the boundary: the boundary is stale, never a read past the
// columns.
TEST(RaceCutSlice, refuses_a_boundary_beyond_the_position_columns) {
  Kf2ColumnarRecord source = source_record();
  // Taken before the columns are shortened, because gap_of reads the latitude of row 7.
  const RaceCutFinishGap gap = gap_of(source, "last_point");
  // Seven f64 values of 8 bytes leave positions for rows 0 to 6, while the timestamps still cover
  // ten rows. The gap's after point, row 7, then has no position to be checked against.
  source.coreColumns.lat.resize(7 * 8);
  source.coreColumns.lon.resize(7 * 8);
  RaceCutSliceRequest request = slice(kSliceT0, kSliceT0 + 6000);
  request.metadata.finish_boundary = gap;
  EXPECT_EQ(slice_decoded_race_cut(source, request).error(),
            "Finish gap decision is stale; review the current source again.");
}

// An int64 column reaches the new log as its numbers, not as its bytes read as f32.
TEST(RaceCutSlice, carries_int64_columns_as_numbers) {
  Kf2ColumnarRecord source = source_record();
  source.valueColumns.push_back({"count", "int64", le_bytes(std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), 10});
  auto cut = slice_decoded_race_cut(source, slice(kSliceT0 + 1000, kSliceT0 + 3000));
  ASSERT_TRUE(cut) << cut.error();
  // Three int64 values copied as raw bytes would read back as six floats, so both the size and the
  // numbers are checked here.
  EXPECT_EQ(value_column(decoded_cut(*cut), "count"), (std::vector<float>{1, 2, 3}));

  // Without an estimated row the column is not widened first, so an integer past 2^53 is rounded
  // to f32 once: 2^60 + 2^36 + 1 lies above the midpoint of its two f32 neighbours, where a detour
  // through f64 would lose the 1 and round the tie down to 2^60.
  const std::int64_t large = (std::int64_t{1} << 60) + (std::int64_t{1} << 36) + 1;
  Kf2ColumnarRecord wide = source_record();
  wide.valueColumns.push_back({"count", "int64", le_bytes(std::vector<std::int64_t>(10, large)), 10});
  auto kept = slice_decoded_race_cut(wide, slice(kSliceT0 + 1000, kSliceT0 + 2000));
  ASSERT_TRUE(kept) << kept.error();
  // Near 2^60 neighbouring f32 values are 2^37 apart, so this is the first f32 above 2^60.
  const float above = std::ldexp(1.0f, 60) + std::ldexp(1.0f, 37);
  EXPECT_EQ(value_column(decoded_cut(*kept), "count"), (std::vector<float>{above, above}));

  // An estimated endpoint cannot widen integers an f64 does not hold exactly.
  source.valueColumns.back().bytes = le_bytes(std::vector<std::int64_t>(10, (std::int64_t{1} << 53) + 1));
  // The estimated row needs a NaN, which int64 cannot hold, so this request forces the widening to
  // f64. There 2^53 + 1 would turn into 2^53.
  RaceCutSliceRequest request = slice(kSliceT0, kSliceT0 + 18'000);
  request.metadata.finish_boundary = gap_of(source, "interpolated");
  EXPECT_EQ(slice_decoded_race_cut(source, request).error(),
            "This log cannot represent an estimated endpoint without changing integer measurements; choose a "
            "recorded point.");
}

// An estimated endpoint widens an int64 column to f64: every integer from -2^53 to 2^53 converts
// exactly and is kept, one step past either end is refused, wherever in the column it lies.
TEST(RaceCutSlice, estimated_endpoint_takes_integers_up_to_two_to_the_53_of_either_sign) {
  const std::int64_t limit = std::int64_t{1} << 53;
  // The value under test goes in row 0 or row 1. The last case pairs an accepted first value with
  // a refused second one, so a check of the first row alone would not pass.
  const struct {
    std::int64_t first, others;
    bool kept;
  } cases[] = {
      {limit, 0, true}, {-limit, 0, true}, {limit, -limit, true},
      {limit + 1, 0, false}, {-limit - 1, 0, false}, {0, limit + 1, false}, {limit, -limit - 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.first << " then " << c.others);
    Kf2ColumnarRecord source = source_record();
    // Values that differ from row to row, which the writer keeps dense.
    std::vector<std::int64_t> counts = {c.first, c.others, 2, 3, 4, 5, 6, 7, 8, 9};
    source.valueColumns.push_back({"count", "int64", le_bytes(counts), 10});
    RaceCutSliceRequest request = slice(kSliceT0, kSliceT0 + 18'000);
    request.metadata.finish_boundary = gap_of(source, "interpolated");
    auto cut = slice_decoded_race_cut(source, request);
    if (!c.kept) {
      ASSERT_FALSE(cut);
      EXPECT_EQ(cut.error(),
                "This log cannot represent an estimated endpoint without changing integer measurements; choose a "
                "recorded point.");
      // A refused cut has no bytes to decode, so the remaining checks apply only to kept cases.
      continue;
    }
    ASSERT_TRUE(cut) << cut.error();
    const Kf2ColumnarRecord out = decoded_cut(*cut);
    const std::vector<float> values = value_column(out, "count");
    ASSERT_EQ(values.size(), 8u);
    // Plus and minus 2^53 are powers of two, which f32 also holds exactly, so narrowing to the
    // stored type still allows an exact comparison.
    EXPECT_EQ(values[0], static_cast<float>(c.first));
    EXPECT_EQ(values[1], static_cast<float>(c.others));
    // Row 6 is the last recorded row before the hole; index 7 is the estimated endpoint.
    EXPECT_EQ(values[6], 6.0f);
    EXPECT_TRUE(std::isnan(values[7]));
  }
}

TEST(RaceCutSlice, cuts_saved_log_bytes_and_refuses_other_files) {
  const Kf2ColumnarRecord source = source_record();
  Kf2EncodeColumnarRequest encode;
  encode.rowCount = source.rowCount;
  encode.meta = source.meta;
  encode.storageModeByKey = {source.storageModeByKey.begin(), source.storageModeByKey.end()};
  encode.coreColumns = source.coreColumns;
  encode.valueColumns = source.valueColumns;
  encode.changeSeries = source.changeSeries;
  // Encodes the fixture into real saved-log bytes, because the entry points tested here take a
  // file and not a decoded record.
  auto written = encode_kf2_v4_from_request(encode, default_kf2_v4_write_policy(Kf2V4Codec::lz4));
  ASSERT_TRUE(written) << written.error();
  auto cut = cut_kf2_v4_cache_entry(written->bytes, slice(kSliceT0 + 1000, kSliceT0 + 2000));
  ASSERT_TRUE(cut) << cut.error();
  EXPECT_EQ(cut->row_count, 2u);
  Bytes version5 = written->bytes;
  // The file version is a 32-bit little-endian number at byte 8. Only that field changes, so the
  // refusals below depend on the version alone.
  store_u32_le(version5.data() + 8, 5);
  EXPECT_EQ(cut_kf2_v4_cache_entry(version5, slice(kSliceT0, kSliceT0)).error(), "Unsupported KF2 file version 5.");
  // The same bytes are refused by both entry points, but each has its own message.
  EXPECT_EQ(slice_race_cut(version5, slice(kSliceT0, kSliceT0)).error(), "Race Cut accepts canonical KF2 v4 source files only.");

  // Letter case is ignored, and starting with "leg" is not enough to count as a leg column.
  EXPECT_TRUE(is_leg_column_key("Leg_Number"));
  EXPECT_FALSE(is_leg_column_key("legs_total"));
}

TEST(RaceCutSlice, output_row_count_stops_at_the_signed_32_bit_bound) {
  // The last accepted count is 2^31 - 1. 2^32 would become 0 if cut to 32 bits, so the limit has
  // to be tested on the full 64-bit value.
  const std::pair<std::uint64_t, bool> cases[] = {{1, true},
                                                  {2'147'483'647, true},
                                                  {2'147'483'648, false},
                                                  {4'294'967'295, false},
                                                  {4'294'967'296, false},
                                                  {~std::uint64_t{0}, false}};
  for (const auto& [rows, kept] : cases) {
    const auto counted = race_cut_output_rows(rows);
    ASSERT_EQ(counted.ok(), kept) << rows;
    if (kept) {
      EXPECT_EQ(*counted, rows);
    }
    else EXPECT_EQ(counted.error(), "Race Cut output row count exceeds KF2 limits.") << rows;
  }
}

TEST(RaceCutSliceRequest, reads_the_patch_with_its_defaults) {
  // Leaving metadata out is allowed and gives an empty patch, and equal start and end times are
  // readable.
  auto bare = json::read_contract_from_text<RaceCutSliceRequest>(
      R"({"contractName":"BrightwakeRaceCutSliceRequest","contractVersion":1,"fromTsMs":1000,"toTsMs":1000})");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_FALSE(bare->metadata.race_number);
  // An explicit null is not the same as a missing metadata field and is refused. Column 79 is the
  // last character of the null.
  EXPECT_EQ(json::read_contract_from_text<RaceCutSliceRequest>(
                R"({"contractName":"x","contractVersion":1,"fromTsMs":1,"toTsMs":2,"metadata":null})")
                .error(),
            "invalid type: null, expected struct RaceCutMetadataPatch at line 1 column 79");
  // Null is accepted for optional fields such as the race number and start line, but not for the
  // title. The patch must be an object; an array is not read as fields in order.
  EXPECT_TRUE(json::read_contract_from_text<RaceCutMetadataPatch>(R"({"raceNumber":null,"startLine":null})"));
  EXPECT_FALSE(json::read_contract_from_text<RaceCutMetadataPatch>(R"({"title":null})"));
  EXPECT_FALSE(json::read_contract_from_text<RaceCutMetadataPatch>(R"(["a","b"])"));
}

}  // namespace
}  // namespace bw::core
