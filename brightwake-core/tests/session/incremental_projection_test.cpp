// The incremental read projection: request checks, transfer modes against the page's known state,
// and source fingerprints that ignore residency, NaN payloads and the sign of zero.
#include "brightwake/core/session/incremental_projection.h"

#include <gtest/gtest.h>

#include <limits>

#include "../kf2/kf2_fixtures.h"
#include "brightwake/core/kf2_v4/writer.h"
#include "brightwake/core/kf2_v4/write_policy.h"
#include "brightwake/core/session/kf2_v4_attach.h"
#include "brightwake/core/session/projection_source_batch.h"
#include "brightwake/core/session/source_fingerprint.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"
#include "projection_fixtures.h"

namespace bw::core {
namespace {

using testing::column_of;
using testing::FixtureColumn;
using testing::load_session;
using testing::session_log;

// Valid as it stands, so a case that changes one field is refused for that field alone.
IncrementalReadProjectionRequest projection_request(std::vector<KnownAuxiliaryState> known = {}) {
  return {std::string(kIncrementalProjectionRequestContract), 2, std::move(known)};
}

class IncrementalProjection : public ::testing::Test {
 protected:
  void SetUp() override {
    session = load_session({session_log("a", 3, {{"sog", "value", "f32", {1, 2, 3}, {}}}), session_log("b", 2)});
    ResidentLog* a = session.mutable_log_for_handle(1);
    // The two revisions differ so that a test can age one and leave the other matching.
    a->annotation_revision = 4;
    a->maneuver_revision = 6;
    a->annotations = {{"note", json::Value("kept")}};
    session.mutable_log_for_handle(2)->annotations.clear();
  }

  KnownAuxiliaryState known_a(std::uint64_t annotation_revision = 4) const {
    // The two trailing numbers are the maneuver revision, 6, and the annotation revision. Both are
    // integers, so swapping them would compile and turn a match into a mismatch.
    return {"a", 1, session.log_for_handle(1)->resident_identity, 6, annotation_revision};
  }

