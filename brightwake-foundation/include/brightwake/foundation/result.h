// Result<T, E>: a value or an error, the way failures cross module boundaries instead of exceptions.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <new>
#include <utility>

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

// The checks of Result's accessors, one per error type rather than one per Result type.
template <class E>
void check_value(bool ok, const E& error) {
  if (!ok) [[unlikely]] result_misuse("value() of a failed Result", error_text(error));
}
inline void check_error(bool ok) {
  if (ok) [[unlikely]] result_misuse("error() of a successful Result", {});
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

// A tagged union rather than std::variant: every Result<T> in the tree would otherwise instantiate
// variant's visitation tables for its copies, moves and destruction, a large share of each compile.
// gcc 12 cannot tie the flag to the union member it guards and reports moves of the value as maybe
// uninitialised; the flag is set in every constructor and checked before every read.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result(T value) : ok_(true) { ::new (static_cast<void*>(&value_)) T(std::move(value)); }
  template <class U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Result> &&
             !std::is_same_v<std::decay_t<U>, T>)
  Result(U&& value) : ok_(true) {
    ::new (static_cast<void*>(&value_)) T(std::forward<U>(value));
  }
  template <class E2>
    requires std::is_constructible_v<E, E2&&>
  Result(Failure<E2> failure) : ok_(false) {
    ::new (static_cast<void*>(&error_)) E(std::move(failure.error));
  }

  Result(const Result& other)
    requires(std::is_copy_constructible_v<T> && std::is_copy_constructible_v<E>)
      : ok_(other.ok_) {
    if (ok_) ::new (static_cast<void*>(&value_)) T(other.value_);
    else ::new (static_cast<void*>(&error_)) E(other.error_);
  }
  Result(Result&& other) noexcept(std::is_nothrow_move_constructible_v<T> &&
                                  std::is_nothrow_move_constructible_v<E>)
    requires(std::is_move_constructible_v<T> && std::is_move_constructible_v<E>)
      : ok_(other.ok_) {
    if (ok_) ::new (static_cast<void*>(&value_)) T(std::move(other.value_));
    else ::new (static_cast<void*>(&error_)) E(std::move(other.error_));
  }
  Result& operator=(const Result& other)
    requires(std::is_copy_constructible_v<T> && std::is_copy_constructible_v<E> &&
             std::is_copy_assignable_v<T> && std::is_copy_assignable_v<E>)
  {
    if (this == &other) return *this;
    if (ok_ && other.ok_) {
      value_ = other.value_;
    } else if (!ok_ && !other.ok_) {
      error_ = other.error_;
    } else {
      destroy();
      ok_ = other.ok_;
      if (ok_) ::new (static_cast<void*>(&value_)) T(other.value_);
      else ::new (static_cast<void*>(&error_)) E(other.error_);
    }
    return *this;
  }
  Result& operator=(Result&& other) noexcept(std::is_nothrow_move_constructible_v<T> &&
                                             std::is_nothrow_move_constructible_v<E> &&
                                             std::is_nothrow_move_assignable_v<T> &&
                                             std::is_nothrow_move_assignable_v<E>)
    requires(std::is_move_constructible_v<T> && std::is_move_constructible_v<E> &&
             std::is_move_assignable_v<T> && std::is_move_assignable_v<E>)
  {
    if (this == &other) return *this;
    if (ok_ && other.ok_) {
      value_ = std::move(other.value_);
    } else if (!ok_ && !other.ok_) {
      error_ = std::move(other.error_);
    } else {
      destroy();
      ok_ = other.ok_;
      if (ok_) ::new (static_cast<void*>(&value_)) T(std::move(other.value_));
      else ::new (static_cast<void*>(&error_)) E(std::move(other.error_));
    }
    return *this;
  }
  ~Result() { destroy(); }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }

  T& value() & { detail::check_value(ok_, error_); return value_; }
  const T& value() const& { detail::check_value(ok_, error_); return value_; }
  T&& value() && { detail::check_value(ok_, error_); return std::move(value_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

  const E& error() const& { detail::check_error(ok_); return error_; }
  E& error() & { detail::check_error(ok_); return error_; }
  E&& error() && { detail::check_error(ok_); return std::move(error_); }

  // Passes this result's error on as another Result's failure.
  Failure<E> failure() const& { return {error()}; }
  Failure<E> failure() && { return {std::move(*this).error()}; }

  T value_or(T fallback) const& { return ok_ ? value_ : std::move(fallback); }
  T value_or(T fallback) && { return ok_ ? std::move(value_) : std::move(fallback); }

 private:
  void destroy() {
    if (ok_) value_.~T();
    else error_.~E();
  }

  union {
    T value_;
    E error_;
  };
  bool ok_;
};
#pragma GCC diagnostic pop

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
