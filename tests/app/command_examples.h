// The walk-through's session that the commands' examples run on, and how their replies are judged:
// shared by the tests that walk every command's example.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/front/command_line.h"
#include "app/lib/command_docs.h"
#include "app/lib/startup.h"
#include "app/shell/call.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/value.h"
#include "brightwake/json/writer.h"
#include "data_dir_runtime.h"
#include "test_support.h"

namespace bw::app::testing {

// The walk-through's recording, imported and saved to the library as "walkthrough.kf2".
inline ::testing::AssertionResult save_walkthrough_log(Runtime& rt, const std::filesystem::path& log) {
  const std::string bytes = read_text(log);
  json::Array list;
  list.reserve(bytes.size());
  for (unsigned char c : bytes) list.emplace_back(static_cast<std::uint64_t>(c));
  json::Value request(json::make_object(
      {{"providerId", "gpx"}, {"fileName", "walkthrough.gpx"}, {"bytes", json::Value(std::move(list))}}));
  auto imported = json::parse(
      rt.shell.call(make_call("parse_import_source_native", json::make_object({{"request", std::move(request)}})))
          .text());
  const json::Value* kf2 = imported && imported->is_object() ? imported->as_object().find("bytes") : nullptr;
  if (kf2 == nullptr || !kf2->is_array())
    return ::testing::AssertionFailure() << "the walk-through's log did not import";
  std::vector<std::uint8_t> saved;
  saved.reserve(kf2->as_array().size());
  for (const json::Value& b : kf2->as_array()) saved.push_back(static_cast<std::uint8_t>(b.as_unsigned()));
  if (!rt.shell
           .call(
               make_body_call("write_kf2_cache_entry_binary", saved, {{"x-brightwake-cache-entry", "walkthrough.kf2"}}))
           .ok()) {
    return ::testing::AssertionFailure() << "the walk-through's log was not saved";
  }
  return ::testing::AssertionSuccess();
}

// Why a reply refuses the request's form rather than its content: the shell's argument texts, a
// batch line that does not read, the host's unreadable request, or a contract it does not take.
inline std::string form_refusal(const std::string& reply_line) {
  auto reply = json::parse(reply_line);
  if (!reply || !reply->is_object()) return "unreadable reply";
  const json::Value* error = reply->as_object().find("error");
  if (error == nullptr) return {};
  if (error->is_string()) {
    const std::string& text = error->as_string();
    if (text.starts_with("invalid args") || text.starts_with("invalid batch line") ||
        text.find("contract") != std::string::npos) {
      return text;
    }
    return {};
  }
  if (!error->is_object()) return "unreadable error";
  const json::Value* code = error->as_object().find("code");
  const json::Value* detail = error->as_object().find("detail");
  const std::string code_text = code != nullptr && code->is_string() ? code->as_string() : "";
  const std::string detail_text = detail != nullptr && detail->is_string() ? detail->as_string() : "";
  if (code_text == "invalid_json" || code_text == "invalid_binary") return code_text + ": " + detail_text;
  if (detail_text.find("contract") != std::string::npos || detail_text.starts_with("Expected Brightwake")) {
    return code_text + ": " + detail_text;
  }
  return {};
}

// The lines that make the walk-through's session in a new `brightwake batch`: the host application,
// an empty session, the saved log attached and projected, its wind and its maneuvers. The examples'
// revisions and identities are those of this state.
inline std::vector<std::string> walkthrough_session_lines() {
  return {
      find_command_doc("host_application_load")->example,
      find_command_doc("core_session_load_snapshot")->example,
      R"({"command":"core_session_attach_kf2_v4_cache_entry_packed","args":{"entryName":"walkthrough.kf2","logId":"boat"}})",
      R"({"command":"core_session_apply_mutation","args":{"requestJson":"{\"contractName\":\"BrightwakeCoreSessionMutationRequest\",\"contractVersion\":1,\"command\":\"finalizeOpenProjection\",\"key\":\"\",\"logHandles\":[1]}"}})",
      R"({"command":"core_session_recompute_wind","args":{"requestJson":"{\"contractName\":\"BrightwakeWindRecomputeRequest\",\"contractVersion\":1,\"logHandles\":[1],\"windDeg\":45}"}})",
      R"({"command":"core_session_recompute_maneuvers_v1_json","args":{"requestJson":"{\"contractName\":\"BrightwakeManeuverRecomputeRequest\",\"contractVersion\":1,\"reason\":\"walkthrough\",\"logHandles\":[1],\"windDeg\":45,\"datasetKey\":\"walkthrough\",\"windKey\":\"45\",\"generation\":1,\"updatedAtMs\":0,\"expectedModelRevision\":13}"}})",
  };
}

// Examples that a terminal on a test machine cannot answer, with the start of their refusal: they
// stand on what only the page or the desktop gives (a stage's id, a file manager, a handed file, a
// video file the user chose, the live window).
struct RefusedHere {
  std::string_view command;
  std::string_view refusal;
};
inline constexpr RefusedHere kRefusedHere[] = {
    {"commit_kf2_v4_import_stage", "KF2 import stage is missing or already finalized."},
    {"open_kf2_cache_dir", "Failed to open KF2 cache directory"},
    {"open_live_window", "Live is disabled in the desktop app."},
    {"read_incoming_log", "This file handoff has expired."},
    {"read_video_media_file_range", "media reference was not found"},
    {"remember_video_media_file", "media file is missing"},
    {"reopen_video_media_file", "media reference was not found"},
};

// The value of an ok reply, parsed when it is JSON text.
inline json::Value reply_value(const std::string& reply) {
  auto parsed = json::parse(reply);
  if (!parsed || !parsed->is_object() || parsed->as_object().find("value") == nullptr) return json::Value();
  json::Value value = *parsed->as_object().find("value");
  if (value.is_string()) {
    if (auto inner = json::parse(value.as_string())) return *inner;
  }
  return value;
}

// The application in this process on the walk-through's session, for the sweeps that send many
// variants of each example: its lines answered as a `brightwake batch` answers them.
class WalkthroughRuntime {
 public:
  explicit WalkthroughRuntime(const std::filesystem::path& log) { saved_ = save_walkthrough_log(*app_.rt, log); }
  const ::testing::AssertionResult& saved() const { return saved_; }

  std::string answer(const std::string& line) { return batch_reply_line(*app_.rt, line); }
  void release_session() { answer(R"({"command":"core_session_release","args":{}})"); }

  // The session made afresh: the host application, the log attached and projected, its wind and
  // its maneuvers.
  ::testing::AssertionResult start_session() {
    release_session();
    for (const std::string& line : walkthrough_session_lines()) {
      const std::string reply = answer(line);
      if (!reply.starts_with("{\"ok\":true")) return ::testing::AssertionFailure() << reply.substr(0, 300);
    }
    return ::testing::AssertionSuccess();
  }

 private:
  DataDirRuntime app_;
  ::testing::AssertionResult saved_ = ::testing::AssertionFailure();
};

}  // namespace bw::app::testing
