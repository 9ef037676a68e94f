// Record layer, the codec of each C++ type a field may have (scalars, text, optionals, enumerations,
// nested records), each type's shape for the descriptions, and the erased operations built from them.
#pragma once

#include <algorithm>
#include <atomic>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "brightwake/foundation/boxed.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fields.h"

namespace bw::json {

// A record type: a struct with `static const bw::json::RecordSpec& json_record();`.
template <class R>
concept DescribedRecord = requires {
  { R::json_record() } -> std::same_as<const RecordSpec&>;
};

// An enumeration type: a constexpr `json_names(E)` found by argument lookup, returning the member
// strings in declaration order (member values 0..n-1).
template <class E>
concept NamedEnum = std::is_enum_v<E> && requires { json_names(E{}); };

// A list of at most N elements, where a longer one can only be hostile: it is refused before its
// surplus is built. Stored as a std::vector; `field(...).at_most<N>()` reads a field through it.
template <class Tag, std::size_t N>
struct AtMost {};

// Tag for unsigned 64-bit counts and lengths whose refusals name the type "usize".
struct Usize {};

template <class Tag>
struct Codec;

namespace detail {
template <class T>
constexpr std::string_view int_word() {
  if constexpr (std::is_unsigned_v<T>) {
    if constexpr (sizeof(T) == 1) return "u8";
    else if constexpr (sizeof(T) == 2) return "u16";
    else if constexpr (sizeof(T) == 4) return "u32";
    else return "u64";
  } else {
    if constexpr (sizeof(T) == 1) return "i8";
    else if constexpr (sizeof(T) == 2) return "i16";
    else if constexpr (sizeof(T) == 4) return "i32";
    else return "i64";
  }
}
template <class T>
concept HasEmpty = requires(const T& t) { { t.empty() } -> std::convertible_to<bool>; };
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsOptional<Boxed<T>> : std::true_type {};
}  // namespace detail

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct Codec<T> {
  using Stored = T;
  static constexpr std::string_view word = detail::int_word<T>();
  static bool read_text(T& out, TextReader& r) {
    if constexpr (std::is_unsigned_v<T>) {
      std::uint64_t u = 0;
      if (!r.read_unsigned(u, std::numeric_limits<T>::max(), word)) return false;
      out = static_cast<T>(u);
    } else {
      std::int64_t i = 0;
      if (!r.read_signed(i, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), word)) return false;
      out = static_cast<T>(i);
    }
    return true;
  }
  static bool read_value(T& out, Value&& v, std::string& error) {
    if constexpr (std::is_unsigned_v<T>) {
      std::uint64_t u = 0;
      if (!unsigned_from_value(v, std::numeric_limits<T>::max(), word, u, error)) return false;
      out = static_cast<T>(u);
    } else {
      std::int64_t i = 0;
      if (!signed_from_value(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), word, i, error))
        return false;
      out = static_cast<T>(i);
    }
    return true;
  }
  static void write_text(const T& v, TextWriter& w) {
    if constexpr (std::is_unsigned_v<T>) w.u64(v);
    else w.i64(v);
  }
  static Value to_value(const T& v) {
    if constexpr (std::is_unsigned_v<T>) return Value(static_cast<std::uint64_t>(v));
    else return Value(static_cast<std::int64_t>(v));
  }
};

template <>
struct Codec<Usize> {
  using Stored = std::uint64_t;
  static bool read_text(std::uint64_t& out, TextReader& r) {
    return r.read_unsigned(out, std::numeric_limits<std::uint64_t>::max(), "usize");
  }
  static bool read_value(std::uint64_t& out, Value&& v, std::string& error) {
    return unsigned_from_value(v, std::numeric_limits<std::uint64_t>::max(), "usize", out, error);
  }
  static void write_text(const std::uint64_t& v, TextWriter& w) { w.u64(v); }
  static Value to_value(const std::uint64_t& v) { return Value(v); }
};

template <>
struct Codec<bool> {
  using Stored = bool;
  static bool read_text(bool& out, TextReader& r) { return r.read_bool(out); }
  static bool read_value(bool& out, Value&& v, std::string& error) {
    if (!v.is_bool()) {
      error = invalid_type_text(v, "a boolean");
      return false;
    }
    out = v.as_bool();
    return true;
  }
  static void write_text(const bool& v, TextWriter& w) { w.boolean(v); }
  static Value to_value(const bool& v) { return Value(v); }
};

