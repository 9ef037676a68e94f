// The table window operations: the request read in object and array form with its defaults, the
// payload and the export document written, and refusals as host errors.
#include <gtest/gtest.h>

#include <string>

#include "../../../brightwake-core/tests/session/session_fixtures.h"
#include "brightwake/core/windows/table/table_export_document.h"
#include "brightwake/host/session/table_window_operations.h"

namespace bw::host {
namespace {

// Builds a slot holding one log whose team name starts with an equals sign, which the export test
// needs. The name is set through the log's handle before the session is moved into the record, as
// the local session must not be relied on after the move.
ResidentSlot table_slot() {
  ResidentSlot slot;
  core::ResidentSession session = core::testing::load_session({core::testing::session_log("a", 10)});
  session.mutable_log_for_handle(session.log_order[0])->metadata.team_name = "=1+1";
  slot.emplace(ResidentSessionRecord{std::move(session), SwdActionMemory{}, {}});
  return slot;
}

TEST(TableWindowOperations, request_reads_in_both_forms_with_its_defaults) {
  const auto object = json::read_contract_from_text<core::TableWindowRequest>(
      R"({"contractName":"BrightwakeTableWindowRequest","contractVersion":2,"metricKeys":["sog"],"aggregateMode":"avg"})");
  ASSERT_TRUE(object.ok()) << object.error();
  EXPECT_FALSE(object->modeBucketSize);
  EXPECT_FALSE(object->sortMetricKey);
  EXPECT_FALSE(object->portStarboardSplit);
  EXPECT_TRUE(object->selectionLogs.empty());
  EXPECT_EQ(object->fleetRoleScope, core::default_fleet_role_scope());
  EXPECT_EQ(object->speedUnit, "kn");
  EXPECT_EQ(object->bearingReference, "true");
  // The array form goes by position: name, version, metric keys, aggregate mode, bucket size.
  // Members left off the end take their defaults, and the integer 5 is read as 5.0.
  const auto array = json::read_contract_from_text<core::TableWindowRequest>(
      R"(["BrightwakeTableWindowRequest",2,["sog"],"median",5])");
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(array->aggregateMode, core::MetricAggregateMode::median);
  EXPECT_EQ(array->modeBucketSize, 5.0);

  // In turn: an array that stops before aggregateMode, an object without it, a mode in the wrong
  // case, null for a member that may be left out but not null, and a fractional leg. The name "x"
  // is not what fails, since the reader accepts "n" and "t" below.
  for (const char* bad : {R"(["BrightwakeTableWindowRequest",2,["sog"]])",
                          R"({"contractName":"x","contractVersion":2,"metricKeys":[]})",
                          R"({"contractName":"x","contractVersion":2,"metricKeys":[],"aggregateMode":"Median"})",
                          R"({"contractName":"x","contractVersion":2,"metricKeys":[],"aggregateMode":"avg","speedUnit":null})",
                          R"({"contractName":"x","contractVersion":2,"metricKeys":[],"aggregateMode":"avg","legTargets":[{"logId":"a","leg":1.5,"x":0,"y":0}]})"}) {
    EXPECT_FALSE(json::read_contract_from_text<core::TableWindowRequest>(bad).ok()) << bad;
  }
  // An object may hold its table request in array form, and a divider row without a key reads as
  // an empty key.
  const auto rows = json::read_contract_from_text<core::TableExportDocumentRequest>(
      R"({"contractName":"n","contractVersion":1,"tableRequest":["t",2,[],"avg"],"exportRows":[{"kind":"divider","label":"Up"}]})");
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(rows->export_rows[0].key, "");
  EXPECT_FALSE(rows->expected_model_revision);
}

TEST(TableWindowOperations, answer_the_payload_and_the_export_or_refuse) {
  ResidentSlot slot = table_slot();
  const auto payload = build_table_window_payload(
      slot, R"({"contractName":"BrightwakeTableWindowRequest","contractVersion":2,"metricKeys":["!Time"],"aggregateMode":"avg"})");
  ASSERT_TRUE(payload.ok());
  // Searching backwards from position 0 matches only a prefix, so the name and version must be
  // written first, in this order.
  EXPECT_EQ(payload->rfind(R"({"contractName":"BrightwakeTableWindowPayload","contractVersion":2,)", 0), 0u);

  // Version 1 reads without error and is refused afterwards, so the error carries a diagnostic
  // code that names the version check.
  const auto refused = build_table_window_payload(
      slot, R"({"contractName":"BrightwakeTableWindowRequest","contractVersion":1,"metricKeys":["!Time"],"aggregateMode":"avg"})");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().operation, "buildTableWindowPayload");
  EXPECT_EQ(refused.error().code, "core_rejected");
  EXPECT_EQ(refused.error().diagnostics[0].code, "table_window_contract_version");
  EXPECT_EQ(build_table_window_payload(slot, "{").error().code, "invalid_json");

  const auto exported = build_table_export_document(
      slot, R"({"contractName":"BrightwakeTableExportDocumentRequest","contractVersion":1,"tableRequest":)"
            R"({"contractName":"BrightwakeTableWindowRequest","contractVersion":2,"metricKeys":["!Time"],"aggregateMode":"avg"}})");
  ASSERT_TRUE(exported.ok());
  const auto doc = json::parse(*exported);
  ASSERT_TRUE(doc.ok());
  // Lines are joined by CRLF with none after the last, and the apostrophe before =1+1 makes a
  // spreadsheet show the name instead of computing 2.
  EXPECT_EQ(doc->find("csv")->as_string(), "Aggregation: Average,\r\n,\r\nValue,'=1+1\r\nTime,0:09")
      << "a team name that looks like a formula stays text";

  // The text {} lacks the required members, yet the answer is session_not_loaded: the slot is
  // checked before the request is read.
  ResidentSlot empty;
  EXPECT_EQ(build_table_export_document(empty, "{}").error().code, "session_not_loaded");
}

}  // namespace
}  // namespace bw::host
