// Canonical requests become records with normalised, sorted keys and columns fitted to the row count,
// and then version 4 files; metadata rewrites keep every column.
#include <bit>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "brightwake/core/kf2/canonical_encoder.h"
#include "brightwake/core/kf2/rewrite.h"
#include "brightwake/core/kf2/saved_log_integrity.h"
#include "brightwake/core/kf2_v4/blocks.h"
#include "brightwake/core/kf2_v4/columnar_decode.h"
#include "brightwake/core/kf2_v4/file_source_flags.h"
#include "brightwake/core/kf2_v4/metadata_summary.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"
#include "kf2_fixtures.h"

namespace bw::core {
namespace {

using test::f32_bytes;
using test::f64_bytes;
using test::u32_bytes;

// Builds the smallest request that encodes: timestamps one second apart, one fixed position, an
// empty metadata object. Value columns, change series and the integrity context are left for each
// test to add. With 0 rows the core columns are empty, which the refusal check relies on.
Kf2EncodeColumnarRequest encode_request(std::uint32_t rows) {
  Kf2EncodeColumnarRequest r;
  r.rowCount = rows;
  r.meta = json::Value(json::Object());
  std::vector<double> ts(rows), lat(rows, 45.0), lon(rows, 7.0);
  for (std::uint32_t i = 0; i < rows; ++i) ts[i] = 1.7e12 + 1000.0 * i;
  r.coreColumns = {f64_bytes(ts), f64_bytes(lat), f64_bytes(lon)};
  return r;
}

// One request carries several faults at once: a truncated core column, keys repeated in other
// letter cases, core names listed as schema columns, and a change series without entries. The
// record must still come out regular.
TEST(Kf2CanonicalEncoder, fits_columns_and_keys_to_the_request) {
  Kf2EncodeColumnarRequest req = encode_request(3);
  req.coreColumns.ts.resize(10);  // one whole value and two missing rows
  // "Speed" and "speed" collapse into one key, while "Latitude" and "ts" are core columns and drop
  // out of the schema. "leg" has no data at all, so it ends up only among the candidate keys.
  req.schemaColumns = {"Speed", "speed", "leg", "Latitude", "ts"};
  req.valueColumns = {{"SPEED", "float32", f32_bytes({1, 2}), 0},
                      {"tws", "float32", f32_bytes({5, 6, 7}), 0},
                      {"swd", "float32", f32_bytes({1, 1, 1}), 0}};
  // The three buffers of tws hold 3 indexes, 4 timestamps and 5 values. Only 3 entries are
  // complete, so the series is cut to 3: 12 bytes of values and 24 of timestamps. The swd series
  // is empty, so its dense column has to serve.
  req.changeSeries = {{"tws", u32_bytes({0, 1, 2}), f64_bytes({1, 2, 3, 4}), f32_bytes({5, 6, 7, 8, 9}), 0},
                      {"swd", {}, {}, {}, 0}};
  // tws and TWS are the same key once lowered, with opposite modes; the result expected below is
  // "change". The mode of swd has to turn into "dense", because a mode that disagreed with the
  // stored data would mislead a reader.
  req.storageModeByKey = {{"tws", "CHANGE"}, {"TWS", "dense"}, {"swd", "change"}};
  auto encoded = encode_canonical_columnar(req);
  ASSERT_TRUE(encoded.ok()) << encoded.error();
  const Kf2ColumnarRecord& r = encoded->record;
  EXPECT_EQ(r.parseMode, "canonical-encode-request");
  EXPECT_EQ(r.schemaColumns, (std::vector<std::string>{"speed", "swd", "tws"}));
  EXPECT_EQ(r.candidateKeys, (std::vector<std::string>{"leg", "swd"}));
  // Ten bytes hold one f64 and two stray bytes. The stray bytes are dropped and rows 1 and 2
  // filled, giving 3 * 8 = 24 bytes.
  EXPECT_EQ(r.coreColumns.ts.size(), 24u);
  // NaN is compared by its bits, since NaN never equals itself; this also pins the exact quiet NaN
  // pattern that is written.
  EXPECT_EQ(load_u64_le(r.coreColumns.ts.data() + 8), 0x7FF8000000000000u);
  ASSERT_EQ(r.valueColumns.size(), 2u);  // speed, and swd falling back to dense
  EXPECT_EQ(load_u32_le(r.valueColumns[0].bytes.data() + 8), 0x7FC00000u);
  ASSERT_EQ(r.changeSeries.size(), 1u);
  EXPECT_EQ(r.changeSeries[0].key, "tws");
  EXPECT_EQ(r.changeSeries[0].valBytes.size(), 12u);
  EXPECT_EQ(r.changeSeries[0].tsBytes.size(), 24u);
  EXPECT_EQ(r.storageModeByKey.at("tws"), "change");
  EXPECT_EQ(r.storageModeByKey.at("swd"), "dense");
  // The request set no integrity context, so the encoder has to supply the current time itself.
  EXPECT_TRUE(encoded->integrityContext.nowMs.has_value());

  auto zero = encode_canonical_columnar(encode_request(0));
  EXPECT_EQ(zero.error(), "KF2 native columnar encode requires at least one row.");
}

// A dense column of f64 values is stored narrowed to f32, whatever the case and spacing of its type, and
// padded with NaN past its values; it is not cut into halves of its values.
TEST(Kf2CanonicalEncoder, narrows_f64_value_columns) {
  Kf2EncodeColumnarRequest req = encode_request(3);
  // 1.5 is exact in f32 while 0.1 has to be rounded, so both kinds of narrowing are covered. Read
  // wrongly as f32, the 16 bytes would give four numbers, the first two being 0.0 and 1.9375, the
  // halves of 1.5.
  req.valueColumns = {{"sog", " Float64 ", f64_bytes({1.5, 0.1}), 0}};
  auto encoded = encode_canonical_columnar(req);
  ASSERT_TRUE(encoded.ok()) << encoded.error();
  const Kf2ColumnarRecord& r = encoded->record;
  ASSERT_EQ(r.valueColumns.size(), 1u);
  EXPECT_EQ(r.valueColumns[0].type, "float32");
  ASSERT_EQ(r.valueColumns[0].bytes.size(), 12u);
  EXPECT_EQ(load_u32_le(r.valueColumns[0].bytes.data()), std::bit_cast<std::uint32_t>(1.5f));
  EXPECT_EQ(load_u32_le(r.valueColumns[0].bytes.data() + 4), std::bit_cast<std::uint32_t>(0.1f));
  EXPECT_EQ(load_u32_le(r.valueColumns[0].bytes.data() + 8), 0x7FC00000u);
}

// A value column's type names how its bytes are read: "float64" as f64, "int64" or "i64" as signed
// 64-bit integers, each trimmed and in any letter case; any other name (other widths, other spellings)
// as f32 bytes. Each is stored as f32, and the integrity check reads its speed the same way.
TEST(Kf2CanonicalEncoder, reads_value_columns_by_their_type_names) {
  enum class Read { f64, i64, f32 };
  const std::pair<const char*, Read> types[] = {
      {"float64", Read::f64}, {" FLOAT64\t", Read::f64}, {"int64", Read::i64}, {"i64", Read::i64},
      {"INT64", Read::i64},   {" I64 ", Read::i64},      {"\tInt64 ", Read::i64}, {"int32", Read::f32},
      {"uint64", Read::f32},  {"i32", Read::f32},        {"int", Read::f32},      {"i 64", Read::f32},
      {"int64x", Read::f32},  {"float32", Read::f32},    {"f64", Read::f32},
  };
  // All three sample buffers are 16 bytes long: two 64-bit integers, two doubles or four floats.
  // Length therefore cannot reveal the type, and only the type name can lead to the expected
  // values.
  const std::vector<std::int64_t> integers = {3, -7};
  const std::vector<double> doubles = {2.5, -0.75};
  // Four floats for three rows: the last one, 8.5, must be cut. The 64-bit samples have the
  // opposite problem, two values for three rows, and leave the last row to be padded.
  const std::vector<float> floats = {1.25f, 4.0f, -2.0f, 8.5f};
  for (const auto& [type, read] : types) {
    // The quotes make leading and trailing blanks or tabs in the type name visible in a failure
    // message.
    SCOPED_TRACE(::testing::Message() << '"' << type << '"');
    Kf2EncodeColumnarRequest req = encode_request(3);
    const Bytes bytes = read == Read::i64 ? test::i64_bytes(integers)
                        : read == Read::f64 ? f64_bytes(doubles)
                                            : f32_bytes(floats);
    req.valueColumns = {{"sog", type, bytes, 0}};
    auto encoded = encode_canonical_columnar(req);
    ASSERT_TRUE(encoded.ok()) << encoded.error();
    const Kf2ColumnarRecord& r = encoded->record;
    ASSERT_EQ(r.valueColumns.size(), 1u);
    EXPECT_EQ(r.valueColumns[0].type, "float32");
    std::vector<float> stored(3);
    ASSERT_EQ(r.valueColumns[0].bytes.size(), 12u);
    std::memcpy(stored.data(), r.valueColumns[0].bytes.data(), 12);
    const std::vector<float> expected =
        read == Read::i64   ? std::vector<float>{3.0f, -7.0f}
        : read == Read::f64 ? std::vector<float>{2.5f, -0.75f}
                            : std::vector<float>{1.25f, 4.0f, -2.0f};
    // Only the rows that were given a value are compared here. The padded row is NaN, which would
    // fail an equality test, so it is checked separately with isnan.
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(stored[i], expected[i]) << "row " << i;
    if (expected.size() < 3) {
      EXPECT_TRUE(std::isnan(stored[2]));
    }
    // The integrity check's speed input is the same column read by the same rule.
    const auto as_f32 = value_column_as_f32(req.valueColumns, "sog", 3);
    ASSERT_TRUE(as_f32);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ((*as_f32)[i], expected[i]) << "row " << i;
  }
}

// Large logs are checked while their record is built and read for the saved wind, from the request's
// own buffers: columns read in place, padded, cut, narrowed or of a repeated key must check alike.
TEST(Kf2CanonicalEncoder, checks_integrity_alike_while_the_record_is_built) {
  // 4095 and 4096 are neighbours, so a change of method at that size would show as a difference
  // between them. Five rows cover the tiny case.
  for (const std::uint32_t rows : {5u, 4095u, 4096u, 20000u}) {
    SCOPED_TRACE(rows);
    Kf2EncodeColumnarRequest req = encode_request(rows);
    // Seven values more than there are rows; the surplus must not influence the check.
    std::vector<double> lat(rows + 7), sog(rows);
    std::vector<float> cog(rows / 2);
    // Latitude drifts slowly but leaps to 45.5 at rows 500, 1497, 2494 and so on, which gives the
    // check position jumps to find in the larger logs.
    for (std::uint32_t i = 0; i < lat.size(); ++i) lat[i] = 45.0 + (i % 997 == 500 ? 0.5 : 1e-5 * i);
    // A speed of 140 appears at row 3 and every 1500 rows after it, so even the five-row log
    // contains one spike.
    for (std::uint32_t i = 0; i < rows; ++i) sog[i] = i % 1500 == 3 ? 140.0 : 6.0;
    for (std::size_t i = 0; i < cog.size(); ++i) cog[i] = static_cast<float>(i % 360);
    req.coreColumns.lat = f64_bytes(lat);                      // longer: cut
    // Half of the bytes need not end on a whole value: with 5 rows, 20 of 40 bytes remain, which
    // is two longitudes and four stray bytes.
    req.coreColumns.lon.resize(req.coreColumns.lon.size() / 2);  // shorter: padded
    // "SOG" and "sog" are one key with different contents, 6.0 with spikes against a flat 2.0. The
    // two checks can be relied on to agree only if both settle on the same column.
    req.valueColumns = {{"SOG", "float64", f64_bytes(sog), 0},
                        {"cog", "float32", f32_bytes(cog), 0},
                        {"sog", "float32", f32_bytes(std::vector<float>(rows, 2.0f)), 0}};
    req.schemaColumns = {"sog", "cog"};
    // A fixed clock, later than every timestamp, gives both runs the same input; the current time
    // would make the results depend on when the test runs.
    req.integrityContext = LogIntegrityContext{1.8e12, false, 0, 0};
    // The reference result comes from the separate analysis of the untouched request, using the
    // same context as the encoder.
    const LogIntegrityResult expected = analyze_columnar_log_integrity(req, *req.integrityContext);
    auto encoded = encode_canonical_columnar(req);
    ASSERT_TRUE(encoded.ok()) << encoded.error();
    // Comparing the serialised results covers every field the JSON form contains, not just the
    // number of issues.
    EXPECT_EQ(json::to_compact(log_integrity_result_to_value(encoded->logIntegrity)),
              json::to_compact(log_integrity_result_to_value(expected)));
    // Without this, two empty results would also count as agreement.
    EXPECT_GT(encoded->logIntegrity.issues.size(), 0u);
  }
}

TEST(Kf2CanonicalEncoder, marks_recordings_ignore_large_time_gaps) {
  // The source and class are also recognised under snake case keys and in capitals. The projection
  // flag counts on its own when it is 1, whereas 2 beside an ordinary source does not.
  const std::pair<const char*, bool> metas[] = {
      {R"({"fileSource":"Velocitek RTK Mark"})", true},
      {R"({"file_source":"vakaros-api","sailing_class":"MARK"})", true},
      {R"({"logName":"Velocitek Marks","teamName":"Pin"})", true},
      {R"({"isVtkRtkMarkProjection":1})", true},
      {R"({"isVtkRtkMarkProjection":2,"fileSource":"gpx"})", false},
      {R"({"headerTitle":"Velocitek Marks","teamName":"boat"})", false},
  };
  for (const auto& [text, expected] : metas) {
    EXPECT_EQ(read_kf2_file_source_flags(*json::parse(text)), expected) << text;
    Kf2EncodeColumnarRequest req = encode_request(2);
    req.meta = *json::parse(text);
    // The context passed in asks for nothing beyond a clock value, so a true flag in the result
    // can only come from the metadata.
    req.integrityContext = LogIntegrityContext{1.0, false, 0, 0};
    auto encoded = encode_canonical_columnar(req);
    ASSERT_TRUE(encoded.ok());
    EXPECT_EQ(encoded->integrityContext.ignoreLargeTimeGaps, expected) << text;
    // The caller's clock is kept even when it is as implausible as 1 ms; it is not replaced by the
    // current time.
    EXPECT_EQ(encoded->integrityContext.nowMs, 1.0);
  }
}

TEST(Kf2CanonicalEncoder, request_records_read_with_the_contract_messages) {
  // Each record has one fault and is otherwise complete, so the message can only concern that
  // fault. 4294967296 is one above the largest u32, and 256 one above the largest byte; column
  // bytes are written as arrays of numbers.
  const std::pair<const char*, std::string> cases[] = {
      {R"({"rowCount":4294967296,"schemaColumns":[],"storageModeByKey":{},"meta":{},"coreColumns":{"ts":[],"lat":[],"lon":[]},"valueColumns":[],"changeSeries":[]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"rowCount":1,"schemaColumns":[],"storageModeByKey":{},"coreColumns":{"ts":[],"lat":[],"lon":[]},"valueColumns":[],"changeSeries":[]})",
       "missing field `meta`"},
      {R"({"rowCount":1,"schemaColumns":[],"storageModeByKey":{},"meta":{},"coreColumns":{"ts":[],"lat":[],"lon":[]},"valueColumns":[],"changeSeries":[],"integrityContext":{"ignoreLargeTimeGaps":null}})",
       "invalid type: null, expected a boolean"},
      {R"({"rowCount":1,"schemaColumns":[],"storageModeByKey":{},"meta":{},"coreColumns":{"ts":[256],"lat":[],"lon":[]},"valueColumns":[],"changeSeries":[]})",
       "invalid value: integer `256`, expected u8"},
  };
  for (const auto& [text, message] : cases) {
    auto r = json::read_contract_from_value<Kf2EncodeColumnarRequest>(*json::parse(text));
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), message);
  }
  // Reading checks types, not column lengths: empty lat and lon arrays pass although rowCount is
  // 1.
  auto ok = json::read_contract_from_value<Kf2EncodeColumnarRequest>(*json::parse(
      R"({"rowCount":1,"schemaColumns":[],"storageModeByKey":{"a":"change"},"meta":{},"coreColumns":{"ts":[0,0,0,0,0,0,0,0],"lat":[],"lon":[]},"valueColumns":[],"changeSeries":[],"integrityContext":{}})"));
  ASSERT_TRUE(ok.ok()) << ok.error();
  // An empty context object is read as a default context, which differs from having none: an unset
  // optional would not equal it.
  EXPECT_EQ(ok->integrityContext, LogIntegrityContext{});
  EXPECT_FALSE(ok->payloadMode.has_value());
}

