// The projection source batch: request checks with every diagnostic, and the packed result's
// header, portable binary directory and 8-aligned data area.
#include "brightwake/core/session/projection_source_batch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "brightwake/core/portable_binary/portable_binary.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"
#include "projection_fixtures.h"

namespace bw::core {
namespace {

using testing::add_multiscale_level;
using testing::column_of;
using testing::load_session;
using testing::resident_column;
using testing::session_log;

// Filled by position: id, handle, kind, key, level. The strings go in untouched, blanks included,
// because several tests check where trimming happens. Leaving the level out differs from passing
// an empty one.
ProjectionSourceReadQuery source_query(std::string id, std::uint64_t handle, std::string kind, std::string key,
                                       std::optional<std::string> level = std::nullopt) {
  return {std::move(id), handle, std::move(kind), std::move(key), std::move(level)};
}

// Carries the contract name and version the reader accepts, so a test that wants another
// diagnostic is not stopped by the contract check.
ProjectionSourceBatchReadRequest source_batch(std::vector<ProjectionSourceReadQuery> queries) {
  return {std::string(kProjectionSourceBatchRequestContract), 1, std::move(queries)};
}

// Copying the bytes lets the read start at any offset, aligned or not. The caller must leave at
// least sizeof(T) bytes after that offset.
template <class T>
T read_le(const Bytes& bytes, std::size_t at) {
  T v{};
  std::memcpy(&v, bytes.data() + at, sizeof v);
  return v;
}

// The data offset counts from the start of the packed bytes, while the ranges inside the directory
// count from the data offset; a reader has to add the two.
struct Unpacked {
  std::uint32_t directory_length = 0;
  std::uint64_t data_offset = 0;
  std::uint64_t data_length = 0;
  json::Value directory;
};

// Layout checked here: an 8-byte tag, the u32 version at 8, the u32 directory length at 12, the
// u64 data offset at 16, the u64 data length at 24, then the directory from 32, zero padding and
// the data. The checks are EXPECTs because the function returns a value, so one failure does not
// hide the later ones.
Unpacked unpack(const Bytes& packed) {
  Unpacked u;
  EXPECT_GE(packed.size(), kProjectionSourceBatchHeaderBytes);
  EXPECT_EQ(std::string(packed.begin(), packed.begin() + 8), "BWPSB001");
  EXPECT_EQ(read_le<std::uint32_t>(packed, 8), 1u);
  u.directory_length = read_le<std::uint32_t>(packed, 12);
  u.data_offset = read_le<std::uint64_t>(packed, 16);
  u.data_length = read_le<std::uint64_t>(packed, 24);
  EXPECT_EQ(u.data_offset % 8, 0u);
  // Rounds the directory's end up to the next multiple of 8: a directory of 45 bytes ends at 77,
  // and (77 + 7) / 8 * 8 gives 80, leaving three bytes of padding.
  EXPECT_EQ(u.data_offset, (32 + u.directory_length + 7) / 8 * 8);
  EXPECT_EQ(packed.size(), u.data_offset + u.data_length);
  for (std::uint64_t i = 32 + u.directory_length; i < u.data_offset; ++i) EXPECT_EQ(packed[i], 0) << "padding " << i;
  auto directory = decode_portable_binary(ByteSpan(packed.data() + 32, u.directory_length));
  EXPECT_TRUE(directory.ok());
  if (directory) u.directory = std::move(directory).value();
  return u;
}

class ProjectionSourceBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    // One column has a value for each of the four rows; the other has three values, at rows 0, 2
    // and 3, and so needs its row indexes beside them.
    session = load_session({session_log("a", 4, {{"sog", "value", "f32", {1, 2, 3, 4}, {}},
                                                 {"tack", "subset", "f32", {1, 0, 1}, {0, 2, 3}}})});
  }
  ResidentSession session;
};

TEST_F(ProjectionSourceBatch, answers_an_empty_batch_with_header_and_directory_only) {
  // Asking for nothing is a success, not a refusal.
  auto packed = read_projection_sources_packed(session, source_batch({}));
  ASSERT_TRUE(packed.ok());
  const Unpacked u = unpack(*packed);
  EXPECT_EQ(u.data_length, 0u);
  EXPECT_EQ(json::to_compact(u.directory),
            R"({"contractName":"BrightwakeCoreProjectionSourceBatchPackedResult","contractVersion":1,"diagnostics":[],"results":[]})");
}

