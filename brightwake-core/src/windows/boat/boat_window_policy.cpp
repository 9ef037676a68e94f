// The boat window policy.
#include "brightwake/core/windows/boat/boat_window_policy.h"

#include "brightwake/core/embedded/builtin_document.h"
#include "brightwake/embedded/core_documents.h"

namespace bw::core {

namespace {

Result<json::Value> load_boat_window_policy() {
  auto parsed = parse_builtin_json("generated Boat policy", embedded::boat_window_policy_json());
  if (!parsed.ok()) return fail(parsed.error());
  return std::move(parsed).value();
}

}  // namespace

const Result<json::Value>& boat_window_policy() {
  static const BuiltinDocument<json::Value> document(load_boat_window_policy);
  return document.get();
}

std::optional<double> boat_window_policy_number(std::initializer_list<std::string_view> path) {
  const auto& policy = boat_window_policy();
  if (!policy.ok()) return std::nullopt;
  const json::Value* v = &policy.value();
  for (std::string_view key : path) {
    v = v->find(key);
    if (v == nullptr) return std::nullopt;
  }
  if (v->is_unsigned()) return static_cast<double>(v->as_unsigned());
  if (v->is_signed()) return static_cast<double>(v->as_signed());
  if (v->is_float()) return v->as_float();
  return std::nullopt;
}

}  // namespace bw::core
