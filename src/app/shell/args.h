// Reads a command's named arguments with the shell's exact rejection texts.
#pragma once

#include <cstdint>
#include <deque>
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

  // The argument's JSON value; missing (or null, unless optional) is refused.
  Result<const json::Value*> value(std::string_view key) const;
  // nullptr when missing or null.
  Result<const json::Value*> optional_value(std::string_view key) const;

  Result<std::string> string(std::string_view key) const;
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  // Whole numbers from 0 to 2^64-1 only.
  Result<std::uint64_t> u64(std::string_view key) const;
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
  // The same for an argument that may be missing or null.
  template <class T>
  Result<std::optional<T>> read_optional(std::string_view key) const {
    auto v = lookup(key, true);
    if (!v) return v.failure();
    if (*v == nullptr) return std::optional<T>{};
    auto out = json::read_contract_from_value<T>(**v);
    if (!out) return fail(invalid(key, out.error()));
    return std::optional<T>(std::move(*out));
  }

  // A rejection for `key` with a reader's message, for handlers that read a record themselves.
  std::string invalid(std::string_view key, std::string_view reason) const;

 private:
  Result<const json::Value*> lookup(std::string_view key, bool optional) const;
  Result<const json::Value*> hand_out(Result<const json::Value*> found) const;

  const CommandCall& call_;
  // Unpacked copies of the values handed out by `value` and `optional_value`, which may be kept
  // beyond the call.
  mutable std::deque<json::Value> handed_out_;
};

}  // namespace bw::app
