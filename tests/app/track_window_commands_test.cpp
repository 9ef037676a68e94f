// The track window commands through the shell: refusals, then the payload and scene source
// envelopes of a loaded session, every column inside the byte part and aligned within the envelope.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "../../brightwake-core/tests/session/session_fixtures.h"
#include "app/core_session/race_window_commands.h"
#include "app/core_session/session_bridge.h"
#include "app/core_session/track_window_commands.h"
#include "app/lib/startup.h"
#include "app/shell/command_table.h"
#include "brightwake/foundation/byte_io.h"
#include "brightwake/json/reader.h"

namespace bw::app {
namespace {

// Requests go through a real shell, and each packed reply is cut into magic, JSON record and byte
// part, so that tests can check its layout or compare two replies by what they say. The later
// tests lean on reply lifetimes: a reply kept in a variable holds its envelope, while a temporary
// one releases it for the next call to write over. The last two tests need no shell; they call the
// abnormal-end handlers and the error builders directly.
const std::string kPayload = "core_session_prepare_track_window_payload_packed";
const std::string kScene = "core_session_prepare_track_window_scene_source_packed";
// The tests look for parts of this text and replace them by length, so its spelling and spacing
// matter to them. Generation 3 and revision 2 come back in the payload's record, and log "b" is
// hidden to show that roles are applied.
const std::string kRequest =
    R"({"contractName":"BrightwakeTrackWindowRequest","contractVersion":4,"generation":3,"sourceRangeScope":"filtered",)"
    R"("viewport":{"widthPx":800,"heightPx":600},"valueMetricKey":"sog","colorMetricKey":"sog",)"
    R"("fleetRoleScope":{"contractName":"BrightwakeFleetRoleScope","contractVersion":1,"revision":2,)"
    R"("assignments":[{"logId":"b","role":"hidden"}],"watchOrder":[],"focusOrder":[]}})";

CommandCall track_window_call(const std::string& command, const std::string& request) {
  return make_call(command, json::make_object({{"requestJson", request}}));
}

// Owns its bytes, so it stays valid after the reply is gone. For a reply that is not bytes it
// stays empty, with payload_start 0.
struct Envelope {
  std::string magic;
  json::Value record;
  std::vector<std::uint8_t> bytes;
  std::size_t payload_start = 0;
};

// Uses EXPECT throughout, as ASSERT cannot return from a function that gives a value; a reply of
// another form is reported and comes back as an empty envelope.
Envelope open_envelope(const Reply& reply) {
  Envelope e;
  EXPECT_EQ(reply.form(), Reply::Form::bytes) << reply.text();
  if (reply.form() != Reply::Form::bytes) return e;
  e.bytes = reply.data();
  e.magic.assign(e.bytes.begin(), e.bytes.begin() + 8);
  const std::uint32_t metadata = load_u32_le(e.bytes.data() + 8);
  const std::uint32_t payload = load_u32_le(e.bytes.data() + 12);
  // The two lengths must account for every byte after the header, with no gap and nothing
  // trailing.
  EXPECT_EQ(e.bytes.size(), 16u + metadata + payload);
  e.payload_start = 16u + metadata;
  // Column offsets count from here, so this start must itself be a multiple of 8 for float64
  // columns to be aligned in the envelope.
  EXPECT_EQ(e.payload_start % 8, 0u);
  // The metadata length includes the padding blanks, which JSON allows after a value.
  auto record = json::parse(std::string_view(reinterpret_cast<const char*>(e.bytes.data()) + 16, metadata));
  EXPECT_TRUE(record.ok());
  if (record) e.record = std::move(record).value();
  return e;
}

// What an envelope says: its magic, the record's text without the blanks that put the byte part
// on a multiple of 8 (never more than 7), and the byte part.
struct Said {
  std::string magic;
  std::string text;
  std::vector<std::uint8_t> part;
  bool operator==(const Said&) const = default;
};

// Opens the envelope through open_envelope, so each reply compared this way has its lengths,
// alignment and record checked as well.
Said said(const Reply& reply) {
  const Envelope e = open_envelope(reply);
  // An empty envelope has payload_start 0, and the unsigned subtraction below would wrap round.
  if (e.bytes.size() < 16) return {};
  std::string text(reinterpret_cast<const char*>(e.bytes.data()) + 16, e.payload_start - 16);
  // If the text were all blanks, npos + 1 would be 0 and the whole of it would be erased.
  text.erase(text.find_last_not_of(' ') + 1);
  // A record of 1001 characters takes 7 blanks to reach 1008, which puts the byte part at 1024.
  // Eight or more blanks would mean padding past the nearest boundary.
  EXPECT_LT(e.payload_start - 16 - text.size(), 8u);
  return {e.magic, std::move(text), {e.bytes.begin() + static_cast<std::ptrdiff_t>(e.payload_start), e.bytes.end()}};
}

// Every column reference of a level lies inside the byte part, on a multiple of its element size.
void expect_columns_inside(const json::Value& columns, std::uint64_t byte_part) {
  for (const auto& [name, column] : columns.as_object()) {
    const std::string type = column.find("type")->as_string();
    // Types other than float64 and uint8 count as 4 bytes wide. A float64 column of 40 values at
    // offset 24 takes 320 bytes: it needs a byte part of at least 344, and 24 is a multiple of 8.
    const std::uint64_t width = type == "float64" ? 8 : type == "uint8" ? 1 : 4;
    const std::uint64_t offset = column.find("bytes")->find("offset")->as_unsigned();
    const std::uint64_t length = column.find("bytes")->find("byteLength")->as_unsigned();
    EXPECT_LE(offset + length, byte_part) << name;
    EXPECT_EQ(offset % width, 0u) << name;
  }
}

TEST(TrackWindowCommands, refusals_and_envelopes) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  Shell& shell = (*runtime)->shell;
  // These calls must come before the snapshot is loaded. With no session the operation carries the
  // packed name, unlike the refusal of a broken request further down.
  const struct {
    std::string command;
    std::string contains;
  } empty_slot[] = {
      {kPayload, R"("operation":"prepareTrackWindowPayloadPacked","code":"session_not_loaded")"},
      {kScene, R"("operation":"prepareTrackWindowSceneSourcePacked","code":"session_not_loaded")"},
  };
  for (const auto& r : empty_slot) {
    const Reply reply = shell.call(track_window_call(r.command, kRequest));
    ASSERT_NE(reply.form(), Reply::Form::bytes);
    const std::string text(reply.form() == Reply::Form::error_text ? reply.error_json() : reply.text());
    EXPECT_NE(text.find(r.contains), std::string::npos) << text;
  }