template <>
struct Codec<double> {
  using Stored = double;
  static bool read_text(double& out, TextReader& r) { return r.read_f64(out); }
  static bool read_value(double& out, Value&& v, std::string& error) { return float_from_value(v, "f64", out, error); }
  static void write_text(const double& v, TextWriter& w) { w.f64(v); }
  static Value to_value(const double& v) { return Value(v); }
};

template <>
struct Codec<float> {
  using Stored = float;
  static bool read_text(float& out, TextReader& r) { return r.read_f32(out); }
  static bool read_value(float& out, Value&& v, std::string& error) {
    double d = 0.0;
    if (!float_from_value(v, "f32", d, error)) return false;
    out = static_cast<float>(d);
    return true;
  }
  static void write_text(const float& v, TextWriter& w) { w.f32(v); }
  static Value to_value(const float& v) { return Value(static_cast<double>(v)); }
};

// A stored f64 or f32 whose writer turns NaN and infinities into null: null reads back as NaN, so
// a record the system wrote always reads back (`.null_as_nan()` on an f64 field, or on an f32 list,
// the way columns keep a row without a value). Otherwise it reads and refuses as the number does.
template <class F>
struct NullAsNan {};
using F64NullAsNan = NullAsNan<double>;
using F32NullAsNan = NullAsNan<float>;
template <class F>
struct Codec<NullAsNan<F>> {
  using Stored = F;
  static bool read_text(F& out, TextReader& r) {
    bool is_null = false;
    if (!r.read_null_if_present(is_null)) return false;
    if (is_null) {
      out = std::numeric_limits<F>::quiet_NaN();
      return true;
    }
    return Codec<F>::read_text(out, r);
  }
  static bool read_value(F& out, Value&& v, std::string& error) {
    if (v.is_null()) {
      out = std::numeric_limits<F>::quiet_NaN();
      return true;
    }
    return Codec<F>::read_value(out, std::move(v), error);
  }
  static void write_text(const F& v, TextWriter& w) { Codec<F>::write_text(v, w); }
  static Value to_value(const F& v) { return Codec<F>::to_value(v); }
};

template <>
struct Codec<std::string> {
  using Stored = std::string;
  static bool read_text(std::string& out, TextReader& r) { return r.read_string(out); }
  static bool read_value(std::string& out, Value&& v, std::string& error) {
    if (!v.is_string()) {
      error = invalid_type_text(v, "a string");
      return false;
    }
    out = std::move(v.as_string());
    return true;
  }
  static void write_text(const std::string& v, TextWriter& w) { w.string(v); }
  static Value to_value(const std::string& v) { return Value(v); }
};

// A free JSON value, kept unchanged.
template <>
struct Codec<Value> {
  using Stored = Value;
  static bool read_text(Value& out, TextReader& r) { return r.read_value(out); }
  static bool read_value(Value& out, Value&& v, std::string&) {
    out = std::move(v);
    out.unpack_all();
    return true;
  }
  static void write_text(const Value& v, TextWriter& w) { w.value(v); }
  static Value to_value(const Value& v) { return v; }
};

namespace detail {
// An optional's codec, for std::optional and Boxed alike: null (or nothing) reads as none.
template <class Tag, class S>
struct OptionalCodec {
  using Inner = Codec<Tag>;
  using Stored = S;
  static bool read_text(Stored& out, TextReader& r) {
    bool is_null = false;
    if (!r.read_null_if_present(is_null)) return false;
    if (is_null) {
      out.reset();
      return true;
    }
    out.emplace();
    return Inner::read_text(*out, r);
  }
  static bool read_value(Stored& out, Value&& v, std::string& error) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    out.emplace();
    return Inner::read_value(*out, std::move(v), error);
  }
  static void write_text(const Stored& v, TextWriter& w) {
    if (v) Inner::write_text(*v, w);
    else w.null();
  }
  static Value to_value(const Stored& v) { return v ? Inner::to_value(*v) : Value(); }
};
}  // namespace detail