TEST_F(ProjectionSourceBatch, lays_out_a_piecewise_constant_column_on_8_byte_boundaries) {
  auto packed = read_projection_sources_packed(session, source_batch({source_query("t", 1, "subset", "tack")}));
  ASSERT_TRUE(packed.ok());
  const Unpacked u = unpack(*packed);
  // Three floats take bytes 0 to 12, three indexes 16 to 28 and three timestamps 32 to 56. The
  // total ends with the last array and is not padded further.
  EXPECT_EQ(u.data_length, 56u);
  const json::Value& entry = u.directory.find("results")->as_array().at(0);
  EXPECT_EQ(json::to_compact(*entry.find("values")), R"({"byteLength":12,"length":3,"offset":0,"scalarType":"f32"})");
  EXPECT_EQ(json::to_compact(*entry.find("indexes")), R"({"byteLength":12,"length":3,"offset":16,"scalarType":"i32"})");
  EXPECT_EQ(json::to_compact(*entry.find("timestamps")), R"({"byteLength":24,"length":3,"offset":32,"scalarType":"f64"})");
  EXPECT_EQ(json::to_compact(*entry.find("storageMode")), R"("piecewise_constant")");
  EXPECT_TRUE(entry.find("rowIndexes")->is_null());
  const Bytes& data = *packed;
  const std::size_t base = u.data_offset;
  EXPECT_EQ(read_le<float>(data, base + 8), 1.0f);
  // The bytes at 12 to 15 and 28 to 31 belong to no array and must be zero, so equal requests do
  // not differ in leftover bytes.
  for (std::size_t gap : {12, 13, 14, 15, 28, 29, 30, 31}) EXPECT_EQ(data[base + gap], 0) << gap;
  // The second index is 2, not 1: the column has no sample of its own at row 1.
  EXPECT_EQ(read_le<std::int32_t>(data, base + 16 + 4), 2);
  EXPECT_EQ(read_le<double>(data, base + 32 + 16), 3000.0);
}

TEST_F(ProjectionSourceBatch, echoes_queries_as_sent_and_reads_trimmed_keys) {
  add_multiscale_level(session, 1, "sog", "L2", {0, 2000}, {1, 3}, {0, 2});
  // The arrays follow the order of the queries: four floats at 0, then the level's values at 16,
  // timestamps at 24 and row indexes at 40, then the four integers at 48, ending at 64.
  auto packed = read_projection_sources_packed(
      session,
      // A blank or empty level of another kind is not refused, and not echoed.
      source_batch({source_query(" q1 ", 1, " value ", " sog ", "  "), source_query("q2", 1, "multiscale", "sog", " L2 "),
                    source_query("q3", 1, "core", "seq", "")}));
  ASSERT_TRUE(packed.ok());
  const Unpacked u = unpack(*packed);
  const json::Array& results = u.directory.find("results")->as_array();
  ASSERT_EQ(results.size(), 3u);
  // The strings come back with their blanks, while the range behind them shows that the trimmed
  // key was found.
  EXPECT_EQ(json::to_compact(results[0]),
            R"({"indexes":null,"key":" sog ","levelId":null,"logHandle":1,"metadata":null,"queryId":" q1 ",)"
            R"("rowIndexes":null,"sourceKind":" value ","storageMode":"dense","timestamps":null,)"
            R"("values":{"byteLength":16,"length":4,"offset":0,"scalarType":"f32"}})");
  EXPECT_EQ(json::to_compact(results[1]),
            R"({"indexes":null,"key":"sog","levelId":" L2 ","logHandle":1,"metadata":null,"queryId":"q2",)"
            R"("rowIndexes":{"byteLength":8,"length":2,"offset":40,"scalarType":"u32"},"sourceKind":"multiscale",)"
            R"("storageMode":"multiscale","timestamps":{"byteLength":16,"length":2,"offset":24,"scalarType":"f64"},)"
            R"("values":{"byteLength":8,"length":2,"offset":16,"scalarType":"f32"}})");
  EXPECT_EQ(json::to_compact(*results[2].find("values")), R"({"byteLength":16,"length":4,"offset":48,"scalarType":"i32"})");
  EXPECT_TRUE(results[2].find("levelId")->is_null());
  EXPECT_EQ(u.data_length, 64u);
  // Byte 12 is the fourth float of the first answer; byte 44 is the second row index of the level.
  EXPECT_EQ(read_le<float>(*packed, u.data_offset + 12), 4.0f);
  EXPECT_EQ(read_le<std::uint32_t>(*packed, u.data_offset + 44), 2u);
}