// Two rewrites in a row show what a single one could not: whether provenance accumulates, and
// whether the parent is the previous file or the first one.
TEST(Kf2V4Rewrite, new_metadata_keeps_every_column_and_extends_the_provenance) {
  Kf2EncodeColumnarRequest req = encode_request(5000);
  std::vector<float> sog(5000);
  for (int i = 0; i < 5000; ++i) sog[i] = static_cast<float>(i % 7);
  req.valueColumns = {{"sog", "float32", f32_bytes(sog), 5000}};
  req.meta = *json::parse(R"({"logName":"First","raceNumber":12.5})");
  const auto policy = default_kf2_v4_write_policy(Kf2V4Codec::lz4);
  auto first = encode_kf2_v4_from_request(req, policy);
  ASSERT_TRUE(first.ok()) << first.error();

  auto second = rewrite_kf2_v4_metadata(first->bytes, *json::parse(R"({"logName":"Second"})"), policy);
  ASSERT_TRUE(second.ok()) << second.error();
  auto third = rewrite_kf2_v4_metadata(second->bytes, *json::parse(R"({"logName":"Third"})"), policy);
  ASSERT_TRUE(third.ok()) << third.error();
  // Both rewrites changed nothing but metadata, so this hash has to cover the metadata as well as
  // the columns.
  EXPECT_NE(third->summary.logicalContentBlake3, first->summary.logicalContentBlake3);

  auto file = probe_kf2_v4(third->bytes, 0);
  ASSERT_TRUE(file.ok());
  auto provenance = kf2_v4_provenance_from_value(*decode_kf2_v4_provenance(*file));
  ASSERT_TRUE(provenance.ok());
  // Each rewrite appends its own entry, so the list grows with the chain and repeats are kept.
  EXPECT_EQ(provenance->transformations, (std::vector<std::string>{"metadata-rewrite", "metadata-rewrite"}));
  // The parent is the immediate source, identified by the hash of its complete bytes, here the
  // second file and not the first.
  EXPECT_EQ(provenance->parentKf2Blake3, hex_lower(blake3_256(second->bytes)));
  EXPECT_EQ(provenance->parentKf2Version, 4u);
  auto decoded = decode_kf2_v4_core_series(*file, std::nullopt, true);
  ASSERT_TRUE(decoded.ok());
  // The new metadata replaces the old; the writer adds only the boat number and the thumbnail.
  EXPECT_EQ(decoded->meta.find("logName")->as_string(), "Third");
  // raceNumber was present only in the first metadata; its absence shows that a rewrite replaces
  // the object and does not merge into it.
  EXPECT_EQ(decoded->meta.find("raceNumber"), nullptr);
  EXPECT_EQ(decoded->meta.find("boatNumber")->as_unsigned(), 1u);
  EXPECT_NE(decoded->meta.find("thumbnailPoints"), nullptr);

  auto summary = kf2_v4_metadata_summary(*file);
  ASSERT_TRUE(summary.ok()) << summary.error();
  EXPECT_EQ(summary->rowsCount, 5000u);
  EXPECT_EQ(summary->schemaColumns, std::vector<std::string>{"sog"});
  EXPECT_EQ(summary->payloadMode, "blocks");
  EXPECT_EQ(summary->timeZone, "UTC");
  EXPECT_EQ(summary->firstTs, 1'700'000'000'000);
  // The last of 5000 rows has index 4999, so its time is 1,700,004,999,000.
  EXPECT_EQ(summary->lastTs, 1'700'000'000'000 + 4999 * 1000);
  EXPECT_EQ(summary->firstLat, 45.0);

  struct Refusal {
    const char* name;
    Bytes bytes;
    std::string message;
  };
  // The first input is a well-formed version 3 log, refused for its version alone. The second has
  // no recognisable header, so it gets the general message before any version matters.
  const Refusal refusals[] = {
      {"legacy input", test::make_legacy_file(3, 2, test::legacy_core(2)), "KF2 v4 metadata rewrite requires a version 4 source."},
      {"not a saved log", Bytes(20, 1), "Unsupported KF2 file header."},
  };
  for (const Refusal& r : refusals) {
    auto out = rewrite_kf2_v4_metadata(r.bytes, json::Value(json::Object()), policy);
    ASSERT_FALSE(out.ok()) << r.name;
    EXPECT_EQ(out.error(), r.message) << r.name;
  }
}

