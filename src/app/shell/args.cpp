// Argument reading of the command shell.
#include "app/shell/args.h"

#include <cctype>

#include "brightwake/json/writer.h"

namespace bw::app {

const std::string* CommandCall::header(std::string_view name) const {
  if (!body) return nullptr;
  for (const auto& [key, value] : body->headers) {
    if (key.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < key.size() && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(key[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    }
    if (same) return &value;
  }
  return nullptr;
}

CommandCall make_call(std::string command, json::Value args) {
  CommandCall call;
  call.command = std::move(command);
  call.args = std::move(args);
  return call;
}

CommandCall make_body_call(std::string command, std::vector<std::uint8_t> bytes,
                           std::map<std::string, std::string> headers) {
  CommandCall call;
  call.command = std::move(command);
  std::map<std::string, std::string> lowered;
  for (auto& [key, value] : headers) {
    std::string name = key;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    lowered[name] = std::move(value);
  }
  call.body = RawBody{std::move(bytes), std::move(lowered)};
  return call;
}

namespace {

std::string describe(const json::Value& v) {
  std::string out;
  switch (v.kind()) {
    case json::Kind::null: return "null";
    case json::Kind::boolean: return std::string("boolean `") + (v.as_bool() ? "true" : "false") + "`";
    case json::Kind::unsigned_integer: json::write_u64(v.as_unsigned(), out); return "integer `" + out + "`";
    case json::Kind::signed_integer: json::write_i64(v.as_signed(), out); return "integer `" + out + "`";
    case json::Kind::floating: json::write_f64(v.as_float(), out); return "floating point `" + out + "`";
    case json::Kind::string: return "string " + json::to_compact(v);
    case json::Kind::array: return "sequence";
    case json::Kind::object: return "map";
  }
  return "value";
}

}  // namespace

std::string invalid_type_reason(const json::Value& found, std::string_view wanted) {
  std::string out = found.is_signed() ? "invalid value: " : "invalid type: ";
  out.append(describe(found)).append(", expected ").append(wanted);
  return out;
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

Result<const json::Value*> Args::value(std::string_view key) const { return lookup(key, false); }

Result<const json::Value*> Args::optional_value(std::string_view key) const { return lookup(key, true); }

Result<std::string> Args::string(std::string_view key) const {
  auto v = lookup(key, false);
  if (!v) return v.failure();
  if (!(*v)->is_string()) return fail(invalid(key, invalid_type_reason(**v, "a string")));
  return (*v)->as_string();
}

Result<std::optional<std::string>> Args::optional_string(std::string_view key) const {
  auto v = lookup(key, true);
  if (!v) return v.failure();
  if (*v == nullptr) return std::optional<std::string>{};
  if (!(*v)->is_string()) return fail(invalid(key, invalid_type_reason(**v, "a string")));
  return std::optional<std::string>((*v)->as_string());
}

Result<std::uint64_t> Args::u64(std::string_view key) const {
  auto v = lookup(key, false);
  if (!v) return v.failure();
  if (!(*v)->is_unsigned()) return fail(invalid(key, invalid_type_reason(**v, "u64")));
  return (*v)->as_unsigned();
}

Result<bool> Args::boolean(std::string_view key) const {
  auto v = lookup(key, false);
  if (!v) return v.failure();
  if (!(*v)->is_bool()) return fail(invalid(key, invalid_type_reason(**v, "a boolean")));
  return (*v)->as_bool();
}

Result<std::vector<std::string>> Args::strings(std::string_view key) const {
  auto v = lookup(key, false);
  if (!v) return v.failure();
  if (!(*v)->is_array()) return fail(invalid(key, invalid_type_reason(**v, "a sequence")));
  std::vector<std::string> out;
  out.reserve((*v)->as_array().size());
  for (const json::Value& item : (*v)->as_array()) {
    if (!item.is_string()) return fail(invalid(key, invalid_type_reason(item, "a string")));
    out.push_back(item.as_string());
  }
  return out;
}

}  // namespace bw::app
