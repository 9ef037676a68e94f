// Record layer: each record is described once as a table of fields; that table drives reading from
// text and from a Value, and writing as text (compact or indented) and as a Value.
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
#include "brightwake/foundation/large_buffers.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/value.h"
#include "brightwake/json/writer.h"

namespace bw::json {

// ---- Refusal texts shared by the codecs -------------------------------------------------------

// What a refusal says was found: "null", "boolean `true`", "integer `3`", "floating point `3.0`",
// "string \"x\"", "sequence", "map".
std::string describe_found(const Value& value);
std::string describe_float(double value);
std::string invalid_type_text(const Value& found, std::string_view expected);
// "duplicate field `<key>`": a key given twice where each may be given once.
std::string duplicate_field_text(std::string_view key);
// "unknown variant `<text>`, expected " and the names as `choice_list` gives them.
std::string unknown_variant_text(std::span<const std::string_view> names, std::string_view text);
// "invalid length <n>, expected <expected>".
std::string invalid_length_text(std::size_t n, std::string_view expected);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string choice_list(std::span<const std::string_view> names);

// Host command content words three refusals its own way: a null found is "unit value", an array
// form longer than its record says "expected <N> elements in sequence", and a short one counts the
// elements given; every other reader says "null", "expected fewer elements in array" and counts
// up to the first missing required element. The host wording holds on this thread while a scope
// lives (the command reader opens one around the kind it reads, the maneuver window requests one
// around the common part they read from their held members).
class HostContentWording {
 public:
  HostContentWording();
  ~HostContentWording();
  HostContentWording(const HostContentWording&) = delete;
  HostContentWording& operator=(const HostContentWording&) = delete;

 private:
  bool outer_;
};

// ---- Type-erased field operations ---------------------------------------------------------------

// What a field type looks like in JSON, for a reader's description of its records: the kind,
// the refusals' word for it ("u32", "f64", "a string"...), and what it holds.
enum class TypeKind : std::uint8_t { boolean, integer, number, string, any, optional, array, map, enumeration, record };
class RecordSpec;
struct TypeShape {
  TypeKind kind = TypeKind::any;
  std::string_view word;
  // optional, array, map: the element's shape.
  const TypeShape* (*element)() = nullptr;
  // A fixed-length array: its length (0 for a list of any length).
  std::size_t length = 0;
  // An enumeration: its member strings.
  std::span<const std::string_view> names;
  // A described record: its field table.
  const RecordSpec& (*record)() = nullptr;
  // A list: the most elements it is read with (0 for no bound).
  std::size_t at_most = 0;
};

// The four operations (and the skip tests) of one field type, on a pointer to the field's storage.
struct TypeCodec {
  bool (*read_text)(void* field, TextReader& reader);
  bool (*read_value)(void* field, Value&& value, std::string& error);
  void (*write_text)(const void* field, TextWriter& writer);
  Value (*to_value)(const void* field);
  bool (*is_absent)(const void* field);
  bool (*is_empty)(const void* field);
  bool (*is_false)(const void* field);
  void (*set_absent)(void* field);
  const TypeShape* (*shape)();
};

// required: a missing key or element is refused. optional (std::optional members): a missing key
// gives no value, but the array form still needs the element. defaulted: a missing key or trailing
// element keeps the value the record's default constructor gave.
enum class Presence : std::uint8_t { required, optional, defaulted };
enum class WriteRule : std::uint8_t { always, omit_when_absent, omit_when_empty, omit_when_false, omit_when };

struct Field {
  std::string_view key;
  std::vector<std::string_view> aliases;
  std::size_t offset = 0;
  const TypeCodec* codec = nullptr;
  Presence presence = Presence::required;
  WriteRule write = WriteRule::always;
  // Record-specific skip rule (omit_when), called with the whole record.
  bool (*omit)(const void* record) = nullptr;
  // The default-constructed record the field belongs to: its member at `offset` is the default.
  const void* prototype = nullptr;
  // The strings a check after reading accepts for a free string field: the list that check uses,
  // kept here so a description of the record names them.
  std::span<const std::string_view> choices;
  // Where the record `omit` reads begins within the record written (past zero for a field an
  // embedded record brought).
  std::size_t omit_base = 0;
  // An embedding row (`embed`): the embedded record's table, the keys of it taken here (all when
  // empty) and wire names per use. The record's table puts the fields in the row's place.
  const RecordSpec& (*embedded)() = nullptr;
  std::vector<std::string_view> embedded_keys;
  std::vector<std::pair<std::string_view, std::string_view>> renamed;
};

// The field's value in a default-constructed record, as JSON.
Value field_default(const Field& field);

// A record's name, its fields in declaration order, and the key lookup built from them.
class RecordSpec {
 public:
  // Field count bound of the reader's seen-set.
  static constexpr std::size_t kMaxFields = 512;