TEST(Kf2V4MetadataSummary, overrides_structure_and_normalises_integers) {
  Kf2ColumnarRecord r = test::make_record(1);
  // The metadata contradicts the file about its rows, version and payload mode, and there the
  // summary must believe the file. The remaining fields are odd but usable, and the unknown key is
  // ignored.
  r.meta = *json::parse(
      R"({"rowsCount":99,"bwlVersion":1,"payloadMode":"raw","raceNumber":12.5,"boatNumber":-0.4,"timeZone":"  ","misspelt":1})");
  // Stored as given, as an earlier writer would have: the summary itself normalises the boat number.
  auto file = probe_kf2_v4(
      write_kf2_v4_with_metadata(r, r.meta, raw_all_kf2_v4_write_policy(), canonical_kf2_v4_provenance())->bytes, 0);
  ASSERT_TRUE(file.ok());
  auto m = kf2_v4_metadata_summary(*file);
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->rowsCount, 1u);
  EXPECT_EQ(m->bwlVersion, 4u);
  EXPECT_EQ(m->headerSize, 256u);
  EXPECT_EQ(m->payloadMode, "blocks");
  // 12.5 goes up to 13, where rounding halves to even would give 12; -0.4 becomes plain 0.
  EXPECT_EQ(m->raceNumber, 13);
  EXPECT_EQ(m->boatNumber, 0);
  EXPECT_EQ(m->timeZone, "UTC");
  EXPECT_EQ(m->firstTs, m->lastTs);
  // One row has three core values of 8 bytes, 24 bytes raw. The stored length is 192, so each
  // 8-byte block counts as 64 bytes in the file.
  EXPECT_EQ(m->payloadStoredLength, 3u * 64);
  EXPECT_EQ(m->payloadRawLength, 3u * 8);
  // A count of zero is reported as a value, whereas the candidate count, absent from this
  // metadata, stays unset.
  EXPECT_EQ(m->changeBasedCount, 0u);
  EXPECT_FALSE(m->candidateCount);

  Kf2ColumnarRecord text_race = test::make_record(1);
  // Fractions are rounded, but text is not converted even when it consists of digits. The writer
  // accepts this metadata, so the fault surfaces only when the summary is read.
  text_race.meta = *json::parse(R"({"raceNumber":"12"})");
  auto bad = probe_kf2_v4(write_kf2_v4(text_race, raw_all_kf2_v4_write_policy(), canonical_kf2_v4_provenance())->bytes, 0);
  EXPECT_EQ(kf2_v4_metadata_summary(*bad).error(),
            "KF2 v4 metadata summary decode failed: invalid type: string \"12\", expected i64");
}

}  // namespace
}  // namespace bw::core
