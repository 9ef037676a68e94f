// Import preparation of saved logs and their open preparation for the page.
#include <gtest/gtest.h>

#include "brightwake/core/imports/import_entry.h"
#include "brightwake/core/imports/saved_log_open.h"
#include "brightwake/core/kf2/import_preparation.h"
#include "brightwake/core/kf2_v4/provenance.h"
#include "brightwake/core/kf2_v4/write_policy.h"
#include "brightwake/core/kf2_v4/writer.h"
#include "brightwake/foundation/blake3.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"
#include "kf2_fixtures.h"
#include "swd/swd_fixtures.h"

namespace bw::core {
namespace {

// Writes small version 4 and legacy files and runs them through prepare_kf2_v4_import,
// prepare_saved_log_open and the single import entry, then compares the bytes, reports and
// summaries. v4_file lets the writer complete the metadata, so preparation can return such a file
// unchanged. The other two v4 builders store the metadata as given, which leaves something for the
// import to add. This policy serves both the writing and the preparation.
const Kf2V4WritePolicy kPolicy = default_kf2_v4_write_policy(Kf2V4Codec::lz4);

// A version 4 file of 50 moving rows with the given metadata object.
Bytes v4_file(const char* meta) {
  Kf2ColumnarRecord r = test::make_record(50);
  test::add_dense(r, "sog", std::vector<float>(50, 5.0f));
  r.meta = json::parse(meta).value();
  auto written = write_kf2_v4(r, kPolicy, canonical_kf2_v4_provenance());
  EXPECT_TRUE(written.ok()) << (written.ok() ? "" : written.error());
  // A failed write is recorded with EXPECT, because ASSERT cannot be used in a function that
  // returns a value. The caller then goes on with empty bytes.
  return written.ok() ? std::move(written->bytes) : Bytes{};
}

// The same log as an earlier writer stored it: the metadata exactly as given, with no boat number
// or thumbnail derived.
Bytes v4_file_as_stored(const char* meta) {
  Kf2ColumnarRecord r = test::make_record(50);
  test::add_dense(r, "sog", std::vector<float>(50, 5.0f));
  // The metadata goes in beside the record and not through r.meta. This call stores it without
  // deriving anything, so gaps and wrong types survive into the file.
  auto written = write_kf2_v4_with_metadata(r, json::parse(meta).value(), kPolicy, canonical_kf2_v4_provenance());
  EXPECT_TRUE(written.ok()) << (written.ok() ? "" : written.error());
  return written.ok() ? std::move(written->bytes) : Bytes{};
}

// A version 4 file of a race sailed upwind and downwind, stored without a wind: an import saves one.
Bytes v4_file_without_its_wind() {
  const std::vector<SwdSample> samples = testing::sail(testing::race_legs(200, 6, 8));
  // The row count comes from the samples, because the columns added below must have one value per
  // row.
  Kf2ColumnarRecord r = test::make_record(static_cast<std::uint32_t>(samples.size()));
  std::vector<double> ts;
  std::vector<float> sog, cog;
  for (const SwdSample& s : samples) {
    ts.push_back(s.ts);
    sog.push_back(static_cast<float>(s.speed));
    cog.push_back(static_cast<float>(s.course));
  }
  // Replaces the times that make_record produced, so that time, speed and course of a row describe
  // the same moment of the race.
  r.coreColumns.ts = test::f64_bytes(ts);
  test::add_dense(r, "sog", sog);
  test::add_dense(r, "cog", cog);
  // The boat number is already a proper integer, so a change in the bytes after import cannot come
  // from its repair and points to the saved wind.
  auto written = write_kf2_v4_with_metadata(r, json::parse(R"({"boatNumber":1})").value(), kPolicy,
                                            canonical_kf2_v4_provenance());
  EXPECT_TRUE(written.ok()) << (written.ok() ? "" : written.error());
  return written.ok() ? std::move(written->bytes) : Bytes{};
}

// Gives each call a new integrity context, so no state passes from one preparation to the next.
Result<Kf2V4ImportPreparation> prepare(const Bytes& bytes) {
  LogIntegrityContext context;
  return prepare_kf2_v4_import(bytes, kPolicy, context);
}

// Answers a shared null value for a missing member, which lets nested lookups be chained without
// null checks. A missing member and a stored null read alike through it, so a test that needs to
// tell them apart calls find itself.
const json::Value& at(const json::Value& v, std::string_view key) {
  static const json::Value missing;
  const json::Value* found = v.find(key);
  return found ? *found : missing;
}

TEST(ImportPreparation, returns_a_consistent_version_4_file_byte_for_byte) {
  const Bytes file = v4_file(R"({"boatNumber":1})");
  auto p = prepare(file);
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p->bytes, file);
  EXPECT_EQ(p->sourceVersion, 4u);
  EXPECT_EQ(p->sourceBlake3, hex_lower(blake3_256(file)));
  EXPECT_TRUE(at(p->report, "byteExact").as_bool());
  EXPECT_FALSE(at(p->report, "boatNumberRepaired").as_bool());
  EXPECT_FALSE(at(p->report, "transcoded").as_bool());
  // A 256-bit hash written as hex digits: 32 bytes give 64 characters.
  EXPECT_EQ(at(p->report, "logicalContentBlake3").as_string().size(), 64u);
  EXPECT_EQ(at(p->report, "schema").as_string(), "BrightwakeKf2V4ImportPreparation/v1");
  // The writer lays the thumbnail into the metadata, so the summary takes it as stored.
  EXPECT_EQ(p->librarySummary.thumbnail.source, "embedded");
  EXPECT_GE(p->librarySummary.thumbnail.pointCount, 2u);
  EXPECT_EQ(p->librarySummary.importedValueKeys, std::vector<std::string>{"sog"});
}

TEST(ImportPreparation, repairs_a_missing_or_mistyped_boat_number) {
  // Whatever the caller's metadata says, the writer stores the derived number.
  for (const char* meta : {"{}", R"({"boatNumber":"7"})", R"({"boatNumber":null,"teamName":"Boat 4"})"}) {
    auto p = prepare(v4_file(meta));
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_FALSE(at(p->report, "boatNumberRepaired").as_bool()) << meta;
  }
  // Absent, text, float and null all count as no boat number. Even 1.0 is repaired, because the
  // stored type has to be an integer and not merely equal to one.
  for (const char* meta : {"{}", R"({"boatNumber":"1"})", R"({"boatNumber":1.0})", R"({"boatNumber":null})"}) {
    const Bytes file = v4_file_as_stored(meta);
    auto p = prepare(file);
    ASSERT_TRUE(p.ok()) << p.error();
    // The repair rewrites the metadata, so the result cannot be byte exact; the report has to
    // agree with the bytes on this.
    EXPECT_NE(p->bytes, file) << meta;
    EXPECT_TRUE(at(p->report, "boatNumberRepaired").as_bool()) << meta;
    EXPECT_FALSE(at(p->report, "byteExact").as_bool()) << meta;
    EXPECT_EQ(p->meta.boatNumber, 1) << meta;
    // The repaired file prepares byte for byte.
    auto again = prepare(p->bytes);
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(at(again->report, "byteExact").as_bool()) << meta;
  }
}

TEST(ImportPreparation, treats_only_an_unsigned_one_as_a_race_cut_slice) {
  auto p = prepare(v4_file(R"({"boatNumber":1,"raceCutSliceVersion":1})"));
  ASSERT_TRUE(p.ok()) << p.error();
  // The file does carry a thumbnail from the writer, but for a slice it is not taken over; the
  // summary builds a new one.
  EXPECT_EQ(p->librarySummary.thumbnail.source, "rebuilt");
  EXPECT_TRUE(is_race_cut_slice(json::parse(R"({"raceCutSliceVersion":1})").value()));
  // The type counts as well as the value: the float 1.0 and the text "1" do not mark a slice.
  EXPECT_FALSE(is_race_cut_slice(json::parse(R"({"raceCutSliceVersion":1.0})").value()));
  EXPECT_FALSE(is_race_cut_slice(json::parse(R"({"raceCutSliceVersion":"1"})").value()));
}

TEST(ImportPreparation, transcodes_a_legacy_file) {
  const Bytes legacy = test::make_legacy_file(2, 30, test::legacy_core(30));
  LogIntegrityContext context;
  // A time set by the caller must still be there after the call, which the check below confirms.
  context.nowMs = 5.0;
  auto p = prepare_kf2_v4_import(legacy, kPolicy, context);
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(context.nowMs, 5.0);
  EXPECT_EQ(p->sourceVersion, 2u);
  // Byte 8 of the file holds the format version. A source of version 2 comes out as version 4,
  // while sourceVersion in the result still names the original.
  EXPECT_EQ(p->bytes.at(8), 4u);
  EXPECT_TRUE(at(p->report, "transcoded").as_bool());
  EXPECT_FALSE(at(p->report, "byteExact").as_bool());
  EXPECT_EQ(at(p->report, "sourceVersion").as_unsigned(), 2u);
  EXPECT_TRUE(at(p->report, "report").is_object());
  // Uses find and not the helper, because the member must be absent for a transcoded file and not
  // merely false or null.
  EXPECT_EQ(p->report.find("boatNumberRepaired"), nullptr);
  EXPECT_EQ(p->librarySummary.rows, 30u);
  EXPECT_EQ(p->librarySummary.thumbnail.source, "rebuilt");
}

TEST(ImportPreparation, refuses_bad_prefixes) {
  Bytes short_file(11, 0);
  // Eleven zero bytes are refused as a header, before a version is considered.
  EXPECT_EQ(prepare(short_file).error(), "Unsupported KF2 file header.");
  Bytes v5 = v4_file("{}");
  // Changes the version byte and nothing else. The answer names version 5, so the version is
  // judged before the altered content can cause another error.
  v5[8] = 5;
  EXPECT_EQ(prepare(v5).error(), "Unsupported KF2 file version 5.");
}

// Opening leaves a consistent version 4 file as it is and reports the time spent on checking it.
// No conversion takes place, so conversionMs is null; for the legacy file below it is the other
// way round, with a conversion time and no times for verification and integrity.
TEST(SavedLogOpen, passes_a_version_4_file_through_with_its_timings) {
  const Bytes file = v4_file(R"({"headerTitle":"Title"})");
  auto r = prepare_saved_log_open(file);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->bytes, file);
  EXPECT_EQ(r->providerId, "kf2");
  const json::Value& d = r->diagnostics;
  EXPECT_TRUE(at(d, "byteExact").as_bool());
  EXPECT_FALSE(at(d, "automaticWindSaved").as_bool());
  EXPECT_EQ(at(d, "canonicalVersion").as_unsigned(), 4u);
  EXPECT_TRUE(at(d, "conversionMs").is_null());
  EXPECT_TRUE(at(d, "verificationMs").is_number());
  EXPECT_TRUE(at(d, "integrityMs").is_number());
  EXPECT_EQ(at(d, "sourceBytes").as_unsigned(), file.size());
  EXPECT_EQ(at(d, "sourceBlake3").as_string(), hex_lower(blake3_256(file)));
  EXPECT_EQ(at(at(d, "logIntegrity"), "contractName").as_string(), "BrightwakeLogIntegrityResult");
  // The stored metadata has no logName; the open result fills it from headerTitle.
  EXPECT_EQ(at(r->meta, "logName").as_string(), "Title");
  const json::Value& coverage = at(r->summary, "coverage");
  EXPECT_EQ(at(coverage, "startTs").as_float(), 1.7e12);
  // The 50 rows lie 100 ms apart, so the last one is 49 * 100 = 4900 ms after the first.
  EXPECT_EQ(at(coverage, "endTs").as_float(), 1.7e12 + 4900);
  // A log that was not split leaves the member out of the written contract instead of writing an
  // empty list.
  EXPECT_EQ(json::write_contract_compact(*r).find("splitOutputs"), std::string::npos);
}

