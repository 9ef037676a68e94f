// Record layer, its descriptions: a record's field table (names, presence, write rules, the erased
// operations of each field's type) and the refusal texts every reader shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

}  // namespace bw::json