template <class Tag>
struct Codec<std::optional<Tag>> : detail::OptionalCodec<Tag, std::optional<typename Codec<Tag>::Stored>> {};
template <class Tag>
struct Codec<Boxed<Tag>> : detail::OptionalCodec<Tag, Boxed<typename Codec<Tag>::Stored>> {};

template <NamedEnum E>
struct Codec<E> {
  using Stored = E;
  static constexpr auto kNames = json_names(E{});
  static bool read_text(E& out, TextReader& r) {
    std::size_t i = 0;
    if (!read_enum_text(kNames, i, r)) return false;
    out = static_cast<E>(i);
    return true;
  }
  static bool read_value(E& out, Value&& v, std::string& error) {
    std::size_t i = 0;
    if (!read_enum_value(kNames, i, std::move(v), error)) return false;
    out = static_cast<E>(i);
    return true;
  }
  static void write_text(const E& v, TextWriter& w) { w.string(kNames[static_cast<std::size_t>(v)]); }
  static Value to_value(const E& v) { return Value(kNames[static_cast<std::size_t>(v)]); }
};

template <DescribedRecord R>
struct Codec<R> {
  using Stored = R;
  // A present nested record is read fresh: the holder's default for it does not leak in. R() calls
  // the record's one constructor; R{} would spell out every member's initialiser again in place.
  static bool read_text(R& out, TextReader& r) {
    out = R();
    return read_record_text(R::json_record(), &out, r);
  }
  static bool read_value(R& out, Value&& v, std::string& error) {
    out = R();
    return read_record_value(R::json_record(), &out, std::move(v), error);
  }
  static void write_text(const R& v, TextWriter& w) { write_record_text(R::json_record(), &v, w); }
  static Value to_value(const R& v) { return record_to_value(R::json_record(), &v); }
};

// A field read from a parsed value by a named routine of its own (`Result<X> (*)(Value)` for the
// stored X), so the routine a record's Part names is the one that runs; text is read, and the field
// written and described, as Tag does.
template <class Tag, auto Reader>
struct ReadBy {};
template <class Tag, auto Reader>
struct Codec<ReadBy<Tag, Reader>> : Codec<Tag> {
  using Stored = typename Codec<Tag>::Stored;
  static_assert(std::is_same_v<decltype(Reader(std::declval<Value>())), Result<Stored>>,
                "the reader gives another type than the field stores");
  static bool read_value(Stored& out, Value&& v, std::string& error) {
    auto read = Reader(std::move(v));
    if (!read) {
      error = std::move(read).error();
      return false;
    }
    out = std::move(read).value();
    return true;
  }
};

