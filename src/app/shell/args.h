// Reads a command's named arguments with the shell's exact rejection texts.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell/call.h"
#include "app/shell/reply.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record.h"
#include "brightwake/json/value.h"

namespace bw::app {

// Each accessor fails with the whole rejection text ("invalid args `x` for command `y`: ..."),
// ready to be answered as Reply::error.
class Args {
 public:
  explicit Args(const CommandCall& call) : call_(call) {}
  // For a handler that owns its call: `take` may then move arguments out of it.
  explicit Args(CommandCall& call) : call_(call), owned_(&call) {}

  // The argument's JSON value; missing (or null, unless optional) is refused.
  Result<const json::Value*> value(std::string_view key) const;
  // nullptr when missing or null.
  Result<const json::Value*> optional_value(std::string_view key) const;
  // `optional_value` that reads only this argument from the arguments' text, the rest skimmed and
  // never parsed: of an argument or a member given twice the last value counts, as in a parsed call.
  Result<const json::Value*> optional_value_from_text(std::string_view key) const;

  Result<std::string> string(std::string_view key) const;
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  // Whole numbers from 0 to 2^64-1 only.
  Result<std::uint64_t> u64(std::string_view key) const;
  // A whole number from 0 to 2^32-1, written as an integer or without a fraction (1.0, 1e0);
  // missing or null gives none. Any other value is refused as the u32 reader refuses it.
  Result<std::optional<std::uint32_t>> optional_whole_u32(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::vector<std::string>> strings(std::string_view key) const;

  // Any type the record layer reads (a described record, a list, a map, a number type...).
  template <class T>
  Result<T> read(std::string_view key) const {
    auto v = lookup(key, false);
    if (!v) return v.failure();
    auto out = json::read_contract_from_value<T>(**v);
    if (!out) return fail(invalid(key, out.error()));
    return out;
  }
  // `read` that moves the argument's value into the result instead of copying it (a large byte list
  // is handed over as it is), leaving it empty in the call; same refusals. Only for an owned call:
  // anywhere else it reads a copy as `read` does.
  template <class T>
  Result<T> take(std::string_view key) {
    if (call_.args_text) return read_from_text<T>(key);
    auto v = lookup(key, false);
    if (!v) return v.failure();
    json::Value* owned = owned_ == nullptr ? nullptr : owned_value(key);
    auto out = owned == nullptr ? json::read_contract_from_value<T>(**v)
                                : json::read_contract_from_value<T>(std::move(*owned));
    if (!out) return fail(invalid(key, out.error()));
    return out;
  }
  // `take` for an argument that may be missing or null.
  template <class T>
  Result<std::optional<T>> take_optional(std::string_view key) {
    if (call_.args_text) return read_optional<T>(key);
    auto v = lookup(key, true);
    if (!v) return v.failure();
    if (*v == nullptr) return std::optional<T>{};
    auto out = take<T>(key);
    if (!out) return out.failure();
    return std::optional<T>(std::move(*out));
  }
  // `read` for an argument that may be missing or null.
  template <class T>
  Result<std::optional<T>> read_optional(std::string_view key) const {
    auto v = lookup(key, true);
    if (!v) return v.failure();
    if (*v == nullptr) return std::optional<T>{};
    auto out = json::read_contract_from_value<T>(**v);
    if (!out) return fail(invalid(key, out.error()));
    return std::optional<T>(std::move(*out));
  }

  // The argument's string where it was lent from the request's text (see ArgumentForm::lent),
  // else nullptr: `take<std::string>` then reads it, refusing as ever.
  const json::Value* lent_string(std::string_view key) const;

  // A rejection for `key` with a reader's message, for handlers that read a record themselves.
  std::string invalid(std::string_view key, std::string_view reason) const;

 private:
  // The argument read straight from the arguments' text into its record: no tree is built. An
  // argument given twice is read again, its last value counting, as in a parsed object.
  template <class T>
  Result<T> read_from_text(std::string_view key) const {
    std::optional<T> out;
    auto found = read_text_member(key, [&out](json::TextReader& reader) {
      out.emplace();
      return json::read_contract(*out, reader);
    });
    // A value that a later one of its key replaces is never read in the parsed call: where the
    // text repeats a key, the parsed call decides a refusal.
    if (!found) {
      if (arguments_repeat_a_key()) return read<T>(key);
      return found.failure();
    }
    return std::move(*out);
  }
  bool arguments_repeat_a_key() const;
  // Walks the arguments' text, handing the reader to `read` at each value of `key`; refuses a
  // missing key as `lookup` does. A record field given twice keeps its last value, as the parsed
  // call holds it. An `optional` key may be missing.
  Status read_text_member(std::string_view key, const std::function<bool(json::TextReader&)>& read,
                          bool optional = false) const;
  // The arguments' text parsed, for the accessors that hand out values.
  const json::Value& arguments() const;
  Result<const json::Value*> lookup(std::string_view key, bool optional) const;
  Result<const json::Value*> hand_out(Result<const json::Value*> found) const;
  json::Value* owned_value(std::string_view key);

  const CommandCall& call_;
  CommandCall* owned_ = nullptr;
  // Unpacked copies of the values handed out by `value` and `optional_value`, which may be kept
  // beyond the call.
  mutable std::deque<json::Value> handed_out_;
  mutable std::optional<json::Value> parsed_text_;
};

}  // namespace bw::app