TEST_F(ProjectionSourceBatch, refuses_bad_requests_with_every_diagnostic) {
  add_multiscale_level(session, 1, "sog", "L2", {0}, {1}, {0});
  struct Case {
    std::string name;
    ProjectionSourceBatchReadRequest request;
    // Compared as a whole list, so a missing diagnostic, an extra one or a changed order fails the
    // case.
    std::vector<std::string> expected;  // code|message|queryId
  };
  // Has no queries, so only contract diagnostics can arise; a wrong name does not keep a wrong
  // version from being reported.
  const auto with_contract = [](std::string name, std::uint32_t version) {
    ProjectionSourceBatchReadRequest r = source_batch({});
    r.contract_name = std::move(name);
    r.contract_version = version;
    return r;
  };
  // Rules the cases pin down: ids are compared trimmed, so "a" and " a " collide. An unknown
  // handle or a blank key ends the checks of its query, hiding the bad kind after it, but an
  // unexpected level does not. Metric kinds are trimmed yet case-sensitive, while the multiscale
  // kind must match exactly, so " multiscale" is unsupported. Messages print the kind as sent and
  // the key trimmed.
  const std::vector<Case> cases = {
      {"contract",
       with_contract("Other", 2),
       {"projection_source_request_contract_name|Expected BrightwakeCoreProjectionSourceBatchReadRequest, got Other|",
        "projection_source_request_contract_version|Expected projection source request version 1, got 2|"}},
      {"query ids",
       source_batch({source_query("  ", 1, "value", "sog"), source_query("a", 1, "value", "sog"),
                     source_query(" a ", 1, "value", "sog")}),
       {"projection_source_query_id|Projection source queryId is required|",
        "projection_source_query_id_duplicate|Duplicate projection source queryId a|a"}},
      {"handle stops the query",
       source_batch({source_query("h", 9, "bogus", "")}),
       {"projection_source_log_handle|Projection source query references unavailable log handle 9|h"}},
      {"key stops the query",
       source_batch({source_query("k", 1, "bogus", " ", "L")}),
       {"projection_source_key|Projection source key is required|k"}},
      {"multiscale level",
       source_batch({source_query("m1", 1, "multiscale", "sog"), source_query("m2", 1, "multiscale", " sog ", " L9 "),
                     source_query("m3", 1, " multiscale", "sog")}),
       {"projection_source_level_id|Multiscale projection source levelId is required|m1",
        "projection_source_not_found|Multiscale projection source sog/L9 is unavailable for log handle 1|m2",
        "projection_source_kind|Unsupported projection source kind  multiscale|m3"}},
      {"metric with level and unknown kind",
       source_batch({source_query("x", 1, "Value", "sog", "L2")}),
       {"projection_source_level_id_unexpected|Metric projection source query must not include levelId|x",
        "projection_source_kind|Unsupported projection source kind Value|x"}},
      {"missing column",
       source_batch({source_query("n", 1, " derived ", " sog ")}),
       {"projection_source_not_found|Projection source  derived /sog is unavailable for log handle 1|n"}},
  };
  for (const Case& c : cases) {
    auto packed = read_projection_sources_packed(session, c.request);
    ASSERT_FALSE(packed.ok()) << c.name;
    std::vector<std::string> got;
    for (const SessionDiagnostic& d : packed.error()) {
      EXPECT_EQ(d.level, "error");
      got.push_back(d.code + "|" + d.message + "|" + d.query_id.value_or(""));
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST_F(ProjectionSourceBatch, fails_the_whole_batch_when_a_deferred_column_cannot_be_loaded) {
  // The column stays listed in the log, so the query passes the lookup and fails only when its
  // values are needed.
  column_of(session, 1, ColumnKind::value, "sog").values.reset();  // deferred, with no file behind it
  auto packed = read_projection_sources_packed(
      session, source_batch({source_query("t", 1, "subset", "tack"), source_query("s", 1, "value", "sog")}));
  // The first query could have been answered, but no partial result is returned. The error carries
  // no query id, so a caller cannot tie it to one query.
  ASSERT_FALSE(packed.ok());
  ASSERT_EQ(packed.error().size(), 1u);
  EXPECT_EQ(packed.error()[0].code, "kf2_v4_hydration_failed");
  EXPECT_FALSE(packed.error()[0].query_id.has_value());
}

// Distinct sources are answered whatever their rows: they are resident already. A source asked
// again (the same log, trimmed kind, key and level) counts its rows again, toward one bound over the
// whole read: a column its log's rows, a multiscale level its own points. At the bound the batch is
// packed; past it, refused.
TEST(ProjectionSourceBound, bounds_the_rows_of_repeated_sources_only) {
  constexpr std::uint64_t kRows = 100'000;
  // With the bound at 10,000,000 rows this is 100 whole columns. The assertion after it keeps the
  // division exact; with a remainder, the "at the bound" cases would fall short of it.
  constexpr std::uint64_t kWhole = kMaxRowsPerRead / kRows;
  static_assert(kWhole * kRows == kMaxRowsPerRead);
  // The long log reaches the bound in few queries; the short one, with two rows, and its one-point
  // level then step past it by small, known amounts.
  ResidentSession session = load_session({session_log("long", kRows), session_log("short", 2)});
  add_multiscale_level(session, 2, "x", "L2", {0}, {1}, {0});
  // More distinct columns of the long log than the bound's worth of rows.
  for (std::uint64_t c = 0; c <= kWhole; ++c) {
    // The loop runs to kWhole inclusive, so there are 101 columns and 10,100,000 rows, already
    // more than the bound before anything is repeated.
    put_column(*session.mutable_log_for_handle(1),
               resident_column("c" + std::to_string(c), ColumnKind::value, std::vector<float>(kRows, 1.0f)));
  }
  // Ids come from the current size of the list, so they stay unique even when the function appends
  // to a list that already has queries. A repeated id would be refused before any rows were
  // counted.
  const auto queries_of = [](std::vector<ProjectionSourceReadQuery>& queries, std::uint64_t n, std::uint64_t handle,
                             std::string kind, const std::function<std::string(std::uint64_t)>& key) {
    for (std::uint64_t i = 0; i < n; ++i) {
      queries.push_back(source_query("q" + std::to_string(queries.size()), handle, kind, key(i)));
    }
  };
  // The inner lambda copies the key, since the outer one's parameter is gone by the time the key
  // is asked for.
  const auto same = [](std::string key) { return [key](std::uint64_t) { return key; }; };
  const auto numbered = [](std::uint64_t i) { return "c" + std::to_string(i); };
  // The long log's column "x" asked `times` times, then the given queries.
  const auto repeated = [&](std::uint64_t times, std::vector<ProjectionSourceReadQuery> more) {
    std::vector<ProjectionSourceReadQuery> queries;
    // The first ask is not a repeat: asking kWhole + 1 times counts kWhole repeats of 100,000
    // rows, exactly the bound.
    queries_of(queries, times, 1, "core", same("x"));
    for (auto& q : more) {
      // The extra queries arrive with an empty id, which would be refused, so each gets one from
      // the list's size, with another prefix than the first group uses.
      q.query_id = "m" + std::to_string(queries.size());
      queries.push_back(std::move(q));
    }
    return source_batch(std::move(queries));
  };
  std::vector<ProjectionSourceReadQuery> distinct;
  queries_of(distinct, kWhole + 1, 1, "value", numbered);
  std::vector<ProjectionSourceReadQuery> distinct_then_repeated = distinct;
  // The second round pads kind and key with blanks. Each must still count as a repeat of its
  // column, which makes 101 * 100,000 repeated rows.
  queries_of(distinct_then_repeated, kWhole + 1, 1, " value ", [&](std::uint64_t i) { return " " + numbered(i) + " "; });
  const struct {
    std::string name;
    ProjectionSourceBatchReadRequest request;
    // Counted in units of four bytes, padding included, and checked only for the cases that are
    // packed.
    std::uint64_t answered;  // f32 values in the reply
    // A level asked twice adds its one point, not its log's two rows, while a short column asked
    // twice adds 2.
    std::uint64_t repeats;   // of them, those of sources asked before
  } cases[] = {
      {"distinct columns past the bound", source_batch(distinct), (kWhole + 1) * kRows, 0},
      {"each of them again, trimmed", source_batch(distinct_then_repeated), 2 * (kWhole + 1) * kRows,
       (kWhole + 1) * kRows},
      {"repeats at the bound", repeated(kWhole + 1, {}), (kWhole + 1) * kRows, kMaxRowsPerRead},
      // The level's f32 value, its f64 time 8-aligned and its u32 row: 20 bytes, five values' worth.
      {"a level once more", repeated(kWhole + 1, {source_query("", 2, "multiscale", "x", "L2")}),
       (kWhole + 1) * kRows + 5, kMaxRowsPerRead},
      {"a level's point past it",
       repeated(kWhole + 1, {source_query("", 2, "multiscale", "x", "L2"), source_query("", 2, "multiscale", " x", "L2 ")}),
       (kWhole + 1) * kRows + 2, kMaxRowsPerRead + 1},
      {"another log's column once more", repeated(kWhole + 1, {source_query("", 2, "core", "x")}),
       (kWhole + 1) * kRows + 2, kMaxRowsPerRead},
      {"a short column past it", repeated(kWhole + 1, {source_query("", 2, "core", "x"), source_query("", 2, "core", "x")}),
       (kWhole + 1) * kRows + 4, kMaxRowsPerRead + 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto packed = read_projection_sources_packed(session, c.request);
    // A total equal to the bound is still answered; only a larger one is refused.
    if (c.repeats <= kMaxRowsPerRead) {
      ASSERT_TRUE(packed.ok()) << packed.error()[0].message;
      // For the repeats at the bound this is 10,100,000 floats, or 40,400,000 bytes: a repeated
      // source is written out again, not shared.
      EXPECT_EQ(unpack(*packed).data_length, c.answered * sizeof(float));
      continue;
    }
    ASSERT_FALSE(packed.ok());
    ASSERT_EQ(packed.error().size(), 1u);
    EXPECT_EQ(packed.error()[0].code, "projection_source_value_bound");
    EXPECT_EQ(packed.error()[0].message, "A projection source read answers at most 10000000 values of repeated sources "
                                         "over all its queries; this one asks for " + std::to_string(c.repeats) + ".");
  }
}

TEST(ProjectionNumericBuffer, pads_to_a_multiple_of_8_before_each_buffer) {
  Bytes data(5, 0xAA);
  // The byte after 5 that divides by 8 is 8, even though single bytes would need no alignment. The
  // range lists the type, the byte offset, the byte length and the element count.
  const ProjectionNumericByteRange bytes = append_projection_numeric_buffer(data, std::vector<std::uint8_t>{1, 2, 3});
  EXPECT_EQ(bytes, (ProjectionNumericByteRange{"u8", 8, 3, 3}));
  // The three bytes end at 11, so the double starts at 16 and ends at 24.
  const ProjectionNumericByteRange doubles = append_projection_numeric_buffer(data, std::vector<double>{-0.5});
  EXPECT_EQ(doubles, (ProjectionNumericByteRange{"f64", 16, 8, 1}));
  EXPECT_EQ(data.size(), 24u);
  EXPECT_EQ(Bytes(data.begin() + 5, data.begin() + 8), Bytes(3, 0));
  EXPECT_EQ(Bytes(data.begin() + 11, data.begin() + 16), Bytes(5, 0));
  EXPECT_EQ(read_le<double>(data, 16), -0.5);
  // An empty array takes the current end as its offset and adds nothing.
  const ProjectionNumericByteRange empty = append_projection_numeric_buffer(data, std::vector<std::int32_t>{});
  EXPECT_EQ(empty, (ProjectionNumericByteRange{"i32", 24, 0, 0}));
}

// The packed answer's failure and its directory writer, by the names the packed read uses.
TEST(ProjectionSourcePackedDirectory, writes_every_key_and_fails_with_one_error) {
  EXPECT_EQ(projection_source_packed_encoding_error("m"),
            (CoreError{{"error", "projection_source_packed_encoding", "m", std::nullopt}}));
  // A default result with one default entry shows what unset fields look like: optional ranges are
  // written as null and never left out, while the values range, which is not optional, appears
  // with zeros and an empty type.
  ProjectionSourceBatchReadResult directory;
  directory.results.emplace_back();
  EXPECT_EQ(json::to_compact(projection_source_batch_read_result_to_value(directory)),
            R"({"contractName":"BrightwakeCoreProjectionSourceBatchPackedResult","contractVersion":1,"diagnostics":[],)"
            R"("results":[{"indexes":null,"key":"","levelId":null,"logHandle":0,"metadata":null,"queryId":"",)"
            R"("rowIndexes":null,"sourceKind":"","storageMode":"","timestamps":null,)"
            R"("values":{"byteLength":0,"length":0,"offset":0,"scalarType":""}}]})");
}

TEST(MetricSourceColumnId, takes_the_trimmed_kind_exactly) {
  // The kind is trimmed before it is matched, but the key is returned as sent, blanks included, so
  // whoever looks a column up by this id has to trim the key first.
  const auto id = metric_source_column_id(source_query("q", 3, " value ", " sog "));
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(*id, (Kf2V4HydrationRequest{3, ColumnKind::value, " sog "}));
  EXPECT_FALSE(metric_source_column_id(source_query("q", 3, "Value", "sog")).has_value());
  // A multiscale source is not a column, so it has no column id.
  EXPECT_FALSE(metric_source_column_id(source_query("q", 3, "multiscale", "sog")).has_value());
}

}  // namespace
}  // namespace bw::core
