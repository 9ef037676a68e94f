// Argument reading of the command shell.
#include "app/shell/args.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/large_buffers.h"
#include "brightwake/json/reader.h"

namespace bw::app {

// Builds command calls and reads single named arguments out of them, as a value, a typed result or
// a rejection text. A call holds its arguments as a parsed tree, as text or as a raw body, and the
// path taken depends on which. Accessors such as string and u64 go through lookup, which has a
// text parsed once and kept, while read_text_member walks the text for one key and builds no tree
// of the whole. Values handed out are copies stored in the Args, so their pointers last only as
// long as it does.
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

void release_argument_text(CommandCall& call) {
  if (!call.args_text) return;
  // The size is asked before the reset, as the text that answers it is gone afterwards.
  const bool large = call.args_text->owns_large_heap();
  call.args_text.reset();
  if (large) give_back_free_heap();
}

std::map<std::string, std::string> lower_case_header_names(std::map<std::string, std::string> headers) {
  std::map<std::string, std::string> lowered;
  for (auto& [key, value] : headers) {
    // Names that differ only in case fall together here, and the later one in byte order wins: of
    // `X-Id` and `x-id`, capitals sort first, so the value of `x-id` is kept.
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

const json::Value& Args::arguments() const {
  if (!call_.args_text) return call_.args;
  // A text that fails to parse becomes an empty object, so each key then reads as missing. The
  // tree is kept because lookup returns pointers into it.
  if (!parsed_text_) parsed_text_ = json::parse_arguments(*call_.args_text).value_or(json::Value(json::Object{}));
  return *parsed_text_;
}

bool Args::arguments_repeat_a_key() const {
  if (!call_.args_text) return false;
  if (call_.args_repeat_a_key) return *call_.args_repeat_a_key;
  json::TextReader reader(*call_.args_text);
  bool repeated = false;
  // A walk that breaks off counts as no repeat, even if one was seen before the break.
  return reader.drop_value_noting_repeated_keys(repeated) && repeated;
}

Status Args::read_text_member(std::string_view key, const std::function<bool(json::TextReader&)>& read,
                              bool optional) const {
  json::TextReader reader(*call_.args_text);
  reader.keep_last_of_repeated_fields();
  reader.count_surplus_elements();
  // A text the front door checked (noting its keys as it went) is skipped through by its brackets.
  if (call_.args_repeat_a_key) reader.take_text_as_checked();
  bool found = false;
  // A text that is not an object is skipped whole, which leaves `found` false, so a required key
  // is refused as missing.
  const bool ok = reader.peek_token() != '{' ? json::drop_value(reader)
                                             : json::read_members(reader, [&](std::string_view member, json::TextReader& r) {
                                                 if (member != key) return json::drop_value(r);
                                                 found = true;
                                                 // This runs once for each occurrence of the key, so
                                                 // `read` must start its result afresh every time;
                                                 // both callers do so with emplace().
                                                 return read(r);
                                               });
  // The line was checked before: what fails here is the record, refused with the same reason as one
  // read from a parsed value, without a place in the text.
  if (!ok) return fail(invalid(key, reader.message()));
  if (!found && !optional) return fail(invalid(key, missing_key_reason(call_.command, key)));
  return {};
}

Result<const json::Value*> Args::optional_value_from_text(std::string_view key) const {
  if (!call_.args_text) return optional_value(key);
  std::optional<json::Value> out;
  auto found = read_text_member(
      key, [&out](json::TextReader& reader) { return reader.read_value(out.emplace()); }, true);
  if (!found) return found.failure();
  if (!out || out->is_null()) return static_cast<const json::Value*>(nullptr);
  // A deque keeps its elements in place as it grows at the end, so pointers handed out earlier
  // stay valid.
  return static_cast<const json::Value*>(&handed_out_.emplace_back(std::move(*out)));
}

Result<const json::Value*> Args::lookup(std::string_view key, bool optional) const {
  if (call_.has_body()) return fail(invalid(key, bytes_payload_reason(call_.command, key)));
  const json::Value* v = arguments().find(key);
  if (v == nullptr || v->is_null()) {
    if (optional) return static_cast<const json::Value*>(nullptr);
    // Only an absent key is refused here. A null under a required key is returned as a value, and
    // the typed reader decides on it.
    if (v == nullptr) return fail(invalid(key, missing_key_reason(call_.command, key)));
  }
  return v;
}

const json::Value* Args::lent_string(std::string_view key) const {
  if (call_.has_body() || call_.args_text) return nullptr;
  const json::Value* v = call_.args.find(key);
  return v != nullptr && v->is_lent() ? v : nullptr;
}

json::Value* Args::owned_value(std::string_view key) {
  if (owned_->args_text) return nullptr;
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

Result<std::optional<std::uint32_t>> Args::optional_whole_u32(std::string_view key) const {
  auto v = lookup(key, true);
  if (!v) return v.failure();
  if (*v != nullptr && (*v)->is_float()) {
    const double d = (*v)->as_float();
    // The range is tested before the cast, since converting an out-of-range double is undefined.
    // 3.0 gives 3, while 3.5, -1.0 and NaN fall through to the u32 reader.
    if (d >= 0 && d <= std::numeric_limits<std::uint32_t>::max() && std::trunc(d) == d) {
      return std::optional<std::uint32_t>(static_cast<std::uint32_t>(d));
    }
  }
  return read_optional<std::uint32_t>(key);
}

Result<bool> Args::boolean(std::string_view key) const { return read<bool>(key); }

Result<std::vector<std::string>> Args::strings(std::string_view key) const {
  return read<std::vector<std::string>>(key);
}

}  // namespace bw::app