TEST(SavedLogOpen, converts_a_legacy_file) {
  const Bytes legacy = test::make_legacy_file(3, 30, test::legacy_core(30));
  auto r = prepare_saved_log_open(legacy);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->bytes.at(8), 4u);
  const json::Value& d = r->diagnostics;
  EXPECT_FALSE(at(d, "byteExact").as_bool());
  EXPECT_TRUE(at(d, "conversionMs").is_number());
  EXPECT_TRUE(at(d, "verificationMs").is_null());
  EXPECT_TRUE(at(d, "integrityMs").is_null());
  EXPECT_EQ(at(d, "sourceVersion").as_unsigned(), 3u);
  // The hash belongs to the bytes that were handed in, not to the converted file.
  EXPECT_EQ(at(d, "sourceBlake3").as_string(), hex_lower(blake3_256(legacy)));
}

TEST(SavedLogOpen, refuses_damaged_input) {
  EXPECT_EQ(prepare_saved_log_open(Bytes(11, 0)).error(), "Unsupported KF2 file header.");
  Bytes altered = v4_file("{}");
  // XOR with a value other than zero always changes the byte. The version byte near the start is
  // untouched, so the refusal has to come from checking what follows it.
  altered[altered.size() / 2] ^= 0x5A;
  EXPECT_FALSE(prepare_saved_log_open(altered).ok());
}

}  // namespace
// A saved log given to the single import entry is prepared, patched when asked and reported on.
TEST(SavedLogImport, reports_what_the_import_did_to_the_given_bytes) {
  const Bytes v4 = v4_file(R"({"boatNumber":1,"headerTitle":"Title"})");
  const Bytes legacy = test::make_legacy_file(3, 30, test::legacy_core(30));
  const Bytes windless = v4_file_without_its_wind();
  struct Case {
    const char* name;
    // A pointer to one of the three files above, so that the loop can compare addresses to see
    // which source a case uses.
    const Bytes* bytes;
    std::optional<json::Value> patch;
    std::optional<std::string> payload_mode;
    std::uint64_t source_version;
    bool transcoded, patched, byte_exact;
    // Has a default, so the rows that expect no saved wind can leave it out.
    bool wind_saved = false;
  };
  // Each row differs in what changes the file: a patch, a conversion or a saved wind each end
  // byteExact. The mode in capitals is not recognised as the open mode, so that row expects the
  // ordinary import.
  const Case cases[] = {
      {"v4", &v4, std::nullopt, std::nullopt, 4, false, false, true},
      {"v4 patched", &v4, json::make_object({{"headerTitle", "Renamed"}, {"venueName", " "}}), std::nullopt, 4, false,
       true, false},
      {"v4 other mode", &v4, std::nullopt, std::string("SAVED-OPEN-V1"), 4, false, false, true},
      {"legacy", &legacy, std::nullopt, std::nullopt, 3, true, false, false},
      {"v4 wind saved", &windless, std::nullopt, std::nullopt, 4, false, false, false, true},
  };
  for (const Case& c : cases) {
    NativeImportSourceRequest request;
    request.providerId = " KF2 ";
    // Copies the bytes, because the request is moved away and the same file is used by several
    // cases.
    request.bytes = *c.bytes;
    request.metadataPatch = c.patch;
    request.payloadMode = c.payload_mode;
    auto r = parse_native_import_source(std::move(request));
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(r->providerId, "kf2") << c.name;
    EXPECT_EQ(r->bytes.at(8), 4u) << c.name;
    const json::Value& d = r->diagnostics;
    EXPECT_EQ(at(d, "schema").as_string(), "BrightwakeNativeKf2Import/v1") << c.name;
    EXPECT_EQ(at(d, "providerId").as_string(), "kf2") << c.name;
    EXPECT_EQ(at(d, "sourceVersion").as_unsigned(), c.source_version) << c.name;
    EXPECT_EQ(at(d, "sourceBlake3").as_string(), hex_lower(blake3_256(*c.bytes))) << c.name;
    EXPECT_EQ(at(d, "canonicalVersion").as_unsigned(), 4u) << c.name;
    EXPECT_EQ(at(d, "transcoded").as_bool(), c.transcoded) << c.name;
    EXPECT_EQ(at(d, "metadataPatched").as_bool(), c.patched) << c.name;
    EXPECT_EQ(at(d, "byteExact").as_bool(), c.byte_exact) << c.name;
    EXPECT_EQ(at(d, "automaticWindSaved").as_bool(), c.wind_saved) << c.name;
    // headerTwd appears as a number exactly in the case where the import saved a wind; the
    // straight 50-row files end up without one.
    EXPECT_EQ(at(r->meta, "headerTwd").is_number(), c.wind_saved) << c.name;
    EXPECT_EQ(at(at(d, "preparation"), "schema").as_string(), "BrightwakeKf2V4ImportPreparation/v1") << c.name;
    EXPECT_EQ(at(at(d, "logIntegrity"), "contractName").as_string(), "BrightwakeLogIntegrityResult") << c.name;
    EXPECT_TRUE(at(at(r->summary, "coverage"), "startTs").is_number()) << c.name;
    // Applies to the two unpatched cases with this source, where the diagnostics claim byte
    // equality and the bytes have to prove it.
    if (c.bytes == &v4 && !c.patched) {
      EXPECT_EQ(r->bytes, v4) << c.name;
    }
  }
  NativeImportSourceRequest patched;
  patched.providerId = "kf2";
  patched.bytes = v4;
  patched.metadataPatch = json::make_object({{"headerTitle", "Renamed"}});
  auto renamed = parse_native_import_source(std::move(patched));
  ASSERT_TRUE(renamed.ok()) << renamed.error();
  EXPECT_EQ(at(renamed->meta, "headerTitle").as_string(), "Renamed");
  const json::Value& coverage = at(renamed->summary, "coverage");
  EXPECT_EQ(at(coverage, "startTs").as_float(), 1.7e12);
  // A new title rewrites the file, yet the time range of its rows stays the same as before the
  // patch.
  EXPECT_EQ(at(coverage, "endTs").as_float(), 1.7e12 + 4900);

  NativeImportSourceRequest open;
  open.providerId = "kf2";
  open.bytes = v4;
  // In exactly this spelling the mode switches the same entry to the open preparation, and the
  // schema in the diagnostics changes with it.
  open.payloadMode = "saved-open-v1";
  auto opened = parse_native_import_source(std::move(open));
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(at(opened->diagnostics, "schema").as_string(), "BrightwakeSavedLogOpenPreparation/v1");
}

}  // namespace bw::core
