// Built-in documents: JSON texts embedded in the executable, prepared once on first use from any
// thread and kept for the life of the process. A failed preparation is kept too, so every later
// use reports the same message; a document the build cannot do without stops the process instead.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "brightwake/foundation/result.h"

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

// A built-in text or default that does not hold what the code reads is a defect of the build, not
// a condition of any input: the message goes to standard error and the process stops.
[[noreturn]] void stop_on_build_defect(std::string_view message);

// A built-in document whose failed preparation stops the process with `what`, ": " and the
// loader's error (the error alone when `what` is empty). Nothing of a failed preparation is kept.
template <class T>
class RequiredBuiltinDocument {
 public:
  using Loader = Result<T> (*)();

  RequiredBuiltinDocument(std::string_view what, Loader loader) : what_(what), loader_(loader) {}
  RequiredBuiltinDocument(const RequiredBuiltinDocument&) = delete;
  RequiredBuiltinDocument& operator=(const RequiredBuiltinDocument&) = delete;

  const T& get() const {
    std::call_once(once_, [this] {
      Result<T> loaded = loader_();
      if (!loaded.ok()) stop_on_build_defect(what_.empty() ? loaded.error() : std::string(what_) + ": " + loaded.error());
      value_.emplace(std::move(loaded).value());
    });
    return *value_;
  }

 private:
  std::string_view what_;
  Loader loader_;
  mutable std::once_flag once_;
  mutable std::optional<T> value_;
};

}  // namespace bw::core
