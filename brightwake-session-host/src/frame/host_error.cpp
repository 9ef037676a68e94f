// Builders of the host error record and the frame's request decoding.
#include "brightwake/host/frame/host_error.h"

#include <utility>

#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"

namespace bw::host {

// Builds the host error record and looks up single flags in a request's text. The builders all end
// in host_error_with_owned_detail, which fills in the operation, code, detail and diagnostics and
// leaves the contract name and version at the record's defaults. The flag look-up shares nothing
// with them: it runs its own reader over the text and reports malformed input as false, not as an
// error.
const json::RecordSpec& BrightwakeCoreSessionHostError::json_record() {
  using E = BrightwakeCoreSessionHostError;
  static const json::RecordSpec record_spec(kHostErrorContractName, {
                                                                 json::field("contractName", &E::contract_name),
                                                                 json::field("contractVersion", &E::contract_version),
                                                                 json::field("operation", &E::operation),
                                                                 json::field("code", &E::code),
                                                                 json::field("detail", &E::detail),
                                                                 json::field("diagnostics", &E::diagnostics),
                                                             });
  return record_spec;
}

// Copies the detail, so the caller's text need not outlive the call; a caller that already owns a
// string can hand it to host_error_with_owned_detail instead.
BrightwakeCoreSessionHostError host_error(std::string_view operation, std::string_view code,
                                          std::string_view detail, core::CoreError diagnostics) {
  return host_error_with_owned_detail(operation, code, std::string(detail), std::move(diagnostics));
}

BrightwakeCoreSessionHostError session_not_loaded(std::string_view operation) {
  return host_error(operation, host_code::kSessionNotLoaded, kSessionNotLoadedDetail);
}

BrightwakeCoreSessionHostError host_error_with_owned_detail(std::string_view operation, std::string_view code,
                                                            std::string detail, core::CoreError diagnostics) {
  BrightwakeCoreSessionHostError error;
  error.operation = std::string(operation);
  error.code = std::string(code);
  error.detail = std::move(detail);
  error.diagnostics = std::move(diagnostics);
  return error;
}

BrightwakeCoreSessionHostError host_error_from_core_error(std::string_view operation, core::CoreError error) {
  // The first message is copied out before the next line moves the whole error into the
  // diagnostics. An empty error has no first entry to read, so it gets the fixed detail.
  std::string detail = error.empty() ? std::string(kCoreRejectedDetail) : error.front().message;
  return host_error_with_owned_detail(operation, host_code::kCoreRejected, std::move(detail), std::move(error));
}

// True only for a top-level member whose value is the literal true. Values of other members are
// skipped whole, so the same name deeper in the document does not count. A reading failure answers
// false even if the flag was already seen as true.
bool host_flag_enabled(std::string_view request_json, std::string_view name) {
  // A look-up, not a second reading: the other members are skipped, their nesting unbudgeted.
  json::TextReader reader(request_json);
  if (reader.peek_token() != '{' || !reader.begin_object("a map")) return false;
  bool on = false;
  bool first = true, has = false;
  std::string_view key;
  for (;;) {
    if (!reader.next_key(first, has, key)) return false;
    if (!has) return on;
    const bool is_flag = key == name;
    if (!reader.member_colon()) return false;
    if (is_flag) {
      // The last of a repeated member counts, as in the parsed object.
      on = false;
      // A value that is not a boolean falls through to the skip below and leaves the flag off:
      // {"detached":true,"detached":1} answers false.
      if (reader.peek_token() == 't' || reader.peek_token() == 'f') {
        if (!reader.read_bool(on)) return false;
        continue;
      }
    }
    if (!reader.skip_value()) return false;
  }
}

}  // namespace bw::host