  RecordSpec(std::string_view name, std::vector<Field> fields);
  // The record refuses keys it does not know ("unknown field").
  RecordSpec&& deny_unknown_keys() && {
    deny_unknown_ = true;
    return std::move(*this);
  }

  // Values skipped under unknown keys count against the nesting budget, from the start of this
  // record to the end of its document (analysis requests bound every level of their text).
  RecordSpec&& count_skipped_nesting() && {
    count_skipped_nesting_ = true;
    return std::move(*this);
  }

  // Values skipped under unknown keys are held to what a read value must be (numbers in range, no
  // trailing comma, whole escapes), from the start of this record to the end of its document.
  RecordSpec&& check_skipped_values() && {
    check_skipped_values_ = true;
    return std::move(*this);
  }

  // Within this record (the nested ones included) the text -0 is the float -0.0, which an integer
  // field refuses: the window request readers classify it so. Elsewhere it is the integer 0.
  RecordSpec&& minus_zero_as_float() && {
    minus_zero_as_float_ = true;
    return std::move(*this);
  }

  // Within this record (the nested ones included) an integer beyond 64 bits is an integer that
  // every integer field refuses by value, not a float refused by type: the analysis request and
  // host application readers classify it so. Elsewhere it is a float.
  RecordSpec&& wide_integers_as_integers() && {
    wide_integers_as_integers_ = true;
    return std::move(*this);
  }

  // The array form needs an element for every field, defaulted ones too: a short array is refused
  // with the number of elements given.
  RecordSpec&& every_element_required() && {
    every_element_required_ = true;
    return std::move(*this);
  }

  std::string_view name() const { return name_; }
  const std::vector<Field>& fields() const { return fields_; }
  // A field whose element an array form may leave out.
  bool may_leave_out(const Field& field) const {
    return field.presence == Presence::defaulted && !every_element_required_;
  }
  bool reads_minus_zero_as_float() const { return minus_zero_as_float_; }
  bool reads_wide_integers_as_integers() const { return wide_integers_as_integers_; }
  bool denies_unknown_keys() const { return deny_unknown_; }
  bool counts_skipped_nesting() const { return count_skipped_nesting_; }
  bool checks_skipped_values() const { return check_skipped_values_; }
  // "struct Name" and "struct Name with N elements".
  const std::string& expected() const { return expected_; }
  const std::string& expected_length() const { return expected_length_; }
  const std::string& key_list() const { return key_list_; }
  // Field index of a key (main key or alias), -1 when unknown. Tried first: `hint`, then the field
  // whose key follows that of field `last` (the member before; the field count before the first).
  int find(std::string_view key, std::size_t hint, std::size_t last = std::size_t(-1)) const;
  // A member name's position in declaration order, or the field count for a name that is no member.
  std::size_t position_of(std::string_view key) const {
    const int at = find(key, 0);
    return at < 0 ? fields_.size() : static_cast<std::size_t>(at);
  }

