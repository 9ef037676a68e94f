// Crash-report events as the Sentry event protocol describes them, and the envelope that carries one.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::app {

struct CrashFrame {
  std::optional<std::string> function;
  std::optional<std::string> symbol;
  std::optional<std::string> module;
  std::optional<std::string> package;
  std::optional<std::string> filename;
  std::optional<std::string> abs_path;
  std::optional<std::string> context_line;
  std::optional<std::string> addr_mode;
  std::optional<std::uint64_t> lineno;
  std::optional<std::uint64_t> colno;
  std::vector<std::string> pre_context;
  std::vector<std::string> post_context;
  std::optional<bool> in_app;
  std::map<std::string, json::Value> vars;
  // Addresses as "0x..." texts, as the protocol writes them.
  std::optional<std::string> image_addr;
  std::optional<std::string> instruction_addr;
  std::optional<std::string> symbol_addr;

  bool operator==(const CrashFrame&) const = default;
  static const json::RecordSpec& json_record();
};

struct CrashStacktrace {
  // Outermost call first.
  std::vector<CrashFrame> frames;
  std::optional<std::array<std::uint64_t, 2>> frames_omitted;
  std::map<std::string, std::string> registers;

  bool operator==(const CrashStacktrace&) const = default;
  static const json::RecordSpec& json_record();
};

struct CrashException {
  std::string type;
  std::optional<std::string> value;
  std::optional<std::string> module;
  std::optional<CrashStacktrace> stacktrace;
  std::optional<CrashStacktrace> raw_stacktrace;
  std::optional<json::Value> thread_id;
  std::optional<json::Value> mechanism;

  bool operator==(const CrashException&) const = default;
  static const json::RecordSpec& json_record();
};

struct CrashExceptionList {
  std::vector<CrashException> values;

  static const json::RecordSpec& json_record();
};

struct CrashEvent {
  // 32 lower-case hexadecimal digits.
  std::string event_id;
  std::string level = "error";
  // Unix seconds.
  double timestamp = 0;
  std::optional<std::string> message;
  std::vector<std::string> fingerprint;
  std::optional<std::string> platform;
  std::optional<std::string> release;
  std::optional<std::string> dist;
  std::optional<std::string> environment;
  std::map<std::string, std::string> tags;
  std::optional<CrashExceptionList> exception;
  // What a client may gather on its own; the event filter never lets these leave.
  std::optional<std::string> culprit;
  std::optional<std::string> server_name;
  std::optional<json::Value> user;
  std::optional<json::Value> request;
  std::optional<json::Value> contexts;
  std::optional<json::Value> breadcrumbs;
  std::optional<json::Value> extra;
  std::optional<json::Value> sdk;

  static const json::RecordSpec& json_record();
};

// A new event: a random identifier and the current time.
CrashEvent new_crash_event();

// The envelope bytes: header line, item header line, the event as one line.
std::string serialize_crash_envelope(const CrashEvent& event);

}  // namespace bw::app
