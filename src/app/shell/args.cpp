// Argument reading of the command shell.
#include "app/shell/args.h"

#include "brightwake/core/text/ascii.h"

namespace bw::app {

const std::string* CommandCall::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (core::ascii_iequals(key, name)) return &value;
  }
  return nullptr;
}

CommandCall make_call(std::string command, json::Value args) {
  CommandCall call;
  call.command = std::move(command);
  call.args = std::move(args);
  return call;
}

std::map<std::string, std::string> lower_case_header_names(std::map<std::string, std::string> headers) {
  std::map<std::string, std::string> lowered;
  for (auto& [key, value] : headers) {
    lowered[core::ascii_lower(key)] = std::move(value);
  }
  return lowered;
}

CommandCall make_body_call(std::string command, std::vector<std::uint8_t> bytes,
                           std::map<std::string, std::string> headers) {
  CommandCall call;
  call.command = std::move(command);
  call.body = RawBody{std::move(bytes)};
  call.headers = lower_case_header_names(std::move(headers));
  return call;
}

std::string Args::invalid(std::string_view key, std::string_view reason) const {
  return invalid_args_message(call_.command, key, reason);
}

Result<const json::Value*> Args::lookup(std::string_view key, bool optional) const {
  if (call_.has_body()) return fail(invalid(key, bytes_payload_reason(call_.command, key)));
  const json::Value* v = call_.args.find(key);
  if (v == nullptr || v->is_null()) {
    if (optional) return static_cast<const json::Value*>(nullptr);
    if (v == nullptr) return fail(invalid(key, missing_key_reason(call_.command, key)));
  }
  return v;
}

json::Value* Args::owned_value(std::string_view key) {
  return owned_->args.is_object() ? owned_->args.as_object().find(key) : nullptr;
}

Result<const json::Value*> Args::value(std::string_view key) const { return hand_out(lookup(key, false)); }

Result<const json::Value*> Args::optional_value(std::string_view key) const { return hand_out(lookup(key, true)); }

Result<const json::Value*> Args::hand_out(Result<const json::Value*> found) const {
  if (!found || *found == nullptr) return found;
  json::Value& copy = handed_out_.emplace_back(**found);
  copy.unpack_all();
  return static_cast<const json::Value*>(&copy);
}

Result<std::string> Args::string(std::string_view key) const { return read<std::string>(key); }

Result<std::optional<std::string>> Args::optional_string(std::string_view key) const {
  return read_optional<std::string>(key);
}

Result<std::uint64_t> Args::u64(std::string_view key) const { return read<std::uint64_t>(key); }

Result<bool> Args::boolean(std::string_view key) const { return read<bool>(key); }

Result<std::vector<std::string>> Args::strings(std::string_view key) const {
  return read<std::vector<std::string>>(key);
}

}  // namespace bw::app
