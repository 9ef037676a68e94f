// The one JSON value type: three distinct number kinds, objects kept in ascending byte order of keys.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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

// A string's text kept by someone else (a saved log's bytes holding the metadata it is sent with):
// how a large text is written out from where it already lies instead of from a copy beside it.
struct LentText {
  const char* data = nullptr;
  std::size_t size = 0;
};

class TextSink;

// A large array or object kept in another form by its maker, whose compact text it writes to a sink
// a piece at a time when the value is written: how a reply sends a document without its text being
// held whole.
class TextSource {
 public:
  virtual ~TextSource() = default;
  virtual bool is_object() const = 0;
  virtual void write_text(TextSink& sink) const = 0;
};

struct Member;

// Members sorted by key bytes (unsigned compare, prefix first); inserting a present key replaces its value.
class Object {
 public:
  // Special members are defined where Member is complete (the three types refer to each other).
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
  // A value kept in document order holds its members here unsorted (Value::in_document_order).
  friend class Value;
  std::vector<Member> members_;
};

class Value {
 public:
  Value() noexcept : bits_(0), tag_(Tag::null) {}
  Value(std::nullptr_t) noexcept : bits_(0), tag_(Tag::null) {}
  Value(bool b) noexcept : bits_(b ? 1 : 0), tag_(Tag::boolean) {}
  // Every non-negative integer is held as unsigned; only negatives as signed.
  Value(std::uint64_t u) noexcept : bits_(u), tag_(Tag::unsigned_integer) {}
  Value(std::uint32_t u) noexcept : bits_(u), tag_(Tag::unsigned_integer) {}
  Value(std::int64_t i) noexcept : bits_(static_cast<std::uint64_t>(i)), tag_(i >= 0 ? Tag::unsigned_integer : Tag::signed_integer) {}
  Value(std::int32_t i) noexcept : Value(std::int64_t{i}) {}
  // A non-finite float becomes null: a Value never holds NaN or an infinity.
  Value(double d) noexcept;
  Value(std::string s) noexcept : string_(std::move(s)), tag_(Tag::string) {}
  Value(std::string_view s);
  Value(const char* s);
  Value(Array a) noexcept;
  Value(Object o) noexcept;
  // An empty list stays an ordinary array.
  Value(PackedBytes p) noexcept;
  // The text must start with '[' or '{'.
  Value(CompactText t) noexcept;
  // A string over text that must outlive the value and every value it is moved to; a copy owns its
  // text, and asking for the string itself (as_string) makes this value own it first.
  static Value lent(std::string_view text) noexcept;
  // A value written by `source` (see TextSource). Asked for its contents, compared or copied, it
  // forms its text first (a copy holds that text as compact text).
  static Value from_source(std::shared_ptr<TextSource> source) noexcept;
  // An object whose members stay as the text gave them, repeated keys included: how buffered
  // command content keeps an object until a record reader walks it. Asking for the object itself
  // (as_object) sorts it first, the last of repeated keys staying.
  static Value in_document_order(std::span<Member> members);

  // Numbers, booleans and null are copied as they are; the owning kinds out of line (one copy of
  // the container code for the whole program, not one per file that moves a Value). A Value moved
  // from keeps its kind, empty.
  Value(const Value& other) : tag_(other.tag_) {
    if (owns()) copy_owned(other);
    else bits_ = other.bits_;
  }
  Value(Value&& other) noexcept : tag_(other.tag_) {
    if (tag_ == Tag::string) take_string(other);
    else if (owns()) move_owned(std::move(other));
    else bits_ = other.bits_;
  }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept {
    if (owns() || other.owns()) {
      assign_owned(std::move(other));
    } else {
      bits_ = other.bits_;
      tag_ = other.tag_;
    }
    return *this;
  }
  ~Value() {
    if (tag_ == Tag::string) string_.~basic_string();
    else if (owns()) destroy_owned();
  }

  Kind kind() const {
    if (tag_ <= Tag::object) return static_cast<Kind>(tag_);
    if (tag_ == Tag::packed) return Kind::array;
    if (tag_ == Tag::lent) return Kind::string;
    if (tag_ == Tag::in_order) return Kind::object;
    if (tag_ == Tag::sourced) return source_->is_object() ? Kind::object : Kind::array;
    return compact_.text.starts_with('{') ? Kind::object : Kind::array;
  }
  // The scalar kinds and strings have one form each, so their tests read the tag alone.
  bool is_null() const { return tag_ == Tag::null; }
  bool is_bool() const { return tag_ == Tag::boolean; }
  bool is_unsigned() const { return tag_ == Tag::unsigned_integer; }
  bool is_signed() const { return tag_ == Tag::signed_integer; }
  bool is_integer() const { return is_unsigned() || is_signed(); }
  bool is_float() const { return tag_ == Tag::floating; }
  bool is_number() const { return is_integer() || is_float(); }
  bool is_string() const { return tag_ == Tag::string || tag_ == Tag::lent; }
  bool is_array() const { return kind() == Kind::array; }
  bool is_object() const { return kind() == Kind::object; }