 private:
  struct KeyEntry {
    std::string_view key;
    int field;
  };
  std::string_view name_;
  std::vector<Field> fields_;
  std::vector<KeyEntry> lookup_;  // by length, then bytes
  // By field, the field whose key comes next in byte order; at the field count, the first.
  std::vector<std::size_t> next_by_key_;
  std::string expected_;
  std::string expected_length_;
  std::string key_list_;
  bool deny_unknown_ = false;
  bool count_skipped_nesting_ = false;
  bool check_skipped_values_ = false;
  bool minus_zero_as_float_ = false;
  bool wide_integers_as_integers_ = false;
  bool every_element_required_ = false;
};

// The record algorithms, shared by every record; `record` points at a freshly built record.
bool read_record_text(const RecordSpec& record_spec, void* record, TextReader& reader);
bool read_record_value(const RecordSpec& record_spec, void* record, Value&& value, std::string& error);
void write_record_text(const RecordSpec& record_spec, const void* record, TextWriter& writer);
Value record_to_value(const RecordSpec& record_spec, const void* record);

// Enumerations: index of the member in declaration order. In the object form a member value other
// than null is an invalid type ("expected unit"), or, for a reader that refuses every value but a
// name and its null-valued object alike, "expected value".
enum class NonNullMember : std::uint8_t { invalid_type, expected_value };
bool read_enum_text(std::span<const std::string_view> names, std::size_t& index, TextReader& reader,
                    NonNullMember non_null = NonNullMember::invalid_type);
bool read_enum_value(std::span<const std::string_view> names, std::size_t& index, Value&& value,
                     std::string& error);

// Integers and floats from a parsed value.
bool unsigned_from_value(const Value& v, std::uint64_t max, std::string_view word, std::uint64_t& out,
                         std::string& error);
bool signed_from_value(const Value& v, std::int64_t min, std::int64_t max, std::string_view word,
                       std::int64_t& out, std::string& error);
bool float_from_value(const Value& v, std::string_view word, double& out, std::string& error);

// ---- Codecs per C++ type ------------------------------------------------------------------------

// A record type: a struct with `static const bw::json::RecordSpec& json_record();`.
template <class R>
concept DescribedRecord = requires {
  { R::json_record() } -> std::same_as<const RecordSpec&>;
};

// An enumeration type: a constexpr `json_names(E)` found by argument lookup, returning the member
// strings in declaration order (member values 0..n-1).
template <class E>
concept NamedEnum = std::is_enum_v<E> && requires { json_names(E{}); };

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

namespace detail {
// The elements a list reads a run of numbers at a time, by their float type: those read by
// read_f32 or read_f64, alone or after a null.
template <class Tag>
struct NumberRun {
  using type = void;
};
template <>
struct NumberRun<float> {
  using type = float;
};
template <>
struct NumberRun<double> {
  using type = double;
};
template <>
struct NumberRun<F32NullAsNan> {
  using type = float;
};
template <class F>
struct NumberRun<std::optional<F>> {
  using type = std::conditional_t<std::is_same_v<F, float> || std::is_same_v<F, double>, F, void>;
};

// The integer elements a list reads a run at a time: those whose every value an int64 holds
// (bytes have runs of their own).
template <class Tag>
inline constexpr bool kIntegerRun = std::is_integral_v<Tag> && !std::is_same_v<Tag, bool> &&
                                    !std::is_same_v<Tag, char> && !std::is_same_v<Tag, std::uint8_t> &&
                                    (std::is_signed_v<Tag> || sizeof(Tag) < sizeof(std::int64_t));

// A list's codec; a list of more than `Limit` elements is refused as it is read, before its surplus
// elements are built (the rest is only checked, to name its length).
template <class Tag, std::size_t Limit>
struct ListCodec {
  using Inner = Codec<Tag>;
  using Elem = typename Inner::Stored;
  using Stored = std::vector<Elem>;
  // Up-front room for at most this many bytes of elements; the list grows beyond it as it reads.
  static constexpr std::size_t kReserveBytes = 1 << 20;
  // The room taken before reading a parsed array of `n` elements: never more than kReserveBytes.
  static constexpr std::size_t initial_room(std::size_t n) { return std::min(n, kReserveBytes / sizeof(Elem)); }
  // Number types that hold every integer 0..255 take a packed byte array as it is.
  static constexpr bool kFromPackedBytes = std::is_arithmetic_v<Elem> && !std::is_same_v<Elem, bool> &&
                                           (sizeof(Elem) > 1 || std::is_same_v<Elem, std::uint8_t>);
  static constexpr bool kBounded = Limit != std::numeric_limits<std::size_t>::max();
  static std::string too_long(std::size_t n) {
    return invalid_length_text(n, "a sequence of at most " + std::to_string(Limit) + " elements");
  }
  // The float type a run of elements is read as (see TextReader::take_f32_run), or void.
  using RunNumber = typename NumberRun<Tag>::type;