  ResidentSession session;
};

TEST_F(IncrementalProjection, refuses_bad_contracts_and_auxiliary_references) {
  struct Case {
    std::string name;
    IncrementalReadProjectionRequest request;
    std::string message;
  };
  IncrementalReadProjectionRequest version_1 = projection_request();
  version_1.contract_version = 1;
  IncrementalReadProjectionRequest renamed = projection_request();
  renamed.contract_name = "BrightwakeCoreSessionReadProjection";
  // Auxiliary references are checked for form, whatever the session holds: ids and identities must
  // contain more than whitespace, a handle must not be 0 and a log id may occur once. One bad
  // reference refuses the whole request.
  const std::string refs = "incremental projection request has invalid or duplicate auxiliary references";
  const std::vector<Case> cases = {
      {"version 1", version_1, "incremental projection request contract is invalid"},
      {"other contract", renamed, "incremental projection request contract is invalid"},
      {"repeated log id", projection_request({known_a(), known_a()}), refs},
      {"handle 0", projection_request({{"a", 0, "r", 0, 0}}), refs},
      {"blank log id", projection_request({{" ", 1, "r", 0, 0}}), refs},
      {"blank identity", projection_request({{"a", 1, "\t", 0, 0}}), refs},
  };
  for (const Case& c : cases) {
    auto projection = read_incremental_projection(session, c.request);
    ASSERT_FALSE(projection.ok()) << c.name;
    EXPECT_EQ(projection.error(), c.message) << c.name;
  }
}

TEST_F(IncrementalProjection, reuses_annotations_only_for_a_matching_known_state) {
  const std::string identity = session.log_for_handle(1)->resident_identity;
  struct Case {
    std::string name;
    std::vector<KnownAuxiliaryState> known;
    std::string mode;
  };
  // A known state that does not match is no error; the page just gets the annotations in full.
  // Handle, identity and annotation revision must all agree: handle 2 is taken by b, so a's id
  // beside it matches nothing.
  const std::vector<Case> cases = {
      {"nothing known", {}, "full"},
      {"matching", {known_a()}, "reuse"},
      {"other annotation revision", {known_a(3)}, "full"},
      {"identity in other letter case", {{"a", 1, identity + "X", 6, 4}}, "full"},
      {"other handle", {{"a", 2, identity, 6, 4}}, "full"},
  };
  for (const Case& c : cases) {
    auto projection = read_incremental_projection(session, projection_request(c.known));
    ASSERT_TRUE(projection.ok()) << c.name;
    ASSERT_EQ(projection->logs.size(), 2u);
    const IncrementalLogReadDescriptor& a = projection->logs[0];
    EXPECT_EQ(a.auxiliary_transfer.resident_identity, identity);
    EXPECT_EQ(a.auxiliary_transfer.annotations.mode, c.mode) << c.name;
    EXPECT_EQ(a.auxiliary_transfer.annotations.revision, 4u);
    // Data travels with full alone. A reuse still states revision 4, the one the page said it
    // holds.
    EXPECT_EQ(a.auxiliary_transfer.annotations.data.has_value(), c.mode == "full") << c.name;
  }
}

TEST_F(IncrementalProjection, writes_version_2_descriptors_without_an_absent_maneuver_summary) {
  auto projection = read_incremental_projection(session, projection_request({known_a()}));
  ASSERT_TRUE(projection.ok());
  const json::Value value = incremental_read_projection_to_value(*projection);
  EXPECT_EQ(json::to_compact(*value.find("contractName")), R"("BrightwakeCoreSessionIncrementalReadProjection")");
  EXPECT_EQ(json::to_compact(*value.find("contractVersion")), "2");
  const json::Value& a = value.find("logs")->as_array().at(0);
  std::vector<std::string> keys;
  for (const auto& [key, member] : a.as_object()) keys.push_back(key);
  // The members come in ascending key order, and this exact list also shows that a log without a
  // summary has no maneuverSummary member, not one set to null.
  EXPECT_EQ(keys, (std::vector<std::string>{"auxiliaryTransfer", "contractName", "contractVersion", "createdAtMs",
                                            "derivedGroups", "length", "logHandle", "logId", "metadata",
                                            "metricSources", "multiscale", "revisions", "sourceFingerprint",
                                            "valueKeys"}));
  EXPECT_EQ(a.find("maneuverSummary"), nullptr);
  EXPECT_EQ(json::to_compact(*a.find("auxiliaryTransfer")->find("annotations")), R"({"mode":"reuse","revision":4})");
  // Nothing is known of b, so its annotations go in full: an empty data array says that there are
  // none, while reuse has no data member at all.
  const json::Value& b = value.find("logs")->as_array().at(1);
  EXPECT_EQ(json::to_compact(*b.find("auxiliaryTransfer")->find("annotations")),
            R"({"data":[],"mode":"full","revision":0})");
  EXPECT_EQ(a.find("sourceFingerprint")->as_string().rfind("sha256:", 0), 0u);
  // The prefix takes 7 characters, and the 32 bytes of SHA-256 take 64 as hex digits.
  EXPECT_EQ(a.find("sourceFingerprint")->as_string().size(), 7u + 64u);
}

TEST_F(IncrementalProjection, sends_the_maneuver_summary_by_known_revision) {
  // Key, counts and diagnostics of a's data feed the summary: " k " is trimmed to k and the two
  // tack events become {"tack":2}.
  session.mutable_log_for_handle(1)->maneuver_data = std::make_shared<const json::Value>(
      json::parse(R"({"key":" k ","windKey":"220","generation":3,"updatedAtMs":5,)"
                  R"("eventsByType":{"tack":[{},{}]},"candidateDiagnosticCount":4})")
          .value());
  session.mutable_log_for_handle(2)->maneuver_data =
      std::make_shared<const json::Value>(json::parse(R"({"key":"k","windKey":"220","generation":0})").value());
  const std::string identity = session.log_for_handle(1)->resident_identity;
  struct Case {
    std::vector<KnownAuxiliaryState> known;
    std::string mode;
  };
  // a is at maneuver revision 6. Nothing known gives full, revision 5 on the same log gives
  // summary and revision 6 gives reuse; the first two carry data.
  const std::vector<Case> cases = {{{}, "full"}, {{{"a", 1, identity, 5, 4}}, "summary"}, {{known_a()}, "reuse"}};
  for (const Case& c : cases) {
    auto projection = read_incremental_projection(session, projection_request(c.known));
    ASSERT_TRUE(projection.ok()) << c.mode;
    const auto& summary = projection->logs[0].maneuver_summary;
    ASSERT_TRUE(summary) << c.mode;
    EXPECT_EQ(summary->mode, c.mode);
    EXPECT_EQ(summary->revision, 6u);
    ASSERT_EQ(summary->data.has_value(), c.mode != "reuse");
    if (summary->data) {
      EXPECT_EQ(summary->data->find("datasetKey")->as_string(), "k");
      EXPECT_EQ(json::to_compact(*summary->data->find("eventCounts")), R"({"tack":2})");
      EXPECT_EQ(json::to_compact(*summary->data->find("candidateDiagnosticCount")), "4");
    }
    EXPECT_FALSE(projection->logs[1].maneuver_summary) << "generation 0 is no summary";
  }
}

TEST(SourceFingerprint, digests_data_not_its_representation) {
  ResidentSession session = load_session({session_log("a", 3, {{"sog", "value", "f32", {1, 0, 2}, {}}}),
                                          session_log("b", 3, {{"sog", "value", "f32", {1, 0, 2}, {}}})});
  // Looks the log up at each call, so it sees the columns replaced below.
  const auto fingerprint = [&](std::uint64_t handle) { return source_fingerprint(*session.log_for_handle(handle)).value(); };
  EXPECT_EQ(fingerprint(1), fingerprint(2)) << "same data, other log";
  EXPECT_EQ(fingerprint(1), fingerprint(1)) << "repeated";

  const float quiet = std::numeric_limits<float>::quiet_NaN();
  // Two quiet NaNs with different bits: a digest of the raw bytes would tell them apart, as it
  // would 0.0 and -0.0, so both must be brought to one form first.
  const float payload = std::bit_cast<float>(0x7FC00123u);
  column_of(session, 1, ColumnKind::value, "sog").values = make_typed_buffer(std::vector<float>{1, -0.0f, quiet});
  column_of(session, 2, ColumnKind::value, "sog").values = make_typed_buffer(std::vector<float>{1, 0.0f, payload});
  EXPECT_EQ(fingerprint(1), fingerprint(2)) << "sign of zero and NaN payload";
  // a still ends in NaN here, so 2 against NaN in the last row is the difference that counts.
  column_of(session, 2, ColumnKind::value, "sog").values = make_typed_buffer(std::vector<float>{1, 0.0f, 2});
  EXPECT_NE(fingerprint(1), fingerprint(2)) << "a changed value";
  // The values equal a's once more, this time as doubles, so the scalar type itself must enter the
  // digest.
  column_of(session, 2, ColumnKind::value, "sog").values = make_typed_buffer(std::vector<double>{1, 0.0, quiet});
  EXPECT_NE(fingerprint(1), fingerprint(2)) << "another scalar type";
}

TEST(SourceFingerprint, answers_from_its_cache_only_for_the_buffers_it_was_computed_from) {
  ResidentSession session = load_session({session_log("a", 3, {{"sog", "value", "f32", {1, 0, 2}, {}}})});
  const ResidentLog& log = *session.log_for_handle(1);
  const std::string first = source_fingerprint(log).value();
  ResidentLog copy = log;  // shares the cache
  // A new buffer replaces the pointer in copy and leaves log's buffer as it was. The cache they
  // share was filled from the old buffer, so it must not answer for copy.
  copy.columns[copy.column_index.at({ColumnKind::value, "sog"})].values =
      make_typed_buffer(std::vector<float>{1, 0, 3});
  const std::string changed = source_fingerprint(copy).value();
  EXPECT_NE(changed, first);
  // Computing copy's digest through the same cache must not change the answer for log.
  EXPECT_EQ(source_fingerprint(log).value(), first);
  // No buffer changes here, so a cache that compared buffers alone would return the old digest.
  copy.length = 4;
  EXPECT_NE(source_fingerprint(copy).value(), changed) << "the length is digested";
}

// A saved log attached with every additional source deferred, and the same log fully resident.
class DeferredSources : public ::testing::Test {
 protected:
  void SetUp() override {
    constexpr std::uint32_t kRows = 64;
    Kf2ColumnarRecord r = test::make_record(kRows);
    std::vector<float> sog;
    // Every fifth row holds -0.0, so zero needs the same treatment on the deferred path as on the
    // resident one.
    for (std::uint32_t i = 0; i < kRows; ++i) sog.push_back(i % 5 == 0 ? -0.0f : static_cast<float>(i) * 0.25f);
    test::add_dense(r, "sog", sog);
    test::add_change(r, "leg", {0, 10, 40}, {1, 2, 3});
    auto written = write_kf2_v4(r, default_kf2_v4_write_policy(Kf2V4Codec::raw), canonical_kf2_v4_provenance());
    ASSERT_TRUE(written.ok()) << (written ? "" : written.error());
    // Each call opens the same bytes anew, so the two logs have equal data but separate file
    // objects. Attached in this order they get handles 1 and 2, which the test relies on.
    const auto open = [&] {
      auto file = probe_kf2_v4(written->bytes, kKf2V4DecodeAllBudget);
      EXPECT_TRUE(file.ok());
      return std::make_shared<const Kf2V4File>(std::move(file).value());
    };
    const std::vector<std::string> none;
    ASSERT_TRUE(attach_kf2_v4_selective(session, open(), "deferred", none).ok());
    ASSERT_TRUE(attach_kf2_v4_all(session, open(), "resident").ok());
  }
  ResidentSession session;
};

TEST_F(DeferredSources, fingerprint_is_the_same_before_and_after_hydration) {
  const ResidentLog& deferred = *session.log_for_handle(1);
  // Without this the comparison could pass with sog resident from the start.
  ASSERT_FALSE(deferred.columns[deferred.column_index.at({ColumnKind::value, "sog"})].resident());
  const std::string before = source_fingerprint(deferred).value();
  EXPECT_EQ(before, source_fingerprint(*session.log_for_handle(2)).value());

  // The padded key is trimmed to sog. The read brings in the column it names and leaves leg
  // deferred, which also shows that fingerprinting the log above did not make leg resident.
  ProjectionSourceBatchReadRequest batch{std::string(kProjectionSourceBatchRequestContract), 1,
                                         {{"s", 1, "value", " sog ", std::nullopt}}};
  ASSERT_TRUE(read_projection_sources_packed(session, batch).ok());
  // Looked up again, since the reference taken before the read need not name the log now held
  // under the handle.
  const ResidentLog& hydrated = *session.log_for_handle(1);
  EXPECT_TRUE(hydrated.columns[hydrated.column_index.at({ColumnKind::value, "sog"})].resident());
  EXPECT_FALSE(hydrated.columns[hydrated.column_index.at({ColumnKind::subset, "leg"})].resident());
  EXPECT_EQ(source_fingerprint(hydrated).value(), before);
}

TEST(SourceFingerprint, moves_with_the_source_columns_only) {
  const FixtureColumn sog{"sog", "value", "f32", {1, 0, 2}, {}};
  // b is a with two columns that analysis adds: twa counts as filled by its kind, and swd, a value
  // column, by the metadata source set below.
  ResidentSession session =
      load_session({session_log("a", 3, {sog}),
                    session_log("b", 3, {sog, {"twa", "derived", "f32", {40, 41, 42}, {}},
                                         {"swd", "value", "f32", {180, 181, 182}, {}}})});
  json::Object filled;
  filled.insert("source", json::Value("fill_swd"));
  column_of(session, 2, ColumnKind::value, "swd").metadata = json::Value(std::move(filled));
  const auto fingerprint = [&](std::uint64_t handle) { return source_fingerprint(*session.log_for_handle(handle)).value(); };
  // The columns the analysis fills are left out, so a log without them has the same fingerprint.
  const std::string source = fingerprint(1);
  EXPECT_EQ(fingerprint(2), source);
  struct Change {
    ColumnKind kind;
    const char* key;
    bool moves;
  };
  // Kind alone does not decide: x and y are core like lat, but changing them leaves the
  // fingerprint as it is.
  const Change changes[] = {{ColumnKind::derived, "twa", false},
                            {ColumnKind::value, "swd", false},
                            {ColumnKind::core, "x", false},
                            {ColumnKind::core, "y", false},
                            {ColumnKind::core, "lat", true},
                            {ColumnKind::value, "sog", true}};
  for (const Change& c : changes) {
    SCOPED_TRACE(c.key);
    ResidentSession changed = session;
    ResidentColumn& column = column_of(changed, 2, c.kind, c.key);
    // The new buffer keeps the column's scalar type, because a change of type would move the
    // fingerprint by itself. Its three elements match the log's length.
    column.values = std::holds_alternative<std::vector<double>>(*column.values)
                        ? make_typed_buffer(std::vector<double>(3, 7.5))
                        : make_typed_buffer(std::vector<float>(3, 7.5f));
    EXPECT_EQ(source_fingerprint(*changed.log_for_handle(2)).value() != source, c.moves);
  }
}

TEST(SourceFingerprint, columns_the_analysis_fills_stay_out_of_the_source) {
  const auto metadata = [](const char* source) {
    json::Object object;
    object.insert("source", json::Value(source));
    return json::Value(std::move(object));
  };
  const json::Value derived_source = metadata("derived");
  const json::Value fill_swd = metadata("fill_swd");
  const json::Value lean = metadata("lean_maneuver_data");
  const json::Value imported = metadata("import");
  // A source that is not text names no filler, so a column with source 3 still counts.
  json::Object numeric_source;
  numeric_source.insert("source", json::Value(std::uint64_t{3}));
  const json::Value not_text(std::move(numeric_source));
  struct Case {
    const char* kind;
    const char* key;
    const json::Value* metadata;
    bool counts;
  };
  // Three rules leave a column out here: kind derived, core x or y, and a metadata source of
  // derived, fill_swd or lean_maneuver_data. The value columns xy and x2 count although their
  // names begin with x, and so does a column whose source is import.
  const Case cases[] = {
      {"core", "sog", nullptr, true},         {"derived", "twa", nullptr, false},
      {"core", "x", nullptr, false},          {"core", "y", nullptr, false},
      {"value", "xy", nullptr, true},         {"value", "x2", nullptr, true},
      {"subset", "swd", &fill_swd, false},    {"value", "k", &derived_source, false},
      {"value", "lean", &lean, false},        {"value", "k", &imported, true},
      {"value", "k", &not_text, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_source_fingerprint_column(c.kind, c.key, c.metadata), c.counts) << c.kind << " " << c.key;
  }
}

}  // namespace
}  // namespace bw::core
