// The one error record every session host operation answers with, its codes and its builders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record.h"
#include "brightwake/json/value.h"

namespace bw::host {

inline constexpr std::string_view kHostErrorContractName = "BrightwakeCoreSessionHostError";
inline constexpr std::uint32_t kHostErrorContractVersion = 1;

struct BrightwakeCoreSessionHostError {
  std::string contract_name{kHostErrorContractName};
  std::uint32_t contract_version = kHostErrorContractVersion;
  std::string operation;
  std::string code;
  std::string detail;
  core::CoreError diagnostics;  // only "core_rejected" carries any

  bool operator==(const BrightwakeCoreSessionHostError&) const = default;
  // Written as an object with the six keys in field order (the command error value).
  static const json::RecordSpec& json_record();
};

// An operation's answer or its error record.
template <class T>
using HostResult = Result<T, BrightwakeCoreSessionHostError>;

// Every code the host puts into the record.
namespace host_code {
inline constexpr std::string_view kInvalidJson = "invalid_json";
inline constexpr std::string_view kInvalidBinary = "invalid_binary";
inline constexpr std::string_view kSerializationFailed = "serialization_failed";
inline constexpr std::string_view kCoreRejected = "core_rejected";
inline constexpr std::string_view kSessionNotLoaded = "session_not_loaded";
inline constexpr std::string_view kSessionAlreadyLoaded = "session_already_loaded";
inline constexpr std::string_view kSessionUnavailable = "session_unavailable";
}  // namespace host_code

// Fixed details.
inline constexpr std::string_view kCoreRejectedDetail = "Brightwake Core rejected the operation";
inline constexpr std::string_view kSessionNotLoadedDetail = "Load a resident session before calling this operation";
inline constexpr std::string_view kSessionAlreadyLoadedDetail =
    "Release the active resident session before loading another snapshot";

// Copies the three texts and takes the diagnostics.
BrightwakeCoreSessionHostError host_error(std::string_view operation, std::string_view code,
                                          std::string_view detail, core::CoreError diagnostics = {});
// Takes an owned detail (typically a reader's or writer's message) without copying it.
BrightwakeCoreSessionHostError host_error_with_owned_detail(std::string_view operation, std::string_view code,
                                                            std::string detail,
                                                            core::CoreError diagnostics = {});
// "session_not_loaded": the operation needs a resident session and the slot is empty.
BrightwakeCoreSessionHostError session_not_loaded(std::string_view operation);
// "core_rejected": the first diagnostic's message as detail (or the fixed text for an empty list),
// the whole list moved into the record.
BrightwakeCoreSessionHostError host_error_from_core_error(std::string_view operation, core::CoreError error);

// Reads a request text into its contract record (or, by default, a generic JSON value);
// "invalid_json" with the reader's message otherwise. A long text may be read in parts on `executor`.
template <class T = json::Value>
HostResult<T> decode_request_json(std::string_view operation, std::string_view request_json,
                                  Executor& executor = sequential_executor()) {
  auto request = json::read_contract_from_text<T>(request_json, json::ByteArrays::as_values, executor);
  if (!request) {
    return fail(host_error_with_owned_detail(operation, host_code::kInvalidJson, std::move(request).error()));
  }
  return std::move(request).value();
}

// A host-level flag outside the request's contract: on only when the text is a JSON object whose
// top-level member `name` is the literal true.
bool host_flag_enabled(std::string_view request_json, std::string_view name);

}  // namespace bw::host