  static bool read_text(Stored& out, TextReader& r) {
    out.clear();
    if (!r.begin_array("a sequence")) return false;
    // A long list of records is read in parts side by side first; the loop below takes over each
    // part's elements where it reaches the element that part began at (see read_parts).
    std::vector<Part> parts;
    if constexpr (DescribedRecord<Elem>) parts = read_parts(r);
    // The rules the parts were read under.
    const TextReader::Rules rules = r.rules();
    std::size_t next_part = 0;
    bool first = true, has = false;
    for (;;) {
      if (!r.next_element(first, has)) return false;
      if (!has) break;
      if constexpr (kBounded) {
        if (out.size() == Limit) return refuse_surplus(r, first);
      }
      if constexpr (DescribedRecord<Elem>) {
        if (!parts.empty() && take_part(out, r, rules, parts, next_part)) continue;
      }
      // Byte lists are taken a run of plain elements at a time; any other element reads as usual.
      if constexpr (std::is_same_v<Elem, std::uint8_t> && !kBounded) {
        if (r.take_byte_run(out)) continue;
      }
      // So are lists of floats: a column write's values.
      if constexpr (!std::is_void_v<RunNumber> || kIntegerRun<Tag>) {
        if (take_number_run(out, r)) continue;
      }
      out.emplace_back();
      if (!Inner::read_text(out.back(), r)) return false;
    }
    return r.end_array();
  }
  static bool read_value(Stored& out, Value&& v, std::string& error) {
    if (!v.is_array()) {
      error = invalid_type_text(v, "a sequence");
      return false;
    }
    if constexpr (kFromPackedBytes) {
      if (std::vector<std::uint8_t>* bytes = v.packed_bytes()) {
        if (kBounded && bytes->size() > Limit) {
          error = too_long(bytes->size());
          return false;
        }
        if constexpr (std::is_same_v<Elem, std::uint8_t>) out = std::move(*bytes);
        else out.assign(bytes->begin(), bytes->end());
        return true;
      }
    }
    Array& a = v.as_array();
    if (kBounded && a.size() > Limit) {
      error = too_long(a.size());
      return false;
    }
    out.clear();
    out.reserve(initial_room(a.size()));
    for (Value& e : a) {
      out.emplace_back();
      // Each element's tree is given back once read: the list is never held as a tree beside its records.
      Value taken = std::move(e);
      if (!Inner::read_value(out.back(), std::move(taken), error)) return false;
    }
    return true;
  }
  static void write_text(const Stored& v, TextWriter& w) {
    if constexpr (std::is_arithmetic_v<Elem> && !std::is_same_v<Elem, bool> && !std::is_same_v<Elem, char> &&
                  !std::is_same_v<Elem, std::int8_t> && !std::is_same_v<Elem, std::int16_t>) {
      w.numbers(std::span<const Elem>(v.data(), v.size()));
    } else if constexpr (std::is_same_v<Tag, std::string>) {
      w.strings(v);
    } else {
      w.begin_array();
      w.elements(v.size(), [&v](std::size_t i, TextWriter& out) { Inner::write_text(v[i], out); });
      w.end_array();
    }
  }
  static Value to_value(const Stored& v) {
    Array a;
    a.reserve(v.size());
    for (const Elem& e : v) a.push_back(Inner::to_value(e));
    return Value(std::move(a));
  }

 private:
  // Lists of records from this much text on are read in parts of at least this much each.
  static constexpr std::size_t kPartText = std::size_t{2} << 20;
  static constexpr std::size_t kMostParts = 8;

  // A stretch of the list read on its own: from `start` (where an element seems to begin), element
  // after element, up to the comma before the next part's start, the list's end or a refusal.
  struct Part {
    std::size_t start = 0;
    TextReader reader;
    Stored elements;
    bool read = false;
  };

  // At the list's first element: when the text is long, parts from there and from the places
  // further on where an element seems to begin, each read on the executor under the reader's
  // rules at the list's start. Whether a part began at an element is told only when the list's own
  // reading reaches it (take_part); a part that did not is never taken. One list of a document is
  // read so (the first long one): the lists inside its elements, or after it, are read in one pass,
  // so no stretch of text is read in parts more than once.
  static std::vector<Part> read_parts(TextReader& r) {
    std::vector<Part> parts;
    if (r.peek_token() != '{' || r.executor().width() < 2) return parts;
    const std::size_t start = r.position();
    const std::size_t count = parts_worth(r.executor(), (r.text().size() - start) / kPartText, kMostParts);
    if (count < 2 || !r.claim_parts()) return parts;
    std::vector<std::size_t> starts = r.part_starts(count);
    if (starts.empty()) return parts;
    starts.insert(starts.begin(), start);
    parts.reserve(starts.size());
    for (std::size_t at : starts) parts.push_back(Part{at, r.part_reader(at), {}, false});
    const std::string_view text = r.text();
    // Elements the parts have read in all: past a bounded list's limit the list is refused anyway, so
    // the parts stop (a part left unread is read in order, up to the limit, and the rest skipped).
    std::atomic<std::size_t> read_in_parts{0};
    run_parts(r.executor(), parts.size(), [&](std::size_t k) {
      Part& part = parts[k];
      TextReader& reader = part.reader;
      // The comma before the next part's start.
      std::size_t stop = text.size();
      if (k + 1 < parts.size()) {
        stop = parts[k + 1].start;
        while (text[stop - 1] != ',') --stop;
        --stop;
      }
      bool first_element = true, has_element = false;
      for (;;) {
        if (!first_element && reader.peek_token() == ',' && reader.position() >= stop) break;
        if (!reader.next_element(first_element, has_element)) return;
        if (!has_element) break;
        if constexpr (kBounded) {
          if (read_in_parts.fetch_add(1, std::memory_order_relaxed) >= Limit) return;
        }
        if (!Inner::read_text(part.elements.emplace_back(), reader)) return;
      }
      part.read = true;
    });
    return parts;
  }