  const std::string snapshot = core::testing::session_snapshot(
      {core::testing::session_log("a", 40), core::testing::session_log("b", 40), core::testing::session_log("c", 25)});
  ASSERT_EQ(shell.call(make_call("core_session_load_snapshot", json::make_object({{"snapshotJson", snapshot}}))).form(),
            Reply::Form::json);
  // With a session loaded, the unreadable request is refused under the plain operation name. The
  // second request has two faults, a zero width and a budget of 1: the detail tells the first, and
  // the same reply must also carry the code of the other.
  const struct {
    std::string request;
    std::string contains;
    std::string also;
  } rejected[] = {
      {"{", R"("operation":"prepareTrackWindowPayload","code":"invalid_json")", ""},
      {R"({"contractName":"BrightwakeTrackWindowRequest","contractVersion":4,"generation":1,"sourceRangeScope":"filtered","viewport":{"widthPx":0,"heightPx":10},"pointBudget":1})",
       R"("code":"core_rejected","detail":"Track viewport must have finite positive dimensions")",
       "track_window_point_budget_invalid"},
  };
  for (const auto& r : rejected) {
    const Reply reply = shell.call(track_window_call(kPayload, r.request));
    ASSERT_EQ(reply.form(), Reply::Form::error_contract) << reply.text();
    EXPECT_NE(reply.text().find(r.contains), std::string::npos) << reply.text();
    EXPECT_NE(reply.text().find(r.also), std::string::npos) << reply.text();
  }

  const Envelope payload = open_envelope(shell.call(track_window_call(kPayload, kRequest)));
  EXPECT_EQ(payload.magic, "BWTRW002");
  const json::Value& record = payload.record;
  EXPECT_EQ(record.find("contractName")->as_string(), "BrightwakeTrackWindowPayload");
  EXPECT_EQ(record.find("generation")->as_unsigned(), 3u);
  EXPECT_EQ(record.find("fleetRoleRevision")->as_unsigned(), 2u);
  // The record states the length of its byte part too, and this must agree with what the header's
  // lengths leave.
  const std::uint64_t byte_part = payload.bytes.size() - payload.payload_start;
  EXPECT_EQ(record.find("packedByteLength")->as_unsigned(), byte_part);
  std::vector<std::string> drawn;
  for (const json::Value& log : record.find("logs")->as_array()) {
    drawn.push_back(log.find("identity")->find("logId")->as_string());
    for (const json::Value& lod : log.find("lods")->as_array()) expect_columns_inside(*lod.find("columns"), byte_part);
  }
  // "b" is hidden by the request, so its log is left out and the others keep the snapshot's order.
  EXPECT_EQ(drawn, (std::vector<std::string>{"a", "c"}));

