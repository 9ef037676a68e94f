// Library management plans: the selection's checks, the metadata fields' rules and the plan as an
// effect.
#include "brightwake/host/host_application/library_management.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "brightwake/json/writer.h"
#include "host_application_test_support.h"

namespace bw::host {
namespace {

using testing::dispatched_effects;
using testing::ids;
using testing::loaded_with_open_logs;
using testing::texts;

// Three records cover the states the checks tell apart. The second member marks an archived log
// and the third an open one, so "old" is refused for edit and archive below, and "open" is the one
// that lands in the close list.
const std::vector<LibraryRecordEvidence> kLibrary = {
    {"open", false, true}, {"closed", false, false}, {"old", true, false}};

// Folds both outcomes into one string so that a table row can expect either a refusal text or the
// word "planned".
std::string refusal(std::string_view action, std::vector<std::string> items,
                    std::map<std::string, std::string> fields = {}) {
  auto plan = plan_library_management(action, kLibrary, items, fields);
  return plan ? "planned" : plan.error();
}

// Apart from the fault it is named for, a row is kept valid where that matters: "delete" is given
// an open log that exists, and the metadata row for restore selects "old", which could otherwise
// be restored, as the last row shows.
TEST(LibraryManagement, selection_checks) {
  struct Case {
    std::string_view action;
    std::vector<std::string> items;
    std::map<std::string, std::string> fields;
    const char* answer;
  } cases[] = {
      {"delete", ids({"open"}), {}, "Unknown Library management action."},
      {"archive", ids({"closed", "gone"}), {}, "A selected log is no longer in the Library."},
      {"archive", ids({"old"}), {}, "Restore selected archived logs before editing or archiving."},
      {"edit", ids({"old"}), {{"logName", "x"}}, "Restore selected archived logs before editing or archiving."},
      {"restore", ids({"closed"}), {}, "Select archived logs to restore."},
      {"restore", {}, {}, "Select at least one log."},
      {"restore", ids({"old"}), {{"logName", "x"}}, "Archive and Restore cannot edit metadata."},
      {"restore", ids({"old"}), {}, "planned"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.action, c.items, c.fields), c.answer) << c.action;

  // "closed" is listed twice and ahead of "open", while the library holds "open" first. The
  // expected ids closed, open therefore show that the repeat is dropped and that the selection's
  // order wins over the library's.
  auto archive = plan_library_management("archive", kLibrary, ids({"closed", "open", "closed"}), {});
  ASSERT_TRUE(archive.ok());
  EXPECT_EQ(archive->log_ids, ids({"closed", "open"}));
  // Of the two planned logs just the one whose record says it is open has to close, and that is
  // also what brings the confirmation message.
  EXPECT_EQ(archive->close_log_ids, ids({"open"}));
  EXPECT_EQ(archive->confirmation_message, "The selected open logs will close before archiving. Continue?");
}

// Each row edits one field of a log that is not archived, so a refusal can come from the field
// alone. A blank clears boatNumber to null and logName to an empty text, but a blank timeOffset
// counts as no field at all. 4294967296 is 2^32, one more than an unsigned 32-bit number holds.
// Offsets keep two decimals, so 1.234 becomes 1.23, and a zero offset is accepted where a zero
// boatNumber is not.
TEST(LibraryManagement, metadata_fields_are_checked_and_converted) {
  struct Case {
    const char* field;
    const char* value;
    const char* patch;  // the patch as written, or the refusal
  } cases[] = {
      {"boatNumber", "+12", R"({"boatNumber":12})"},
      {"boatNumber", " ", R"({"boatNumber":null})"},
      {"boatNumber", "0", "boatNumber must be a positive whole number."},
      {"raceNumber", "-3", "raceNumber must be a positive whole number."},
      {"raceNumber", "1.5", "raceNumber must be a positive whole number."},
      {"raceNumber", "12a", "raceNumber must be a positive whole number."},
      {"raceNumber", "4294967296", "raceNumber must be a positive whole number."},
      {"gpsDeviceOffsetFromBowM", "1.234", R"({"gpsDeviceOffsetFromBowM":1.23})"},
      {"gpsDeviceOffsetFromBowM", "2.5", R"({"gpsDeviceOffsetFromBowM":2.5})"},
      {"gpsDeviceOffsetFromBowM", "-0.5", "GPS offset must be a nonnegative number."},
      {"gpsDeviceOffsetFromBowM", "0", R"({"gpsDeviceOffsetFromBowM":0.0})"},
      {"portStartLat", "abc", "portStartLat must be a finite number."},
      {"portStartLat", "", "portStartLat must be a finite number."},
      // One sign at most; an exponent, and a finite number too small for a double reads as 0.
      {"portStartLat", "+-5", "portStartLat must be a finite number."},
      {"portStartLat", "-+5", "portStartLat must be a finite number."},
      {"portStartLat", "++5", "portStartLat must be a finite number."},
      {"portStartLat", "+1.5e1", R"({"portStartLat":15.0})"},
      {"stbdStartLon", "1e-400", R"({"stbdStartLon":0.0})"},
      {"raceStartTime", "1e400", "raceStartTime must be a finite number."},
      {"stbdStartLat", "inf", "stbdStartLat must be a finite number."},
      {"stbdStartLat", "nan", "stbdStartLat must be a finite number."},
      {"portStartLon", "1,5", "portStartLon must be a finite number."},
      {"portStartLon", "1 5", "portStartLon must be a finite number."},
      {"gpsDeviceOffsetFromBowM", "+-0", "GPS offset must be a nonnegative number."},
      {"boatNumber", "+-12", "boatNumber must be a positive whole number."},
      {"boatNumber", "++12", "boatNumber must be a positive whole number."},
      {"raceNumber", "1e1", "raceNumber must be a positive whole number."},
      {"logName", "  ", R"({"logName":""})"},
      {"locationCleanupKm", "0", "Location cleanup distance must be a positive number."},
      {"timeOffset", " ", "Choose at least one field to change."},
      {"timeOffset", "soon", "Use seconds, mm:ss or hh:mm:ss for the time offset."},
      {"colour", "red", "Unsupported Library metadata field: colour"},
  };
  for (const Case& c : cases) {
    auto plan = plan_library_management("edit", kLibrary, ids({"closed"}), {{c.field, c.value}});
    // The patch is compared as compact JSON text, which also pins the number's kind: 12 for a
    // whole number, but 0.0 and 15.0 for a measured one.
    EXPECT_EQ(plan ? json::to_compact(plan->metadata_patch) : plan.error(), c.patch) << c.field << " " << c.value;
  }
  // 1:30 reads as mm:ss, so 1 * 60 + 30 = 90 seconds, or 90000 ms. The offset travels in its own
  // member and leaves the patch empty, so callers must look at both.
  auto offset = plan_library_management("edit", kLibrary, ids({"closed"}), {{"timeOffset", "1:30"}});
  ASSERT_TRUE(offset.ok()) << offset.error();
  EXPECT_EQ(offset->time_offset_ms, 90000.0);
  EXPECT_TRUE(offset->metadata_patch.as_object().empty());
}

TEST(LibraryManagementCommands, the_plan_lists_exactly_the_logs_it_touches) {
  HostApplication host = loaded_with_open_logs({"open"});
  json::Array records;
  // The command brings the library records with it, so the shared table is written out in its JSON
  // form here.
  for (const LibraryRecordEvidence& r : kLibrary) records.push_back(json::contract_to_value(r));
  // The expected text fixes the member order too, and shows that unset numbers are written as null
  // instead of being left out.
  EXPECT_EQ(dispatched_effects(host, {{"type", "plan-library-management"},
                                      {"action", "archive"},
                                      {"itemIds", texts({"open", "closed"})},
                                      {"records", json::Value(records)}}),
            R"([{"type":"library-management-planned","plan":{"contractName":"BrightwakeLibraryManagementPlan",)"
            R"("contractVersion":1,"action":"archive","logIds":["open","closed"],"closeLogIds":["open"],)"
            R"("confirmationMessage":"The selected open logs will close before archiving. Continue?",)"
            R"("metadataPatch":{},"timeOffsetMs":null,"locationCleanupKm":null}}])");
  // Copied after the successful plan, so the comparison at the end covers the refused command
  // alone.
  const HostApplicationState before = host.state;
  EXPECT_EQ(dispatched_effects(host, {{"type", "plan-library-management"},
                                      {"action", "archive"},
                                      {"itemIds", texts({"gone"})},
                                      {"records", json::Value(records)}}),
            "refused: A selected log is no longer in the Library.");
  EXPECT_EQ(host.state, before);
}

}  // namespace
}  // namespace bw::host