  // At an element's start: takes the elements of the part read from here when one was, under the
  // rules it was read with, and moves the reader past them.
  static bool take_part(Stored& out, TextReader& r, const TextReader::Rules& rules, std::vector<Part>& parts,
                        std::size_t& next_part) {
    while (next_part < parts.size() && parts[next_part].start < r.position()) ++next_part;
    if (next_part == parts.size() || parts[next_part].start != r.position()) return false;
    Part& part = parts[next_part++];
    if (!part.read || part.elements.empty() || r.rules() != rules) return false;
    if (kBounded && out.size() + part.elements.size() > Limit) return false;
    if (out.empty()) out = std::move(part.elements);
    else out.insert(out.end(), std::make_move_iterator(part.elements.begin()),
                    std::make_move_iterator(part.elements.end()));
    Stored().swap(part.elements);
    r.take_up(part.reader);
    return true;
  }

  // A run of numbers from the element at the reader's position on, within the list's bound.
  static bool take_number_run(Stored& out, TextReader& r) {
    constexpr std::size_t kBlock = 512;
    // Room for the whole list at once: no regrowing copies of a long column, its fresh pages taken
    // in one call.
    if (out.empty()) {
      out.reserve(kBounded ? std::min(Limit, r.elements_before_close()) : r.elements_before_close());
      prefault_for_writing(out.data(), out.capacity() * sizeof(Elem));
    }
    const std::size_t room = kBounded ? std::min(kBlock, Limit - out.size()) : kBlock;
    std::size_t n = 0;
    if constexpr (kIntegerRun<Tag>) {
      std::int64_t block[kBlock];
      n = r.take_integer_run(std::span<std::int64_t>(block, room), std::numeric_limits<Tag>::min(),
                             static_cast<std::int64_t>(std::numeric_limits<Tag>::max()));
      const std::size_t at = out.size();
      out.resize(at + n);
      Tag* const taken = out.data() + at;
      for (std::size_t i = 0; i < n; ++i) taken[i] = static_cast<Tag>(block[i]);
    } else {
      RunNumber block[kBlock];
      if constexpr (std::is_same_v<RunNumber, float>) n = r.take_f32_run(std::span<float>(block, room));
      else n = r.take_f64_run(std::span<double>(block, room));
      out.insert(out.end(), block, block + n);
    }
    return n != 0;
  }
  // At the element past the limit: the rest is checked without being kept, and the list refused
  // with its whole length.
  static bool refuse_surplus(TextReader& r, bool first) {
    std::size_t n = Limit + 1;
    if (!r.skip_value() || !r.skip_rest_of_array(n, first)) return false;
    return r.fail_here(too_long(n));
  }
};
}  // namespace detail

template <class Tag>
struct Codec<std::vector<Tag>> : detail::ListCodec<Tag, std::numeric_limits<std::size_t>::max()> {};

// A list of at most N elements, where a longer one can only be hostile: it is refused before its
// surplus is built. Stored as a std::vector; `field(...).at_most<N>()` reads a field through it.
template <class Tag, std::size_t N>
struct AtMost {};
template <class Tag, std::size_t N>
struct Codec<AtMost<Tag, N>> : detail::ListCodec<Tag, N> {};

// A fixed-length array: fewer elements refuse with "an array of length N", a surplus element in
// text is trailing characters.
template <class Tag, std::size_t N>
struct Codec<std::array<Tag, N>> {
  using Inner = Codec<Tag>;
  using Elem = typename Inner::Stored;
  using Stored = std::array<Elem, N>;
  static std::string expected() { return "an array of length " + std::to_string(N); }

  static bool read_text(Stored& out, TextReader& r) {
    if (!r.begin_array("a sequence")) return false;
    bool first = true, has = false;
    for (std::size_t i = 0; i < N; ++i) {
      if (!r.next_element(first, has)) return false;
      if (!has) {
        if (!r.end_array()) return false;
        return r.fail_here("invalid length " + std::to_string(i) + ", expected " + expected());
      }
      if (!Inner::read_text(out[i], r)) return false;
    }
    return r.end_array();
  }
  static bool read_value(Stored& out, Value&& v, std::string& error) {
    if (!v.is_array()) {
      error = invalid_type_text(v, "a sequence");
      return false;
    }
    Array& a = v.as_array();
    for (std::size_t i = 0; i < N; ++i) {
      if (i >= a.size()) {
        error = "invalid length " + std::to_string(i) + ", expected " + expected();
        return false;
      }
      if (!Inner::read_value(out[i], std::move(a[i]), error)) return false;
    }
    if (a.size() > N) {
      error = "invalid length " + std::to_string(a.size()) + ", expected fewer elements in array";
      return false;
    }
    return true;
  }
  static void write_text(const Stored& v, TextWriter& w) {
    w.begin_array();
    for (const Elem& e : v) {
      w.element();
      Inner::write_text(e, w);
    }
    w.end_array();
  }
  static Value to_value(const Stored& v) {
    Array a;
    a.reserve(N);
    for (const Elem& e : v) a.push_back(Inner::to_value(e));
    return Value(std::move(a));
  }
};

// A map from text: a repeated key in text replaces the earlier value; std::map keeps byte order.
template <class Tag>
struct Codec<std::map<std::string, Tag>> {
  using Inner = Codec<Tag>;
  using Elem = typename Inner::Stored;
  using Stored = std::map<std::string, Elem>;