  const Envelope scene = open_envelope(shell.call(track_window_call(kScene, kRequest)));
  EXPECT_EQ(scene.magic, "BWTRS001");
  EXPECT_EQ(scene.record.find("contractName")->as_string(), "BrightwakeTrackSceneSource");
  EXPECT_FALSE(scene.record.find("identity")->as_string().empty());
  // The geometry's bytes travel in the byte part, so the list in the record stays empty.
  EXPECT_TRUE(scene.record.find("geometry")->find("packedBytes")->as_array().empty());
  EXPECT_EQ(scene.record.find("packedByteLength")->as_unsigned(), scene.bytes.size() - scene.payload_start);
  // The scene's context still lists the hidden "b", where the payload above leaves it out.
  EXPECT_EQ(scene.record.find("context")->find("logs")->as_array().size(), 3u);
}

// Each envelope is kept and written over by the next call of its command, but never while a reply
// still holds it; one written over says the same as one written afresh.
TEST(TrackWindowCommands, an_envelope_held_by_its_reply_is_not_written_over) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  Shell& shell = (*runtime)->shell;
  const std::string snapshot =
      core::testing::session_snapshot({core::testing::session_log("a", 40), core::testing::session_log("b", 31)});
  ASSERT_EQ(shell.call(make_call("core_session_load_snapshot", json::make_object({{"snapshotJson", snapshot}}))).form(),
            Reply::Form::json);
  // The 22 characters replaced are the whole key and value; the value metric, also "sog", stays as
  // it was.
  std::string recoloured = kRequest;
  recoloured.replace(recoloured.find(R"("colorMetricKey":"sog")"), 22, R"("colorMetricKey":"cog")");

  for (const std::string& command : {kScene, kPayload}) {
    SCOPED_TRACE(command);
    // Copies of what the replies said, declared out here because they are compared after the
    // replies have been released.
    Said first_said;
    Said other_said;
    {
      const Reply first = shell.call(track_window_call(command, kRequest));
      first_said = said(first);
      const Reply other = shell.call(track_window_call(command, recoloured));
      other_said = said(other);
      // `first` is still alive here. Had the second call written into its envelope, it would now
      // tell the other colouring.
      EXPECT_EQ(said(first), first_said);
      // The two requests must give different envelopes, or the check above would pass even with a
      // shared buffer.
      EXPECT_NE(other_said, first_said);
    }
    // Both earlier replies are gone, so this call is free to write over a kept envelope and must
    // leave nothing of the old one behind.
    const Reply again = shell.call(track_window_call(command, kRequest));
    EXPECT_EQ(said(again), first_said);
    const Reply other_again = shell.call(track_window_call(command, recoloured));
    EXPECT_EQ(said(other_again), other_said);
    // `again` was held during the call after it, so an envelope that has been reused once must be
    // protected like a new one.
    EXPECT_EQ(said(again), first_said);
  }
}