// The shape of each codec type; a codec defined elsewhere reads as any JSON.
template <class Tag>
struct ShapeOf {
  static constexpr TypeShape value{TypeKind::any, "a JSON value", nullptr, 0, {}, nullptr};
};
template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct ShapeOf<T> {
  static constexpr TypeShape value{TypeKind::integer, detail::int_word<T>(), nullptr, 0, {}, nullptr};
};
template <>
struct ShapeOf<Usize> {
  static constexpr TypeShape value{TypeKind::integer, "usize", nullptr, 0, {}, nullptr};
};
template <>
struct ShapeOf<bool> {
  static constexpr TypeShape value{TypeKind::boolean, "boolean", nullptr, 0, {}, nullptr};
};
template <>
struct ShapeOf<double> {
  static constexpr TypeShape value{TypeKind::number, "f64", nullptr, 0, {}, nullptr};
};
template <>
struct ShapeOf<F64NullAsNan> {
  static constexpr TypeShape value{TypeKind::number, "f64 (null reads as NaN)", nullptr, 0, {}, nullptr};
};
template <>
struct ShapeOf<float> {
  static constexpr TypeShape value{TypeKind::number, "f32", nullptr, 0, {}, nullptr};
};
template <>
struct ShapeOf<std::string> {
  static constexpr TypeShape value{TypeKind::string, "string", nullptr, 0, {}, nullptr};
};
template <class Tag>
const TypeShape* shape_of() {
  return &ShapeOf<Tag>::value;
}
template <class Tag>
struct ShapeOf<std::optional<Tag>> {
  static constexpr TypeShape value{TypeKind::optional, "null or", &shape_of<Tag>, 0, {}, nullptr};
};
template <class Tag>
struct ShapeOf<Boxed<Tag>> : ShapeOf<std::optional<Tag>> {};
// Described as what it reads: null or an f32.
template <>
struct ShapeOf<F32NullAsNan> : ShapeOf<std::optional<float>> {};
template <class Tag>
struct ShapeOf<std::vector<Tag>> {
  static constexpr TypeShape value{TypeKind::array, "array", &shape_of<Tag>, 0, {}, nullptr};
};
template <class Tag, std::size_t N>
struct ShapeOf<AtMost<Tag, N>> {
  static constexpr TypeShape value{TypeKind::array, "array", &shape_of<Tag>, 0, {}, nullptr, N};
};
template <class Tag, std::size_t N>
struct ShapeOf<std::array<Tag, N>> {
  static constexpr TypeShape value{TypeKind::array, "array", &shape_of<Tag>, N, {}, nullptr};
};
template <class Tag>
struct ShapeOf<std::map<std::string, Tag>> {
  static constexpr TypeShape value{TypeKind::map, "object", &shape_of<Tag>, 0, {}, nullptr};
};
template <NamedEnum E>
struct ShapeOf<E> {
  static constexpr TypeShape value{TypeKind::enumeration, "string", nullptr, 0, Codec<E>::kNames, nullptr};
};
template <DescribedRecord R>
struct ShapeOf<R> {
  static constexpr TypeShape value{TypeKind::record, "object", nullptr, 0, {}, &R::json_record};
};
template <class Tag, auto Reader>
struct ShapeOf<ReadBy<Tag, Reader>> : ShapeOf<Tag> {};

namespace detail {
// The skip tests and reset of a type they do not apply to: one shared function each instead of
// one per field type.
inline bool never(const void*) { return false; }
inline void keep(void*) {}

template <class S>
constexpr bool (*absent_test())(const void*) {
  if constexpr (IsOptional<S>::value) return [](const void* f) { return !static_cast<const S*>(f)->has_value(); };
  else return &never;
}
template <class S>
constexpr bool (*empty_test())(const void*) {
  if constexpr (IsOptional<S>::value) {
    if constexpr (HasEmpty<typename S::value_type>) {
      return [](const void* f) {
        const S& s = *static_cast<const S*>(f);
        return !s || s->empty();
      };
    } else {
      return [](const void* f) { return !static_cast<const S*>(f)->has_value(); };
    }
  } else if constexpr (HasEmpty<S>) {
    return [](const void* f) { return static_cast<bool>(static_cast<const S*>(f)->empty()); };
  } else {
    return &never;
  }
}
template <class S>
constexpr bool (*false_test())(const void*) {
  if constexpr (std::is_same_v<S, bool>) return [](const void* f) { return !*static_cast<const bool*>(f); };
  else if constexpr (std::is_same_v<S, std::optional<bool>>) {
    return [](const void* f) { return !static_cast<const S*>(f)->value_or(false); };
  } else {
    return &never;
  }
}
template <class S>
constexpr void (*absent_setter())(void*) {
  if constexpr (IsOptional<S>::value) return [](void* f) { static_cast<S*>(f)->reset(); };
  else return &keep;
}
}  // namespace detail

// The erased operations of one field type.
template <class Tag>
const TypeCodec& codec_of() {
  using C = Codec<Tag>;
  using S = typename C::Stored;
  static constexpr TypeCodec codec{
      [](void* f, TextReader& r) { return C::read_text(*static_cast<S*>(f), r); },
      [](void* f, Value&& v, std::string& e) { return C::read_value(*static_cast<S*>(f), std::move(v), e); },
      [](const void* f, TextWriter& w) { C::write_text(*static_cast<const S*>(f), w); },
      [](const void* f) { return C::to_value(*static_cast<const S*>(f)); },
      detail::absent_test<S>(),
      detail::empty_test<S>(),
      detail::false_test<S>(),
      detail::absent_setter<S>(),
      &shape_of<Tag>,
  };
  return codec;
}

}  // namespace bw::json
