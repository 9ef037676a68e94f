// Result<T, E>: a value or an error, the way failures cross module boundaries instead of exceptions.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace bw {

namespace detail {
// Reading the value of a failed Result, or the error of a successful one, is a programming error:
// every build stops there with a message on stderr (never an exception, never undefined behaviour).
[[noreturn]] void result_misuse(std::string_view what, std::string_view error);

template <class E>
std::string_view error_text(const E& error) {
  if constexpr (std::is_convertible_v<const E&, std::string_view>) {
    return error;
  } else {
    return {};
  }
}
}  // namespace detail

template <class E>
struct Failure {
  E error;
};

// Builds the error side of any Result whose error type accepts `e`.
template <class E>
Failure<std::decay_t<E>> fail(E&& e) {
  return {std::forward<E>(e)};
}
inline Failure<std::string> fail(const char* e) { return {std::string(e)}; }

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <class U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Result> &&
             !std::is_same_v<std::decay_t<U>, T>)
  Result(U&& value) : state_(std::in_place_index<0>, T(std::forward<U>(value))) {}
  template <class E2>
    requires std::is_constructible_v<E, E2&&>
  Result(Failure<E2> failure) : state_(std::in_place_index<1>, E(std::move(failure.error))) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { check_value(); return *std::get_if<0>(&state_); }
  const T& value() const& { check_value(); return *std::get_if<0>(&state_); }
  T&& value() && { check_value(); return std::move(*std::get_if<0>(&state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

  const E& error() const& { check_error(); return *std::get_if<1>(&state_); }
  E& error() & { check_error(); return *std::get_if<1>(&state_); }
  E&& error() && { check_error(); return std::move(*std::get_if<1>(&state_)); }

  // Passes this result's error on as another Result's failure.
  Failure<E> failure() const& { return {error()}; }
  Failure<E> failure() && { return {std::move(*this).error()}; }

  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  void check_value() const {
    if (!ok()) [[unlikely]] detail::result_misuse("value() of a failed Result", detail::error_text(*std::get_if<1>(&state_)));
  }
  void check_error() const {
    if (ok()) [[unlikely]] detail::result_misuse("error() of a successful Result", {});
  }

  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class E2>
    requires std::is_constructible_v<E, E2&&>
  Result(Failure<E2> failure) : error_(E(std::move(failure.error))), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const E& error() const& {
    if (!failed_) [[unlikely]] detail::result_misuse("error() of a successful Status", {});
    return error_;
  }
  E&& error() && {
    if (!failed_) [[unlikely]] detail::result_misuse("error() of a successful Status", {});
    return std::move(error_);
  }
  Failure<E> failure() const& { return {error_}; }

 private:
  E error_{};
  bool failed_ = false;
};

using Status = Result<void, std::string>;

}  // namespace bw

// Returns the failure of `expr` from the enclosing function; otherwise yields nothing.
#define BW_TRY_STATUS(expr)                                  \
  do {                                                       \
    auto bw_try_result_ = (expr);                            \
    if (!bw_try_result_.ok()) return bw_try_result_.failure(); \
  } while (0)
