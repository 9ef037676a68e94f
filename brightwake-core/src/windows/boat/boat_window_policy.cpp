// The boat window policy.
#include "brightwake/core/windows/boat/boat_window_policy.h"

#include "brightwake/core/embedded/builtin_document.h"
#include "brightwake/embedded/core_documents.h"
#include "brightwake/json/reader.h"

namespace bw::core {

namespace {

// Loads the embedded policy text as JSON once and answers lookups of single numbers in it by key
// path.
Result<json::Value> load_boat_window_policy() { return json::parse(embedded::boat_window_policy_json()); }

}  // namespace

const json::Value& boat_window_policy() {
  static const RequiredBuiltinDocument<json::Value> document("generated Boat policy", load_boat_window_policy);
  return document.get();
}

// Walks down one key at a time. A missing key and a value that is not a number both give nullopt,
// so a caller cannot tell them apart.
std::optional<double> boat_window_policy_number(std::initializer_list<std::string_view> path) {
  const json::Value* v = &boat_window_policy();
  for (std::string_view key : path) {
    v = v->find(key);
    if (v == nullptr) return std::nullopt;
  }
  // JSON numbers arrive as one of three kinds; 5 and 5.0 must both be accepted.
  if (v->is_unsigned()) return static_cast<double>(v->as_unsigned());
  if (v->is_signed()) return static_cast<double>(v->as_signed());
  if (v->is_float()) return v->as_float();
  return std::nullopt;
}

}  // namespace bw::core
