// Request checks of single mutations: every broken rule reported once, in the fixed order.
#include <gtest/gtest.h>

#include "brightwake/core/numeric/civil_time.h"
#include "brightwake/core/session/mutation_checks.h"
#include "mutation_fixtures.h"

namespace bw::core {
namespace {

using testing::mutation;

// Runs requests that each break chosen rules through validate_mutation_request and compares the
// diagnostics by count, code and wording, in order. The first test fills a table of cases and
// walks it in one loop at the end, so a case is only data until then. Within a block one request
// is often changed and pushed again; the table holds a copy, so later edits leave earlier cases
// alone, but fields not reset carry over into the next case. The second test starts from JSON text
// instead, and shows which faults stop a request at reading, before the rule check can see it.
struct CheckExpected {
  std::string code;
  std::string message;
};

// Reduces the diagnostics to code and message so that a case can list them briefly. Level and
// query id are checked here because they are the same for all cases: a mutation fault is an error
// and belongs to no query.
std::vector<CheckExpected> check(const CoreSessionMutationRequest& r) {
  std::vector<CheckExpected> out;
  for (const SessionDiagnostic& d : validate_mutation_request(r)) {
    EXPECT_EQ(d.level, "error");
    EXPECT_FALSE(d.query_id.has_value());
    out.push_back({d.code, d.message});
  }
  return out;
}

// Builds a level that passes the check: the three arrays hold exactly length entries, with stride,
// source and creation time filled in. Cases then spoil one part of it. level(2) gives timestamps 0
// and 1, two values of 1 and rows 0 and 1; level(0) gives empty arrays with length 0, which still
// agree.
MultiscaleLevelMutationPayload level(std::uint64_t length) {
  MultiscaleLevelMutationPayload p;
  p.stride = 1;
  p.length = length;
  p.source = "runtime";
  p.created_at_ms = 5;
  for (std::uint64_t i = 0; i < length; ++i) {
    p.timestamps.push_back(static_cast<double>(i));
    p.values.emplace_back(1.0f);
    p.row_indexes.push_back(static_cast<std::int32_t>(i));
  }
  return p;
}

TEST(MutationChecks, reports_every_broken_rule_in_order) {
  struct Case {
    std::string name;
    CoreSessionMutationRequest request;
    std::vector<CheckExpected> expected;
  };
  std::vector<Case> cases;
  {
    // An unknown command doesn't end the check. Name, version and command are reported first, and
    // the missing handle is still reported after them, with the unknown command's name in its
    // text.
    auto r = mutation("bogus");
    r.contract_name = "Other";
    r.contract_version = 2;
    cases.push_back({"contract and unknown command", r,
                     {{"mutation_request_contract_name", "Expected BrightwakeCoreSessionMutationRequest, got Other"},
                      {"mutation_request_contract_version", "Expected mutation request version 1, got 2"},
                      {"mutation_request_command", "Unsupported session mutation command bogus"},
                      {"mutation_request_log_handle", "bogus requires a logHandle"}}});
  }
  {
    // The handle and values are supplied so that the key is the only fault. Two spaces count as an
    // empty key.
    auto r = mutation("setValueColumn", 1, "  ");
    r.values = testing::samples(2);
    cases.push_back({"blank key", r, {{"mutation_request_key", "Mutation key must be non-empty"}}});
  }
  // A single space is enough to be refused here, so a command without a key needs a truly empty
  // one; blank isn't treated as absent.
  cases.push_back({"key on a keyless command", mutation("closeLog", 1, " "),
                   {{"mutation_request_key", "closeLog does not accept a mutation key"}}});
  {
    auto r = mutation("reprojectLogs");
    // The two 3s are not neighbours, so uniqueness has to hold over the whole list and not just
    // between adjacent entries. The single handle set next is a separate fault, reported before
    // the list.
    r.log_handles = std::vector<std::uint64_t>{3, 1, 3};
    r.log_handle = 1;
    cases.push_back({"repeated handles", r,
                     {{"mutation_request_log_handle", "reprojectLogs requires a null logHandle"},
                      {"mutation_request_log_handles", "reprojectLogs requires unique logHandles"}}});
  }
  {
    auto r = mutation("reprojectLogs");
    // A list that is present but empty passes, with no diagnostic at all.
    r.log_handles = std::vector<std::uint64_t>{};
    cases.push_back({"empty handle list", r, {}});
  }
  {
    auto r = mutation("applyLocationCleanup", 1);
    // Equal neighbours break the strict order: 0 followed by 0 does not increase. The expected
    // length is left out as well, to show that both faults come from one pass, length first.
    r.removed_indexes = std::vector<std::int32_t>{0, 0};
    cases.push_back(
        {"cleanup rows not increasing", r,
         {{"mutation_request_expected_length", "applyLocationCleanup requires expectedLength"},
          {"mutation_request_removed_indexes",
           "applyLocationCleanup removedIndexes must be non-negative and strictly increasing"}}});
    // Supplying the length removes the first fault, and the empty list now gets its own message
    // instead of the ordering one. Unlike the handle list of reprojectLogs, this list may not be
    // empty.
    r.expected_length = 3;
    r.removed_indexes = std::vector<std::int32_t>{};
    cases.push_back({"cleanup without rows", r,
                     {{"mutation_request_removed_indexes", "applyLocationCleanup requires non-empty removedIndexes"}}});
  }
  {
    auto r = mutation("setWindAnnotations", 1);
    // Three entries with a repeated key and a spelling that differs only in case still give a
    // single diagnostic, since one message covers both recognition and uniqueness.
    r.wind_annotations = std::vector<PortableAnnotation>{{"legList", json::Value()}, {"legList", json::Value()},
                                                         {"LegList", json::Value()}};
    cases.push_back({"repeated annotation keys", r,
                     {{"mutation_request_wind_annotations", "Wind annotation keys must be recognized and unique"}}});
    // Leaving the annotations unset is valid.
    cases.push_back({"no annotations", mutation("setWindAnnotations", 1), {}});
  }
  {
    // The key given here draws no diagnostic, so the array in place of an object is the only
    // fault.
    auto r = mutation("updateMeta", 1, "anything");
    r.metadata_patch = json::Value(json::Array{});
    cases.push_back({"array metadata patch", r,
                     {{"mutation_request_metadata_patch", "updateMeta requires an object metadataPatch"}}});
  }
  {
    auto r = mutation("setMultiscaleLevel", 1, "sog");
    // Spaces around a level id are accepted as long as something else remains; compare the id of a
    // single space further down, which is refused.
    r.level_id = " full ";
    r.updated_at_ms = 1;
    r.multiscale_level = level(2);
    // The level now has three timestamps against a length of 2, two values and two rows. One
    // surplus entry is enough to make the payload misaligned.
    r.multiscale_level->timestamps.push_back(3);
    cases.push_back({"misaligned level", r,
                     {{"mutation_request_multiscale_level", "setMultiscaleLevel requires a complete aligned level payload"}}});
    // Zero entries with a length of 0 are aligned and therefore valid. The stride must still be
    // nonzero, as the next case shows on the same empty level.
    r.multiscale_level = level(0);
    cases.push_back({"empty level", r, {}});
    r.multiscale_level->stride = 0;
    cases.push_back({"level without stride", r,
                     {{"mutation_request_multiscale_level", "setMultiscaleLevel requires a complete aligned level payload"}}});
    // Three faults in one request come out in the order id, update time, level. The level itself
    // is aligned this time, so the blank source alone makes it incomplete.
    r.multiscale_level = level(1);
    r.multiscale_level->source = "  ";
    r.level_id = " ";
    r.updated_at_ms = NAN;
    cases.push_back({"blank level id, source and time", r,
                     {{"mutation_request_multiscale_level_id", "setMultiscaleLevel requires a non-empty levelId"},
                      {"mutation_request_multiscale_updated_at", "setMultiscaleLevel requires a finite updatedAtMs"},
                      {"mutation_request_multiscale_level", "setMultiscaleLevel requires a complete aligned level payload"}}});
  }
  {
    // With only a handle, the three fields the command needs are each reported as missing, in a
    // fixed order.
    auto r = mutation("shiftLogTime", 1);
    cases.push_back({"time shift without its fields", r,
                     {{"mutation_request_time_offset", "shiftLogTime requires a finite offsetMs"},
                      {"mutation_request_expected_length", "shiftLogTime requires expectedLength"},
                      {"mutation_request_metadata_snapshot", "shiftLogTime requires metadataSnapshot"}}});
    r.offset_ms = 10;
    r.expected_length = 3;
    // An unset metadata time is allowed and an infinite one is not. The offset and length are now
    // valid, which leaves the snapshot as the only fault.
    r.metadata_snapshot = ShiftLogTimeMetadataSnapshot{1000, std::nullopt, INFINITY};
    cases.push_back({"infinite metadata time", r,
                     {{"mutation_request_metadata_snapshot", "shiftLogTime metadataSnapshot values must be finite or null"}}});
  }
  {
    auto r = mutation("deleteValueColumn", 1, "sog");
    // Everything else about the request is valid, so the refusal comes only from the values, which
    // a delete has no use for.
    r.values = testing::samples(1);
    cases.push_back({"delete with source data", r,
                     {{"mutation_request_values", "deleteValueColumn does not accept source data"}}});
  }
  {
    auto r = mutation("clearLogs");
    r.log_handle = 4;
    r.offset_ms = 1;
    // Presence counts, not content: an empty object and an empty index list are still foreign to
    // clearLogs. The fields fall into groups with one message per group, so offset, maneuver data
    // and indexes give three messages after the one for the handle.
    r.maneuver_data = json::Value(json::Object());
    r.indexes = std::vector<std::int32_t>{};
    cases.push_back({"foreign fields on clearLogs", r,
                     {{"mutation_request_log_handle", "clearLogs requires a null logHandle"},
                      {"mutation_request_time_shift_data", "clearLogs does not accept time-shift data"},
                      {"mutation_request_auxiliary_data", "clearLogs does not accept auxiliary data"},
                      {"mutation_request_source_data", "clearLogs does not accept source data"}}});
    cases.push_back({"plain clearLogs", mutation("clearLogs"), {}});
  }
  {
    auto r = mutation("upsertLog");
    cases.push_back({"upsert without a log", r,
                     {{"mutation_request_log_snapshot", "upsertLog requires a logSnapshot"}}});
  }
  // Times beyond what a clock holds (+-8.64e15 ms), each named; the bounds themselves are times.
  constexpr double kBeyond = 8.64e15 + 1;
  {
    auto r = mutation("deleteMultiscaleLevel", 1, "sog");
    r.level_id = "full";
    // The bound itself is accepted. One millisecond further is refused, and because 8.64e15 + 1 is
    // below 2^53 a double holds it exactly, so the step is not rounded away.
    r.updated_at_ms = -8.64e15;
    cases.push_back({"earliest update time", r, {}});
    r.updated_at_ms = -kBeyond;
    cases.push_back({"update time before a clock",
                     r,
                     {{"mutation_request_multiscale_updated_at", time_out_of_range_message("updatedAtMs")}}});
    // The key and level id from the delete are reused. The update time is put back in range so
    // that only the times inside the level are wrong; both of those share a code and differ in the
    // field they name, with createdAtMs before timestamps.
    r.command = "setMultiscaleLevel";
    r.updated_at_ms = 1;
    r.multiscale_level = level(2);
    r.multiscale_level->created_at_ms = kBeyond;
    r.multiscale_level->timestamps[1] = -kBeyond;
    cases.push_back({"level times beyond a clock", r,
                     {{"mutation_request_multiscale_level",
                       time_out_of_range_message("multiscaleLevel.createdAtMs")},
                      {"mutation_request_multiscale_level",
                       time_out_of_range_message("multiscaleLevel.timestamps")}}});
    // A timestamp that is not a number makes the level incomplete, and that message replaces the
    // range messages: the creation time is still beyond the bound here but is no longer reported.
    r.multiscale_level->timestamps[0] = NAN;
    cases.push_back({"level time not finite", r,
                     {{"mutation_request_multiscale_level", "setMultiscaleLevel requires a complete aligned level payload"}}});
  }
  {
    auto r = mutation("setSubsetSeries", 1, "leg");
    r.values = testing::samples(2);
    r.indexes = std::vector<std::int32_t>{0, 1};
    // Subset timestamps may be NaN, unlike those of a multiscale level, so only the number beside
    // it is tested against the bounds.
    r.timestamps = std::vector<double>{NAN, 8.64e15};
    cases.push_back({"subset times within a clock", r, {}});
    // This fault carries the general code time_out_of_range, where the other range faults use a
    // code of their own field.
    r.timestamps = std::vector<double>{NAN, kBeyond};
    cases.push_back({"subset time beyond a clock", r,
                     {{"time_out_of_range", time_out_of_range_message("timestamps")}}});
  }
  {
    auto r = mutation("shiftLogTime", 1);
    // The snapshot value is tested before any shift. Moving 8.64e15 + 1 back by 1000 would bring
    // it into range, yet it is refused as given.
    r.offset_ms = -1000;
    r.expected_length = 3;
    r.metadata_snapshot = ShiftLogTimeMetadataSnapshot{kBeyond, std::nullopt, std::nullopt};
    cases.push_back({"metadata time beyond a clock", r,
                     {{"mutation_request_metadata_snapshot",
                       time_out_of_range_message("metadataSnapshot.raceStartTime")}}});
    // Here the shifted value matters: -8.64e15 + 1000 moved by -1000 lands exactly on the lower
    // bound and passes.
    r.metadata_snapshot = ShiftLogTimeMetadataSnapshot{std::nullopt, -8.64e15 + 1000, 0};
    cases.push_back({"metadata shifted to the earliest time", r, {}});
    // The same time moved by -2000 ends 1000 ms below the bound. The snapshot value is valid by
    // itself, so the fault is reported against the offset.
    r.offset_ms = -2000;
    cases.push_back({"metadata shifted out of a clock", r,
                     {{"mutation_request_time_offset", time_out_of_range_message("offsetMs")}}});
  }
  {
    auto r = mutation("upsertLog");
    // Both ends of the range are accepted in a log. In the next case start_ts keeps this upper
    // bound, and it is missing from that case's three diagnostics.
    r.log_snapshot = testing::log_snapshot("a", 3);
    r.log_snapshot->created_at_ms = -8.64e15;
    r.log_snapshot->metadata.start_ts = 8.64e15;
    cases.push_back({"log times at the bounds", r, {}});
    r.log_snapshot->created_at_ms = -kBeyond;
    r.log_snapshot->metadata.race_start_time = kBeyond;
    r.log_snapshot->metadata.end_ts = kBeyond;
    cases.push_back({"log times beyond a clock", r,
                     {{"mutation_request_log_snapshot", time_out_of_range_message("log.createdAtMs")},
                      {"mutation_request_log_snapshot",
                       time_out_of_range_message("log.metadata.raceStartTime")},
                      {"mutation_request_log_snapshot", time_out_of_range_message("log.metadata.endTs")}}});
  }
  // The counts must agree before the index loop, which reads both lists at the same position. A
  // mismatch ends the whole test, so later cases don't run; its output gives the case name and the
  // first message received.
  for (const Case& c : cases) {
    const auto got = check(c.request);
    ASSERT_EQ(got.size(), c.expected.size()) << c.name << (got.empty() ? "" : ": " + got.front().message);
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].code, c.expected[i].code) << c.name;
      EXPECT_EQ(got[i].message, c.expected[i].message) << c.name;
    }
  }
}

