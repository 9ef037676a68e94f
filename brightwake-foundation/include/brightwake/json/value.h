// The one JSON value type: three distinct number kinds, objects kept in ascending byte order of keys.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace bw::json {

class Value;

// Kinds in the order the variant holds them.
enum class Kind : std::uint8_t { null, boolean, unsigned_integer, signed_integer, floating, string, array, object };

using Array = std::vector<Value>;

// An array of integers 0..255 held as one byte each: how the argument reader keeps the byte lists
// that carry whole logs. It reads as an array; it is unpacked into Values when its elements are
// asked for one by one.
struct PackedBytes {
  std::vector<std::uint8_t> bytes;
  bool operator==(const PackedBytes& other) const = default;
};

// An array or object already written as compact text by the JSON writer: how a reader hands over a
// large document built in one pass (no tree). It reads as the value it holds and is parsed in place
// when its contents are asked for; writers copy the text as it is.
struct CompactText {
  std::string text;
  bool operator==(const CompactText& other) const = default;
};

struct Member;

// Members sorted by key bytes (unsigned compare, prefix first); inserting a present key replaces its value.
class Object {
 public:
  // Special members are defined after Member is complete (the three types refer to each other).
  Object();
  Object(const Object& other);
  Object(Object&& other) noexcept;
  Object& operator=(const Object& other);
  Object& operator=(Object&& other) noexcept;
  ~Object();

  Value* find(std::string_view key);
  const Value* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Inserts or replaces; returns the stored value.
  Value& insert(std::string key, Value value);
  // Appends a member whose key sorts after every present key (fast path for readers of sorted input).
  // Falls back to insert when it does not.
  Value& push_back_sorted(std::string key, Value value);
  bool erase(std::string_view key);
  // Builds an object from members in any order; of repeated keys the last one stays.
  static Object from_members(std::vector<Member> members);
  // The same, moving the members out of `members` into an object of exactly their number.
  static Object take_members(std::span<Member> members);

  std::size_t size() const;
  bool empty() const;
  void reserve(std::size_t n);
  std::vector<Member>::const_iterator begin() const;
  std::vector<Member>::const_iterator end() const;
  std::vector<Member>::iterator begin();
  std::vector<Member>::iterator end();

  bool operator==(const Object& other) const;

 private:
  std::vector<Member> members_;
};

class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  // Every non-negative integer is held as unsigned; only negatives as signed.
  Value(std::uint64_t u) : v_(u) {}
  Value(std::uint32_t u) : v_(std::uint64_t{u}) {}
  Value(std::int64_t i) { set_signed(i); }
  Value(std::int32_t i) { set_signed(i); }
  // A non-finite float becomes null: a Value never holds NaN or an infinity.
  Value(double d);
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}
  // An empty list stays an ordinary array.
  Value(PackedBytes p);
  // The text must start with '[' or '{'.
  Value(CompactText t) : v_(std::move(t)) {}

  Kind kind() const {
    if (v_.index() == kPackedIndex) return Kind::array;
    if (v_.index() == kCompactIndex) return std::get<CompactText>(v_).text.front() == '{' ? Kind::object : Kind::array;
    return static_cast<Kind>(v_.index());
  }
  bool is_null() const { return kind() == Kind::null; }
  bool is_bool() const { return kind() == Kind::boolean; }
  bool is_unsigned() const { return kind() == Kind::unsigned_integer; }
  bool is_signed() const { return kind() == Kind::signed_integer; }
  bool is_integer() const { return is_unsigned() || is_signed(); }
  bool is_float() const { return kind() == Kind::floating; }
  bool is_number() const { return is_integer() || is_float(); }
  bool is_string() const { return kind() == Kind::string; }
  bool is_array() const { return kind() == Kind::array; }
  bool is_object() const { return kind() == Kind::object; }

  // Accessors assume the kind was checked.
  bool as_bool() const { return std::get<bool>(v_); }
  std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(v_); }
  std::int64_t as_signed() const { return std::get<std::int64_t>(v_); }
  double as_float() const { return std::get<double>(v_); }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  std::string& as_string() { return std::get<std::string>(v_); }
  // A packed array is unpacked in place first (packed values belong to the one call that read them).
  const Array& as_array() const { return const_cast<Value*>(this)->as_array(); }
  Array& as_array() {
    if (v_.index() == kPackedIndex) unpack();
    if (v_.index() == kCompactIndex) parse_compact();
    return std::get<Array>(v_);
  }
  // The bytes of a packed array, or nullptr for any other value (also an array of Values).
  const std::vector<std::uint8_t>* packed_bytes() const {
    const auto* p = std::get_if<PackedBytes>(&v_);
    return p ? &p->bytes : nullptr;
  }
  std::vector<std::uint8_t>* packed_bytes() {
    auto* p = std::get_if<PackedBytes>(&v_);
    return p ? &p->bytes : nullptr;
  }
  // Unpacks every packed array inside this value, for values kept beyond the call that read them.
  void unpack_all();
  // The compact text, or nullptr for any other value.
  const std::string* compact_text() const {
    const auto* c = std::get_if<CompactText>(&v_);
    return c ? &c->text : nullptr;
  }
  const Object& as_object() const { return const_cast<Value*>(this)->as_object(); }
  Object& as_object() {
    if (v_.index() == kCompactIndex) parse_compact();
    return std::get<Object>(v_);
  }

  // Any number as a double (integers converted to the nearest float); false when not a number.
  bool to_double(double& out) const;

  // Object member lookup; nullptr when this is not an object or the key is absent.
  const Value* find(std::string_view key) const {
    return is_object() ? as_object().find(key) : nullptr;
  }

  // Packed and unpacked arrays of the same numbers are equal.
  bool operator==(const Value& other) const;

 private:
  static constexpr std::size_t kPackedIndex = 8;
  static constexpr std::size_t kCompactIndex = 9;
  void unpack();
  void parse_compact();

  void set_signed(std::int64_t i) {
    if (i >= 0) v_ = static_cast<std::uint64_t>(i);
    else v_ = i;
  }

  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object, PackedBytes,
               CompactText>
      v_;
};

struct Member {
  std::string key;
  Value value;
  bool operator==(const Member& other) const = default;
};

// Defined after Member is complete.
inline Object::Object() = default;
inline Object::Object(const Object& other) = default;
inline Object::Object(Object&& other) noexcept = default;
inline Object& Object::operator=(const Object& other) = default;
inline Object& Object::operator=(Object&& other) noexcept = default;
inline Object::~Object() = default;
inline std::size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline void Object::reserve(std::size_t n) { members_.reserve(n); }

// Builds an object from members given in any order.
Object make_object(std::initializer_list<std::pair<std::string_view, Value>> members);

// Ascending unsigned byte order, a prefix before its extensions.
inline bool key_less(std::string_view a, std::string_view b) { return a < b; }

}  // namespace bw::json