  static bool read_text(Stored& out, TextReader& r) {
    out.clear();
    if (!r.begin_object("a map")) return false;
    bool first = true, has = false;
    std::string_view key;
    for (;;) {
      if (!r.next_key(first, has, key)) return false;
      if (!has) break;
      std::string k(key);
      if (!r.member_colon()) return false;
      Elem e{};
      if (!Inner::read_text(e, r)) return false;
      out.insert_or_assign(std::move(k), std::move(e));
    }
    return r.end_object();
  }
  static bool read_value(Stored& out, Value&& v, std::string& error) {
    if (!v.is_object()) {
      error = invalid_type_text(v, "a map");
      return false;
    }
    out.clear();
    // Every value is read, in document order; of a key given twice the last value stays.
    for (Member& m : v.document_members()) {
      Elem e{};
      if (!Inner::read_value(e, std::move(m.value), error)) return false;
      out.insert_or_assign(out.end(), std::move(m.key), std::move(e));
    }
    return true;
  }
  static void write_text(const Stored& v, TextWriter& w) {
    w.begin_object();
    for (const auto& [k, e] : v) {
      w.key(k);
      Inner::write_text(e, w);
    }
    w.end_object();
  }
  static Value to_value(const Stored& v) {
    Object o;
    o.reserve(v.size());
    for (const auto& [k, e] : v) o.push_back_sorted(k, Inner::to_value(e));
    return Value(std::move(o));
  }
};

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

// ---- Describing a record ------------------------------------------------------------------------

namespace detail {
template <class R>
const R& prototype() {
  static const R r = R();
  return r;
}
template <class R, class T>
std::size_t offset_of(T R::*member) {
  const R& p = prototype<R>();
  return static_cast<std::size_t>(reinterpret_cast<const char*>(&(p.*member)) -
                                  reinterpret_cast<const char*>(&p));
}
template <class T>
struct AsUsize {
  using type = T;
};
template <>
struct AsUsize<std::uint64_t> {
  using type = Usize;
};
template <class T>
struct AsUsize<std::optional<T>> {
  using type = std::optional<typename AsUsize<T>::type>;
};
template <class T>
struct AsUsize<std::vector<T>> {
  using type = std::vector<typename AsUsize<T>::type>;
};
template <class ListTag>
struct ListElementTag;
template <class Tag>
struct ListElementTag<std::vector<Tag>> {
  using type = Tag;
};
}  // namespace detail

namespace detail {
// The tag reading a field through `Reader`: the whole field when the reader gives what it stores,
// else each element of an optional or a list.
template <class Tag, auto Reader,
          bool Whole = std::is_same_v<decltype(Reader(std::declval<Value>())), Result<typename Codec<Tag>::Stored>>>
struct WithReader {
  using type = ReadBy<Tag, Reader>;
};
template <class Tag, auto Reader>
struct WithReader<std::optional<Tag>, Reader, false> {
  using type = std::optional<typename WithReader<Tag, Reader>::type>;
};
template <class Tag, auto Reader>
struct WithReader<Boxed<Tag>, Reader, false> {
  using type = Boxed<typename WithReader<Tag, Reader>::type>;
};
template <class Tag, auto Reader>
struct WithReader<std::vector<Tag>, Reader, false> {
  using type = std::vector<typename WithReader<Tag, Reader>::type>;
};
}  // namespace detail

namespace detail {
// The record type a whole-record predicate takes (`[](const R& r) { ... }`).
template <class Method>
struct PredicateRecord;
template <class C, class Ret, class R>
struct PredicateRecord<Ret (C::*)(const R&) const> {
  using type = R;
};
}  // namespace detail

// The modifiers of a field-table row. They are not templates, so a record's table compiles to
// calls into the same few functions whatever its field types.
class FieldRow {
 public:
  // A missing key, or a left-out trailing array element, keeps the record's default value.
  FieldRow&& defaulted() && {
    f_.presence = Presence::defaulted;
    return std::move(*this);
  }
  // A further key accepted for this field on reading (refusals name the main key).
  FieldRow&& alias(std::string_view key) && {
    f_.aliases.push_back(key);
    return std::move(*this);
  }
  // The values the request's check accepts (the same constant list the check reads).
  FieldRow&& one_of(std::span<const std::string_view> choices) && {
    f_.choices = choices;
    return std::move(*this);
  }
  // Skip rules of the writers; without one, an absent optional value is written as null.
  FieldRow&& omit_when_absent() && { return with_write(WriteRule::omit_when_absent); }
  FieldRow&& omit_when_empty() && { return with_write(WriteRule::omit_when_empty); }
  FieldRow&& omit_when_false() && { return with_write(WriteRule::omit_when_false); }
  // Any other skip condition, on the whole record: .omit_when<[](const R& r) { return ...; }>()
  template <auto Predicate>
  FieldRow&& omit_when() && {
    using R = typename detail::PredicateRecord<decltype(&decltype(Predicate)::operator())>::type;
    f_.write = WriteRule::omit_when;
    f_.omit = [](const void* record) { return static_cast<bool>(Predicate(*static_cast<const R*>(record))); };
    return std::move(*this);
  }