  // Accessors expect the kind to have been checked; a wrong kind throws std::bad_variant_access, as
  // a wrong alternative of a variant does, so a missed check is a reported fault and never reads the
  // wrong member of the union.
  bool as_bool() const { expect(Tag::boolean); return bits_ != 0; }
  std::uint64_t as_unsigned() const { expect(Tag::unsigned_integer); return bits_; }
  std::int64_t as_signed() const { expect(Tag::signed_integer); return static_cast<std::int64_t>(bits_); }
  double as_float() const { expect(Tag::floating); return std::bit_cast<double>(bits_); }
  const std::string& as_string() const { return const_cast<Value*>(this)->as_string(); }
  std::string& as_string() {
    if (tag_ == Tag::lent) own_lent();
    expect(Tag::string);
    return string_;
  }
  // A string's text in either form, a lent one left lent (what writers read).
  std::string_view as_text() const {
    if (tag_ == Tag::lent) return {lent_.data, lent_.size};
    expect(Tag::string);
    return string_;
  }
  // Whether the string's text is lent (see lent()).
  bool is_lent() const { return tag_ == Tag::lent; }
  // A packed array is unpacked in place first (packed values belong to the one call that read them).
  const Array& as_array() const { return const_cast<Value*>(this)->as_array(); }
  Array& as_array() {
    if (tag_ != Tag::array) open_array();
    expect(Tag::array);
    return array_;
  }
  // The bytes of a packed array, or nullptr for any other value (also an array of Values).
  const std::vector<std::uint8_t>* packed_bytes() const { return tag_ == Tag::packed ? &packed_.bytes : nullptr; }
  std::vector<std::uint8_t>* packed_bytes() { return tag_ == Tag::packed ? &packed_.bytes : nullptr; }
  // Unpacks every packed array and sorts every object kept in document order inside this value,
  // for values kept beyond the call that read them.
  void unpack_all();
  // The compact text, or nullptr for any other value.
  const std::string* compact_text() const { return tag_ == Tag::compact ? &compact_.text : nullptr; }
  // The source of a value written by one, or nullptr (see from_source).
  const TextSource* text_source() const { return tag_ == Tag::sourced ? source_.get() : nullptr; }
  TextSource* text_source() { return tag_ == Tag::sourced ? source_.get() : nullptr; }
  // The text of a value written by a source, held as compact text from now on.
  void form_source_text();
  const Object& as_object() const { return const_cast<Value*>(this)->as_object(); }
  Object& as_object() {
    if (tag_ == Tag::sourced) form_source_text();
    if (tag_ == Tag::compact) parse_compact();
    else if (tag_ == Tag::in_order) sort_members();
    expect(Tag::object);
    return object_;
  }
  // An object's members in the order its text gave them, repeats kept, when it was read that way;
  // an object's sorted members otherwise. What a record reader walks.
  std::span<Member> document_members();

  // Any number as a double (integers converted to the nearest float); false when not a number.
  bool to_double(double& out) const;

  // Object member lookup; nullptr when this is not an object or the key is absent.
  const Value* find(std::string_view key) const {
    return is_object() ? as_object().find(key) : nullptr;
  }

  // Packed and unpacked arrays of the same numbers are equal.
  bool operator==(const Value& other) const;

 private:
  // Kinds first, in Kind's order, then the other forms of arrays, objects and strings.
  enum class Tag : std::uint8_t {
    null, boolean, unsigned_integer, signed_integer, floating, string, array, object, packed, compact, lent, in_order,
    sourced
  };

  bool owns() const { return tag_ >= Tag::string; }
  void expect(Tag tag) const {
    if (tag_ != tag) [[unlikely]] throw_wrong_kind();
  }
  [[noreturn]] static void throw_wrong_kind();
  void copy_owned(const Value& other);
  void move_owned(Value&& other) noexcept;
  // Strings, the most common owning kind, are moved and destroyed in place.
  void take_string(Value& other) noexcept { new (&string_) std::string(std::move(other.string_)); }
  void assign_owned(Value&& other) noexcept;
  void destroy_owned() noexcept;
  // The Values of a packed array or of an array's compact text.
  void open_array();
  void unpack();
  void parse_compact();
  void own_lent();
  void sort_members();

  // Numbers and booleans live in bits_ (a double as its bit pattern); the owning kinds in the union.
  union {
    std::uint64_t bits_;
    std::string string_;
    Array array_;
    // Also the members of an object in document order (Tag::in_order).
    Object object_;
    PackedBytes packed_;
    CompactText compact_;
    LentText lent_;
    std::shared_ptr<TextSource> source_;
  };
  Tag tag_;
};

struct Member {
  std::string key;
  Value value;
  bool operator==(const Member& other) const = default;
};

// Defined after Member is complete; copies, moves and the destructor in value.cpp.
inline Object::Object() = default;
inline std::size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline void Object::reserve(std::size_t n) { members_.reserve(n); }

// Builds an object from members given in any order.
Object make_object(std::initializer_list<std::pair<std::string_view, Value>> members);

// Ascending unsigned byte order, a prefix before its extensions.
inline bool key_less(std::string_view a, std::string_view b) { return a < b; }

}  // namespace bw::json
