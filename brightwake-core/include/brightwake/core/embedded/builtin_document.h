// Built-in documents: JSON texts embedded in the executable, prepared once on first use from any
// thread and kept for the life of the process. A failed preparation is kept too, so every later
// use reports the same message.
#pragma once

#include <mutex>
#include <optional>
#include <string_view>

#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

template <class T>
class BuiltinDocument {
 public:
  using Loader = Result<T> (*)();

  explicit BuiltinDocument(Loader loader) : loader_(loader) {}
  BuiltinDocument(const BuiltinDocument&) = delete;
  BuiltinDocument& operator=(const BuiltinDocument&) = delete;

  // The prepared document or its failure; the loader runs exactly once.
  const Result<T>& get() const {
    std::call_once(once_, [this] { result_.emplace(loader_()); });
    return *result_;
  }

 private:
  Loader loader_;
  mutable std::once_flag once_;
  mutable std::optional<Result<T>> result_;
};

// Parses a built-in JSON text; a failure names the document.
Result<json::Value> parse_builtin_json(std::string_view document_name, std::string_view text);

}  // namespace bw::core
