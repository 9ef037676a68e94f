// Record layer: each record is described once as a table of fields; that table drives reading from
// text and from a Value, and writing as text (compact or indented) and as a Value.
// The descriptions, the codecs and the list walks have headers of their own; this one gives the
// field-table rows and the entry points.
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
#include "brightwake/json/record_list_codecs.h"

namespace bw::json {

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