TEST(MutationChecks, reads_requests_by_the_field_rules) {
  // The unknown member x appears twice with different types, one of them holding an object, and
  // must be skipped without an error. The other optional fields are absent and stay unset, as the
  // empty diagnostics below confirm.
  const std::string base = R"({"contractName":"BrightwakeCoreSessionMutationRequest","contractVersion":1,)"
                           R"("command":"setValueColumn","logHandle":1,"key":"sog","values":[1.5,null,0.1],"x":[1,{}],"x":2})";
  auto r = json::read_contract_from_text<CoreSessionMutationRequest>(base);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r->values);
  // A JSON null becomes a sample without a value and keeps its place, and 0.1 has to arrive as the
  // nearest float.
  EXPECT_EQ((*r->values)[0], 1.5f);
  EXPECT_FALSE((*r->values)[1].has_value());
  EXPECT_EQ((*r->values)[2], 0.1f);
  EXPECT_TRUE(validate_mutation_request(*r).empty());

  // clearLogs takes no key, yet the member must still be present in the text. Its absence fails
  // the read, so no request exists to be checked.
  const auto refused = json::read_contract_from_text<CoreSessionMutationRequest>(
      R"({"contractName":"BrightwakeCoreSessionMutationRequest","contractVersion":1,"command":"clearLogs"})");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("missing field `key`"), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace bw::core