  operator Field() && { return std::move(f_); }

 protected:
  FieldRow(std::string_view key, std::size_t offset, const TypeCodec* codec, Presence presence, const void* prototype) {
    f_.prototype = prototype;
    f_.key = key;
    f_.offset = offset;
    f_.codec = codec;
    f_.presence = presence;
  }
  void retag(const TypeCodec* codec) { f_.codec = codec; }

 private:
  FieldRow&& with_write(WriteRule rule) {
    f_.write = rule;
    return std::move(*this);
  }

  Field f_;
};

// One row of a record's field table; chain the modifiers, e.g.
//   field("startIndex", &Leg::start_index).alias("startIdx").defaulted()
// `usize()` and `null_as_nan()`, which change how the value is read, come first in the chain.
template <class R, class T, class Tag = T>
class FieldDef : public FieldRow {
 public:
  static_assert(std::is_same_v<typename Codec<Tag>::Stored, T>, "field type has no JSON codec");

  FieldDef(std::string_view key, T R::*member)
      : FieldRow(key, detail::offset_of(member), &codec_of<Tag>(),
                 detail::IsOptional<T>::value ? Presence::optional : Presence::required, &detail::prototype<R>()) {}

  // Unsigned 64-bit counts whose refusals name "usize".
  FieldDef<R, T, typename detail::AsUsize<T>::type> usize() && {
    return FieldDef<R, T, typename detail::AsUsize<T>::type>(std::move(*this));
  }

  // A list refused beyond N elements (a bound on hostile input, see AtMost).
  template <std::size_t N, class List = Tag>
  FieldDef<R, T, AtMost<typename detail::ListElementTag<List>::type, N>> at_most() && {
    return FieldDef<R, T, AtMost<typename detail::ListElementTag<List>::type, N>>(std::move(*this));
  }

  // Read from a parsed value by `Reader` (`Result<X> (*)(Value)`): the field's value, or each
  // element of an optional or list field; text is read as before.
  template <auto Reader>
  FieldDef<R, T, typename detail::WithReader<Tag, Reader>::type> read_value_by() && {
    return FieldDef<R, T, typename detail::WithReader<Tag, Reader>::type>(std::move(*this));
  }

  // A required f64, or each element of an f32 list, that reads null (what the writers make of NaN)
  // as NaN.
  auto null_as_nan() && {
    static_assert(std::is_same_v<T, double> || std::is_same_v<T, std::vector<float>>,
                  "null_as_nan is for f64 fields and f32 lists");
    using NanTag = std::conditional_t<std::is_same_v<T, double>, F64NullAsNan, std::vector<F32NullAsNan>>;
    return FieldDef<R, T, NanTag>(std::move(*this));
  }

 private:
  template <class R2, class T2, class Tag2>
  friend class FieldDef;
  // The same row read through another codec of the same stored type.
  explicit FieldDef(FieldRow&& row) : FieldRow(std::move(row)) { retag(&codec_of<Tag>()); }
};

template <class R, class T>
FieldDef<R, T> field(std::string_view key, T R::*member) {
  return FieldDef<R, T>(key, member);
}

// A row that stands for the fields of a described record R derives from: they are read and
// written as members of R, in this row's place and in their own table's order, under the same
// rules as fields written out by hand (defaults come from R's default constructor). Several
// rows may each take part of the same record, e.g.
//   embed<R, WindowAnswer>().only({"contractName", "contractVersion"}).rename("a", "b")
class EmbedRow {
 public:
  // Only these keys of the embedded record, in the embedded table's order.
  EmbedRow&& only(std::initializer_list<std::string_view> keys) && {
    f_.embedded_keys.assign(keys.begin(), keys.end());
    return std::move(*this);
  }
  template <std::size_t N>
  EmbedRow&& only(const std::array<std::string_view, N>& keys) && {
    f_.embedded_keys.assign(keys.begin(), keys.end());
    return std::move(*this);
  }
  // The embedded field `key` goes by `wire_key` in this record.
  EmbedRow&& rename(std::string_view key, std::string_view wire_key) && {
    f_.renamed.emplace_back(key, wire_key);
    return std::move(*this);
  }

