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
  const bool large = call.args_text->capacity() >= kLargeBufferBytes;
  call.args_text.reset();
  if (large) give_back_free_heap();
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

const json::Value& Args::arguments() const {
  if (!call_.args_text) return call_.args;
  if (!parsed_text_) parsed_text_ = json::parse_arguments(*call_.args_text).value_or(json::Value(json::Object{}));
  return *parsed_text_;
}

namespace {

// The keys of the objects open along a walk, each object's after its parent's: one buffer for the
// whole walk, not a list per object.
struct OpenKeys {
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> keys;  // offset into text, length
};

// Objects up to this many keys are compared key with key; larger ones sorted.
constexpr std::size_t kKeysComparedInPairs = 16;

// Whether the keys from `first` on (one object's) name one twice.
bool names_a_key_twice(const OpenKeys& open, std::size_t first) {
  const std::size_t n = open.keys.size() - first;
  const auto key = [&](std::size_t i) {
    const auto [at, length] = open.keys[first + i];
    return std::string_view(open.text).substr(at, length);
  };
  if (n <= kKeysComparedInPairs) {
    for (std::size_t i = 1; i < n; ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (key(i) == key(j)) return true;
      }
    }
    return false;
  }
  std::vector<std::string_view> sorted;
  sorted.reserve(n);
  for (std::size_t i = 0; i < n; ++i) sorted.push_back(key(i));
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

// Whether an object of the value at the reader, at any depth, names a key twice; the walk ends at
// the first such object. The text was checked before, so it reads.
bool repeats_a_key(json::TextReader& r, OpenKeys& open) {
  bool first = true, has = false;
  if (r.peek_token() == '{') {
    if (!r.begin_object("a map")) return false;
    const std::size_t first_key = open.keys.size(), first_text = open.text.size();
    std::string_view key;
    while (r.next_key(first, has, key) && has) {
      open.keys.emplace_back(open.text.size(), key.size());
      open.text.append(key);
      if (!r.member_colon()) return false;
      if (repeats_a_key(r, open)) return true;
    }
    (void)r.end_object();
    const bool repeated = names_a_key_twice(open, first_key);
    open.keys.resize(first_key);
    open.text.resize(first_text);
    return repeated;
  }
  if (r.peek_token() == '[') {
    if (!r.begin_array("a sequence")) return false;
    while (r.next_element(first, has) && has) {
      if (repeats_a_key(r, open)) return true;
    }
    (void)r.end_array();
    return false;
  }
  (void)r.skip_value();
  return false;
}

}  // namespace

bool Args::arguments_repeat_a_key() const {
  if (!call_.args_text) return false;
  json::TextReader reader(*call_.args_text);
  OpenKeys open;
  return repeats_a_key(reader, open);
}

Status Args::read_text_member(std::string_view key, const std::function<bool(json::TextReader&)>& read,
                              bool optional) const {
  json::TextReader reader(*call_.args_text);
  reader.keep_last_of_repeated_fields();
  reader.count_surplus_elements();
  bool found = false;
  const bool ok = reader.peek_token() != '{' ? json::drop_value(reader)
                                             : json::read_members(reader, [&](std::string_view member, json::TextReader& r) {
                                                 if (member != key) return json::drop_value(r);
                                                 found = true;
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
  return static_cast<const json::Value*>(&handed_out_.emplace_back(std::move(*out)));
}

Result<const json::Value*> Args::lookup(std::string_view key, bool optional) const {
  if (call_.has_body()) return fail(invalid(key, bytes_payload_reason(call_.command, key)));
  const json::Value* v = arguments().find(key);
  if (v == nullptr || v->is_null()) {
    if (optional) return static_cast<const json::Value*>(nullptr);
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