// A payload written over a released one keeps the columns both share in place; it says what a
// payload written afresh says, through colour and view changes and back.
TEST(TrackWindowCommands, a_payload_written_over_its_last_says_what_a_fresh_one_says) {
  // Speeds and courses that turn along the track, so each colouring ranks every point apart.
  const auto log_with_values = [](const std::string& id, std::uint64_t rows, double phase) {
    core::testing::FixtureColumn sog{"sog", "value", "f32", {}, {}};
    core::testing::FixtureColumn cog{"cog", "value", "f32", {}, {}};
    for (std::uint64_t i = 0; i < rows; ++i) {
      // The phase shifts each log along both curves. Speeds run between 2 and 8; courses step by
      // 37 and wrap at 360, so 333 at r = 9 is followed by 10 at r = 10.
      const double r = static_cast<double>(i) + phase;
      sog.values.push_back(5 + 3 * std::sin(r / 3));
      cog.values.push_back(std::fmod(37 * r, 360.0));
    }
    return core::testing::session_log(id, rows, {sog, cog});
  };
  const std::string snapshot = core::testing::session_snapshot(
      {log_with_values("a", 40, 0), log_with_values("b", 31, 1), log_with_values("c", 57, 2)});
  std::string recoloured = kRequest;
  recoloured.replace(recoloured.find(R"("colorMetricKey":"sog")"), 22, R"("colorMetricKey":"cog")");
  std::string moved = kRequest;
  moved.replace(moved.find(R"("widthPx":800)"), 13, R"("widthPx":300)");
  std::string unhidden = kRequest;
  // Taking out the one assignment leaves an empty list, so "b" is no longer hidden and the set of
  // logs changes too.
  unhidden.replace(unhidden.find(R"({"logId":"b","role":"hidden"})"), 29, "");
  // Gives a separate runtime on each call, loaded with the same snapshot, so that two of them
  // differ just in the calls made since.
  const auto loaded = [&] {
    auto runtime = make_runtime();
    EXPECT_TRUE(runtime.ok());
    EXPECT_EQ((*runtime)->shell.call(make_call("core_session_load_snapshot", json::make_object({{"snapshotJson", snapshot}})))
                  .form(),
              Reply::Form::json);
    return runtime;
  };
  auto runtime = loaded();
  ASSERT_TRUE(runtime.ok());
  // The order sets what each payload is written over: a colour change, a view change, the same
  // request twice running, then the first one again, a change of logs, and both colourings once
  // more.
  for (const std::string* request : std::initializer_list<const std::string*>{
           &kRequest, &recoloured, &moved, &moved, &kRequest, &unhidden, &recoloured, &kRequest}) {
    auto fresh = loaded();
    ASSERT_TRUE(fresh.ok());
    // The reply is a temporary that ends with this statement. Keeping it in a variable would hold
    // the envelope, and the long-lived runtime's call below relies on the same release to write
    // over its last payload.
    const Said expected = said((*fresh)->shell.call(track_window_call(kPayload, *request)));
    EXPECT_EQ(said((*runtime)->shell.call(track_window_call(kPayload, *request))), expected);
  }
}

// A task that ends abnormally answers the error record under the operation and text of its command;
// the track commands lock under their packed names but fail their task under the plain ones.
TEST(TrackWindowCommands, a_task_that_ends_abnormally_names_its_operation_and_text) {
  // The handlers are reached through a bare table, so no session is loaded and no task has to
  // fail.
  CommandTable table;
  register_track_window_commands(table);
  register_race_window_commands(table);
  struct Case {
    std::string command, operation, detail;
  };
  // The fault's text, "boom", must follow the wording of each command. The code is the same for
  // all three.
  const Case cases[] = {
      {kPayload, "prepareTrackWindowPayload", "Track window task failed: boom"},
      {kScene, "prepareTrackWindowSceneSource", "Track window scene-source task failed: boom"},
      {"core_session_build_race_window_payload", "buildRaceWindowPayload", "Race window payload task failed: boom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const CommandEntry* entry = table.find(c.command);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->on_abnormal_end);
    const Reply reply = entry->on_abnormal_end("boom");
    ASSERT_EQ(reply.form(), Reply::Form::error_contract) << reply.text();
    const json::Value error = json::parse(reply.text()).value();
    EXPECT_EQ(error.find("operation")->as_string(), c.operation);
    EXPECT_EQ(error.find("code")->as_string(), "session_unavailable");
    EXPECT_EQ(error.find("detail")->as_string(), c.detail);
  }
}

// The command surface's two builders of the error record, as the page receives it: every key, an
// empty detail and an empty list kept, a diagnostic without a query id written with null.
TEST(SessionErrorBuilders, build_the_record_the_page_receives) {
  core::CoreError diagnostics = {{"error", "race_cut_slice_rejected", "No rows.", std::nullopt}};
  const Reply composed = session_bridge::host_error_reply(
      session_bridge::build_session_host_error("cutKf2V4CacheEntryPacked", "core_rejected", "", std::move(diagnostics)));
  // Compared as whole text, so key order and the absence of blanks are part of what is checked.
  EXPECT_EQ(composed.text(),
            R"({"contractName":"BrightwakeCoreSessionHostError","contractVersion":1,"operation":"cutKf2V4CacheEntryPacked",)"
            R"("code":"core_rejected","detail":"","diagnostics":[{"level":"error","code":"race_cut_slice_rejected",)"
            R"("message":"No rows.","queryId":null}]})");
  // This builder takes a detail and no diagnostics, yet the list must still be written, as [].
  const Reply fixed = session_bridge::host_error_reply(
      session_bridge::build_session_host_error_with_detail("sessionInfo", "session_unavailable", "Locked."));
  EXPECT_EQ(fixed.text(),
            R"({"contractName":"BrightwakeCoreSessionHostError","contractVersion":1,"operation":"sessionInfo",)"
            R"("code":"session_unavailable","detail":"Locked.","diagnostics":[]})");
}

}  // namespace
}  // namespace bw::app