  operator Field() && { return std::move(f_); }

 private:
  template <class R, DescribedRecord E>
    requires std::derived_from<R, E>
  friend EmbedRow embed();
  EmbedRow(std::size_t offset, const RecordSpec& (*embedded)(), const void* prototype) {
    f_.offset = offset;
    f_.embedded = embedded;
    f_.prototype = prototype;
  }

  Field f_;
};

template <class R, DescribedRecord E>
  requires std::derived_from<R, E>
EmbedRow embed() {
  const R& p = detail::prototype<R>();
  const auto offset = static_cast<std::size_t>(reinterpret_cast<const char*>(static_cast<const E*>(&p)) -
                                               reinterpret_cast<const char*>(&p));
  return EmbedRow(offset, &E::json_record, &p);
}

// ---- Reading and writing ------------------------------------------------------------------------

// Reads one whole document of type T (a record, a list, ...): only whitespace may follow it.
// Refusals end with " at line L column C". `byte_arrays` says how any-JSON fields keep byte arrays
// (packed ones read in parts on `executor`).
template <class T>
Result<T> read_contract_from_text(std::string_view text, ByteArrays byte_arrays = ByteArrays::as_values,
                                  Executor& executor = sequential_executor()) {
  TextReader reader(text, byte_arrays, executor);
  T out = T();
  if (!Codec<T>::read_text(out, reader) || !reader.finish()) return fail(reader.error_text());
  return out;
}

// Reads T from a parsed value, taken over; refusals carry no position. T may be a codec tag
// (`std::vector<ReadBy<...>>`): the result is what it stores.
template <class T>
Result<typename Codec<T>::Stored> read_contract_from_value(Value value) {
  using Stored = typename Codec<T>::Stored;
  Stored out = Stored();
  std::string error;
  if (!Codec<T>::read_value(out, std::move(value), error)) return fail(std::move(error));
  return out;
}

// The entry of a record read from a parsed value: an object goes to the record's object reader, an
// array is read by position and any other kind is refused with "struct <Name>".
template <DescribedRecord R, Result<R> (*ObjectReader)(Value)>
Result<R> record_from_value(Value value) {
  if (value.is_object()) return ObjectReader(std::move(value));
  return read_contract_from_value<R>(std::move(value));
}

// The object form of a record read from a parsed value; anything but an object is refused with
// "struct <Name>".
template <DescribedRecord R>
Result<R> record_from_value_object(Value object) {
  if (!object.is_object()) return fail(invalid_type_text(object, R::json_record().expected()));
  return read_contract_from_value<R>(std::move(object));
}

// A map from string to string read from one parsed object: every member value must be a string.
Result<std::map<std::string, std::string>> string_map_from_value_object(Value object);

// Reads T at the reader's position, within a larger document.
template <class T>
bool read_contract(T& out, TextReader& reader) {
  return Codec<T>::read_text(out, reader);
}

template <class T>
void write_contract(const T& value, TextWriter& writer) {
  Codec<T>::write_text(value, writer);
}

template <class T>
void write_contract_compact(const T& value, std::string& out) {
  TextWriter w(out);
  Codec<T>::write_text(value, w);
}

// Compact text handed to `sink` a piece at a time; long byte lists are formatted in parts on `executor`.
template <class T>
void write_contract_compact(const T& value, TextSink& sink, Executor& executor = sequential_executor()) {
  std::string piece;
  piece.reserve(2 * TextWriter::kPieceBytes);
  TextWriter w(piece, sink, executor);
  Codec<T>::write_text(value, w);
  w.finish();
}

template <class T>
std::string write_contract_compact(const T& value) {
  std::string out;
  out.reserve(128);
  write_contract_compact(value, out);
  return out;
}

template <class T>
std::string write_contract_pretty(const T& value) {
  std::string out;
  out.reserve(128);
  TextWriter w(out, true);
  Codec<T>::write_text(value, w);
  return out;
}

// The record as a Value: object members in key order.
template <class T>
Value contract_to_value(const T& value) {
  return Codec<T>::to_value(value);
}

// The record as a Value that writes its members in the record's own order: its compact text, for a
// record placed inside another before it is written (contract_to_value would sort its keys).
template <class T>
Value contract_to_value_in_order(const T& value) {
  return Value(CompactText{write_contract_compact(value)});
}

}  // namespace bw::json
